// Conversion of 2.x and 3.x family databases, built here with the old field
// lists.
#include "genealogy_fixture.h"

#include <filesystem>

#include "btree/fileio.h"
#include "genealogy/familycheck.h"
#include "genealogy/queries.h"
#include "genealogy/reindex.h"

using namespace kinfold::genealogy;
using namespace kinfold::test;
namespace isam = kinfold::isam;
namespace io = kinfold::io;

namespace {

// 1234567890 names backups "...098".
int64_t pinnedClock()
{
    // Pinned so that the tests can spell out backup names: the last three digits, 890, read
    // backwards give 098. One second later, 891 would give 198.
    return 1234567890;
}

// The builders return void because ASSERT_TRUE needs that. A failed assertion leaves just the
// builder, so the calling test runs on with the failure recorded.
void build2x(const std::string& dir)
{
    ASSERT_TRUE(build2xFamily(dir));
}

// A 3.x family: the current individuals and events, links without CHILDPOS,
// marriages without SPOUSEPOS.
void build3x(const std::string& dir)
{
    // Rows start at full width, so fields not assigned below are stored as empty strings and each
    // value keeps its column.
    std::vector<std::string> john(kIndividualFieldCount), mary(kIndividualFieldCount),
        ann(kIndividualFieldCount);
    john[kIndividualId] = idText(0), john[kSurname] = "Smith", john[kName] = "John",
    john[kSex] = "M";
    mary[kIndividualId] = idText(1), mary[kSurname] = "Jones", mary[kName] = "Mary",
    mary[kSex] = "F";
    ann[kIndividualId] = idText(2), ann[kSurname] = "Smith", ann[kName] = "Ann", ann[kSex] = "F";
    ASSERT_TRUE(makeTable(dir + "IndiviDB",
                          {"INDIVIDUALID", "SURNAME", "NAME", "DATEBORN", "PLACEBORN",
                           "DATECHRISTENED", "PLACECHRISTENED", "DATEDIED", "PLACEDIED",
                           "DATEBURIED", "PLACEBURIED", "NOTES", "SEX"},
                          {john, mary, ann}));
    // Ann (2) is the child of John (0) and Mary (1).
    ASSERT_TRUE(makeTable(dir + "RelatiDB", {"RELINDIVIDUALID", "FATHERID", "MOTHERID"},
                          {{idText(2), idText(0), idText(1)}}));
    // One marriage is two records, one from each partner's side: the spouse comes first, then the
    // individual whose marriage it is.
    ASSERT_TRUE(makeTable(dir + "SpouseDB",
                          {"SPOUSEID", "SPSINDIVIDUALID", "DATEMARRIED", "PLACEMARRIED"},
                          {{idText(1), idText(0), "1900", "London"},
                           {idText(0), idText(1), "1900", "London"}}));
    ASSERT_TRUE(makeTable(dir + "MscDtaDB", {"MDINDIVIDUALID", "MISCDATAKEY", "MDDATE", "MDPLACE"},
                          {{idText(0), "OCCU", "1890", "Farm"}}));
}

// Fixture for tests that lay down an old database, run the version check on it and compare the
// directory afterwards. The recorded messages show what the user was asked and told.
class Convert : public FamilyTest {
protected:
    void SetUp() override
    {
        FamilyTest::SetUp();
        SetConversionClock(pinnedClock);
    }
    // Opens the database as the command line does and runs the check.
    int checkDataVersion()
    {
        // -1 keeps a failed open apart from the check's own 0 (declined, failed or unknown layout)
        // and 1 (current, or converted).
        if (!OpenFamilyTablesAsFound())
            return -1;
        return CheckDataVersion();
    }
};

}  // namespace

