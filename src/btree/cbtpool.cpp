// The public pool operations of the cbt level: one process-wide pool of
// buffers serves every index file.
#include "btree/cbtint.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace kinfold::btree {

namespace {

// Creates, resizes and frees the one buffer pool behind the cbt level. The pool pointer, block
// size and buffer count sit in the shared CbtState, where a null pool means that cbtinitpool must
// run first. The resizing calls keep the count in step with what the block layer really added or
// removed. cbtshutdown closes the open handles before it frees the pool they use.
constexpr int kDefaultBuffers = 5;
constexpr int kMinBuffers = 4;
constexpr uint16_t kDefaultBlockSize = 512;
constexpr uint16_t kMinPoolBlockSize = 26;
// Memory a pool may use for its buffers and the copies of clean blocks
// beneath them: an eighth of the machine's memory, at most 128 MiB.
constexpr int64_t kCacheMemoryShare = 8;
constexpr int64_t kCacheMemoryMax = int64_t(128) << 20;

// Copies of clean blocks a pool of `buffers` buffers may keep: the share of
// memory less what its buffers take.
int cacheBlocksFor(int buffers, uint16_t blockSize)
{
    long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    int64_t share = pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize / kCacheMemoryShare : 0;
    // With 512-byte blocks, 5 buffers and 16 GiB of memory, the 2 GiB share is cut to 128 MiB, or
    // 262144 blocks, leaving 262139 copies. If sysconf fails, the share is 0 and the clamp turns
    // the negative result into 0.
    int64_t blocks = std::min(share, kCacheMemoryMax) / blockSize - buffers;
    return int(std::clamp<int64_t>(blocks, 0, INT32_MAX));
}

}  // namespace

int cbtinitpool(int buffers, uint16_t blockSize)
{
    cbtoperation = kCbtOpInitPool;
    CbtState& s = cbtState();
    if (s.pool)
        return cbtfail(kCbtErrPool, kCbtLocPool);
    if (buffers == 0)
        buffers = kDefaultBuffers;
    if (blockSize == 0)
        blockSize = kDefaultBlockSize;
    if (buffers < kMinBuffers)
        buffers = kMinBuffers;
    // A block size that is too small becomes 512, not the minimum: 20 gives 512 while 26 stays 26.
    // Buffer counts from 1 to 3 are raised to 4 instead.
    if (blockSize < kMinPoolBlockSize)
        blockSize = kDefaultBlockSize;
    BufPool* pool = blkpoolcreate(blockSize, buffers);
    if (!pool)
        return cbtfail(kCbtErrNoMemory, kCbtLocPool);
    s.pool = pool;
    s.poolBlockSize = blockSize;
    s.poolBuffers = buffers;
    return 1;
}

int cbtshutdown()
{
    cbtoperation = kCbtOpShutdown;
    cbtclearcodes();
    CbtState& s = cbtState();
    if (!s.pool)
        return cbtfail(kCbtErrNoPool, kCbtLocShutdownNoPool);
    while (s.handles) {
        // The loop relies on a successful close taking the handle off the head of the list. A
        // failed close returns with the pool still in place and the remaining handles still
        // listed.
        int closed = cbtclose(s.handles);
        cbtoperation = kCbtOpShutdown;
        if (closed != 1)
            return -1;
    }
    int freed = blkpoolfree(s.pool);
    s.pool = nullptr;
    s.poolBlockSize = 0;
    s.poolBuffers = 0;
    if (freed != 1)
        return cbtfail(kCbtErrPool, kCbtLocFreePool);
    return 1;
}

int cbtpoolbuffers()
{
    cbtoperation = kCbtOpPoolBuffers;
    return cbtState().poolBuffers;
}

int cbtpoolblocksize()
{
    cbtoperation = kCbtOpPoolBlockSize;
    return cbtState().poolBlockSize;
}

int cbtaddbuffers(int n)
{
    cbtoperation = kCbtOpAddBuffers;
    CbtState& s = cbtState();
    if (!s.pool) {
        cbtfail(kCbtErrNoPool, kCbtLocPool);
        return 0;
    }
    if (n <= 0)
        return 0;
    int added = blkpoolgrow(s.pool, n);
    // A partial success reports both ways: asking for 10 and getting 6 returns 6 with
    // kCbtErrNoMemory set.
    if (added < n)
        cbtfail(kCbtErrNoMemory, kCbtLocPool);
    s.poolBuffers += added;
    return added;
}

int cbtpoolceiling(int n)
{
    cbtoperation = kCbtOpPoolCeiling;
    CbtState& s = cbtState();
    if (!s.pool)
        return cbtfail(kCbtErrNoPool, kCbtLocPool);
    return blkpoolsetceiling(s.pool, n) == 1 ? 1 : cbtfail(kCbtErrPool, kCbtLocPool);
}

int cbtpoolcopies(int n)
{
    cbtoperation = kCbtOpPoolCopies;
    CbtState& s = cbtState();
    if (!s.pool)
        return cbtfail(kCbtErrNoPool, kCbtLocPool);
    if (n < 0)
        n = cacheBlocksFor(s.poolBuffers, s.poolBlockSize);
    return blkpoolsetcache(s.pool, n) == 1 ? 1 : cbtfail(kCbtErrPool, kCbtLocPool);
}

int cbtremovebuffers(int n)
{
    cbtoperation = kCbtOpRemoveBuffers;
    CbtState& s = cbtState();
    if (!s.pool) {
        cbtfail(kCbtErrNoPool, kCbtLocPool);
        return 0;
    }
    if (n <= 0)
        return 0;
    // The request is trimmed, not refused: with 7 buffers, removing 5 becomes removing 3. With 4
    // it becomes 0.
    if (s.poolBuffers - n < kMinBuffers)
        n = s.poolBuffers - kMinBuffers;
    if (n <= 0)
        return 0;
    int removed = blkpoolshrink(s.pool, n);
    s.poolBuffers -= removed;
    return removed;
}

}  // namespace kinfold::btree
