// Import: what each record stores, the parser's rules inside records, the
// order of FAM and INDI records, the TRLR and abort rules, failures.
#include "../support/forwarding_filesystem.h"
#include "../support/gedcom_fixture.h"
#include "oddinputs.h"

#include "btree/fileio.h"
#include "gedcom/import.h"
#include "genealogy/family.h"
#include "genealogy/strings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

using namespace kinfold;
using namespace kinfold::gedcom;

namespace {

// Feeds GEDCOM text to the importer and compares what the family's tables then hold, and what the
// ImportResult says, with expected values. Text goes in through import() or a direct
// ImportGedcomBytes or ImportGedcom call, and comes back as one string per record with its fields
// parted by "|". The open family behind genealogy::family() is shared state: new individuals take
// ids after the highest stored one, so a test that runs several cases either calls emptyFamily()
// between them or allows for the rows already there. Tests that install a file system replace a
// global one and must put it back before their own object goes out of scope.
class ImportTest : public test::GedcomFamilyFixture {
protected:
    ImportResult import(const std::string& text)
    {
        NoProgress p;
        return ImportGedcomBytes(genealogy::family(), text, p);
    }
    std::vector<std::string> individuals()
    {
        return rows(genealogy::family().individuals(), genealogy::family().indiviID);
    }
    std::vector<std::string> links()
    {
        return rows(genealogy::family().relationships(), genealogy::family().relatiID);
    }
    std::vector<std::string> marriages()
    {
        return rows(genealogy::family().spouses(), genealogy::family().idvSpous);
    }
    std::vector<std::string> events() { return rows(genealogy::family().events(), genealogy::family().idvMD); }

    // Empties the family: every table file removed, the tables made anew.
    void emptyFamily()
    {
        // The tables are closed before their files are removed, so no open table is left working
        // on a deleted file. Only the entries of m_dir go, not the directory, because switchTo
        // opens the family there again.
        genealogy::CloseFamily();
        for (const auto& e : std::filesystem::directory_iterator(m_dir))
            std::filesystem::remove(e.path());
        switchTo(m_dir);
    }

    // The tables in the form of test::OddInput: ids replaced by given names.
    struct Tables {
        std::vector<std::string> individuals, links, marriages, events;
    };
    // Reads all four tables back and swaps ids for given names, so expectations need no id
    // numbers. Given names therefore have to differ within one input, or two people look alike in
    // the result. The individuals are read first because the other three tables are translated
    // through the names collected from them.
    Tables tables()
    {
        Tables t;
        std::map<std::string, std::string> names;
        // Keeps empty fields, the last one included: "a||b|" gives "a", "", "b", "". The fixed
        // indexes used below rely on that, since a missing date or place still takes up its
        // position.
        auto split = [](const std::string& r) {
            std::vector<std::string> f;
            size_t start = 0;
            for (size_t bar; (bar = r.find('|', start)) != std::string::npos; start = bar + 1)
                f.push_back(r.substr(start, bar - start));
            f.push_back(r.substr(start));
            return f;
        };
        // An id is eight characters wide, so in "       0|Smith|John|..." characters 0 to 7 are
        // the id, field 2 is the given name, and the text from character 9 on is the record
        // without its id.
        for (const std::string& r : individuals()) {
            names[r.substr(0, 8)] = split(r)[2];
            t.individuals.push_back(r.substr(9));
        }
        // An empty id, as for an unknown parent, shows as "-". An id with no individual behind it
        // gives an empty name instead, so a dangling reference can be told from an absent one.
        auto name = [&](const std::string& id) { return id.empty() ? std::string("-") : names[id]; };
        for (const std::string& r : links()) {
            auto v = split(r);
            // The row holds the child first and then the two parents: child 2 with parents 0 and 1
            // becomes "Ann <- John + Mary" when those are their given names.
            t.links.push_back(name(v[0]) + " <- " + name(v[1]) + " + " + name(v[2]));
        }
        // Holds each marriage row under its two ids in swapped order. The ids have a fixed width,
        // so joining them without a separator cannot make two different pairs look the same.
        std::multiset<std::string> seen;
        for (const std::string& r : marriages()) {
            auto v = split(r);  // SPOUSEID, SPSINDIVIDUALID, date, place
            seen.insert(v[1] + v[0]);
            // A marriage is listed once, from the row whose own individual has the lower id.
            // Comparing the strings gives numeric order because the ids are padded with blanks on
            // the left.
            if (v[1] < v[0])
                t.marriages.push_back(name(v[1]) + " + " + name(v[0]) + "|" + v[2] + "|" + v[3]);
        }
        // Every marriage is stored from both sides, once.
        for (const std::string& r : marriages()) {
            auto v = split(r);
            // For a row "1|0" the set is searched for "1" followed by "0", which only the mirrored
            // row "0|1" can have put there. A count of 0 means the other side is missing, a count
            // of 2 that it was stored twice.
            EXPECT_EQ(seen.count(v[0] + v[1]), 1u) << r;
        }
        for (const std::string& r : events()) {
            auto v = split(r);
            t.events.push_back(name(v[0]) + " " + v[1] + "|" + v[2] + "|" + v[3]);
        }
        return t;
    }
};

// "%8ld" of n followed by the other fields.
std::string row(int n, const std::string& rest) { return genealogy::FormatIndividualId(n) + "|" + rest; }

// Builds a full individual row of 13 fields. `born` is two fields, date and place, with their
// separator inside it, hence the default "|". The seven bars after it leave six empty fields
// before the notes, and the sex comes last.
std::string ind(int n, const std::string& surname, const std::string& name, const std::string& sex = "",
                const std::string& notes = "", const std::string& born = "|")
{
    return row(n, surname + "|" + name + "|" + born + "|||||||" + notes + "|" + sex);
}

// The ids that the first three individuals get in an empty family: numbering starts at 0 and
// follows the order of the INDI records.
const std::string I0 = genealogy::FormatIndividualId(0);
const std::string I1 = genealogy::FormatIndividualId(1);
const std::string I2 = genealogy::FormatIndividualId(2);

}  // namespace

