// Internal state and helpers of the cbt level, shared by its source files.
//
// Invariants kept between public operations:
// - Every BTREE on the handle list has a tree file on the tree-file list, and
//   that tree file's open count is the number of handles on it.
// - A tree file's header fields in memory are the authority; the header block
//   on the disk is refreshed by cbtflush and cbtclose only, and only when it
//   differs from `diskHeader`, the bytes last read from or written to it.
// - A tree file opened read-only is never written: its handles refuse every
//   change, and its blocks are never released dirty.
// - A cursor or mark in state 1 designates an existing entry of a stored leaf:
//   (block, index) with 0 <= index < the leaf's count.  Every operation that
//   moves or removes leaf entries adjusts the cursor and mark of every handle
//   on the file (cursor.cpp), so this holds after any successful change.
// - No block stays pinned when a public operation returns.
#pragma once

#include "btree/blockfile.h"
#include "btree/cbt.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kinfold::btree {

// Block number of "no block" in a cursor or mark.
inline constexpr uint32_t kNoBlock = 0xFFFFFFFF;

// A sound tree is far shallower: even 33-byte blocks give every inner node
// two children, so 32-bit block numbers allow at most 33 levels.  A deeper
// descent means a cycle of child pointers.
inline constexpr int kMaxDepth = 64;

// One open index file, shared by every BTREE on it.
struct TreeFile {
    // Header fields (offsets 0 to 22 of block 0).
    uint16_t blockSize = 0;
    uint32_t root = 0;
    uint32_t lastBlock = 0;
    uint32_t firstLeaf = 0;
    uint32_t lastLeaf = 0;
    uint32_t freeChain = 0;
    uint16_t height = 0;

    TreeFile* link = nullptr;
    int openCount = 0;
    BlockFile* file = nullptr;
    std::string name;
    bool readOnly = false;
    // The header's first 26 bytes as the file holds them.
    uint8_t diskHeader[26] = {};
    // Counts the changes made through any handle (cbtinsert, cbtdelete,
    // cbtreplace), so a walk can tell whether the tree changed under it.
    uint64_t changes = 0;
};

// A position in the tree: kCbtOnEntry on (block, index); kCbtBeforeFirst or
// kCbtAfterLast with block and index "none".  The mark uses state -1 for
// "nothing remembered".
struct Position {
    int16_t state = kCbtBeforeFirst;
    uint32_t block = kNoBlock;
    int16_t index = -1;
};

struct BTREE {
    BTREE* link = nullptr;
    TreeFile* tree = nullptr;
    CbtCompare compare = nullptr;
    Position cursor;
    Position mark{-1, kNoBlock, -1};
    // The steps of cbtnext and cbtprev since the cursor was last placed by a
    // search, left an end, or the tree changed (tree->changes was then
    // walkChanges).
    uint64_t walkSteps = 0;
    uint64_t walkChanges = 0;
};

// Module state ---------------------------------------------------------------

struct CbtState {
    BufPool* pool = nullptr;
    uint16_t poolBlockSize = 0;
    int poolBuffers = 0;
    TreeFile* files = nullptr;  // newest first
    BTREE* handles = nullptr;   // newest first
};
CbtState& cbtState();

// Status helpers ------------------------------------------------------------

// Every failure of the level passes through here: one place for a breakpoint.
inline int cbtfail(int16_t error, int16_t location)
{
    cbterror = error;
    cbtlocation = location;
    return -1;
}
// A failure whose error code was set by the step below; only the place changes.
inline int cbtfailat(int16_t location)
{
    cbtlocation = location;
    return -1;
}
inline void cbtclearcodes()
{
    cbterror = 0;
    cbtlocation = 0;
}

// The handle checks of every operation on a BTREE: 1, or -1 with the codes set.
[[nodiscard]] int checkHandle(const BTREE* bt);
// The check of every change after checkHandle: 1, or -1 (kCbtErrReadOnly at
// kCbtLocHandleCheck) for a handle on a file opened read-only.  A change
// that may go ahead is counted.
[[nodiscard]] inline int checkWritable(BTREE* bt)
{
    if (bt->tree->readOnly)
        return cbtfail(kCbtErrReadOnly, kCbtLocHandleCheck);
    ++bt->tree->changes;
    return 1;
}

