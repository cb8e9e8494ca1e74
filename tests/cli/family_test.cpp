// kinfold-cli on family databases: create, stats, list, show, check,
// reindex, convert.
#include <gtest/gtest.h>

#include <filesystem>

#include "../support/cli_run.h"
#include "../support/family_fixture.h"
#include "../support/recording_messages.h"
#include "genealogy/queries.h"

using namespace kinfold::genealogy;
using namespace kinfold::test;
namespace isam = kinfold::isam;

namespace {

// runCli takes the whole command line as one string, so each path has to be quoted before it is
// joined in.
std::string q(const std::string& s)
{
    return shellQuote(s);
}

// John Smith (0, M): father Adam Smith (7), mother Beth Ray (8); married Mary
// Jones (1) in 1900 (second in his list) and Kate Hill (9) in 1920 (first);
// children Ann (2, CHILDPOS 1) and Bob (3, CHILDPOS 0) with Mary, Eve (5, no
// position, no mother).  René (10) has a name stored in Windows-1252 and
// notes with a tab, a newline and a backslash.
void buildFamily(const std::string& dir)
{
    RecordingMessages messages;
    ScopedUserMessages scope(messages);
    FamilyBuilder b(dir);
    // ASSERT_TRUE returns from this helper only. If a step fails, the failure is recorded but the
    // calling test still runs on with a partial family.
    ASSERT_TRUE(b.open());
    ASSERT_TRUE(b.individual(0, "Smith", "John", "M"));
    ASSERT_TRUE(b.individual(1, "Jones", "Mary", "F"));
    ASSERT_TRUE(b.individual(2, "Smith", "Ann", "F"));
    ASSERT_TRUE(b.individual(3, "Smith", "Bob", "M"));
    ASSERT_TRUE(b.individual(5, "Smith", "Eve", "F"));
    ASSERT_TRUE(b.individual(7, "Smith", "Adam", "M"));
    ASSERT_TRUE(b.individual(8, "Ray", "Beth", "F"));
    ASSERT_TRUE(b.individual(9, "Hill", "Kate", "F"));
    ASSERT_TRUE(b.individual(10, "Ren\xE9", "a\tb", "M", "line1\nline2\\"));
    ASSERT_TRUE(b.parents(0, 7, 8));
    // The last number is the child's position: Ann gets 1 and Bob 0, so Bob is listed before Ann
    // although he is added later. Eve, below, gets no position.
    ASSERT_TRUE(b.parents(2, 0, 1, 1));
    ASSERT_TRUE(b.parents(3, 0, 1, 0));
    ASSERT_TRUE(b.parents(5, 0, std::nullopt));
    // The 1 here and the 0 for Kate set the order in John's list, which is the reverse of the
    // order of adding. Each marriage is stored as two SpouseDB records, one from each side.
    ASSERT_TRUE(b.marriage(0, 1, "1900", "London", 1, 0));
    ASSERT_TRUE(b.marriage(0, 9, "1920", "York", 0, 0));
    ASSERT_TRUE(b.event(0, "OCCU", "1890", "Farm"));
    ASSERT_TRUE(b.event(0, "BAPM", "1880", "Church"));
    b.close();
    // The data layer is shut down in this process before a test starts kinfold-cli on the same
    // files.
    ASSERT_EQ(isam::isamexit(), 1);
}

// Runs a change on the family database of `dir` through the data layer.
template <class F>
void change(const std::string& dir, F f)
{
    RecordingMessages messages;
    ScopedUserMessages scope(messages);
    FamilyBuilder b(dir);
    ASSERT_TRUE(b.open());
    // A failed assertion inside f leaves only f, so the close and isamexit below still run and the
    // family is not left open for the command that follows.
    f(b);
    b.close();
    ASSERT_EQ(isam::isamexit(), 1);
}

}  // namespace

