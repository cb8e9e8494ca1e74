// The family database the family-layer benchmarks work on: 100,000
// individuals with realistic field lengths, about 40,000 marriages (two
// records each), a father and mother for 99% of the individuals (CHILDPOS 0
// to 5) and one event for every second one.  Individual i is a man for even
// i; couple k is 2k and 2k + 1.  Built once, before any timed loop, in a
// temporary directory that the benchmark removes at the end.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "genealogy/family.h"
#include "genealogy/individualid.h"
#include "isam/isam.h"

namespace kinfold::bench {

using namespace kinfold::genealogy;
namespace isam = kinfold::isam;

inline constexpr int kIndividuals = 100000;
// Couples 0 to kCouples - 1 are married.
inline constexpr int kCouples = kIndividuals / 2 * 8 / 10;

inline std::filesystem::path g_dir;

inline int add(int table, const std::vector<std::string>& values)
{
    std::vector<const char*> v;
    for (const std::string& s : values)
        v.push_back(s.c_str());
    v.push_back(nullptr);
    return isam::isamadd(family().tables[size_t(table)], nullptr, v.data());
}

inline std::string word(std::mt19937& rng, int minLen, int maxLen)
{
    static const char* letters = "abcdefghijklmnopqrstuvwxyz";
    int n = minLen + int(rng() % unsigned(maxLen - minLen + 1));
    std::string s(1, char('A' + rng() % 26));
    for (int i = 1; i < n; ++i)
        s += letters[rng() % 26];
    return s;
}

// Adds individual i with fields drawn from the lists: a man for even i, a
// death for every third, notes for every tenth.
template <class Date>
int addIndividual(int i, std::mt19937& rng, const std::vector<std::string>& surnames,
                  const std::vector<std::string>& names, const std::vector<std::string>& places, Date& date)
{
    std::vector<std::string> r(kIndividualFieldCount);
    r[kIndividualId] = FormatIndividualId(i);
    r[kSurname] = surnames[rng() % surnames.size()];
    r[kName] = names[rng() % names.size()];
    r[kDateBorn] = date();
    r[kPlaceBorn] = places[rng() % places.size()];
    if (i % 3 == 0) {
        r[kDateDied] = date();
        r[kPlaceDied] = places[rng() % places.size()];
    }
    if (i % 10 == 0)
        r[kNotes] = std::string("Notes on ").append(r[kName]).append(": ").append(60 + rng() % 120, 'n');
    r[kSex].assign(1, i % 2 == 0 ? 'M' : 'F');
    return add(kIndividualTable, r);
}

// A new temporary directory (g_dir) for the family of benchmark `name`, made
// the family path.
inline void useNewFamilyDir(const char* name)
{
    g_dir = std::filesystem::temp_directory_path() /
            (std::string("kinfold-bench-") + name + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(g_dir);
    SetDBPath(g_dir.string());
}

// Builds the family in a new temporary directory (g_dir) and leaves it
// closed, with DBPath set to it.  `name` tells the directories of two
// benchmarks apart.
inline bool buildFamily(const char* name)
{
    useNewFamilyDir(name);
    auto start = std::chrono::steady_clock::now();
    if (!OpenFamilyTables())
        return false;

    std::mt19937 rng(20240601);
    std::vector<std::string> surnames(2000), names(300), places(500);
    for (auto& s : surnames)
        s = word(rng, 4, 10);
    for (auto& s : names)
        s = word(rng, 3, 8) + " " + word(rng, 3, 8);
    for (auto& s : places)
        s = word(rng, 5, 12) + ", " + word(rng, 4, 10);
    auto date = [&] {
        return std::to_string(1 + rng() % 28) + " " +
               std::string(&"JanFebMarAprMayJunJulAugSepOctNovDec"[3 * (rng() % 12)], 3) + " " +
               std::to_string(1700 + rng() % 300);
    };

    for (int i = 0; i < kIndividuals; ++i) {
        if (addIndividual(i, rng, surnames, names, places, date) != 1)
            return false;
    }
    for (int k = 0; k < kCouples; ++k) {
        std::string a = FormatIndividualId(2 * k), b = FormatIndividualId(2 * k + 1);
        std::string d = date(), p = places[rng() % places.size()];
        if (add(kSpouseTable, {b, a, d, p, FormatPosition(0)}) != 1 ||
            add(kSpouseTable, {a, b, d, p, FormatPosition(0)}) != 1)
            return false;
    }
    for (int i = 1000; i < kIndividuals; ++i) {
        int couple = int(rng() % unsigned(std::min(i / 2, kCouples)));
        if (add(kRelationshipTable, {FormatIndividualId(i), FormatIndividualId(2 * couple),
                                     FormatIndividualId(2 * couple + 1), FormatPosition(int(rng() % 6))}) !=
            1)
            return false;
    }
    for (int i = 0; i < kIndividuals; i += 2)
        if (add(kEventTable, {FormatIndividualId(i), "OCCU", date(), places[rng() % places.size()]}) != 1)
            return false;
    if (CloseFamily() != 1)
        return false;
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("built %d individuals with their links in %.2f s\n", kIndividuals, secs);
    return true;
}

// Builds a family of `n` individuals alone (no links, marriages or events),
// with the field lengths of buildFamily, in a new temporary directory
// (g_dir), and leaves it closed with DBPath set to it.  The lists that show
// everyone in name order read nothing else, and a million individuals with
// all their links would take long to build.
inline bool buildIndividuals(const char* name, int n)
{
    useNewFamilyDir(name);
    auto start = std::chrono::steady_clock::now();
    if (!OpenFamilyTables())
        return false;
    std::mt19937 rng(20240602);
    std::vector<std::string> surnames(20000), names(3000), places(5000);
    for (auto& s : surnames)
        s = word(rng, 4, 10);
    for (auto& s : names)
        s = word(rng, 3, 8) + " " + word(rng, 3, 8);
    for (auto& s : places)
        s = word(rng, 5, 12) + ", " + word(rng, 4, 10);
    auto date = [&] { return std::to_string(1 + rng() % 28) + " JUN " + std::to_string(1700 + rng() % 300); };
    for (int i = 0; i < n; ++i) {
        if (addIndividual(i, rng, surnames, names, places, date) != 1)
            return false;
    }
    if (CloseFamily() != 1)
        return false;
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("built %d individuals in %.2f s\n", n, secs);
    return true;
}

}  // namespace kinfold::bench
