// Insertion, deletion and replacement: where entries go when a node is full,
// when nodes merge, and how every cursor and mark follows its entry.
#include "cbt_image.h"

using namespace kinfold::test;

namespace {

class CbtChange : public CbtTest {
protected:
    // Leaf 2 [aaaa bbbb] and leaf 3 [cccc dddd eeee] under root 1, in 64-byte
    // blocks: a leaf holds four 4-byte keys.
    BTREE* twoLeaves(std::vector<ImageEntry> left = {{"aaaa", 1}, {"bbbb", 2}},
                     std::vector<ImageEntry> right = {{"cccc", 3}, {"dddd", 4}, {"eeee", 5}})
    {
        std::string file = path("TWO.IDX");
        TreeImage img(64);
        img.inner(1, 2, 0, 0, {{right[0].key, right[0].rp, 3}});
        img.leaf(2, 0, 3, left);
        img.leaf(3, 2, 0, right);
        img.header(1, 2, 3, 0, 2);
        img.write(file);
        BTREE* bt = cbtopen(file, nullptr);
        EXPECT_NE(bt, nullptr);
        EXPECT_EQ(joined(cbtcheck(bt)), "");
        return bt;
    }

    static std::vector<std::string> keysOfLeaf(BTREE* bt, uint32_t block)
    {
        std::vector<std::string> out;
        uint8_t* p = blkget(bt->tree->file, block);
        NodeView n(p, bt->tree->blockSize);
        for (int i = 0; i < n.count(); ++i)
            out.emplace_back(reinterpret_cast<const char*>(n.key(i)), n.keyLength(i));
        blkunpin(bt->tree->file, p);
        return out;
    }
    using Keys = std::vector<std::string>;

