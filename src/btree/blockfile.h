// Block file and buffer pool: the lowest layer of the cbt level.
//
// An index file is a sequence of fixed-size blocks.  This layer reads and
// writes whole blocks and keeps recently used ones in a pool of buffers with
// least-recently-used replacement, pin counts and deferred write-back.  The
// tree code never touches a file directly: it pins a block (blkget, blknew),
// works on it in memory and releases it unchanged (blkunpin), changed
// (blkrelease, written later) or changed and written at once (blkrelease with
// writeNow).
//
// Every operation sets blkstatus (0 on success; the values below).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "btree/fileio.h"

namespace kinfold::btree {

struct BufPool;
struct BlockFile;

enum BlkStatus : int {
    kBlkOk = 0,
    kBlkBadPool = 1,      // the pool handed over is not a live pool
    kBlkNoMemory = 2,     // pool record, buffer or block-file record
    kBlkNoBuffer = 3,     // every buffer pinned, or every dirty candidate failed to write
    kBlkIoError = 4,      // open, seek, short read, short write or commit failed
    kBlkBadBuffer = 5,    // the data area handed over is not a pinned block of the file
    kBlkStillPinned = 6,  // a buffer of the file being closed still had pins
    kBlkTooBig = 7,       // the file's block size exceeds the pool's
    kBlkBadFile = 8,      // the block file handed over is not a live block file
    kBlkReadOnly = 9,     // a change to a block of a file opened read-only
};

// Status of the last block-layer operation.
extern int blkstatus;

// Pools -----------------------------------------------------------------------

// A new pool of n buffers of blockSize bytes, or nullptr (kBlkNoMemory).
BufPool* blkpoolcreate(uint16_t blockSize, int n);
// Adds up to n buffers; returns the number added (fewer when memory runs out).
int blkpoolgrow(BufPool* pool, int n);
// Removes up to n unpinned buffers (writing dirty ones first); returns the
// number removed.
int blkpoolshrink(BufPool* pool, int n);
// Writes every dirty buffer and frees the pool: 1, or -1 when a write failed.
int blkpoolfree(BufPool* pool);
// Block size of a pool's buffers, 0 for a pool that is not live.
uint16_t blkpoolblocksize(const BufPool* pool);
// Number of buffers of a pool, 0 for a pool that is not live.
int blkpoolcount(const BufPool* pool);
// Lets the pool grow on its own up to n buffers (0, the default: never): a
// block read or made while every buffer holds a block then gets a new buffer
// instead of taking one from the least recently used end, as long as memory
// allows.  Buffers made so stay until the pool is shrunk or freed.  1, or -1
// (kBlkBadPool).
int blkpoolsetceiling(BufPool* pool, int n);

// Lets the pool keep copies of up to n clean blocks that left it (0, the
// default: none), so that a block read again costs a copy instead of a read
// from the file.  A block is held by a buffer or copied there, never both;
// what a buffer holds, when it is written and what reaches the file are the
// same with or without copies.  The copies take n blocks of memory at most,
// made as they are needed (plus about 40 bytes each for the map and links);
// a lower n forgets the oldest, 0 frees them all.  1, or -1 (kBlkBadPool).
int blkpoolsetcache(BufPool* pool, int n);
// Number of copies the pool keeps now, 0 for a pool that is not live.
int blkpoolcachecount(const BufPool* pool);

// Block files -----------------------------------------------------------------

// Opens an existing index file on a pool; its block size is read from its first
// two bytes.  nullptr on failure (kBlkBadPool, kBlkNoMemory, kBlkIoError or
// kBlkTooBig).  `mode` is ReadWrite or ReadOnly.  A file opened read-only is
// never written: blknew and every blkrelease fail with kBlkReadOnly (the
// block is dropped from the pool, so the file's own bytes are read again
// next time), and flushing or closing it writes and commits nothing.
BlockFile* blkopen(const std::string& path, BufPool* pool, io::OpenMode mode = io::OpenMode::ReadWrite);
// Flushes, detaches every buffer of the file and closes it: 1 or -1.
int blkclose(BlockFile* bf);
// Block size of an open block file.
uint16_t blkfileblocksize(const BlockFile* bf);
// Whether an open block file was opened read-only (false when not live).
bool blkfilereadonly(const BlockFile* bf);
// The operating-system handle of an open block file (-1 when not live).
int blkfilehandle(const BlockFile* bf);

// Pins block `block` of the file and returns its data area, or nullptr.
uint8_t* blkget(BlockFile* bf, uint32_t block);
// Pins a zero-filled buffer for a block not yet in the file, or nullptr.
uint8_t* blknew(BlockFile* bf, uint32_t block);
// Reads blocks first .. first+count-1 of the file into the pool in large
// transfers, as far as the pool has buffers without a block and room to grow
// (so it never pushes out more blocks than it brings in) and the file holds
// them.  Blocks the pool holds already are left as they are (a changed block
// is never overwritten by the file's older bytes).  Nothing is pinned.
// Returns the number of blocks brought in, -1 for a file that is not live;
// a read that fails only ends the prefetch (blkget reports it when the block
// is needed).
int blkprefetch(BlockFile* bf, uint32_t first, uint32_t count);
// Removes one pin.  With writeNow the block is written at once (on failure
// kBlkIoError, -1, and the buffer stays dirty); otherwise it is marked dirty.
// On a file opened read-only: kBlkReadOnly and -1, nothing written.
int blkrelease(BlockFile* bf, uint8_t* data, bool writeNow);
// Removes one pin, leaving the dirty flag as it is.
int blkunpin(BlockFile* bf, uint8_t* data);
// Writes every dirty buffer of the file and commits the file: 1 or -1.
int blkflush(BlockFile* bf);

// A mark the tree code keeps on a pinned block (`data` as blkget or blknew
// returned it, still pinned): whether the block's bytes passed its node check
// since they came into their buffer.  The pool clears it whenever a buffer
// takes a block (read from the file, copied back, new or prefetched); the
// tree code sets it after a check passed and clears it when it makes the
// block something its check would refuse (a freed node).
bool blkchecked(const uint8_t* data);
void blksetchecked(uint8_t* data, bool checked);

// Low-level transfers -------------------------------------------------------

// Puts everything written to the handle on the disk (fsync): 1 or -1.
int blkcommit(int handle);
// Reads or writes `count` bytes at block * count: 1, or -1 when the seek or
// transfer fell short.
int blkread(int handle, uint32_t block, uint16_t count, uint8_t* mem);
int blkwrite(int handle, uint32_t block, uint16_t count, const uint8_t* mem);

// Introspection for tests and debug checks ------------------------------------

// One buffer of a pool as seen from outside.
struct BlkBufferState {
    int file;             // handle of the owning file, -1 when the buffer is free
    uint32_t block;       // block number held (meaningful when file >= 0)
    int pins;
    bool dirty;
    const uint8_t* data;  // the data area
};

// The buffers of a live pool from the least to the most recently used end;
// empty for a pool that is not live.
std::vector<BlkBufferState> blkpoolstate(const BufPool* pool);
// True when every invariant of the pool holds (see blockfile.cpp).  Walks all
// buffers, so it is meant for assert() and tests.
bool blkpoolcheck(const BufPool* pool);
// Test hook: only `n` more allocations of pools, buffers and block-file
// records succeed, every later one fails as if memory ran out; -1 (the
// default) lifts the limit.
void blksetallocationlimit(int n);

}  // namespace kinfold::btree
