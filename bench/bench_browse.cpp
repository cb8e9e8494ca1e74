// Browse Individuals and the Individual List on a family of 100,000
// individuals (the family of familybench.h), or of a million individuals
// alone with --individuals 1000000:
//  - opening: what each window does before it shows, the name index counted
//    for its first rows and the first screenful (30 rows) read;
//  - scrolling from the top to the bottom a screenful at a time, in a list
//    whose count is complete: the time per screenful (a row of Browse is all
//    thirteen fields, a line of the list its "%s, %s" and id);
//  - counting every row, which the windows complete between events after
//    they opened.
//
//   bench_browse [--individuals N] [--benchmark_filter=...]
//
// Everything is served from the page cache, so the figures measure the
// rules, the record manager and the B+tree, not the disk.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "editing/browse.h"
#include "editing/picklist.h"
#include "familybench.h"
#include "genealogy/family.h"
#include "isam/isam.h"

using namespace kinfold::genealogy;
using namespace kinfold::editing;
using kinfold::bench::g_dir;
namespace isam = kinfold::isam;

namespace {

constexpr int kScreen = 30;

int g_individuals = kinfold::bench::kIndividuals;

// Reads one screenful of each kind of list.
void readScreen(BrowseRows& rows, int top)
{
    for (int r = top; r < top + kScreen && r < rows.count(); ++r)
        benchmark::DoNotOptimize(rows.row(r));
}

void readScreen(PickList& list, int top)
{
    for (int r = top; r < top + kScreen && r < list.count(); ++r)
        benchmark::DoNotOptimize(list.line(r));
}

template <class List>
void benchOpen(benchmark::State& state)
{
    OpenFamilyTables(TableOpen::OpenExisting);
    for (auto _ : state) {
        List list;
        list.open();
        readScreen(list, 0);
        state.PauseTiming();
        list.close();
        state.ResumeTiming();
    }
    CloseFamily();
}

// One iteration is one screenful; the iterations run from the top of the
// list to its bottom once.
template <class List>
void benchScroll(benchmark::State& state)
{
    OpenFamilyTables(TableOpen::OpenExisting);
    List list;
    list.open();
    list.indexAll();
    if (list.count() != g_individuals)
        state.SkipWithError("wrong number of rows");
    int top = 0;
    for (auto _ : state) {
        readScreen(list, top);
        top += kScreen;
        if (top >= list.count())
            top = 0;
    }
    state.counters["screens"] = double(state.iterations());
    list.close();
    CloseFamily();
}

template <class List>
void benchCountAll(benchmark::State& state)
{
    OpenFamilyTables(TableOpen::OpenExisting);
    for (auto _ : state) {
        List list;
        list.open();
        list.indexAll();
        if (list.count() != g_individuals) {
            state.SkipWithError("wrong number of rows");
            break;
        }
        state.PauseTiming();
        list.close();
        state.ResumeTiming();
    }
    CloseFamily();
}

// Takes --individuals N out of the arguments.
bool takeIndividuals(int& argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--individuals") != 0)
            continue;
        if (i + 1 >= argc)
            return false;
        const char* v = argv[i + 1];
        auto [end, ec] = std::from_chars(v, v + std::strlen(v), g_individuals);
        if (ec != std::errc() || *end || g_individuals < 1)
            return false;
        for (int j = i; j + 2 <= argc; ++j)
            argv[j] = argv[j + 2];
        argc -= 2;
        return true;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (!takeIndividuals(argc, argv)) {
        std::fprintf(stderr, "usage: bench_browse [--individuals N] [benchmark options]\n");
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const int screens = (g_individuals + kScreen - 1) / kScreen;
    benchmark::RegisterBenchmark("BM_OpenBrowse", benchOpen<BrowseRows>)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_OpenIndividualList", benchOpen<PickList>)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_BrowseScreenfulTopToBottom", benchScroll<BrowseRows>)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(screens);
    benchmark::RegisterBenchmark("BM_IndividualListScreenfulTopToBottom", benchScroll<PickList>)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(screens);
    benchmark::RegisterBenchmark("BM_BrowseCountAll", benchCountAll<BrowseRows>)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    isam::isaminit();
    int rc = 0;
    const bool built = g_individuals == kinfold::bench::kIndividuals
                           ? kinfold::bench::buildFamily("browse")
                           : kinfold::bench::buildIndividuals("browse", g_individuals);
    if (built) {
        std::printf("%d individuals, %d screenfuls of %d rows\n", g_individuals, screens, kScreen);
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