TEST_F(Convert, From2xThroughBothSteps)
{
    build2x(dir());
    // Taken before anything is opened, so the backups can be compared with the untouched bytes.
    auto old = snapshot(dir());
    // The answer must be queued before the check asks; with none queued the recorder says No.
    messages.answers.push_back(Answer::Yes);
    ASSERT_EQ(checkDataVersion(), 1);
    EXPECT_TRUE(family().databaseOpen);
    EXPECT_EQ(FamilyDataLayout(), DataLayout::Current);
    ASSERT_EQ(messages.boxes.size(), 1u);  // the question, nothing else
    EXPECT_EQ(messages.boxes[0].style.buttons, Buttons::YesNo);
    EXPECT_EQ(messages.boxes[0].style.defaultButton, 1);
    // The order matters: each step re-indexes before it reports completion, and the 2.x step is
    // complete before the 3.x step starts.
    EXPECT_EQ(messages.hints, (std::vector<std::string>{
                                  "Converting 2x data to 3x format.", "Database has been re-indexed",
                                  "Conversion complete.", "Converting 3x data to 4x format.",
                                  "Database has been re-indexed", "Conversion complete."}));
    // Close before looking at the directory, so the comparison sees the finished files and not
    // tables still in use.
    CloseFamily();

    // Four live tables and four backups, each a .db and .idx pair, make 16 files. The spouse table
    // is replaced in both steps and so has two backups, Sps2x and sps3x. No working file such as
    // INDIVI3X may remain.
    EXPECT_EQ(fileNames(dir()),
              (std::vector<std::string>{"INDIVIDB.DB", "INDIVIDB.IDX", "Idv2x098.db",
                                        "Idv2x098.idx", "MSCDTADB.DB", "MSCDTADB.IDX",
                                        "RELATIDB.DB", "RELATIDB.IDX", "SPOUSEDB.DB",
                                        "SPOUSEDB.IDX", "Sps2x098.db", "Sps2x098.idx",
                                        "rlt3x098.db", "rlt3x098.idx", "sps3x098.db",
                                        "sps3x098.idx"}));
    // The old files are kept as they were.
    EXPECT_EQ(readBytes(tmp.file("Idv2x098.db")), old["INDIVIDB.DB"]);
    EXPECT_EQ(readBytes(tmp.file("Idv2x098.idx")), old["INDIVIDB.IDX"]);
    EXPECT_EQ(readBytes(tmp.file("Sps2x098.db")), old["SPOUSEDB.DB"]);
    // The first step leaves the relationship table alone, so the backup made by the second step
    // still equals the 2.x original.
    EXPECT_EQ(readBytes(tmp.file("rlt3x098.db")), old["RELATIDB.DB"]);

    Records people = readTable(base("IndiviDB"));
    ASSERT_EQ(people.size(), 4u);
    // The full name lands whole in NAME and SURNAME stays empty; the conversion does not split it.
    EXPECT_EQ(people[0], (std::vector<std::string>{idText(0), "", "John Smith", "b", "bp", "c",
                                                   "cp", "d", "dp", "u", "up", "n", "M"}));
    // Each individual's marriages carry its own marriage date and place; the
    // record naming no individual stays behind in the backup.
    EXPECT_EQ(readTable(base("SpouseDB")),
              (Records{{idText(1), idText(0), "1900", "London", ""},
                       {idText(3), idText(0), "1900", "London", ""},
                       {idText(0), idText(1), "1901", "Leeds", ""},
                       {idText(0), idText(3), "1920", "York", ""}}));
    EXPECT_EQ(readTable(base("RelatiDB")), (Records{{idText(2), idText(0), idText(1), ""}}));
    // The intermediate table already has 4 records, so the one naming no individual was dropped in
    // the first step, not the second.
    EXPECT_EQ(readTable(base("sps3x098")).size(), 4u);
    auto problems = CheckFamilyDatabase(dir());
    // problems[0] is evaluated just when the expectation fails, that is, when the list has an
    // element.
    EXPECT_TRUE(problems.empty()) << problems[0];
}