TEST_F(ImportTest, StoresIndividualsEventsMarriagesAndLinks)
{
    ImportResult r = import(
        "0 HEAD\r\n1 SOUR X\r\n"
        "0 @I1@ INDI\r\n1 NAME John /Smith/\r\n1 SEX M\r\n1 BIRT\r\n2 DATE 1 JAN 1900\r\n2 PLAC York\r\n"
        "1 DIV\r\n2 DATE 1930\r\n1 NOTE Hello\r\n2 CONT  world\r\n2 CONC !\r\n1 FAMS @F1@\r\n"
        "0 @I2@ INDI\r\n1 NAME Mary /Jones/\r\n1 SEX F\r\n"
        "0 @I3@ INDI\r\n1 NAME Ann /Smith/\r\n1 FAMC @F1@\r\n"
        "0 @F1@ FAM\r\n1 HUSB @I1@\r\n1 WIFE @I2@\r\n1 MARR\r\n2 DATE 1920\r\n2 PLAC Leeds\r\n1 CHIL @I3@\r\n"
        "0 TRLR\r\n");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.message, genealogy::kMsgImportComplete);
    EXPECT_EQ(r.individuals, 3u);
    EXPECT_EQ(r.families, 1u);
    EXPECT_TRUE(r.warnings.empty());
    // The note shows both ways of continuing a line. CONT adds a line break and then its value,
    // which keeps the second of the two blanks after the tag, while CONC adds its value directly:
    // "Hello", "\r\n world", "!". Birth date and place are fields of the individual's own record
    // and make no event row.
    EXPECT_EQ(individuals(), (std::vector<std::string>{
                                 ind(0, "Smith", "John", "M", "Hello\r\n world!", "1 JAN 1900|York"),
                                 ind(1, "Jones", "Mary", "F"),
                                 ind(2, "Smith", "Ann"),
                             }));
    // The three-letter tag is stored with a blank after it, to the width of tags such as GRAD. The
    // bar at the end is the separator before the empty place.
    EXPECT_EQ(events(), (std::vector<std::string>{row(0, "DIV |1930|")}));
    // The family's CHIL line and Ann's own FAMC line state the same link, and it gives one row.
    EXPECT_EQ(links(), (std::vector<std::string>{row(2, I0 + "|" + I1 + "|")}));
    // One marriage gives two rows with the same date and place. The first field is the spouse and
    // the second the individual the row belongs to, so John's row, naming Mary, comes first.
    EXPECT_EQ(marriages(), (std::vector<std::string>{I1 + "|" + I0 + "|1920|Leeds|", I0 + "|" + I1 + "|1920|Leeds|"}));
    // The work table is gone.
    for (const auto& e : std::filesystem::directory_iterator(m_dir))
        EXPECT_EQ(e.path().filename().string().find("CROSSREF"), std::string::npos) << e.path();
}

TEST_F(ImportTest, OddInputsGiveTheirTables)
{
    for (const test::OddInput& c : test::oddInputs()) {
        SCOPED_TRACE(c.name);
        // The counts in the result cover this import alone while tables() reads the whole family,
        // so the size comparisons below hold only if the family starts empty.
        emptyFamily();
        ImportResult r = import(c.file);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.enterFailures, 0u);
        Tables t = tables();
        EXPECT_EQ(t.individuals, c.individuals);
        EXPECT_EQ(t.links, c.links);
        EXPECT_EQ(t.marriages, c.marriages);
        EXPECT_EQ(t.events, c.events);
        EXPECT_EQ(r.summary.lines(), c.summary);
        EXPECT_EQ(r.individuals, c.individuals.size());
        EXPECT_EQ(r.links, c.links.size());
        // The result counts marriages, not rows: a couple stored from both sides counts as one,
        // just as tables() lists it once.
        EXPECT_EQ(r.marriages, c.marriages.size());
        EXPECT_EQ(r.events, c.events.size());
    }
}

