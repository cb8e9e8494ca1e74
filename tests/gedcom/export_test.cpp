// The text of small exports: INDI and FAM records, FAMS and FAMC, notes,
// the divorce's tag, families with a missing parent, the generations limit
// and the siblings rules, cancel and failing writes.
#include "../support/gedcom_fixture.h"

#include "btree/fileio.h"
#include "gedcom/export.h"
#include "genealogy/family.h"
#include "genealogy/strings.h"

#include <gtest/gtest.h>


using namespace kinfold;
using namespace kinfold::gedcom;
using genealogy::kDateBorn;
using genealogy::kNotes;
using genealogy::kPlaceBorn;

namespace {

const char* const kHeader = "0 HEAD\r\n1 SOUR KINFOLD3.0\r\n1 DEST ANSTFILE\r\n1 SUBM @SUBM@\r\n"
                            "1 GEDC\r\n2 VERS 5.5.1\r\n2 FORM LINEAGE-LINKED\r\n1 CHAR UTF-8\r\n"
                            "0 @SUBM@ SUBM\r\n1 NAME GEDCOM Records\r\n";

class ExportTest : public test::GedcomFamilyFixture {
protected:
    std::string file() const { return m_dir + "/out.ged"; }

    std::string exportAll()
    {
        NoProgress p;
        ExportResult r = ExportAll(genealogy::family(), file(), p);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.message, genealogy::kMsgExportComplete);
        return readFile(file());
    }
    std::string exportTree(int centre, unsigned limit)
    {
        NoProgress p;
        ExportResult r = ExportFamilyTree(genealogy::family(), file(), id(centre), limit, p);
        EXPECT_EQ(r.result, 1);
        return readFile(file());
    }
    // The ids of the INDI records of an export, in file order.
    static std::vector<std::string> indiIds(const std::string& text)
    {
        std::vector<std::string> ids;
        for (size_t at = 0; (at = text.find("@ INDI\r\n", at)) != std::string::npos; ++at) {
            size_t open = text.rfind("0 @", at);
            ids.push_back(text.substr(open + 3, at - open - 3));
        }
        return ids;
    }
};

}  // namespace

TEST_F(ExportTest, CoupleWithChildEventsNoteAndDivorce)
{
    person(0, "Smith", "John", "M",
           {{kDateBorn, "1 JAN 1900"}, {kPlaceBorn, "York"}, {kNotes, "Hello world\r\nand more"}});
    person(1, "Jones", "Mary", "F");
    person(2, "Smith", "Ann", "F");
    parents(2, 0, 1);
    marry(0, 1, "1920", "Leeds");
    event(0, "DIV ", "");
    event(0, "BAPM", "2 JAN 1900");
    EXPECT_EQ(exportAll(), std::string(kHeader) + "0 @0@ INDI\r\n"
                                                  "1 NAME John /Smith/\r\n"
                                                  "1 SEX M\r\n"
                                                  "1 BIRT\r\n2 DATE 1 JAN 1900\r\n2 PLAC York\r\n"
                                                  "1 BAPM\r\n2 DATE 2 JAN 1900\r\n"
                                                  "1 DIV\r\n"
                                                  "1 NOTE Hello world\r\n2 CONT and more\r\n"
                                                  "1 FAMS @0-1@\r\n"
                                                  "0 @1@ INDI\r\n"
                                                  "1 NAME Mary /Jones/\r\n"
                                                  "1 SEX F\r\n"
                                                  "1 FAMS @0-1@\r\n"
                                                  "0 @2@ INDI\r\n"
                                                  "1 NAME Ann /Smith/\r\n"
                                                  "1 SEX F\r\n"
                                                  "1 FAMC @0-1@\r\n"
                                                  "0 @0-1@ FAM\r\n"
                                                  "1 HUSB @0@\r\n"
                                                  "1 WIFE @1@\r\n"
                                                  "1 MARR\r\n2 DATE 1920\r\n2 PLAC Leeds\r\n"
                                                  "1 CHIL @2@\r\n"
                                                  "0 TRLR\r\n");
}

