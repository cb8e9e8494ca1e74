// The free-space map on a database's real index file: the order of its
// entries, allocation from the last size entry, and merges on freeing.
//
// The table has one string field, so a record of n characters has a payload
// of n + 1 bytes and the minimum record space is 3.  Its data start is 9.
#include "isamtestutil.h"

#include "btree/cbt.h"
#include "btree/coding.h"
#include "isam/isamtools.h"

#include <fstream>
#include <iterator>

namespace kinfold::isam::test {
namespace {

struct FreeEntry {
    uint8_t tag;
    uint32_t number;  // address of an address entry, size of a size entry
    int32_t pointer;
    bool operator==(const FreeEntry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const FreeEntry& e)
{
    return os << (e.tag == 0xFE ? "address " : "size ") << e.number << " -> " << e.pointer;
}

class FreeSpaceMapTest : public IsamTest {
protected:
    void SetUp() override
    {
        IsamTest::SetUp();
        m_db = isamcreate((m_dir / "free").c_str(), 512, CList{"TEXT"});
        ASSERT_NE(m_db, nullptr) << isamerrmsg(isamerrno);
        m_physical = isamindex(m_db, "Physical Index");
    }

    // Adds a record with a payload of `total` bytes; returns its address.
    uint32_t add(int total)
    {
        std::string text(std::size_t(total - 1), 'x');
        const char* values[] = {text.c_str(), nullptr};
        EXPECT_EQ(isamadd(m_db, m_physical, values), 1) << isamerrmsg(isamerrno);
        uint32_t a = 0;
        EXPECT_EQ(isamrecaddr(m_db, m_physical, &a), 1);
        return a;
    }

    // Deletes the record at `address` (found by a storage-order walk).
    void remove(uint32_t address)
    {
        int rc = isamfirst(m_db, m_physical);
        uint32_t a = 0;
        while (rc == 1 && isamrecaddr(m_db, m_physical, &a) == 1 && a != address)
            rc = isamnext(m_db, m_physical);
        ASSERT_EQ(a, address);
        ASSERT_EQ(isamdelete(m_db, m_physical), 1) << isamerrmsg(isamerrno);
    }

    int16_t lengthWordAt(uint32_t address)
    {
        EXPECT_EQ(isamflush(m_db), 1);
        std::ifstream in(m_dir / "FREE.DB", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.size() < address + 2u)
            return 0;
        return getI16le(reinterpret_cast<const uint8_t*>(bytes.data()) + address);
    }

    uint32_t fileSize()
    {
        EXPECT_EQ(isamflush(m_db), 1);
        std::ifstream in(m_dir / "FREE.DB", std::ios::binary | std::ios::ate);
        return uint32_t(in.tellg());
    }

    // The free-space entries of the index file, in the tree's order.
    std::vector<FreeEntry> freeEntries()
    {
        std::vector<FreeEntry> out;
        btree::BTREE* bt = btree::cbtopen(m_dir / "FREE.IDX", nullptr);
        EXPECT_NE(bt, nullptr);
        if (!bt)
            return out;
        int32_t rp = 0;
        while (btree::cbtnext(bt, &rp) == 1) {
            uint8_t key[8] = {};
            uint16_t length = 0;
            btree::cbtkeylength(bt, &length);
            btree::cbtreadkey(bt, key, sizeof key);
            if (key[0] == 0xFE && length == 5)
                out.push_back({0xFE, getU32be(key + 1), rp});
            else if (key[0] == 0xFF && length == 3)
                out.push_back({0xFF, getU16be(key + 1), rp});
        }
        btree::cbtclose(bt);
        return out;
    }

    void expectClean()
    {
        IsamCheckReport r = isamcheck(m_db);
        EXPECT_TRUE(r.problems.empty()) << ::testing::PrintToString(r.problems);
        EXPECT_EQ(r.unlistedFreeBlocks, 0);
    }

