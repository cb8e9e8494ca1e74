// Databases, their field lists and their indexes: creating, opening, closing,
// erasing, handle checks, adding and describing indexes.
#include "isamtestutil.h"

#include "btree/cbt.h"
#include "isam/isamdb.h"
#include "isam/isamtools.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kinfold::isam::test {
namespace {

class IsamDb : public IsamTest {
protected:
    // The default fields cover two texts, an integer and a binary field of 4 bytes. A failed
    // create is recorded here but still returns null, so callers assert on the result before using
    // it.
    ISAMDB* create(const std::string& name, CList fields = CList{"SURNAME", "NAME", "AGE,I", "PHOTO,B:4"})
    {
        ISAMDB* db = isamcreate((m_dir / name).c_str(), 512, fields);
        EXPECT_NE(db, nullptr) << isamerrmsg(isamerrno);
        return db;
    }
};

TEST_F(IsamDb, CreateWritesBothFilesAndOpensTheDatabase)
{
    ISAMDB* db = create("IndiviDB");
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(fs::exists(m_dir / "INDIVIDB.DB"));
    EXPECT_TRUE(fs::exists(m_dir / "INDIVIDB.IDX"));
    // With no record yet the file is only its header: 4 bytes, then each definition with its
    // terminating zero. "SURNAME" takes 8, "NAME" 5, "AGE,I" 6 and "PHOTO,B:4" 10, 33 in all.
    EXPECT_EQ(fs::file_size(m_dir / "INDIVIDB.DB"), 4u + 8 + 5 + 6 + 10);
    EXPECT_EQ(strings(isamindexnames(db)), std::vector<std::string>{"Physical Index"});
    EXPECT_EQ(isamclose(db), 1);
    EXPECT_EQ(isamclose(db), -1) << "a closed database is no longer a handle";
    EXPECT_EQ(isamerrno, kIsamBadDatabase);
}

TEST_F(IsamDb, OpenDatabasesAreInUse)
{
    ISAMDB* db = create("IndiviDB");
    ASSERT_NE(db, nullptr);
    // Other spellings of the same base name name the same files.
    std::string other = m_dir.path() + "/./sub/../indivIDB.xyz";
    // The three calls run while the array is initialised, in the order written, so they are all
    // over before the loop looks at their results.
    struct Case {
        const char* what;
        bool failed;
    } cases[] = {
        {"create", isamcreate(other.c_str(), 512, CList{"A"}) == nullptr},
        {"open", isamopen(other.c_str()) == nullptr},
        {"erase", isamerase(other.c_str()) == -1},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.failed) << c.what;
    // Each call sets isamerrno anew, so this is the error of the last one, the erase.
    EXPECT_EQ(isamerrno, kIsamInUse);
    ASSERT_EQ(isamclose(db), 1);

    // The same odd spelling now reaches the files: case, extension and the detour through "sub"
    // make no difference to which database is meant.
    EXPECT_EQ(isamerase(other.c_str()), 1);
    EXPECT_FALSE(fs::exists(m_dir / "INDIVIDB.DB"));
    EXPECT_FALSE(fs::exists(m_dir / "INDIVIDB.IDX"));
    EXPECT_EQ(isamerase(other.c_str()), -1);
    EXPECT_EQ(isamerrno, kIsamFileNotFound);
    EXPECT_EQ(isamopen(other.c_str()), nullptr);
    EXPECT_EQ(isamerrno, kIsamFileNotFound);
    // Nine characters are one too many, where the eight of "IndiviDB" are accepted. The name is
    // refused as such, before the question whether a file exists.
    EXPECT_EQ(isamopen((m_dir / "ninechars").c_str()), nullptr);
    EXPECT_EQ(isamerrno, kIsamBadFileName);
}

TEST_F(IsamDb, FilesWhoseNamesDifferInCaseAreOpenedUnderTheirOwnNames)
{
    ISAMDB* db = create("IndiviDB");
    ASSERT_NE(db, nullptr);
    // Values follow the field order and end with a null pointer. The integer is given as its two
    // bytes, low byte first, so this is 5, and the binary field as its 4 bytes.
    const char* values[] = {"Smith", "Ann", "\x05\x00", "abcd", nullptr};
    ASSERT_EQ(isamadd(db, nullptr, values), 1);
    ASSERT_EQ(isamclose(db), 1);
    // The files may only be renamed once the database is closed. Each gets a different mix of
    // cases, so both have to be looked up separately.
    fs::rename(m_dir / "INDIVIDB.DB", m_dir / "individb.db");
    fs::rename(m_dir / "INDIVIDB.IDX", m_dir / "IndiviDB.Idx");

    db = isamopen((m_dir / "INDIVIDB").c_str());
    ASSERT_NE(db, nullptr);
    // A missing index file would still let the open succeed, but with kIsamIndexCorrupt set; 0
    // rules that fallback out.
    EXPECT_EQ(isamerrno, 0) << "the index file was found";
    ISAMINDEX* physical = isamindex(db, "Physical Index");
    // Finding the record proves that the renamed data file was opened, not a new empty one.
    EXPECT_EQ(isamfirst(db, physical), 1);
    EXPECT_EQ(isamclose(db), 1);
    EXPECT_FALSE(fs::exists(m_dir / "INDIVIDB.DB")) << "no second file was made";
    EXPECT_EQ(isamerase((m_dir / "IndiviDB").c_str()), 1);
    EXPECT_TRUE(fs::is_empty(m_dir.path()));
}

TEST_F(IsamDb, FieldListAndItsErrors)
{
    // The letter after the comma selects the type in either case. No letter, or an unknown one
    // such as Q, gives type 0, and the name is kept as written. "B,B12" shows that the size may
    // follow the B without a colon.
    ISAMDB* db = create("T", CList{"NAME", "CODE,c", "N,I", "U,U", "L,L", "F,F", "D,D", "B,B12", "X,Q"});
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(isamfieldcount(db), 9);
    EXPECT_EQ(strings(isamfieldnames(db)),
              (std::vector<std::string>{"NAME", "CODE,c", "N,I", "U,U", "L,L", "F,F", "D,D", "B,B12", "X,Q"}));
    int types[] = {0, 1, 2, 3, 4, 5, 6, 7, 0};
    for (int f = 0; f < 9; ++f) {
        EXPECT_EQ(isamfieldtype(db, f), types[f]) << f;
        EXPECT_EQ(isamfieldsize(db, f), f == 7 ? 12 : 0) << f;
    }
    // Valid numbers are 0 to 8, so these are the nearest ones outside on either side.
    for (int bad : {-1, 9}) {
        EXPECT_EQ(isamfieldtype(db, bad), -1);
        EXPECT_EQ(isamerrno, kIsamBadFieldNumber);
        EXPECT_EQ(isamfieldsize(db, bad), -1);
        EXPECT_EQ(isamerrno, kIsamBadFieldNumber);
    }
    // This points at ordinary memory that never was a database. The calls have to recognise that
    // it is no open handle instead of reading fields through it.
    ISAMDB* notOpen = reinterpret_cast<ISAMDB*>(&types);
    EXPECT_EQ(isamfieldcount(notOpen), -1);
    EXPECT_EQ(isamerrno, kIsamBadDatabase);
    EXPECT_EQ(isamfieldnames(notOpen), nullptr);
}

TEST_F(IsamDb, IndexesAreAddedDescribedAndFoundByName)
{
    ISAMDB* db = create("T");
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(isamaddindex(db, "IndiviNM", CList{"SURNAME", "NAME:5"}), 1);
    // "name:2,3" means 3 characters from offset 2 of the field. The field is found whatever the
    // case, and the definition is reported with the field's own spelling, "NAME:2,3".
    ASSERT_EQ(isamaddindex(db, "Parts", CList{"name:2,3", "AGE,I", "PHOTO,B:4"}), 1);
    ASSERT_EQ(isamaddindex(db, "IndiviID,U", CList{"AGE,I"}), 1);
    EXPECT_EQ(strings(isamindexnames(db)),
              (std::vector<std::string>{"IndiviID,U", "Parts", "IndiviNM", "Physical Index"}));

    ISAMINDEX* parts = isamindex(db, "PARTS");
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(isamkeycount(db, parts), 3);
    EXPECT_EQ(strings(isamkeydefs(db, parts)), (std::vector<std::string>{"NAME:2,3", "AGE,I", "PHOTO,B:4"}));
    // Field numbers count from 0 in the table's order, not the index's. A key on a whole field has
    // offset 0 and length 0, so a length of 0 means no limit.
    struct {
        int key, field, offset, length;
    } keys[] = {{0, 1, 2, 3}, {1, 2, 0, 0}, {2, 3, 0, 0}};
    for (const auto& k : keys) {
        EXPECT_EQ(isamkeyfield(db, parts, k.key), k.field);
        EXPECT_EQ(isamkeyoffset(db, parts, k.key), k.offset);
        EXPECT_EQ(isamkeylength(db, parts, k.key), k.length);
    }
    // Key numbers run from 0 to 2 here, so 3 is the first one past the end; the three accessors
    // must refuse it alike.
    for (int (*accessor)(ISAMDB*, ISAMINDEX*, int) : {isamkeyfield, isamkeyoffset, isamkeylength}) {
        EXPECT_EQ(accessor(db, parts, 3), -1);
        EXPECT_EQ(isamerrno, kIsamBadKeyNumber);
    }
    // The "Physical Index" has no key definitions of its own and answers with all fields of the
    // table.
    ISAMINDEX* physical = isamindex(db, "physical index");
    EXPECT_EQ(isamkeycount(db, physical), 4);
    EXPECT_EQ(strings(isamkeydefs(db, physical)),
              (std::vector<std::string>{"SURNAME", "NAME", "AGE,I", "PHOTO,B:4"}));

    EXPECT_EQ(isamindex(db, "Nope"), nullptr);
    EXPECT_EQ(isamerrno, kIsamUnknownIndex);

    // The same definitions after reopening: the catalogue keeps them.
    ASSERT_EQ(isamclose(db), 1);
    db = isamopen((m_dir / "T").c_str());
    ASSERT_NE(db, nullptr);
    // The handle from before the close is void, so the index has to be looked up again before it
    // is used.
    parts = isamindex(db, "Parts");
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(strings(isamkeydefs(db, parts)), (std::vector<std::string>{"NAME:2,3", "AGE,I", "PHOTO,B:4"}));
    EXPECT_EQ(isamkeyoffset(db, parts, 0), 2);
    // The list runs newest first: an open pushes the catalogue entries, which
    // sort by name, one by one.
    EXPECT_EQ(strings(isamindexnames(db)),
              (std::vector<std::string>{"Physical Index", "Parts", "IndiviNM", "IndiviID,U"}));
}

TEST_F(IsamDb, AddingAnIndexRefusesBadDefinitions)
{
    ISAMDB* db = create("T");
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(isamaddindex(db, "IndiviNM", CList{"SURNAME"}), 1);
    // Index names are stored as keys in the index file, and 600 characters cannot fit into a
    // 512-byte block.
    std::string longName(600, 'n');
    // Names are compared without case, against the "Physical Index" too. Among the keys, a length
    // of 0 is refused, so is a part of an integer field, and "AGE" does not match because the type
    // belongs to the field's name: "AGE,I".
    struct Case {
        std::string name;
        std::vector<std::string> keys;
        int16_t error;
    } cases[] = {
        {"INDIVINM", {"NAME"}, kIsamDuplicateIndexName},
        {"physical INDEX", {"NAME"}, kIsamDuplicateIndexName},
        {"X", {"NOPE"}, kIsamUnknownField},
        {"X", {"SURNAME:0"}, kIsamUnknownField},
        {"X", {"AGE,I:2"}, kIsamUnknownField},
        {"X", {"AGE"}, kIsamUnknownField},
        {longName, {"NAME"}, kIsamKeyTooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 20) + " on " + c.keys[0]);
        EXPECT_EQ(isamaddindex(db, c.name.c_str(), CList(c.keys)), -1);
        EXPECT_EQ(isamerrno, c.error);
    }
    // A refused index leaves nothing behind: the list still shows only the index added before the
    // loop.
    EXPECT_EQ(strings(isamindexnames(db)), (std::vector<std::string>{"IndiviNM", "Physical Index"}));
}