TEST_F(Convert, From3xGivesEmptyPositions)
{
    build3x(dir());
    auto old = snapshot(dir());
    messages.answers.push_back(Answer::Yes);
    ASSERT_EQ(checkDataVersion(), 1);

    // Empty positions count as 0: the view lists the child and the spouse.
    std::vector<ChildLink> kids;
    // Asked while the family is still open from the check, which shows that converted tables can
    // be queried without reopening.
    ASSERT_EQ(ChildrenOf(idText(0), true, kids), 1);
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(kids[0].childPos, "");
    EXPECT_EQ(ParsePosition(kids[0].childPos), 0);
    CloseFamily();

    EXPECT_EQ(readTable(base("RelatiDB")), (Records{{idText(2), idText(0), idText(1), ""}}));
    EXPECT_EQ(readTable(base("SpouseDB")),
              (Records{{idText(1), idText(0), "1900", "London", ""},
                       {idText(0), idText(1), "1900", "London", ""}}));
    EXPECT_EQ(readBytes(tmp.file("rlt3x098.db")), old["RELATIDB.DB"]);
    EXPECT_EQ(readBytes(tmp.file("sps3x098.db")), old["SPOUSEDB.DB"]);
    EXPECT_EQ(readBytes(tmp.file("sps3x098.idx")), old["SPOUSEDB.IDX"]);
    // Events have the same layout in both versions, so this file keeps its name and its bytes.
    EXPECT_EQ(readBytes(tmp.file("MSCDTADB.DB")), old["MSCDTADB.DB"]);
    // Relati4x is the working name of the new table until it is renamed. Both spellings are tried
    // because file names can be case-sensitive.
    EXPECT_FALSE(std::filesystem::exists(tmp.file("Relati4x.DB")));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("RELATI4X.DB")));
    auto problems = CheckFamilyDatabase(dir());
    EXPECT_TRUE(problems.empty()) << problems[0];
}

TEST_F(Convert, DeclinedChangesNoFile)
{
    build2x(dir());
    auto before = snapshot(dir());
    EXPECT_EQ(checkDataVersion(), 0);  // the recorder answers No
    CloseFamily();
    // Comparing the whole directory also proves that opening a 2.x database as found adds no event
    // table.
    EXPECT_EQ(snapshot(dir()), before);
    EXPECT_TRUE(messages.hints.empty());
}

TEST_F(Convert, UnknownLayoutIsNeitherConvertedNorAccepted)
{
    // RelatiDB of 4 fields with a SpouseDB of 4.
    build3x(dir());
    // The index goes with its data file, since makeTable builds the table anew. Links with
    // CHILDPOS beside marriages without SPOUSEPOS fit neither 3.x (3 and 4 fields) nor the current
    // layout (4 and 5).
    std::filesystem::remove(tmp.file("RELATIDB.DB"));
    std::filesystem::remove(tmp.file("RELATIDB.IDX"));
    ASSERT_TRUE(makeTable(base("RelatiDB"), {"RELINDIVIDUALID", "FATHERID", "MOTHERID", "CHILDPOS"},
                          {}));
    auto before = snapshot(dir());
    EXPECT_EQ(checkDataVersion(), 0);
    EXPECT_TRUE(messages.boxes.empty());
    CloseFamily();
    EXPECT_EQ(snapshot(dir()), before);
}

TEST_F(Convert, StepOnTheWrongLayoutChangesNothing)
{
    // The step run directly (as the hidden menu command does) on a database
    // that is already current must not read its records as 2.x ones.
    {
        // The inner scope ends the builder, so its tables are closed before the snapshot is taken.
        FamilyBuilder b(dir());
        ASSERT_TRUE(b.open());
        ASSERT_TRUE(b.individual(0, "Smith", "John", "M"));
    }
    auto before = snapshot(dir());
    ASSERT_EQ(OpenFamilyTables(), 1);
    EXPECT_EQ(ConvertFrom2x(), 0);
    EXPECT_TRUE(sawBoxStarting("The conversion failed: The table IndiviDB is not in the layout"));
    EXPECT_TRUE(family().databaseOpen);
    // The refused 2.x step left the family open, so the 3.x step can be tried at once; it must
    // refuse too.
    EXPECT_EQ(ConvertFrom3x(), 0);
    CloseFamily();
    EXPECT_EQ(snapshot(dir()), before);
}