// Everything an import gives but its tables: its counts and its report.
static std::string describe(const ImportResult& r)
{
    // The line number is part of the text compared, so a two-character line end that is cut
    // between two pieces must still count as one line.
    std::string s = std::to_string(r.result) + " " + std::to_string(r.message) + " line " +
                    std::to_string(r.stoppedAtLine) + " " + std::to_string(r.individuals) + "/" +
                    std::to_string(r.families) + "/" + std::to_string(r.marriages) + "/" +
                    std::to_string(r.links) + "/" + std::to_string(r.events) + "\n";
    for (const std::string& line : ImportReport(r))
        s += line + "\n";
    return s;
}

static std::string utf16le(std::string_view latin1)
{
    // Latin-1 codes equal the first 256 Unicode code points, so each character becomes its own
    // byte followed by a zero: \xEB turns into EB 00. The two bytes in front are the little-endian
    // byte order mark.
    std::string out = "\xFF\xFE";
    for (char c : latin1) {
        out += c;
        out += '\0';
    }
    return out;
}

TEST_F(ImportTest, AFileReadInSmallPiecesGivesWhatItGivesReadWhole)
{
    // Lines, two-character line ends, multi-byte characters, ANSEL
    // diacritics and CONT/CONC chains that the ends of small pieces cut; a
    // note record after its pointer; a family before its individuals.
    const std::string body =
        "0 @F1@ FAM\r\n1 HUSB @I1@\r\n1 WIFE @I2@\r\n1 CHIL @I3@\r\n1 MARR\r\n2 DATE 1 MAY 1850\r\n"
        "2 PLAC K\xC3\xB8"
        "benhavn\r\n0 @I1@ INDI\n\r1 NAME J\xC3\xB6rg /M\xC3\xBCller/\n\r1 SEX M\n\r"
        "1 BIRT Y\n1 NOTE @N1@\n0 @I2@ INDI\r1 NAME \xE2\x82\xAC"
        "va /\xF0\x9F\x8C\xB3/\r1 SEX F\r"
        "1 NOTE first line\r2 CONT second \xC3\xA9 line\r2 CONC , joined\r2 CONT\r2 CONT last\r"
        "1 EVEN\r2 TYPE x\r0 @I3@ INDI\n1 NAME Kid /M\xC3\xBCller/\n1 FAMC @F1@\n1 DEAT\n2 PLAC There\n"
        "1 OCCU Smith\n0 @N1@ NOTE A note\n1 CONC  record\n1 CONT with \xC3\xA6 two lines\n0 TRLR\n";
    // In ANSEL a diacritic stands before its letter, so a piece can end between the two and the
    // mark has to wait for the next piece. The note also ends in a mark with no letter after it on
    // its line. The literals are split because a hex escape would otherwise take the following "e"
    // or "A" as one more digit.
    const std::string ansel = "0 HEAD\n1 CHAR ANSEL\n0 @I1@ INDI\n1 NAME Zo\xE8"
                              "e /\xEA"
                              "A\xE2\xE3"
                              "ngstr\xE8om/\n"
                              "1 NOTE \xE8\n2 CONT \xE8\xE8"
                              "e\n0 TRLR\n";
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"UTF-8", "0 HEAD\n1 CHAR UTF-8\n" + body},
        {"UTF-8 with mark and stray bytes", "\xEF\xBB\xBF"
                                            "0 HEAD\n0 @I9@ INDI\n1 NAME A\xE9 /B\xC3/\n" +
                                                body},
        {"undeclared, not UTF-8", "0 HEAD\n0 @I9@ INDI\n1 NAME Zo\xEB /\xC5ngstr\xF6m/\n0 TRLR\n"},
        {"ASCII over UTF-8", "0 HEAD\n1 CHAR ASCII\n" + body},
        {"ANSEL", ansel},
        {"ANSI", "0 HEAD\n1 CHAR ANSI\n0 @I1@ INDI\n1 NAME Zo\xEB /\xC5ngstr\xF6m/\n1 NOTE \x80\r\n0 TRLR\n"},
        {"UTF-16 LE", utf16le("0 HEAD\n0 @I@ INDI\n1 NAME Zo\xEB /\xC5ngstr\xF6m/\n0 TRLR\n")},
        {"UTF-16 surrogates", "\xFF\xFE" + std::string("0\0 \0H\0E\0A\0D\0\n\0"
                                                       "0\0 \0@\0I\0@\0 \0I\0N\0D\0I\0\n\0"
                                                       "1\0 \0N\0A\0M\0E\0 \0\x3C\xD8\x33\xDF\n\0"
                                                       "0\0 \0T\0R\0L\0R\0\n\0",
                                                       60)},
        {"truncated", "0 HEAD\n1 CHAR UTF-8\n" + body.substr(0, body.size() / 2)},
        {"unreadable line", "0 HEAD\n0 @I1@ INDI\n1 NAME A /B/\n1\n0 @I2@ INDI\n0 TRLR\n"},
        {"no line end at the end", "0 HEAD\r\n0 @I1@ INDI\r\n1 NAME A /B/\r\n0 TRLR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emptyFamily();
        NoProgress p;
        // A piece one byte larger than the file takes it in a single read, and the outcome serves
        // as the yardstick. No fixed result is expected here, so inputs that abort, such as the
        // truncated one, are compared in the same way as those that succeed.
        ImportResult whole = ImportGedcomBytes(genealogy::family(), c.file, p, c.file.size() + 1);
        Tables t = tables();
        // Pieces of one byte cut at every possible place. Sizes 2 and 3 leave some line ends and
        // multi-byte characters whole and cut others, depending on where in the file they begin.
        for (size_t piece : {1, 2, 3}) {
            SCOPED_TRACE(piece);
            emptyFamily();
            ImportResult r = ImportGedcomBytes(genealogy::family(), c.file, p, piece);
            EXPECT_EQ(describe(r), describe(whole));
            Tables u = tables();
            EXPECT_EQ(u.individuals, t.individuals);
            EXPECT_EQ(u.links, t.links);
            EXPECT_EQ(u.marriages, t.marriages);
            EXPECT_EQ(u.events, t.events);
        }
    }
    // And every odd input, read a byte at a time.
    for (const test::OddInput& c : test::oddInputs()) {
        SCOPED_TRACE(c.name);
        emptyFamily();
        NoProgress p;
        // These inputs carry their own expected tables, so reading them byte by byte is checked
        // against those rather than against a second import.
        ImportResult r = ImportGedcomBytes(genealogy::family(), c.file, p, 1);
        Tables t = tables();
        EXPECT_EQ(t.individuals, c.individuals);
        EXPECT_EQ(t.links, c.links);
        EXPECT_EQ(t.marriages, c.marriages);
        EXPECT_EQ(t.events, c.events);
        EXPECT_EQ(r.summary.lines(), c.summary);
    }
}

