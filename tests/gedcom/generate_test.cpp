// The GEDCOM generator: files that are well-formed GEDCOM 5.5.1 whose
// records point at each other consistently, whose families are possible in
// time, and whose tags are ones the import keeps; and what happens when the
// output refuses bytes.
#include "gedcom/generate.h"
#include "genealogy/eventtypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using namespace kinfold;
using namespace kinfold::gedcom;

namespace {

class StringOutput final : public GeneratorOutput {
public:
    bool write(std::string_view bytes) override
    {
        text.append(bytes);
        ++calls;
        return true;
    }
    std::string text;
    int calls = 0;
};

std::string generate(uint64_t individuals, uint64_t seed, GenerateResult* result = nullptr)
{
    StringOutput out;
    GenerateResult r = GenerateGedcom(out, individuals, seed);
    EXPECT_TRUE(r.ok);
    if (result)
        *result = r;
    return out.text;
}

struct Line {
    int level = -1;
    std::string_view xref, tag, value;
};

// Splits one line "LEVEL [@XREF@ ]TAG[ VALUE]"; false when it is not so.
bool parse(std::string_view s, Line& l)
{
    if (s.size() < 3 || s[0] < '0' || s[0] > '9' || s[1] != ' ')
        return false;
    l = Line{};
    l.level = s[0] - '0';
    s.remove_prefix(2);
    if (s.starts_with('@')) {
        size_t end = s.find("@ ", 1);
        if (end == std::string_view::npos)
            return false;
        l.xref = s.substr(0, end + 1);
        s.remove_prefix(end + 2);
    }
    size_t blank = s.find(' ');
    l.tag = s.substr(0, blank);
    if (blank != std::string_view::npos)
        l.value = s.substr(blank + 1);
    return !l.tag.empty();
}

bool validUtf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

// The year of a GEDCOM date value as the generator writes it ("12 MAR
// 1850", "MAR 1850", "1850", "ABT 1850", "BEF 1850", "BET 1848 AND 1852");
// -1 when there is none.
int yearOf(std::string_view date)
{
    std::vector<int> years;
    size_t i = 0;
    while (i < date.size()) {
        size_t end = date.find(' ', i);
        std::string_view word =
            date.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        int y = 0;
        auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), y);
        if (ec == std::errc() && p == word.data() + word.size() && word.size() == 4)
            years.push_back(y);
        if (end == std::string_view::npos)
            break;
        i = end + 1;
    }
    if (years.empty())
        return -1;
    return years.size() == 2 ? (years[0] + years[1]) / 2 : years.back();
}

struct Individual {
    size_t line = 0;
    std::string_view famc;
    std::vector<std::string_view> fams;
    std::map<std::string_view, int> year;  // event tag -> year, for the events that have a date
};

struct Family {
    size_t line = 0;
    std::string_view husband, wife;
    std::vector<std::string_view> children;
};

// Everything the checks below need from one file.
struct Parsed {
    std::vector<Line> lines;
    std::map<std::string_view, Individual> individuals;
    std::map<std::string_view, Family> families;
    std::set<std::string_view> individualTags;  // level-1 tags of INDI records
    std::set<std::string_view> familyTags;      // level-1 tags of FAM records
    std::set<std::string_view> submitters;
};

