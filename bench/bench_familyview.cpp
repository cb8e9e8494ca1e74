// The family view on a family database of 100,000 individuals (the family
// of bench_genealogy, familybench.h):
//  - making a person the centre: the Individual box, father and mother,
//    children and spouses in their stored order, the first spouse selected
//    with his or her parents, as a drop on the Individual box does it;
//  - opening the pick list: the lines the window shows at once, and the
//    count of all of them that completes between events afterwards;
//  - reading a screenful of pick-list lines at a place the user scrolled to,
//    and finding a typed name.
//
//   bench_familyview [--benchmark_filter=...]
//
// Everything is served from the page cache, so the figures measure the
// rules, the data layer, the record manager and the B+tree, not the disk.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "editing/familyview.h"
#include "editing/picklist.h"
#include "familybench.h"
#include "genealogy/family.h"
#include "genealogy/queries.h"
#include "isam/isam.h"

using namespace kinfold::genealogy;
using namespace kinfold::editing;
using kinfold::bench::g_dir;
using kinfold::bench::kIndividuals;
namespace isam = kinfold::isam;

namespace {

// Individuals to make the centre, chosen before the timed loop: people with
// parents, marriages and children of their own.
std::vector<std::pair<IndividualId, std::string>> centres()
{
    std::mt19937 rng(7);
    std::vector<std::pair<IndividualId, std::string>> out;
    RecordBuffer& b = family().lookupIndividual;
    for (int i = 0; i < 1000; ++i) {
        IndividualId id = IndividualId(1000 + rng() % 60000);
        if (FindIndividual(id, b) == 2)
            out.emplace_back(id, displayText(b));
    }
    return out;
}

void BM_MakeCentre(benchmark::State& state)
{
    OpenFamilyTables(TableOpen::OpenExisting);
    auto people = centres();
    size_t next = 0;
    int64_t parts = 0;
    for (auto _ : state) {
        const auto& [id, text] = people[next++ % people.size()];
        makeCentre(id, text);
        const FamilyView& v = familyView();
        parts += v.children.count() + v.spouses.count();
        for (const FamilyBox& b : v.boxes)
            parts += b.holdsIndividual();
    }
    state.counters["parts_per_centre"] = benchmark::Counter(double(parts) / double(state.iterations()));
    familyView().reset();
    CloseFamily();
}

// What the window does before it shows: the first lines and their block.
void BM_OpenPickList(benchmark::State& state)
{
    OpenFamilyTables(TableOpen::OpenExisting);
    for (auto _ : state) {
        PickList list;
        list.open();
        for (int row = 0; row < 30; ++row)
            benchmark::DoNotOptimize(list.line(row));
        state.PauseTiming();
        list.close();
        state.ResumeTiming();
    }
    CloseFamily();
}

// The count of every line, which the window completes between events.
void BM_OpenPickListAndCountAll(benchmark::State& state)
{
    OpenFamilyTables(TableOpen::OpenExisting);
    for (auto _ : state) {
        PickList list;
        list.open();
        list.indexAll();
        if (list.count() != kIndividuals) {
            state.SkipWithError("wrong number of lines");
            break;
        }
        state.PauseTiming();
        list.close();
        state.ResumeTiming();
    }
    CloseFamily();
}

// A screenful of 30 lines where the user scrolled to, in a counted list:
// every iteration a place whose blocks were not read before.
void BM_PickListScreenAnywhere(benchmark::State& state)
{
    OpenFamilyTables(TableOpen::OpenExisting);
    PickList list;
    list.open();
    list.indexAll();
    int place = 0;
    for (auto _ : state) {
        const int top = (3 * place++ + 2) * PickList::kStride + 64;
        if (top + 30 > kIndividuals) {
            state.SkipWithError("ran out of unread places");
            break;
        }
        for (int row = top; row < top + 30; ++row)
            benchmark::DoNotOptimize(list.line(row));
    }
    CloseFamily();
}

void BM_PickListFindTypedName(benchmark::State& state)
{
    OpenFamilyTables(TableOpen::OpenExisting);
    std::vector<std::string> typed;
    {
        PickList list;
        list.open();
        list.indexAll();
        std::mt19937 rng(5);
        for (int i = 0; i < 200; ++i)
            typed.push_back(list.line(int(rng() % unsigned(kIndividuals)))->text.substr(0, 4));
    }
    size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PickList list;
        list.open();
        state.ResumeTiming();
        if (list.findPrefix(typed[next++ % typed.size()]) < 0) {
            state.SkipWithError("a typed name was not found");
            break;
        }
    }
    CloseFamily();
}

}  // namespace

BENCHMARK(BM_MakeCentre)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenPickList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPickListAndCountAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickListScreenAnywhere)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_PickListFindTypedName)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    isam::isaminit();
    int rc = 0;
    if (kinfold::bench::buildFamily("familyview")) {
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
