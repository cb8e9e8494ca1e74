// cbtbulkinsert: a tree written bottom-up holds, entry for entry, what single
// inserts in storage order give, passes cbtcheck, and then takes single
// inserts and deletions as any other tree does.
#include "cbt_support.h"

#include <algorithm>
#include <random>
#include <set>

using namespace kinfold::test;
namespace io = kinfold::io;

namespace {

struct Entry {
    std::string key;
    int32_t rp;
};

// Hands a vector of entries to cbtbulkinsert.
struct Source {
    const std::vector<Entry>* entries;
    size_t next = 0;
};

int nextEntry(void* context, const uint8_t** key, uint16_t* length, int32_t* recptr)
{
    auto* s = static_cast<Source*>(context);
    if (s->next >= s->entries->size())
        return 0;
    const Entry& e = (*s->entries)[s->next++];
    *key = bytesOf(e.key);
    *length = lengthOf(e.key);
    *recptr = e.rp;
    return 1;
}

// The entries in the tree's order under `compare`.
std::vector<Entry> sorted(std::vector<Entry> v, CbtCompare compare)
{
    std::stable_sort(v.begin(), v.end(), [compare](const Entry& a, const Entry& b) {
        int c = compare(bytesOf(a.key), lengthOf(a.key), bytesOf(b.key), lengthOf(b.key));
        return c != 0 ? c < 0 : a.rp < b.rp;
    });
    return v;
}

int bulk(BTREE* bt, const std::vector<Entry>& inOrder, bool dups, uint64_t* refused = nullptr)
{
    Source s{&inOrder};
    return cbtbulkinsert(bt, nextEntry, &s, dups, refused);
}

std::string key(size_t length, uint32_t seed)
{
    std::string k(length, 'a');
    for (size_t i = 0; i < length; ++i)
        k[i] = char('a' + (seed >> (i % 4 * 3) ^ uint32_t(i * 7)) % 26);
    return k;
}

struct Case {
    const char* name;
    uint16_t blockSize;
    bool dups;
    std::vector<Entry> (*make)(uint16_t B);
};

// Entries in storage order: record pointers rising, as a walk of a data file
// gives them.
const Case kCases[] = {
    {"empty", 512, true, [](uint16_t) { return std::vector<Entry>{}; }},
    {"one key", 512, true,
     [](uint16_t) {
         return std::vector<Entry>{{"alpha", 7}};
     }},
    {"one empty key", 512, true,
     [](uint16_t) {
         return std::vector<Entry>{{"", 3}};
     }},
    // 15 entries of 20 bytes use 16 + 15 * 28 = 436 of the 448 bytes a new
    // leaf fills: exactly one leaf, and one entry more makes two.
    {"exactly one leaf", 512, true,
     [](uint16_t) {
         std::vector<Entry> v;
         for (int i = 0; i < 15; ++i)
             v.push_back({key(20, uint32_t(i * 977)), i + 1});
         return v;
     }},
    {"one leaf and one entry more", 512, true,
     [](uint16_t) {
         std::vector<Entry> v;
         for (int i = 0; i < 16; ++i)
             v.push_back({key(20, uint32_t(i * 977)), i + 1});
         return v;
     }},
    // Equal keys in several spellings (the default compare folds case): a
    // run keeps the bytes of its first entry across every leaf it spans.
    {"many equal keys", 512, true,
     [](uint16_t) {
         std::vector<Entry> v;
         const char* spellings[] = {"Smith", "SMITH", "smith", "smiTh"};
         for (int i = 0; i < 700; ++i) {
             v.push_back({spellings[(i * 7) % 4], 1000 + i});
             if (i % 5 == 0)
                 v.push_back({key(6, uint32_t(i)), 1000 + i});
         }
         return v;
     }},
    {"keys of every length", 64, true,
     [](uint16_t B) {
         std::vector<Entry> v;
         int32_t rp = 1;
         for (int round = 0; round < 3; ++round)
             for (size_t len = 1; len <= size_t(B - 28); ++len)
                 v.push_back({key(len, uint32_t(round * 31 + len)), rp++});
         return v;
     }},
    {"smallest blocks, deep tree", 33, true,
     [](uint16_t) {
         std::vector<Entry> v;
         for (int i = 0; i < 3000; ++i)
             v.push_back({key(size_t(1 + i % 5), uint32_t(i * 2654435761u)), i + 1});
         return v;
     }},
    {"random keys with duplicates", 512, true,
     [](uint16_t) {
         std::vector<Entry> v;
         std::mt19937 rng(20261216);
         for (int i = 0; i < 20000; ++i)
             v.push_back({key(1 + rng() % 40, rng() % 3000), i + 1});
         return v;
     }},
    {"unique index refuses the later equal keys", 512, false,
     [](uint16_t) {
         std::vector<Entry> v;
         std::mt19937 rng(7);
         for (int i = 0; i < 4000; ++i)
             v.push_back({key(1 + rng() % 12, rng() % 1500), i + 1});
         return v;
     }},
    {"negative record pointers", 512, true,
     [](uint16_t) {
         std::vector<Entry> v;
         for (int i = 0; i < 2000; ++i)
             v.push_back({key(3, uint32_t(i % 50)), i - 1000});
         return v;
     }},
};

class CbtBulk : public CbtTest {
protected:
    uint16_t poolBlockSize() const override { return 512; }