// Reads `text` line by line, checking the rules every line keeps.
// The records point into `text`, which must outlive them.
Parsed read(std::string&& text) = delete;
Parsed read(const std::string& text)
{
    Parsed p;
    EXPECT_TRUE(validUtf8(text));
    EXPECT_TRUE(text.ends_with("0 TRLR\n"));
    std::string_view rest = text;
    std::string_view record, recordTag, event, previous;
    int previousLevel = -1;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view raw = rest.substr(0, nl);
        rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
        Line l;
        if (!parse(raw, l)) {
            ADD_FAILURE() << "line " << p.lines.size() + 1 << " cannot be read: " << raw;
            continue;
        }
        SCOPED_TRACE("line " + std::to_string(p.lines.size() + 1) + ": " + std::string(raw));
        EXPECT_LE(raw.size(), 255u);
        EXPECT_EQ(raw.find('\r'), std::string_view::npos);
        EXPECT_LE(l.level, previousLevel + 1);
        // A CONC line continues a word: neither side of the cut is a blank.
        if (l.tag == "CONC") {
            EXPECT_FALSE(l.value.starts_with(' '));
            EXPECT_FALSE(previous.ends_with(' '));
        }
        previous = raw;
        previousLevel = l.level;
        p.lines.push_back(l);
        size_t index = p.lines.size() - 1;
        if (l.level == 0) {
            record = l.xref;
            recordTag = l.tag;
            if (l.tag == "INDI") {
                EXPECT_TRUE(
                    p.individuals
                        .emplace(l.xref, Individual{.line = index, .famc = {}, .fams = {}, .year = {}})
                        .second)
                    << "two records " << l.xref;
            } else if (l.tag == "FAM") {
                EXPECT_TRUE(
                    p.families
                        .emplace(l.xref, Family{.line = index, .husband = {}, .wife = {}, .children = {}})
                        .second)
                    << "two records " << l.xref;
            } else if (l.tag == "SUBM") {
                p.submitters.insert(l.xref);
            }
            continue;
        }
        if (l.level == 1)
            event = l.tag;
        if (recordTag == "INDI") {
            Individual& ind = p.individuals[record];
            if (l.level == 1) {
                p.individualTags.insert(l.tag);
                if (l.tag == "FAMC")
                    ind.famc = l.value;
                else if (l.tag == "FAMS")
                    ind.fams.push_back(l.value);
            } else if (l.level == 2 && l.tag == "DATE") {
                int y = yearOf(l.value);
                EXPECT_GT(y, 1500);
                ind.year[event] = y;
            }
        } else if (recordTag == "FAM" && l.level == 1) {
            Family& fam = p.families[record];
            p.familyTags.insert(l.tag);
            if (l.tag == "HUSB")
                fam.husband = l.value;
            else if (l.tag == "WIFE")
                fam.wife = l.value;
            else if (l.tag == "CHIL")
                fam.children.push_back(l.value);
        }
    }
    return p;
}

}  // namespace

