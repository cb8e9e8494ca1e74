// Round trips: ours -> ours keeps every individual, marriage, link, event,
// note line break and name part, under new ids; a file of the program's
// own older style imports as it always did; a file in the style another
// program writes its example data in -> ours -> that program's import.
#include "../support/gedcom_fixture.h"

#include "gedcom/export.h"
#include "gedcom/import.h"
#include "genealogy/eventtypes.h"
#include "genealogy/family.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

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
};

}  // namespace

TEST_F(RoundTripTest, ExportThenImportGivesTheSameFamilyUnderNewIds)
{
    // Ids that are not 0..n, so the import's new ids differ.
    person(10, "Smith", "John", "M",
           {{kDateBorn, "1 JAN 1900"}, {kPlaceBorn, "York"}, {kDateChristened, "3 JAN 1900"},
            {kPlaceChristened, "St Mary"}, {kDateDied, "1970"}, {kPlaceDied, "Leeds"}, {kDateBuried, "1970"},
            {kPlaceBuried, "Leeds"}, {kNotes, "First line.\r\nSecond line, rather longer than the first one, "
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