TEST(CliFamily, CreateMakesAnEmptyDatabaseOnce)
{
    TempDir t;
    // Neither a nor b exists yet, so create has to make the parent directory too.
    std::string dir = t.dir() + "a/b";
    auto r = runCli("create " + q(dir));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The whole list is compared, so a leftover temporary or lock file would fail the test as
    // surely as a missing table.
    EXPECT_EQ(fileNames(dir),
              (std::vector<std::string>{"INDIVIDB.DB", "INDIVIDB.IDX", "MSCDTADB.DB",
                                        "MSCDTADB.IDX", "RELATIDB.DB", "RELATIDB.IDX",
                                        "SPOUSEDB.DB", "SPOUSEDB.IDX"}));
    r = runCli("stats " + q(dir));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "IndiviDB 0\nRelatiDB 0\nSpouseDB 0\nMscDtaDB 0\n");
    EXPECT_EQ(runCli("check " + q(dir)).out, "ok\n");

    // The snapshot is taken after the first create, so it shows that the refused second one leaves
    // the existing tables as they were.
    auto before = snapshot(dir);
    r = runCli("create " + q(dir));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("holds a family database already"), std::string::npos);
    EXPECT_EQ(snapshot(dir), before);
}

TEST(CliFamily, ListShowAndStats)
{
    TempDir t;
    buildFamily(t.dir());
    auto r = runCli("stats " + q(t.dir()));
    // The 4 in SpouseDB are two marriages with a record from each side; RelatiDB has one record
    // for each of the four children given parents.
    EXPECT_EQ(r.out, "IndiviDB 9\nRelatiDB 4\nSpouseDB 4\nMscDtaDB 2\n");

    r = runCli("list " + q(t.dir()));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Rows are ordered by surname and then given name, not by id. The stored byte E9 comes out as
    // the UTF-8 pair C3 A9, and the tab in the name is printed as a backslash and t, so each row
    // keeps its three columns.
    EXPECT_EQ(r.out,
              "9\tHill\tKate\n"
              "1\tJones\tMary\n"
              "8\tRay\tBeth\n"
              "10\tRen\xC3\xA9\ta\\tb\n"
              "7\tSmith\tAdam\n"
              "2\tSmith\tAnn\n"
              "3\tSmith\tBob\n"
              "5\tSmith\tEve\n"
              "0\tSmith\tJohn\n");

    // The id is passed as typed, so 0001 must find individual 1. For John, Kate (position 0)
    // precedes Mary (1), and Eve, without a position, precedes Bob (0) and Ann (1). BAPM is
    // printed before OCCU although it was added after it. Mary's list lacks Eve, who has no mother
    // recorded.
    struct Case {
        const char* id;
        std::string out;
    } cases[] = {
        {"0",
         "INDIVIDUALID: 0\nSURNAME: Smith\nNAME: John\nDATEBORN: born John\nPLACEBORN: \n"
         "DATECHRISTENED: \nPLACECHRISTENED: \nDATEDIED: \nPLACEDIED: \nDATEBURIED: \n"
         "PLACEBURIED: \nNOTES: \nSEX: M\n"
         "Father: 7\tSmith, Adam\n"
         "Mother: 8\tRay, Beth\n"
         "Spouse: 9\tHill, Kate\t1920\tYork\n"
         "Spouse: 1\tJones, Mary\t1900\tLondon\n"
         "Child: 5\tSmith, Eve\n"
         "Child: 3\tSmith, Bob\n"
         "Child: 2\tSmith, Ann\n"
         "Event: BAPM\t1880\tChurch\n"
         "Event: OCCU\t1890\tFarm\n"},
        // A woman's children come through the mothers' index.
        {"0001",
         "INDIVIDUALID: 1\nSURNAME: Jones\nNAME: Mary\nDATEBORN: born Mary\nPLACEBORN: \n"
         "DATECHRISTENED: \nPLACECHRISTENED: \nDATEDIED: \nPLACEDIED: \nDATEBURIED: \n"
         "PLACEBURIED: \nNOTES: \nSEX: F\n"
         "Spouse: 0\tSmith, John\t1900\tLondon\n"
         "Child: 3\tSmith, Bob\n"
         "Child: 2\tSmith, Ann\n"},
        {"10",
         "INDIVIDUALID: 10\nSURNAME: Ren\xC3\xA9\nNAME: a\\tb\nDATEBORN: born a\\tb\n"
         "PLACEBORN: \nDATECHRISTENED: \nPLACECHRISTENED: \nDATEDIED: \nPLACEDIED: \n"
         "DATEBURIED: \nPLACEBURIED: \nNOTES: line1\\nline2\\\\\nSEX: M\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        r = runCli("show " + q(t.dir()) + " " + c.id);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }

    // Id 4 was skipped when the family was built. It is well formed, so this is a failed lookup
    // with exit code 1, not a usage error.
    r = runCli("show " + q(t.dir()) + " 4");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "No individual has the id 4.\n");
    EXPECT_EQ(runCli("check " + q(t.dir())).out, "ok\n");
}

TEST(CliFamily, UsageErrors)
{
    TempDir t;
    const std::string d = q(t.dir());
    // Besides wrong argument counts, this covers ids that cannot be valid: one with a letter, a
    // negative one, and one of nine digits where the stored form has eight characters.
    const std::vector<std::string> usages = {
        "create", "stats", "list a b", "show " + d, "show a b c", "show " + d + " x7",
        "show " + d + " -1", "show " + d + " 123456789", "check", "reindex a b", "convert",
        "convert a b --yes"};
    for (const std::string& args : usages) {
        SCOPED_TRACE(args);
        EXPECT_EQ(runCli(args).exitCode, 2);
    }
}

TEST(CliFamily, DirectoryWithoutADatabaseIsRefusedAndLeftEmpty)
{
    TempDir t;
    for (const char* cmd : {"stats", "list", "check", "reindex", "convert"}) {
        SCOPED_TRACE(cmd);
        auto r = runCli(std::string(cmd) + " " + q(t.dir()));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("no family database"), std::string::npos);
    }
    // show stands outside the loop because it also needs an id; without one it would end as a
    // usage error with code 2.
    EXPECT_EQ(runCli("show " + q(t.dir()) + " 1").exitCode, 1);
    // Checked after the six commands, so a table created by one of them while trying to open the
    // directory would be seen here.
    EXPECT_TRUE(fileNames(t.dir()).empty());
}