TEST_F(ExportTest, MissingMotherNamelessIndividualAndChildlessCouple)
{
    person(7, "Baker", "Tom", "M");
    person(8, "", "");  // no name, no events: still its INDI line
    person(9, "Baker", "Sue", "F");
    person(10, "Hall", "Eve", "F");
    parents(8, 7, -1);
    parents(9, 7, -1);
    marry(7, 10);  // no date or place: no MARR
    EXPECT_EQ(exportAll(), std::string(kHeader) +
                               "0 @7@ INDI\r\n1 NAME Tom /Baker/\r\n1 SEX M\r\n"
                               "1 FAMS @7-@\r\n1 FAMS @7-10@\r\n"
                               "0 @8@ INDI\r\n1 FAMC @7-@\r\n"
                               "0 @9@ INDI\r\n1 NAME Sue /Baker/\r\n1 SEX F\r\n1 FAMC @7-@\r\n"
                               "0 @10@ INDI\r\n1 NAME Eve /Hall/\r\n1 SEX F\r\n1 FAMS @7-10@\r\n"
                               "0 @7-@ FAM\r\n1 HUSB @7@\r\n1 CHIL @8@\r\n1 CHIL @9@\r\n"
                               "0 @7-10@ FAM\r\n1 HUSB @7@\r\n1 WIFE @10@\r\n"
                               "0 TRLR\r\n");
}

TEST_F(ExportTest, StoredTextIsWrittenAsValidGedcomLines)
{
    // Windows-1252 of an older database, blanks around a name, a line break
    // and an "@" in a place, a sex written out, a note longer than a line.
    person(0, "M\xFCller", " Zo\xC3\xAB ", "female",
           {{kPlaceBorn, "two\r\nlines @ home"}, {kNotes, std::string(300, 'x') + " y"}});
    person(1, "", "Nobody", "X");
    EXPECT_EQ(exportAll(), std::string(kHeader) +
                               "0 @0@ INDI\r\n1 NAME Zo\xC3\xAB /M\xC3\xBCller/\r\n1 SEX F\r\n"
                               "1 BIRT\r\n2 PLAC two  lines @@ home\r\n"
                               "1 NOTE " +
                               std::string(248, 'x') + "\r\n2 CONC " + std::string(52, 'x') +
                               " y\r\n"
                               "0 @1@ INDI\r\n1 NAME Nobody\r\n1 SEX U\r\n"
                               "0 TRLR\r\n");
}

TEST_F(ExportTest, NoLineIsLongerThan255Bytes)
{
    // Long names, places, dates, notes and an event tag an import kept long.
    std::string words;
    for (int i = 0; i < 200; ++i)
        words += "w\xC3\xB6rd" + std::to_string(i) + (i % 7 ? " " : "\r\n");
    person(
        0, std::string(200, 's'), std::string(200, 'g'), "M",
        {{kDateBorn, std::string(300, 'd')}, {kPlaceBorn, words}, {kNotes, words + std::string(600, '@')}});
    event(0, "BAPM" + std::string(400, 'x'), "1900", std::string(400, 'p'));
    std::string text = exportAll();
    size_t lines = 0;
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
         start = end + 2, ++lines)
        EXPECT_LE(end - start, kMaxLineBytes) << text.substr(start, 40);
    EXPECT_GT(lines, 40u);
    // The tag too long for a line is written as an event of that type.
    EXPECT_NE(text.find("1 EVEN\r\n2 TYPE BAPMxxx"), std::string::npos);
}

TEST_F(ExportTest, EachCoupleIsOneFamilyWhateverTheSexes)
{
    // Couple i is a = 10i and b = 10i + 1; b comes first in name order, so
    // that the side the export meets first does not decide.
    struct Case {
        const char* name;
        std::string sexA, sexB;
        int childOf;  // -1 no child; 0 a child with father a, mother b; 1 the other way
        bool aFirst;  // HUSB a, WIFE b
    } cases[] = {
        {"man and woman", "M", "F", -1, true},
        {"woman and man", "F", "M", -1, false},
        {"two men", "M", "M", -1, true},
        {"two women", "F", "F", -1, true},
        {"no sexes", "", "", -1, true},
        {"two men, their child's record names b father", "M", "M", 1, false},
        {"two women, their child's record names a father", "F", "F", 0, true},
    };
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        person(10 * i, "Z", "a", c.sexA);
        person(10 * i + 1, "A", "b", c.sexB);
        marry(10 * i, 10 * i + 1, "1900");
        if (c.childOf >= 0) {
            person(10 * i + 2, "Z", "child");
            parents(10 * i + 2, 10 * i + c.childOf, 10 * i + 1 - c.childOf);
        }
    }
    std::string text = exportAll();
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::string a = std::to_string(10 * i), b = std::to_string(10 * i + 1);
        std::string family = c.aFirst ? "@" + a + "-" + b + "@" : "@" + b + "-" + a + "@";
        std::string other = c.aFirst ? "@" + b + "-" + a + "@" : "@" + a + "-" + b + "@";
        EXPECT_EQ(count("0 " + family + " FAM\r\n"), 1u);
        EXPECT_EQ(count(other), 0u);
        EXPECT_EQ(count("1 FAMS " + family + "\r\n"), 2u);  // one for each partner
        EXPECT_EQ(count("1 MARR\r\n2 DATE 1900\r\n"), std::size(cases));
        std::string head = "0 " + family + " FAM\r\n1 HUSB @" + (c.aFirst ? a : b) + "@\r\n1 WIFE @" +
                           (c.aFirst ? b : a) + "@\r\n";
        EXPECT_NE(text.find(head), std::string::npos) << head;
        if (c.childOf >= 0) {
            EXPECT_EQ(count("1 FAMC " + family + "\r\n"), 1u);
        }
    }
}

