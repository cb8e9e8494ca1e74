// cbtinsert: placing an entry, shifting entries into the neighbours under
// the same parent node before splitting, the byte-balanced split, the repair
// of inner nodes after a change below them, and growth at the root.
//
// A parent node whose child reports kSplit, kShifted or kShiftedPlaced no
// longer reaches every node of the child level through a separator of its
// own and is repaired: a split leaves the new node without a separator, and
// a shift takes out the separator of the right-hand one of the two nodes it
// involved.
#include "btree/cbtint.h"
#include "btree/node.h"

#include <cassert>
#include <cstdlib>

namespace kinfold::btree {

namespace {

// Results passed between the steps below, besides -1 for a failure.
constexpr int kPlaced = 1;         // the entry was placed; nothing else changed
constexpr int kSplit = 2;          // the node was split
constexpr int kShifted = 4;        // entries went into a neighbour, then the entry into the node itself
constexpr int kShiftedPlaced = 5;  // the entry went into a neighbour, or into the node during a shift
// A shift into one neighbour that left the entry still to be placed.
constexpr int kNotPlaced = 0;

bool changedShape(int r)
{
    return r == kSplit || r == kShifted || r == kShiftedPlaced;
}

// Places at i >= 0: the key shares the bytes of an equal neighbour, entry i
// first, else entry i-1.
void placeAt(const Ctx& c, NodeView& n, int i, const KeyDesc& kd, Neighbours& near)
{
    int cnt = n.count() < 0 ? 0 : n.count();
    int share = -1;
    if (i < cnt && near.at(c, n, i, kd))
        share = i;
    else if (i > 0 && near.before(c, n, i, kd))
        share = i - 1;
    nodeInsert(n, i, kd.key, kd.len, kd.rp, kd.child, share);
}

// Places the new entry at position i of node n, pinned as `block`, when it
// passes the whole-node fit test; in a leaf the cursors follow.  The caller
// marks the node changed.  1 placed, 0 it does not fit, -1 failure.
[[nodiscard]] int placeIfFits(Ctx& c, NodeView& n, uint32_t block, int i, const KeyDesc& kd, Neighbours& near)
{
    int fits = fitsNode(c, n, i, kd, near);
    if (fits != 1)
        return fits;
    if (placeEntry(c, n, i, kd, near) != 1)
        return -1;
    if (n.leaf)
        cursorInserted(c.tf, block, i);
    return 1;
}

[[nodiscard]] int placeIfFits(Ctx& c, NodeView& n, uint32_t block, int i, const KeyDesc& kd)
{
    Neighbours near;
    return placeIfFits(c, n, block, i, kd, near);
}

[[nodiscard]] int insertNode(Ctx& c, const KeyDesc& kd, uint32_t block, uint32_t parent, int position);

// A separator for block x: the first entry of the leftmost leaf under it,
// its key copied into `copy`; with `next`, x's next field as well (x sound
// as a whole, else kCbtErrDamaged at `nextLocation`).  1 or -1.
[[nodiscard]] int separatorOf(Ctx& c, uint32_t x, KeyCopy& copy, KeyDesc& kd, uint32_t* next = nullptr,
                              int16_t nextLocation = 0)
{
    if (firstEntryUnder(c, x, copy, next, nextLocation) != 1)
        return -1;
    kd = {copy.key(), copy.len(), copy.rp, true, x};
    return 1;
}

// The position of a new entry in node n: the node search (from `guess`, see
// nodeSearch), and in an inner node position -1 when the entry sorts before
// everything under child 0.  `near` receives the search's answers for the
// entries beside a position i >= 0.  1, or -1: kCbtErrDuplicateEntry at
// kCbtLocInsertNode for an entry already present, kCbtErrDamaged there for
// a key outside the block.
[[nodiscard]] int entryPosition(Ctx& c, const NodeView& n, const KeyDesc& kd, int& i, Neighbours& near,
                                int guess = -1)
{
    SearchResult s = nodeSearch(c, n, kd.key, kd.len, kd.rp, guess);
    if (s.result == kSearchDamaged)
        return cbtfail(kCbtErrDamaged, kCbtLocInsertNode);
    if (s.result == 0)
        return cbtfail(kCbtErrDuplicateEntry, kCbtLocInsertNode);
    i = s.pos;
    near = Neighbours(s);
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

// Pins a node that must be sound, hands it to `look` and releases it
// unchanged.  1, or -1 at `location`.
template <typename Look>
[[nodiscard]] int lookAtNode(Ctx& c, uint32_t block, int16_t location, Look look)
{
    Pin pin(c.bf);
    if (!pin.get(block))
        return cbtfail(kCbtErrRead, location);
    if (!pinnedNodeIsSound(pin.data(), c.B))
        return cbtfail(kCbtErrDamaged, location);
    look(NodeView(pin.data(), c.B));
    return pin.release(location);
}

[[nodiscard]] int readNextField(Ctx& c, uint32_t block, uint32_t& next, int16_t location)
{
    return lookAtNode(c, block, location, [&](const NodeView& n) { next = n.next(); });
}

// Removes separator `index` of the parent node after a shift, when it still
// leads to one of the two nodes the shift involved.  A node split off earlier
// in the same insertion has no separator yet and stands in for the node it
// came from; a separator taken out by an earlier shift is not there to take
// out again.  Either way the repair of the parent gives every node of the
// level a fresh separator.  1 or -1.
[[nodiscard]] int removeParentSeparator(Ctx& c, uint32_t parent, int index, uint32_t child1, uint32_t child2,
                                        int16_t location)
{
    Pin parentPin(c.bf);
    if (!parentPin.get(parent))
        return cbtfail(kCbtErrRead, location);
    NodeView parentNode(parentPin.data(), c.B);
    if (!pinnedNodeIsSound(parentPin.data(), c.B) || parentNode.leaf)
        return cbtfail(kCbtErrDamaged, location);
    if (index < 0 || index >= parentNode.count() ||
        (parentNode.child(index) != child1 && parentNode.child(index) != child2))
        return parentPin.release(location);
    nodeRemove(parentNode, index);
    parentPin.touch();
    return parentPin.release(location);
}

// Split of node N (pinned by the caller) with the new entry at position i:
// the entries from the split point on move into a new right neighbour S, and
// the new entry goes into N or S.  kSplit, or -1.
[[nodiscard]] int splitNode(Ctx& c, Pin& nodePin, int i, const KeyDesc& kdIn, Neighbours& nearIn,
                            uint32_t parent, int position)
{
    NodeView n(nodePin.data(), c.B);
    const uint32_t nBlock = nodePin.block();
    KeyDesc kd = kdIn;
    // The entry goes into one of the two halves, where its place differs.
    kd.guess = -1;
    KeyCopy held;
    bool newChild0 = false;
    // Every key the split point weighs against the entry is one of the two
    // beside i.
    Neighbours heldNear;
    Neighbours* near = &nearIn;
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
        near = &heldNear;
    }
    const int cnt = n.count();
    const int es = n.es;
    const int limit = int(c.B) - kNodeHead;
    auto eq = [&](int j) {
        assert(j == i - 1 || j == i);
        return j == i ? near->at(c, n, i, kd) : near->before(c, n, i, kd);
    };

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
        // A leaf split at 0 would leave N empty: N takes the new entry
        // instead, alone.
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

    // The new right neighbour S, linked in between N and N's old next node.
    Pin newPin(c.bf);
    if (allocateNode(c, newPin) != 1)
        return -1;
    const uint32_t sBlock = newPin.block();
    const uint32_t oldNext = n.next();
    if (n.leaf)
        initLeaf(newPin.data(), c.B, nBlock, oldNext);
    else
        initInner(newPin.data(), c.B, 0, nBlock, oldNext);
    newPin.touch();
    if (newPin.release(kCbtLocSplit) != 1)
        return -1;
    if (oldNext != 0) {
        Pin nextPin(c.bf);
        if (!nextPin.get(oldNext))
            return cbtfail(kCbtErrRead, kCbtLocSetPrev);
        NodeView(nextPin.data(), c.B).setPrev(sBlock);
        nextPin.touch();
        if (nextPin.release(kCbtLocSetPrev) != 1)
            return -1;
    } else if (n.leaf) {
        c.tf->lastLeaf = sBlock;
    }
    n.setNext(sBlock);
    nodePin.touch();

    if (newChild0)
        n.setFirst(kdIn.child);

    // Entries from k on move into S; in an inner node entry k's child becomes
    // S's child 0 and its key is dropped, the repair of the parent making S a
    // separator.  The moved keys keep their offsets, since both key areas end
    // at B.
    if (!newPin.get(sBlock))
        return cbtfail(kCbtErrRead, kCbtLocSplit);
    NodeView s(newPin.data(), c.B);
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
    newPin.touch();
    if (newPin.release(kCbtLocSplit) != 1)
        return -1;

    if (insertNode(c, kd, leftPart ? nBlock : sBlock, parent, position) == -1)
        return -1;
    return kSplit;
}

// Shifts ---------------------------------------------------------------------
//
// A full node N first pushes entries into its neighbours on the same level,
// the right one first, as long as they hang from N's parent node.  A shift
// keeps the order of the level: entries leave N at the edge that faces the
// neighbour and enter the neighbour at the edge that faces N.
//   Right: N's last entry becomes the neighbour's first.  In an inner node
//          N's last separator goes to position -1 there: its child becomes
//          the neighbour's child 0, and the old child 0 gets a separator.
//   Left:  N's first entry becomes the neighbour's last.  In an inner node
//          that is the separator of N's child 0, and the child of N's
//          separator 0 becomes child 0.

enum class Side { Left, Right };

// Whether N, at `position` in a parent node of `parentCount` separators, has
// a neighbour on `side` under the same parent: N is not the parent's last
// child (right) or its child 0 (left).
bool hasNeighbourUnderParent(Side side, int position, int parentCount)
{
    return side == Side::Right ? position < parentCount - 1 : position >= 0;
}

// The entry N gives up next toward `side`: its last one to the right, its
// first one to the left, which in an inner node is the separator of child 0
// (its key copied into `held`, duplicates allowed as for the new entry kd).
// 1 or -1.
[[nodiscard]] int outgoingEntry(Ctx& c, const NodeView& n, Side side, const KeyDesc& kd, KeyCopy& held,
                                KeyDesc& e)
{
    if (side == Side::Right) {
        int last = n.count() - 1;
        e = {n.key(last), n.keyLength(last), n.recptr(last), true, n.leaf ? 0 : n.child(last)};
        return 1;
    }
    if (n.leaf) {
        e = {n.key(0), n.keyLength(0), n.recptr(0), true, 0};
        return 1;
    }
    if (separatorOf(c, n.first(), held, e) != 1)
        return -1;
    e.dups = kd.dups;
    return 1;
}

// Takes the outgoing entry out of N (pinned as nBlock), whose last index
// was `last`, once the neighbour holds it at `at`; in a leaf the cursors on
// it move along into the neighbour.
void removeOutgoingEntry(Ctx& c, NodeView& n, Side side, int last, uint32_t nBlock, uint32_t neighbour,
                         int at)
{
    if (side == Side::Right) {
        nodeRemove(n, last);
        if (n.leaf)
            cursorShiftedRight(c.tf, nBlock, last, neighbour);
    } else if (n.leaf) {
        nodeRemove(n, 0);
        cursorShiftedLeft(c.tf, nBlock, neighbour, at);
    } else {
        nodeRemoveChild0(n);
    }
}

// Shifts entries of node N (pinned by the caller), at `position` in
// `parent`, into its neighbour on `side` while the entry at N's facing edge
// fits there.  The new entry, at position i of N, is placed in N as soon as
// it fits; once it stands at N's facing edge itself it goes into the
// neighbour if it fits there.  `moved` tells whether an entry crossed.
// kShiftedPlaced when the new entry was placed, kNotPlaced when not, or -1;
// the neighbour and the parent node are read and released at
// kCbtLocShiftRight or kCbtLocShiftLeft.
[[nodiscard]] int shiftInto(Ctx& c, Pin& nodePin, Side side, int i, const KeyDesc& kd, uint32_t parent,
                            int position, bool& moved)
{
    const bool right = side == Side::Right;
    const int16_t location = right ? kCbtLocShiftRight : kCbtLocShiftLeft;
    NodeView n(nodePin.data(), c.B);
    const uint32_t nBlock = nodePin.block();
    const uint32_t neighbour = right ? n.next() : n.prev();
    // A node that names itself as its neighbour would take its own entries,
    // to the right without end.
    if (neighbour == 0 || neighbour == nBlock)
        return cbtfail(kCbtErrDamaged, location);
    Pin neighbourPin(c.bf);
    if (!neighbourPin.get(neighbour))
        return cbtfail(kCbtErrRead, location);
    NodeView m(neighbourPin.data(), c.B);
    if (!pinnedNodeIsSound(neighbourPin.data(), c.B) || m.leaf != n.leaf)
        return cbtfail(kCbtErrDamaged, location);

    // Position -1 of an inner node is child 0.
    const int head = n.leaf ? 0 : -1;
    // The new entry stands at N's edge facing the neighbour: nothing of N
    // lies between the two any more.
    auto atFacingEdge = [&] { return right ? i >= n.count() : i <= head; };
    // Where an entry from N enters the neighbour.
    auto landing = [&] { return right ? head : m.count(); };
    moved = false;
    bool placed = false;
    while (!atFacingEdge()) {
        KeyCopy held;
        KeyDesc e;
        if (outgoingEntry(c, n, side, kd, held, e) != 1)
            return -1;
        const int last = n.count() - 1;
        const int at = landing();
        Neighbours near;
        int fits = fitsNode(c, m, at, e, near);
        if (fits < 0)
            return -1;
        if (!fits)
            break;
        if (placeEntry(c, m, at, e, near) != 1)
            return -1;
        neighbourPin.touch();
        removeOutgoingEntry(c, n, side, last, nBlock, neighbour, at);
        nodePin.touch();
        if (!right)
            --i;
        moved = true;
        int r = placeIfFits(c, n, nBlock, i, kd);
        if (r < 0)
            return -1;
        if (r) {
            placed = true;
            break;
        }
    }
    if (!placed && atFacingEdge()) {
        int r = placeIfFits(c, m, neighbour, landing(), kd);
        if (r < 0)
            return -1;
        if (r) {
            neighbourPin.touch();
            placed = true;
        }
    }
    // What crossed lies on the wrong side of the parent's separator between
    // the two nodes, the one that leads to the right-hand node: it goes, and
    // the repair of the parent gives that node a fresh one.  (To the left the
    // separator may lead to the neighbour itself: N was split off it earlier
    // in this insertion and stands in for it.)
    const int separator = right ? position + 1 : position;
    const uint32_t rightHand = right ? neighbour : nBlock;
    if ((moved || placed) && removeParentSeparator(c, parent, separator, rightHand, neighbour, location) != 1)
        return -1;
    // A neighbour that took nothing is released unchanged.
    if (neighbourPin.release(location) != 1)
        return -1;
    return placed ? kShiftedPlaced : kNotPlaced;
}

// After the shifts: the new entry goes into N (pinned by the caller) when it
// fits there now, else N is split.  kPlaced, kShifted when `shifted`, kSplit,
// or -1.
[[nodiscard]] int placeOrSplit(Ctx& c, Pin& nodePin, const KeyDesc& kd, uint32_t parent, int position,
                               bool shifted)
{
    NodeView n(nodePin.data(), c.B);
    int i;
    Neighbours near;
    if (entryPosition(c, n, kd, i, near) != 1)
        return -1;
    int r = placeIfFits(c, n, nodePin.block(), i, kd, near);
    if (r < 0)
        return -1;
    if (r == 0)
        return splitNode(c, nodePin, i, kd, near, parent, position);
    nodePin.touch();
    return shifted ? kShifted : kPlaced;
}

// Overflow of node N (pinned by the caller), which the new entry does not
// fit at position i: shifts into the right and then the left neighbour
// under N's parent node, then N itself or a split.
[[nodiscard]] int overflowNode(Ctx& c, Pin& nodePin, int i, const KeyDesc& kd, uint32_t parent, int position)
{
    bool shifted = false;
    if (parent != 0) {
        int parentCount = 0;
        if (lookAtNode(c, parent, kCbtLocReadCount, [&](const NodeView& p) { parentCount = p.count(); }) != 1)
            return -1;
        for (Side side : {Side::Right, Side::Left}) {
            if (!hasNeighbourUnderParent(side, position, parentCount))
                continue;
            bool moved = false;
            int r = shiftInto(c, nodePin, side, i, kd, parent, position, moved);
            if (r != kNotPlaced)
                return r;
            shifted = shifted || moved;
        }
    }
    return placeOrSplit(c, nodePin, kd, parent, position, shifted);
}

// Inserts into node N, pinned by the caller and released here (a leaf, or
// an inner node taking a separator), whose parent node is `parent` (0 for the
// root) at `position`.  kPlaced, kSplit, kShifted, kShiftedPlaced, or -1:
// kCbtErrDuplicateEntry or kCbtErrDuplicateKey at kCbtLocInsertNode for an
// entry the tree must not take.
[[nodiscard]] int insertPinned(Ctx& c, const KeyDesc& kd, Pin& nodePin, uint32_t parent, int position)
{
    const uint32_t block = nodePin.block();
    // A node split off a moment ago may still have neither child nor key.
    bool fresh = getU32le(nodePin.data()) == 0 && getI16le(nodePin.data() + 12) == -1 &&
                 getU16le(nodePin.data() + 14) == c.B;
    if (!fresh && !pinnedNodeIsSound(nodePin.data(), c.B))
        return cbtfail(kCbtErrDamaged, kCbtLocInsertNode);
    NodeView n(nodePin.data(), c.B);
    int i;
    Neighbours near;
    if (entryPosition(c, n, kd, i, near, kd.guess) != 1)
        return -1;
    if (n.leaf && !kd.dups) {
        int equal = equalKeyNear(c, n, i, kd, kCbtLocInsertNode, near);
        if (equal < 0)
            return -1;
        if (equal)
            return cbtfail(kCbtErrDuplicateKey, kCbtLocInsertNode);
    }
    int placed = placeIfFits(c, n, block, i, kd, near);
    if (placed < 0)
        return -1;
    int result = placed ? kPlaced : overflowNode(c, nodePin, i, kd, parent, position);
    // Released marked dirty even after a failure: a shift or split that
    // failed half-way may have changed N, and there is no undo.
    nodePin.touch();
    if (nodePin.release(kCbtLocInsertNode) != 1 && result != -1)
        return -1;
    return result;
}

int insertNode(Ctx& c, const KeyDesc& kd, uint32_t block, uint32_t parent, int position)
{
    Pin nodePin(c.bf);
    if (!nodePin.get(block))
        return cbtfail(kCbtErrRead, kCbtLocInsertNode);
    return insertPinned(c, kd, nodePin, parent, position);
}

// Repair of inner node A after its child at position q changed shape: every
// node of the child level from there up to the next child A already reaches
// gets a fresh separator.  The last of kSplit, kShifted and kShiftedPlaced
// that an insertion into A reported, else kPlaced; or -1.
[[nodiscard]] int repairNode(Ctx& c, uint32_t aBlock, int q, uint32_t parent, int position)
{
    uint32_t x;
    uint32_t stop;
    // Where the separator of x goes in A: just before the separator of stop.
    int guess;
    {
        Pin innerPin(c.bf);
        if (!innerPin.get(aBlock))
            return cbtfail(kCbtErrRead, kCbtLocRepair);
        if (!pinnedNodeIsSound(innerPin.data(), c.B))
            return cbtfail(kCbtErrDamaged, kCbtLocRepair);
        NodeView a(innerPin.data(), c.B);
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
        guess = j;
        if (j < a.count()) {
            stop = a.child(j);
        } else if (a.next() != 0) {
            if (readFirstField(c, a.next(), stop, kCbtLocReadNext) != 1)
                return -1;
        } else {
            stop = 0;
        }
        if (innerPin.release(kCbtLocRepair) != 1)
            return -1;
    }
    int result = kPlaced;
    uint32_t target = aBlock;
    for (uint32_t steps = 0; x != stop; ++steps) {
        if (x == 0 || steps > c.tf->lastBlock)
            return cbtfail(kCbtErrDamaged, kCbtLocRepair);
        KeyCopy held;
        KeyDesc sep;
        // x's next field is read on the same visit as its separator: an
        // insertion into A changes nothing on x's level.
        uint32_t xNext;
        if (separatorOf(c, x, held, sep, &xNext, kCbtLocRepair) != 1)
            return -1;
        sep.guess = guess;
        int r = insertNode(c, sep, target, parent, position);
        if (r == -1)
            return -1;
        guess = guess < 0 ? -1 : guess + 1;
        if (changedShape(r)) {
            result = r;
            guess = -1;
            // A separator that landed beyond A's end went to A's next node,
            // which takes A's place for the separators still to come.
            Pin targetPin(c.bf);
            if (!targetPin.get(target))
                return cbtfail(kCbtErrRead, kCbtLocRepair);
            NodeView t(targetPin.data(), c.B);
            if (!pinnedNodeIsSound(targetPin.data(), c.B))
                return cbtfail(kCbtErrDamaged, kCbtLocRepair);
            SearchResult s = nodeLookup(c, t, sep.key, sep.len, sep.rp);
            if (s.result == kSearchDamaged)
                return cbtfail(kCbtErrDamaged, kCbtLocRepair);
            if (s.pos >= t.count())
                target = t.next();
            if (targetPin.release(kCbtLocRepair) != 1)
                return -1;
            if (target == 0)
                return cbtfail(kCbtErrDamaged, kCbtLocRepair);
        }
        x = xNext;
    }
    return result;
}

// Descent from inner node A, pinned by the caller and released on the way
// down, whose parent is `parent` at `position`.  Each node is read once on
// the way down: its first field tells a leaf from an inner node.  A's
// result, or -1.
[[nodiscard]] int descend(Ctx& c, const KeyDesc& kd, Pin& innerPin, uint32_t parent, int position, int depth)
{
    const uint32_t aBlock = innerPin.block();
    Pin childPin(c.bf);
    int q;
    uint32_t first;
    if (stepDown(c, innerPin, kd.key, kd.len, kd.rp, depth, kCbtLocInsertNode, childPin, q, first) != 1)
        return -1;
    int r = first == kLeafMark ? insertPinned(c, kd, childPin, aBlock, q)
                               : descend(c, kd, childPin, aBlock, q, depth + 1);
    if (changedShape(r))
        r = repairNode(c, aBlock, q, parent, position);
    return r;
}

// Growth after the root changed shape: a new root over the old root's level,
// repeated while the new root itself splits.  1 or -1.
[[nodiscard]] int growTree(Ctx& c)
{
    for (int round = 0; round < kMaxDepth; ++round) {
        TreeFile* tf = c.tf;
        uint32_t r0 = tf->root;
        uint32_t x;
        if (readNextField(c, r0, x, kCbtLocGrowRoot) != 1)
            return -1;
        if (x == 0)
            return 1;
        Pin newRootPin(c.bf);
        if (allocateNode(c, newRootPin) != 1)
            return cbtfailat(kCbtLocGrowRoot);
        initInner(newRootPin.data(), c.B, r0, 0, 0);
        NodeView(newRootPin.data(), c.B).setCount(0);
        newRootPin.touch();
        uint32_t newRoot = newRootPin.block();
        if (newRootPin.release(kCbtLocGrowRoot) != 1)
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

bool keyEquals(const Ctx& c, const KeyDesc& kd, const NodeView& n, int i)
{
    return c.compare(kd.key, kd.len, n.key(i), n.keyLength(i)) == 0;
}

bool fitsBetween(const Ctx& c, const NodeView& n, int i, const KeyDesc& kd, int s, int e, Neighbours& near)
{
    int room = int(c.B) - n.bytes(s, e) - kNodeHead;
    int need = n.es;
    bool shared =
        s <= i && i <= e + 1 && ((s < i && near.before(c, n, i, kd)) || (i <= e && near.at(c, n, i, kd)));
    if (!shared)
        need += kd.len;
    return need <= room;
}

bool fitsBetween(const Ctx& c, const NodeView& n, int i, const KeyDesc& kd, int s, int e)
{
    Neighbours near;
    return fitsBetween(c, n, i, kd, s, e, near);
}

int fitsNode(Ctx& c, const NodeView& n, int i, const KeyDesc& kd, Neighbours& near)
{
    int cnt = n.count();
    if ((n.leaf && cnt == 0) || (!n.leaf && cnt < 0))
        return 1;
    if (n.leaf || i >= 0)
        return fitsBetween(c, n, i, kd, 0, cnt - 1, near) ? 1 : 0;
    // Position -1 stores the separator of the current child 0 at 0.
    KeyCopy held;
    KeyDesc sep;
    if (separatorOf(c, n.first(), held, sep) != 1)
        return -1;
    return fitsBetween(c, n, 0, sep, 0, cnt - 1) ? 1 : 0;
}

int fitsNode(Ctx& c, const NodeView& n, int i, const KeyDesc& kd)
{
    Neighbours near;
    return fitsNode(c, n, i, kd, near);
}

int placeEntry(Ctx& c, NodeView& n, int i, const KeyDesc& kd, Neighbours& near)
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
        Neighbours sepNear;
        placeAt(c, n, 0, sep, sepNear);
        return 1;
    }
    placeAt(c, n, i, kd, near);
    return 1;
}

int placeEntry(Ctx& c, NodeView& n, int i, const KeyDesc& kd)
{
    Neighbours near;
    return placeEntry(c, n, i, kd, near);
}

int equalKeyNear(Ctx& c, const NodeView& leaf, int i, const KeyDesc& kd, int16_t location, Neighbours& near)
{
    int cnt = leaf.count();
    if ((i < cnt && near.at(c, leaf, i, kd)) || (i > 0 && near.before(c, leaf, i, kd)))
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
    Pin otherPin(c.bf);
    if (!otherPin.get(other))
        return cbtfail(kCbtErrRead, location);
    NodeView o(otherPin.data(), c.B);
    int j = atEnd ? 0 : o.count() - 1;
    if (!nodeHeadIsSound(otherPin.data(), c.B) || !o.leaf || o.count() < 1 || !entryInBounds(o, j))
        return cbtfail(kCbtErrDamaged, location);
    bool equal = keyEquals(c, kd, o, j);
    if (otherPin.release(location) != 1)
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
        Pin leafPin(c.bf);
        if (allocateNode(c, leafPin) != 1)
            return cbtfailat(kCbtLocFirstLeaf);
        initLeaf(leafPin.data(), c.B, 0, 0);
        leafPin.touch();
        uint32_t leaf = leafPin.block();
        if (leafPin.release(kCbtLocFirstLeaf) != 1)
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
    if (checkWritable(bt) != 1)
        return -1;
    if (int(length) > int(cbtState().poolBlockSize) - 28)
        return -1;
    Ctx c(bt);
    return insertEntry(c, key, length, recptr, duplicatesAllowed);
}

}  // namespace kinfold::btree