TEST(CliFamily, CheckFindsDamageWithoutWriting)
{
    // damage is a plain function pointer, so the lambdas may capture nothing and get the directory
    // as an argument. Where problem is just a table name, the test asks that the damage is
    // reported against that table and leaves the wording open.
    struct Case {
        const char* name;
        void (*damage)(const TempDir&);
        const char* problem;  // part of a line that must be printed
    } cases[] = {
        {"a marriage seen from one side only",
         [](const TempDir& t) {
             change(t.dir(), [](FamilyBuilder&) {
                 // The lookup from Mary's side has to come directly before the delete, which is
                 // given no key and works on the record just found. John's record stays, so check
                 // must name the side of 1 as the missing one.
                 ASSERT_EQ(FindMarriage(idText(1), idText(0)), 2);
                 ASSERT_EQ(isam::isamdelete(family().spouses(), family().idvSpous), 1);
             });
         },
         "SpouseDB: the marriage of \"       0\" and \"       1\" has no record from the side "
         "of \"       1\""},
        {"a link to nobody",
         [](const TempDir& t) {
             // Father 0 and mother 1 exist, so the child's own id 42 is the one broken link. The
             // next two cases likewise break a single reference each.
             change(t.dir(), [](FamilyBuilder& b) { ASSERT_TRUE(b.parents(42, 0, 1)); });
         },
         "RelatiDB: RELINDIVIDUALID \"      42\" names no individual"},
        {"a mother who does not exist",
         [](const TempDir& t) {
             change(t.dir(), [](FamilyBuilder& b) { ASSERT_TRUE(b.parents(9, 7, 44)); });
         },
         "RelatiDB: MOTHERID \"      44\" names no individual"},
        {"an event of nobody",
         [](const TempDir& t) {
             change(t.dir(), [](FamilyBuilder& b) { ASSERT_TRUE(b.event(43, "BIRT", "", "")); });
         },
         "MscDtaDB: MDINDIVIDUALID \"      43\" names no individual"},
        {"a record cut short",
         [](const TempDir& t) {
             // The length word 0x50 announces 80 bytes but three follow. With the word itself that
             // makes the 5 bytes named in the message.
             writeBytes(t.file("INDIVIDB.DB"),
                        readBytes(t.file("INDIVIDB.DB")) + std::string("\x50\x00" "abc", 5));
         },
         "IndiviDB: an incomplete record of 5 bytes at the end of the data file"},
        {"an index file missing",
         [](const TempDir& t) { std::filesystem::remove(t.file("RELATIDB.IDX")); },
         "RelatiDB: the index RelatiID is missing"},
        {"an index file overwritten",
         [](const TempDir& t) { writeBytes(t.file("SPOUSEDB.IDX"), std::string(1536, '\x5a')); },
         "SpouseDB: "},
        {"a stale index file",
         [](const TempDir& t) {
             // The index has to be read before the change and put back after it. The data file
             // then holds ten individuals while the index knows nine, though each file is sound by
             // itself.
             std::string old = readBytes(t.file("INDIVIDB.IDX"));
             change(t.dir(), [](FamilyBuilder& b) { ASSERT_TRUE(b.individual(11, "New", "One", "M")); });
             writeBytes(t.file("INDIVIDB.IDX"), old);
         },
         "IndiviDB: "},
        {"a damaged header",
         [](const TempDir& t) {
             // Three bytes end inside the two 16-bit words that open a data file, so not even the
             // number of fields can be read.
             writeBytes(t.file("MSCDTADB.DB"), readBytes(t.file("MSCDTADB.DB")).substr(0, 3));
         },
         "MscDtaDB: the header of the data file is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new directory and family, so one kind of damage cannot hide or cause
        // the report of another.
        TempDir t;
        buildFamily(t.dir());
        c.damage(t);
        // Taken after the damage is done, so the comparison at the end covers what check itself
        // did and shows that it repaired nothing.
        auto before = snapshot(t.dir());
        auto r = runCli("check " + q(t.dir()));
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(c.problem), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("ok\n"), std::string::npos);
        EXPECT_EQ(snapshot(t.dir()), before);
    }
}

