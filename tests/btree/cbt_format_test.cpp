// The index file format byte by byte, on the smallest trees that show each
// rule: the header of a new file, shared key bytes, the first split and the
// free chain.
#include "cbt_support.h"

using namespace kinfold::test;

namespace {

// n zero bytes as hex.
std::string z(int n) { return std::string(size_t(n) * 2, '0'); }

class CbtFormat : public CbtTest {
protected:
    // Block n of a file of B-byte blocks, as hex.
    std::string blockHex(const std::string& file, uint16_t B, uint32_t n)
    {
        auto bytes = readFileBytes(file);
        if (bytes.size() < size_t(n + 1) * B)
            return "(short file)";
        return hexOf(bytes.data() + size_t(n) * B, B);
    }
};

TEST_F(CbtFormat, NewFileIsOneHeaderBlockWhoseCheckWordIsTheBlockSize)
{
    struct Case {
        uint16_t asked;
        uint16_t made;
    } cases[] = {{0, 512}, {32, 33}, {33, 33}, {100, 100}, {512, 512}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.asked);
        std::string file = path("NEW" + std::to_string(k.asked) + ".IDX");
        BTREE* bt = cbtcreate(file, nullptr, k.asked);
        ASSERT_NE(bt, nullptr);
        EXPECT_EQ(cbterror, 0);
        auto bytes = readFileBytes(file);
        ASSERT_EQ(bytes.size(), k.made);
        std::vector<uint8_t> want(k.made, 0);
        putU16le(want.data(), k.made);       // block size
        putU16le(want.data() + 24, k.made);  // check word: every other word is 0
        EXPECT_EQ(hexOf(bytes.data(), bytes.size()), hexOf(want.data(), want.size()));
        EXPECT_EQ(cbtclose(bt), 1);
        EXPECT_EQ(readFileBytes(file), want) << "closing an empty tree writes the same header";
    }
}

