// Heap pages made present ahead of use (see heapwarm.h).
#include "heapwarm.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace kinfold::cli {

namespace {

#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14 and later
#endif

// More than a short command needs; the allocator takes its settings as int.
constexpr std::size_t kMaxBytes = std::size_t(16) << 20;

}  // namespace

void WarmHeap(std::size_t bytes)
{
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    if (bytes == 0 || page == 0 || (page & (page - 1)) != 0)
        return;
    bytes = std::min(bytes, kMaxBytes);
    // One block from the heap's top rather than a mapping of its own, and a
    // heap that keeps the block's room when it comes back: the pages made
    // present stay in the heap for the allocations that follow.  Taken in
    // smaller blocks, each would write its header on a new page first.
    const int keep = int(bytes + page);
    mallopt(M_MMAP_THRESHOLD, keep);
    mallopt(M_TOP_PAD, keep);
    mallopt(M_TRIM_THRESHOLD, 2 * keep);
    void* block = std::malloc(bytes);
    if (!block)
        return;
    // A block that lies below the heap's end came from the heap (a mapping
    // of its own would lie elsewhere; it goes back to the system when freed).
    const auto at = reinterpret_cast<std::uintptr_t>(block);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const std::uintptr_t from = (at + page - 1) & ~(page - 1);
    const std::uintptr_t to = (at + bytes) & ~(page - 1);
    if (at + bytes <= end && from < to)
        (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    std::free(block);
}

}  // namespace kinfold::cli
