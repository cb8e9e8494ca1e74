// The pool operations, handles and status codes, key search, cursors and
// marks of the cbt level.
#include "cbt_image.h"

#include <climits>

using namespace kinfold::test;

namespace {

// Pool operations run without the fixture's pool.
class CbtPool : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (cbtpoolblocksize() != 0)
            cbtshutdown();
    }
    void TearDown() override
    {
        if (cbtpoolblocksize() != 0)
            cbtshutdown();
    }
};

TEST_F(CbtPool, InitPoolAppliesDefaultsAndMinimums)
{
    struct Case {
        int buffers;
        uint16_t size;
        int wantBuffers;
        int wantSize;
    } cases[] = {{0, 0, 5, 512}, {2, 20, 4, 512}, {6, 26, 6, 26}, {4, 25, 4, 512}, {-3, 600, 4, 600}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.buffers) + " x " + std::to_string(k.size));
        ASSERT_EQ(cbtinitpool(k.buffers, k.size), 1);
        EXPECT_EQ(cbtoperation, kCbtOpInitPool);
        EXPECT_EQ(cbtpoolbuffers(), k.wantBuffers);
        EXPECT_EQ(cbtpoolblocksize(), k.wantSize);
        EXPECT_EQ(blkpoolcount(cbtState().pool), k.wantBuffers);
        EXPECT_EQ(blkpoolblocksize(cbtState().pool), k.wantSize);
        ASSERT_EQ(cbtshutdown(), 1);
        EXPECT_EQ(cbtpoolblocksize(), 0);
        EXPECT_EQ(cbtpoolbuffers(), 0);
    }
}

TEST_F(CbtPool, SecondInitFailsAndKeepsThePool)
{
    ASSERT_EQ(cbtinitpool(6, 512), 1);
    BufPool* pool = cbtState().pool;
    EXPECT_EQ(cbtinitpool(9, 1024), -1);
    EXPECT_EQ(cbterror, kCbtErrPool);
    EXPECT_EQ(cbtlocation, kCbtLocPool);
    EXPECT_EQ(cbtState().pool, pool);
    EXPECT_EQ(cbtpoolbuffers(), 6);
    EXPECT_EQ(cbtpoolblocksize(), 512);
}

TEST_F(CbtPool, BuffersAreAddedAndRemovedButNeverBelowFour)
{
    ASSERT_EQ(cbtinitpool(5, 512), 1);
    EXPECT_EQ(cbtremovebuffers(10), 1);
    EXPECT_EQ(cbtoperation, kCbtOpRemoveBuffers);
    EXPECT_EQ(cbtpoolbuffers(), 4);
    EXPECT_EQ(cbtremovebuffers(1), 0);
    EXPECT_EQ(cbtaddbuffers(3), 3);
    EXPECT_EQ(cbtoperation, kCbtOpAddBuffers);
    EXPECT_EQ(cbtpoolbuffers(), 7);
    EXPECT_EQ(blkpoolcount(cbtState().pool), 7);
}

TEST_F(CbtPool, OperationsWithoutAPoolFail)
{
    EXPECT_EQ(cbtshutdown(), -1);
    EXPECT_EQ(cbterror, kCbtErrNoPool);
    EXPECT_EQ(cbtlocation, kCbtLocShutdownNoPool);
    EXPECT_EQ(cbtopen("NOPOOL.IDX", nullptr), nullptr);
    EXPECT_EQ(cbterror, kCbtErrNoPool);
    EXPECT_EQ(cbtlocation, kCbtLocOpenFile);
    EXPECT_EQ(cbtcreate("NOPOOL.IDX", nullptr, 512), nullptr);
    EXPECT_EQ(cbterror, kCbtErrBlockSize);
    cbterror = 0;
    EXPECT_EQ(cbtaddbuffers(2), 0);
    EXPECT_EQ(cbterror, kCbtErrNoPool);
    EXPECT_EQ(cbtlocation, kCbtLocPool);
    cbterror = 0;
    EXPECT_EQ(cbtremovebuffers(2), 0);
    EXPECT_EQ(cbterror, kCbtErrNoPool);
    EXPECT_EQ(cbtpoolblocksize(), 0);
    EXPECT_EQ(cbtoperation, kCbtOpPoolBlockSize);
}