TEST_F(IsamDb, IndexNumbersRunOutAfter253)
{
    ISAMDB* db = create("T");
    ASSERT_NE(db, nullptr);
    // An index number is the first byte of its keys. 0x00 is taken by the catalogue, 0xFE and 0xFF
    // by the map of free blocks, which leaves 1 to 253.
    for (int n = 1; n <= 253; ++n)
        ASSERT_EQ(isamaddindex(db, std::to_string(n).c_str(), CList{"SURNAME"}), 1) << n;
    EXPECT_EQ(isamaddindex(db, "one more", CList{"SURNAME"}), -1);
    EXPECT_EQ(isamerrno, kIsamTooManyIndexes);
}

TEST_F(IsamDb, ANewIndexFileHoldsThePhysicalIndexAndIndexesGetTheirNumbersAgain)
{
    ISAMDB* db = create("T");
    ASSERT_NE(db, nullptr);
    const char* r1[] = {"Smith", "Ann", "\x01\x00", "abcd", nullptr};
    const char* r2[] = {"Jones", "Bob", "\x02\x00", "efgh", nullptr};
    ASSERT_EQ(isamadd(db, nullptr, r1), 1);
    ASSERT_EQ(isamadd(db, nullptr, r2), 1);
    ASSERT_EQ(isamaddindex(db, "A", CList{"SURNAME"}), 1);
    ASSERT_EQ(isamaddindex(db, "B", CList{"NAME"}), 1);
    ISAMINDEX* a = isamindex(db, "A");

    // Refused while the file exists: nothing changes.
    EXPECT_EQ(isamnewindexfile(db, 512, 0), -1);
    // The last argument decides whether an existing index file may be replaced. With 0 the call
    // must stop before touching anything, so the handle a goes on working below.
    EXPECT_EQ(isamerrno, kIsamIndexFileExists);
    EXPECT_EQ(isamfirst(db, a), 1);

    ASSERT_EQ(isamnewindexfile(db, 512, 1), 1) << isamerrmsg(isamerrno);
    // The old handle is passed on purpose: it must be refused as unknown, not followed.
    EXPECT_EQ(isamfirst(db, a), -1) << "the old index handles are gone";
    EXPECT_EQ(isamerrno, kIsamBadIndex);
    EXPECT_EQ(strings(isamindexnames(db)), std::vector<std::string>{"Physical Index"});
    // The records were added before the new file was made, so adding an index has to fill it from
    // the data file; the find below depends on that.
    ASSERT_EQ(isamaddindex(db, "A", CList{"SURNAME"}), 1);
    ASSERT_EQ(isamaddindex(db, "B", CList{"NAME"}), 1);
    a = isamindex(db, "A");
    const char* jones[] = {"Jones", nullptr};
    EXPECT_EQ(isamfind(db, a, jones), kIsamFoundEqual);
    IsamCheckReport r = isamcheck(db);
    EXPECT_TRUE(r.problems.empty()) << ::testing::PrintToString(r.problems);

    // A block size the pool cannot hold: error 20; the database keeps its
    // records, readable in storage order.
    EXPECT_EQ(isamnewindexfile(db, 1024, 1), -1);
    // The pool was set up with 512-byte buffers. Although the call fails, the database stays open
    // and its records can still be walked.
    EXPECT_EQ(isamerrno, kIsamBlockTooBig);
    ISAMINDEX* physical = isamindex(db, "Physical Index");
    ASSERT_NE(physical, nullptr);
    EXPECT_EQ(isamfirst(db, physical), 1);
}

