// Re-index: cleaning the ids, rebuilding the index files, repairing what a
// crash leaves behind, and never losing a record when a step fails.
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

using Column = std::vector<std::string>;

// One column of a table's records, in storage order.
Column column(const Records& rs, int field)
{
    Column out;
    for (const auto& r : rs)
        out.push_back(r[size_t(field)]);
    return out;
}

// A small, clean family: nothing for the cleaning to change.
void buildFamily(const std::string& dir)
{
    FamilyBuilder b(dir);
    ASSERT_TRUE(b.open());
    ASSERT_TRUE(b.individual(0, "Smith", "John", "M"));
    ASSERT_TRUE(b.individual(1, "Jones", "Mary", "F"));
    ASSERT_TRUE(b.individual(2, "Smith", "Ann", "F"));
    ASSERT_TRUE(b.individual(3, "Smith", "Bob", "M"));
    ASSERT_TRUE(b.parents(2, 0, 1, 1));
    ASSERT_TRUE(b.parents(3, 0, 1, 0));
    ASSERT_TRUE(b.marriage(0, 1, "1900", "London"));
    ASSERT_TRUE(b.event(0, "OCCU", "1890", "Farm"));
    ASSERT_TRUE(b.event(1, "RESI", "1920", "Leeds"));
}

// The data files of a directory, by name.
std::map<std::string, std::string> dataFiles(const std::string& dir)
{
    std::map<std::string, std::string> out;
    for (auto& [name, bytes] : snapshot(dir))
        if (name.ends_with(".DB"))
            out[name] = bytes;
    return out;
}

// Live records per table.
std::vector<size_t> counts(const std::string& dir)
{
    std::vector<size_t> out;
    for (const char* t : {"IndiviDB", "RelatiDB", "SpouseDB", "MscDtaDB"})
        out.push_back(readTable(dir + t).size());
    return out;
}

}  // namespace

using Reindex = FamilyTest;

TEST_F(Reindex, CleansIdsOfEveryTable)
{
    {
        FamilyBuilder b(dir());
        ASSERT_TRUE(b.open());
        ASSERT_TRUE(b.individual(0, "Smith", "John", "M"));
        ASSERT_TRUE(b.individualText("", "Ghost", "Nobody", "M"));
        ASSERT_TRUE(b.individualText("   1a2", "Odd", "One", "F"));
        ASSERT_TRUE(b.add(kRelationshipTable, {idText(3), "", "", ""}));
        ASSERT_TRUE(b.add(kRelationshipTable, {idText(4), "", "", ""}));
        ASSERT_TRUE(b.add(kRelationshipTable, {idText(5), "a", "", ""}));
        ASSERT_TRUE(b.add(kRelationshipTable, {"", idText(0), "", ""}));
        ASSERT_TRUE(b.add(kRelationshipTable, {idText(2), idText(0), "       1x", ""}));
        ASSERT_TRUE(b.add(kRelationshipTable, {"  7-", idText(0), "", ""}));
        ASSERT_TRUE(b.add(kSpouseTable, {idText(1), idText(0), "1900", "London", ""}));
        ASSERT_TRUE(b.add(kSpouseTable, {"", idText(0), "1901", "", ""}));
        ASSERT_TRUE(b.add(kSpouseTable, {idText(0), "", "1902", "", ""}));
        ASSERT_TRUE(b.add(kSpouseTable, {idText(0), "  1b", "1903", "", ""}));
        ASSERT_TRUE(b.add(kEventTable, {"", "BIRT", "1", "x"}));
        ASSERT_TRUE(b.add(kEventTable, {idText(0), "BIRT", "2", "y"}));
        ASSERT_TRUE(b.add(kEventTable, {"0z", "DEAT", "3", "z"}));
    }
    ASSERT_EQ(ReindexFamily(), 1);
    EXPECT_TRUE(messages.boxes.empty()) << messages.boxes[0].text;
    EXPECT_EQ(messages.hints, std::vector<std::string>{"Database has been re-indexed"});
    EXPECT_EQ(messages.busy, (std::vector<bool>{true, false}));
    EXPECT_TRUE(family().databaseOpen);
    CloseFamily();

    // Empty ids deleted; every other character than digits and spaces blanked,
    // the rest of the field and of the record unchanged.
    Records people = readTable(base("IndiviDB"));
    EXPECT_EQ(column(people, kIndividualId), (Column{idText(0), "   1 2"}));
    EXPECT_EQ(column(people, kName), (Column{"John", "One"}));

    // No child or no parent at all: deleted, the two neighbours included.  A
    // father of one letter becomes one space, which is no empty field.
    Records links = readTable(base("RelatiDB"));
    EXPECT_EQ(links, (Records{{idText(5), " ", "", ""},
                              {idText(2), idText(0), "       1 ", ""},
                              {"  7 ", idText(0), "", ""}}));

    Records spouses = readTable(base("SpouseDB"));
    EXPECT_EQ(column(spouses, kSpsIndividualId), (Column{idText(0), "  1 "}));
    EXPECT_EQ(column(spouses, kDateMarried), (Column{"1900", "1903"}));

    Records events = readTable(base("MscDtaDB"));
    EXPECT_EQ(column(events, kMdIndividualId), (Column{idText(0), "0 "}));
    EXPECT_EQ(column(events, kMdPlace), (Column{"y", "z"}));
}