    ISAMDB* m_db = nullptr;
    ISAMINDEX* m_physical = nullptr;
};

TEST_F(FreeSpaceMapTest, EntriesSortByTheirByteReversedNumbers)
{
    // Free blocks of 10 bytes at 9, 128 bytes at 63 and 5 bytes at 256.
    ASSERT_EQ(add(10), 9u);
    ASSERT_EQ(add(40), 21u);
    ASSERT_EQ(add(128), 63u);
    ASSERT_EQ(add(61), 193u);
    ASSERT_EQ(add(5), 256u);
    ASSERT_EQ(add(5), 263u);
    remove(9);
    remove(63);
    remove(256);
    // Addresses 0x100, 0x09, 0x3F read back byte-reversed: 0x00010000,
    // 0x09000000, 0x3F000000.  Sizes 0x80, 0x05, 0x0A: 0x8000 (negative),
    // 0x0500, 0x0A00.
    std::vector<FreeEntry> expected = {
        {0xFE, 256, 5}, {0xFE, 9, 10}, {0xFE, 63, 128}, {0xFF, 128, 63}, {0xFF, 5, 256}, {0xFF, 10, 9},
    };
    EXPECT_EQ(freeEntries(), expected);
    expectClean();
}

TEST_F(FreeSpaceMapTest, AllocationLooksAtTheLastSizeEntryOnly)
{
    ASSERT_EQ(add(10), 9u);
    ASSERT_EQ(add(40), 21u);
    ASSERT_EQ(add(128), 63u);
    ASSERT_EQ(add(61), 193u);
    ASSERT_EQ(add(5), 256u);
    ASSERT_EQ(add(5), 263u);
    remove(9);
    remove(63);
    remove(256);

    // The last size entry is the 10-byte block at 9: 20 bytes do not fit, so
    // the record goes to the end of the file although the 128-byte block
    // would hold it.
    uint32_t end = fileSize();
    EXPECT_EQ(add(20), end);

    // 8 bytes fit, and the 2 bytes left are under the minimum record space:
    // the whole block is taken and keeps its length word.
    EXPECT_EQ(add(8), 9u);
    int16_t length = 0;
    ASSERT_EQ(isamreclen(m_db, m_physical, &length), 1);
    EXPECT_EQ(length, 10);

    // Now the 5-byte block at 256 is the last size entry: 2 bytes split it,
    // leaving a 1-byte free block at 260.
    EXPECT_EQ(add(2), 256u);
    ASSERT_EQ(isamreclen(m_db, m_physical, &length), 1);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(lengthWordAt(260), -1);
    std::vector<FreeEntry> expected = {{0xFE, 260, 1}, {0xFE, 63, 128}, {0xFF, 128, 63}, {0xFF, 1, 260}};
    EXPECT_EQ(freeEntries(), expected);
    expectClean();
}

TEST_F(FreeSpaceMapTest, FreedBlocksMergeWithTheNeighboursTheyTouch)
{
    // Four records at 9, 32, 64 and 96 (address low bytes ascending, so the
    // map's order is the file's order), and one more behind them.
    struct Case {
        const char* what;
        std::vector<uint32_t> freedFirst;  // then the record at 32 is freed
        std::vector<FreeEntry> expected;
    } cases[] = {
        {"no free neighbour", {}, {{0xFE, 32, 30}, {0xFF, 30, 32}}},
        {"the block before", {9}, {{0xFE, 9, 53}, {0xFF, 53, 9}}},
        {"the block after", {64}, {{0xFE, 32, 62}, {0xFF, 62, 32}}},
        {"both neighbours", {9, 64}, {{0xFE, 9, 85}, {0xFF, 85, 9}}},
        {"a free block that does not touch", {96}, {{0xFE, 32, 30}, {0xFE, 96, 30}, {0xFF, 30, 32}, {0xFF, 30, 96}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(isamclose(m_db), 1);
        m_db = isamcreate((m_dir / "free").c_str(), 512, CList{"TEXT"});
        ASSERT_NE(m_db, nullptr);
        m_physical = isamindex(m_db, "Physical Index");
        ASSERT_EQ(add(21), 9u);
        ASSERT_EQ(add(30), 32u);
        ASSERT_EQ(add(30), 64u);
        ASSERT_EQ(add(30), 96u);
        ASSERT_EQ(add(30), 128u);
        for (uint32_t a : c.freedFirst)
            remove(a);
        remove(32);
        EXPECT_EQ(freeEntries(), c.expected);
        const FreeEntry& first = c.expected.front();
        EXPECT_EQ(lengthWordAt(first.number), -first.pointer);
        expectClean();
    }
}

TEST_F(FreeSpaceMapTest, MergesStopAt32767Bytes)
{
    // Blocks P, S, F back to back at 9, 0x3E20 and 0x4140 (low address bytes
    // ascending).  S is freed last.
    struct Case {
        const char* what;
        int p, f;  // payloads of P and F; S has 798 bytes
        std::vector<FreeEntry> expected;
    } cases[] = {
        {"all three fit", 15893, 16000, {{0xFE, 9, 32695}, {0xFF, 32695, 9}}},
        {"all three are too big: S joins P",
         15893,
         16100,
         {{0xFE, 9, 16693}, {0xFE, 0x4140, 16100}, {0xFF, 16100, 0x4140}, {0xFF, 16693, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(isamclose(m_db), 1);
        m_db = isamcreate((m_dir / "free").c_str(), 512, CList{"TEXT"});
        ASSERT_NE(m_db, nullptr);
        m_physical = isamindex(m_db, "Physical Index");
        ASSERT_EQ(add(c.p), 9u);
        ASSERT_EQ(add(798), 0x3E20u);
        ASSERT_EQ(add(c.f), 0x4140u);
        add(5);
        remove(9);
        remove(0x4140);
        remove(0x3E20);
        std::vector<FreeEntry> got = freeEntries();
        EXPECT_EQ(got, c.expected);
        expectClean();
    }

    // P and S together would pass the limit: S joins F instead.
    ASSERT_EQ(isamclose(m_db), 1);
    m_db = isamcreate((m_dir / "free").c_str(), 512, CList{"TEXT"});
    ASSERT_NE(m_db, nullptr);
    m_physical = isamindex(m_db, "Physical Index");
    ASSERT_EQ(add(32000), 9u);     // P
    ASSERT_EQ(add(766), 32011u);   // S at 0x7D0B: P + S + 2 = 32768
    ASSERT_EQ(add(300), 32779u);   // F at 0x800B
    add(5);
    remove(9);
    remove(32779);
    remove(32011);
    std::vector<FreeEntry> expected = {{0xFE, 9, 32000}, {0xFE, 32011, 1068}, {0xFF, 32000, 9}, {0xFF, 1068, 32011}};
    EXPECT_EQ(freeEntries(), expected);
    expectClean();
}

}  // namespace
}  // namespace kinfold::isam::test
