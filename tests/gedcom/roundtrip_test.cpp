// Round trips: ours -> ours keeps every individual, marriage, link, event,
// note line break and name part, under new ids; a file of the program's
// own older style imports as it always did; a file in the style another
// program writes its example data in -> ours -> that program's import.
#include "../support/gedcom_fixture.h"

#include "gedcom/export.h"
#include "gedcom/import.h"
#include "gedcom/lines.h"
#include "genealogy/eventtypes.h"
#include "genealogy/family.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>

using namespace kinfold;
using namespace kinfold::gedcom;
using genealogy::kDateBorn;
using genealogy::kDateBuried;
using genealogy::kDateChristened;
using genealogy::kDateDied;
using genealogy::kNotes;
using genealogy::kPlaceBorn;
using genealogy::kPlaceBuried;
using genealogy::kPlaceChristened;
using genealogy::kPlaceDied;

namespace {

// The family as it reads without ids: every individual by its name, its
// fields, parents, marriages and events named by the individuals' names.
struct Snapshot {
    std::vector<std::string> individuals, links, marriages, events;
    bool operator==(const Snapshot&) const = default;
};

void PrintTo(const Snapshot& s, std::ostream* os)
{
    for (const auto* part : {&s.individuals, &s.links, &s.marriages, &s.events}) {
        for (const std::string& line : *part)
            *os << "\n  " << line;
        *os << "\n  --";
    }
}

class RoundTripTest : public test::GedcomFamilyFixture {
protected:
    Snapshot snapshot()
    {
        genealogy::FamilyDatabase& f = genealogy::family();
        std::map<std::string, std::string> names;
        Snapshot s;
        for (const std::string& r : rows(f.individuals(), f.indiviID)) {
            size_t bar = r.find('|');
            std::string rest = r.substr(bar + 1);
            names[r.substr(0, bar)] = rest.substr(0, rest.find('|', rest.find('|') + 1));
            s.individuals.push_back(rest);
        }
        auto name = [&](const std::string& id) { return id.empty() ? std::string("-") : names[id]; };
        auto split = [](const std::string& r) {
            std::vector<std::string> f;
            size_t start = 0;
            for (size_t bar; (bar = r.find('|', start)) != std::string::npos; start = bar + 1)
                f.push_back(r.substr(start, bar - start));
            f.push_back(r.substr(start));
            return f;
        };
        for (const std::string& r : rows(f.relationships(), f.relatiID)) {
            auto v = split(r);
            s.links.push_back(name(v[0]) + " <- " + name(v[1]) + " + " + name(v[2]) + " @" + v[3]);
        }
        for (const std::string& r : rows(f.spouses(), f.idvSpous)) {
            auto v = split(r);
            s.marriages.push_back(name(v[1]) + " = " + name(v[0]) + " " + v[2] + " " + v[3]);
        }
        for (const std::string& r : rows(f.events(), f.idvMD)) {
            auto v = split(r);
            s.events.push_back(name(v[0]) + " '" + v[1] + "' " + v[2] + " " + v[3]);
        }
        for (auto* part : {&s.individuals, &s.links, &s.marriages, &s.events})
            std::sort(part->begin(), part->end());
        return s;
    }