// A note record after the pointer to it is found however its tag is
// spelled and wherever the ends of the pieces the file is read in cut its
// line; a file whose only "NOTE" after an "@" is no record's stores no text.
TEST_F(ImportTest, ANoteRecordIsFoundInEverySpellingWhereverThePiecesEnd)
{
    struct Case {
        const char* name;
        std::string record;  // the lines after the individual
        bool found;
    } cases[] = {
        {"NOTE", "0 @N1@ NOTE The text\n", true},
        {"lower case", "0 @N1@ note The text\n", true},
        {"tabs and blanks before the tag", "0 @N1@ \t  NoTe The text\n", true},
        {"no blank after the id", "0 @N1@NOTE The text\n", true},
        {"SNOTE", "0 @N1@ SNOTE The text\n", true},
        {"continued", "0 @N1@ NOTE The\n1 CONC  text\n", true},
        {"a pointer only", "0 @X1@ OBJE\n1 NOTE @NOTE@\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The pointer comes before the record in each file, so the note's text is not yet known
        // when the individual is read. In the last case no record has the id N1, and the pointer
        // stays unresolved.
        const std::string file =
            "0 HEAD\n1 CHAR UTF-8\n0 @I1@ INDI\n1 NAME A /B/\n1 NOTE @N1@\n" + c.record + "0 TRLR\n";
        // Each import adds the individual anew, under the next id.
        emptyFamily();
        size_t imported = 0;
        for (size_t piece :
             {size_t(1), size_t(2), size_t(3), size_t(5), size_t(7), size_t(11), file.size()}) {
            SCOPED_TRACE(piece);
            NoProgress p;
            ImportResult r = ImportGedcomBytes(genealogy::family(), file, p, piece);
            EXPECT_EQ(r.result, 1);
            std::vector<std::string> rows = individuals();
            // This has to be an ASSERT, because back() on an empty vector is undefined. The rows
            // come in id order, so the last one is the individual just added.
            ASSERT_EQ(rows.size(), ++imported);
            EXPECT_EQ(rows.back().find("The text") != std::string::npos, c.found) << rows.back();
            // A pointer that finds its record is not counted as missing. Only the case without a
            // note record gives 1, and there the import still completes.
            EXPECT_EQ(r.summary.missingPointers, c.found ? 0u : 1u);
        }
    }
}

TEST_F(ImportTest, AFileThatCannotBeReadToItsEndKeepsWhatWasStored)
{
    std::string file = "0 HEAD\n1 CHAR UTF-8\n";
    for (int i = 0; i < 40; ++i)
        file += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME Person" + std::to_string(i) + " /Reader/\n";
    file += "0 TRLR\n";
    std::string path = m_dir + "/broken.ged";
    {
        // The block closes the stream, and so flushes it, before the importer opens the path.
        std::ofstream out(path, std::ios::binary);
        out << file;
    }
    io::FaultyFileSystem faulty;
    // Pieces of 64 bytes: a first byte, the header (which names the
    // character set, so no pass checks it), a pass for the note records,
    // then the import itself, whose reads fail from its middle on.
    int pieces = int((file.size() + 63) / 64);
    // The file is 1527 bytes long, which makes 24 pieces of 64. So 2 + 24 + 12 = 38 reads succeed,
    // and every later read of the file fails. The last 12 of them belong to the import itself and
    // give it 768 bytes, about half of the individuals.
    faulty.addRule({io::FaultyFileSystem::Op::Read, "broken.ged", 2 + pieces + pieces / 2, -1});
    io::setFileSystem(&faulty);
    NoProgress p;
    ImportResult r = ImportGedcom(genealogy::family(), path, p, 64);
    // The default file system is back before the checks, which read the tables again, and before
    // `faulty` goes out of scope.
    io::setFileSystem(nullptr);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.message, genealogy::kMsgImportAborted);
    // Only a range is checked, because where exactly the failing piece begins depends on the
    // lengths of the lines. The next check is the firm one: the reported number must equal the
    // number of rows stored.
    EXPECT_GT(r.individuals, 0u);
    EXPECT_LT(r.individuals, 40u);
    EXPECT_EQ(individuals().size(), r.individuals);
    EXPECT_EQ(ImportEndText(r), "The file ends before its last record; " + std::to_string(r.individuals) +
                                    " individuals were read.");
}

