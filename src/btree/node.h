// The node block of an index file and the byte-level operations on it.
//
// Layout of a node block of B bytes (little-endian throughout):
//
//   OFFSET  SIZE  LEAF                         INNER NODE
//   0       4     0xFFFFFFFF (leaf mark)       block of child 0
//   4       4     previous node of the level   the same
//   8       4     next node of the level       the same
//   12      2     entry count (signed)         separator count, -1 = no child 0 yet
//   14      2     key-area start (B when none) the same
//   16      8/12  entries                      separators
//
//   Entry:      OFFSET 0 key offset (2), 2 key length (2), 4 record pointer (4)
//   Separator:  the same, then 8 child block (4)
//
// Keys lie between the key-area start and B in entry order, the last key
// ending at B.  Adjacent entries whose keys compare equal share one copy of
// the bytes (same offset, same length).  The free space between the entry
// array and the key-area start holds undefined bytes.  A freed block has 0
// at offset 0 and the next free block at offset 4.
#pragma once

#include "btree/coding.h"

#include <cstdint>
#include <cstring>

namespace kinfold::btree {

inline constexpr uint32_t kLeafMark = 0xFFFFFFFF;
inline constexpr int kNodeHead = 16;
inline constexpr int kLeafEntry = 8;
inline constexpr int kInnerEntry = 12;
static_assert(kNodeHead == 4 + 4 + 4 + 2 + 2);

// A view of a pinned node block.  Cheap to make; holds no state of its own
// beyond whether the node is a leaf (which never changes while it is pinned).
struct NodeView {
    uint8_t* p;
    uint16_t B;
    bool leaf;
    int es;  // entry size

    NodeView(uint8_t* data, uint16_t blockSize)
        : p(data), B(blockSize), leaf(getU32le(data) == kLeafMark), es(leaf ? kLeafEntry : kInnerEntry)
    {
    }

    uint32_t first() const { return getU32le(p); }
    uint32_t prev() const { return getU32le(p + 4); }
    uint32_t next() const { return getU32le(p + 8); }
    int count() const { return getI16le(p + 12); }
    int keyStart() const { return getU16le(p + 14); }
    void setFirst(uint32_t v) { putU32le(p, v); }
    void setPrev(uint32_t v) { putU32le(p + 4, v); }
    void setNext(uint32_t v) { putU32le(p + 8, v); }
    void setCount(int v) { putI16le(p + 12, int16_t(v)); }
    void setKeyStart(int v) { putU16le(p + 14, uint16_t(v)); }

    uint8_t* slot(int i) const { return p + kNodeHead + i * es; }
    int keyOffset(int i) const { return getU16le(slot(i)); }
    uint16_t keyLength(int i) const { return getU16le(slot(i) + 2); }
    int32_t recptr(int i) const { return getI32le(slot(i) + 4); }
    const uint8_t* key(int i) const { return p + keyOffset(i); }
    // Child at position i: -1 for child 0, else the child of separator i.
    uint32_t child(int i) const { return i < 0 ? first() : getU32le(slot(i) + 8); }
    void setChild(int i, uint32_t v)
    {
        if (i < 0)
            setFirst(v);
        else
            putU32le(slot(i) + 8, v);
    }

    // Bytes of the run of entries s to e: their slots and every key byte once.
    int bytes(int s, int e) const
    {
        if (e < s)
            return 0;
        return (e - s + 1) * es + (keyOffset(e) + keyLength(e) - keyOffset(s));
    }
    // Bytes in use: head, slots and keys.
    int used() const { return kNodeHead + bytes(0, count() - 1); }
};

// Writes a node head: a leaf (mark, links, 0 entries) or an inner node
// (child 0, links, -1 separators), key area empty.
void initLeaf(uint8_t* p, uint16_t B, uint32_t prev, uint32_t next);
void initInner(uint8_t* p, uint16_t B, uint32_t child0, uint32_t prev, uint32_t next);

// True when the node's counts and key offsets are consistent, so that every
// operation on it stays inside the block: count in range, key-area start
// between the entry array and B, keys contiguous in entry order (shared ones
// with equal offset and length) and the last one ending at B.  A freed block
// (first field 0) is not a node.
bool nodeIsSound(const uint8_t* p, uint16_t B);
// The checks of a node that is only searched or read: its head (count and
// key-area start in range, so every slot lies inside the block).  Each key
// is then checked when it is used (entryInBounds).  A node that is changed
// must pass nodeIsSound, whose key layout the changes rely on.
bool nodeHeadIsSound(const uint8_t* p, uint16_t B);
// nodeIsSound of a node pinned in the pool: a node that passed once since it
// came into its buffer is not walked again, as every change the tree code
// makes keeps a node sound (a debug build checks that it still is).
bool pinnedNodeIsSound(uint8_t* p, uint16_t B);
inline bool entryInBounds(const NodeView& n, int i) { return n.keyOffset(i) + n.keyLength(i) <= n.B; }

// Stores an entry at slot i (0 <= i <= count).  shareWith is the index
// (before the insertion) of an adjacent entry whose key bytes the new entry
// uses, or -1 to store the key bytes.  The caller has checked that it fits.
void nodeInsert(NodeView& n, int i, const uint8_t* key, uint16_t len, int32_t rp, uint32_t child, int shareWith);
// Removes entry i (0 <= i < count): its key bytes go unless a neighbour
// shares them; the freed key bytes and the vacated slot are zeroed.
void nodeRemove(NodeView& n, int i);
// Removes child 0 of an inner node: separator 0's child takes its place and
// separator 0 goes; with no separator the count becomes -1.
void nodeRemoveChild0(NodeView& n);
// Keeps entries 0 to k-1 and moves the rest out: the remaining keys move up to
// end at B; the freed slots and key bytes are zeroed.
void nodeTruncate(NodeView& n, int k);

}  // namespace kinfold::btree