    // A family of every kind of thing the tables hold.
    void fillFamily()
    {
        // Ids that are not 0..n, so the import's new ids differ.
        person(10, "Smith", "John", "M",
               {{kDateBorn, "1 JAN 1900"},
                {kPlaceBorn, "York"},
                {kDateChristened, "3 JAN 1900"},
                {kPlaceChristened, "St Mary"},
                {kDateDied, "1970"},
                {kPlaceDied, "Leeds"},
                {kDateBuried, "1970"},
                {kPlaceBuried, "Leeds"},
                {kNotes, "First line.\r\nSecond line, rather longer than the first one, "
                         "so that it needs more than one line of the file."}});
        person(11, "Jones", "Mary", "F", {{kDateBorn, "ABT 1902"}});
        person(12, "Smith", "Ann", "F");
        person(13, "Smith", "Bob", "MALE");
        person(14, "Brown", "Eve", "F");
        person(15, "Smith", "Carl", "M");
        person(16, "Dvo\xC5\x99\xC3\xA1k", "Zo\xC3\xAB", "F");
        parents(12, 10, 11);
        parents(13, 10, 11);
        parents(15, 13, -1);  // no mother recorded
        marry(10, 11, "1920", "Leeds");
        marry(13, 14);
        marry(13, 16, "1950", "");
        event(10, "DIV ", "1930", "Court");
        event(10, "BAPM", "5 JAN 1900", "");
        event(12, "GRAD", "1925", "Oxford");
        // Name parts of several words; a note of empty lines, blanks at the
        // ends of lines, "@" and lines longer than a file's line; a place of
        // more than a line.
        person(17, "van der Berg", "Mary Ann", "F",
               {{kNotes, "Line one \r\n\r\n  indented, mail a@b.c\r\n" + std::string(300, 'n') + " " +
                             std::string(300, 'm') + "\r\n"},
                {kPlaceBorn, "Leeds @ home, " + std::string(300, 'p')}});
        // Two women with a child, two men without: each marriage once.
        person(18, "Stone", "Jo", "F");
        person(19, "Rivers", "Al", "M");
        person(20, "Banks", "Cy", "M");
        person(21, "Stone", "Kit", "");
        marry(17, 18);
        parents(21, 17, 18);
        marry(19, 20, "2010", "Oslo");
        // Every event type.
        for (const genealogy::EventType& t : genealogy::kEventTypes)
            event(20, std::string(t.tag), "date of " + std::string(t.name), "place");
    }
};

}  // namespace

TEST_F(RoundTripTest, ExportThenImportGivesTheSameFamilyUnderNewIds)
{
    fillFamily();
    Snapshot before = snapshot();
    ASSERT_EQ(before.individuals.size(), 12u);
    ASSERT_EQ(before.marriages.size(), 10u);
    // SEX is written as GEDCOM's M, F or U: MALE comes back as M, a man
    // still.
    for (std::string& line : before.individuals)
        if (line.ends_with("|MALE"))
            line.replace(line.size() - 4, 4, "M");
    std::sort(before.individuals.begin(), before.individuals.end());

    std::string file = m_dir + "/all.ged";
    NoProgress p;
    ASSERT_EQ(ExportAll(genealogy::family(), file, p).result, 1);

    switchTo(m_dir + "/copy");
    ImportResult r = ImportGedcom(genealogy::family(), file, p);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.individuals, 12u);
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_TRUE(r.summary.empty()) << r.summary.lines().front();
    Snapshot after = snapshot();
    EXPECT_EQ(after, before);
    EXPECT_EQ(rows(genealogy::family().individuals(), genealogy::family().indiviID).front().substr(0, 8),
              genealogy::FormatIndividualId(0));
}

TEST_F(RoundTripTest, TheProgramsOwnOlderFileImportsAsItAlwaysDid)
{
    // Written by the program before its files had a GEDC line: notes in
    // CONT pieces that join without a break, "John/Smith/" and "Mary
    // /Jones/" names, "DIV " with its blank, a stored "@@" as it was.
    NoProgress p;
    ImportResult r =
        ImportGedcom(genealogy::family(), std::string(KINFOLD_FIXTURES) + "/kinfold-3.0-export.ged", p);
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_TRUE(r.summary.empty()) << r.summary.lines().front();
    genealogy::FamilyDatabase& f = genealogy::family();
    auto id = [](int n) { return genealogy::FormatIndividualId(n); };
    EXPECT_EQ(
        rows(f.individuals(), f.indiviID),
        (std::vector<std::string>{
            id(0) +
                "|Smith|John|1 JAN 1900|York|||1970||||Farmer at Low Moor.  Moved to Leeds after the war, "
                "where he kept a shop in Briggate with his brother until 1950; mail to smith@@leeds was "
                "answered by Mary.|M",
            id(1) + "|Jones|Mary ||||St Mary, Whitby||||||F",
            id(2) + "|Hall|Eve|||||||||" + std::string(80, 'x') + "|F",
            id(3) + "|Smith|Ann||||||||||F",
            id(4) + "|Baker|Tom||||||||||M",
            id(5) + "|Baker|Sue||||||||||F",
            id(6) + "||||||||||||",
            id(7) + "|Dvo\xC5\x99\xC3\xA1k|Zo\xC3\xAB|||||||ABT 1990|Brno||F",
        }));
    EXPECT_EQ(rows(f.relationships(), f.relatiID), (std::vector<std::string>{
                                                       id(3) + "|" + id(0) + "|" + id(1) + "|",
                                                       id(5) + "|" + id(4) + "|" + id(3) + "|",
                                                       id(6) + "|" + id(4) + "||",
                                                       id(7) + "|" + id(0) + "|" + id(1) + "|",
                                                   }));
    EXPECT_EQ(rows(f.spouses(), f.idvSpous), (std::vector<std::string>{
                                                 id(1) + "|" + id(0) + "|1920|Leeds|",
                                                 id(2) + "|" + id(0) + "|||",
                                                 id(0) + "|" + id(1) + "|1920|Leeds|",
                                                 id(0) + "|" + id(2) + "|||",
                                                 id(4) + "|" + id(3) + "|1950||",
                                                 id(3) + "|" + id(4) + "|1950||",
                                             }));
    EXPECT_EQ(rows(f.events(), f.idvMD), (std::vector<std::string>{
                                             id(0) + "|BAPM|2 JAN 1900|",
                                             id(0) + "|DIV |1930|Court",
                                             id(3) + "|GRAD|1925|Oxford",
                                         }));
}

