// Heap pages made present ahead of use (see heapwarm.h).
#include "heapwarm.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

namespace kinfold::cli {

namespace {

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14 and later
#endif

// Pieces well below the allocator's threshold for mapping a block of its
// own, so they come from the heap, one after the other.
constexpr std::size_t kPiece = 32 << 10;
constexpr std::size_t kMaxPieces = 32;

}  // namespace

void WarmHeap(std::size_t bytes)
{
    const std::size_t count = std::min(kMaxPieces, bytes / kPiece + (bytes % kPiece != 0));
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    if (count == 0 || page == 0 || (page & (page - 1)) != 0)
        return;
    // The allocator gives the heap's top back to the system only beyond
    // these sizes, so the pieces freed below stay in the heap, present.
    const int keep = int(count * kPiece + page);
    mallopt(M_TOP_PAD, keep);
    mallopt(M_TRIM_THRESHOLD, 2 * keep);
    std::array<void*, kMaxPieces> pieces{};
    std::uintptr_t low = UINTPTR_MAX, high = 0;
    std::size_t got = 0;
    for (; got < count; ++got) {
        pieces[got] = std::malloc(kPiece);
        if (!pieces[got])
            break;
        const auto at = reinterpret_cast<std::uintptr_t>(pieces[got]);
        low = std::min(low, at);
        high = std::max(high, at + kPiece);
    }
    // Pieces taken one after the other from the heap's top lie side by side
    // (each behind a small header).  Pieces found anywhere else (blocks
    // given back earlier, a heap continued elsewhere) are left alone: the
    // call never spans memory the pieces do not cover.
    const std::uintptr_t from = (low + page - 1) & ~(page - 1);
    const std::uintptr_t to = high & ~(page - 1);
    const bool sideBySide = got > 0 && high - low <= got * (kPiece + page);
    if (sideBySide && from < to)
        (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    while (got > 0)
        std::free(pieces[--got]);
}

}  // namespace kinfold::cli