TEST_F(ExportTest, PointersToIndividualsWithoutARecordAreLeftOut)
{
    // A father id with no individual (a damaged or half-deleted family).
    person(3, "Lost", "child", "F");
    parents(3, 99, -1);
    EXPECT_EQ(exportAll(), std::string(kHeader) +
                               "0 @3@ INDI\r\n1 NAME child /Lost/\r\n1 SEX F\r\n1 FAMC @99-@\r\n"
                               "0 @99-@ FAM\r\n1 CHIL @3@\r\n"
                               "0 TRLR\r\n");
}

TEST_F(ExportTest, EveryoneIsWrittenTheSameWhenTheOrderedWalksCannotBeTaken)
{
    // The export of everyone reads individuals, events and marriages in one
    // walk of their id indexes, and searches them once a key is not an id in
    // its stored form; with a relationship record of such an id it keeps its
    // rows in ExprtRef and searches throughout.  Records of odd ids that name
    // no one written change nothing in the file, whichever way it is made.
    person(5, "Smith", "John", "M", {{kDateBorn, "1900"}, {kNotes, "a\nb"}});
    person(7, "Jones", "Mary", "F");
    person(12, "Smith", "Ann", "F");
    person(12, "Smith", "Ann's double", "F");  // the first of equal ids is written
    person(30, "Baker", "Tom", "M");
    parents(12, 5, 7);
    parents(30, 99, -1);  // a father with no record
    marry(5, 7, "1920", "Leeds");
    marry(30, 12);
    event(5, "DIV ", "1930");
    event(7, "BAPM", "1901");
    event(7, "DEAT", "1970", "York");
    event(12, "BAPM", "1925");
    event(41, "BAPM", "1925");  // an event of no one
    const std::string expected = exportAll();
    EXPECT_NE(expected.find("0 @12@ INDI\r\n1 NAME Ann /Smith/\r\n"), std::string::npos);
    EXPECT_NE(expected.find("1 MARR\r\n2 DATE 1920\r\n2 PLAC Leeds\r\n"), std::string::npos);
    EXPECT_NE(expected.find("1 BAPM\r\n2 DATE 1925\r\n1 FAMS @30-12@\r\n"), std::string::npos);

    struct Case {
        const char* name;
        isam::ISAMDB* table;
        std::vector<std::string> record;
    } cases[] = {
        // Sorts between the events of 7 and of 12 (between 9 and 10).
        {"an event of an id one blank short", genealogy::family().events(), {"      1", "BAPM", "1", ""}},
        // Sorts right after the events of 7: ends their run.
        {"an event of an id with a blank after it",
         genealogy::family().events(),
         {"       7 ", "BURI", "2", ""}},
        {"a relationship of an id with a leading zero",
         genealogy::family().relationships(),
         {"00000005", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        add(c.table, c.record);
        EXPECT_EQ(exportAll(), expected);
    }
}

TEST_F(ExportTest, EveryoneIsWrittenTheSameFromThePreloadedTablesAsFromTheIndexes)
{
    // Couples of every order rule, children of one parent, a partner and a
    // father with no record.  The export of everyone answers from tables of
    // the whole family: found by a table of starts while the ids are dense,
    // by binary search once an id lies far beyond the others.  A relationship
    // record whose child id is not in its stored form (it names no one
    // written) sends the export through the indexes and ExprtRef: the same
    // file.
    struct Case {
        const char* name;
        int base;
    } cases[] = {{"dense ids", 0}, {"sparse ids", 50'000'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto n = [&](int i) { return c.base + i; };
        person(n(1), "Able", "a", "M");
        person(n(2), "Bell", "b", "F");
        person(n(3), "Able", "child of a and b");
        parents(n(3), n(1), n(2));
        marry(n(1), n(2), "1900");
        person(n(4), "Dale", "d", "M");
        person(n(5), "Eyre", "e", "M");
        person(n(6), "Dale", "child of e and d");
        parents(n(6), n(5), n(4));
        marry(n(4), n(5));
        person(n(7), "Gray", "g", "F");
        marry(n(7), n(8));  // 8 has no record
        person(n(9), "Ives", "i", "F");
        person(n(10), "Jude", "j", "F");
        person(n(11), "Ives", "child of i and j");
        person(n(12), "Jude", "child of j and i");
        parents(n(11), n(9), n(10));
        parents(n(12), n(10), n(9));
        marry(n(10), n(9), "", "Leeds");
        person(n(13), "Kent", "only a father", "F");
        parents(n(13), n(99), -1);
        const std::string fromTables = exportAll();
        EXPECT_NE(fromTables.find("0 @" + std::to_string(n(13)) + "@ INDI"), std::string::npos);

        isam::ISAMDB* relationships = genealogy::family().relationships();
        add(relationships, {"x", "", "", ""});
        EXPECT_EQ(exportAll(), fromTables);
        ASSERT_TRUE(genealogy::findExact(relationships, genealogy::family().relatiID, "x"));
        ASSERT_EQ(isam::isamdelete(relationships, genealogy::family().relatiID), 1);
    }
}

// Grandparents 0 and 1 with children 2 and 3; 2 and 4 are the parents of 5
// (the centre) and 6; 5 is married to 7; 8 is a child of 3; 9 is married to
// 3.
class GenerationsTest : public ExportTest {
protected:
    void SetUp() override
    {
        ExportTest::SetUp();
        if (HasFatalFailure())
            return;
        person(0, "A", "grandfather", "M");
        person(1, "A", "grandmother", "F");
        person(2, "A", "father", "M");
        person(3, "A", "uncle", "M");
        person(4, "B", "mother", "F");
        person(5, "A", "centre", "M");
        person(6, "A", "sister", "F");
        person(7, "C", "wife", "F");
        person(8, "A", "cousin", "F");
        person(9, "D", "aunt", "F");
        parents(2, 0, 1);
        parents(3, 0, 1);
        parents(5, 2, 4);
        parents(6, 2, 4);
        parents(8, 3, 9);
        marry(0, 1);
        marry(2, 4, "1950");
        marry(5, 7);
        marry(3, 9);
    }
};

TEST_F(GenerationsTest, TheLimitAndTheSiblingsRulesChooseWhoIsWritten)
{
    struct Case {
        unsigned limit;
        std::vector<std::string> ids;
    } cases[] = {
        // The centre, its sister and its wife; the parents are one
        // generation beyond the limit.
        {1, {"5", "6", "7"}},
        // Parents, the father's brother with his wife; not the cousin
        // (descendants are followed only as siblings).
        {2, {"2", "3", "4", "5", "6", "7", "9"}},
        {kAllGenerations, {"0", "1", "2", "3", "4", "5", "6", "7", "9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        EXPECT_EQ(indiIds(exportTree(5, c.limit)), c.ids);
    }
}

TEST_F(GenerationsTest, OneGenerationPointsOnlyAtRecordsInTheFile)
{
    EXPECT_EQ(exportTree(5, 1),
              std::string(kHeader) +
                  "0 @5@ INDI\r\n1 NAME centre /A/\r\n1 SEX M\r\n1 FAMS @5-7@\r\n1 FAMC @2-4@\r\n"
                  "0 @6@ INDI\r\n1 NAME sister /A/\r\n1 SEX F\r\n1 FAMC @2-4@\r\n"
                  "0 @7@ INDI\r\n1 NAME wife /C/\r\n1 SEX F\r\n1 FAMS @5-7@\r\n"
                  // The parents are not in the file: no HUSB or
                  // WIFE line points at them, nor a MARR without
                  // partners.
                  "0 @2-4@ FAM\r\n1 CHIL @5@\r\n1 CHIL @6@\r\n"
                  "0 @5-7@ FAM\r\n1 HUSB @5@\r\n1 WIFE @7@\r\n"
                  "0 TRLR\r\n");
}

TEST_F(GenerationsTest, NoExportWithoutCentreOrLimit)
{
    NoProgress p;
    EXPECT_EQ(ExportFamilyTree(genealogy::family(), file(), "", kAllGenerations, p).result, 0);
    EXPECT_EQ(ExportFamilyTree(genealogy::family(), file(), id(5), 0, p).result, 0);
    EXPECT_FALSE(std::filesystem::exists(file()));
    // The work table is gone after every export.
    exportTree(5, kAllGenerations);
    for (const auto& e : std::filesystem::directory_iterator(m_dir))
        EXPECT_EQ(e.path().filename().string().find("EXPRTREF"), std::string::npos) << e.path();
}

TEST_F(GenerationsTest, ACancelledExportWritesOnlyHeaderAndTrailer)
{
    CancelAfter cancel(3);
    ExportResult r = ExportAll(genealogy::family(), file(), cancel);
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.message, genealogy::kMsgExportAborted);
    EXPECT_EQ(r.gathered, 3u);
    EXPECT_EQ(readFile(file()), std::string(kHeader) + "0 TRLR\r\n");
}

TEST_F(GenerationsTest, AFailedWriteIsNotReportedAsComplete)
{
    struct Case {
        const char* name;
        io::FaultyFileSystem::Rule rule;
    } cases[] = {
        {"write fails", {io::FaultyFileSystem::Op::Write, "out.ged", 0, -1}},
        {"short write",
         {io::FaultyFileSystem::Op::Write, "out.ged", 0, 1, io::FaultyFileSystem::Effect::Short, 10}},
        {"close fails", {io::FaultyFileSystem::Op::Close, "out.ged", 0, 1}},
        {"sync fails", {io::FaultyFileSystem::Op::Sync, "out.ged", 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        io::FaultyFileSystem faulty;
        faulty.addRule(c.rule);
        ExportResult r;
        {
            io::ScopedFileSystem scope(faulty);
            NoProgress p;
            r = ExportAll(genealogy::family(), file(), p);
        }
        EXPECT_GT(faulty.fired(), 0);
        EXPECT_EQ(r.result, 0);
        EXPECT_TRUE(r.writeFailed);
        EXPECT_NE(r.message, genealogy::kMsgExportComplete);
        EXPECT_EQ(r.error.rfind("cannot write " + file() + ": ", 0), 0u) << r.error;
    }
}

TEST_F(GenerationsTest, AnExportIsCompleteOnlyWhenItsFileHoldsEveryone)
{
    // The work table's data file fails from its n-th write on: the export
    // either holds all ten individuals or is not called complete and says
    // why.  Run twice: as the family is, where the export of everyone keeps
    // its rows in memory, and with a relationship record whose child id is
    // not in its stored form (it names no individual and changes nothing in
    // the file), which makes the export add every row to ExprtRef, the path
    // where a failing disk loses individuals.
    for (bool rowsOnDisk : {false, true}) {
        SCOPED_TRACE(rowsOnDisk ? "rows in ExprtRef" : "rows in memory");
        if (rowsOnDisk)
            add(genealogy::family().relationships(), {"x", "", "", ""});
        int incomplete = 0;
        for (int skip = 0; skip < 20; ++skip) {
            SCOPED_TRACE("writes before the failure: " + std::to_string(skip));
            io::FaultyFileSystem faulty;
            faulty.addRule({io::FaultyFileSystem::Op::Write, "EXPRTREF.DB", skip, -1});
            ExportResult r;
            {
                io::ScopedFileSystem scope(faulty);
                NoProgress p;
                r = ExportAll(genealogy::family(), file(), p);
            }
            if (r.result == 1) {
                EXPECT_EQ(indiIds(readFile(file())).size(), 10u);
                EXPECT_EQ(r.error, "");
            } else {
                EXPECT_NE(r.message, genealogy::kMsgExportComplete);
                EXPECT_FALSE(r.error.empty());
                incomplete += r.error.starts_with("cannot export whole: ");
            }
        }
        if (rowsOnDisk) {
            EXPECT_GT(incomplete, 0);
        }
    }
}

TEST_F(GenerationsTest, AnExportThatCannotStartNamesTheCause)
{
    std::filesystem::create_directory(m_dir + "/adir");
    struct Case {
        const char* name;
        std::string file;
        std::string error;
    } cases[] = {
        {"a directory", m_dir + "/adir", "cannot create " + m_dir + "/adir: Is a directory"},
        {"no such directory", m_dir + "/none/out.ged",
         "cannot create " + m_dir + "/none/out.ged: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoProgress p;
        ExportResult r = ExportAll(genealogy::family(), c.file, p);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.error, c.error);
    }
    // The work table cannot be created: named too, and the file stays empty.
    io::FaultyFileSystem faulty;
    faulty.addRule({io::FaultyFileSystem::Op::Open, "EXPRTREF.DB", 0, -1});
    ExportResult r;
    {
        io::ScopedFileSystem scope(faulty);
        NoProgress p;
        r = ExportAll(genealogy::family(), file(), p);
    }
    EXPECT_GT(faulty.fired(), 0);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.error.rfind("cannot create the work table ExprtRef in " + m_dir + "/: ", 0), 0u) << r.error;
    EXPECT_EQ(readFile(file()), "");
}
