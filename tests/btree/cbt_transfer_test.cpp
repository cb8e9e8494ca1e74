// How blocks move between the pool and the index file: copies of clean
// blocks kept beneath a fixed pool, and flushes that write neighbouring
// blocks in one transfer, must leave every file byte for byte as reading
// and writing one block at a time does.
#include "cbt_support.h"

#include <random>

using namespace kinfold::test;

namespace {

// The real file system, counting reads and combined writes.  With `combine`
// false a combined write goes out piece by piece through writeAt, as every
// write did before flushes combined them.
class TransferFileSystem : public kinfold::test::ForwardingFileSystem {
public:
    explicit TransferFileSystem(bool combine) : m_combine(combine) {}

    int64_t readAt(int h, uint64_t o, void* b, size_t n) override
    {
        ++reads;
        return real().readAt(h, o, b, n);
    }
    int64_t writePiecesAt(int h, uint64_t o, const Piece* p, size_t n) override
    {
        if (!m_combine)
            return FileSystem::writePiecesAt(h, o, p, n);
        ++combined;
        return real().writePiecesAt(h, o, p, n);
    }
    bool sync(int) override { return true; }
    bool syncDirectory(const std::string&) override { return true; }

    long reads = 0;
    long combined = 0;

private:
    bool m_combine;
};

struct TransferRun {
    std::vector<std::vector<uint8_t>> images;  // the file after each flush
    long reads = 0;
    long combined = 0;
    int copies = 0;  // most copies the pool kept at a flush
};

// The same random inserts and deletes (fixed seed) on a tree served by a
// pool of 6 buffers, the file taken after every flush.
TransferRun randomRun(const std::string& file, bool withCopies)
{
    TransferRun run;
    TransferFileSystem fs(withCopies);
    kinfold::io::ScopedFileSystem scope(fs);
    EXPECT_EQ(cbtinitpool(6, 512), 1);
    if (withCopies) {
        EXPECT_EQ(cbtpoolcopies(-1), 1);
    }
    BTREE* bt = cbtcreate(file, bytewiseCompare, 512);
    EXPECT_NE(bt, nullptr);
    if (!bt)
        return run;
    std::mt19937 rng(4242);
    std::vector<std::pair<std::string, int32_t>> live;
    for (int step = 0; step < 6000; ++step) {
        if (live.empty() || rng() % 3 != 0) {
            std::string key(1 + rng() % 40, ' ');
            for (char& ch : key)
                ch = char('a' + rng() % 26);
            int32_t rp = int32_t(rng() % 100000);
            EXPECT_EQ(insert(bt, key, rp), 1);
            live.emplace_back(key, rp);
        } else {
            size_t i = rng() % live.size();
            EXPECT_EQ(erase(bt, live[i].first, live[i].second), 1);
            live[i] = live.back();
            live.pop_back();
        }
        if (step % 500 == 499) {
            EXPECT_EQ(cbtflush(bt), 1);
            run.images.push_back(readFileBytes(file));
            run.copies = std::max(run.copies, blkpoolcachecount(cbtState().pool));
        }
    }
    EXPECT_TRUE(cbtcheck(bt).empty());
    EXPECT_EQ(entries(bt).size(), live.size());
    EXPECT_EQ(cbtshutdown(), 1);
    run.images.push_back(readFileBytes(file));
    run.reads = fs.reads;
    run.combined = fs.combined;
    return run;
}

TEST(CbtTransfers, CopiesAndCombinedWritesLeaveTheFileAsBlockByBlock)
{
    TempDir dir;
    TransferRun plain = randomRun(dir / "PLAIN.IDX", false);
    TransferRun fast = randomRun(dir / "FAST.IDX", true);
    ASSERT_EQ(fast.images.size(), plain.images.size());
    for (size_t i = 0; i < plain.images.size(); ++i) {
        SCOPED_TRACE("flush " + std::to_string(i));
        EXPECT_EQ(fast.images[i], plain.images[i]);
    }
    // Both ways were taken: blocks were read from copies, and flushes wrote
    // runs of blocks together.
    EXPECT_GT(fast.copies, 0);
    EXPECT_LT(fast.reads, plain.reads);
    EXPECT_GT(fast.combined, 0);
}

}  // namespace