TEST_F(ImportTest, RecordLinesFollowTheirRules)
{
    std::string many;
    for (int i = 0; i < 30; ++i)
        many += "1 GRAD school " + std::to_string(i) + "\n";
    ImportResult r =
        import("0 HEAD\n"
               // Names with and without slashes; text after the surname goes with the
               // given names.
               "0 @A@ INDI\n1 NAME John /Smith/ Jr\n1 SEX MALE\n"
               "0 @B@ INDI\n1 NAME Plain Name\n"
               "0 @C@ INDI\n1 NAME /Only/\n"
               "0 @D@ INDI\n1 NAME Open /Ended\n"
               // Every event line kept, in order; a value is the event's date.
               "0 @E@ INDI\n" +
               many +
               // A later NOTE goes on after a line break; a NOTE nested under another
               // line is not the individual's note; lowercase is no event tag.
               "0 @F@ INDI\n1 NOTE first\n1 NOTE second\n2 CONT  part\n1 OCCU Farmer\n2 NOTE not mine\n"
               "1 bapm\n2 DATE 1800\n1 CHRA\n2 DATE 1801\n3 DATE deeper\n1 DIVF\n2 PLAC Court\n"
               "0 TRLR\n");
    EXPECT_EQ(r.result, 1);
    std::vector<std::string> got = individuals();
    ASSERT_EQ(got.size(), 6u);
    // The text on both sides of the surname is joined with a single blank, and the SEX value is
    // stored as written, not shortened to "M".
    EXPECT_EQ(got[0], ind(0, "Smith", "John Jr", "MALE"));
    EXPECT_EQ(got[1], ind(1, "", "Plain Name"));
    EXPECT_EQ(got[2], ind(2, "Only", ""));
    // A surname whose closing slash is missing runs to the end of the line.
    EXPECT_EQ(got[3], ind(3, "Ended", "Open"));
    EXPECT_EQ(got[4], ind(4, "", ""));
    // The CHRA date goes into the sixth field of the individual's record, and the deeper DATE line
    // does not replace it. The CONT line continues the second note, the one it stands under, and
    // keeps one of its two blanks.
    EXPECT_EQ(got[5], row(5, "||||1801||||||first\r\nsecond\r\n part|"));
    std::vector<std::string> ev = events();
    // Thirty GRAD lines and one DIVF. The OCCU, CHRA and lowercase bapm lines make no event rows.
    ASSERT_EQ(ev.size(), 31u);
    // The rows must come in file order, not sorted by their text, which would put "school 10"
    // before "school 2".
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(ev[size_t(i)], row(4, "GRAD|school " + std::to_string(i) + "|")) << i;
    EXPECT_EQ(ev[30], row(5, "DIVF||Court"));
}