// The bound of every walk with cbtnext and cbtprev.  A sound file holds at
// most (B - 16) / 8 entries in each of its blocks, so a cursor that steps
// more often than that, with no change to the tree in between, has met an
// entry twice: the leaf chain closes a cycle.  The step is then refused as
// damage (kCbtErrDamaged at `location`), so no walk over a damaged file goes
// on for ever.  1, or -1.
[[nodiscard]] inline int countWalkStep(BTREE* bt, int16_t location)
{
    const TreeFile& tf = *bt->tree;
    if (bt->walkChanges != tf.changes) {
        bt->walkChanges = tf.changes;
        bt->walkSteps = 0;
    }
    uint64_t limit = (uint64_t(tf.lastBlock) + 1) * uint64_t((tf.blockSize - 16) / 8) + 2;
    if (++bt->walkSteps > limit)
        return cbtfail(kCbtErrDamaged, location);
    return 1;
}

// An operation's view of its tree.
struct Ctx {
    BTREE* bt;
    TreeFile* tf;
    BlockFile* bf;
    uint16_t B;
    CbtCompare cmp;

    explicit Ctx(BTREE* h)
        : bt(h), tf(h->tree), bf(h->tree->file), B(h->tree->blockSize), cmp(h->compare)
    {
    }
    int compare(const uint8_t* a, uint16_t alen, const uint8_t* b, uint16_t blen) const
    {
        return cmp(a, alen, b, blen);
    }
};

// A pinned block, released when the holder goes out of scope.  Failure paths
// rely on the destructor: a block changed so far is released marked dirty
// (there is no undo), one only read is unpinned.
class Pin {
public:
    explicit Pin(BlockFile* bf) : m_bf(bf) {}
    ~Pin() { drop(); }
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;

    // Pins `block`; false with the block layer's status when it cannot.
    [[nodiscard]] bool get(uint32_t block)
    {
        drop();
        m_data = blkget(m_bf, block);
        m_block = block;
        m_dirty = false;
        return m_data != nullptr;
    }
    // Takes over a block pinned by someone else (node allocation).
    void adopt(uint8_t* data, uint32_t block)
    {
        drop();
        m_data = data;
        m_block = block;
        m_dirty = false;
    }
    uint8_t* data() const { return m_data; }
    uint32_t block() const { return m_block; }
    bool held() const { return m_data != nullptr; }
    void touch() { m_dirty = true; }
    bool dirty() const { return m_dirty; }

    // Releases the block: marked dirty when changed (failure: kCbtErrWrite),
    // otherwise unpinned (failure: kCbtErrUnpin), both at `location`.  1 or -1.
    [[nodiscard]] int release(int16_t location)
    {
        if (!m_data)
            return 1;
        uint8_t* d = m_data;
        m_data = nullptr;
        if (m_dirty) {
            if (blkrelease(m_bf, d, false) != 1)
                return cbtfail(kCbtErrWrite, location);
        } else if (blkunpin(m_bf, d) != 1) {
            return cbtfail(kCbtErrUnpin, location);
        }
        return 1;
    }
    // Releases marked dirty whether changed or not (failure: kCbtErrWrite).
    [[nodiscard]] int releaseDirty(int16_t location)
    {
        m_dirty = m_data != nullptr;
        return release(location);
    }

private:
    void drop()
    {
        if (!m_data)
            return;
        if (m_dirty)
            blkrelease(m_bf, m_data, false);
        else
            blkunpin(m_bf, m_data);
        m_data = nullptr;
    }

    BlockFile* m_bf;
    uint8_t* m_data = nullptr;
    uint32_t m_block = 0;
    bool m_dirty = false;
};

// Tree files (treefile.cpp) -----------------------------------------------------

// Allocates a node block, from the free chain first (most recently freed
// first), else at the end of the file.  Sets the location to kCbtLocAllocate
// whatever the outcome.  On success `pin` holds the block (old contents when
// reused, zeros when new).  1 or -1.
[[nodiscard]] int allocateNode(Ctx& c, Pin& pin);
// Puts the pinned node onto the free chain, unlinking it from its level and,
// for a leaf, from the header's first and last leaf.  The caller releases it
// marked dirty.  1 or -1.
[[nodiscard]] int freeNode(Ctx& c, Pin& nodePin);
// Writes the header fields and their check word into a header block.
void encodeHeader(const TreeFile& tf, uint8_t* block0);
uint16_t headerCheckWord(const uint8_t* block0);
// Reads a node's first field (0 freed, kLeafMark leaf, else child 0): 1, or
// -1 at `location`.
[[nodiscard]] int readFirstField(Ctx& c, uint32_t block, uint32_t& first, int16_t location);

// Key search and cursors (search.cpp, cursor.cpp) -----------------------------

// The longest key a tree of block size B can hold: an inner node must take
// one separator of it.
inline int maxKeyLength(uint16_t B) { return int(B) - 28; }

