// The family data layer on a family database of 100,000 individuals: opening
// it (alone, and as the programs open it for the user: under the family's
// lock with the check at open), listing everyone in name order, the children
// and spouse queries for every individual, and a whole re-index.
//
//   bench_genealogy [--family DIR] [--benchmark_filter=...]
//
// With --family the benchmarks run on the existing family database in DIR
// (say one of a million individuals imported with kinfold-cli) instead of a
// built one; it is only read, except by the re-index.
//
// The database is built once, before any timed loop, in a temporary
// directory that is removed at the end: 100,000 individuals with realistic
// field lengths, about 40,000 marriages (two records each), a father and
// mother for 99% of the individuals and one event for every second one.
// Everything is served from the page cache, so the figures measure the data
// layer, the record manager and the B+tree, not the disk.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "familybench.h"
#include "genealogy/family.h"
#include "genealogy/familycheck.h"
#include "genealogy/individualid.h"
#include "genealogy/queries.h"
#include "genealogy/reindex.h"
#include "genealogy/usermessages.h"
#include "isam/isam.h"

using namespace kinfold::genealogy;
using kinfold::bench::g_dir;
using kinfold::bench::kIndividuals;
namespace isam = kinfold::isam;

namespace {

bool g_given = false;  // --family: a family of the user's, kept afterwards
int64_t g_individuals = kIndividuals;

// Opening the four tables with their indexes and standing buffers; the close
// (which commits every file to disk) is not timed.
void BM_OpenFamily(benchmark::State& state)
{
    for (auto _ : state) {
        if (!OpenFamilyTables(TableOpen::OpenExisting)) {
            state.SkipWithError("cannot open the family");
            break;
        }
        state.PauseTiming();
        CloseFamily();
        state.ResumeTiming();
    }
}

// Opening as kinfold and kinfold-cli open a family for the user: the lock,
// the four tables, and the check at open (one pass over every index file and
// the end of every data file), which must stay well under half a second for
// a family of a million individuals.
void BM_OpenFamilyWithCheckAtOpen(benchmark::State& state)
{
    for (auto _ : state) {
        if (OpenLockedFamily(FamilyAccess::Read) != FamilyOpen::Opened) {
            state.SkipWithError("cannot open the family");
            break;
        }
        std::vector<std::string> damage = FindFamilyDamage();
        if (!damage.empty()) {
            state.SkipWithError(("damage found: " + damage.front()).c_str());
            break;
        }
        state.PauseTiming();
        CloseFamily();
        familyLock().release();
        state.ResumeTiming();
    }
}

void BM_ListEveryoneByName(benchmark::State& state)
{
    OpenFamilyTables(TableOpen::OpenExisting);
    for (auto _ : state) {
        int64_t n = 0;
        ForEachIndividualByName([&](const RecordBuffer& r) {
            benchmark::DoNotOptimize(r.field(kSurname).size());
            ++n;
            return true;
        });
        if (n != g_individuals) {
            state.SkipWithError("wrong number of individuals");
            break;
        }
        state.SetItemsProcessed(state.items_processed() + n);
    }
    CloseFamily();
}

void BM_ChildrenAndSpousesOfEveryone(benchmark::State& state)
{
    OpenFamilyTables(TableOpen::OpenExisting);
    std::vector<std::string> ids;
    for (int64_t i = 0; i < g_individuals; ++i)
        ids.push_back(FormatIndividualId(IndividualId(i)));
    std::vector<ChildLink> kids;
    std::vector<MarriageLink> spouses;
    for (auto _ : state) {
        int64_t links = 0;
        for (int64_t i = 0; i < g_individuals; ++i) {
            if (ChildrenOf(ids[size_t(i)], i % 2 == 0, kids) != 1 ||
                MarriagesOf(ids[size_t(i)], spouses) != 1) {
                state.SkipWithError("query failed");
                break;
            }
            links += int64_t(kids.size() + spouses.size());
        }
        benchmark::DoNotOptimize(links);
        state.SetItemsProcessed(state.items_processed() + g_individuals);
    }
    CloseFamily();
}

void BM_ReindexFamily(benchmark::State& state)
{
    for (auto _ : state) {
        if (ReindexFamily() != 1) {
            state.SkipWithError("re-index failed");
            break;
        }
        CloseFamily();
    }
}

}  // namespace

BENCHMARK(BM_OpenFamily)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenFamilyWithCheckAtOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListEveryoneByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChildrenAndSpousesOfEveryone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReindexFamily)->Unit(benchmark::kMillisecond)->Iterations(3);

namespace {

// Uses the family of `dir`: DBPath and the number of its individuals.
bool useFamily(const std::string& dir)
{
    g_dir = dir;
    g_given = true;
    SetDBPath(dir);
    if (OpenLockedFamily(FamilyAccess::Read) != FamilyOpen::Opened)
        return false;
    g_individuals = 0;
    ForEachIndividualByName([](const RecordBuffer&) {
        ++g_individuals;
        return true;
    });
    CloseFamily();
    familyLock().release();
    std::printf("family %s: %lld individuals\n", dir.c_str(), static_cast<long long>(g_individuals));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string given;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--family") {
            given = argv[i + 1];
            for (int j = i; j + 2 <= argc; ++j)
                argv[j] = argv[j + 2];
            argc -= 2;
            break;
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    isam::isaminit();
    int rc = 0;
    if (given.empty() ? kinfold::bench::buildFamily("family") : useFamily(given)) {
        benchmark::RunSpecifiedBenchmarks();
    } else {
        std::fprintf(stderr, "cannot build the family database: %s\n", isam::isamerrmsg(isam::isamerrno));
        rc = 1;
    }
    benchmark::Shutdown();
    CloseFamily();
    isam::isamexit();
    familyLock().release();
    std::error_code ec;
    if (!g_given)
        std::filesystem::remove_all(g_dir, ec);
    return rc;
}
