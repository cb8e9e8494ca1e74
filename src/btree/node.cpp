// Byte-level operations on a node block: heads, the soundness check of a
// node read from a file, and storing and removing entries with their keys.
#include "btree/node.h"

#include "btree/blockfile.h"

#include <cassert>

namespace kinfold::btree {

// Builds and edits nodes in place: slots grow up from the 16-byte head while keys are packed
// against the block's end. Insert, remove and truncate keep the keys contiguous by sliding the
// bytes below the change and correcting the offsets of the entries that own them. The soundness
// checks accept a block on that same layout, so an edit must leave slots, key start and count in
// agreement before it returns.
void initLeaf(uint8_t* p, uint16_t B, uint32_t prev, uint32_t next)
{
    putU32le(p, kLeafMark);
    putU32le(p + 4, prev);
    putU32le(p + 8, next);
    putI16le(p + 12, 0);
    putU16le(p + 14, B);
}

void initInner(uint8_t* p, uint16_t B, uint32_t child0, uint32_t prev, uint32_t next)
{
    putU32le(p, child0);
    putU32le(p + 4, prev);
    putU32le(p + 8, next);
    putI16le(p + 12, -1);
    putU16le(p + 14, B);
}

bool nodeIsSound(const uint8_t* p, uint16_t B)
{
    uint32_t first = getU32le(p);
    if (first == 0)
        return false;
    bool leaf = first == kLeafMark;
    int es = leaf ? kLeafEntry : kInnerEntry;
    int n = getI16le(p + 12);
    int ks = getU16le(p + 14);
    if (n < (leaf ? 0 : -1) || ks > B)
        return false;
    int slots = n > 0 ? n : 0;
    if (kNodeHead + slots * es > ks)
        return false;
    // Without entries there are no key bytes, so the key area must be empty.
    if (n <= 0)
        return ks == B;
    const uint8_t* s = p + kNodeHead;
    int off = getU16le(s);
    int len = getU16le(s + 2);
    if (off != ks)
        return false;
    // Each offset must repeat the previous one or start where that key ended. With B = 512,
    // offsets 500, 500, 505 and lengths 5, 5, 7 pass, as 505 + 7 = 512.
    for (int i = 1; i < n; ++i) {
        s += es;
        int o = getU16le(s);
        int l = getU16le(s + 2);
        if (o == off) {
            if (l != len)
                return false;
        } else if (o != off + len) {
            return false;
        }
        off = o;
        len = l;
    }
    return off + len == B;
}

bool pinnedNodeIsSound(uint8_t* p, uint16_t B)
{
    if (blkchecked(p)) {
        assert(nodeIsSound(p, B));
        return true;
    }
    // A failure isn't recorded, so the node is walked again on the next call.
    if (!nodeIsSound(p, B))
        return false;
    blksetchecked(p, true);
    return true;
}

bool nodeHeadIsSound(const uint8_t* p, uint16_t B)
{
    uint32_t first = getU32le(p);
    if (first == 0)
        return false;
    bool leaf = first == kLeafMark;
    int n = getI16le(p + 12);
    int ks = getU16le(p + 14);
    if (n < (leaf ? 0 : -1) || ks > B)
        return false;
    return kNodeHead + (n > 0 ? n : 0) * (leaf ? kLeafEntry : kInnerEntry) <= ks;
}

// The key must not point into this block, whose bytes may move before it is copied. With
// shareWith, len must equal the neighbour's length, since it is stored as given.
void nodeInsert(NodeView& n, int i, const uint8_t* key, uint16_t len, int32_t rp, uint32_t child, int shareWith)
{
    int cnt = n.count();
    if (cnt < 0)
        cnt = 0;
    assert(i >= 0 && i <= cnt);
    int off;
    if (shareWith >= 0) {
        off = n.keyOffset(shareWith);
    } else {
        // The key goes right before entry i's key (or at the end of the
        // block); everything below that point moves down by its length.
        int end = i == cnt ? n.B : n.keyOffset(i);
        // With keys at 500 (5 bytes) and 505 (7 bytes), inserting 4 bytes at i = 1 moves the first
        // key to 496 and puts the new one at 501. Entries i - 1 and i must not share a key here:
        // the offset of i - 1 would drop while the shared bytes stayed put.
        int ks = n.keyStart();
        off = end - len;
        if (len > 0) {
            std::memmove(n.p + ks - len, n.p + ks, size_t(end - ks));
            std::memcpy(n.p + off, key, len);
            n.setKeyStart(ks - len);
            for (int j = 0; j < i; ++j)
                putU16le(n.slot(j), uint16_t(n.keyOffset(j) - len));
        }
    }
    if (i < cnt)
        std::memmove(n.slot(i + 1), n.slot(i), size_t((cnt - i) * n.es));
    uint8_t* s = n.slot(i);
    putU16le(s, uint16_t(off));
    putU16le(s + 2, len);
    putI32le(s + 4, rp);
    if (!n.leaf)
        putU32le(s + 8, child);
    n.setCount(cnt + 1);
}

void nodeRemove(NodeView& n, int i)
{
    int cnt = n.count();
    assert(i >= 0 && i < cnt);
    int off = n.keyOffset(i);
    // Equal keys share bytes only between adjacent entries, so checking both neighbours is enough.
    bool shared = (i > 0 && n.keyOffset(i - 1) == off) || (i + 1 < cnt && n.keyOffset(i + 1) == off);
    if (!shared) {
        int len = n.keyLength(i);
        int ks = n.keyStart();
        if (len > 0) {
            std::memmove(n.p + ks + len, n.p + ks, size_t(off - ks));
            std::memset(n.p + ks, 0, len);
            n.setKeyStart(ks + len);
            for (int j = 0; j < i; ++j)
                putU16le(n.slot(j), uint16_t(n.keyOffset(j) + len));
        }
    }
    if (i + 1 < cnt)
        std::memmove(n.slot(i), n.slot(i + 1), size_t((cnt - i - 1) * n.es));
    std::memset(n.slot(cnt - 1), 0, size_t(n.es));
    n.setCount(cnt - 1);
}

void nodeRemoveChild0(NodeView& n)
{
    assert(!n.leaf);
    if (n.count() <= 0) {
        n.setCount(-1);
        return;
    }
    // Must come before the removal, which overwrites or zeroes the slot holding this child.
    n.setFirst(n.child(0));
    nodeRemove(n, 0);
}

void nodeTruncate(NodeView& n, int k)
{
    int cnt = n.count();
    assert(k >= 0 && k <= cnt);
    if (k == cnt)
        return;
    int ks = n.keyStart();
    // Keys of entries 0 to k-1 end here; those after it move out.
    int end = k > 0 ? n.keyOffset(k - 1) + n.keyLength(k - 1) : ks;
    // Zero when the last kept key already ends at B, as when the dropped entries share it; then
    // only slots go. For k = 0 it spans the whole key area, leaving the key start at B.
    int shift = n.B - end;
    if (shift > 0) {
        std::memmove(n.p + ks + shift, n.p + ks, size_t(end - ks));
        std::memset(n.p + ks, 0, size_t(shift));
        for (int j = 0; j < k; ++j)
            putU16le(n.slot(j), uint16_t(n.keyOffset(j) + shift));
        n.setKeyStart(ks + shift);
    }
    std::memset(n.slot(k), 0, size_t((cnt - k) * n.es));
    n.setCount(k);
}

}  // namespace kinfold::btree
