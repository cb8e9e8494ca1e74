// Failure paths of the cbt level: reads, writes, opens and syncs that fail
// through the file seam.  Every failure reports its error and location,
// leaves no block pinned, and never crashes.
#include "cbt_support.h"

#include "btree/fileio.h"

#include <memory>
#include <set>

using namespace kinfold::test;
using kinfold::io::FaultyFileSystem;
using kinfold::io::ScopedFileSystem;
using Op = FaultyFileSystem::Op;

namespace {

class CbtFault : public CbtTest {
protected:
    void SetUp() override
    {
        CbtTest::SetUp();
        m_guard = std::make_unique<ScopedFileSystem>(m_fs);
    }
    void TearDown() override
    {
        m_fs.clearRules();
        CbtTest::TearDown();
        m_guard.reset();
    }

    // A file of `n` entries in 64-byte blocks (several levels), opened
    // afresh so that nothing of it is in the pool.  The first call builds
    // it, later ones copy it.
    BTREE* coldTree(const std::string& name, int n)
    {
        std::string file = path(name);
        if (m_base.empty() || m_baseEntries != n) {
            BTREE* bt = cbtcreate(file, nullptr, 64);
            EXPECT_NE(bt, nullptr);
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(insert(bt, key(i), i), 1);
            EXPECT_EQ(cbtclose(bt), 1);
            m_base = readFileBytes(file);
            m_baseEntries = n;
        } else {
            writeFileBytes(file, m_base);
        }
        return cbtopen(file, nullptr);
    }
    static std::string key(int i) { return std::to_string(100 + (i * 37) % 300); }