    // Single inserts in the given order; returns how many were refused.
    uint64_t insertAll(BTREE* bt, const std::vector<Entry>& v, bool dups)
    {
        uint64_t refused = 0;
        for (const Entry& e : v)
            if (insert(bt, e.key, e.rp, dups) != 1)
                ++refused;
        return refused;
    }
};

// The same entries in the same order: keys equal under the compare routine
// (which spelling a run of equal keys keeps depends on how the nodes came to
// be, for single inserts too), record pointers exactly.
void expectSameEntries(BTREE* a, BTREE* b)
{
    auto ea = entries(a);
    auto eb = entries(b);
    ASSERT_EQ(ea.size(), eb.size());
    for (size_t i = 0; i < ea.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        EXPECT_EQ(cbtdefaultcompare(bytesOf(ea[i].first), lengthOf(ea[i].first), bytesOf(eb[i].first),
                                    lengthOf(eb[i].first)),
                  0)
            << ea[i].first << " against " << eb[i].first;
        EXPECT_EQ(ea[i].second, eb[i].second);
    }
}

TEST_F(CbtBulk, EqualsSingleInsertsEntryForEntryAndPassesTheCheck)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<Entry> storage = c.make(c.blockSize);
        BTREE* single = cbtcreate(path("single.idx"), nullptr, c.blockSize);
        BTREE* built = cbtcreate(path("bulk.idx"), nullptr, c.blockSize);
        ASSERT_TRUE(single && built);
        uint64_t refusedSingly = insertAll(single, storage, c.dups);
        uint64_t refused = 99;
        ASSERT_EQ(bulk(built, sorted(storage, cbtdefaultcompare), c.dups, &refused), 1);
        EXPECT_EQ(refused, refusedSingly);
        expectSameEntries(single, built);
        EXPECT_EQ(joined(cbtcheck(built)), "");
        CbtHeader h{};
        ASSERT_TRUE(cbtheader(built, h));
        EXPECT_EQ(h.freeChain, 0u);
        EXPECT_EQ(h.blockSize, c.blockSize);
        if (storage.empty()) {
            EXPECT_EQ(h.root, 0u);
        }
        EXPECT_TRUE(noPins());

        // Every reader sees the same tree after the file is opened again.
        ASSERT_EQ(cbtclose(built), 1);
        built = cbtopen(path("bulk.idx"), nullptr);
        ASSERT_TRUE(built);
        expectSameEntries(single, built);
        EXPECT_EQ(joined(cbtcheck(built)), "");
        EXPECT_FALSE(std::filesystem::exists(path("bulk.idx.NEW")));
        ASSERT_EQ(cbtclose(built), 1);
        ASSERT_EQ(cbtclose(single), 1);
    }
}

// Entries added to a tree that has some already, through a second handle
// whose cursor and mark stand on entries: the merge equals single inserts,
// and cursor and mark stay on their entries.
TEST_F(CbtBulk, MergesWithTheTreeAndKeepsCursorsOnTheirEntries)
{
    std::vector<Entry> first, later;
    for (int i = 0; i < 3000; ++i)
        (i % 3 == 0 ? first : later).push_back({key(4 + i % 9, uint32_t(i * 31)), i + 1});
    BTREE* single = cbtcreate(path("single.idx"), nullptr, 512);
    BTREE* built = cbtcreate(path("bulk.idx"), nullptr, 512);
    ASSERT_TRUE(single && built);
    insertAll(single, first, true);
    insertAll(single, later, true);
    insertAll(built, first, true);
    BTREE* other = cbtopen(path("bulk.idx"), nullptr);
    ASSERT_TRUE(other);
    int32_t rp = first[100].rp;
    ASSERT_EQ(cbtfindexact(other, bytesOf(first[100].key), lengthOf(first[100].key), &rp), kCbtFoundEqual);
    ASSERT_EQ(cbtmark(other), 1);
    rp = first[200].rp;
    ASSERT_EQ(cbtfindexact(other, bytesOf(first[200].key), lengthOf(first[200].key), &rp), kCbtFoundEqual);

    ASSERT_EQ(bulk(built, sorted(later, cbtdefaultcompare), true), 1);
    expectSameEntries(single, built);
    EXPECT_EQ(joined(cbtcheck(built)), "");
    EXPECT_EQ(currentKey(other), first[200].key);
    ASSERT_EQ(cbtcurrent(other, &rp), 1);
    EXPECT_EQ(rp, first[200].rp);
    ASSERT_EQ(cbttomark(other, &rp), 1);
    EXPECT_EQ(rp, first[100].rp);
    EXPECT_EQ(currentKey(other), first[100].key);

    // A second bulk insert of entries already there refuses every one.
    uint64_t refused = 0;
    ASSERT_EQ(bulk(built, sorted(later, cbtdefaultcompare), true, &refused), 1);
    EXPECT_EQ(refused, later.size());
    EXPECT_EQ(cbterror, kCbtErrDuplicateEntry);
    expectSameEntries(single, built);
}

