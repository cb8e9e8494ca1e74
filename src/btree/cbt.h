// The cbt level: a B+tree of (key, record pointer) entries in an index file,
// read and written through the block pool of blockfile.h.
//
// Every public operation below stores its operation code in cbtoperation when
// it starts.  Results: 1 success, -1 failure; cursor operations also report
// kCbtBeforeFirst and kCbtAfterLast, searches kCbtFoundEqual and
// kCbtFoundGreater (the cursor states and search results below).  After a
// result of -1, cbterror and cbtlocation say what failed and where; they are
// meaningful only then.  cbtcreate, cbtopen, cbtflush, cbtclose and
// cbtshutdown clear them on entry, every other operation leaves them alone
// unless it fails.
//
// Every operation that takes a BTREE first checks that the handle is live
// (kCbtErrNoHandle) and that its tree file is open (kCbtErrNoTreeFile),
// both at kCbtLocHandleCheck.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "btree/fileio.h"

namespace kinfold::btree {

// A handle on the tree of an open index file, with its own cursor and mark.
// Several handles may be open on one file; they share the file and its tree
// and every cursor and mark follows its entry through changes made through
// any of them.
struct BTREE;

// Orders two keys given as (start, length): exactly -1, 0 or +1.  It must be
// a consistent total order and may report 0 only for keys of equal length
// (equal neighbours in a node share their stored bytes).  When a key being
// searched, inserted or deleted meets a stored key, the former comes first.
using CbtCompare = int (*)(const uint8_t* key1, uint16_t length1, const uint8_t* key2, uint16_t length2);

// Status variables -----------------------------------------------------------

// Operation in progress or last performed (a CbtOperation).
extern int16_t cbtoperation;
// Error of the last failure (a CbtError), 0 for none.  The ISAM level may save
// and restore it around calls it makes to undo work.
extern int16_t cbterror;
// Where the last failure was detected (a CbtLocation), 0 for none.
extern int16_t cbtlocation;

enum CbtOperation : int16_t {
    kCbtOpInitPool = 1,         // cbtinitpool
    kCbtOpShutdown = 2,         // cbtshutdown
    kCbtOpClose = 3,            // cbtclose
    kCbtOpCreate = 4,           // cbtcreate
    kCbtOpFlush = 5,            // cbtflush
    kCbtOpOpen = 6,             // cbtopen
    kCbtOpLast = 8,             // cbtlast
    kCbtOpNext = 9,             // cbtnext
    kCbtOpPrev = 10,            // cbtprev
    kCbtOpCurrent = 11,         // cbtcurrent
    kCbtOpReadKey = 12,         // cbtreadkey
    kCbtOpKeyLength = 13,       // cbtkeylength
    kCbtOpInsert = 14,          // cbtinsert
    kCbtOpDelete = 15,          // cbtdelete
    kCbtOpReplace = 16,         // cbtreplace
    kCbtOpFind = 17,            // cbtfind
    kCbtOpFindExact = 18,       // cbtfindexact
    kCbtOpMark = 19,            // cbtmark
    kCbtOpToMark = 20,          // cbttomark
    kCbtOpPoolBuffers = 21,     // cbtpoolbuffers
    kCbtOpPoolBlockSize = 22,   // cbtpoolblocksize
    kCbtOpAddBuffers = 23,      // cbtaddbuffers
    kCbtOpRemoveBuffers = 24,   // cbtremovebuffers
    kCbtOpPoolCeiling = 25,     // cbtpoolceiling
    kCbtOpBulkInsert = 26,      // cbtbulkinsert
    kCbtOpPoolCopies = 27,      // cbtpoolcopies
};

enum CbtError : int16_t {
    kCbtErrNone = 0,
    kCbtErrCreate = 1,          // the index file cannot be created
    kCbtErrOpen = 2,            // the index file cannot be opened as a block file
    kCbtErrNoPool = 3,          // there is no buffer pool
    kCbtErrPool = 4,            // the pool exists already; or a changed block failed to be written while the pool was freed
    kCbtErrNoMemory = 5,        // out of memory
    kCbtErrRead = 6,            // a block cannot be read into the pool (read failure, or no buffer can be reused)
    kCbtErrNewBlock = 7,        // no buffer for a new block
    kCbtErrWrite = 8,           // a changed block cannot be written or released; the header or block size cannot be written
    kCbtErrUnpin = 9,           // a block that was only read cannot be released
    kCbtErrFlush = 10,          // writing back the file's blocks or committing the file failed
    kCbtErrCloseFile = 11,      // the block file cannot be closed
    kCbtErrCheckWord = 12,      // the header's check word does not match
    kCbtErrBlockSize = 13,      // the block size is larger than the pool's block size
    kCbtErrNoTreeFile = 14,     // the handle's tree file is not open
    kCbtErrNoHandle = 15,       // the handle is not open
    kCbtErrBadIndex = 16,       // the cursor's index lies outside its leaf
    kCbtErrDuplicateKey = 17,   // an equal key exists and duplicates are not allowed
    kCbtErrDuplicateEntry = 18, // an entry with the same key and record pointer exists
    kCbtErrEmpty = 19,          // the tree is empty
    kCbtErrDamaged = 20,        // the tree is damaged (a child pointer of 0, or a node whose bytes do not add up)
    kCbtErrNotFound = 21,       // no entry with that key and record pointer
    kCbtErrNoMark = 22,         // no position has been remembered
    kCbtErrReadOnly = 23,       // a change through a handle on a file opened read-only
};

enum CbtLocation : int16_t {
    kCbtLocNone = 0,
    kCbtLocCreateFile = 1,      // cbtcreate: creating the file or writing its block size
    kCbtLocOpenFile = 2,        // cbtcreate, cbtopen: opening the block file; cbtopen without a pool
    kCbtLocShutdownNoPool = 3,  // cbtshutdown without a pool
    kCbtLocPool = 4,            // cbtinitpool, cbtaddbuffers, cbtremovebuffers
    kCbtLocFreePool = 5,        // cbtshutdown: freeing the pool
    kCbtLocMakeTreeFile = 6,    // making a tree file
    kCbtLocReadHeader = 7,      // cbtopen: reading and checking the header
    kCbtLocWriteHeader = 8,     // writing the header
    kCbtLocCreateHeader = 9,    // cbtcreate: block size check and writing the first header
    kCbtLocHandleCheck = 10,    // the handle checks
    kCbtLocMakeHandle = 11,     // making a BTREE
    kCbtLocFreeHandle = 12,     // releasing a BTREE
    kCbtLocReadRecPtr = 13,     // reading the record pointer under the cursor
    kCbtLocLast = 14,           // moving to the last entry
    kCbtLocReadKey = 15,        // reading the key or the key length under the cursor
    kCbtLocNext = 16,           // moving to the next entry
    kCbtLocPrev = 17,           // moving to the previous entry
    kCbtLocCloseFile = 18,      // cbtclose: closing the block file
    kCbtLocCompareKey = 19,     // comparing the key under the cursor with the search key
    kCbtLocFindDescent = 20,    // the descent of cbtfind and cbtfindexact; locating an entry for cbtreplace
    kCbtLocInsertNode = 21,     // inserting into a node; the checks of cbtreplace; a child pointer of 0 met by cbtinsert
    kCbtLocFirstLeaf = 22,      // making the first leaf
    kCbtLocAllocate = 23,       // allocating a node block; set at every allocation, also a successful one
    kCbtLocFirstField = 24,     // reading the first field of a node
    kCbtLocDeleteEmpty = 25,    // cbtdelete on an empty tree
    kCbtLocDeleteRoot = 26,     // cbtdelete: a child pointer of 0 in the root
    kCbtLocDeleteLeaf = 27,     // deleting from a leaf; a child pointer of 0 below the root
    kCbtLocShiftRight = 28,     // shifting into the right neighbour
    kCbtLocShiftLeft = 29,      // shifting into the left neighbour
    kCbtLocChildChoice = 30,    // the child choice of insertion and deletion
    kCbtLocLeftmostLeaf = 31,   // finding the leftmost leaf of a subtree
    kCbtLocSetNext = 32,        // setting a node's next field while a block is freed
    kCbtLocSetPrev = 33,        // setting a node's previous field
    kCbtLocSplit = 34,          // moving entries into the new right neighbour of a split
    kCbtLocMergeMove = 35,      // appending entries to the left neighbour in a merge
    kCbtLocGrowRoot = 38,       // growing the tree at the root
    kCbtLocReadNext = 39,       // reading a node's next field
    kCbtLocReadCount = 41,      // reading a node's count
    kCbtLocRepair = 42,         // repairing an inner node after a change below it
    kCbtLocMergeSize = 45,      // estimating the size of two nodes for a merge
    kCbtLocRebalance = 46,      // dropping freed children; rebalancing at a parent node
    kCbtLocMerge = 47,          // merging a node into its left neighbour
    kCbtLocCollapse = 48,       // collapsing the root
    kCbtLocFlushBlocks = 49,    // cbtflush: writing back the blocks
    kCbtLocNoMark = 50,         // cbttomark without a remembered position
    kCbtLocBulkBuild = 51,      // cbtbulkinsert: reading the tree and the new entries, writing the new file
    kCbtLocBulkSwap = 52,       // cbtbulkinsert: putting the new file in the old one's place
};

// Cursor states (also results of the cursor operations).
inline constexpr int kCbtOnEntry = 1;
inline constexpr int kCbtBeforeFirst = -2;
inline constexpr int kCbtAfterLast = -3;
// Search results.
inline constexpr int kCbtFoundEqual = 2;
inline constexpr int kCbtFoundGreater = 3;

// The buffer pool ------------------------------------------------------------

// Makes the pool: 0 buffers means 5, fewer than 4 means 4; a block size of 0
// or below 26 means 512.  1, or -1 (a pool exists: kCbtErrPool; no memory:
// kCbtErrNoMemory; both at kCbtLocPool).  Comes before every other call.
int cbtinitpool(int buffers, uint16_t blockSize);
// Closes every open BTREE, most recently opened first, then writes back and
// frees the pool.  1, or -1: no pool (kCbtErrNoPool), a close failed (its
// codes; the pool stays), or a block failed to be written (kCbtErrPool at
// kCbtLocFreePool; the pool is gone all the same).
int cbtshutdown();
// Number of buffers of the pool; 0 without a pool.
int cbtpoolbuffers();
// Block size of the pool; 0 without a pool.
int cbtpoolblocksize();
// Adds n buffers; returns the number added (0 and kCbtErrNoPool without a
// pool; kCbtErrNoMemory when fewer could be added).
int cbtaddbuffers(int n);
// Lets the pool grow on its own, one buffer per block it has not held yet,
// up to n buffers in all (see blkpoolsetceiling); cbtpoolbuffers still
// counts the buffers made by cbtinitpool and cbtaddbuffers.  1, or -1 and
// kCbtErrNoPool without a pool.
int cbtpoolceiling(int n);
// Lets a pool of a fixed size keep copies of up to n clean blocks its
// buffers let go (blkpoolsetcache: what the buffers hold and write is
// unchanged), so that a block read again costs a copy instead of a system
// call.  n < 0 means the share of memory a pool may have: an eighth of the
// machine's memory, at most 128 MiB, less what the buffers take.  0 (the
// default) keeps none.  1, or -1 and kCbtErrNoPool without a pool.
int cbtpoolcopies(int n);
// Removes up to n unpinned buffers, never leaving fewer than 4; returns the
// number removed (0 and kCbtErrNoPool without a pool).
int cbtremovebuffers(int n);

// Tree files and handles -----------------------------------------------------

// Creates `name` (emptying an existing file) holding an empty tree with
// blocks of blockSize bytes (0 means 512, 32 or less means 33) and returns a
// handle on it, or nullptr with the codes set.  A null compare routine means
// cbtdefaultcompare.  The name must not be open.
BTREE* cbtcreate(const std::string& name, CbtCompare compare, uint16_t blockSize);
// Opens another handle on an existing index file (the same tree file when the
// name is already open), or nullptr with the codes set.  With `mode`
// ReadOnly the file is opened for reading only and nothing is ever written
// to it: cbtinsert, cbtdelete and cbtreplace fail with kCbtErrReadOnly at
// kCbtLocHandleCheck before they touch a block, and flushing and closing
// write nothing.  A read-only handle may share a tree file opened for
// writing (it then sees the tree as changed in memory); a handle for writing
// on a tree file opened read-only is refused (kCbtErrReadOnly at
// kCbtLocOpenFile).
BTREE* cbtopen(const std::string& name, CbtCompare compare, io::OpenMode mode = io::OpenMode::ReadWrite);
// Writes every changed block of the handle's file, commits the file, and
// writes and commits the header when it differs from the header on the disk
// (a tree that was only read leaves its file untouched): 1 or -1.
int cbtflush(BTREE* bt);
// Flushes and closes the handle (and the file with its last handle): 1 or -1.
// A handle whose flush failed stays open.
int cbtclose(BTREE* bt);

// Search and cursor ----------------------------------------------------------
// A record pointer out may be nullptr when the caller does not want it.

// Cursor on the first entry not less than (key, smallest record pointer):
// kCbtFoundEqual when its key compares equal, kCbtFoundGreater when greater,
// kCbtAfterLast when there is none, -1.
int cbtfind(BTREE* bt, const uint8_t* key, uint16_t length, int32_t* recptr);
// Cursor on the first entry not less than (key, *recptr): kCbtFoundEqual
// when key and record pointer both match, otherwise kCbtFoundGreater;
// kCbtAfterLast, -1.  *recptr receives the record pointer of the entry under
// the cursor.
int cbtfindexact(BTREE* bt, const uint8_t* key, uint16_t length, int32_t* recptr);
// Next entry: 1, kCbtAfterLast after the last, -1.
int cbtnext(BTREE* bt, int32_t* recptr);
// Previous entry: 1, kCbtBeforeFirst before the first, -1.
int cbtprev(BTREE* bt, int32_t* recptr);
// Last entry: 1, kCbtBeforeFirst on an empty tree, -1.
int cbtlast(BTREE* bt, int32_t* recptr);
// Record pointer of the entry under the cursor: 1, or the state
// kCbtBeforeFirst or kCbtAfterLast; -1.
int cbtcurrent(BTREE* bt, int32_t* recptr);
// Copies min(size, key length) bytes of the key under the cursor, and a zero
// byte after them when the key is shorter than the buffer: 1,
// kCbtBeforeFirst, kCbtAfterLast, -1.
int cbtreadkey(BTREE* bt, uint8_t* buffer, uint16_t size);
// Length of the key under the cursor: 1, kCbtBeforeFirst, kCbtAfterLast, -1.
int cbtkeylength(BTREE* bt, uint16_t* length);
// Remembers the cursor (whatever its state): 1, -1.
int cbtmark(BTREE* bt);
// Puts the cursor where the mark is: 1 with the record pointer, the marked
// state kCbtBeforeFirst or kCbtAfterLast, or -1 (no mark: kCbtErrNoMark at
// kCbtLocNoMark).
int cbttomark(BTREE* bt, int32_t* recptr);
// The compare routine of handles made without one: unsigned bytes with the
// letters A to Z read as a to z; a shorter key sorts before a longer one it
// begins.
int cbtdefaultcompare(const uint8_t* key1, uint16_t length1, const uint8_t* key2, uint16_t length2);

// Changes --------------------------------------------------------------------

// Adds (key, recptr).  -1 when the same entry exists (kCbtErrDuplicateEntry),
// when duplicates are not allowed and an equal key exists
// (kCbtErrDuplicateKey), and, with the codes unchanged, for a key longer than
// the pool's block size minus 28.
int cbtinsert(BTREE* bt, const uint8_t* key, uint16_t length, int32_t recptr, bool duplicatesAllowed);
// Removes (key, recptr): 1, or -1 (kCbtErrEmpty, kCbtErrNotFound, ...).
int cbtdelete(BTREE* bt, const uint8_t* key, uint16_t length, int32_t recptr);
// Replaces (oldKey, oldRecptr) by (newKey, newRecptr): 1 or -1.
int cbtreplace(BTREE* bt, const uint8_t* oldKey, uint16_t oldLength, int32_t oldRecptr,
               const uint8_t* newKey, uint16_t newLength, int32_t newRecptr, bool duplicatesAllowed);

// Gives the next entry of a sorted sequence: 1 with *key, *length and
// *recptr set (the bytes stay valid until the next call), 0 at the end, -1
// when the entries cannot be had.
using CbtBulkNext = int (*)(void* context, const uint8_t** key, uint16_t* length, int32_t* recptr);
// Adds many entries at once: the tree's own entries and those `next` gives,
// which must come in the tree's order (key under the handle's compare
// routine, then record pointer), are written as a new tree, bottom-up, into
// a file beside the index file (its name with ".NEW" added), which is
// committed and renamed over it, the folder committed too, so that a kill
// at any moment leaves the old tree or the whole new one on the disk.  The
// tree then holds the entries single cbtinsert calls in that order would
// give, in the same order; what cbtinsert would refuse (the same entry
// twice, an equal key without duplicates allowed, a key too long for the
// block) is left out and counted in *refused (may be nullptr), cbterror then
// holding the last refusal's error.  Every cursor and mark on an entry stays
// on that entry.  The old file's buffers are written back and dropped.
// 1, or -1: kCbtErrDamaged for entries out of order or a damaged leaf,
// kCbtErrRead when `next` fails, kCbtErrCreate, kCbtErrWrite or
// kCbtErrFlush for the new file (the old tree then stays as it was), all at
// kCbtLocBulkBuild; at kCbtLocBulkSwap putting the new file in place failed.
int cbtbulkinsert(BTREE* bt, CbtBulkNext next, void* context, bool duplicatesAllowed, uint64_t* refused);

// Checking and inspection ----------------------------------------------------

// Walks the whole file of the handle and returns every structural fault
// found, one readable line each; empty for a sound file.  Uses the handle's
// compare routine, moves no cursor and leaves the status codes alone.
std::vector<std::string> cbtcheck(BTREE* bt);

// The header fields of the handle's file as the tree holds them now.
struct CbtHeader {
    uint16_t blockSize;
    uint32_t root;
    uint32_t lastBlock;
    uint32_t firstLeaf;
    uint32_t lastLeaf;
    uint32_t freeChain;
    uint16_t height;
};
// False when the handle is not open.
bool cbtheader(BTREE* bt, CbtHeader& out);
// Calls visit(key, length, record pointer) for every entry, walking the leaves
// from the first to the last; needs no compare routine.  Returns an empty
// string, or a description of the damage that stopped the walk (a block that
// cannot be read, is no sound leaf, or closes a cycle).  Moves no cursor and
// leaves the status codes alone.
using CbtVisit = void (*)(void* context, const uint8_t* key, uint16_t length, int32_t recptr);
std::string cbtwalkleaves(BTREE* bt, CbtVisit visit, void* context);
// Reads blocks 1 to the last block of the tree's file into the pool in large
// transfers, as far as the pool has room (blkprefetch), so a walk that visits
// most blocks afterwards finds them in memory.  Changes no block, moves no
// cursor and leaves the status codes alone.  The number of blocks brought
// in, or -1 for a handle that is not open.
int cbtprefetch(BTREE* bt);

// What a pass over an index file on the disk found (cbtscanfile).
struct CbtFileScan {
    // Every problem met, one readable line each; empty for a file whose
    // length and leaf blocks agree with its header.
    std::vector<std::string> problems;
    CbtHeader header{};
    bool headerRead = false;  // the header block was read and its check word matches
    int64_t fileBytes = -1;   // the file's length
    uint64_t leaves = 0;      // leaf blocks whose entries were visited
};
// One sequential pass over the index file at `path` as the disk holds it, in
// large reads past the buffer pool and without a compare routine, cheap
// enough for every open of a database: the header (its check word), the
// file's length against the header's last block (a file that ends early was
// cut; one that goes on holds blocks written after its header was, by a
// program that never flushed), and every entry of every sound leaf block up
// to the last block, handed to `visit` (leaf blocks with a damaged head are
// reported and skipped).  Blocks are visited in file order, not tree order.
// Opens the file read-only and writes nothing.
CbtFileScan cbtscanfile(const std::string& path, CbtVisit visit, void* context);

}  // namespace kinfold::btree