// Any failing part of a step undoes the step: the files are as they were, the
// family is open again, and the conversion does not claim to be complete.
TEST_F(Convert, FailedStepIsUndone)
{
    using Op = io::FaultyFileSystem::Op;
    // from2x picks the database to build and so the step that meets the fault: 3X working files
    // belong to the 2.x step, 4X ones to the 3.x step. The rename cases stop at different depths;
    // at SPOUSE3X.DB, for example, the individuals have already been swapped and must be put back.
    struct Case {
        const char* name;
        bool from2x;
        io::FaultyFileSystem::Rule rule;
    } cases[] = {
        {"old table cannot be opened", true, {Op::Open, "SPOUSEDB.DB", 0, 1}},
        {"new table cannot be created", true, {Op::Open, "SPOUSE3X.IDX", 0, -1}},
        {"a record cannot be added", true, {Op::Write, "INDIVI3X.DB", 2, -1}},
        {"an old record cannot be read", false, {Op::Read, "SPOUSEDB.DB", 1, 1}},
        {"a new table cannot be closed", false, {Op::Sync, "RELATI4X.DB", 0, -1}},
        {"first rename", true, {Op::Rename, "INDIVIDB.IDX", 0, -1}},
        {"rename of the second table", true, {Op::Rename, "SPOUSE3X.DB", 0, -1}},
        {"last rename", false, {Op::Rename, "SPOUSE4X.IDX", 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory of its own for each case, so leftovers of one cannot affect the next.
        TempDir t;
        SetDBPath(t.dir());
        if (c.from2x)
            build2x(t.dir());
        else
            build3x(t.dir());
        auto before = snapshot(t.dir());
        // The recorder is shared by all cases; without clearing, an earlier failure message would
        // satisfy the check below.
        messages.clear();
        messages.answers.push_back(Answer::Yes);
        // Opened before the faults are installed, so that they strike the conversion and not this
        // open.
        ASSERT_EQ(OpenFamilyTablesAsFound(), 1);
        {
            // The faults stay active while the step is undone and the tables are reopened, and end
            // with this block, before the family is closed and compared.
            io::FaultyFileSystem faulty;
            faulty.addRule(c.rule);
            io::ScopedFileSystem fs(faulty);
            EXPECT_EQ(CheckDataVersion(), 0);
            // Guards against a rule that matches no operation, which would leave the case testing
            // nothing.
            EXPECT_GT(faulty.fired(), 0);
        }
        EXPECT_TRUE(sawBoxStarting("The conversion failed: "));
        EXPECT_FALSE(sawHint("Conversion complete."));
        // The tables are open again as they were (a 2.x database has no
        // event table yet).
        EXPECT_NE(family().individuals(), nullptr);
        EXPECT_NE(family().relationships(), nullptr);
        EXPECT_NE(family().spouses(), nullptr);
        EXPECT_EQ(family().databaseOpen, !c.from2x);
        // The busy state must be switched off on the failure path as well.
        EXPECT_EQ(messages.busy.back(), false);
        CloseFamily();
        EXPECT_EQ(snapshot(t.dir()), before);
    }
}

TEST_F(Convert, BackupsNeverReplaceAFile)
{
    build2x(dir());
    // Occupies the name that the individuals' backup would take first.
    writeBytes(tmp.file("Idv2x098.db"), "keep me");
    messages.answers.push_back(Answer::Yes);
    ASSERT_EQ(checkDataVersion(), 1);
    CloseFamily();
    EXPECT_EQ(readBytes(tmp.file("Idv2x098.db")), "keep me");
    // The next second's suffix: 1234567891 reversed.
    EXPECT_TRUE(std::filesystem::exists(tmp.file("Idv2x198.db")));
    // The index moves to 198 although just the .db name was taken: a pair shares one suffix. The
    // spouse backup below keeps 098, so the suffix is chosen for each table.
    EXPECT_TRUE(std::filesystem::exists(tmp.file("Idv2x198.idx")));
    EXPECT_TRUE(std::filesystem::exists(tmp.file("Sps2x098.db")));
}

TEST_F(Convert, CurrentLayoutIsAcceptedWithoutAQuestion)
{
    {
        // Opening the builder is enough to create an empty family in the current layout.
        FamilyBuilder b(dir());
        ASSERT_TRUE(b.open());
    }
    EXPECT_EQ(checkDataVersion(), 1);
    EXPECT_TRUE(messages.boxes.empty());
}
