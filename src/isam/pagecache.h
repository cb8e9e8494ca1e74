// The page cache of a data file, and the reads, writes and truncations of the
// file's bytes that go through it.  Internal to the data file.
//
// Every byte of an open data file is read and written through the routines
// below, which keep two things of the DataFile in step with the file: its
// remembered length (DataFile::length) and its cache (DataFile::cache).
#pragma once

#include "isam/datafile.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kinfold::isam {

// Direct-mapped pages of a data file.
//
// Invariants (checked by pageCacheCheck, called from assert after every
// write; a page read in is checked on its own):
//
// - Page n of the file is held in slot n mod slots() or nowhere; a slot that
//   holds no page has the number kNone.  A held page has its bytes.
// - A held page's bytes from 0 up to `valid` are the file's bytes from
//   n * kPageSize on.  `valid` is below kPageSize only where the file ended
//   when the page was read or last written: while the file's length is known,
//   such a page ends exactly at that length, and no page reaches past it.
// - Nothing else writes an open data file, and every write and truncation
//   through its descriptor goes through writeFile or truncateFile.  A write
//   copies its bytes into the held pages it covers; a page it may have left
//   half-changed (a failed write) or would leave with a hole in it is dropped;
//   a truncation drops every page.  So a held page never goes stale.  Writes
//   start at or before the end of the file (a record goes at the end or into
//   a block of the file), so no write leaves a hole behind a short page.
// - The cache is made by the first read, with kMinSlots slots.  A page about
//   to take the slot of another page doubles the slots first while the file
//   has more pages than slots (at most kMaxSlots, a power of two), so a page
//   leaves for another only where one slot per page of the file would have
//   lost it too, and opening a large file costs no table for all its pages.
//   A slot gets its bytes the first time a page lands in it, so the memory
//   follows the pages read, up to the whole file or kMaxSlots pages.  A walk in storage order
//   takes no more: past the first kMinSlots pages, once kWalkRun pages in a
//   row each followed the page read before it, the next such page moves into
//   its slot with that page's bytes when its own slot has none (a record
//   that crosses into the next page is no walk, and takes nothing from the
//   cache).  `allocated` counts the slots with bytes.
// - A walk in storage order also reads ahead: once kWalkRun pages in a row
//   each followed the one before, a page missing from the cache is read
//   together with the kAheadPages - 1 pages after it, in one read, into the
//   read-ahead area; the pages after it are then copied from there as the
//   walk reaches them.  The area's bytes from 0 up to `aheadValid` are the
//   file's bytes from aheadFirst * kPageSize on; it is short only where the
//   file ended when it was read.  A write that touches the pages it spans,
//   and every truncation, drops it (aheadFirst = kNone).
// - A file whose cache or page could not be allocated reads straight from
//   the file instead.
struct DataFileCache {
    static constexpr size_t kPageSize = 8192;
    static constexpr size_t kMinSlots = 512;
    static constexpr size_t kMaxSlots = 8192;  // 64 MiB: more costs more in page faults than it saves
    static constexpr uint64_t kNone = UINT64_MAX;
    static constexpr unsigned kWalkRun = 4;
    static constexpr size_t kAheadPages = 16;
    struct Page {
        uint64_t number = kNone;
        size_t valid = 0;
        std::unique_ptr<uint8_t[]> bytes;
    };
    explicit DataFileCache(size_t slots) : pages(slots) {}
    std::vector<Page> pages;
    size_t allocated = 0;
    uint64_t lastRead = kNone;         // the page last read from the file
    unsigned walkRun = 0;              // pages read in a row, each after the one before
    std::unique_ptr<uint8_t[]> ahead;  // kAheadPages pages, made by the first read-ahead
    uint64_t aheadFirst = kNone;       // the first page the read-ahead area holds
    size_t aheadValid = 0;             // its bytes that are the file's

    size_t slots() const { return pages.size(); }
    // The slot count for a file of `length` bytes.
    static size_t slotsFor(int64_t length)
    {
        size_t want = length > 0 ? size_t(uint64_t(length) / kPageSize + 1) : 0;
        size_t n = kMinSlots;
        while (n < want && n < kMaxSlots)
            n *= 2;
        return n;
    }