class CbtHandles : public CbtTest {};

TEST_F(CbtHandles, ShutdownClosesEveryHandleAndWritesTheTree)
{
    std::string file = path("SHUT.IDX");
    BTREE* a = cbtcreate(file, nullptr, 512);
    ASSERT_NE(a, nullptr);
    BTREE* b = cbtopen(file, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(insert(a, "kept", 42), 1);
    ASSERT_EQ(cbtshutdown(), 1);
    EXPECT_EQ(cbtoperation, kCbtOpShutdown);
    EXPECT_EQ(cbtState().handles, nullptr);
    EXPECT_EQ(cbtState().files, nullptr);
    startPool(5, 512);
    BTREE* c = cbtopen(file, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(cbterror, 0);
    EXPECT_EQ(cbtlocation, 0);
    auto all = entries(c);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].first, "kept");
    EXPECT_EQ(all[0].second, 42);
}

TEST_F(CbtHandles, HandlesOnOneFileShareTheTreeAndKeepTheirOwnCursors)
{
    std::string file = path("TWO.IDX");
    BTREE* a = cbtcreate(file, nullptr, 512);
    ASSERT_NE(a, nullptr);
    BTREE* b = cbtopen(file, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->tree, b->tree);
    ASSERT_EQ(insert(a, "one", 1), 1);
    ASSERT_EQ(insert(a, "two", 2), 1);
    int32_t rp = 0;
    EXPECT_EQ(cbtfind(b, bytesOf("two"), 3, &rp), kCbtFoundEqual);  // seen at once through b
    EXPECT_EQ(rp, 2);
    EXPECT_EQ(cbtnext(a, &rp), 1);
    EXPECT_EQ(rp, 1);
    EXPECT_EQ(cbtcurrent(b, &rp), 1);
    EXPECT_EQ(rp, 2);

    // Closing one handle flushes the file and keeps it open for the other.
    TreeFile* tf = a->tree;
    EXPECT_EQ(cbtclose(a), 1);
    EXPECT_EQ(tf->openCount, 1);
    EXPECT_EQ(cbtState().files, tf);
    EXPECT_EQ(entries(b).size(), 2u);
    EXPECT_EQ(cbtclose(b), 1);
    EXPECT_EQ(cbtState().files, nullptr);
}

// Emptying a file under its open handles would leave them on a tree that is
// gone: creating a file that is open is refused.
TEST_F(CbtHandles, CreatingAnOpenFileIsRefused)
{
    std::string file = path("OPEN.IDX");
    BTREE* a = cbtcreate(file, nullptr, 512);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(insert(a, "kept", 1), 1);
    EXPECT_EQ(cbtcreate(file, nullptr, 512), nullptr);
    EXPECT_EQ(cbterror, kCbtErrCreate);
    EXPECT_EQ(cbtlocation, kCbtLocCreateFile);
    EXPECT_EQ(entries(a).size(), 1u);
    EXPECT_EQ(a->tree->openCount, 1);
}

TEST_F(CbtHandles, AClosedOrUnknownHandleIsRefused)
{
    std::string file = path("GONE.IDX");
    BTREE* a = cbtcreate(file, nullptr, 512);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(cbtclose(a), 1);
    int32_t rp;
    BTREE* bad[] = {nullptr, a, reinterpret_cast<BTREE*>(&rp)};
    for (BTREE* h : bad) {
        cbterror = 0;
        EXPECT_EQ(cbtnext(h, &rp), -1);
        EXPECT_EQ(cbterror, kCbtErrNoHandle);
        EXPECT_EQ(cbtlocation, kCbtLocHandleCheck);
        EXPECT_EQ(insert(h, "x", 1), -1);
        EXPECT_EQ(cbtclose(h), -1);
        EXPECT_FALSE(cbtcheck(h).empty());
    }
}