    // Puts the cursor of bt on (key, rp).
    static void onEntry(BTREE* bt, const std::string& key, int32_t rp)
    {
        int32_t r = rp;
        ASSERT_EQ(cbtfindexact(bt, bytesOf(key), lengthOf(key), &r), kCbtFoundEqual);
    }
    static int32_t current(BTREE* bt)
    {
        int32_t rp = 0;
        return cbtcurrent(bt, &rp) == 1 ? rp : -1000;
    }
};

TEST_F(CbtChange, FirstInsertionMakesBlockOneTheRootLeaf)
{
    BTREE* bt = cbtcreate(path("FIRST.IDX"), nullptr, 512);
    ASSERT_EQ(insert(bt, "k", 1), 1);
    CbtHeader h{};
    ASSERT_TRUE(cbtheader(bt, h));
    EXPECT_EQ(h.root, 1u);
    EXPECT_EQ(h.firstLeaf, 1u);
    EXPECT_EQ(h.lastLeaf, 1u);
    EXPECT_EQ(h.lastBlock, 1u);
    EXPECT_EQ(h.height, 1u);
}

TEST_F(CbtChange, DuplicatesRefusedOrShared)
{
    BTREE* bt = cbtcreate(path("DUPS.IDX"), nullptr, 512);
    ASSERT_EQ(insert(bt, "K", 7, true), 1);
    EXPECT_EQ(insert(bt, "K", 7, true), -1);
    EXPECT_EQ(cbterror, kCbtErrDuplicateEntry);
    EXPECT_EQ(insert(bt, "K", 8, false), -1);
    EXPECT_EQ(cbterror, kCbtErrDuplicateKey);
    EXPECT_EQ(cbtlocation, kCbtLocInsertNode);
    EXPECT_EQ(insert(bt, "k", 6, false), -1);  // equal under the compare routine
    EXPECT_EQ(insert(bt, "K", 8, true), 1);
    uint8_t* p = blkget(bt->tree->file, 1);
    NodeView n(p, 512);
    EXPECT_EQ(n.keyOffset(0), n.keyOffset(1));
    EXPECT_EQ(n.keyStart(), 511);
    blkunpin(bt->tree->file, p);
}

// The descent can stop one leaf short of an equal key: the separator of
// leaf 3 is (cccc, 3), so (cccc, 1) belongs at the end of leaf 2, next to
// leaf 3's first entry.
TEST_F(CbtChange, UniqueKeyIsCheckedAcrossTheLeafBoundary)
{
    BTREE* bt = twoLeaves();
    EXPECT_EQ(insert(bt, "cccc", 1, false), -1);
    EXPECT_EQ(cbterror, kCbtErrDuplicateKey);
    EXPECT_EQ(insert(bt, "cccc", 1, true), 1);
    EXPECT_EQ(keysOfLeaf(bt, 2), (Keys{"aaaa", "bbbb", "cccc"}));
    EXPECT_EQ(joined(cbtcheck(bt)), "");
}

TEST_F(CbtChange, FullLeafShiftsIntoItsRightNeighbourAndCursorsFollow)
{
    BTREE* bt = twoLeaves({{"aaaa", 1}, {"abbb", 2}, {"accc", 3}, {"bbbb", 4}}, {{"cccc", 5}, {"dddd", 6}, {"eeee", 7}});
    BTREE* other = cbtopen(path("TWO.IDX"), nullptr);
    onEntry(bt, "bbbb", 4);
    onEntry(other, "cccc", 5);
    ASSERT_EQ(cbtmark(other), 1);
    onEntry(other, "accc", 3);
    ASSERT_EQ(insert(bt, "abcd", 9), 1);
    EXPECT_EQ(keysOfLeaf(bt, 2), (Keys{"aaaa", "abbb", "abcd", "accc"}));
    EXPECT_EQ(keysOfLeaf(bt, 3), (Keys{"bbbb", "cccc", "dddd", "eeee"}));
    EXPECT_EQ(bt->tree->lastBlock, 3u) << "no split";
    EXPECT_EQ(current(bt), 4);
    EXPECT_EQ(bt->cursor.block, 3u);
    EXPECT_EQ(current(other), 3);
    int32_t rp;
    EXPECT_EQ(cbttomark(other, &rp), 1);
    EXPECT_EQ(rp, 5);
    EXPECT_EQ(joined(cbtcheck(bt)), "");
}

TEST_F(CbtChange, FullLastChildShiftsIntoItsLeftNeighbour)
{
    BTREE* bt = twoLeaves({{"aaaa", 1}, {"bbbb", 2}}, {{"cccc", 3}, {"dddd", 4}, {"eeee", 5}, {"eeef", 6}});
    onEntry(bt, "cccc", 3);
    ASSERT_EQ(insert(bt, "ffff", 7), 1);
    EXPECT_EQ(keysOfLeaf(bt, 2), (Keys{"aaaa", "bbbb", "cccc"}));
    EXPECT_EQ(keysOfLeaf(bt, 3), (Keys{"dddd", "eeee", "eeef", "ffff"}));
    EXPECT_EQ(bt->tree->lastBlock, 3u) << "no split";
    EXPECT_EQ(bt->cursor.block, 2u);
    EXPECT_EQ(bt->cursor.index, 2);
    EXPECT_EQ(current(bt), 3);
    EXPECT_EQ(joined(cbtcheck(bt)), "");
}

// Neither neighbour can help: child 0 has no left neighbour, and the last
// child no right one.
TEST_F(CbtChange, FullLeavesWithoutRoomNearbySplit)
{
    struct Case {
        const char* name;
        const char* key;
        uint32_t splitLeaf;
    } cases[] = {{"child 0", "abcd", 2}, {"last child", "ffff", 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BTREE* bt = twoLeaves({{"aaaa", 1}, {"abbb", 2}, {"accc", 3}, {"bbbb", 4}},
                              {{"cccc", 5}, {"dddd", 6}, {"eeee", 7}, {"eeef", 8}});
        ASSERT_EQ(insert(bt, k.key, 9), 1);
        EXPECT_EQ(bt->tree->lastBlock, 4u);
        EXPECT_EQ(keysOfLeaf(bt, 4).size() + keysOfLeaf(bt, k.splitLeaf).size(), 5u);
        EXPECT_EQ(keysOfLeaf(bt, 2 + 3 - k.splitLeaf).size(), 4u) << "the other leaf is untouched";
        EXPECT_EQ(joined(cbtcheck(bt)), "");
        cbtclose(bt);
    }
}

// A split balances bytes, not entries: a long key on its own against three
// short ones.
TEST_F(CbtChange, SplitBalancesBytes)
{
    BTREE* bt = cbtcreate(path("BYTES.IDX"), nullptr, 64);
    std::string longKey(20, 'a');
    ASSERT_EQ(insert(bt, longKey, 1), 1);
    ASSERT_EQ(insert(bt, "b", 2), 1);
    ASSERT_EQ(insert(bt, "c", 3), 1);
    ASSERT_EQ(insert(bt, "d", 4), 1);  // 28 + 9 + 9 + 9 bytes do not fit in 48
    EXPECT_EQ(keysOfLeaf(bt, 1), (Keys{longKey}));
    EXPECT_EQ(keysOfLeaf(bt, 2), (Keys{"b", "c", "d"}));
    EXPECT_EQ(joined(cbtcheck(bt)), "");
}

TEST_F(CbtChange, TreeGrowsLevelByLevel)
{
    BTREE* bt = cbtcreate(path("GROW.IDX"), nullptr, 64);
    std::vector<int> heights;
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(insert(bt, std::to_string(1000 + i * 7 % 200), i), 1);
        if (heights.empty() || heights.back() != bt->tree->height)
            heights.push_back(bt->tree->height);
    }
    ASSERT_GE(heights.size(), 3u);
    for (size_t i = 0; i < heights.size(); ++i)
        EXPECT_EQ(heights[i], int(i) + 1) << "one level at a time";
    EXPECT_EQ(joined(cbtcheck(bt)), "");
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(erase(bt, std::to_string(1000 + i * 7 % 200), i), 1);
    EXPECT_EQ(bt->tree->height, 0);
    EXPECT_EQ(bt->tree->root, 0u);
    EXPECT_EQ(joined(cbtcheck(bt)), "");
}

TEST_F(CbtChange, DeletingTheOnlyEntryEmptiesTheTreeAndFreesItsLeaf)
{
    BTREE* bt = cbtcreate(path("ONE.IDX"), nullptr, 512);
    ASSERT_EQ(insert(bt, "k", 1), 1);
    ASSERT_EQ(erase(bt, "k", 1), 1);
    CbtHeader h{};
    ASSERT_TRUE(cbtheader(bt, h));
    EXPECT_EQ(h.root, 0u);
    EXPECT_EQ(h.firstLeaf, 0u);
    EXPECT_EQ(h.lastLeaf, 0u);
    EXPECT_EQ(h.height, 0u);
    EXPECT_EQ(h.freeChain, 1u);
    EXPECT_EQ(joined(cbtcheck(bt)), "");
    ASSERT_EQ(insert(bt, "j", 2), 1);
    ASSERT_TRUE(cbtheader(bt, h));
    EXPECT_EQ(h.root, 1u);
    EXPECT_EQ(h.lastBlock, 1u);
    EXPECT_EQ(h.freeChain, 0u);
}

TEST_F(CbtChange, DeletingWhatIsNotThereChangesNothing)
{
    std::string file = path("NONE.IDX");
    BTREE* bt = cbtcreate(file, nullptr, 512);
    EXPECT_EQ(erase(bt, "k", 1), -1);
    EXPECT_EQ(cbterror, kCbtErrEmpty);
    EXPECT_EQ(cbtlocation, kCbtLocDeleteEmpty);
    ASSERT_EQ(insert(bt, "k", 1), 1);
    ASSERT_EQ(cbtflush(bt), 1);
    auto before = readFileBytes(file);
    EXPECT_EQ(erase(bt, "k", 2), -1);
    EXPECT_EQ(cbterror, kCbtErrNotFound);
    EXPECT_EQ(cbtlocation, kCbtLocDeleteLeaf);
    EXPECT_EQ(cbtoperation, kCbtOpDelete);
    ASSERT_EQ(cbtflush(bt), 1);
    EXPECT_EQ(readFileBytes(file), before);
    EXPECT_TRUE(noPins());
}

// Two leaves of 512-byte blocks under one root; deleting "z" from the right
// leaf offers it for merging.  The estimated merged size is the bytes of
// both plus 16, less the shared key when the keys at the junction are equal;
// the merge happens below 372.
TEST_F(CbtChange, MergeThresholdOfTheEstimatedSize)
{
    struct Case {
        int leftLength;
        int rightLength;
        bool equalAtJunction;
        bool merged;
    } cases[] = {
        {170, 169, false, true},   // 8 + 170 + 8 + 169 + 16 = 371
        {170, 170, false, false},  // 372
        {186, 186, true, true},    // 8 + 186 + 8 + 186 + 16 - 186 = 218
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.leftLength) + "/" + std::to_string(k.rightLength));
        std::string file = path("MERGE" + std::to_string(k.rightLength) + ".IDX");
        std::string left(size_t(k.leftLength), 'a');
        std::string right = k.equalAtJunction ? left : std::string(size_t(k.rightLength), 'b');
        TreeImage img(512);
        img.inner(1, 2, 0, 0, {{right, 2, 3}});
        img.leaf(2, 0, 3, {{left, 1}});
        img.leaf(3, 2, 0, {{right, 2}, {"z", 3}});
        img.header(1, 2, 3, 0, 2);
        img.write(file);
        BTREE* bt = cbtopen(file, nullptr);
        ASSERT_NE(bt, nullptr);
        ASSERT_EQ(joined(cbtcheck(bt)), "");
        onEntry(bt, right, 2);
        ASSERT_EQ(erase(bt, "z", 3), 1);
        CbtHeader h{};
        ASSERT_TRUE(cbtheader(bt, h));
        if (k.merged) {
            // Leaf 3 went into leaf 2, the root lost its only separator and
            // handed the root to leaf 2.
            EXPECT_EQ(h.root, 2u);
            EXPECT_EQ(h.height, 1u);
            EXPECT_EQ(h.lastLeaf, 2u);
            EXPECT_EQ(h.freeChain, 1u);
            EXPECT_EQ(bt->cursor.block, 2u);
            EXPECT_EQ(bt->cursor.index, 1);
            uint8_t* p = blkget(bt->tree->file, 2);
            NodeView n(p, 512);
            EXPECT_EQ(n.keyOffset(0) == n.keyOffset(1), k.equalAtJunction);
            blkunpin(bt->tree->file, p);
        } else {
            EXPECT_EQ(h.root, 1u);
            EXPECT_EQ(h.height, 2u);
            EXPECT_EQ(h.freeChain, 0u);
        }
        EXPECT_EQ(current(bt), 2);
        EXPECT_EQ(joined(cbtcheck(bt)), "");
        cbtclose(bt);
    }
}

