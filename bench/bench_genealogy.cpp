// The family data layer on a family database of 100,000 individuals: opening
// it, listing everyone in name order, the children and spouse queries for
// every individual, and a whole re-index.
//
//   bench_genealogy [--benchmark_filter=...]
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
        if (n != kIndividuals) {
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
    for (int i = 0; i < kIndividuals; ++i)
        ids.push_back(FormatIndividualId(i));
    std::vector<ChildLink> kids;
    std::vector<MarriageLink> spouses;
    for (auto _ : state) {
        int64_t links = 0;
        for (int i = 0; i < kIndividuals; ++i) {
            if (ChildrenOf(ids[size_t(i)], i % 2 == 0, kids) != 1 ||
                MarriagesOf(ids[size_t(i)], spouses) != 1) {
                state.SkipWithError("query failed");
                break;
            }
            links += int64_t(kids.size() + spouses.size());
        }
        benchmark::DoNotOptimize(links);
        state.SetItemsProcessed(state.items_processed() + kIndividuals);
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
BENCHMARK(BM_ListEveryoneByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChildrenAndSpousesOfEveryone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReindexFamily)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    isam::isaminit();
    int rc = 0;
    if (kinfold::bench::buildFamily("family")) {
        benchmark::RunSpecifiedBenchmarks();
    } else {
        std::fprintf(stderr, "cannot build the family database: %s\n", isam::isamerrmsg(isam::isamerrno));
        rc = 1;
    }
    benchmark::Shutdown();
    CloseFamily();
    isam::isamexit();
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    return rc;
}