// An index added to a table of many records is filled from them: its
// entries are those that entering each record's key as the record is added
// gives (equal keys may share another of their spellings), the tree and the
// index pass their checks, and a unique index keeps the first record of
// each key, spelt as that record spells it.
TEST_F(IsamDb, IndexFilledFromRecordsEqualsOneBuiltByInsertingEachRecord)
{
    // Nine spellings of only five surnames: with 3000 records, equal keys in different spellings
    // are certain to meet in the tree.
    const char* surnames[] = {"smith", "SMITH", "Smith", "jones", "Jones", "brown", "Li", "LI", "o'neil"};
    // The fixed seed makes the records, and so any failure, the same on every run.
    std::mt19937 rng(4242);
    std::vector<std::vector<std::string>> records;
    for (int i = 0; i < 3000; ++i)
        records.push_back({surnames[rng() % std::size(surnames)], "n" + std::to_string(rng() % 50),
                           std::string(1, char('0' + rng() % 10))});
    const CList fields{"SURNAME", "NAME", "AGE"};
    const CList byName{"SURNAME", "NAME"}, byAge{"AGE"};
    // A failed assertion in here leaves only the lambda; the checks after it still run and report
    // the difference.
    auto addAll = [&](ISAMDB* db) {
        for (const auto& r : records)
            ASSERT_EQ(isamadd(db, nullptr, CList{r[0], r[1], r[2]}), 1) << isamerrmsg(isamerrno);
    };

    ISAMDB* filled = isamcreate((m_dir / "F").c_str(), 512, fields);
    ISAMDB* inserted = isamcreate((m_dir / "I").c_str(), 512, fields);
    ASSERT_TRUE(filled && inserted);
    // One table gets its records first and its indexes afterwards, the other the reverse. Both add
    // the indexes in the same order, so ByName is number 1 and ByAge number 2 in each; otherwise
    // the entries could not be compared, since they start with that number.
    addAll(filled);
    ASSERT_EQ(isamaddindex(filled, "ByName", byName), 1);
    ASSERT_EQ(isamaddindex(filled, "ByAge", byAge), 1);
    ASSERT_EQ(isamaddindex(inserted, "ByName", byName), 1);
    ASSERT_EQ(isamaddindex(inserted, "ByAge", byAge), 1);
    addAll(inserted);
    EXPECT_EQ(isamcheck(filled).problems, std::vector<std::string>{});
    EXPECT_EQ(isamcheck(inserted).problems, std::vector<std::string>{});
    // A unique index on a field with equal keys: every record after the
    // first of its key is refused, and the walk goes on.
    EXPECT_EQ(isamaddindex(filled, "Surname,U", CList{"SURNAME"}), -1);
    // The error tells of refused keys, but the index itself stays, with an entry for the first
    // record of each surname.
    EXPECT_EQ(isamerrno, kIsamCbtError);
    EXPECT_TRUE(isamcheck(filled).problems.size() > 0);  // the refused records lack their entry
    // The entries are read from the files themselves, so both databases are closed first to have
    // their blocks written back.
    ASSERT_EQ(isamclose(filled), 1);
    ASSERT_EQ(isamclose(inserted), 1);

    // The exact spelling is needed for the unique index, which must keep that of the first record.
    // The comparison of the two tables uses the folded lists.
    std::vector<std::string> f = entriesOf(m_dir / "F.IDX");
    std::vector<std::string> folded = entriesOf(m_dir / "F.IDX", true);
    std::vector<std::string> in = entriesOf(m_dir / "I.IDX", true);
    // The unique index (number 3) holds one entry per key, spelt as its
    // first record spells it.
    std::vector<std::string> unique;
    // An entry is text that starts with its key in hexadecimal, so "03" selects index number 3.
    // Erasing returns the next position, hence the step forward only in the other branch.
    for (auto it = f.begin(); it != f.end();)
        if (it->rfind("03", 0) == 0) {
            unique.push_back(it->substr(0, it->find(' ')));
            it = f.erase(it);
        } else {
            ++it;
        }
    // Apart from the unique index and its catalogue entry, the same entries.
    std::erase_if(folded, [](const std::string& e) {
        // 2c7500 is ",u" and a terminating zero, in lower case because the list is folded. Of the
        // indexes here only "Surname,U" ends that way, so its catalogue entry goes and the others
        // stay.
        return e.rfind("03", 0) == 0 || (e.rfind("00", 0) == 0 && e.find("2c7500") != e.npos);
    });
    // The cast keeps the argument within the range tolower accepts, also where char is signed.
    auto lower = [](std::string t) {
        for (char& c : t)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    std::vector<std::string> firsts;  // each key as its first record spells it
    // Going through the records in the order they were added makes the first spelling win, as it
    // does in the unique index. The list never grows beyond the five surnames, so the repeated
    // search costs little.
    for (const auto& r : records)
        if (std::none_of(firsts.begin(), firsts.end(),
                         [&](const std::string& x) { return lower(x) == lower(r[0]); }))
            firsts.push_back(r[0]);
    // The tree orders keys without regard to case, so the expected list must do so too: brown,
    // jones, li, o'neil, smith.
    std::sort(firsts.begin(), firsts.end(),
              [&](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
    std::vector<std::string> expectUnique;
    // The expected key is the index number, the letters and a terminating zero, in hexadecimal:
    // "Li" gives 034c6900.
    for (const std::string& n : firsts) {
        std::string s = "03";
        for (char c : n) {
            char h[3];
            std::snprintf(h, sizeof h, "%02x", uint8_t(c));
            s += h;
        }
        expectUnique.push_back(s + "00");
    }
    EXPECT_EQ(unique, expectUnique);
    // Equal keys share one spelling, which depends on the order the tree
    // met them in; which one it is does not matter to any search.
    ASSERT_EQ(folded.size(), in.size());
    // Comparing one by one stops at the first difference and names its position, instead of
    // printing thousands of entries. The sizes are asserted equal beforehand, so the index is
    // valid in both lists.
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(folded[i], in[i]) << "entry " << i;
}

TEST_F(IsamDb, CreateWithABlockTooBigForThePoolLeavesNoFiles)
{
    EXPECT_EQ(isamcreate((m_dir / "T").c_str(), 1024, CList{"A"}), nullptr);
    EXPECT_EQ(isamerrno, kIsamBlockTooBig);
    // The refusal must not leave a data file without its index file, which a later open would
    // find.
    EXPECT_TRUE(fs::is_empty(m_dir.path()));
}

TEST_F(IsamDb, InitTwiceIsRefusedAndExitClosesEverything)
{
    // The fixture has set the level up already, which makes this the second call.
    EXPECT_EQ(isaminit(), -1);
    EXPECT_EQ(isamerrno, kIsamAlreadyInit);
    ISAMDB* db = create("T");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(isamexit(), 1);
    // The exit has closed the database, so the old handle is refused like one closed by isamclose.
    EXPECT_EQ(isamfieldcount(db), -1);
    EXPECT_EQ(isamerrno, kIsamBadDatabase);
    // A create or open after the exit sets the level up again by itself.
    db = isamopen((m_dir / "T").c_str());
    ASSERT_NE(db, nullptr);
    // The open has set the level up without isaminit, and the exit must take that down as well, or
    // the isaminit that follows would be refused.
    EXPECT_EQ(isamexit(), 1);
    EXPECT_EQ(isaminit(8, 512), 1);
}

TEST_F(IsamDb, ProgramExitWritesOpenDatabasesBack)
{
    // The exit routine runs only when a process ends, so a child does the work and the parent
    // inspects the files it leaves.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Leaves without closing anything: the exit routine must close the
        // database and write the index file's blocks back.
        ISAMDB* db = isamcreate((m_dir / "T").c_str(), 512, CList{"SURNAME", "NAME", "AGE,I", "PHOTO,B:4"});
        // _Exit skips the exit routines, and its codes 3 and 4 tell the parent which step failed.
        // Assertions would not do here, as the child's results do not reach the parent.
        if (!db || isamaddindex(db, "ByName", CList{"SURNAME"}) != 1)
            std::_Exit(3);
        for (int i = 0; i < 300; ++i) {
            std::string s = "name" + std::to_string(i);
            const char* v[] = {s.c_str(), "x", "\x01\x00", "abcd", nullptr};
            if (isamadd(db, nullptr, v) != 1)
                std::_Exit(4);
        }
        // This has to be exit and not _Exit, since only exit runs the registered routines that are
        // under test.
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code means something only if the child ended by itself, so that is asserted first.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ISAMDB* db = isamopen((m_dir / "T").c_str());
    ASSERT_NE(db, nullptr);
    // 0 shows that the index file was accepted as it is, without falling back to the "Physical
    // Index".
    EXPECT_EQ(isamerrno, 0);
    IsamCheckReport r = isamcheck(db);
    EXPECT_TRUE(r.problems.empty()) << ::testing::PrintToString(r.problems);
    ISAMINDEX* byName = isamindex(db, "ByName");
    int n = 0;
    for (int rc = isamfirst(db, byName); rc == 1; rc = isamnext(db, byName))
        ++n;
    // The walk goes through ByName, so the count proves that the tree blocks reached the file, not
    // just the records.
    EXPECT_EQ(n, 300);
}

TEST_F(IsamDb, StaleHandlesAreErrors)
{
    ISAMDB* db1 = create("ONE");
    ISAMDB* db2 = create("TWO");
    ASSERT_NE(db1, nullptr);
    ASSERT_NE(db2, nullptr);
    ISAMINDEX* p1 = isamindex(db1, "Physical Index");
    EXPECT_EQ(isamfirst(db2, p1), -1) << "an index of another database";
    EXPECT_EQ(isamerrno, kIsamBadIndex);
    EXPECT_EQ(isamfirst(db1, nullptr), -1);
    EXPECT_EQ(isamerrno, kIsamBadIndex);
    ASSERT_EQ(isamclose(db1), 1);
    // Both handles are void by now; the database is checked first, so its error is the one
    // reported.
    EXPECT_EQ(isamfirst(db1, p1), -1);
    EXPECT_EQ(isamerrno, kIsamBadDatabase);
    const char* values[] = {"a", "b", "cd", "efgh", nullptr};
    // The index comes from the closed database. It has to be checked before the record is written,
    // otherwise the call would fail with the record already in the file.
    EXPECT_EQ(isamadd(db2, p1, values), -1) << "the index to position is checked first";
    EXPECT_EQ(isamerrno, kIsamBadIndex);
    ISAMINDEX* p2 = isamindex(db2, "Physical Index");
    // -3 only means that there is no record, so isamerrno stays 0, unlike with the -1 of an error.
    EXPECT_EQ(isamfirst(db2, p2), -3) << "nothing was written";
    EXPECT_EQ(isamerrno, 0);
}

}  // namespace
}  // namespace kinfold::isam::test
