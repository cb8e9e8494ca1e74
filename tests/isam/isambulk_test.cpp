// Bulk mode: records added with their keys waiting, the keys entered in one
// go at the end.  The files must be those that adding each record on its own
// gives, and the database must refuse what the waiting keys would answer
// wrongly.
#include "isamtestutil.h"

#include "btree/fileio.h"
#include "isam/isamtools.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

namespace kinfold::isam::test {
namespace {

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class IsamBulk : public IsamTest {
protected:
    ISAMDB* create(const std::string& name)
    {
        ISAMDB* db = isamcreate((m_dir / name).c_str(), 512, CList{"SURNAME", "NAME", "ID"});
        EXPECT_NE(db, nullptr);
        if (!db)
            return nullptr;
        EXPECT_EQ(isamaddindex(db, "ByName", CList{"SURNAME", "NAME"}), 1);
        EXPECT_EQ(isamaddindex(db, "ById,U", CList{"ID"}), 1);
        return db;
    }
    static int add(ISAMDB* db, const std::string& surname, const std::string& name, const std::string& id,
                   ISAMINDEX* index = nullptr)
    {
        const char* v[] = {surname.c_str(), name.c_str(), id.c_str(), nullptr};
        return isamadd(db, index, v);
    }
    static int count(ISAMDB* db)
    {
        ISAMINDEX* physical = isamindex(db, kPhysicalIndexName);
        int n = 0;
        for (int rc = isamfirst(db, physical); rc == 1; rc = isamnext(db, physical))
            ++n;
        return n;
    }
};

// The same adds, one table with every key entered at once and one in bulk
// mode: the data files are byte for byte the same (records in the same
// places, blocks freed by refused records reused alike), each add gives the
// same result, and the index files hold the same entries and pass the check.
// Refused adds: an id the unique index holds already, and a surname too
// long for the tree although it fits the key buffer.
TEST_F(IsamBulk, BulkAddsGiveTheFilesAndEntriesOfSingleAdds)
{
    struct Case {
        const char* name;
        int before;       // records added first, one by one
        int deleteEvery;  // then every n-th of them deleted (0: none), leaving free blocks
        int bulk;         // records added in bulk mode
        int runs = 0;     // the bulk adds come in this many runs ascending by name (0: in no order)
    } cases[] = {
        {"into an empty table", 0, 0, 3000},
        {"into a table holding records and free blocks", 2000, 3, 3000},
        {"a few records into a large table", 3000, 0, 40},
        {"in a few ascending runs", 0, 0, 3000, 5},
        {"in many short ascending runs, into a table with free blocks", 2000, 3, 3000, 300},
    };
    const char* surnames[] = {"smith", "SMITH", "Smith", "jones", "Brown", "li", "LI", "o'neil"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(20261216);
        std::vector<std::vector<std::string>> records;
        for (int i = 0; i < c.before + c.bulk; ++i) {
            std::string surname = surnames[rng() % std::size(surnames)];
            if (i >= c.before && rng() % 97 == 0)
                surname = std::string(490, 'x');  // the key fits 512 bytes, not a 512-byte block
            std::string id = std::to_string(rng() % (4 * (c.before + c.bulk)));  // some ids twice
            records.push_back({surname, "n" + std::to_string(rng() % 40) + std::string(rng() % 30, 'y'), id});
        }
        // Runs in the order of the name index: letters without their case.
        auto folded = [](const std::vector<std::string>& r) {
            std::pair<std::string, std::string> k{r[0], r[1]};
            for (std::string* s : {&k.first, &k.second})
                for (char& ch : *s)
                    ch = char(std::tolower(static_cast<unsigned char>(ch)));
            return k;
        };
        for (int run = 0; run < c.runs; ++run) {
            auto first = records.begin() + c.before + c.bulk * run / c.runs;
            auto last = records.begin() + c.before + c.bulk * (run + 1) / c.runs;
            std::stable_sort(first, last,
                             [&](const auto& x, const auto& y) { return folded(x) < folded(y); });
        }
        const std::string single = std::string("S") + char('0' + (&c - cases));
        const std::string bulk = std::string("B") + char('0' + (&c - cases));
        ISAMDB* s = create(single);
        ISAMDB* b = create(bulk);
        ASSERT_TRUE(s && b);
        for (ISAMDB* db : {s, b}) {
            for (int i = 0; i < c.before; ++i)
                (void)add(db, records[i][0], records[i][1], records[i][2]);
            ISAMINDEX* byId = isamindex(db, "ById,U");
            for (int i = 0; c.deleteEvery && i < c.before; i += c.deleteEvery) {
                const char* id[] = {records[i][2].c_str(), nullptr};
                if (isamfind(db, byId, id) == kIsamFoundEqual) {
                    ASSERT_EQ(isamdelete(db, byId), 1);
                }
            }
        }
        ASSERT_EQ(isambeginbulk(b), 1);
        EXPECT_TRUE(isaminbulk(b));
        int refused = 0;
        for (int i = c.before; i < c.before + c.bulk; ++i) {
            const auto& r = records[std::size_t(i)];
            int rs = add(s, r[0], r[1], r[2]);
            int16_t es = isamerrno;
            int rb = add(b, r[0], r[1], r[2]);
            ASSERT_EQ(rb, rs) << "record " << i;
            ASSERT_EQ(isamerrno, es) << "record " << i;
            refused += rs != 1;
        }
        EXPECT_GT(refused, 0);
        ASSERT_EQ(isamendbulk(b), 1) << isamerrmsg(isamerrno);
        EXPECT_FALSE(isaminbulk(b));
        EXPECT_EQ(isamcheck(s).problems, std::vector<std::string>{});
        EXPECT_EQ(isamcheck(b).problems, std::vector<std::string>{});
        ASSERT_EQ(isamclose(s), 1);
        ASSERT_EQ(isamclose(b), 1);
        EXPECT_TRUE(fileBytes(m_dir / (single + ".DB")) == fileBytes(m_dir / (bulk + ".DB")));
        // Equal keys share the spelling of one of them, so letters are
        // compared without their case.
        EXPECT_EQ(entriesOf(m_dir / (bulk + ".IDX"), true), entriesOf(m_dir / (single + ".IDX"), true));
    }
}

// While the keys wait: the unique index answers (it took its keys at once),
// the other index and every change that would touch its keys are refused
// without changing anything, and closing the database enters the keys.
TEST_F(IsamBulk, WhileKeysWaitOnlyWhatCanAnswerRightIsAllowed)
{
    ISAMDB* db = create("people");
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(add(db, "Old", "One", "1"), 1);
    ISAMINDEX* byName = isamindex(db, "ByName");
    ISAMINDEX* byId = isamindex(db, "ById,U");
    ISAMINDEX* physical = isamindex(db, kPhysicalIndexName);
    ASSERT_EQ(isambeginbulk(db), 1);
    EXPECT_EQ(isambeginbulk(db), -1);
    EXPECT_EQ(isamerrno, kIsamNotAllowed);
    for (int i = 2; i < 400; ++i)
        ASSERT_EQ(add(db, "New", "N" + std::to_string(i), std::to_string(i)), 1);

    const char* id7[] = {"7", nullptr};
    EXPECT_EQ(isamfind(db, byId, id7), kIsamFoundEqual);
    EXPECT_EQ(add(db, "Twin", "Seven", "7"), -1);  // the unique index refuses at once
    EXPECT_EQ(isamerrno, kIsamCbtError);
    ASSERT_EQ(isamfirst(db, physical), 1);

    struct Refused {
        const char* name;
        std::function<int()> call;
    } refused[] = {
        {"first on a waiting index", [&] { return isamfirst(db, byName); }},
        {"add positioning a waiting index", [&] { return add(db, "Late", "L", "999", byName); }},
        {"update",
         [&] {
             return isamupdate(db, physical, CList{"X", "Y", "1"});
         }},
        {"delete", [&] { return isamdelete(db, physical); }},
        {"new index file", [&] { return isamnewindexfile(db, 512, 1); }},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.call(), -1);
        EXPECT_EQ(isamerrno, kIsamNotAllowed);
        EXPECT_EQ(count(db), 399);
    }
    // An index added now waits as well, and is filled from every record.
    ASSERT_EQ(isamaddindex(db, "ByNameOnly", CList{"NAME"}), 1);
    ISAMINDEX* byNameOnly = isamindex(db, "ByNameOnly");
    ASSERT_NE(byNameOnly, nullptr);
    EXPECT_EQ(isamfirst(db, byNameOnly), -1);
    EXPECT_EQ(isamerrno, kIsamNotAllowed);
    ASSERT_EQ(add(db, "Newest", "Z", "1000"), 1);
    ASSERT_EQ(isamclose(db), 1);

