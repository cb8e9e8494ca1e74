// cbtinsert: placing an entry, shifting entries into the neighbours under
// the same parent node before splitting, the byte-balanced split, the repair
// of inner nodes after a change below them, and growth at the root.
//
// Results passed between the steps: -1 failure; 1 placed, nothing else
// changed; 2 the node was split; 4 entries were shifted into a neighbour and
// the new entry then placed in the node itself; 5 entries were shifted and the
// new entry placed in a neighbour (or in the node while shifting).  A parent
// node whose child reports 2, 4 or 5 no longer reaches every node of the
// child level through a separator of its own and is repaired: a shift took
// out the neighbour's separator and a split left the new node without one.
#include "btree/cbtint.h"
#include "btree/node.h"

#include <cstdlib>

namespace kinfold::btree {

namespace {

constexpr int kPlaced = 1;
constexpr int kSplit = 2;
constexpr int kShifted = 4;
constexpr int kShiftedPlaced = 5;

bool changedShape(int r) { return r == kSplit || r == kShifted || r == kShiftedPlaced; }

bool keyEquals(const Ctx& c, const KeyDesc& kd, const NodeView& n, int i)
{
    return c.compare(kd.key, kd.len, n.key(i), n.keyLength(i)) == 0;
}

// Places at i >= 0: the key shares the bytes of an equal neighbour, entry i
// first, else entry i-1.
void placeAt(const Ctx& c, NodeView& n, int i, const KeyDesc& kd)
{
    int cnt = n.count() < 0 ? 0 : n.count();
    int share = -1;
    if (i < cnt && keyEquals(c, kd, n, i))
        share = i;
    else if (i > 0 && keyEquals(c, kd, n, i - 1))
        share = i - 1;
    nodeInsert(n, i, kd.key, kd.len, kd.rp, kd.child, share);
}

int insertNode(Ctx& c, const KeyDesc& kd, uint32_t block, uint32_t parent, int position);

// A separator for block x: the first entry of the leftmost leaf under it.
int separatorOf(Ctx& c, uint32_t x, KeyCopy& copy, KeyDesc& kd)
{
    if (firstEntryUnder(c, x, copy) != 1)
        return -1;
    kd = {copy.key(), copy.len(), copy.rp, true, x};
    return 1;
}

// The position of a new entry in node n: the node search, and in an inner
// node position -1 when the entry sorts before everything under child 0.
// 1, or -1 (error 18 at 21 for an entry already present).
int entryPosition(Ctx& c, const NodeView& n, const KeyDesc& kd, int& i)
{
    SearchResult s = nodeSearch(c, n, kd.key, kd.len, kd.rp);
    if (s.result == kSearchDamaged)
        return cbtfail(kCbtErrDamaged, kCbtLocInsertNode);
    if (s.result == 0)
        return cbtfail(kCbtErrDuplicateEntry, kCbtLocInsertNode);
    i = s.pos;
    if (!n.leaf && i == 0) {
        if (n.count() < 0) {
            i = -1;
        } else {
            KeyCopy f;
            if (firstEntryUnder(c, n.first(), f) != 1)
                return -1;
            int r = c.compare(kd.key, kd.len, f.key(), f.len());
            if (r == 0)
                r = kd.rp < f.rp ? -1 : kd.rp > f.rp ? 1 : 0;
            if (r == 0)
                return cbtfail(kCbtErrDuplicateEntry, kCbtLocInsertNode);
            if (r < 0)
                i = -1;
        }
    }
    return 1;
}

int readNextField(Ctx& c, uint32_t block, uint32_t& next, int16_t location)
{
    Pin pin(c.bf);
    if (!pin.get(block))
        return cbtfail(kCbtErrRead, location);
    if (!nodeIsSound(pin.data(), c.B))
        return cbtfail(kCbtErrDamaged, location);
    next = NodeView(pin.data(), c.B).next();
    return pin.release(location);
}

// Removes separator `index` of the parent node after a shift, when it still
// leads to one of the two nodes the shift involved.  A node split off earlier
// in the same insertion has no separator yet and stands in for the node it
// came from; a separator taken out by an earlier shift is not there to take
// out again.  Either way the repair of the parent gives every node of the
// level a fresh separator.
int removeParentSeparator(Ctx& c, uint32_t parent, int index, uint32_t child1, uint32_t child2, int16_t location)
{
    Pin pp(c.bf);
    if (!pp.get(parent))
        return cbtfail(kCbtErrRead, location);
    NodeView pn(pp.data(), c.B);
    if (!nodeIsSound(pp.data(), c.B) || pn.leaf)
        return cbtfail(kCbtErrDamaged, location);
    if (index < 0 || index >= pn.count() || (pn.child(index) != child1 && pn.child(index) != child2))
        return pp.release(location);
    nodeRemove(pn, index);
    pp.touch();
    return pp.release(location);
}

// Split of node N (pinned by the caller) with the new entry at position i.
int splitNode(Ctx& c, Pin& np, int i, const KeyDesc& kdIn, uint32_t parent, int position)
{
    NodeView n(np.data(), c.B);
    const uint32_t nBlock = np.block();
    KeyDesc kd = kdIn;
    KeyCopy held;
    bool newChild0 = false;
    if (!n.leaf && i < 0) {
        // The new entry becomes child 0; what the node actually gains is the
        // separator of its old child 0, so the split is reckoned with that
        // separator at position 0.
        uint32_t old = n.first();
        if (firstEntryUnder(c, old, held) != 1)
            return -1;
        kd = {held.key(), held.len(), held.rp, kdIn.dups, old};
        newChild0 = true;
        i = 0;
    }
    const int cnt = n.count();
    const int es = n.es;
    const int limit = int(c.B) - kNodeHead;
    auto eq = [&](int j) { return keyEquals(c, kd, n, j); };

    int left = n.bytes(0, i - 1);
    int right = n.leaf ? n.bytes(i, cnt - 1) : n.bytes(i + 1, cnt - 1);
    bool leftPart = false;
    if (right >= left) {
        int size = (i > 0 && eq(i - 1)) ? es : es + kd.len;
        leftPart = unsigned(left + size) < unsigned(limit);
    }
    int k = i;
    if (!leftPart) {
        int L = n.bytes(0, k - 1);
        int R = n.bytes(i, cnt - 1);
        if (n.leaf)
            R += (i < cnt && eq(i)) ? es : es + kd.len;
        while (R < L && k > 1) {
            int m;
            if (n.leaf) {
                bool shared = k == i ? eq(k - 1) : n.keyOffset(k - 1) == n.keyOffset(k);
                m = shared ? es : es + n.keyLength(k - 1);
            } else if (k == i) {
                m = (k < cnt && eq(k)) ? es : es + kd.len;
            } else if (k == i - 1) {
                m = eq(k) ? es : es + n.keyLength(k);
            } else {
                m = n.keyOffset(k) == n.keyOffset(k + 1) ? es : es + n.keyLength(k);
            }
            if (R + m >= limit || std::abs(L - m - R) >= std::abs(L - R))
                break;
            --k;
            R += m;
            L = n.bytes(0, k - 1);
        }
        // A leaf keeps at least one entry; with none left of the new entry it
        // takes the new entry alone instead.
        if (n.leaf && k == 0)
            leftPart = true;
    } else {
        int L = n.bytes(0, i - 1) + es + ((i > 0 && eq(i - 1)) ? 0 : kd.len);
        int R = right;
        while (R > L && k < cnt) {
            bool shared = k == i ? eq(k) : n.keyOffset(k - 1) == n.keyOffset(k);
            int m = shared ? es : es + n.keyLength(k);
            if (L + m >= limit || std::abs(R - m - L) >= std::abs(R - L))
                break;
            ++k;
            L += m;
            R = n.leaf ? n.bytes(k, cnt - 1) : n.bytes(k + 1, cnt - 1);
        }
        // The new node must receive something.
        if (k >= cnt)
            k = cnt - 1;
    }

    // The new right neighbour S.
    Pin sp(c.bf);
    if (allocateNode(c, sp) != 1)
        return -1;
    const uint32_t sBlock = sp.block();
    const uint32_t oldNext = n.next();
    if (n.leaf)
        initLeaf(sp.data(), c.B, nBlock, oldNext);
    else
        initInner(sp.data(), c.B, 0, nBlock, oldNext);
    sp.touch();
    if (sp.release(kCbtLocSplit) != 1)
        return -1;
    if (oldNext != 0) {
        Pin xp(c.bf);
        if (!xp.get(oldNext))
            return cbtfail(kCbtErrRead, kCbtLocSetPrev);
        NodeView(xp.data(), c.B).setPrev(sBlock);
        xp.touch();
        if (xp.release(kCbtLocSetPrev) != 1)
            return -1;
    } else if (n.leaf) {
        c.tf->lastLeaf = sBlock;
    }
    n.setNext(sBlock);
    np.touch();

    if (newChild0)
        n.setFirst(kdIn.child);

    // Entries k to the end move into S; their keys keep their offsets, since
    // both key areas end at B.
    if (!sp.get(sBlock))
        return cbtfail(kCbtErrRead, kCbtLocSplit);
    NodeView s(sp.data(), c.B);
    int firstMoved = n.leaf ? k : k + 1;
    if (!n.leaf && k < cnt) {
        s.setFirst(n.child(k));
        s.setCount(0);
    }
    if (firstMoved < cnt) {
        int from = n.keyOffset(firstMoved);
        std::memcpy(s.p + from, n.p + from, size_t(c.B - from));
        std::memcpy(s.slot(0), n.slot(firstMoved), size_t((cnt - firstMoved) * es));
        s.setCount(cnt - firstMoved);
        s.setKeyStart(from);
    }
    nodeTruncate(n, k);
    if (n.leaf)
        cursorSplit(c.tf, nBlock, k, sBlock);
    sp.touch();
    if (sp.release(kCbtLocSplit) != 1)
        return -1;

    if (insertNode(c, kd, leftPart ? nBlock : sBlock, parent, position) == -1)
        return -1;
    return kSplit;
}

// Overflow of node N (pinned by the caller) with the new entry at position i.
int overflowNode(Ctx& c, Pin& np, int i, const KeyDesc& kd, uint32_t parent, int position)
{
    NodeView n(np.data(), c.B);
    const uint32_t nBlock = np.block();
    bool shifted = false;
    int parentCount = 0;
    if (parent != 0) {
        Pin pp(c.bf);
        if (!pp.get(parent))
            return cbtfail(kCbtErrRead, kCbtLocReadCount);
        if (!nodeIsSound(pp.data(), c.B))
            return cbtfail(kCbtErrDamaged, kCbtLocReadCount);
        parentCount = NodeView(pp.data(), c.B).count();
        if (pp.release(kCbtLocReadCount) != 1)
            return -1;
    }

    // Shift into the right neighbour.
    if (parent != 0 && position < parentCount - 1) {
        Pin rp(c.bf);
        uint32_t rBlock = n.next();
        if (rBlock == 0 || !rp.get(rBlock))
            return rBlock == 0 ? cbtfail(kCbtErrDamaged, kCbtLocShiftRight) : cbtfail(kCbtErrRead, kCbtLocShiftRight);
        NodeView r(rp.data(), c.B);
        if (!nodeIsSound(rp.data(), c.B) || r.leaf != n.leaf)
            return cbtfail(kCbtErrDamaged, kCbtLocShiftRight);
        bool moved = false;
        bool placed = false;
        const int head = n.leaf ? 0 : -1;
        while (i < n.count()) {
            int last = n.count() - 1;
            KeyDesc e{n.key(last), n.keyLength(last), n.recptr(last), true, n.leaf ? 0 : n.child(last)};
            int fits = fitsNode(c, r, head, e);
            if (fits < 0)
                return -1;
            if (!fits)
                break;
            if (placeEntry(c, r, head, e) != 1)
                return -1;
            rp.touch();
            nodeRemove(n, last);
            np.touch();
            if (n.leaf)
                cursorShiftedRight(c.tf, nBlock, last, rBlock);
            moved = true;
            fits = fitsNode(c, n, i, kd);
            if (fits < 0)
                return -1;
            if (fits) {
                if (placeEntry(c, n, i, kd) != 1)
                    return -1;
                if (n.leaf)
                    cursorInserted(c.tf, nBlock, i);
                placed = true;
                break;
            }
        }
        if (!placed && i == n.count()) {
            int fits = fitsNode(c, r, head, kd);
            if (fits < 0)
                return -1;
            if (fits) {
                if (placeEntry(c, r, head, kd) != 1)
                    return -1;
                rp.touch();
                if (n.leaf)
                    cursorInserted(c.tf, rBlock, 0);
                placed = true;
            }
        }
        // R now begins with a smaller entry: its separator goes, and the
        // repair of the parent gives it a fresh one.
        if ((moved || placed) &&
            removeParentSeparator(c, parent, position + 1, rBlock, rBlock, kCbtLocShiftRight) != 1)
            return -1;
        // Released marked dirty only when it took something: a neighbour
        // that was merely looked at need not be written back.
        if (rp.release(kCbtLocShiftRight) != 1)
            return -1;
        shifted = shifted || moved;
        if (placed)
            return kShiftedPlaced;
    }

    // Shift into the left neighbour.
    if (parent != 0 && position >= 0) {
        Pin lp(c.bf);
        uint32_t lBlock = n.prev();
        if (lBlock == 0 || !lp.get(lBlock))
            return lBlock == 0 ? cbtfail(kCbtErrDamaged, kCbtLocShiftLeft) : cbtfail(kCbtErrRead, kCbtLocShiftLeft);
        NodeView l(lp.data(), c.B);
        if (!nodeIsSound(lp.data(), c.B) || l.leaf != n.leaf)
            return cbtfail(kCbtErrDamaged, kCbtLocShiftLeft);
        bool moved = false;
        bool placed = false;
        const int head = n.leaf ? 0 : -1;
        while (i > head) {
            KeyCopy held;
            KeyDesc e;
            if (n.leaf) {
                e = {n.key(0), n.keyLength(0), n.recptr(0), true, 0};
            } else {
                if (separatorOf(c, n.first(), held, e) != 1)
                    return -1;
                e.dups = kd.dups;
            }
            int fits = fitsNode(c, l, l.count(), e);
            if (fits < 0)
                return -1;
            if (!fits)
                break;
            int at = l.count();
            if (placeEntry(c, l, at, e) != 1)
                return -1;
            lp.touch();
            if (n.leaf) {
                nodeRemove(n, 0);
                cursorShiftedLeft(c.tf, nBlock, lBlock, at);
            } else {
                nodeRemoveChild0(n);
            }
            np.touch();
            --i;
            moved = true;
            fits = fitsNode(c, n, i, kd);
            if (fits < 0)
                return -1;
            if (fits) {
                if (placeEntry(c, n, i, kd) != 1)
                    return -1;
                if (n.leaf)
                    cursorInserted(c.tf, nBlock, i);
                placed = true;
                break;
            }
        }
        if (!placed && i == head) {
            int fits = fitsNode(c, l, l.count(), kd);
            if (fits < 0)
                return -1;
            if (fits) {
                int at = l.count();
                if (placeEntry(c, l, at, kd) != 1)
                    return -1;
                lp.touch();
                if (n.leaf)
                    cursorInserted(c.tf, lBlock, at);
                placed = true;
            }
        }
        // L now holds entries that N's separator led to: that separator goes.
        if ((moved || placed) && removeParentSeparator(c, parent, position, nBlock, lBlock, kCbtLocShiftLeft) != 1)
            return -1;
        if (lp.release(kCbtLocShiftLeft) != 1)
            return -1;
        shifted = shifted || moved;
        if (placed)
            return kShiftedPlaced;
    }

    // Try again in the node itself, else split it.
    int j;
    if (entryPosition(c, n, kd, j) != 1)
        return -1;
    int fits = fitsNode(c, n, j, kd);
    if (fits < 0)
        return -1;
    if (fits) {
        if (placeEntry(c, n, j, kd) != 1)
            return -1;
        np.touch();
        if (n.leaf)
            cursorInserted(c.tf, nBlock, j);
        return shifted ? kShifted : kPlaced;
    }
    return splitNode(c, np, j, kd, parent, position);
}

// Inserts into node N, pinned by the caller and released here (a leaf, or
// an inner node taking a separator), whose parent node is `parent` (0 for the
// root) at `position`.
int insertPinned(Ctx& c, const KeyDesc& kd, Pin& np, uint32_t parent, int position)
{
    const uint32_t block = np.block();
    // A node split off a moment ago may still have neither child nor key.
    bool fresh = getU32le(np.data()) == 0 && getI16le(np.data() + 12) == -1 && getU16le(np.data() + 14) == c.B;
    if (!fresh && !nodeIsSound(np.data(), c.B))
        return cbtfail(kCbtErrDamaged, kCbtLocInsertNode);
    NodeView n(np.data(), c.B);
    int i;
    if (entryPosition(c, n, kd, i) != 1)
        return -1;
    if (n.leaf && !kd.dups) {
        int near = equalKeyNear(c, n, i, kd, kCbtLocInsertNode);
        if (near < 0)
            return -1;
        if (near)
            return cbtfail(kCbtErrDuplicateKey, kCbtLocInsertNode);
    }
    int result;
    int fits = fitsNode(c, n, i, kd);
    if (fits < 0)
        return -1;
    if (fits) {
        if (placeEntry(c, n, i, kd) != 1)
            return -1;
        np.touch();
        if (n.leaf)
            cursorInserted(c.tf, block, i);
        result = kPlaced;
    } else {
        result = overflowNode(c, np, i, kd, parent, position);
    }
    np.touch();
    if (np.release(kCbtLocInsertNode) != 1 && result != -1)
        return -1;
    return result;
}

int insertNode(Ctx& c, const KeyDesc& kd, uint32_t block, uint32_t parent, int position)
{
    Pin np(c.bf);
    if (!np.get(block))
        return cbtfail(kCbtErrRead, kCbtLocInsertNode);
    return insertPinned(c, kd, np, parent, position);
}

// Repair of inner node A after its child at position q changed shape: every
// node of the child level from there up to the next child A already reaches
// gets a fresh separator.
int repairNode(Ctx& c, uint32_t aBlock, int q, uint32_t parent, int position)
{
    uint32_t x;
    uint32_t stop;
    {
        Pin ap(c.bf);
        if (!ap.get(aBlock))
            return cbtfail(kCbtErrRead, kCbtLocRepair);
        if (!nodeIsSound(ap.data(), c.B))
            return cbtfail(kCbtErrDamaged, kCbtLocRepair);
        NodeView a(ap.data(), c.B);
        if (a.leaf || a.count() < 0)
            return cbtfail(kCbtErrDamaged, kCbtLocRepair);
        int j = q - 1 < -1 ? -1 : q - 1;
        if (j >= a.count())
            return cbtfail(kCbtErrDamaged, kCbtLocRepair);
        if (readNextField(c, a.child(j), x, kCbtLocReadNext) != 1)
            return -1;
        ++j;
        if (j < a.count() && a.child(j) == x) {
            if (readNextField(c, x, x, kCbtLocReadNext) != 1)
                return -1;
            ++j;
        }
        if (j < a.count()) {
            stop = a.child(j);
        } else if (a.next() != 0) {
            if (readFirstField(c, a.next(), stop, kCbtLocReadNext) != 1)
                return -1;
        } else {
            stop = 0;
        }
        if (ap.release(kCbtLocRepair) != 1)
            return -1;
    }
    int result = kPlaced;
    uint32_t target = aBlock;
    for (uint32_t steps = 0; x != stop; ++steps) {
        if (x == 0 || steps > c.tf->lastBlock)
            return cbtfail(kCbtErrDamaged, kCbtLocRepair);
        KeyCopy held;
        KeyDesc sep;
        if (separatorOf(c, x, held, sep) != 1)
            return -1;
        int r = insertNode(c, sep, target, parent, position);
        if (r == -1)
            return -1;
        if (changedShape(r)) {
            result = r;
            Pin tp(c.bf);
            if (!tp.get(target))
                return cbtfail(kCbtErrRead, kCbtLocRepair);
            NodeView t(tp.data(), c.B);
            if (!nodeIsSound(tp.data(), c.B))
                return cbtfail(kCbtErrDamaged, kCbtLocRepair);
            SearchResult s = nodeSearch(c, t, sep.key, sep.len, sep.rp);
            if (s.result == kSearchDamaged)
                return cbtfail(kCbtErrDamaged, kCbtLocRepair);
            if (s.pos >= t.count())
                target = t.next();
            if (tp.release(kCbtLocRepair) != 1)
                return -1;
            if (target == 0)
                return cbtfail(kCbtErrDamaged, kCbtLocRepair);
        }
        if (readNextField(c, x, x, kCbtLocRepair) != 1)
            return -1;
    }
    return result;
}

// Descent from inner node A, pinned by the caller and released here, whose
// parent is `parent` at `position`.  Each node is read once on the way down:
// its first field tells a leaf from an inner node.
int descend(Ctx& c, const KeyDesc& kd, Pin& ap, uint32_t parent, int position, int depth)
{
    const uint32_t aBlock = ap.block();
    Pin cp(c.bf);
    int q;
    uint32_t first;
    if (stepDown(c, ap, kd.key, kd.len, kd.rp, depth, kCbtLocInsertNode, cp, q, first) != 1)
        return -1;
    int r = first == kLeafMark ? insertPinned(c, kd, cp, aBlock, q) : descend(c, kd, cp, aBlock, q, depth + 1);
    if (changedShape(r))
        r = repairNode(c, aBlock, q, parent, position);
    return r;
}

// Growth after the root changed shape: a new root over the old root's level,
// repeated while the new root itself splits.
int growTree(Ctx& c)
{
    for (int round = 0; round < kMaxDepth; ++round) {
        TreeFile* tf = c.tf;
        uint32_t r0 = tf->root;
        uint32_t x;
        if (readNextField(c, r0, x, kCbtLocGrowRoot) != 1)
            return -1;
        if (x == 0)
            return 1;
        Pin rp(c.bf);
        if (allocateNode(c, rp) != 1)
            return cbtfailat(kCbtLocGrowRoot);
        initInner(rp.data(), c.B, r0, 0, 0);
        NodeView(rp.data(), c.B).setCount(0);
        rp.touch();
        uint32_t newRoot = rp.block();
        if (rp.release(kCbtLocGrowRoot) != 1)
            return -1;
        tf->root = newRoot;
        ++tf->height;
        uint32_t a = newRoot;
        for (uint32_t steps = 0; x != 0; ++steps) {
            if (steps > tf->lastBlock)
                return cbtfail(kCbtErrDamaged, kCbtLocGrowRoot);
            KeyCopy held;
            KeyDesc sep;
            if (separatorOf(c, x, held, sep) != 1)
                return -1;
            int r = insertNode(c, sep, a, 0, -1);
            if (r == -1)
                return -1;
            if (r == kSplit && readNextField(c, a, a, kCbtLocGrowRoot) != 1)
                return -1;
            if (readNextField(c, x, x, kCbtLocGrowRoot) != 1)
                return -1;
        }
        if (a == tf->root)
            return 1;
    }
    return cbtfail(kCbtErrDamaged, kCbtLocGrowRoot);
}

}  // namespace

bool fitsBetween(const Ctx& c, const NodeView& n, int i, const KeyDesc& kd, int s, int e)
{
    int room = int(c.B) - n.bytes(s, e) - kNodeHead;
    int need = n.es;
    bool shared = s <= i && i <= e + 1 &&
                  ((s < i && keyEquals(c, kd, n, i - 1)) || (i <= e && keyEquals(c, kd, n, i)));
    if (!shared)
        need += kd.len;
    return need <= room;
}

int fitsNode(Ctx& c, const NodeView& n, int i, const KeyDesc& kd)
{
    int cnt = n.count();
    if ((n.leaf && cnt == 0) || (!n.leaf && cnt < 0))
        return 1;
    if (n.leaf || i >= 0)
        return fitsBetween(c, n, i, kd, 0, cnt - 1) ? 1 : 0;
    // Position -1 stores the separator of the current child 0 at 0.
    KeyCopy held;
    KeyDesc sep;
    if (separatorOf(c, n.first(), held, sep) != 1)
        return -1;
    return fitsBetween(c, n, 0, sep, 0, cnt - 1) ? 1 : 0;
}

int placeEntry(Ctx& c, NodeView& n, int i, const KeyDesc& kd)
{
    if (!n.leaf && i < 0) {
        if (n.count() < 0) {
            n.setFirst(kd.child);
            n.setCount(0);
            return 1;
        }
        uint32_t old = n.first();
        KeyCopy held;
        KeyDesc sep;
        if (separatorOf(c, old, held, sep) != 1)
            return -1;
        sep.dups = kd.dups;
        n.setFirst(kd.child);
        placeAt(c, n, 0, sep);
        return 1;
    }
    placeAt(c, n, i, kd);
    return 1;
}

int equalKeyNear(Ctx& c, const NodeView& leaf, int i, const KeyDesc& kd, int16_t location)
{
    int cnt = leaf.count();
    if ((i < cnt && keyEquals(c, kd, leaf, i)) || (i > 0 && keyEquals(c, kd, leaf, i - 1)))
        return 1;
    // The equal key may lie across the leaf's end: a separator can be smaller
    // than the first entry of its subtree, so the descent can stop one leaf
    // short of (or one leaf past) an entry with the same key.
    uint32_t other = 0;
    bool atEnd = i >= cnt;
    if (atEnd)
        other = leaf.next();
    else if (i == 0)
        other = leaf.prev();
    if (other == 0)
        return 0;
    Pin op(c.bf);
    if (!op.get(other))
        return cbtfail(kCbtErrRead, location);
    NodeView o(op.data(), c.B);
    int j = atEnd ? 0 : o.count() - 1;
    if (!nodeHeadIsSound(op.data(), c.B) || !o.leaf || o.count() < 1 || !entryInBounds(o, j))
        return cbtfail(kCbtErrDamaged, location);
    bool equal = keyEquals(c, kd, o, j);
    if (op.release(location) != 1)
        return -1;
    return equal ? 1 : 0;
}

int insertEntry(Ctx& c, const uint8_t* key, uint16_t len, int32_t rp, bool dups)
{
    if (len > maxKeyLength(c.B))
        return -1;
    KeyDesc kd{key, len, rp, dups, 0};
    TreeFile* tf = c.tf;
    int r;
    if (tf->root == 0) {
        Pin lp(c.bf);
        if (allocateNode(c, lp) != 1)
            return cbtfailat(kCbtLocFirstLeaf);
        initLeaf(lp.data(), c.B, 0, 0);
        lp.touch();
        uint32_t leaf = lp.block();
        if (lp.release(kCbtLocFirstLeaf) != 1)
            return -1;
        tf->root = tf->firstLeaf = tf->lastLeaf = leaf;
        tf->height = 1;
        r = insertNode(c, kd, leaf, 0, -1);
    } else {
        Pin rootPin(c.bf);
        if (!rootPin.get(tf->root))
            return cbtfail(kCbtErrRead, kCbtLocFirstField);
        uint32_t first = getU32le(rootPin.data());
        if (first == kLeafMark)
            r = insertPinned(c, kd, rootPin, 0, -1);
        else if (first == 0)
            return cbtfail(kCbtErrDamaged, kCbtLocInsertNode);
        else
            r = descend(c, kd, rootPin, 0, -1, 0);
    }
    if (r == -1)
        return -1;
    if (changedShape(r) && growTree(c) != 1)
        return -1;
    return 1;
}

int cbtinsert(BTREE* bt, const uint8_t* key, uint16_t length, int32_t recptr, bool duplicatesAllowed)
{
    cbtoperation = kCbtOpInsert;
    if (checkHandle(bt) != 1)
        return -1;
    if (int(length) > int(cbtState().poolBlockSize) - 28)
        return -1;
    Ctx c(bt);
    return insertEntry(c, key, length, recptr, duplicatesAllowed);
}

}  // namespace kinfold::btree