namespace {

// The tables the file in another program's style must give: its people and
// families, the birth family of the child who was also adopted, notes from
// note records with their line breaks, the family's divorce as each
// partner's event.
Snapshot grampsStyleTables()
{
    const std::string ystad = "Ystad, Malm\xC3\xB6hus l\xC3\xA4n, Sweden",
                      lund = "Lund, Malm\xC3\xB6hus l\xC3\xA4n, Sweden",
                      loderup = "L\xC3\xB6"
                                "derup, Malm\xC3\xB6hus l\xC3\xA4n, Sweden";
    Snapshot s;
    s.individuals = {
        "Hansson|Lars|2 OCT 1864|" + loderup + "|||ABT 1930|" + ystad +
            "|||Lars took over the farm from his father in 1889.\r\nHe sold it in 1925 and moved to Ystad.|M",
        "Persdotter|Anna|ABT 1868||12 MAR 1868|" + ystad + "|||1941|" + ystad + "||F",
        "Hansson|Nils|1891|" + ystad + "||||||||M",
        "Hansson|Olof|BET 1880 AND 1885|||||||||M",
        "Larsson|Elin|1895|||||||||F",
        "Hansson|Maja Lisa|14 JUN 1916|" + lund +
            "|||||||Maja Lisa taught at the village school for forty years.|F",
        "Olsson|Per|||||BEF 1886|||||M",
        "Olsdotter|Kerstin||||||||||F",
        "|Sven||||||||||U",
    };
    s.links = {
        "Hansson|Nils <- Hansson|Lars + Persdotter|Anna @",
        "Hansson|Olof <- Olsson|Per + Olsdotter|Kerstin @",
        "Hansson|Maja Lisa <- Hansson|Nils + Larsson|Elin @",
    };
    s.marriages = {
        "Hansson|Lars = Persdotter|Anna 1890 " + ystad,
        "Persdotter|Anna = Hansson|Lars 1890 " + ystad,
        "Hansson|Nils = Larsson|Elin 20 MAY 1915 " + lund,
        "Larsson|Elin = Hansson|Nils 20 MAY 1915 " + lund,
        "Olsson|Per = Olsdotter|Kerstin  ",
        "Olsdotter|Kerstin = Olsson|Per  ",
    };
    s.events = {
        "Hansson|Lars 'BAPM' 5 OCT 1864 " + loderup,
        "Hansson|Lars 'DIV ' 1900 ",
        "Persdotter|Anna 'DIV ' 1900 ",
        "Hansson|Maja Lisa 'GRAD' 1934 " + lund,
    };
    for (auto* part : {&s.individuals, &s.links, &s.marriages, &s.events})
        std::sort(part->begin(), part->end());
    return s;
}

const std::string kGrampsStyleFile = std::string(KINFOLD_FIXTURES) + "/gramps-style.ged";

}  // namespace