// Random inserts and deletions on a tree built in bulk, against a model: the
// bulk-built nodes take later changes as the algorithms define them.
TEST_F(CbtBulk, RandomChangesOnABulkBuiltTreeFollowTheModel)
{
    const uint32_t seed = 4711;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    struct Less {
        bool operator()(const Entry& a, const Entry& b) const
        {
            int c = bytewiseCompare(bytesOf(a.key), lengthOf(a.key), bytesOf(b.key), lengthOf(b.key));
            return c != 0 ? c < 0 : a.rp < b.rp;
        }
    };
    std::set<Entry, Less> model;
    std::vector<Entry> start;
    for (int i = 0; i < 6000; ++i) {
        Entry e{key(1 + rng() % 30, rng() % 2000), int32_t(i + 1)};
        start.push_back(e);
        model.insert(e);
    }
    BTREE* bt = cbtcreate(path("model.idx"), bytewiseCompare, 512);
    ASSERT_TRUE(bt);
    ASSERT_EQ(bulk(bt, sorted(start, bytewiseCompare), true), 1);
    for (int step = 0; step < 12000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        if (rng() % 2 == 0 && !model.empty()) {
            auto it = model.begin();
            std::advance(it, long(rng() % std::min<size_t>(model.size(), 5000)));
            Entry e = *it;
            ASSERT_EQ(erase(bt, e.key, e.rp), 1);
            model.erase(it);
        } else {
            Entry e{key(1 + rng() % 30, rng() % 2000), int32_t(rng() % 100000)};
            int expected = model.count(e) ? -1 : 1;
            ASSERT_EQ(insert(bt, e.key, e.rp), expected);
            model.insert(e);
        }
        if (step % 3000 == 2999) {
            ASSERT_EQ(joined(cbtcheck(bt)), "");
        }
    }
    auto got = entries(bt);
    ASSERT_EQ(got.size(), model.size());
    size_t i = 0;
    for (const Entry& e : model) {
        ASSERT_EQ(got[i].first, e.key) << "entry " << i;
        ASSERT_EQ(got[i].second, e.rp) << "entry " << i;
        ++i;
    }
    EXPECT_EQ(joined(cbtcheck(bt)), "");
}

// What cannot be built leaves the tree and its file as they were.
TEST_F(CbtBulk, FailuresLeaveTheOldTree)
{
    std::vector<Entry> start, more;
    for (int i = 0; i < 400; ++i)
        (i % 2 ? start : more).push_back({key(8, uint32_t(i * 131)), i + 1});
    struct Fault {
        const char* name;
        bool unsorted;
        io::FaultyFileSystem::Rule rule;
        int16_t error;
    };
    const Fault faults[] = {
        {"entries out of order", true, {io::FaultyFileSystem::Op::Open, "nothing", 0, 0}, kCbtErrDamaged},
        {"new file cannot be made", false, {io::FaultyFileSystem::Op::Open, ".NEW"}, kCbtErrCreate},
        {"write fails", false, {io::FaultyFileSystem::Op::Write, ".NEW"}, kCbtErrWrite},
        {"commit fails", false, {io::FaultyFileSystem::Op::Sync, ".NEW"}, kCbtErrFlush},
        {"rename fails", false, {io::FaultyFileSystem::Op::Rename, ".NEW"}, kCbtErrWrite},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        BTREE* bt = cbtcreate(path("f.idx"), nullptr, 512);
        ASSERT_TRUE(bt);
        for (const Entry& e : start)
            ASSERT_EQ(insert(bt, e.key, e.rp), 1);
        ASSERT_EQ(cbtflush(bt), 1);
        auto before = entries(bt);
        std::vector<Entry> source = sorted(more, cbtdefaultcompare);
        if (f.unsorted)
            std::swap(source[10], source[150]);
        int result;
        {
            io::FaultyFileSystem faulty(m_noSync);
            faulty.addRule(f.rule);
            io::ScopedFileSystem guard(faulty);
            result = bulk(bt, source, true);
        }
        m_fsGuard = std::make_unique<io::ScopedFileSystem>(m_noSync);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(cbterror, f.error);
        EXPECT_FALSE(std::filesystem::exists(path("f.idx.NEW")));
        auto after = entries(bt);
        EXPECT_EQ(after, before);
        EXPECT_EQ(joined(cbtcheck(bt)), "");
        ASSERT_EQ(cbtclose(bt), 1);
        bt = cbtopen(path("f.idx"), nullptr);
        ASSERT_TRUE(bt);
        EXPECT_EQ(entries(bt), before);
        ASSERT_EQ(cbtclose(bt), 1);
    }
}

}  // namespace