TEST_F(CbtHandles, StatusCodesAfterOperations)
{
    std::string file = path("CODES.IDX");
    BTREE* bt = cbtcreate(file, nullptr, 512);
    ASSERT_NE(bt, nullptr);
    ASSERT_EQ(insert(bt, "K", 7), 1);

    EXPECT_EQ(insert(bt, "K", 7), -1);
    EXPECT_EQ(cbtoperation, kCbtOpInsert);
    EXPECT_EQ(cbterror, kCbtErrDuplicateEntry);
    EXPECT_EQ(cbtlocation, kCbtLocInsertNode);

    int32_t rp;
    EXPECT_EQ(cbttomark(bt, &rp), -1);
    EXPECT_EQ(cbtoperation, kCbtOpToMark);
    EXPECT_EQ(cbterror, kCbtErrNoMark);
    EXPECT_EQ(cbtlocation, kCbtLocNoMark);

    // A key longer than the pool's block size minus 28 is refused quietly.
    cbterror = 123;
    cbtlocation = 45;
    std::string longKey(485, 'x');
    EXPECT_EQ(insert(bt, longKey, 1), -1);
    EXPECT_EQ(cbterror, 123);
    EXPECT_EQ(cbtlocation, 45);
    EXPECT_EQ(insert(bt, std::string(484, 'x'), 1), 1);

    BTREE* other = cbtopen(file, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(cbterror, 0);
    EXPECT_EQ(cbtlocation, 0);
    EXPECT_EQ(cbtoperation, kCbtOpOpen);
}

// In a tree with smaller blocks than the pool's, keys are limited by the
// tree's block size: an inner node must be able to hold one separator.
TEST_F(CbtHandles, KeysLongerThanTheTreeAllowsAreRefused)
{
    BTREE* bt = cbtcreate(path("SMALL.IDX"), nullptr, 64);
    ASSERT_NE(bt, nullptr);
    cbterror = 0;
    EXPECT_EQ(insert(bt, std::string(37, 'k'), 1), -1);
    EXPECT_EQ(cbterror, 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(insert(bt, std::string(36, char('a' + i)), i), 1);
    EXPECT_EQ(joined(cbtcheck(bt)), "");
}

class CbtSearch : public CbtTest {
protected:
    BTREE* tree(const std::vector<std::pair<std::string, int32_t>>& content, uint16_t B = 512)
    {
        BTREE* bt = cbtcreate(path("S" + std::to_string(++m_n) + ".IDX"), nullptr, B);
        for (const auto& [k, rp] : content)
            EXPECT_EQ(insert(bt, k, rp), 1);
        return bt;
    }
    int m_n = 0;
};

TEST_F(CbtSearch, EmptyTree)
{
    BTREE* bt = tree({});
    int32_t rp = 99;
    EXPECT_EQ(cbtnext(bt, &rp), kCbtAfterLast);
    BTREE* other = cbtopen(path("S1.IDX"), nullptr);
    EXPECT_EQ(cbtprev(other, &rp), kCbtBeforeFirst);
    EXPECT_EQ(cbtfind(bt, bytesOf("k"), 1, &rp), kCbtAfterLast);
    EXPECT_EQ(bt->cursor.state, kCbtAfterLast);
    EXPECT_EQ(cbtnext(bt, &rp), kCbtAfterLast);
    EXPECT_EQ(cbtprev(bt, &rp), kCbtBeforeFirst);
    EXPECT_EQ(cbtlast(bt, &rp), kCbtBeforeFirst);
    EXPECT_EQ(cbtcurrent(bt, &rp), kCbtBeforeFirst);
    EXPECT_EQ(rp, 99);
}

TEST_F(CbtSearch, FindAndFindExact)
{
    BTREE* bt = tree({{"K", 100}, {"K", 200}, {"M", -5}, {"M", 3}});
    struct Case {
        const char* key;
        bool exact;
        int32_t rpIn;
        int result;
        int32_t rpOut;
    } cases[] = {
        {"A", false, 0, kCbtFoundGreater, 100},   // smaller than every key: the first entry
        {"K", false, 0, kCbtFoundEqual, 100},     // the first entry of the key
        {"k", false, 0, kCbtFoundEqual, 100},     // the default compare folds capitals
        {"L", false, 0, kCbtFoundGreater, -5},
        {"M", false, 0, kCbtFoundEqual, -5},      // record pointers below 0 are not skipped
        {"Z", false, 0, kCbtAfterLast, 0},
        {"K", true, 150, kCbtFoundGreater, 200},
        {"K", true, 200, kCbtFoundEqual, 200},
        {"K", true, 99, kCbtFoundGreater, 100},
        {"M", true, 3, kCbtFoundEqual, 3},
        {"M", true, 4, kCbtAfterLast, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.key) + (k.exact ? " exact " : " ") + std::to_string(k.rpIn));
        int32_t rp = k.rpIn;
        int r = k.exact ? cbtfindexact(bt, bytesOf(k.key), 1, &rp) : cbtfind(bt, bytesOf(k.key), 1, &rp);
        EXPECT_EQ(r, k.result);
        EXPECT_EQ(cbtoperation, k.exact ? kCbtOpFindExact : kCbtOpFind);
        int32_t current = 0;
        EXPECT_EQ(cbtcurrent(bt, &current), r == kCbtAfterLast ? kCbtAfterLast : 1);
        if (r != kCbtAfterLast) {
            EXPECT_EQ(rp, k.rpOut);
            EXPECT_EQ(current, k.rpOut);
        }
    }
}

// A separator can be smaller than the first entry of its subtree after
// deletions; a search between the two lands on entry 0 of the next leaf.
TEST_F(CbtSearch, SearchPastTheLeafLandsOnTheNextLeaf)
{
    std::string file = path("STALE.IDX");
    TreeImage img(64);
    img.inner(1, 2, 0, 0, {{"d", 1, 3}});
    img.leaf(2, 0, 3, {{"a", 1}, {"b", 2}});
    img.leaf(3, 2, 0, {{"f", 3}, {"g", 4}});
    img.header(1, 2, 3, 0, 2);
    img.write(file);
    BTREE* bt = cbtopen(file, nullptr);
    ASSERT_NE(bt, nullptr);
    ASSERT_EQ(joined(cbtcheck(bt)), "");
    int32_t rp;
    EXPECT_EQ(cbtfind(bt, bytesOf("c"), 1, &rp), kCbtFoundGreater);
    EXPECT_EQ(rp, 3);
    EXPECT_EQ(bt->cursor.block, 3u);
    EXPECT_EQ(bt->cursor.index, 0);
    EXPECT_EQ(cbtfind(bt, bytesOf("e"), 1, &rp), kCbtFoundGreater);  // past the separator
    EXPECT_EQ(rp, 3);
    EXPECT_EQ(cbtfind(bt, bytesOf("h"), 1, &rp), kCbtAfterLast);
}

TEST_F(CbtSearch, WalkingBothWays)
{
    BTREE* bt = tree({{"a", 1}, {"b", 2}, {"c", 3}});
    BTREE* other = cbtopen(path("S1.IDX"), nullptr);
    int32_t rp;
    EXPECT_EQ(cbtprev(other, &rp), kCbtBeforeFirst);  // a new handle is before the first entry
    EXPECT_EQ(cbtnext(other, &rp), 1);
    EXPECT_EQ(rp, 1);
    std::vector<int32_t> forward;
    while (cbtnext(bt, &rp) == 1)
        forward.push_back(rp);
    EXPECT_EQ(forward, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(cbtnext(bt, &rp), kCbtAfterLast);
    std::vector<int32_t> backward;
    while (cbtprev(bt, &rp) == 1)
        backward.push_back(rp);
    EXPECT_EQ(backward, (std::vector<int32_t>{3, 2, 1}));
    EXPECT_EQ(cbtprev(bt, &rp), kCbtBeforeFirst);
    EXPECT_EQ(cbtlast(bt, &rp), 1);
    EXPECT_EQ(rp, 3);
    EXPECT_EQ(cbtoperation, kCbtOpLast);
}

TEST_F(CbtSearch, WalkingCrossesLeavesBothWays)
{
    std::vector<std::pair<std::string, int32_t>> content;
    for (int i = 0; i < 40; ++i)
        content.emplace_back(std::to_string(10 + i), i);
    BTREE* bt = tree(content, 64);
    ASSERT_GT(bt->tree->height, 1);
    int32_t rp;
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(cbtnext(bt, &rp), 1);
        EXPECT_EQ(rp, i);
    }
    EXPECT_EQ(cbtnext(bt, &rp), kCbtAfterLast);
    for (int i = 39; i >= 0; --i) {
        ASSERT_EQ(cbtprev(bt, &rp), 1);
        EXPECT_EQ(rp, i);
    }
    EXPECT_EQ(cbtprev(bt, &rp), kCbtBeforeFirst);
}

TEST_F(CbtSearch, ReadKeyCopiesUpToTheBufferAndEndsShortKeysWithZero)
{
    BTREE* bt = tree({{"abc", 1}});
    int32_t rp;
    ASSERT_EQ(cbtnext(bt, &rp), 1);
    struct Case {
        uint16_t size;
        const char* want;  // the buffer after the call, '.' for an untouched byte
    } cases[] = {{2, "ab...."}, {3, "abc..."}, {4, "abc\0.."}, {6, "abc\0.."}, {0, "......"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        char buf[6];
        std::memset(buf, '.', sizeof buf);
        EXPECT_EQ(cbtreadkey(bt, reinterpret_cast<uint8_t*>(buf), k.size), 1);
        EXPECT_EQ(std::string(buf, 6), std::string(k.want, 6));
    }
    uint16_t len = 0;
    EXPECT_EQ(cbtkeylength(bt, &len), 1);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(cbtoperation, kCbtOpKeyLength);
}

TEST_F(CbtSearch, MarkRemembersAnyStateAndFollowsItsEntry)
{
    BTREE* bt = tree({{"a", 1}, {"c", 3}});
    int32_t rp;
    ASSERT_EQ(cbtmark(bt), 1);  // before the first entry
    ASSERT_EQ(cbtfind(bt, bytesOf("c"), 1, &rp), kCbtFoundEqual);
    EXPECT_EQ(cbttomark(bt, &rp), kCbtBeforeFirst);
    ASSERT_EQ(cbtfind(bt, bytesOf("c"), 1, &rp), kCbtFoundEqual);
    ASSERT_EQ(cbtmark(bt), 1);
    ASSERT_EQ(insert(bt, "b", 2), 1);  // moves "c" one slot up
    ASSERT_EQ(cbtnext(bt, &rp), kCbtAfterLast);
    EXPECT_EQ(cbttomark(bt, &rp), 1);
    EXPECT_EQ(rp, 3);
    EXPECT_EQ(cbtoperation, kCbtOpToMark);
}

TEST_F(CbtSearch, RemovingTheEntryUnderAnotherCursorMovesThatCursorOn)
{
    BTREE* bt = tree({{"a", 1}, {"b", 2}, {"c", 3}});
    BTREE* other = cbtopen(path("S1.IDX"), nullptr);
    int32_t rp;
    ASSERT_EQ(cbtfind(other, bytesOf("b"), 1, &rp), kCbtFoundEqual);
    ASSERT_EQ(erase(bt, "b", 2), 1);
    EXPECT_EQ(cbtcurrent(other, &rp), 1);
    EXPECT_EQ(rp, 3);
    ASSERT_EQ(erase(bt, "c", 3), 1);
    EXPECT_EQ(cbtcurrent(other, &rp), kCbtAfterLast);
    EXPECT_EQ(cbtprev(other, &rp), 1);
    EXPECT_EQ(rp, 1);
}

TEST_F(CbtSearch, DefaultCompare)
{
    struct Case {
        const char* a;
        const char* b;
        int want;
    } cases[] = {
        {"abc", "ABD", -1}, {"ab", "abc", -1}, {"Smith", "SMITH", 0}, {"[", "A", -1},
        {"", "", 0},        {"", "a", -1},     {"a", "", 1},          {"\xff", "a", 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.a) + " vs " + k.b);
        auto len = [](const char* s) { return uint16_t(std::strlen(s)); };
        EXPECT_EQ(cbtdefaultcompare(bytesOf(k.a), len(k.a), bytesOf(k.b), len(k.b)), k.want);
        EXPECT_EQ(cbtdefaultcompare(bytesOf(k.b), len(k.b), bytesOf(k.a), len(k.a)), -k.want);
    }
}

}  // namespace