TEST(Generate, HeaderIsGedcom551WithItsSubmitter)
{
    std::string text = generate(3, 1);
    EXPECT_EQ(text.rfind("0 HEAD\n1 SOUR KINFOLD\n", 0), 0u);
    for (const char* line : {"\n1 GEDC\n2 VERS 5.5.1\n2 FORM LINEAGE-LINKED\n", "\n1 CHAR UTF-8\n",
                             "\n1 SUBM @U1@\n", "\n0 @U1@ SUBM\n1 NAME "})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// The cross-references agree in both directions, every FAM record comes
// after the INDI records it names (the import needs them first), and the
// counts are the ones asked for and reported.
TEST(Generate, RecordsPointAtEachOtherConsistently)
{
    struct Case {
        uint64_t individuals, seed;
    } cases[] = {{0, 1}, {1, 1}, {2, 5}, {3, 2}, {400, 1}, {400, 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE("individuals " + std::to_string(c.individuals) + ", seed " + std::to_string(c.seed));
        GenerateResult r;
        std::string text = generate(c.individuals, c.seed, &r);
        Parsed p = read(text);
        ASSERT_FALSE(p.lines.empty());
        EXPECT_EQ(p.lines.front().tag, "HEAD");
        EXPECT_EQ(p.lines.back().tag, "TRLR");
        EXPECT_EQ(p.individuals.size(), c.individuals);
        EXPECT_EQ(r.individuals, c.individuals);
        EXPECT_EQ(r.families, p.families.size());
        EXPECT_EQ(r.lines, p.lines.size());
        EXPECT_EQ(r.bytes, text.size());
        EXPECT_EQ(p.submitters, std::set<std::string_view>{"@U1@"});

        for (const auto& [id, fam] : p.families) {
            SCOPED_TRACE(std::string(id));
            for (std::string_view partner : {fam.husband, fam.wife}) {
                auto it = p.individuals.find(partner);
                ASSERT_NE(it, p.individuals.end()) << "no individual " << partner;
                EXPECT_LT(it->second.line, fam.line);
                EXPECT_EQ(std::count(it->second.fams.begin(), it->second.fams.end(), id), 1);
            }
            for (std::string_view child : fam.children) {
                auto it = p.individuals.find(child);
                ASSERT_NE(it, p.individuals.end()) << "no individual " << child;
                EXPECT_LT(it->second.line, fam.line);
                EXPECT_EQ(it->second.famc, id);
            }
        }
        for (const auto& [id, ind] : p.individuals) {
            SCOPED_TRACE(std::string(id));
            if (!ind.famc.empty()) {
                auto it = p.families.find(ind.famc);
                ASSERT_NE(it, p.families.end());
                EXPECT_EQ(std::count(it->second.children.begin(), it->second.children.end(), id), 1);
            }
            for (std::string_view f : ind.fams) {
                auto it = p.families.find(f);
                ASSERT_NE(it, p.families.end());
                EXPECT_TRUE(it->second.husband == id || it->second.wife == id);
            }
        }
    }
}

// Nobody is born before a parent could have children or after a parent's
// death, and nothing happens after the as-of date or before a birth.
TEST(Generate, FamiliesArePossibleInTime)
{
    for (uint64_t seed : {1, 2, 3}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const std::string text = generate(400, seed);
        Parsed p = read(text);
        for (const auto& [id, ind] : p.individuals) {
            SCOPED_TRACE(std::string(id));
            auto born = ind.year.find("BIRT");
            for (const auto& [tag, year] : ind.year) {
                EXPECT_LT(year, 2024) << tag;
                if (born != ind.year.end() && tag != "BIRT") {
                    EXPECT_GE(year, born->second) << tag;
                }
            }
            if (ind.year.contains("DEAT") && ind.year.contains("BURI")) {
                EXPECT_GE(ind.year.at("BURI"), ind.year.at("DEAT"));
            }
        }
        int generations = 0;
        for (const auto& [id, fam] : p.families) {
            SCOPED_TRACE(std::string(id));
            const Individual& husband = p.individuals.at(fam.husband);
            const Individual& wife = p.individuals.at(fam.wife);
            for (std::string_view c : fam.children) {
                const Individual& child = p.individuals.at(c);
                if (!child.year.contains("BIRT"))
                    continue;
                int born = child.year.at("BIRT");
                for (const Individual* parent : {&husband, &wife}) {
                    if (parent->year.contains("BIRT")) {
                        EXPECT_GE(born - parent->year.at("BIRT"), 14);
                    }
                    if (parent->year.contains("DEAT")) {
                        EXPECT_LE(born, parent->year.at("DEAT"));
                    }
                }
                if (wife.year.contains("BIRT")) {
                    EXPECT_LE(born - wife.year.at("BIRT"), 46);
                }
            }
            // Grandchildren: a partner of this family was born into another.
            if (!husband.famc.empty() || !wife.famc.empty())
                ++generations;
        }
        EXPECT_GT(generations, 0) << "no family has a partner with parents in the file";
    }
}

// Every tag of an individual is one the import reads (an event tag of the
// program's event table included), or one it may pass over; a misspelt event
// tag would be lost without a word.  The file shows the variety it promises.
TEST(Generate, UsesTagsTheImportKeepsAndTheVarietyOfAResearchedFile)
{
    std::string text = generate(400, 1);
    Parsed p = read(text);
    const std::set<std::string_view> structure = {"NAME", "SEX",  "BIRT", "CHR",  "DEAT",
                                                  "BURI", "NOTE", "OCCU", "FAMC", "FAMS"};
    int events = 0;
    for (std::string_view tag : p.individualTags) {
        if (structure.contains(tag))
            continue;
        EXPECT_NE(genealogy::findEventType(tag), nullptr) << tag;
        ++events;
    }
    EXPECT_GE(events, 3) << "further events of the event table";
    for (std::string_view tag : p.familyTags)
        EXPECT_TRUE(tag == "HUSB" || tag == "WIFE" || tag == "CHIL" || tag == "MARR" ||
                    genealogy::findEventType(tag))
            << tag;
    for (std::string_view tag : {"BIRT", "CHR", "DEAT", "BURI", "NOTE", "FAMC", "FAMS"})
        EXPECT_TRUE(p.individualTags.contains(tag)) << tag;
    for (const char* piece : {"\n2 CONT ", "\n2 CONC ", "\n1 SEX F\n", "\n1 SEX M\n", "\n1 MARR\n2 DATE "})
        EXPECT_NE(text.find(piece), std::string::npos) << piece;
    bool accented = false;
    for (const Line& l : p.lines)
        if (l.tag == "NAME" && l.level == 1)
            for (char ch : l.value)
                accented |= static_cast<unsigned char>(ch) >= 0x80;
    EXPECT_TRUE(accented) << "no name with a letter outside ASCII";
}

TEST(Generate, SameSeedSameBytesOtherSeedOtherBytes)
{
    std::string a = generate(300, 7);
    EXPECT_EQ(generate(300, 7), a);
    EXPECT_NE(generate(300, 8), a);
}

// The output refuses the first piece: the result says so and the generator
// does not offer it anything more.
TEST(Generate, StopsAtTheFirstRefusedWrite)
{
    class Refusing final : public GeneratorOutput {
    public:
        bool write(std::string_view) override
        {
            ++calls;
            return false;
        }
        int calls = 0;
    } out;
    GenerateResult r = GenerateGedcom(out, 2000, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(r.bytes, 0u);
}