TEST_F(RoundTripTest, AnotherProgramsFileImportsWholeAndGoesThroughOursUnchanged)
{
    NoProgress p;
    ImportResult r = ImportGedcom(genealogy::family(), kGrampsStyleFile, p);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.enterFailures, 0u);
    EXPECT_EQ(r.summary.lines(),
              (std::vector<std::string>{
                  "Not stored: ADOP 1, BIRT.SOUR 1, CHAN 9, EDUC 1, FAM.CHAN 3, FAM.MARR.TYPE 1, "
                  "NAME 1, OCCU 1, RESI 1",
                  "Records not read: SOUR 1", "Links not made (a child's further families): 1"}));
    Snapshot first = snapshot();
    EXPECT_EQ(first, grampsStyleTables());

    std::string file = m_dir + "/ours.ged";
    ASSERT_EQ(ExportAll(genealogy::family(), file, p).result, 1);
    switchTo(m_dir + "/copy");
    r = ImportGedcom(genealogy::family(), file, p);
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_TRUE(r.summary.empty()) << r.summary.lines().front();
    EXPECT_EQ(snapshot(), first);
}

namespace {

// People, families and events of a GEDCOM file: INDI and FAM records, and
// the level-1 lines of those records that are events (the vital events,
// marriage, the event types, and EVEN, which other programs make of a tag
// they do not know).
struct GedcomCounts {
    size_t people = 0, families = 0, events = 0;
    bool operator==(const GedcomCounts&) const = default;
};

void PrintTo(const GedcomCounts& c, std::ostream* os)
{
    *os << c.people << " people, " << c.families << " families, " << c.events << " events";
}

GedcomCounts countRecords(const std::string& text)
{
    GedcomCounts c;
    LineReader reader(text);
    std::string_view raw;
    GedcomLine line;
    bool inRecord = false;
    while (reader.next(raw)) {
        if (!parseLine(raw, line))
            continue;
        if (line.level == 0) {
            inRecord = tagEquals(line.tag, "INDI") || tagEquals(line.tag, "FAM");
            c.people += tagEquals(line.tag, "INDI");
            c.families += tagEquals(line.tag, "FAM");
            continue;
        }
        if (!inRecord || line.level != 1)
            continue;
        bool event = false;
        for (const char* tag : {"BIRT", "CHR", "DEAT", "BURI", "MARR", "EVEN"})
            event = event || tagEquals(line.tag, tag);
        for (const genealogy::EventType& t : genealogy::kEventTypes)
            event = event || tagEquals(line.tag, t.tag.substr(0, t.tag.find(' ')));
        c.events += event;
    }
    return c;
}

// Runs Gramps' command line: a new family tree imports `file` and exports
// itself to `out`.  Gramps keeps its trees under $HOME, here a directory of
// the test.  False (with the log in `log`) when it fails.
bool grampsImportAndExport(const std::string& dir, const std::string& file, const std::string& out,
                           std::string& log)
{
    std::string home = dir + "/gramps-home", logFile = dir + "/gramps.log";
    std::filesystem::create_directories(home);
    std::string cmd = "cd '" + dir + "' && HOME='" + home + "' XDG_CONFIG_HOME='" + home +
                      "/.config' XDG_DATA_HOME='" + home +
                      "/.local/share' LANG=C.UTF-8 gramps -y -C kinfold -i '" + file + "' -e '" + out +
                      "' > '" + logFile + "' 2>&1";
    int status = std::system(cmd.c_str());
    std::ifstream in(logFile);
    log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return status == 0 && std::filesystem::exists(out);
}

}  // namespace

TEST_F(RoundTripTest, GrampsImportsOurExportWhole)
{
    if (std::system("command -v gramps > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "gramps is not installed: the step into Gramps' import is skipped "
                        "(Debian package gramps)";
    // Two exports of ours: the file in Gramps' own style after its import,
    // and a family of every event type, notes of several lines and couples
    // of the same sex.
    NoProgress p;
    ASSERT_EQ(ImportGedcom(genealogy::family(), kGrampsStyleFile, p).result, 1);
    switchTo(m_dir + "/own");
    fillFamily();
    struct Case {
        const char* name;
        std::string dir;
    } cases[] = {{"another program's file through ours", m_dir}, {"our own family", m_dir + "/own"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        switchTo(c.dir);
        std::string ours = c.dir + "/ours.ged", theirs = c.dir + "/gramps.ged", log;
        ASSERT_EQ(ExportAll(genealogy::family(), ours, p).result, 1);
        ASSERT_TRUE(grampsImportAndExport(c.dir, ours, theirs, log)) << log;
        GedcomCounts sent = countRecords(readFile(ours)), back = countRecords(readFile(theirs));
        EXPECT_GT(sent.events, 0u);
        EXPECT_EQ(back, sent) << log;
    }
}