TEST(CliFamily, ReindexRepairsACrashedDatabase)
{
    TempDir t;
    buildFamily(t.dir());
    std::string data = readBytes(t.file("SPOUSEDB.DB"));
    // Dropping four bytes cuts into the last record of the file, so its length word promises more
    // than is there. Removing the index below adds a second kind of damage, which has to be
    // rebuilt from the data.
    writeBytes(t.file("SPOUSEDB.DB"), data.substr(0, data.size() - 4));
    std::filesystem::remove(t.file("INDIVIDB.IDX"));
    EXPECT_EQ(runCli("check " + q(t.dir())).exitCode, 1);

    // Dropping the incomplete record is reported on stderr, yet the command still succeeds with
    // exit code 0.
    auto r = runCli("reindex " + q(t.dir()));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Database has been re-indexed\n");
    EXPECT_NE(r.err.find("SpouseDB: an incomplete record of"), std::string::npos) << r.err;
    r = runCli("check " + q(t.dir()));
    // The cut marriage record leaves its other side alone: a link problem,
    // but no damage.
    EXPECT_EQ(r.out.find("incomplete"), std::string::npos) << r.out;
    // SpouseDB goes from 4 to 3 because the cut record is gone for good; the other tables keep
    // their counts, IndiviDB included, whose index was missing.
    EXPECT_EQ(runCli("stats " + q(t.dir())).out,
              "IndiviDB 9\nRelatiDB 4\nSpouseDB 3\nMscDtaDB 2\n");
}

