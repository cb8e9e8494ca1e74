// Buffer pool: blkget and release of random blocks of a 64 MiB index-like
// file, with the default pool of 5 buffers and a large one of 4096.
//
//   bench_pool [--benchmark_filter=...]
//
// The file is made once before any timed loop, in a temporary directory
// that is removed at the end.  Reads come from the page cache, so the
// figures measure the pool and the system call, not the disk.
#include "btree/blockfile.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace kinfold::btree;

namespace {

constexpr uint16_t kBlockSize = 512;
constexpr uint32_t kFileBlocks = (64u << 20) / kBlockSize;

std::filesystem::path g_dir;
std::string g_path;

void makeFile()
{
    g_dir = std::filesystem::temp_directory_path() / ("kinfold-bench-pool-" + std::to_string(getpid()));
    std::filesystem::create_directories(g_dir);
    g_path = (g_dir / "BENCH.IDX").string();
    std::ofstream out(g_path, std::ios::binary | std::ios::trunc);
    std::vector<char> block(kBlockSize);
    for (uint32_t n = 0; n < kFileBlocks; ++n) {
        std::fill(block.begin(), block.end(), char(n));
        if (n == 0) {
            block[0] = char(kBlockSize & 0xFF);
            block[1] = char(kBlockSize >> 8);
        }
        out.write(block.data(), kBlockSize);
    }
}

// Block numbers drawn before the timed loop: uniform over the first `span`
// blocks (block 0, the header, included).
std::vector<uint32_t> randomBlocks(uint32_t span)
{
    std::mt19937 rng(12345);
    std::vector<uint32_t> out(1 << 16);
    for (auto& n : out)
        n = rng() % span;
    return out;
}

// Arguments: number of buffers, span of blocks touched, 1 to change every
// block (released dirty, so each reuse writes one back).
void BM_GetRelease(benchmark::State& state)
{
    const int buffers = int(state.range(0));
    const uint32_t span = uint32_t(state.range(1));
    const bool dirty = state.range(2) != 0;
    BufPool* pool = blkpoolcreate(kBlockSize, buffers);
    BlockFile* bf = pool ? blkopen(g_path, pool) : nullptr;
    if (!bf) {
        state.SkipWithError("cannot open the pool or the file");
        return;
    }
    const std::vector<uint32_t> blocks = randomBlocks(span);
    size_t i = 0;
    for (auto _ : state) {
        uint32_t n = blocks[i++ & (blocks.size() - 1)];
        uint8_t* d = blkget(bf, n);
        if (!d) {
            state.SkipWithError("blkget failed");
            break;
        }
        benchmark::DoNotOptimize(d[7]);
        if (dirty)
            blkrelease(bf, d, false);
        else
            blkunpin(bf, d);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    blkclose(bf);
    blkpoolfree(pool);
}

}  // namespace

BENCHMARK(BM_GetRelease)
    ->ArgNames({"buffers", "span", "dirty"})
    // Random blocks of the whole file: nearly every get misses.
    ->Args({5, kFileBlocks, 0})
    ->Args({4096, kFileBlocks, 0})
    ->Args({5, kFileBlocks, 1})
    ->Args({4096, kFileBlocks, 1})
    // A working set that fits the large pool: after warm-up every get hits.
    ->Args({5, 2048, 0})
    ->Args({4096, 2048, 0});

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    makeFile();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