    db = isamopen((m_dir / "people").c_str());
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(isamcheck(db).problems, std::vector<std::string>{});
    byName = isamindex(db, "ByName");
    const char* news[] = {"New", nullptr};
    EXPECT_EQ(isamfind(db, byName, news), kIsamFoundGreater);
    int n = 0;
    for (int rc = isamfirst(db, byName); rc == 1 && n < 1000; rc = isamnext(db, byName))
        ++n;
    EXPECT_EQ(n, 400);
    ISAMINDEX* byNameOnly2 = isamindex(db, "ByNameOnly");
    ASSERT_NE(byNameOnly2, nullptr);
    const char* z[] = {"Z", nullptr};
    EXPECT_EQ(isamfind(db, byNameOnly2, z), kIsamFoundEqual);
}

// Dropping bulk mode leaves the waiting keys out: the records stand in the data file, the unique index (which
// took its keys at once) lists them, the other index does not, and the table closes.
TEST_F(IsamBulk, DroppingBulkModeEntersNoWaitingKey)
{
    ISAMDB* db = create("work");
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(add(db, "Old", "One", "1"), 1);
    ASSERT_EQ(isambeginbulk(db), 1);
    for (int i = 2; i < 400; ++i)
        ASSERT_EQ(add(db, "New", "N" + std::to_string(i), std::to_string(i)), 1);
    EXPECT_EQ(isamdropbulk(db), 1);
    EXPECT_FALSE(isaminbulk(db));
    EXPECT_EQ(count(db), 399);
    ISAMINDEX* byName = isamindex(db, "ByName");
    int listed = 0;
    for (int rc = isamfirst(db, byName); rc == 1; rc = isamnext(db, byName))
        ++listed;
    EXPECT_EQ(listed, 1);
    const char* id[] = {"399", nullptr};
    EXPECT_EQ(isamfind(db, isamindex(db, "ById,U"), id), kIsamFoundEqual);
    EXPECT_EQ(isamdropbulk(db), 1);  // not in bulk mode: nothing to do
    ASSERT_EQ(isamclose(db), 1);
    EXPECT_EQ(isamerase((m_dir / "work").c_str()), 1);
}

// A data file that cannot be committed is not indexed in bulk: the index
// file stays as it was, the failure is reported, and the records the indexes
// miss are found at the next open.
TEST_F(IsamBulk, AnUncommittedDataFileIsNotIndexed)
{
    ISAMDB* db = create("people");
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(add(db, "Old", "One", "1"), 1);
    ASSERT_EQ(isamclose(db), 1);
    {
        io::FaultyFileSystem faulty;
        faulty.addRule({io::FaultyFileSystem::Op::Sync, "PEOPLE.DB", 0, 1});
        io::ScopedFileSystem scope(faulty);
        db = isamopen((m_dir / "people").c_str());
        ASSERT_NE(db, nullptr);
        ASSERT_EQ(isambeginbulk(db), 1);
        for (int i = 2; i < 400; ++i)
            ASSERT_EQ(add(db, "New", "N" + std::to_string(i), std::to_string(i)), 1);
        EXPECT_EQ(isamendbulk(db), -1);
        EXPECT_EQ(isamerrno, kIsamFileError);
        EXPECT_EQ(faulty.fired(), 1);
        EXPECT_FALSE(isaminbulk(db));
        EXPECT_EQ(isamclose(db), 1);
    }
    db = isamopen((m_dir / "people").c_str());
    ASSERT_NE(db, nullptr);
    EXPECT_NE(isamquickcheck(db), std::vector<std::string>{});
    EXPECT_EQ(count(db), 399);
}

// An index added in bulk mode is filled when the mode ends, with what
// isamaddindex reports outside it: a record whose key does not fit is left
// out and named by the error, the others are entered alike.
TEST_F(IsamBulk, AnIndexAddedInBulkModeIsFilledAsAtOnce)
{
    for (bool bulk : {false, true}) {
        SCOPED_TRACE(bulk ? "in bulk mode" : "at once");
        const std::string name = bulk ? "B" : "A";
        ISAMDB* db = isamcreate((m_dir / name).c_str(), 512, CList{"SURNAME", "NAME", "ID"});
        ASSERT_NE(db, nullptr);
        for (int i = 0; i < 300; ++i) {
            std::string given = i == 150 ? std::string(600, 'g') : "n" + std::to_string(i % 17);
            ASSERT_EQ(add(db, i % 2 ? "Smith" : "SMITH", given, std::to_string(i)), 1);
        }
        if (bulk) {
            ASSERT_EQ(isambeginbulk(db), 1);
        }
        int rc = isamaddindex(db, "ByGiven", CList{"NAME"});
        if (bulk) {
            EXPECT_EQ(rc, 1);
            rc = isamendbulk(db);
        }
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(isamerrno, kIsamKeyTooLong);
        ISAMINDEX* byGiven = isamindex(db, "ByGiven");
        int n = 0;
        for (int r = isamfirst(db, byGiven); r == 1; r = isamnext(db, byGiven))
            ++n;
        EXPECT_EQ(n, 299);
        ASSERT_EQ(isamclose(db), 1);
    }
    EXPECT_EQ(entriesOf(m_dir / "B.IDX"), entriesOf(m_dir / "A.IDX"));
}

}  // namespace
}  // namespace kinfold::isam::test