TEST_F(CbtFormat, BlockLargerThanThePoolCreatesNothing)
{
    std::string file = path("BIG.IDX");
    EXPECT_EQ(cbtcreate(file, nullptr, 1024), nullptr);
    EXPECT_EQ(cbterror, kCbtErrBlockSize);
    EXPECT_EQ(cbtlocation, kCbtLocCreateHeader);
    EXPECT_EQ(cbtoperation, kCbtOpCreate);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(CbtFormat, EqualKeysShareOneCopyOfTheirBytes)
{
    std::string file = path("SHARE.IDX");
    BTREE* bt = cbtcreate(file, nullptr, 64);
    ASSERT_NE(bt, nullptr);
    ASSERT_EQ(insert(bt, "key", 9), 1);
    ASSERT_EQ(insert(bt, "KEY", 7), 1);  // equal under the default compare
    ASSERT_EQ(cbtflush(bt), 1);
    // Header: root 1, last block 1, first and last leaf 1, height 1.
    EXPECT_EQ(blockHex(file, 64, 0).substr(0, 52),
              "4000"       // block size 64
              "01000000"   // root
              "01000000"   // last block
              "01000000"   // first leaf
              "01000000"   // last leaf
              "00000000"   // free chain
              "0100"       // height
              "4100");     // check word: 0x40 ^ 1 ^ 1 ^ 1 ^ 1 ^ 1
    EXPECT_EQ(blockHex(file, 64, 1),
              "ffffffff" "00000000" "00000000" "0200" "3d00"  // leaf, no links, 2 entries, keys at 61
              "3d00" "0300" "07000000"                         // (61, 3) record 7: sorts first
              "3d00" "0300" "09000000"                         // (61, 3) record 9: the same bytes
              + z(29) + "6b6579");  // "key": the bytes of the first entry placed
    // Both entries read back the one stored copy.
    int32_t rp;
    ASSERT_EQ(cbtfind(bt, bytesOf("KEY"), 3, &rp), kCbtFoundEqual);
    EXPECT_EQ(rp, 7);
    EXPECT_EQ(currentKey(bt), "key");
    EXPECT_EQ(joined(cbtcheck(bt)), "");
}

// Five 4-byte keys in 64-byte blocks: a leaf holds four, the fifth splits the
// root leaf (a root never shifts), and the tree grows a root over the two.
TEST_F(CbtFormat, FirstSplitBalancesBytesAndGrowsARoot)
{
    std::string file = path("SPLIT.IDX");
    BTREE* bt = cbtcreate(file, nullptr, 64);
    ASSERT_NE(bt, nullptr);
    const char* keys[] = {"aaaa", "bbbb", "cccc", "dddd", "eeee"};
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(insert(bt, keys[i], i + 1), 1);
    ASSERT_EQ(cbtflush(bt), 1);
    CbtHeader h{};
    ASSERT_TRUE(cbtheader(bt, h));
    EXPECT_EQ(h.root, 3u);
    EXPECT_EQ(h.lastBlock, 3u);
    EXPECT_EQ(h.firstLeaf, 1u);
    EXPECT_EQ(h.lastLeaf, 2u);
    EXPECT_EQ(h.freeChain, 0u);
    EXPECT_EQ(h.height, 2u);
    // The old leaf keeps two entries, its keys moved up to end at the block
    // end; the freed slots and key bytes are zero.
    EXPECT_EQ(blockHex(file, 64, 1),
              "ffffffff" "00000000" "02000000" "0200" "3800"
              "3800" "0400" "01000000"
              "3c00" "0400" "02000000"
              + z(24) + "61616161" "62626262");
    // The new right neighbour takes the other two and the new entry.
    EXPECT_EQ(blockHex(file, 64, 2),
              "ffffffff" "01000000" "00000000" "0300" "3400"
              "3400" "0400" "03000000"
              "3800" "0400" "04000000"
              "3c00" "0400" "05000000"
              + z(12) + "63636363" "64646464" "65656565");
    // The root: child 0 is the old leaf, one separator copied from the first
    // entry of the new leaf leads to it.
    EXPECT_EQ(blockHex(file, 64, 3),
              "01000000" "00000000" "00000000" "0100" "3c00"
              "3c00" "0400" "03000000" "02000000"
              + z(32) + "63636363");
    EXPECT_EQ(joined(cbtcheck(bt)), "");
}

TEST_F(CbtFormat, FreedBlocksAreReusedMostRecentlyFreedFirst)
{
    std::string file = path("FREE.IDX");
    BTREE* bt = cbtcreate(file, nullptr, 64);
    ASSERT_NE(bt, nullptr);
    const char* keys[] = {"aaaa", "bbbb", "cccc", "dddd", "eeee"};
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(insert(bt, keys[i], i + 1), 1);
    // Emptying the right leaf frees it (block 2); the root is then left with
    // child 0 alone, hands the root to it and is freed too (block 3).
    for (int i = 4; i >= 2; --i)
        ASSERT_EQ(erase(bt, keys[i], i + 1), 1);
    ASSERT_EQ(cbtflush(bt), 1);
    CbtHeader h{};
    ASSERT_TRUE(cbtheader(bt, h));
    EXPECT_EQ(h.root, 1u);
    EXPECT_EQ(h.height, 1u);
    EXPECT_EQ(h.lastLeaf, 1u);
    EXPECT_EQ(h.freeChain, 3u);
    EXPECT_EQ(blockHex(file, 64, 3).substr(0, 16), "00000000" "02000000");  // freed, next free 2
    EXPECT_EQ(blockHex(file, 64, 2).substr(0, 16), "00000000" "00000000");  // freed, end of chain
    EXPECT_EQ(joined(cbtcheck(bt)), "");

    // The next split takes block 3 for the new leaf and block 2 for the new
    // root before the file grows.
    const char* more[] = {"ffff", "gggg", "hhhh"};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(insert(bt, more[i], 10 + i), 1);
    ASSERT_TRUE(cbtheader(bt, h));
    EXPECT_EQ(h.lastBlock, 3u);
    EXPECT_EQ(h.freeChain, 0u);
    EXPECT_EQ(h.lastLeaf, 3u);
    EXPECT_EQ(h.root, 2u);
    EXPECT_EQ(joined(cbtcheck(bt)), "");
}

TEST_F(CbtFormat, ChangedCheckWordIsRefusedAtOpen)
{
    std::string file = path("CHECK.IDX");
    BTREE* bt = cbtcreate(file, nullptr, 64);
    ASSERT_NE(bt, nullptr);
    ASSERT_EQ(insert(bt, "x", 1), 1);
    ASSERT_EQ(cbtclose(bt), 1);
    auto bytes = readFileBytes(file);
    bytes[3] ^= 0x01;  // a bit of the root field
    writeFileBytes(file, bytes);
    EXPECT_EQ(cbtopen(file, nullptr), nullptr);
    EXPECT_EQ(cbterror, kCbtErrCheckWord);
    EXPECT_EQ(cbtlocation, kCbtLocReadHeader);
    EXPECT_TRUE(noPins());
}

// A tree that was only read, through a handle for writing or a read-only
// one, leaves its file as it found it: closing writes no header when
// nothing changed.
TEST_F(CbtFormat, TreeOnlyReadLeavesItsFileUntouched)
{
    std::string file = path("READ.IDX");
    BTREE* bt = cbtcreate(file, nullptr, 64);
    ASSERT_NE(bt, nullptr);
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(insert(bt, "k" + std::to_string(i), i), 1);
    ASSERT_EQ(cbtclose(bt), 1);
    const auto before = readFileBytes(file);
    for (auto mode : {kinfold::io::OpenMode::ReadWrite, kinfold::io::OpenMode::ReadOnly}) {
        SCOPED_TRACE(mode == kinfold::io::OpenMode::ReadOnly ? "read-only" : "read-write");
        int writes = m_noSync.writes;
        BTREE* h = cbtopen(file, nullptr, mode);
        ASSERT_NE(h, nullptr);
        int32_t rp;
        EXPECT_EQ(cbtfind(h, bytesOf("k17"), 3, &rp), kCbtFoundEqual);
        EXPECT_EQ(entries(h).size(), 30u);
        EXPECT_EQ(joined(cbtcheck(h)), "");
        EXPECT_EQ(cbtflush(h), 1);
        EXPECT_EQ(cbtclose(h), 1);
        EXPECT_EQ(m_noSync.writes, writes);
        EXPECT_EQ(readFileBytes(file), before);
    }
}

// Changes through a handle on a file opened read-only are refused before
// any block is touched; reading works, and a handle for writing cannot join
// the read-only file.
TEST_F(CbtFormat, ReadOnlyHandleRefusesEveryChange)
{
    std::string file = path("RO.IDX");
    BTREE* bt = cbtcreate(file, nullptr, 64);
    ASSERT_NE(bt, nullptr);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(insert(bt, "k" + std::to_string(i), i), 1);
    ASSERT_EQ(cbtclose(bt), 1);
    const auto before = readFileBytes(file);

    BTREE* ro = cbtopen(file, nullptr, kinfold::io::OpenMode::ReadOnly);
    ASSERT_NE(ro, nullptr);
    struct Case {
        const char* name;
        int (*change)(BTREE*);
        int operation;
    } cases[] = {
        {"insert", [](BTREE* h) { return insert(h, "new", 99); }, kCbtOpInsert},
        {"delete", [](BTREE* h) { return erase(h, "k3", 3); }, kCbtOpDelete},
        {"replace", [](BTREE* h) { return cbtreplace(h, bytesOf("k4"), 2, 4, bytesOf("k44"), 3, 4, true); },
         kCbtOpReplace},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.change(ro), -1);
        EXPECT_EQ(cbtoperation, k.operation);
        EXPECT_EQ(cbterror, kCbtErrReadOnly);
        EXPECT_EQ(cbtlocation, kCbtLocHandleCheck);
        EXPECT_TRUE(noPins());
    }
    EXPECT_EQ(entries(ro).size(), 10u);
    EXPECT_EQ(cbtopen(file, nullptr), nullptr);
    EXPECT_EQ(cbterror, kCbtErrReadOnly);
    EXPECT_EQ(cbtlocation, kCbtLocOpenFile);
    BTREE* second = cbtopen(file, nullptr, kinfold::io::OpenMode::ReadOnly);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(cbtclose(second), 1);
    EXPECT_EQ(cbtclose(ro), 1);
    EXPECT_EQ(readFileBytes(file), before);
}

}  // namespace