TEST_F(Reindex, TwiceInARowChangesNothingTheSecondTime)
{
    {
        FamilyBuilder b(dir());
        ASSERT_TRUE(b.open());
        ASSERT_TRUE(b.individual(0, "Smith", "John", "M"));
        ASSERT_TRUE(b.individualText("", "Ghost", "Nobody", "M"));  // cleaning deletes it
        ASSERT_TRUE(b.individualText("  1x", "Odd", "One", "F"));   // and rewrites this
        ASSERT_TRUE(b.parents(0, 1, std::nullopt));
    }
    ASSERT_EQ(ReindexFamily(), 1);
    CloseFamily();
    auto first = snapshot(dir());
    ASSERT_EQ(ReindexFamily(), 1);
    CloseFamily();
    EXPECT_EQ(snapshot(dir()), first);
}

TEST_F(Reindex, RestoresDeletedIndexFilesWithTheSameEntries)
{
    buildFamily(dir());
    auto listings = [&] {
        std::vector<Records> all;
        FamilyDatabase& f = family();
        for (auto [db, index] : {std::pair{f.individuals(), f.indiviID},
                                 {f.individuals(), f.indiviNM}, {f.relationships(), f.relatiID},
                                 {f.relationships(), f.idvFathr}, {f.relationships(), f.idvMothr},
                                 {f.relationships(), f.fathrIdv}, {f.relationships(), f.mothrIdv},
                                 {f.spouses(), f.idvSpous}, {f.spouses(), f.spousIdv},
                                 {f.events(), f.idvMD}})
            all.push_back(listIndex(db, index));
        return all;
    };
    ASSERT_EQ(OpenFamilyTables(), 1);
    std::vector<Records> before = listings();
    CloseFamily();
    for (const char* idx : {"INDIVIDB.IDX", "RELATIDB.IDX", "SPOUSEDB.IDX", "MSCDTADB.IDX"})
        std::filesystem::remove(tmp.file(idx));

    ASSERT_EQ(ReindexFamily(), 1);
    EXPECT_EQ(listings(), before);
    EXPECT_EQ(before[0].size(), 4u);
    CloseFamily();
    EXPECT_TRUE(CheckFamilyDatabase(dir()).empty());
}