TEST_F(CbtChange, SmallChildZeroTakesInItsRightNeighbour)
{
    // Threshold 36 for 64-byte blocks: [b] and [c] make 9 + 9 + 16 = 34.
    BTREE* bt = twoLeaves({{"a", 1}, {"b", 2}}, {{"c", 3}});
    BTREE* other = cbtopen(path("TWO.IDX"), nullptr);
    onEntry(other, "c", 3);
    ASSERT_EQ(erase(bt, "a", 1), 1);
    EXPECT_EQ(keysOfLeaf(bt, 2), (Keys{"b", "c"}));
    EXPECT_EQ(bt->tree->root, 2u);
    EXPECT_EQ(bt->tree->freeChain, 1u);  // the old root, freed after leaf 3
    EXPECT_EQ(current(other), 3);
    EXPECT_EQ(other->cursor.block, 2u);
    EXPECT_EQ(other->cursor.index, 1);
    EXPECT_EQ(joined(cbtcheck(bt)), "");
}

TEST_F(CbtChange, ReplaceByTheSameEntryMovesOnlyTheCursor)
{
    BTREE* bt = twoLeaves();
    ASSERT_EQ(cbtflush(bt), 1);
    auto before = readFileBytes(path("TWO.IDX"));
    onEntry(bt, "bbbb", 2);
    ASSERT_EQ(cbtreplace(bt, bytesOf("bbbb"), 4, 2, bytesOf("bbbb"), 4, 2, true), 1);
    EXPECT_EQ(cbtoperation, kCbtOpReplace);
    EXPECT_EQ(current(bt), 3);
    ASSERT_EQ(cbtflush(bt), 1);
    EXPECT_EQ(readFileBytes(path("TWO.IDX")), before);
}