TEST_F(ImportTest, TrailerAndAbortRules)
{
    struct Case {
        const char* name;
        std::string text;
        int result;
        int message;
        // Individuals added by this case alone. One whose record is broken off by an unreadable
        // line is still stored and counted.
        uint64_t individuals;
        // Counted from 1, and 0 when no unreadable line stopped the import. A file that merely
        // ends without TRLR has 0 here too, although its import counts as aborted.
        uint64_t stoppedAtLine;
        const char* end = "";  // what the hint bar says when it is not the message
    } cases[] = {
        {"complete", "0 HEAD\n0 @I1@ INDI\n0 TRLR\n", 1, genealogy::kMsgImportComplete, 1, 0},
        {"lines after TRLR are not read", "0 HEAD\n0 TRLR\n\n@@@\n", 1, genealogy::kMsgImportComplete, 0, 0},
        {"indented, CR line ends", "  0 HEAD\r  0 @I1@ INDI\r    1 NAME a\r  0 TRLR", 1,
         genealogy::kMsgImportComplete, 1, 0},
        {"no TRLR: stored, but aborted", "0 HEAD\n0 @I1@ INDI\n0 @I2@ INDI\n", 0,
         genealogy::kMsgImportAborted, 2, 0,
         "The file ends before its last record; 2 individuals were read."},
        {"empty and blank lines are passed over", "0 HEAD\n0 @I1@ INDI\n\n  \t\n0 @I2@ INDI\n0 TRLR\n", 1,
         genealogy::kMsgImportComplete, 2, 0},
        {"CR CR LF line ends", "0 HEAD\r\r\n0 @I1@ INDI\r\r\n1 NAME a\r\r\n0 TRLR\r\r\n", 1,
         genealogy::kMsgImportComplete, 1, 0},
        {"blank lines before the header", "\n\r\n0 HEAD\n0 TRLR\n", 1, genealogy::kMsgImportComplete, 0, 0},
        {"unreadable line inside a record", "0 HEAD\n0 @I1@ INDI\n1 NAME a\n1 @bad\n0 TRLR\n", 0,
         genealogy::kMsgImportAborted, 1, 4, "Line 4 cannot be read; 1 individuals were read."},
        {"level-1 TRLR does not end it", "0 HEAD\n1 TRLR\n0 @I1@ INDI\n0 TRLR\n", 1,
         genealogy::kMsgImportComplete, 1, 0},
        {"no header: read from the first record", "0 @I1@ INDI\n0 TRLR\n", 1, genealogy::kMsgImportComplete,
         1, 0},
        {"no header, a family first", "0 @F1@ FAM\n0 @I1@ INDI\n", 0, genealogy::kMsgImportAborted, 1, 0,
         "The file ends before its last record; 1 individuals were read."},
        {"header at level 1", "1 HEAD\n0 TRLR\n", 0, genealogy::kMsgNotGedcom, 0, 0},
        {"a level-0 line that is no record", "0 TRLR\n", 0, genealogy::kMsgNotGedcom, 0, 0},
        {"a record without id", "0 INDI\n0 TRLR\n", 0, genealogy::kMsgNotGedcom, 0, 0},
        {"text", "Dear John,\n", 0, genealogy::kMsgNotGedcom, 0, 0},
        {"empty file", "", 0, genealogy::kMsgNotGedcom, 0, 0},
        {"blank file", "\n \r\n", 0, genealogy::kMsgNotGedcom, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The family is not emptied between cases, so the rows already there are subtracted
        // further down.
        size_t before = individuals().size();
        ImportResult r = import(c.text);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.individuals, c.individuals);
        EXPECT_EQ(individuals().size() - before, c.individuals);
        EXPECT_EQ(r.stoppedAtLine, c.stoppedAtLine);
        // The expectation is taken from the case's name: exactly those starting with "no header"
        // must report a missing header. Renaming a case can therefore change what is tested.
        EXPECT_EQ(r.summary.headerMissing, std::string_view(c.name).starts_with("no header"));
        // The text at the end is not always that of r.message. Without a text of its own, a case
        // expects the completion message if the import completed and the abort message otherwise,
        // so a file rejected with kMsgNotGedcom ends with the abort text.
        EXPECT_EQ(ImportEndText(r),
                  *c.end ? std::string(c.end)
                         : std::string(genealogy::LoadString(c.message == genealogy::kMsgImportComplete
                                                                 ? c.message
                                                                 : genealogy::kMsgImportAborted)));
    }
}

TEST_F(ImportTest, FamiliesMayComeBeforeTheirIndividualsAndListInAnyOrder)
{
    ImportResult r = import(
        "0 HEAD\n"
        "0 @F1@ FAM\n1 CHIL @C@\n1 WIFE @W@\n1 HUSB @H@\n1 MARR\n2 PLAC Bergen\n1 CHIL @X@\n"
        "0 @H@ INDI\n0 @W@ INDI\n0 @C@ INDI\n"
        // A second family naming the same child does not link it again.
        "0 @F2@ FAM\n1 HUSB @H@\n1 CHIL @C@\n"
        "0 TRLR\n");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.individuals, 3u);
    // H, W and C get the ids 0, 1 and 2 from the order of their INDI records. The link lists the
    // husband before the wife although the family names the wife first.
    EXPECT_EQ(links(), (std::vector<std::string>{row(2, I0 + "|" + I1 + "|")}));
    EXPECT_EQ(marriages(), (std::vector<std::string>{I1 + "|" + I0 + "||Bergen|", I0 + "|" + I1 + "||Bergen|"}));
    // The one warning is for the child that F2 names again. The unknown child @X@ in F1 is dropped
    // without a warning.
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("@F2@"), std::string::npos) << r.warnings[0];
    EXPECT_NE(r.warnings[0].find("@C@"), std::string::npos) << r.warnings[0];
}

TEST_F(ImportTest, PartnersOrChildrenNotInTheFileAreIgnored)
{
    ImportResult r = import(
        "0 HEAD\n0 @C@ INDI\n0 @M@ INDI\n"
        "0 @F1@ FAM\n1 HUSB @nobody@\n1 WIFE @M@\n1 CHIL @C@\n1 CHIL @ghost@\n"
        "0 @F2@ FAM\n1 HUSB @nobody@\n1 CHIL @C@\n"
        "0 TRLR\n");
    EXPECT_EQ(r.result, 1);
    // C keeps a link with an empty first parent, since F1 still has M. With only one partner known
    // there is no marriage row.
    EXPECT_EQ(links(), (std::vector<std::string>{row(0, "|" + I1 + "|")}));
    EXPECT_TRUE(marriages().empty());
    // F2 has no partner who is in the file, so it adds neither a link nor to this count.
    EXPECT_EQ(r.families, 1u);
}

