// Key order, the search inside a node and down the tree, and cbtfind and
// cbtfindexact.
//
// Entries are ordered by key under the handle's compare routine, then by
// record pointer as a signed 32-bit number.
#include "btree/ascii.h"
#include "btree/cbtint.h"
#include "btree/node.h"

#include <algorithm>
#include <climits>

namespace kinfold::btree {

int cbtdefaultcompare(const uint8_t* key1, uint16_t length1, const uint8_t* key2, uint16_t length2)
{
    if (length1 == 0)
        return length2 == 0 ? 0 : -1;
    if (length2 == 0)
        return 1;
    int n = std::min(length1, length2);
    for (int i = 0; i < n; ++i) {
        uint8_t a = asciiLower(key1[i]);
        uint8_t b = asciiLower(key2[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (length1 == length2)
        return 0;
    return length1 < length2 ? -1 : 1;
}

namespace {

// A probe against entry i (in bounds): r as the entry order gives it, and
// whether the keys alone are equal.
struct Probed {
    int r;
    bool keyEqual;
};
[[gnu::always_inline]] inline Probed probeEntry(const Ctx& c, const NodeView& n, int i, const uint8_t* key,
                                                uint16_t len, int32_t rp)
{
    int r = c.compare(key, len, n.key(i), n.keyLength(i));
    bool keyEqual = r == 0;
    if (keyEqual) {
        int32_t other = n.recptr(i);
        r = rp < other ? -1 : rp > other ? 1 : 0;
    }
    return {r, keyEqual};
}

// The binary search between entries low and high of a node of cnt > 0
// entries.  Entry low-1 compared smaller than the probe and entry high+1
// greater, each the last time low or high moved; whether their keys were
// equal is kept alongside (kNear), so that the search, ending with low the
// first greater entry, has compared both neighbours of the place it reports.
template <bool kNear>
[[gnu::always_inline]] inline SearchResult searchBetween(const Ctx& c, const NodeView& n, const uint8_t* key,
                                                         uint16_t len, int32_t rp, int cnt, int low, int high,
                                                         bool equalBelowLow, bool equalAboveHigh)
{
    while (low <= high) {
        int middle = (low + high) / 2;
        if (!entryInBounds(n, middle))
            return {kSearchDamaged, middle};
        Probed p = probeEntry(c, n, middle, key, len, rp);
        if (p.r < 0) {
            high = middle - 1;
            if constexpr (kNear)
                equalAboveHigh = p.keyEqual;
        } else if (p.r > 0) {
            low = middle + 1;
            if constexpr (kNear)
                equalBelowLow = p.keyEqual;
        } else {
            return {0, middle};
        }
    }
    if constexpr (kNear)
        return {low < cnt ? -1 : 1, low, low > 0 && equalBelowLow, low < cnt && equalAboveHigh};
    return {low < cnt ? -1 : 1, low};
}

}  // namespace

SearchResult nodeSearch(const Ctx& c, const NodeView& n, const uint8_t* key, uint16_t len, int32_t rp)
{
    int cnt = n.count();
    if (cnt <= 0)
        return {1, 0};
    return searchBetween<true>(c, n, key, len, rp, cnt, 0, cnt - 1, false, false);
}

SearchResult nodeLookup(const Ctx& c, const NodeView& n, const uint8_t* key, uint16_t len, int32_t rp)
{
    int cnt = n.count();
    if (cnt <= 0)
        return {1, 0};
    return searchBetween<false>(c, n, key, len, rp, cnt, 0, cnt - 1, false, false);
}

SearchResult nodeSearch(const Ctx& c, const NodeView& n, const uint8_t* key, uint16_t len, int32_t rp,
                        int guess)
{
    int cnt = n.count();
    if (cnt <= 0 || guess < 0 || guess > cnt)
        return nodeSearch(c, n, key, len, rp);
    // The guess is checked like two steps of the search: each comparison
    // narrows the range as it would, so a wrong guess wastes little.
    int low = 0;
    int high = cnt - 1;
    bool equalBelowLow = false;
    bool equalAboveHigh = false;
    if (guess > 0) {
        if (!entryInBounds(n, guess - 1))
            return {kSearchDamaged, guess - 1};
        Probed p = probeEntry(c, n, guess - 1, key, len, rp);
        if (p.r == 0)
            return {0, guess - 1};
        if (p.r > 0) {
            low = guess;
            equalBelowLow = p.keyEqual;
        } else {
            high = guess - 2;
            equalAboveHigh = p.keyEqual;
        }
    }
    if (guess < cnt && low == guess) {
        if (!entryInBounds(n, guess))
            return {kSearchDamaged, guess};
        Probed p = probeEntry(c, n, guess, key, len, rp);
        if (p.r == 0)
            return {0, guess};
        if (p.r < 0) {
            high = guess - 1;
            equalAboveHigh = p.keyEqual;
        } else {
            low = guess + 1;
            equalBelowLow = p.keyEqual;
        }
    }
    return searchBetween<true>(c, n, key, len, rp, cnt, low, high, equalBelowLow, equalAboveHigh);
}

bool chooseChild(const Ctx& c, const NodeView& n, const uint8_t* key, uint16_t len, int32_t rp,
                 uint32_t& child, int& position, int16_t location)
{
    SearchResult s = nodeLookup(c, n, key, len, rp);
    if (s.result == kSearchDamaged) {
        cbtfail(kCbtErrDamaged, location);
        return false;
    }
    position = s.result == 0 ? s.pos : s.pos - 1;
    child = n.child(position);
    return true;
}

int stepDown(Ctx& c, Pin& innerPin, const uint8_t* key, uint16_t len, int32_t rp, int depth, int16_t damaged,
             Pin& childPin, int& position, uint32_t& first)
{
    if (depth >= kMaxDepth)
        return cbtfail(kCbtErrDamaged, damaged);
    if (!nodeHeadIsSound(innerPin.data(), c.B))
        return cbtfail(kCbtErrDamaged, kCbtLocChildChoice);
    NodeView a(innerPin.data(), c.B);
    if (a.count() < 0)
        return cbtfail(kCbtErrDamaged, kCbtLocChildChoice);
    uint32_t child;
    if (!chooseChild(c, a, key, len, rp, child, position, kCbtLocChildChoice))
        return -1;
    if (child == 0)
        return cbtfail(kCbtErrDamaged, damaged);
    if (!childPin.get(child))
        return cbtfail(kCbtErrRead, kCbtLocFirstField);
    if (innerPin.release(kCbtLocChildChoice) != 1)
        return -1;
    first = getU32le(childPin.data());
    if (first == 0)
        return cbtfail(kCbtErrDamaged, damaged);
    return 1;
}

int firstEntryUnder(Ctx& c, uint32_t block, KeyCopy& out, uint32_t* next, int16_t nextLocation)
{
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        if (block == 0)
            return cbtfail(kCbtErrDamaged, kCbtLocLeftmostLeaf);
        Pin pin(c.bf);
        if (!pin.get(block))
            return cbtfail(kCbtErrRead, kCbtLocLeftmostLeaf);
        if (!nodeHeadIsSound(pin.data(), c.B))
            return cbtfail(kCbtErrDamaged, kCbtLocLeftmostLeaf);
        NodeView n(pin.data(), c.B);
        if (depth == 0 && next) {
            if (!pinnedNodeIsSound(pin.data(), c.B))
                return cbtfail(kCbtErrDamaged, nextLocation);
            *next = n.next();
        }
        if (!n.leaf) {
            block = n.first();
            if (pin.release(kCbtLocLeftmostLeaf) != 1)
                return -1;
            continue;
        }
        if (n.count() < 1 || !entryInBounds(n, 0))
            return cbtfail(kCbtErrDamaged, kCbtLocLeftmostLeaf);
        out.assign(n.key(0), n.keyLength(0));
        out.rp = n.recptr(0);
        return pin.release(kCbtLocLeftmostLeaf);
    }
    return cbtfail(kCbtErrDamaged, kCbtLocLeftmostLeaf);
}

namespace {

// The descent of cbtfind and cbtfindexact.  Puts the cursor on the first
// entry not less than the probe and reports whether that entry's key equals
// the probe's key (*keyEqual) and its record pointer.  kCbtAfterLast when no
// entry is not less than the probe; -1 with the cursor unchanged on a failed
// read.
[[nodiscard]] int findDescent(Ctx& c, const uint8_t* key, uint16_t len, int32_t rp, bool& keyEqual,
                              int32_t& found)
{
    BTREE* bt = c.bt;
    if (c.tf->root == 0) {
        bt->cursor = {kCbtAfterLast, kNoBlock, -1};
        return kCbtAfterLast;
    }
    uint32_t block = c.tf->root;
    Pin pin(c.bf);
    for (int depth = 0;; ++depth) {
        if (depth >= kMaxDepth || block == 0)
            return cbtfail(kCbtErrDamaged, kCbtLocFindDescent);
        if (!pin.get(block))
            return cbtfail(kCbtErrRead, kCbtLocFindDescent);
        if (!nodeHeadIsSound(pin.data(), c.B))
            return cbtfail(kCbtErrDamaged, kCbtLocFindDescent);
        NodeView n(pin.data(), c.B);
        if (n.leaf)
            break;
        int position;
        if (!chooseChild(c, n, key, len, rp, block, position, kCbtLocFindDescent))
            return -1;
    }
    NodeView leaf(pin.data(), c.B);
    SearchResult s = nodeLookup(c, leaf, key, len, rp);
    if (s.result == kSearchDamaged || (s.result <= 0 && !entryInBounds(leaf, s.pos)))
        return cbtfail(kCbtErrDamaged, kCbtLocFindDescent);
    if (s.result <= 0) {
        bt->cursor = {kCbtOnEntry, block, int16_t(s.pos)};
        found = leaf.recptr(s.pos);
        keyEqual = c.compare(key, len, leaf.key(s.pos), leaf.keyLength(s.pos)) == 0;
        return pin.release(kCbtLocFindDescent) == 1 ? 1 : -1;
    }
    uint32_t next = leaf.next();
    if (pin.release(kCbtLocFindDescent) != 1)
        return -1;
    if (next == 0) {
        bt->cursor = {kCbtAfterLast, kNoBlock, -1};
        return kCbtAfterLast;
    }
    bt->cursor = {kCbtOnEntry, next, 0};
    if (!pin.get(next))
        return cbtfail(kCbtErrRead, kCbtLocReadRecPtr);
    NodeView n(pin.data(), c.B);
    if (!nodeHeadIsSound(pin.data(), c.B) || !n.leaf || n.count() < 1 || !entryInBounds(n, 0))
        return cbtfail(kCbtErrBadIndex, kCbtLocReadRecPtr);
    found = n.recptr(0);
    keyEqual = c.compare(key, len, n.key(0), n.keyLength(0)) == 0;
    return pin.release(kCbtLocCompareKey) == 1 ? 1 : -1;
}

}  // namespace

int cbtfind(BTREE* bt, const uint8_t* key, uint16_t length, int32_t* recptr)
{
    cbtoperation = kCbtOpFind;
    if (checkHandle(bt) != 1)
        return -1;
    bt->walkSteps = 0;
    Ctx c(bt);
    bool equal = false;
    int32_t found = 0;
    // The smallest record pointer, so that the cursor lands on the first
    // entry of the key whatever the sign of its record pointers.
    int r = findDescent(c, key, length, INT32_MIN, equal, found);
    if (r != 1)
        return r;
    if (recptr)
        *recptr = found;
    return equal ? kCbtFoundEqual : kCbtFoundGreater;
}

int cbtfindexact(BTREE* bt, const uint8_t* key, uint16_t length, int32_t* recptr)
{
    cbtoperation = kCbtOpFindExact;
    if (checkHandle(bt) != 1)
        return -1;
    bt->walkSteps = 0;
    Ctx c(bt);
    bool equal = false;
    int32_t wanted = recptr ? *recptr : 0;
    int32_t found = 0;
    int r = findDescent(c, key, length, wanted, equal, found);
    if (r != 1)
        return r;
    if (recptr)
        *recptr = found;
    return equal && found == wanted ? kCbtFoundEqual : kCbtFoundGreater;
}

}  // namespace kinfold::btree