namespace {

// One leaf [a1 a4 b2 b5 b8 c3] in 128-byte blocks under the byte order, and
// the node search of a probe on it.
class CbtNodeSearch : public CbtTest {
protected:
    void SetUp() override
    {
        CbtTest::SetUp();
        TreeImage img(128);
        img.leaf(1, 0, 0, {{"a", 1}, {"a", 4}, {"b", 2}, {"b", 5}, {"b", 8}, {"c", 3}});
        img.header(1, 1, 1, 0, 1);
        img.write(path("LEAF.IDX"));
        m_bt = cbtopen(path("LEAF.IDX"), bytewiseCompare);
        ASSERT_NE(m_bt, nullptr);
        m_data = blkget(m_bt->tree->file, 1);
        ASSERT_NE(m_data, nullptr);
    }
    void TearDown() override
    {
        if (m_data)
            blkunpin(m_bt->tree->file, m_data);
        CbtTest::TearDown();
    }
    SearchResult search(const std::string& key, int32_t rp, int guess = -1) const
    {
        Ctx c(m_bt);
        return nodeSearch(c, NodeView(m_data, 128), bytesOf(key), lengthOf(key), rp, guess);
    }
    // What comparing the probe's key with entry i itself says.
    bool keyEqualsEntry(const std::string& key, int i) const
    {
        Ctx c(m_bt);
        KeyDesc kd{bytesOf(key), lengthOf(key), 0, true, 0};
        return keyEquals(c, kd, NodeView(m_data, 128), i);
    }