// What a crash can leave: each case damages a clean family; re-index keeps
// every complete record and leaves a database the check finds clean.
TEST_F(Reindex, RepairsWhatACrashLeaves)
{
    struct Case {
        const char* name;
        void (*damage)(const TempDir&);
        std::vector<size_t> counts;  // live records per table afterwards
        const char* says;            // the start of the box telling of a cut, or ""
    } cases[] = {
        {"last record cut short",
         [](const TempDir& t) {
             std::string b = readBytes(t.file("MSCDTADB.DB"));
             writeBytes(t.file("MSCDTADB.DB"), b.substr(0, b.size() - 3));
         },
         {4, 2, 2, 1}, "MscDtaDB: an incomplete record of "},
        {"a length word cut in half",
         [](const TempDir& t) {
             writeBytes(t.file("SPOUSEDB.DB"), readBytes(t.file("SPOUSEDB.DB")) + "\x10");
         },
         {4, 2, 2, 2}, "SpouseDB: an incomplete record of 1 bytes"},
        {"zeros at the end",
         [](const TempDir& t) {
             writeBytes(t.file("RELATIDB.DB"),
                        readBytes(t.file("RELATIDB.DB")) + std::string(100, '\0'));
         },
         {4, 2, 2, 2}, "RelatiDB: an incomplete record of 100 bytes"},
        {"index file cut short",
         [](const TempDir& t) {
             writeBytes(t.file("SPOUSEDB.IDX"), readBytes(t.file("SPOUSEDB.IDX")).substr(0, 600));
         },
         {4, 2, 2, 2}, ""},
        {"index file overwritten",
         [](const TempDir& t) { writeBytes(t.file("MSCDTADB.IDX"), std::string(1024, '\xab')); },
         {4, 2, 2, 2}, ""},
        {"index files missing",
         [](const TempDir& t) {
             for (const char* idx : {"INDIVIDB.IDX", "RELATIDB.IDX", "SPOUSEDB.IDX"})
                 std::filesystem::remove(t.file(idx));
         },
         {4, 2, 2, 2}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        SetDBPath(t.dir());
        buildFamily(t.dir());
        c.damage(t);
        EXPECT_FALSE(CheckFamilyDatabase(t.dir()).empty());
        messages.clear();
        ASSERT_EQ(ReindexFamily(), 1);
        CloseFamily();
        if (*c.says) {
            ASSERT_EQ(messages.boxes.size(), 1u);
            EXPECT_TRUE(messages.boxes[0].text.starts_with(c.says)) << messages.boxes[0].text;
            EXPECT_EQ(messages.boxes[0].caption, " Information ");
        } else {
            EXPECT_TRUE(messages.boxes.empty());
        }
        EXPECT_EQ(counts(t.dir()), c.counts);
        auto problems = CheckFamilyDatabase(t.dir());
        EXPECT_TRUE(problems.empty()) << problems[0];
    }
}

TEST_F(Reindex, StaleFreeSpaceMapNeverCostsARecord)
{
    // Records A, B, C; B deleted (the map lists its block as free); the index
    // file copied; D added into B's block; the old index file put back.  Its
    // map still calls D's block free.  The cleaning then deletes C (empty id),
    // whose block touches D's: merged with the "free" block, D would be gone.
    {
        FamilyBuilder b(dir());
        ASSERT_TRUE(b.open());
        ASSERT_TRUE(b.individual(0, "Smith", "Abe", "M"));
        ASSERT_TRUE(b.individual(1, "Smith", "Ben", "M"));
        ASSERT_TRUE(b.individualText("", "Smith", "Cid", "M"));
        ASSERT_EQ(FindIndividual(1, family().lookupIndividual), 2);
        ASSERT_EQ(isam::isamdelete(family().individuals(), family().indiviID), 1);
    }
    std::string staleIndex = readBytes(tmp.file("INDIVIDB.IDX"));
    {
        FamilyBuilder b(dir());
        ASSERT_TRUE(b.open());
        ASSERT_TRUE(b.individual(2, "Smith", "Dan", "M"));
    }
    writeBytes(tmp.file("INDIVIDB.IDX"), staleIndex);

    ASSERT_EQ(ReindexFamily(), 1);
    CloseFamily();
    EXPECT_EQ(column(readTable(base("IndiviDB")), kName), (Column{"Abe", "Dan"}));
    EXPECT_TRUE(CheckFamilyDatabase(dir()).empty());
}

// A failure in the middle: the data files stay as they were, the database
// opens again, and a later re-index repairs the index files.
TEST_F(Reindex, FailedStepLeavesEveryDataFileIntact)
{
    using Op = io::FaultyFileSystem::Op;
    struct Case {
        const char* name;
        io::FaultyFileSystem::Rule rule;
    } cases[] = {
        {"new index file cannot be written", {Op::Write, "SPOUSEDB.IDX", 0, -1}},
        {"data file cannot be read", {Op::Read, "RELATIDB.DB", 0, -1}},
        {"data file cannot be opened", {Op::Open, "MSCDTADB.DB", 0, -1}},
        {"index file cannot be committed", {Op::Sync, "RELATIDB.IDX", 0, -1}},
        {"index file cannot be created", {Op::Open, "INDIVIDB.IDX", 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        SetDBPath(t.dir());
        buildFamily(t.dir());
        auto before = dataFiles(t.dir());
        messages.clear();
        {
            io::FaultyFileSystem faulty;
            faulty.addRule(c.rule);
            io::ScopedFileSystem fs(faulty);
            EXPECT_EQ(ReindexFamily(), 0);
            CloseFamily();
            EXPECT_GT(faulty.fired(), 0);
        }
        EXPECT_TRUE(sawBox("Re-Index Failed. Exit and restart KINFOLD."));
        EXPECT_FALSE(sawHint("Database has been re-indexed"));
        EXPECT_EQ(messages.busy.back(), false);
        EXPECT_EQ(dataFiles(t.dir()), before);

        // "Exit and restart": an index file whose blocks could not be written
        // stays open in the record manager until it shuts down.
        isam::isamexit();
        ASSERT_EQ(OpenFamilyTables(TableOpen::OpenExisting), 1);
        CloseFamily();
        messages.clear();
        ASSERT_EQ(ReindexFamily(), 1) << ::testing::PrintToString(messages.texts());
        CloseFamily();
        EXPECT_EQ(counts(t.dir()), (std::vector<size_t>{4, 2, 2, 2}));
        auto problems = CheckFamilyDatabase(t.dir());
        EXPECT_TRUE(problems.empty()) << problems[0];
    }
}

TEST_F(Reindex, IndexThatCannotBeAddedIsAFailure)
{
    // An individuals' table without SURNAME (the 2.x layout): the name index
    // cannot be added.
    buildFamily(dir());
    std::filesystem::remove(tmp.file("INDIVIDB.DB"));
    std::filesystem::remove(tmp.file("INDIVIDB.IDX"));
    ASSERT_TRUE(makeTable(base("IndiviDB"),
                          {"INDIVIDUALID", "NAME", "DATEBORN", "PLACEBORN", "DATECHRISTENED",
                           "PLACECHRISTENED", "DATEMARRIED", "PLACEMARRIED", "DATEDIED",
                           "PLACEDIED", "DATEBURIED", "PLACEBURIED", "NOTES", "SEX"},
                          {{idText(0), "John", "", "", "", "", "", "", "", "", "", "", "", "M"}}));
    EXPECT_EQ(ReindexFamily(), 0);
    EXPECT_TRUE(sawBox("Re-Index Failed. Exit and restart KINFOLD."));
    EXPECT_FALSE(sawHint("Database has been re-indexed"));
    // The other tables are re-indexed and the family is open again.
    EXPECT_TRUE(family().databaseOpen);
    EXPECT_NE(family().indiviID, nullptr);
    EXPECT_EQ(family().indiviNM, nullptr);
}

TEST(DataFileTail, BlocksAreWalkedFromTheDataStart)
{
    // Header: D = 2, N = 1, "A\0"; then a record "x\0" (length 2) and a free
    // block of 3 bytes.
    const std::string good("\x02\x00\x01\x00" "A\0" "\x02\x00" "x\0" "\xfd\xff" "abc", 15);
    struct Case {
        const char* name;
        std::string file;
        bool cut;
        int64_t cutAt;
        bool zeroInside;
        bool headerDamaged;
    } cases[] = {
        {"sound", good, false, 0, false, false},
        {"record runs past the end", good + std::string("\x09\x00" "abc", 5), true, 15, false,
         false},
        {"half a length word", good + "\x01", true, 15, false, false},
        {"free block runs past the end", good + std::string("\xf0\xff", 2), true, 15, false,
         false},
        {"zero tail", good + std::string(7, '\0'), true, 15, false, false},
        {"zero word with data behind it", good + std::string("\0\0\x02\x00" "y\0", 6), false, 0,
         true, false},
        {"record half copied into reserved space", good + std::string("\0\0yz", 4) + std::string(70000, '\0'),
         true, 15, false, false},
        {"zero word, data, then fewer zeros than a record",
         good + std::string("\0\0yz", 4) + std::string(40000, '\0'), false, 0, true, false},
        {"zero word, data after a record's length",
         good + std::string(32800, '\0') + "y" + std::string(70000, '\0'), false, 0, true, false},
        {"header longer than the file", std::string("\x40\x00\x01\x00" "A\0", 6), false, 0, false,
         true},
        {"shorter than a header", std::string("\x02", 1), false, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t;
        writeBytes(t.file("T.DB"), c.file);
        TailRepair dry;
        ASSERT_TRUE(RepairDataFileTail(t.file("T.DB"), dry, true));
        EXPECT_EQ(readBytes(t.file("T.DB")), c.file);
        TailRepair rep;
        ASSERT_TRUE(RepairDataFileTail(t.file("T.DB"), rep));
        for (const TailRepair* r : {&dry, &rep}) {
            EXPECT_EQ(r->cut, c.cut);
            EXPECT_EQ(r->zeroWordInside, c.zeroInside);
            EXPECT_EQ(r->headerDamaged, c.headerDamaged);
            if (c.cut) {
                EXPECT_EQ(r->cutAt, c.cutAt);
                EXPECT_EQ(r->cutBytes, int64_t(c.file.size()) - c.cutAt);
            }
        }
        EXPECT_EQ(readBytes(t.file("T.DB")), c.cut ? c.file.substr(0, size_t(c.cutAt)) : c.file);
    }
}