TEST_F(ImportTest, IdsContinueAfterTheHighestStoredId)
{
    // With id 41 the only one in use, the next must be 42. Numbering by the count of records would
    // give 1.
    person(41, "Old", "one");
    import("0 HEAD\n0 @I1@ INDI\n1 NAME New\n0 TRLR\n");
    std::vector<std::string> got = individuals();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], ind(42, "", "New"));
}

TEST_F(ImportTest, NotesTooLongForARecordAreCutAndReported)
{
    std::string note(40000, 'n');
    // The SEX line follows the long note, so the test also shows that fields read after the note
    // still get their room.
    ImportResult r = import("0 HEAD\n0 @BIG@ INDI\n1 NAME Big /Note/\n1 NOTE " + note + "\n1 SEX F\n0 TRLR\n");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.individuals, 1u);
    std::vector<std::string> got = individuals();
    ASSERT_EQ(got.size(), 1u);
    // 13 fields with their terminators fill the record exactly.
    size_t stored = got[0].size() - 12;  // the 12 separators
    // Each field takes one terminator byte. The id, "Note", "Big" and "F" need 8 + 4 + 3 + 1 = 16
    // bytes and the terminators 13, so the note is cut to kMaxRecordPayload - 29 characters.
    EXPECT_EQ(stored + 13, kMaxRecordPayload);
    EXPECT_EQ(got[0].substr(got[0].size() - 2), "|F");
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("@BIG@"), std::string::npos);
    // The warning gives the length the note had in the file, not the length stored.
    EXPECT_NE(r.warnings[0].find("40000"), std::string::npos);
}

// Each individual's record and each record of the CrossRef work table
// reaches its file before the next one is read: on a file system that does
// not map files (this one) each is a write of its own.  The file system a
// test installed is in use again after the import, and the work table is
// gone.
TEST_F(ImportTest, FamilyAndWorkTableRecordsReachTheirFilesOneByOne)
{
    class WriteCounter : public test::ForwardingFileSystem {
    public:
        int open(const std::string& path, io::OpenMode mode) override
        {
            int h = real().open(path, mode);
            if (h >= 0)
                m_paths.emplace_back(h, path);
            return h;
        }
        int64_t writeAt(int h, uint64_t offset, const void* buf, size_t n) override
        {
            // Searched from the newest entry back, because a handle number can be used again after
            // a close and closes are not recorded here. The last file opened under the number is
            // the one being written.
            for (auto it = m_paths.rbegin(); it != m_paths.rend(); ++it)
                if (it->first == h) {
                    if (endsWithNoCase(it->second, "individb.db"))
                        ++individuals;
                    else if (endsWithNoCase(it->second, "crossref.db"))
                        ++workTable;
                    break;
                }
            return real().writeAt(h, offset, buf, n);
        }
        int individuals = 0, workTable = 0;

    private:
        std::vector<std::pair<int, std::string>> m_paths;
    } counter;
    std::string file = "0 HEAD\n";
    for (int i = 0; i < 300; ++i)
        file += "0 @I" + std::to_string(i) + "@ INDI\n1 NAME Person" + std::to_string(i) + " /Writer/\n";
    file += "0 TRLR\n";
    ImportResult r;
    {
        io::ScopedFileSystem scope(counter);
        // The tables are opened again under the counter. Handles opened earlier are not in
        // m_paths, and writes to them would go uncounted.
        switchTo(m_dir);
        r = import(file);
        EXPECT_EQ(&io::fileSystem(), &counter);
    }
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.individuals, 300u);
    // A lower bound, since a table file may be written for other reasons than new records. Records
    // gathered into larger writes would fall below 300.
    EXPECT_GE(counter.individuals, 300);
    EXPECT_GE(counter.workTable, 300);
    for (const auto& e : std::filesystem::directory_iterator(m_dir))
        EXPECT_EQ(e.path().filename().string().find("CROSSREF"), std::string::npos) << e.path();
}

TEST_F(ImportTest, AnIndividualThatCannotBeStoredLeavesNothingBehind)
{
    io::FaultyFileSystem faulty;
    // The first write to this file fails and later ones succeed, so the loss hits @LOST@ and not
    // @KEPT@. Opening the tables must not write there, or the rule would be used up before the
    // import begins.
    faulty.addRule({io::FaultyFileSystem::Op::Write, "INDIVIDB.DB", 0, 1});
    ImportResult r;
    {
        // Opened again under the faulty file system, which knows the files
        // it opened.
        io::ScopedFileSystem scope(faulty);
        switchTo(m_dir);
        r = import(
            "0 HEAD\n"
            "0 @LOST@ INDI\n1 NAME Lost\n1 BAPM\n2 DATE 1700\n"
            "0 @KEPT@ INDI\n1 NAME Kept\n1 CONF\n2 DATE 1800\n"
            "0 @F1@ FAM\n1 HUSB @KEPT@\n1 CHIL @LOST@\n"
            "0 TRLR\n");
    }
    EXPECT_EQ(faulty.fired(), 1);
    // One individual that cannot be stored does not abort the import. It shows up only in
    // enterFailures and in the warnings.
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.individuals, 1u);
    EXPECT_EQ(r.enterFailures, 1u);
    ASSERT_FALSE(r.warnings.empty());
    EXPECT_NE(r.warnings[0].find("@LOST@"), std::string::npos);
    // The id 0 went to the next individual, with its own event only, and
    // the lost individual's xref names nobody.
    EXPECT_EQ(individuals(), (std::vector<std::string>{ind(0, "", "Kept")}));
    EXPECT_EQ(events(), (std::vector<std::string>{row(0, "CONF|1800|")}));
    EXPECT_TRUE(links().empty());
}