    void clear()
    {
        for (Page& p : pages)
            p.number = kNone;
        lastRead = kNone;
        walkRun = 0;
        aheadFirst = kNone;
    }
};

// True when every invariant of the file's cache holds (a file without one
// passes).  Walks every slot, so it is meant for assert() and tests.
[[nodiscard]] bool pageCacheCheck(const DataFile& file);

// The length of the open data file (see DataFile::length); negative when the
// system cannot tell.
[[nodiscard]] int64_t fileLength(const DataFile& file);

// Reads up to n bytes at `offset`: n, fewer only where the file ends, -1 for
// a failed read.  A page that comes back short although the file goes on is
// a failed transfer, not the end of the file.
[[nodiscard]] int64_t readFile(const DataFile& file, uint64_t offset, void* buf, size_t n);

// readFile of exactly n bytes: false when fewer could be read.
[[nodiscard]] bool readFileExact(const DataFile& file, uint64_t offset, void* buf, size_t n);

enum class WordRead { Ok, End, Failed };

// Reads the 16-bit word at `offset`.  End: the file ends before the word
// does.  A short read that the file's length does not explain is a failure.
[[nodiscard]] WordRead readWordAt(const DataFile& file, uint64_t offset, int16_t& word);

// Writes n bytes at `offset`: false when the write failed or was short.  A
// failed write may have moved some of its bytes, so the length is asked again
// next time and the pages it covers are dropped.
[[nodiscard]] bool writeFile(const DataFile& file, uint64_t offset, const void* buf, size_t n);

// writeFile of one 16-bit little-endian word.
[[nodiscard]] bool writeFileWord(const DataFile& file, uint64_t offset, int16_t word);

// Cuts the file back to `length`: false when the system refuses (the length
// is then asked again next time, unless reserved space is still to be cut:
// the data then ends at `length` all the same).  Every cached page is
// dropped and the mapped window ended either way.
[[nodiscard]] bool truncateFile(const DataFile& file, uint64_t length);

// ---- The mapped end ------------------------------------------------------
//
// Appends normally reach the file one writeAt each, so every record is in the
// system before its add returns.  A run of them (kMapAfterRun appends with no
// flush between) goes on through a shared, writable mapping of a window of
// kMapWindow bytes at the file's end instead: the record is copied into the
// system's page cache, which a kill of the process does not lose, without a
// system call.  The window slides forward as the file grows (the space
// reserved first, so a full disk fails there and the write goes through
// writeAt, which reports it as before).  A write outside the window goes
// through writeAt.  A single edit, an add followed by a flush, never maps.
//
// Invariants (DataFileTail):
// - base != nullptr: [start, start + size) is mapped, start <= length <=
//   reservedEnd, start + size <= reservedEnd.
// - reservedEnd != 0: length >= 0 is the end of the data; the file's bytes
//   past it are not data, and every read through here stops at length.
// - settleDataFile ends both: after it the file on the disk ends at its data.
inline constexpr unsigned kMapAfterRun = 32;
inline constexpr size_t kMapWindow = size_t(2) << 20;

// Ends the mapped window and cuts the file back to its data: after it the
// file's bytes are exactly what the writes made, as if each had been a
// writeAt.  Called before a sync (flush) and before closing.  False when the
// cut failed (the data's length is kept, and the next settle cuts again).
[[nodiscard]] bool settleDataFile(const DataFile& file);

// A writer killed in a run of mapped appends leaves the reserved space behind
// its data: zeros, perhaps after one record it was copying (its length word
// still 0), up to a window's end on a page boundary.  A zero word ends the
// data for every reader, but an append at the file's end would land behind
// it, where no walk of the records finds it.  So a data file opened for
// writing whose length is a multiple of the page size and whose last two
// bytes are zero has its chain of blocks walked; when the chain ends in a
// zero word with at most one record's bytes behind it and zeros after them,
// the file is cut at the word.  Nothing a reader could see is cut, and no
// add of such a record had returned.  Any other file is left as it is (the
// checks report what is wrong with it).
void cutUnfinishedTail(DataFile& file);

}  // namespace kinfold::isam