TEST_F(CbtChange, ReplaceWithinTheLeafOrThroughDeleteAndInsert)
{
    // Deleting "c" alone would merge leaf 3 into leaf 2 (9 + 9 + 16 < 36).
    struct Case {
        const char* name;
        const char* newKey;
        Keys left;
        Keys right;
        uint32_t root;
    } cases[] = {
        // Within leaf 3: the entry moves inside the leaf, nothing merges.
        {"same leaf", "cc", {"a"}, {"cc", "d"}, 1},
        // Into leaf 2: a deletion (which merges) and an insertion.
        {"other leaf", "b", {"a", "b", "d"}, {}, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        BTREE* bt = twoLeaves({{"a", 1}}, {{"c", 5}, {"d", 6}});
        onEntry(bt, "c", 5);
        ASSERT_EQ(cbtreplace(bt, bytesOf("c"), 1, 5, bytesOf(k.newKey), uint16_t(std::strlen(k.newKey)), 5, false), 1);
        EXPECT_EQ(keysOfLeaf(bt, 2), k.left);
        if (!k.right.empty()) {
            EXPECT_EQ(keysOfLeaf(bt, 3), k.right);
        }
        EXPECT_EQ(bt->tree->root, k.root);
        EXPECT_EQ(current(bt), 6) << "the cursor ends on the entry that followed the old one";
        EXPECT_EQ(joined(cbtcheck(bt)), "");
        cbtclose(bt);
    }
}

TEST_F(CbtChange, ReplaceRefusals)
{
    BTREE* bt = twoLeaves();
    struct Case {
        const char* oldKey;
        int32_t oldRp;
        const char* newKey;
        int32_t newRp;
        bool dups;
        int error;
    } cases[] = {
        {"aaaa", 1, "cccc", 3, true, kCbtErrDuplicateEntry},  // the new entry exists
        {"aaaa", 1, "dddd", 9, false, kCbtErrDuplicateKey},   // its key exists, duplicates refused
        {"aaaa", 7, "zzzz", 1, true, kCbtErrNotFound},        // the old entry is missing
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.oldKey) + " -> " + k.newKey);
        EXPECT_EQ(cbtreplace(bt, bytesOf(k.oldKey), 4, k.oldRp, bytesOf(k.newKey), 4, k.newRp, k.dups), -1);
        EXPECT_EQ(cbterror, k.error);
        EXPECT_TRUE(noPins());
    }
    EXPECT_EQ(entries(bt).size(), 5u);
    // An equal new key is never refused for the old key's other entries.
    ASSERT_EQ(insert(bt, "aaaa", 5), 1);
    EXPECT_EQ(cbtreplace(bt, bytesOf("aaaa"), 4, 1, bytesOf("AAAA"), 4, 9, false), 1);
    EXPECT_EQ(joined(cbtcheck(bt)), "");
}