TEST_F(ImportTest, ACancelledImportKeepsWhatItStored)
{
    CancelAfter cancel(3);
    ImportResult r = ImportGedcomBytes(genealogy::family(),
                                       "0 HEAD\n0 @A@ INDI\n0 @B@ INDI\n0 @C@ INDI\n0 @F@ FAM\n1 HUSB @A@\n"
                                       "1 CHIL @B@\n0 TRLR\n",
                                       cancel);
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(r.cancelled);
    // The message is the same as for a file that ends too early, so only `cancelled` tells the two
    // apart.
    EXPECT_EQ(r.message, genealogy::kMsgImportAborted);
    // A and B were stored before the request took effect. They stay, and C is not stored.
    EXPECT_EQ(individuals().size(), 2u);
}

TEST_F(ImportTest, TextIsStoredAsUtf8WhateverTheFileEncoding)
{
    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF" "0 HEAD\n0 @I@ INDI\n1 NAME Zo\xC3\xAB /\xC3\x85ngstr\xC3\xB6m/\n0 TRLR\n"},
        {"ANSEL", "0 HEAD\n1 CHAR ANSEL\n0 @I@ INDI\n1 NAME Zo\xE8" "e /\xEA" "Angstr\xE8om/\n0 TRLR\n"},
        {"ANSI", "0 HEAD\n1 CHAR ANSI\n0 @I@ INDI\n1 NAME Zo\xEB /\xC5ngstr\xF6m/\n0 TRLR\n"},
        {"UTF-16 LE", [] {
             std::string a = "0 HEAD\n0 @I@ INDI\n1 NAME Zo\xEB /\xC5ngstr\xF6m/\n0 TRLR\n", out = "\xFF\xFE";
             for (char c : a) {
                 out += c;
                 out += '\0';
             }
             return out;
         }()},
    };
    // The id the next individual gets. The family is not emptied between the cases, so each adds
    // one row and the ids run from 0 to 3.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(import(c.file).result, 1);
        std::vector<std::string> got = individuals();
        ASSERT_EQ(got.size(), size_t(n + 1));
        // The same UTF-8 bytes are expected from every encoding: \xEB in ANSI, \xE8 before "e" in
        // ANSEL and EB 00 in UTF-16 all become C3 AB.
        EXPECT_EQ(got.back(), ind(n, "\xC3\x85ngstr\xC3\xB6m", "Zo\xC3\xAB"));
        ++n;
    }
}

TEST_F(ImportTest, AFileThatCannotBeOpenedImportsNothing)
{
    NoProgress p;
    ImportResult r = ImportGedcom(genealogy::family(), m_dir + "/missing.ged", p);
    EXPECT_EQ(r.result, 0);
    // A file that cannot be opened has a message of its own, distinct from kMsgNotGedcom for one
    // that opens but holds no GEDCOM.
    EXPECT_EQ(r.message, genealogy::kMsgNoGedcomFile);
    EXPECT_TRUE(individuals().empty());
}

TEST_F(ImportTest, ValuesTooLongForTheirKeysAreCutNotLost)
{
    // Three values are too long: the given name with 600 characters, the event tag with 604, and
    // the second individual's id with 500. The surname fits.
    std::string given(600, 'g'), surname(30, 's'), tag = "BAPM" + std::string(600, 'x');
    ImportResult r = import("0 HEAD\n0 @I1@ INDI\n1 NAME " + given + " /" + surname + "/\n1 " + tag +
                            "\n2 DATE 1800\n0 @" + std::string(500, 'i') + "@ INDI\n1 NAME second\n0 TRLR\n");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.individuals, 2u);
    EXPECT_EQ(r.enterFailures, 0u);
    std::vector<std::string> got = individuals();
    ASSERT_EQ(got.size(), 2u);
    // The surname is kept whole; the given name fills the rest of the key.
    EXPECT_EQ(got[0], ind(0, surname, std::string(kMaxKeyLength - 3 - surname.size(), 'g')));
    std::vector<std::string> ev = events();
    ASSERT_EQ(ev.size(), 1u);
    // The tag is cut at its end and still gives an event, with the date from the line below it.
    EXPECT_EQ(ev[0], row(0, tag.substr(0, kMaxKeyLength - 11) + "|1800|"));
    // One warning for each of the three values that were cut, while enterFailures stays 0 because
    // no record was refused.
    EXPECT_EQ(r.warnings.size(), 3u);
}