struct NodeView;
// Node search: result 0 (exact at pos), -1 (pos is the first greater entry)
// or +1 (every entry smaller, pos = count).
// kSearchDamaged when a key it compared lies outside the block.
// When the probe is not found, the search has compared both entries beside
// pos on its way (entry pos-1 when pos > 0, entry pos when pos < count), and
// reports whether their keys equal the probe's: the duplicate check, the fit
// test and the key sharing of an insertion at pos need those answers.
// `guess` (0 to count, or -1 for none) is a place the caller expects: the
// entries beside it are compared first, and the binary search runs only
// when the probe does not lie between them.  The result is the same either
// way; a right guess costs at most two comparisons.
inline constexpr int kSearchDamaged = 2;
struct SearchResult {
    int result;
    int pos;
    bool equalBefore = false;  // entry pos-1's key equals the probe's
    bool equalAt = false;      // entry pos's key equals the probe's
};
SearchResult nodeSearch(const Ctx& c, const NodeView& n, const uint8_t* key, uint16_t len, int32_t rp);
// The same search without the answers for the entries beside pos (both
// false), for the searches that only find their way.
SearchResult nodeLookup(const Ctx& c, const NodeView& n, const uint8_t* key, uint16_t len, int32_t rp);
SearchResult nodeSearch(const Ctx& c, const NodeView& n, const uint8_t* key, uint16_t len, int32_t rp,
                        int guess);
// Child choice: the child block and its position (-1 for child 0).  False
// (kCbtErrDamaged at `location`) when the node search met a damaged entry.
[[nodiscard]] bool chooseChild(const Ctx& c, const NodeView& n, const uint8_t* key, uint16_t len, int32_t rp,
                               uint32_t& child, int& position, int16_t location);

// One step of a descent that changes the tree: chooses the child of the inner
// node pinned in `innerPin` for the entry (key, rp), pins that child in
// `childPin` and releases `innerPin`.  1 with the child's position (-1 for
// child 0) and its first field (the leaf mark for a leaf); -1 with the codes
// set.  A descent deeper than kMaxDepth, a child pointer of 0 and a child
// whose first field is 0 are damage reported at `damaged`; a damaged inner
// node at the child choice.
[[nodiscard]] int stepDown(Ctx& c, Pin& innerPin, const uint8_t* key, uint16_t len, int32_t rp, int depth,
                           int16_t damaged, Pin& childPin, int& position, uint32_t& first);

// A working copy of an entry's key and record pointer.  A key of up to
// kInline bytes (most of them) is held in place, so that the separators a
// shift or a split copies cost no allocation; a longer one goes to the heap.
// Not copied or moved: a KeyDesc may point into it.
class KeyCopy {
public:
    KeyCopy() = default;
    KeyCopy(const KeyCopy&) = delete;
    KeyCopy& operator=(const KeyCopy&) = delete;

    void assign(const uint8_t* key, uint16_t len)
    {
        m_len = len;
        if (len <= kInline)
            std::memcpy(m_inline, key, len);
        else
            m_heap.assign(key, key + len);
    }
    const uint8_t* key() const { return m_len <= kInline ? m_inline : m_heap.data(); }
    uint16_t len() const { return m_len; }

    int32_t rp = 0;

private:
    static constexpr uint16_t kInline = 64;
    uint8_t m_inline[kInline];
    std::vector<uint8_t> m_heap;
    uint16_t m_len = 0;
};
// The first entry of the leftmost leaf under `block` (a separator for it):
// 1, or -1 at kCbtLocLeftmostLeaf: kCbtErrRead for a failed read,
// kCbtErrDamaged for a damaged subtree.  With `next`, the next field of
// `block` itself is read on the same visit; `block` must then be sound as a
// whole (kCbtErrDamaged at `nextLocation` when it is not).
[[nodiscard]] int firstEntryUnder(Ctx& c, uint32_t block, KeyCopy& out, uint32_t* next = nullptr,
                                  int16_t nextLocation = 0);

// Cursor maintenance over every handle on the file: each call tells the
// cursors and marks on `leaf` what just happened to its entries.
// An entry was inserted at i.
void cursorInserted(TreeFile* tf, uint32_t leaf, int i);
// Entry i was removed, leaving countAfter entries; `next` is the leaf's next.
void cursorRemoved(TreeFile* tf, uint32_t leaf, int i, int countAfter, uint32_t next);
// Entries k onward moved to the front of newLeaf.
void cursorSplit(TreeFile* tf, uint32_t leaf, int k, uint32_t newLeaf);
// Entry 0 moved to indexInLeft of the left neighbour.
void cursorShiftedLeft(TreeFile* tf, uint32_t leaf, uint32_t left, int indexInLeft);
// The last entry, lastIndex, moved to the front of the right neighbour.
void cursorShiftedRight(TreeFile* tf, uint32_t leaf, int lastIndex, uint32_t right);
// Every entry of `right` was appended to `left`, which held m entries.
void cursorMerged(TreeFile* tf, uint32_t right, uint32_t left, int m);
// Moves a cursor on to the next entry as cbtnext does (without setting the
// operation code): 1, kCbtAfterLast, or -1.
[[nodiscard]] int cursorNext(Ctx& c, int32_t* recptr);