// A root leaf [aaaa aaaa bbbb bbbb] in 64-byte blocks has 8 bytes left: room
// for one more slot whose key shares an equal neighbour's bytes, not for a
// new key.  Which neighbour is equal decides between fitting, splitting and,
// for a unique index, refusing; at either edge of the leaf as in its middle.
TEST_F(CbtChange, EntryBesideAnEqualKeyFitsByItsSlotAlone)
{
    struct Case {
        const char* key;
        int32_t rp;
        bool dups;
        int result;
        uint32_t lastBlock;  // 1: no split
        Keys leaf1;
    } cases[] = {
        {"aaaa", 0, true, 1, 1, {"aaaa", "aaaa", "aaaa", "bbbb", "bbbb"}},  // first edge
        {"aaaa", 2, true, 1, 1, {"aaaa", "aaaa", "aaaa", "bbbb", "bbbb"}},
        {"aaaa", 9, true, 1, 1, {"aaaa", "aaaa", "aaaa", "bbbb", "bbbb"}},
        {"bbbb", 1, true, 1, 1, {"aaaa", "aaaa", "bbbb", "bbbb", "bbbb"}},
        {"bbbb", 9, true, 1, 1, {"aaaa", "aaaa", "bbbb", "bbbb", "bbbb"}},  // last edge
        {"abcd", 0, true, 1, 3, {"aaaa", "aaaa", "abcd"}},                  // equal to neither: split
        {"zzzz", 0, true, 1, 3, {"aaaa", "aaaa"}},
        {"aaaa", 0, false, -1, 1, {"aaaa", "aaaa", "bbbb", "bbbb"}},  // refused at every side
        {"aaaa", 9, false, -1, 1, {"aaaa", "aaaa", "bbbb", "bbbb"}},
        {"bbbb", 1, false, -1, 1, {"aaaa", "aaaa", "bbbb", "bbbb"}},
        {"bbbb", 9, false, -1, 1, {"aaaa", "aaaa", "bbbb", "bbbb"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.key) + " " + std::to_string(k.rp) + (k.dups ? "" : " unique"));
        std::string file = path("EDGE.IDX");
        TreeImage img(64);
        img.leaf(1, 0, 0, {{"aaaa", 1}, {"aaaa", 4}, {"bbbb", 2}, {"bbbb", 5}});
        img.header(1, 1, 1, 0, 1);
        img.write(file);
        BTREE* bt = cbtopen(file, nullptr);
        ASSERT_NE(bt, nullptr);
        EXPECT_EQ(insert(bt, k.key, k.rp, k.dups), k.result);
        if (k.result != 1) {
            EXPECT_EQ(cbterror, kCbtErrDuplicateKey);
        }
        EXPECT_EQ(bt->tree->lastBlock, k.lastBlock);
        EXPECT_EQ(keysOfLeaf(bt, 1), k.leaf1);
        EXPECT_EQ(joined(cbtcheck(bt)), "");
        EXPECT_TRUE(noPins());
        cbtclose(bt);
    }
}

