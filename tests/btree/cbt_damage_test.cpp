// Damaged index files: every operation either works or fails with an error,
// never reads or writes outside a block, never loops for ever, and leaves no
// block pinned.
#include "cbt_image.h"

#include <random>

using namespace kinfold::test;

namespace {

class CbtDamage : public CbtTest {};

TEST_F(CbtDamage, KnownDamageIsReported)
{
    struct Case {
        const char* name;
        void (*damage)(TreeImage&);
        int insertError;
        int deleteError;
        int findError;
    } cases[] = {
        {"a child pointer of 0", [](TreeImage& t) { putU32le(t.blockAt(1).data() + kNodeHead + 8, 0); },
         kCbtErrDamaged, kCbtErrDamaged, kCbtErrDamaged},
        {"a child pointing at its parent", [](TreeImage& t) { putU32le(t.blockAt(1).data() + kNodeHead + 8, 1); },
         kCbtErrDamaged, kCbtErrDamaged, kCbtErrDamaged},
        {"a leaf count past the block", [](TreeImage& t) { putU16le(t.blockAt(3).data() + 12, 200); },
         kCbtErrDamaged, kCbtErrDamaged, kCbtErrDamaged},
        {"a key offset past the block", [](TreeImage& t) { putU16le(t.blockAt(3).data() + kNodeHead, 0xFFF0); },
         kCbtErrDamaged, kCbtErrDamaged, kCbtErrDamaged},
        {"a free child", [](TreeImage& t) { putU32le(t.blockAt(3).data(), 0); }, kCbtErrDamaged,
         kCbtErrDamaged, kCbtErrDamaged},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string file = path("DAMAGED.IDX");
        TreeImage img(64);
        img.inner(1, 2, 0, 0, {{"m", 1, 3}});
        img.leaf(2, 0, 3, {{"a", 1}, {"b", 2}});
        img.leaf(3, 2, 0, {{"m", 1}, {"x", 2}});
        img.header(1, 2, 3, 0, 2);
        k.damage(img);
        img.write(file);
        BTREE* bt = cbtopen(file, nullptr);
        ASSERT_NE(bt, nullptr);
        EXPECT_FALSE(cbtcheck(bt).empty());
        int32_t rp;
        EXPECT_EQ(insert(bt, "z", 5), -1);
        EXPECT_EQ(cbterror, k.insertError);
        EXPECT_EQ(erase(bt, "x", 2), -1);
        EXPECT_EQ(cbterror, k.deleteError);
        EXPECT_EQ(cbtfind(bt, bytesOf("y"), 1, &rp), -1);
        EXPECT_EQ(cbterror, k.findError);
        EXPECT_TRUE(noPins());
        cbtclose(bt);
    }
}

// A leaf chain that closes a cycle: a walk with cbtnext or cbtprev meets the
// same entries again and again.  Each walk is refused as damage once it has
// stepped more often than the file could hold entries, and the tools that
// walk the leaves report the cycle.
TEST_F(CbtDamage, AWalkRoundACycleOfLeavesEnds)
{
    struct Case {
        const char* name;
        int (*step)(BTREE*, int32_t*);
        int16_t location;
        void (*damage)(TreeImage&);
    } cases[] = {
        {"next of the last leaf leads back to the first", cbtnext, kCbtLocNext,
         [](TreeImage& t) { putU32le(t.blockAt(4).data() + 8, 2); }},
        {"next of a leaf names itself", cbtnext, kCbtLocNext,
         [](TreeImage& t) { putU32le(t.blockAt(3).data() + 8, 3); }},
        {"previous of the first leaf leads back to the last", cbtprev, kCbtLocPrev,
         [](TreeImage& t) { putU32le(t.blockAt(2).data() + 4, 4); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string file = path("CYCLE.IDX");
        TreeImage img(64);
        img.inner(1, 2, 0, 0, {{"h", 1, 3}, {"p", 1, 4}});
        img.leaf(2, 0, 3, {{"a", 1}, {"b", 2}});
        img.leaf(3, 2, 4, {{"h", 1}, {"i", 2}});
        img.leaf(4, 3, 0, {{"p", 1}, {"q", 2}});
        img.header(1, 2, 4, 0, 2);
        k.damage(img);
        img.write(file);
        BTREE* bt = cbtopen(file, nullptr);
        ASSERT_NE(bt, nullptr);
        if (k.step == cbtprev) {
            int32_t rp;
            ASSERT_EQ(cbtlast(bt, &rp), 1);
        }
        int steps = 0, r;
        int32_t rp;
        while ((r = k.step(bt, &rp)) == 1 && steps < 100000)
            ++steps;
        EXPECT_EQ(r, -1);
        EXPECT_EQ(cbterror, kCbtErrDamaged);
        EXPECT_EQ(cbtlocation, k.location);
        EXPECT_LT(steps, 1000) << "the bound is the entries the file can hold";
        EXPECT_FALSE(cbtcheck(bt).empty());
        EXPECT_NE(cbtwalkleaves(
                      bt, [](void*, const uint8_t*, uint16_t, int32_t) {}, nullptr),
                  "");
        EXPECT_TRUE(noPins());
        // A search puts the cursor somewhere new: the walk may start again.
        EXPECT_EQ(cbtfind(bt, bytesOf("a"), 1, &rp), kCbtFoundEqual);
        EXPECT_EQ(cbtnext(bt, &rp), 1);
        cbtclose(bt);
    }
}

// A full leaf whose previous or next field names the leaf itself: the shift
// toward that side would move entries within the leaf (to the right without
// end).  The insertion is refused and the file keeps every byte.
TEST_F(CbtDamage, ALeafNamingItselfAsItsNeighbourIsNotShiftedInto)
{
    struct Case {
        const char* name;
        uint32_t leaf;     // the leaf that names itself
        int linkOffset;    // 4 previous, 8 next
        const char* key;   // lands in that leaf and does not fit
        int16_t location;  // the side the shift would take
    } cases[] = {
        {"next field, shift to the right", 2, 8, "bbbbbbb", kCbtLocShiftRight},
        {"previous field, shift to the left", 3, 4, "wwwwwww", kCbtLocShiftLeft},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string file = path("SELF.IDX");
        // Both leaves have 14 bytes free; a new 7-byte key needs 15, an
        // entry sharing no key 9.
        TreeImage img(64);
        img.inner(1, 2, 0, 0, {{"m", 1, 3}});
        img.leaf(2, 0, 3, {{"a", 1}, {"c", 1}, {"c", 2}, {"c", 3}});
        img.leaf(3, 2, 0, {{"m", 1}, {"n", 1}, {"n", 2}, {"n", 3}});
        img.header(1, 2, 3, 0, 2);
        putU32le(img.blockAt(k.leaf).data() + k.linkOffset, k.leaf);
        img.write(file);
        const auto before = readFileBytes(file);
        BTREE* bt = cbtopen(file, nullptr);
        ASSERT_NE(bt, nullptr);
        EXPECT_EQ(insert(bt, k.key, 5), -1);
        EXPECT_EQ(cbterror, kCbtErrDamaged);
        EXPECT_EQ(cbtlocation, k.location);
        EXPECT_TRUE(noPins());
        ASSERT_EQ(cbtclose(bt), 1);
        EXPECT_EQ(readFileBytes(file), before);
    }
}

TEST_F(CbtDamage, AFreeChainBlockInUseIsNotHandedOut)
{
    std::string file = path("CHAIN.IDX");
    TreeImage img(64);
    img.leaf(1, 0, 0, {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
    img.header(1, 1, 1, 1, 1);  // the free chain names the root leaf
    img.write(file);
    BTREE* bt = cbtopen(file, nullptr);
    ASSERT_NE(bt, nullptr);
    ASSERT_EQ(insert(bt, "e", 5), 1);  // fits: nothing allocated
    for (const char* k : {"f", "g", "h", "i"})
        insert(bt, k, 6);  // the split allocates
    EXPECT_EQ(cbterror, kCbtErrDamaged);
    EXPECT_EQ(cbtlocation, kCbtLocAllocate);
    EXPECT_TRUE(noPins());
}

// A node passes its check once while it stays in the pool; one that left
// the pool is checked again when it comes back, so damage the file took
// meanwhile is found.
TEST_F(CbtDamage, ANodeReadAgainIsCheckedAgain)
{
    std::string file = path("AGAIN.IDX");
    TreeImage img(64);
    img.inner(1, 2, 0, 0, {{"m", 1, 3}});
    img.leaf(2, 0, 3, {{"a", 1}, {"b", 2}});
    img.leaf(3, 2, 0, {{"m", 1}, {"x", 2}});
    img.header(1, 2, 3, 0, 2);
    img.write(file);
    BTREE* bt = cbtopen(file, nullptr);
    ASSERT_NE(bt, nullptr);
    ASSERT_EQ(insert(bt, "y", 5), 1);  // the root and leaf 3 pass their check
    ASSERT_EQ(cbtflush(bt), 1);
    // Another file's nodes take every one of the five buffers.
    BTREE* other = cbtcreate(path("OTHER.IDX"), nullptr, 64);
    ASSERT_NE(other, nullptr);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(insert(other, "key" + std::to_string(100 + i), i), 1);
    ASSERT_EQ(cbtflush(other), 1);
    std::vector<uint8_t> bytes = readFileBytes(file);
    // Leaf 3's first key one byte longer: the head stays in range, the keys
    // no longer lie back to back.
    uint8_t* length = bytes.data() + 3 * 64 + kNodeHead + 2;
    putU16le(length, uint16_t(getU16le(length) + 1));
    writeFileBytes(file, bytes);
    EXPECT_EQ(insert(bt, "z", 6), -1);
    EXPECT_EQ(cbterror, kCbtErrDamaged);
    EXPECT_TRUE(noPins());
    cbtclose(other);
    cbtclose(bt);
}

// Random bytes changed in the nodes of a sound file: whatever the result,
// no operation crashes, loops or leaves a pin.
TEST_F(CbtDamage, RandomlyChangedBytesNeverCrash)
{
    std::string base = path("BASE.IDX");
    {
        BTREE* bt = cbtcreate(base, nullptr, 64);
        ASSERT_NE(bt, nullptr);
        for (int i = 0; i < 120; ++i)
            ASSERT_EQ(insert(bt, std::to_string(1000 + i * 37 % 120), i), 1);
        for (int i = 0; i < 120; i += 5)
            ASSERT_EQ(erase(bt, std::to_string(1000 + i * 37 % 120), i), 1);
        ASSERT_EQ(joined(cbtcheck(bt)), "");
        ASSERT_EQ(cbtclose(bt), 1);
    }
    const auto good = readFileBytes(base);
    const size_t blocks = good.size() / 64;
    std::string file = path("FUZZ.IDX");
    const uint32_t seed = 4242;
    std::printf("[ seed     ] %u\n", seed);
    std::mt19937 rng(seed);
    int opened = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto bytes = good;
        int changes = 1 + int(rng() % 4);
        for (int c = 0; c < changes; ++c) {
            size_t block = 1 + rng() % (blocks - 1);
            size_t at = block * 64 + (rng() % 3 == 0 ? rng() % 16 : rng() % 64);  // heads more often
            bytes[at] = uint8_t(rng() % 3 == 0 ? bytes[at] ^ (1u << (rng() % 8)) : rng());
        }
        writeFileBytes(file, bytes);
        BTREE* bt = cbtopen(file, nullptr);
        if (!bt)
            continue;
        ++opened;
        BTREE* other = cbtopen(file, nullptr);
        cbtcheck(bt);
        int32_t rp;
        for (int i = 0; i < 20; ++i) {
            std::string k = std::to_string(1000 + rng() % 130);
            switch (rng() % 6) {
            case 0: insert(bt, k, int32_t(rng() % 200), rng() % 2); break;
            case 1: erase(bt, k, int32_t(rng() % 120)); break;
            case 2: cbtfind(other, bytesOf(k), lengthOf(k), &rp); break;
            case 3:
                for (int s = 0; s < 40 && cbtnext(other, &rp) == 1; ++s) {
                }
                break;
            case 4:
                for (int s = 0; s < 40 && cbtprev(other, &rp) == 1; ++s) {
                }
                break;
            default:
                cbtreplace(bt, bytesOf(k), lengthOf(k), int32_t(rng() % 120), bytesOf("1005"), 4,
                           int32_t(rng() % 200), true);
                break;
            }
            ASSERT_TRUE(noPins());
        }
        cbtcheck(bt);
        cbtclose(other);
        cbtclose(bt);
    }
    EXPECT_GT(opened, 300);
}

}  // namespace