// Insertion steps (insert.cpp), also used by deletion and replacement -------

// The working description of an entry being placed.  For a separator, child
// is the block it leads to.
struct KeyDesc {
    const uint8_t* key;
    uint16_t len;
    int32_t rp;
    bool dups;
    uint32_t child;
    // The place the entry is expected at in the node it goes into first
    // (a guess for nodeSearch), -1 for none.
    int guess = -1;
};

// Whether key of entry i of node n equals the key of the entry kd.
bool keyEquals(const Ctx& c, const KeyDesc& kd, const NodeView& n, int i);

// Whether the entries beside position i of a node hold a key equal to a new
// entry's: entry i-1 (before) and entry i (at).  Each side is compared once,
// when first asked, unless the node search that found i has answered it
// already.  The answers belong to one node, one position and one entry: they
// are dropped (forget) when the node changes beside i.
class Neighbours {
public:
    Neighbours() = default;
    explicit Neighbours(const SearchResult& s)
        : m_before(s.equalBefore ? kEqual : kDiffers), m_at(s.equalAt ? kEqual : kDiffers)
    {}
    // Entry i-1 (i > 0).
    bool before(const Ctx& c, const NodeView& n, int i, const KeyDesc& kd)
    {
        if (m_before == kUnknown)
            m_before = keyEquals(c, kd, n, i - 1) ? kEqual : kDiffers;
        return m_before == kEqual;
    }
    // Entry i (i < count).
    bool at(const Ctx& c, const NodeView& n, int i, const KeyDesc& kd)
    {
        if (m_at == kUnknown)
            m_at = keyEquals(c, kd, n, i) ? kEqual : kDiffers;
        return m_at == kEqual;
    }
    void forgetBefore() { m_before = kUnknown; }
    void forgetAt() { m_at = kUnknown; }

private:
    enum : int8_t { kUnknown, kDiffers, kEqual };
    int8_t m_before = kUnknown;
    int8_t m_at = kUnknown;
};

// Whether the entry fits into node n at position i together with n's entries
// s to e (the fit test).  `near` answers for the entries beside i.
bool fitsBetween(const Ctx& c, const NodeView& n, int i, const KeyDesc& kd, int s, int e, Neighbours& near);
bool fitsBetween(const Ctx& c, const NodeView& n, int i, const KeyDesc& kd, int s, int e);
// The whole-node fit test: 1 fits, 0 does not, -1 failure (an inner node at
// position -1 reads the separator of its child 0).  `near` answers for the
// entries beside i >= 0.
[[nodiscard]] int fitsNode(Ctx& c, const NodeView& n, int i, const KeyDesc& kd, Neighbours& near);
[[nodiscard]] int fitsNode(Ctx& c, const NodeView& n, int i, const KeyDesc& kd);
// Places the entry at position i (-1 in an inner node: it becomes child 0 and
// the old child 0 gets a separator).  No cursor maintenance.  1, or -1, which
// only the separator of child 0 can cause.  `near` answers for the entries
// beside i >= 0 as they are before the entry goes in.
[[nodiscard]] int placeEntry(Ctx& c, NodeView& n, int i, const KeyDesc& kd, Neighbours& near);
[[nodiscard]] int placeEntry(Ctx& c, NodeView& n, int i, const KeyDesc& kd);
// Looks for a key equal to kd's next to position i of a leaf: the entries at
// i and i-1 (as `near` answers for them), and across the leaf's ends the
// neighbouring leaf's nearest entry.  1 found, 0 none, -1 failure
// (kCbtErrRead or kCbtErrDamaged at `location`).
[[nodiscard]] int equalKeyNear(Ctx& c, const NodeView& leaf, int i, const KeyDesc& kd, int16_t location,
                               Neighbours& near);
// Adds an entry (the body of cbtinsert after the handle checks): 1 or -1.
[[nodiscard]] int insertEntry(Ctx& c, const uint8_t* key, uint16_t len, int32_t rp, bool dups);

// Deletion (delete.cpp), used by cbtreplace: 1 or -1.
[[nodiscard]] int deleteEntry(Ctx& c, const uint8_t* key, uint16_t len, int32_t rp);

}  // namespace kinfold::btree