// A full leaf split by an entry equal to its last one: the halves are weighed
// with the new entry sharing its neighbour's bytes, and it lands beside it.
TEST_F(CbtChange, SplitWeighsAnEntryEqualToTheLeafEdgeAsShared)
{
    std::string file = path("EDGESPLIT.IDX");
    TreeImage img(64);
    img.leaf(1, 0, 0, {{"aaaa", 1}, {"aaaa", 4}, {"bbbb", 2}, {"bbbb", 5}, {"bbbb", 8}});
    img.header(1, 1, 1, 0, 1);
    img.write(file);
    BTREE* bt = cbtopen(file, nullptr);
    ASSERT_NE(bt, nullptr);
    ASSERT_EQ(insert(bt, "BBBB", 9), 1);
    EXPECT_EQ(keysOfLeaf(bt, 1), (Keys{"aaaa", "aaaa", "bbbb"}));
    EXPECT_EQ(keysOfLeaf(bt, 2), (Keys{"bbbb", "bbbb", "bbbb"}))
        << "the new entry shares the bytes before it";
    EXPECT_EQ(joined(cbtcheck(bt)), "");
}

// A replacement inside one leaf takes the old entry out before placing the
// new one.  When the old entry stood beside the new place, what the search
// said about that side no longer holds: the new key shares bytes with an
// equal key that is still there, and never with the one taken out.
TEST_F(CbtChange, ReplaceBesideTheOldEntrySharesOnlyWithKeysStillThere)
{
    // (bb, oldRp) becomes (BB, newRp), equal under the compare routine.
    struct Case {
        const char* name;
        std::vector<ImageEntry> leaf;
        int32_t oldRp;
        int32_t newRp;
        Keys after;
    } cases[] = {
        {"old entry before the place", {{"aa", 1}, {"bb", 1}, {"cc", 1}}, 1, 2, {"aa", "BB", "cc"}},
        {"old entry at the place", {{"aa", 1}, {"bb", 2}, {"cc", 1}}, 2, 1, {"aa", "BB", "cc"}},
        {"equal one after", {{"aa", 1}, {"bb", 1}, {"bb", 3}, {"cc", 1}}, 1, 2, {"aa", "bb", "bb", "cc"}},
        {"equal one before", {{"aa", 1}, {"bb", 1}, {"bb", 3}, {"cc", 1}}, 3, 2, {"aa", "bb", "bb", "cc"}},
        {"old one apart", {{"aa", 1}, {"bb", 1}, {"bb", 2}, {"cc", 1}}, 1, 9, {"aa", "bb", "bb", "cc"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string file = path("REPLACE.IDX");
        TreeImage img(64);
        img.leaf(1, 0, 0, k.leaf);
        img.header(1, 1, 1, 0, 1);
        img.write(file);
        BTREE* bt = cbtopen(file, nullptr);
        ASSERT_NE(bt, nullptr);
        ASSERT_EQ(cbtreplace(bt, bytesOf("bb"), 2, k.oldRp, bytesOf("BB"), 2, k.newRp, true), 1);
        EXPECT_EQ(keysOfLeaf(bt, 1), k.after);
        EXPECT_EQ(joined(cbtcheck(bt)), "");
        cbtclose(bt);
    }
}

}  // namespace