// An id in the stored form shows its number; any other id text shows as
// the number it reads as, or as the text itself when it reads as none.
TEST(CliFamily, ListShowsEachIdAsItsNumberOrItsText)
{
    // Blanks around digits and leading zeros are dropped, so two different stored texts can both
    // show as 42. A text with a letter or a minus sign is shown with its blanks kept, and a tab in
    // it is escaped.
    struct Case {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"       0", "0"}, {"      42", "42"}, {"12345678", "12345678"},   {"00000042", "42"},
        {"9", "9"},        {"12  ", "12"},     {"123456789", "123456789"}, {"  x12", "  x12"},
        {"  -5", "  -5"},  {"", ""},           {"1\t2", "1\\t2"},
    };
    TempDir t;
    {
        // The inner block ends the builder and the message scope before the command opens the
        // family.
        RecordingMessages messages;
        ScopedUserMessages scope(messages);
        FamilyBuilder b(t.dir());
        ASSERT_TRUE(b.open());
        for (size_t i = 0; i < std::size(cases); ++i)
            ASSERT_TRUE(b.individualText(cases[i].stored, std::string(1, char('A' + i)), "n", "M"));
        b.close();
        ASSERT_EQ(isam::isamexit(), 1);
    }
    auto r = runCli("list " + q(t.dir()));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string expected;
    // The surnames run A, B, C and so on in table order, so the list comes back in the order of
    // cases whatever the ids are. Entry 3, for example, has surname D and must show 42.
    for (size_t i = 0; i < std::size(cases); ++i)
        expected += std::string(cases[i].shown) + "\t" + char('A' + i) + "\tn\n";
    EXPECT_EQ(r.out, expected);
}

TEST(CliFamily, ConvertAsksAndOnlyYesConverts)
{
    TempDir t;
    ASSERT_TRUE(build2xFamily(t.dir()));
    ASSERT_EQ(isam::isamexit(), 1);
    auto before = snapshot(t.dir());
    // A family in the old format is refused by list, not converted on the way.
    EXPECT_EQ(runCli("list " + q(t.dir())).exitCode, 1);

    // Without --yes the question is printed and taken as answered No. The command fails, and the
    // snapshot must still match.
    auto r = runCli("convert " + q(t.dir()));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Do you want to make the conversion now?"), std::string::npos);
    EXPECT_NE(r.err.find("(answered No"), std::string::npos);
    EXPECT_EQ(snapshot(t.dir()), before);

    // The option may stand before the directory. Conversion goes through the 3x format in two
    // steps, each with its own re-index, which is why the messages appear twice.
    r = runCli("convert --yes " + q(t.dir()));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "Converting 2x data to 3x format.\nDatabase has been re-indexed\n"
              "Conversion complete.\nConverting 3x data to 4x format.\n"
              "Database has been re-indexed\nConversion complete.\n");
    EXPECT_EQ(runCli("check " + q(t.dir())).out, "ok\n");
    r = runCli("list " + q(t.dir()));
    // No surnames yet: the order is by the given names, which still hold the
    // whole name.
    EXPECT_EQ(r.out, "2\t\tAnn Smith\n0\t\tJohn Smith\n3\t\tKate Hill\n1\t\tMary Jones\n");
    r = runCli("show " + q(t.dir()) + " 0");
    // The empty surname leaves the comma at the start of the name. The marriage with its date and
    // place must survive both steps.
    EXPECT_NE(r.out.find("Spouse: 1\t, Mary Jones\t1900\tLondon\n"), std::string::npos) << r.out;

    // A second run needs no --yes, because a family already in the current format raises no
    // question and counts as success.
    r = runCli("convert " + q(t.dir()));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("nothing to convert"), std::string::npos);
}