    FaultyFileSystem m_fs{m_noSync};
    std::unique_ptr<ScopedFileSystem> m_guard;
    std::vector<uint8_t> m_base;
    int m_baseEntries = 0;
};

// One failing call at every position in turn, through a mix of insertions
// (with shifts and splits) and deletions (with merges): each failure gives
// an error and location of its operation, and nothing stays pinned.
TEST_F(CbtFault, EveryFailingReadOrWriteInInsertAndDeleteIsReported)
{
    const std::set<int> insertLocations = {kCbtLocInsertNode, kCbtLocFirstLeaf, kCbtLocAllocate, kCbtLocFirstField,
                                           kCbtLocShiftRight, kCbtLocShiftLeft, kCbtLocChildChoice,
                                           kCbtLocLeftmostLeaf, kCbtLocSetPrev, kCbtLocSplit, kCbtLocGrowRoot,
                                           kCbtLocReadNext, kCbtLocReadCount, kCbtLocRepair};
    const std::set<int> deleteLocations = {kCbtLocFirstField, kCbtLocDeleteLeaf, kCbtLocChildChoice,
                                           kCbtLocLeftmostLeaf, kCbtLocSetNext, kCbtLocSetPrev, kCbtLocMergeMove,
                                           kCbtLocReadNext, kCbtLocMergeSize, kCbtLocRebalance, kCbtLocMerge,
                                           kCbtLocCollapse};
    std::set<std::pair<int, int>> seen;
    // The work: insertions that shift and split, deletions that merge.
    auto work = [](BTREE* bt, bool& deleting) {
        deleting = false;
        for (int i = 60; i < 72; ++i)
            if (insert(bt, key(i), i) != 1)
                return false;
        deleting = true;
        for (int i = 0; i < 60; i += 3)
            if (erase(bt, key(i), i) != 1)
                return false;
        return true;
    };
    // Count the reads and writes of the work, to make each of them fail in
    // turn (or a spread of them, should the work grow).
    int reads, writes;
    {
        BTREE* bt = coldTree("F.IDX", 60);
        ASSERT_NE(bt, nullptr);
        int r0 = m_noSync.reads, w0 = m_noSync.writes;
        bool deleting;
        ASSERT_TRUE(work(bt, deleting));
        reads = m_noSync.reads - r0;
        writes = m_noSync.writes - w0;
        ASSERT_EQ(joined(cbtcheck(bt)), "");
        cbtclose(bt);
    }
    std::printf("[ sweep    ] %d reads, %d writes\n", reads, writes);
    for (Op op : {Op::Read, Op::Write}) {
        int total = op == Op::Read ? reads : writes;
        int stride = total / 400 + 1;
        for (int skip = 0; skip < total; skip += stride) {
            SCOPED_TRACE((op == Op::Read ? "read " : "write ") + std::to_string(skip));
            BTREE* bt = coldTree("F.IDX", 60);
            ASSERT_NE(bt, nullptr);
            m_fs.addRule({.op = op, .pathSuffix = ".IDX", .skip = skip, .count = 1});
            bool deleting;
            bool done = work(bt, deleting);
            bool fired = m_fs.fired() > 0;
            m_fs.clearRules();
            EXPECT_TRUE(noPins());
            EXPECT_TRUE(fired);
            if (!done) {
                EXPECT_TRUE(cbterror == kCbtErrRead || cbterror == kCbtErrNewBlock || cbterror == kCbtErrWrite)
                    << "error " << cbterror;
                const auto& allowed = deleting ? deleteLocations : insertLocations;
                EXPECT_TRUE(allowed.count(cbtlocation)) << "location " << cbtlocation;
                EXPECT_EQ(cbtoperation, deleting ? kCbtOpDelete : kCbtOpInsert);
                seen.insert({cbterror, cbtlocation});
            }
            // A failed write of a buffer being reused need not fail the
            // work: the pool takes another buffer.  Whatever state a failure
            // left, the file can still be checked, walked and closed.
            cbtcheck(bt);
            entries(bt);
            cbtclose(bt);
        }
    }
    // The failures the work meets with a cold pool of five buffers.
    EXPECT_TRUE(seen.count({kCbtErrRead, kCbtLocFirstField}));
    EXPECT_TRUE(seen.count({kCbtErrRead, kCbtLocShiftRight}));
    EXPECT_TRUE(seen.count({kCbtErrRead, kCbtLocShiftLeft}));
    EXPECT_TRUE(seen.count({kCbtErrRead, kCbtLocMergeSize}));
    EXPECT_TRUE(seen.count({kCbtErrWrite, kCbtLocAllocate}));
}

TEST_F(CbtFault, FailuresAtKnownPlaces)
{
    struct Case {
        const char* name;
        Op op;
        int skip;
        int (*act)(BTREE*);
        int error;
        int location;
    } cases[] = {
        {"insert reads the root", Op::Read, 0, [](BTREE* bt) { return insert(bt, "500", 1); }, kCbtErrRead,
         kCbtLocFirstField},
        {"delete reads the root", Op::Read, 0, [](BTREE* bt) { return erase(bt, "100", 0); }, kCbtErrRead,
         kCbtLocFirstField},
        {"find descends", Op::Read, 0,
         [](BTREE* bt) {
             int32_t rp;
             return cbtfind(bt, bytesOf("150"), 3, &rp);
         },
         kCbtErrRead, kCbtLocFindDescent},
        {"next reads the first leaf", Op::Read, 0,
         [](BTREE* bt) {
             int32_t rp;
             return cbtnext(bt, &rp);
         },
         kCbtErrRead, kCbtLocReadRecPtr},
        {"last reads the last leaf", Op::Read, 0,
         [](BTREE* bt) {
             int32_t rp;
             return cbtlast(bt, &rp);
         },
         kCbtErrRead, kCbtLocLast},
        {"flush writes a changed block", Op::Write, 0,
         [](BTREE* bt) {
             insert(bt, "999", 1);
             return cbtflush(bt);
         },
         kCbtErrFlush, kCbtLocFlushBlocks},
        {"flush commits", Op::Sync, 0, [](BTREE* bt) { return cbtflush(bt); }, kCbtErrFlush,
         kCbtLocFlushBlocks},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BTREE* bt = coldTree("K.IDX", 40);
        ASSERT_NE(bt, nullptr);
        m_fs.addRule({.op = k.op, .pathSuffix = ".IDX", .skip = k.skip, .count = 1});
        EXPECT_EQ(k.act(bt), -1);
        EXPECT_EQ(cbterror, k.error);
        EXPECT_EQ(cbtlocation, k.location);
        EXPECT_TRUE(noPins());
        m_fs.clearRules();
        EXPECT_EQ(cbtclose(bt), 1);
    }
}

// A flush writes the changed header after the blocks it names and commits
// it on its own.  When either fails, the flush fails, and the next flush
// writes the header again.
TEST_F(CbtFault, FlushWritesAndCommitsAChangedHeader)
{
    struct Case {
        const char* name;
        Op op;
        int skip;  // the leaf is written first, then the header
        int error;
    } cases[] = {
        {"header write", Op::Write, 1, kCbtErrWrite},
        {"header commit", Op::Sync, 1, kCbtErrFlush},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string file = path("HEAD.IDX");
        BTREE* bt = cbtcreate(file, nullptr, 512);
        ASSERT_NE(bt, nullptr);
        ASSERT_EQ(insert(bt, "k", 1), 1);  // a new root leaf: the header changes
        int fired = m_fs.fired();
        m_fs.addRule({.op = k.op, .pathSuffix = ".IDX", .skip = k.skip, .count = 1});
        EXPECT_EQ(cbtflush(bt), -1);
        EXPECT_EQ(m_fs.fired(), fired + 1);
        EXPECT_EQ(cbterror, k.error);
        EXPECT_EQ(cbtlocation, kCbtLocWriteHeader);
        EXPECT_TRUE(noPins());
        m_fs.clearRules();
        int writes = m_noSync.writes;
        EXPECT_EQ(cbtflush(bt), 1);
        EXPECT_GT(m_noSync.writes, writes) << "the header is written again";
        writes = m_noSync.writes;
        EXPECT_EQ(cbtflush(bt), 1);
        EXPECT_EQ(m_noSync.writes, writes) << "and then left alone";
        EXPECT_EQ(cbtclose(bt), 1);
        BTREE* again = cbtopen(file, nullptr);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(entries(again).size(), 1u);
        EXPECT_EQ(cbtclose(again), 1);
    }
}

TEST_F(CbtFault, FirstLeafThatCannotBeWritten)
{
    BTREE* bt = cbtcreate(path("EMPTY.IDX"), nullptr, 512);
    ASSERT_NE(bt, nullptr);
    m_fs.addRule({.op = Op::Write, .pathSuffix = ".IDX"});
    EXPECT_EQ(insert(bt, "k", 1), -1);
    EXPECT_EQ(cbterror, kCbtErrWrite);
    EXPECT_EQ(cbtlocation, kCbtLocFirstLeaf);
    EXPECT_TRUE(noPins());
}

TEST_F(CbtFault, CloseWhoseFlushFailsKeepsTheHandleOpen)
{
    BTREE* bt = cbtcreate(path("KEEP.IDX"), nullptr, 512);
    ASSERT_NE(bt, nullptr);
    ASSERT_EQ(insert(bt, "k", 1), 1);
    m_fs.addRule({.op = Op::Sync, .pathSuffix = ".IDX"});
    EXPECT_EQ(cbtclose(bt), -1);
    EXPECT_EQ(cbtoperation, kCbtOpClose);
    EXPECT_EQ(cbterror, kCbtErrFlush);
    int32_t rp;
    EXPECT_EQ(cbtnext(bt, &rp), 1) << "still open";
    m_fs.clearRules();
    EXPECT_EQ(cbtclose(bt), 1);
}

TEST_F(CbtFault, CreateAndOpenFailures)
{
    struct Case {
        const char* name;
        bool create;
        Op op;
        int skip;
        int error;
        int location;
    } cases[] = {
        {"create: the file", true, Op::Open, 0, kCbtErrCreate, kCbtLocCreateFile},
        {"create: its block size", true, Op::Write, 0, kCbtErrWrite, kCbtLocCreateFile},
        {"create: the block file", true, Op::Open, 1, kCbtErrOpen, kCbtLocOpenFile},
        {"create: the header block", true, Op::Write, 1, kCbtErrWrite, kCbtLocCreateHeader},
        {"open: the block file", false, Op::Open, 0, kCbtErrOpen, kCbtLocOpenFile},
        {"open: the header block", false, Op::Read, 1, kCbtErrRead, kCbtLocReadHeader},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string file = path("CO.IDX");
        if (!k.create) {
            BTREE* bt = cbtcreate(file, nullptr, 512);
            ASSERT_NE(bt, nullptr);
            ASSERT_EQ(cbtclose(bt), 1);
        }
        m_fs.addRule({.op = k.op, .pathSuffix = ".IDX", .skip = k.skip, .count = 1});
        BTREE* bt = k.create ? cbtcreate(file, nullptr, 512) : cbtopen(file, nullptr);
        m_fs.clearRules();
        EXPECT_EQ(bt, nullptr);
        EXPECT_EQ(cbterror, k.error);
        EXPECT_EQ(cbtlocation, k.location);
        EXPECT_EQ(cbtState().handles, nullptr);
        EXPECT_EQ(cbtState().files, nullptr);
        EXPECT_TRUE(noPins());
    }
}

}  // namespace
