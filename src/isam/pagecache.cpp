// The page cache of a data file and the byte-level reads, writes and
// truncations that keep it, and the file's remembered length, in step.
#include "pagecache.h"

#include "btree/coding.h"
#include "btree/fileio.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <new>
#include <vector>

namespace kinfold::isam {

namespace {

using Cache = DataFileCache;

io::FileSystem& fs()
{
    return io::fileSystem();
}

// Reads from the file itself, never past the end of the data: with space
// reserved behind it the file on the disk goes on with bytes that are no
// record's.
int64_t readRaw(const DataFile& file, uint64_t offset, void* buf, size_t n)
{
    if (file.tail.reservedEnd != 0) {
        auto end = uint64_t(file.length);
        if (offset >= end)
            return 0;
        n = size_t(std::min<uint64_t>(n, end - offset));
    }
    return fs().readAt(file.handle, offset, buf, n);
}

// Ends the window; its bytes stay in the file.
void unmapWindow(const DataFile& file)
{
    DataFileTail& t = file.tail;
    if (t.base)
        (void)fs().unmap(t.base, t.size);
    t.base = nullptr;
    t.start = 0;
    t.size = 0;
}

// Copies the bytes of a write into the window: everything after its first
// two bytes, then those.  A write starts with a length word, and a copy cut
// short by a kill must not leave one in front of a half-copied record: the
// word stays 0 (the bytes behind the data are zeros), which ends the data
// where the unfinished record begins.
void copyIntoWindow(DataFileTail& t, uint64_t offset, const void* buf, size_t n)
{
    uint8_t* to = t.base + (offset - t.start);
    const auto* from = static_cast<const uint8_t*>(buf);
    size_t head = std::min<size_t>(n, 2);
    std::memcpy(to + head, from + head, n - head);
    // Stores into the mapping are the file's bytes at once; the compiler
    // must not move the word's store in front of the payload's.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, head);
}

// Copies a write into the mapped window when it falls in it, or, for an
// append of a long enough run, moves the window to it first.  False when the
// write is to go through writeAt: outside the window and no append, too
// early in a run, or the space or the mapping could not be had.
bool writeMapped(const DataFile& file, uint64_t offset, const void* buf, size_t n)
{
    DataFileTail& t = file.tail;
    if (file.length < 0 || n == 0)
        return false;
    uint64_t end = offset + n;
    if (t.base && offset >= t.start && end <= t.start + t.size) {
        copyIntoWindow(t, offset, buf, n);
        return true;
    }
    // Only appends open or move the window: a write inside the data (a
    // record reusing a free block, a length word) stays a writeAt.  Writes
    // never leave a hole, so an append starts at or before the end.
    if (end <= uint64_t(file.length) || offset > uint64_t(file.length))
        return false;
    if (++t.run < kMapAfterRun)
        return false;
    size_t align = fs().mapAlignment();
    if (align == 0 || kMapWindow % align != 0)
        return false;
    uint64_t start = offset - offset % align;
    if (end > start + kMapWindow)
        return false;
    unmapWindow(file);
    if (!fs().reserve(file.handle, start, kMapWindow)) {
        // Try again after another run rather than once per record.
        t.run = 0;
        return false;
    }
    // The reserve grew the file (at least) to the window's end.
    uint64_t before = t.reservedEnd != 0 ? t.reservedEnd : uint64_t(file.length);
    t.reservedEnd = std::max(before, start + kMapWindow);
    auto* base = static_cast<uint8_t*>(fs().map(file.handle, start, kMapWindow));
    if (!base) {
        t.run = 0;
        return false;
    }
    t.base = base;
    t.start = start;
    t.size = kMapWindow;
    copyIntoWindow(t, offset, buf, n);
    return true;
}

// The invariants of the mapped end (see pagecache.h).
[[nodiscard]] bool tailSound(const DataFile& file)
{
    const DataFileTail& t = file.tail;
    if (t.reservedEnd != 0 && (file.length < 0 || uint64_t(file.length) > t.reservedEnd))
        return false;
    if (t.base && (t.reservedEnd == 0 || t.start > uint64_t(file.length) || t.start + t.size > t.reservedEnd))
        return false;
    return true;
}

// The invariants of one slot (see DataFileCache).
[[nodiscard]] bool pageSound(const DataFile& file, size_t slot, const Cache::Page& p)
{
    if (p.number == Cache::kNone)
        return true;
    if (p.number % file.cache->slots() != slot || !p.bytes || p.valid > Cache::kPageSize)
        return false;
    if (file.length < 0)
        return true;
    uint64_t end = p.number * Cache::kPageSize + p.valid;
    return p.valid == Cache::kPageSize ? end <= uint64_t(file.length) : end == uint64_t(file.length);
}

// Brings the cached pages in step with a write of n bytes at `offset`: the
// bytes written are copied in, and a page the write may have left
// half-changed (a failed write) or that would get a hole is dropped.
void noteWrite(const DataFile& file, uint64_t offset, const void* buf, size_t n, bool written)
{
    if (!file.cache || n == 0)
        return;
    Cache& cache = *file.cache;
    if (cache.aheadFirst != Cache::kNone) {
        uint64_t start = cache.aheadFirst * Cache::kPageSize;
        if (offset < start + Cache::kAheadPages * Cache::kPageSize && offset + n > start)
            cache.aheadFirst = Cache::kNone;
    }
    const auto* in = static_cast<const uint8_t*>(buf);
    for (uint64_t number = offset / Cache::kPageSize; number <= (offset + n - 1) / Cache::kPageSize;
         ++number) {
        Cache::Page& p = file.cache->pages[number % file.cache->slots()];
        if (p.number != number)
            continue;
        uint64_t start = number * Cache::kPageSize;
        size_t from = size_t(std::max(offset, start) - start);
        size_t to = size_t(std::min(offset + n, start + Cache::kPageSize) - start);
        if (!written || from > p.valid) {
            p.number = Cache::kNone;
            continue;
        }
        std::memcpy(p.bytes.get() + from, in + (start + from - offset), to - from);
        p.valid = std::max(p.valid, to);
    }
}

// Doubles the cache's slots when a page is about to take the slot of
// another one while the file has more pages than slots (at most
// kMaxSlots).  The slot counts are powers of two, so the pages held in
// distinct slots land in distinct slots again.  So a page leaves the cache
// for another only where a cache of one slot per page would have lost it
// too, and the slots grow with the pages read instead of being made for the
// whole file at once.  False when the slots stay as they are (the file has
// no more pages than slots, its length is unknown, or memory ran out).
bool growSlots(const DataFile& file, Cache& cache)
{
    if (cache.slots() >= Cache::kMaxSlots)
        return false;
    int64_t length = fileLength(file);
    if (length < 0 || Cache::slotsFor(length) <= cache.slots())
        return false;
    size_t want = cache.slots() * 2;
    try {
        std::vector<Cache::Page> pages(want);
        for (Cache::Page& p : cache.pages)
            if (p.bytes) {
                // Pages without a number keep their bytes in a free slot.
                size_t slot =
                    p.number == Cache::kNone ? size_t(&p - cache.pages.data()) : size_t(p.number % want);
                pages[slot] = std::move(p);
            }
        cache.pages = std::move(pages);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Reads page `number` into `bytes`: from the read-ahead area when it holds
// the page, else from the file, together with the pages after it when the
// page continues a walk.  The bytes read (fewer than a page only where the
// file ends, which the caller checks), or -1.
int64_t readPage(const DataFile& file, Cache& cache, uint64_t number, bool follows, uint8_t* bytes)
{
    uint64_t start = number * Cache::kPageSize;
    if (cache.aheadFirst != Cache::kNone && number >= cache.aheadFirst &&
        number - cache.aheadFirst < Cache::kAheadPages) {
        size_t from = size_t(number - cache.aheadFirst) * Cache::kPageSize;
        if (from < cache.aheadValid || cache.aheadValid < Cache::kAheadPages * Cache::kPageSize) {
            size_t take = from < cache.aheadValid ? std::min(Cache::kPageSize, cache.aheadValid - from) : 0;
            std::memcpy(bytes, cache.ahead.get() + from, take);
            return int64_t(take);
        }
    }
    if (follows && cache.walkRun >= Cache::kWalkRun) {
        if (!cache.ahead)
            cache.ahead.reset(new (std::nothrow) uint8_t[Cache::kAheadPages * Cache::kPageSize]);
        if (cache.ahead) {
            cache.aheadFirst = Cache::kNone;
            int64_t got = readRaw(file, start, cache.ahead.get(), Cache::kAheadPages * Cache::kPageSize);
            if (got < 0)
                return -1;
            if (size_t(got) < Cache::kAheadPages * Cache::kPageSize) {
                int64_t length = fileLength(file);
                if (length < 0 || start + uint64_t(got) != uint64_t(length))
                    return -1;
            }
            cache.aheadFirst = number;
            cache.aheadValid = size_t(got);
            size_t take = std::min(Cache::kPageSize, cache.aheadValid);
            std::memcpy(bytes, cache.ahead.get(), take);
            return int64_t(take);
        }
    }
    return readRaw(file, start, bytes, Cache::kPageSize);
}

}  // namespace

bool pageCacheCheck(const DataFile& file)
{
    if (!tailSound(file))
        return false;
    if (!file.cache)
        return true;
    const Cache& cache = *file.cache;
    if (cache.aheadFirst != Cache::kNone) {
        if (!cache.ahead || cache.aheadValid > Cache::kAheadPages * Cache::kPageSize)
            return false;
        uint64_t end = cache.aheadFirst * Cache::kPageSize + cache.aheadValid;
        if (file.length >= 0 &&
            (cache.aheadValid == Cache::kAheadPages * Cache::kPageSize ? end > uint64_t(file.length)
                                                                       : end != uint64_t(file.length)))
            return false;
    }
    size_t withBytes = 0;
    for (const Cache::Page& p : file.cache->pages)
        withBytes += p.bytes != nullptr;
    if (withBytes != file.cache->allocated)
        return false;
    for (size_t slot = 0; slot < file.cache->slots(); ++slot)
        if (!pageSound(file, slot, file.cache->pages[slot]))
            return false;
    return true;
}

int64_t fileLength(const DataFile& file)
{
    if (file.length < 0)
        file.length = fs().size(file.handle);
    return file.length;
}

int64_t readFile(const DataFile& file, uint64_t offset, void* buf, size_t n)
{
    if (!file.cache) {
        try {
            file.cache = std::make_shared<Cache>(Cache::kMinSlots);
        } catch (const std::bad_alloc&) {
            return readRaw(file, offset, buf, n);
        }
    }
    Cache& cache = *file.cache;
    auto* out = static_cast<uint8_t*>(buf);
    size_t done = 0;
    while (done < n) {
        uint64_t at = offset + done;
        uint64_t number = at / Cache::kPageSize;
        size_t in = size_t(at % Cache::kPageSize);
        while (cache.pages[number % cache.slots()].number != number &&
               cache.pages[number % cache.slots()].number != Cache::kNone && growSlots(file, cache)) {
        }
        Cache::Page& p = cache.pages[number % cache.slots()];
        if (p.number != number) {
            p.number = Cache::kNone;
            bool follows = cache.lastRead != Cache::kNone && number == cache.lastRead + 1;
            cache.walkRun = follows ? cache.walkRun + 1 : 0;
            if (!p.bytes && cache.allocated >= Cache::kMinSlots && follows &&
                cache.walkRun >= Cache::kWalkRun) {
                // A walk in storage order: the page read last gives up its
                // bytes, so the walk holds no more memory as it goes on.
                Cache::Page& last = cache.pages[cache.lastRead % cache.slots()];
                if (last.number == cache.lastRead && &last != &p) {
                    last.number = Cache::kNone;
                    p.bytes = std::move(last.bytes);
                }
            }
            if (!p.bytes) {
                p.bytes.reset(new (std::nothrow) uint8_t[Cache::kPageSize]);
                if (!p.bytes) {
                    int64_t got = readRaw(file, at, out + done, n - done);
                    return got < 0 ? -1 : int64_t(done) + got;
                }
                ++cache.allocated;
            }
            uint64_t start = number * Cache::kPageSize;
            int64_t got = readPage(file, cache, number, follows, p.bytes.get());
            if (got < 0)
                return -1;
            if (size_t(got) < Cache::kPageSize) {
                int64_t length = fileLength(file);
                if (length < 0 || start + uint64_t(got) != uint64_t(length))
                    return -1;
            }
            p.number = number;
            p.valid = size_t(got);
            cache.lastRead = number;
            assert(pageSound(file, number % cache.slots(), p));
        }
        if (in >= p.valid)
            break;
        size_t take = std::min(n - done, p.valid - in);
        std::memcpy(out + done, p.bytes.get() + in, take);
        done += take;
        if (in + take == p.valid && p.valid < Cache::kPageSize)
            break;  // the end of the file
    }
    return int64_t(done);
}

bool readFileExact(const DataFile& file, uint64_t offset, void* buf, size_t n)
{
    return readFile(file, offset, buf, n) == int64_t(n);
}

WordRead readWordAt(const DataFile& file, uint64_t offset, int16_t& word)
{
    uint8_t b[2];
    int64_t got = readFile(file, offset, b, 2);
    if (got == 2) {
        word = getI16le(b);
        return WordRead::Ok;
    }
    if (got < 0)
        return WordRead::Failed;
    int64_t size = fileLength(file);
    if (size < 0)
        return WordRead::Failed;
    return offset + 2 > uint64_t(size) ? WordRead::End : WordRead::Failed;
}

bool writeFile(const DataFile& file, uint64_t offset, const void* buf, size_t n)
{
    DataFileTail& t = file.tail;
    if (!writeMapped(file, offset, buf, n) && fs().writeAt(file.handle, offset, buf, n) != int64_t(n)) {
        // A failed write cannot lengthen the data; with space reserved the
        // bytes it may have left past the data's end are cut off with the
        // rest of that space, so the data's length stays known.
        if (t.reservedEnd == 0)
            file.length = -1;
        noteWrite(file, offset, buf, n, false);
        assert(pageCacheCheck(file));
        return false;
    }
    noteWrite(file, offset, buf, n, true);
    if (file.length >= 0 && offset + n > uint64_t(file.length))
        file.length = int64_t(offset + n);
    // A writeAt past the reserved space leaves the file ending at its data.
    if (t.reservedEnd != 0 && uint64_t(file.length) >= t.reservedEnd) {
        unmapWindow(file);
        t.reservedEnd = 0;
    }
    assert(pageCacheCheck(file));
    return true;
}

bool writeFileWord(const DataFile& file, uint64_t offset, int16_t word)
{
    uint8_t b[2];
    putI16le(b, word);
    return writeFile(file, offset, b, 2);
}

bool truncateFile(const DataFile& file, uint64_t length)
{
    DataFileTail& t = file.tail;
    unmapWindow(file);
    t.run = 0;
    bool cut = fs().truncate(file.handle, length);
    if (cut) {
        t.reservedEnd = 0;
        file.length = int64_t(length);
    } else if (t.reservedEnd != 0) {
        // The data ends at `length` all the same; what lies behind it is cut
        // at the next settle.
        file.length = int64_t(std::min<uint64_t>(length, t.reservedEnd));
    } else {
        file.length = -1;
    }
    if (file.cache)
        file.cache->clear();
    assert(tailSound(file));
    return cut;
}

bool settleDataFile(const DataFile& file)
{
    DataFileTail& t = file.tail;
    unmapWindow(file);
    t.run = 0;
    if (t.reservedEnd == 0)
        return true;
    // Only the reserved space behind the data goes, so the cached pages
    // stay as they are.
    if (!fs().truncate(file.handle, uint64_t(file.length)))
        return false;
    t.reservedEnd = 0;
    return true;
}

namespace {

// The most one unfinished record can have put behind its zero word.
constexpr uint64_t kOneRecord = kLengthWordSize + uint64_t(kMaxPayload);

// True when the bytes [from, to) of the file are all zero (false when they
// cannot be read).
bool zerosFrom(const DataFile& file, uint64_t from, uint64_t to)
{
    if (from >= to)
        return true;
    std::vector<uint8_t> piece;
    try {
        piece.resize(size_t(std::min<uint64_t>(to - from, uint64_t(1) << 20)));
    } catch (const std::bad_alloc&) {
        return false;
    }
    while (from < to) {
        size_t n = size_t(std::min<uint64_t>(to - from, piece.size()));
        if (fs().readAt(file.handle, from, piece.data(), n) != int64_t(n))
            return false;
        if (std::any_of(piece.begin(), piece.begin() + std::ptrdiff_t(n), [](uint8_t b) { return b != 0; }))
            return false;
        from += n;
    }
    return true;
}

}  // namespace

void cutUnfinishedTail(DataFile& file)
{
    int64_t size = fileLength(file);
    size_t align = fs().mapAlignment();
    uint64_t start = file.fields.dataStart;
    // A window ends on a page boundary, and a killed run leaves its last
    // bytes zero (a record's payload is copied front to back, before its
    // word); a file that does not end so is not walked.
    if (size < 0 || align == 0 || uint64_t(size) % align != 0 || uint64_t(size) < start + kLengthWordSize ||
        !zerosFrom(file, uint64_t(size) - kLengthWordSize, uint64_t(size)))
        return;
    // Walk the length words in large reads, as far as the chain goes.
    std::vector<uint8_t> piece;
    try {
        piece.resize(size_t(1) << 20);
    } catch (const std::bad_alloc&) {
        return;
    }
    uint64_t pieceAt = 0, pieceEnd = 0;
    uint64_t at = start;
    for (;;) {
        if (at + kLengthWordSize > uint64_t(size))
            return;  // the chain reaches the end: no zero word
        if (at < pieceAt || at + kLengthWordSize > pieceEnd) {
            size_t n = size_t(std::min<uint64_t>(piece.size(), uint64_t(size) - at));
            if (fs().readAt(file.handle, at, piece.data(), n) != int64_t(n))
                return;
            pieceAt = at;
            pieceEnd = at + n;
        }
        int16_t word = getI16le(piece.data() + (at - pieceAt));
        if (word == 0)
            break;
        at += kLengthWordSize + uint64_t(word < 0 ? -int(word) : int(word));
    }
    // At most one record's bytes behind the zero word, zeros after them.
    if (zerosFrom(file, std::min<uint64_t>(at + kOneRecord, uint64_t(size)), uint64_t(size)))
        (void)truncateFile(file, at);
}

}  // namespace kinfold::isam
