// Randomized mutations of small real GEDCOM files: every mutated file
// imports without a crash or a hang, what the import reports matches what
// the tables gained, and the family database passes its consistency check
// after every input.
#include "../support/gedcom_fixture.h"
#include "oddinputs.h"

#include "gedcom/import.h"
#include "genealogy/family.h"
#include "genealogy/familycheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

using namespace kinfold;
using namespace kinfold::gedcom;

namespace {

// Seed files: the files of fixtures/ (a generated family, the program's own
// older style, another program's style), the odd inputs of the import test,
// and a hand-made file with the odd things other programs write (indented
// lines, families before their individuals, CONC, pointers to nothing, a
// level-2 NOTE under another line).
const char* const kOddFile =
    "\xEF\xBB\xBF" "0 HEAD\r\n1 CHAR UTF-8\r\n1 SOUR other\r\n"
    "0 @F1@ FAM\r\n  1 CHIL @I3@\r\n  1 HUSB @I1@\r\n  1 WIFE @I2@\r\n  1 MARR\r\n    2 DATE 1 MAY 1900\r\n"
    "0 @I1@ INDI\r\n  1 NAME Jan /Nov\xC3\xA1k/\r\n  1 SEX M\r\n  1 OCCU smith\r\n    2 NOTE not a note\r\n"
    "  1 NOTE long\r\n    2 CONC er text\r\n    2 CONT  and more\r\n  1 DIV\r\n  1 BAPM Y\r\n"
    "0 @I2@ INDI\r\n  1 NAME Eva /Nov\xC3\xA1kov\xC3\xA1/\r\n  1 SEX F\r\n  1 FAMS @F1@\r\n"
    "0 @I3@ INDI\r\n  1 NAME Petr /Nov\xC3\xA1k/\r\n  1 FAMC @F1@\r\n  1 FAMC @F9@\r\n"
    "0 @F2@ FAM\r\n  1 HUSB @I3@\r\n  1 CHIL @I1@\r\n"
    "0 TRLR\r\n";

std::string mutate(std::string s, std::mt19937& rng)
{
    static const char* const kPieces[] = {"\n", "\r", "\r\n", "@", " ", "0 ", "1 ", "2 ", "0 @X@ INDI\n",
                                          "0 @F@ FAM\n", "1 CHIL @I1@\n", "1 NOTE ", "2 CONT ", "0 TRLR\n",
                                          "\xE2", "\xC3", "\xFF\xFE", "\x00", "1 DIV\n", "1 NAME /a/b/c\n"};
    int edits = 1 + int(rng() % 8);
    for (int e = 0; e < edits && !s.empty(); ++e) {
        size_t at = rng() % s.size();
        switch (rng() % 7) {
        case 0:  // flip a byte
            s[at] = char(rng());
            break;
        case 1:  // delete a run
            s.erase(at, 1 + rng() % 40);
            break;
        case 2: {  // insert a piece that matters to the parser
            std::string p = kPieces[rng() % std::size(kPieces)];
            if (p.empty())
                p.assign(1, '\0');
            s.insert(at, p);
            break;
        }
        case 3: {  // duplicate a run elsewhere
            size_t len = 1 + rng() % 200;
            std::string run = s.substr(at, len);
            s.insert(rng() % s.size(), run);
            break;
        }
        case 4:  // cut the file
            s.resize(at);
            break;
        case 5: {  // a very long line
            s.insert(at, std::string(1 + rng() % 5000, char('a' + rng() % 26)));
            break;
        }
        default: {  // swap two runs
            size_t other = rng() % s.size(), len = 1 + rng() % 60;
            std::string a = s.substr(at, len), b = s.substr(other, len);
            if (at + len <= s.size() && other + len <= s.size() && (other >= at + len || at >= other + len)) {
                s.replace(at, len, b);
                s.replace(other, len, a);
            }
            break;
        }
        }
    }
    return s;
}

class MutationTest : public test::GedcomFamilyFixture {
protected:
    size_t count(isam::ISAMDB* db)
    {
        size_t n = 0;
        isam::ISAMINDEX* physical = isam::isamindex(db, isam::kPhysicalIndexName);
        for (int r = isam::isamfirst(db, physical); r == 1; r = isam::isamnext(db, physical))
            ++n;
        return n;
    }
};

}  // namespace

TEST_F(MutationTest, MutatedFilesImportSafelyAndLeaveASoundDatabase)
{
    // A longer run: KINFOLD_MUTATION_STEPS=100000 KINFOLD_MUTATION_SEED=7.
    const char* seedText = std::getenv("KINFOLD_MUTATION_SEED");
    const char* stepsText = std::getenv("KINFOLD_MUTATION_STEPS");
    const uint32_t seed = seedText ? uint32_t(std::strtoul(seedText, nullptr, 10)) : 20261216;
    const int steps = stepsText ? std::atoi(stepsText) : 100;
    std::printf("mutation seed %u, %d steps\n", seed, steps);
    std::vector<std::string> seeds;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(KINFOLD_FIXTURES))
        if (e.path().extension() == ".ged")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());  // the same seeds in the same order on every machine
    for (const auto& path : files) {
        seeds.push_back(readFile(path.string()));
        ASSERT_FALSE(seeds.back().empty()) << path;
    }
    ASSERT_GE(seeds.size(), 3u);
    seeds.push_back(kOddFile);
    for (const test::OddInput& c : test::oddInputs())
        seeds.push_back(c.file);
    std::mt19937 rng(seed);
    genealogy::FamilyDatabase& f = genealogy::family();
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step));
        std::string input = mutate(seeds[size_t(step) % seeds.size()], rng);
        size_t before[4] = {count(f.individuals()), count(f.relationships()), count(f.spouses()),
                            count(f.events())};
        CancelAfter cancel(step % 10 == 9 ? 1 + rng() % 10 : UINT64_MAX);
        ImportResult r = ImportGedcomBytes(genealogy::family(), input, cancel);
        ASSERT_EQ(r.enterFailures, 0u) << (r.warnings.empty() ? "" : r.warnings[0]);
        EXPECT_EQ(count(f.individuals()) - before[0], r.individuals);
        EXPECT_EQ(count(f.relationships()) - before[1], r.links);
        EXPECT_EQ(count(f.spouses()) - before[2], 2 * r.marriages);
        EXPECT_EQ(count(f.events()) - before[3], r.events);
        if (r.result == 1) {
            EXPECT_FALSE(r.cancelled);
        }

        // The check opens the tables itself.
        genealogy::CloseFamily();
        std::vector<std::string> problems = genealogy::CheckFamilyDatabase(m_dir + "/");
        ASSERT_TRUE(problems.empty()) << problems.front();
        switchTo(m_dir);
        if (step % 50 == 49) {
            // Start again from an empty database now and then, so that the
            // tables stay small.
            genealogy::CloseFamily();
            for (const auto& e : std::filesystem::directory_iterator(m_dir))
                std::filesystem::remove(e.path());
            switchTo(m_dir);
        }
    }
}