    BTREE* m_bt = nullptr;
    uint8_t* m_data = nullptr;
};

// The insertion takes the duplicate check, the fit test and the key sharing
// from these answers instead of comparing again, so a wrong one would store
// a key twice, share unequal bytes or let a duplicate in.
TEST_F(CbtNodeSearch, ReportsWhetherTheKeysBesideItsPlaceEqualTheProbe)
{
    struct Case {
        const char* key;
        int32_t rp;
        int result;
        int pos;
        bool before;
        bool at;
    } cases[] = {
        {"0", 0, -1, 0, false, false},  // before everything
        {"a", 0, -1, 0, false, true},   // first edge, equal key after
        {"a", 2, -1, 1, true, true},    // between two equal keys
        {"a", 9, -1, 2, true, false},   // end of a run, unequal key after
        {"b", 1, -1, 2, false, true},   // start of a run, unequal key before
        {"b", 6, -1, 4, true, true},    {"b", 9, -1, 5, true, false},
        {"ab", 0, -1, 2, false, false},                               // between runs, equal to neither
        {"c", 0, -1, 5, false, true},   {"c", 4, 1, 6, true, false},  // last edge, equal key before
        {"d", 0, 1, 6, false, false},
        {"b", 5, 0, 3, false, false},  // found
        {"c", 3, 0, 5, false, false},  // found at the end
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.key) + " " + std::to_string(k.rp));
        SearchResult s = search(k.key, k.rp);
        EXPECT_EQ(s.result, k.result);
        EXPECT_EQ(s.pos, k.pos);
        EXPECT_EQ(s.equalBefore, k.before);
        EXPECT_EQ(s.equalAt, k.at);
    }
    // Every probe of a fine grid agrees with comparing the keys directly.
    for (const char* key : {"", "0", "a", "ab", "b", "bb", "c", "d"}) {
        for (int32_t rp = -1; rp <= 10; ++rp) {
            SCOPED_TRACE(std::string(key) + " " + std::to_string(rp));
            SearchResult s = search(key, rp);
            if (s.result == 0)
                continue;
            EXPECT_EQ(s.equalBefore, s.pos > 0 && keyEqualsEntry(key, s.pos - 1));
            EXPECT_EQ(s.equalAt, s.pos < 6 && keyEqualsEntry(key, s.pos));
        }
    }
}

// A search told where to expect the probe (a repair inserting separators
// one after another) checks there first; right or wrong, and wherever the
// guess lies, it finds what the plain search finds.
TEST_F(CbtNodeSearch, AGuessChangesNothingThatIsFound)
{
    for (const char* key : {"", "0", "a", "ab", "b", "bb", "c", "d"}) {
        for (int32_t rp = -1; rp <= 10; ++rp) {
            SearchResult want = search(key, rp);
            for (int guess = -1; guess <= 7; ++guess) {
                SCOPED_TRACE(std::string(key) + " " + std::to_string(rp) + " guess " + std::to_string(guess));
                SearchResult s = search(key, rp, guess);
                EXPECT_EQ(s.result, want.result);
                EXPECT_EQ(s.pos, want.pos);
                EXPECT_EQ(s.equalBefore, want.equalBefore);
                EXPECT_EQ(s.equalAt, want.equalAt);
            }
        }
    }
}

}  // namespace
