// cbtdelete and cbtreplace: removing an entry, merging a small node into its
// left neighbour, freeing empty leaves, dropping freed children from inner
// nodes and collapsing the root.
//
// Deletion never borrows from a neighbour.  A freed block is recognised by
// the 0 in its first field.
#include "btree/cbtint.h"
#include "btree/node.h"

namespace kinfold::btree {

namespace {

// Results passed between the steps below, besides -1 for a failure.
constexpr int kDone = 1;   // done
constexpr int kFreed = 3;  // a block was freed (or the root must shrink): the level above
                           // must drop its references to freed children

// Nodes whose used bytes fall below this are offered for merging, and two
// nodes are merged only when their estimated merged size is below it.
// Computed in unsigned 16-bit arithmetic, as the file format fixes it.
int mergeThreshold(uint16_t B) { return uint16_t(3u * B - 48u) / 4; }

struct Probe {
    const uint8_t* key;
    uint16_t len;
    int32_t rp;
};

[[nodiscard]] int isFreed(Ctx& c, uint32_t block, bool& freed)
{
    uint32_t first;
    if (readFirstField(c, block, first, kCbtLocFirstField) != 1)
        return -1;
    freed = first == 0;
    return 1;
}

// Appends every entry of R to its left neighbour L (both pinned), frees R.
// An inner R first gives L the separator of its child 0.  kFreed or -1.
[[nodiscard]] int mergeInto(Ctx& c, Pin& leftPin, Pin& rightPin)
{
    NodeView l(leftPin.data(), c.B);
    NodeView r(rightPin.data(), c.B);
    const int m = l.count();
    if (!l.leaf) {
        KeyCopy held;
        if (firstEntryUnder(c, r.first(), held) != 1)
            return cbtfailat(kCbtLocMergeMove);
        KeyDesc sep{held.key(), held.len(), held.rp, true, r.first()};
        if (placeEntry(c, l, l.count() < 0 ? 0 : l.count(), sep) != 1)
            return cbtfailat(kCbtLocMergeMove);
    }
    const int rc = r.count();
    for (int j = 0; j < rc; ++j) {
        int lc = l.count();
        int share = -1;
        if (j > 0 && r.keyOffset(j) == r.keyOffset(j - 1))
            share = lc - 1;
        else if (j == 0 && lc > 0 && c.compare(r.key(0), r.keyLength(0), l.key(lc - 1), l.keyLength(lc - 1)) == 0)
            share = lc - 1;
        nodeInsert(l, lc, r.key(j), r.keyLength(j), r.recptr(j), r.leaf ? 0 : r.child(j), share);
    }
    leftPin.touch();
    if (rc > 0) {
        std::memset(r.slot(0), 0, size_t(rc * r.es));
        std::memset(r.p + r.keyStart(), 0, size_t(c.B - r.keyStart()));
    }
    r.setCount(r.leaf ? 0 : -1);
    r.setKeyStart(c.B);
    rightPin.touch();
    if (l.leaf)
        cursorMerged(c.tf, rightPin.block(), leftPin.block(), m);
    if (freeNode(c, rightPin) != 1)
        return -1;
    if (leftPin.release(kCbtLocMerge) != 1 || rightPin.release(kCbtLocMerge) != 1)
        return -1;
    return kFreed;
}

// The merge test of R into its left neighbour L under the same parent node,
// merging when the two fit together well.  kFreed merged, kDone declined,
// -1.
[[nodiscard]] int mergeIfSmall(Ctx& c, uint32_t rBlock, uint32_t lBlock)
{
    Pin leftPin(c.bf);
    if (!leftPin.get(lBlock))
        return cbtfail(kCbtErrRead, kCbtLocFirstField);
    if (!pinnedNodeIsSound(leftPin.data(), c.B))
        return cbtfail(kCbtErrDamaged, kCbtLocReadCount);
    Pin rightPin(c.bf);
    if (!rightPin.get(rBlock))
        return cbtfail(kCbtErrRead, kCbtLocMergeSize);
    if (!pinnedNodeIsSound(rightPin.data(), c.B))
        return cbtfail(kCbtErrDamaged, kCbtLocMergeSize);
    NodeView l(leftPin.data(), c.B);
    NodeView r(rightPin.data(), c.B);
    if (l.leaf != r.leaf || l.next() != rBlock || lBlock == rBlock)
        return cbtfail(kCbtErrDamaged, kCbtLocMergeSize);
    const int lc = l.count();
    const int rc = r.count();
    if (!(!l.leaf && lc == 0 && rc == 0)) {
        int estimate = l.bytes(0, lc - 1) + r.bytes(0, rc - 1) + kNodeHead;
        if (l.leaf) {
            if (lc > 0 && rc > 0 && c.compare(l.key(lc - 1), l.keyLength(lc - 1), r.key(0), r.keyLength(0)) == 0)
                estimate -= r.keyLength(0);
        } else {
            KeyCopy sep;
            if (firstEntryUnder(c, r.first(), sep) != 1)
                return cbtfailat(kCbtLocMergeSize);
            int s = sep.len();
            bool eqL = lc > 0 && c.compare(l.key(lc - 1), l.keyLength(lc - 1), sep.key(), sep.len()) == 0;
            bool eqR = rc > 0 && c.compare(r.key(0), r.keyLength(0), sep.key(), sep.len()) == 0;
            estimate += eqL && eqR ? kInnerEntry - s : (eqL || eqR) ? kInnerEntry : kInnerEntry + s;
        }
        if (unsigned(estimate) >= unsigned(mergeThreshold(c.B)))
            return kDone;
    }
    return mergeInto(c, leftPin, rightPin);
}

// Rebalancing at node P around its child at `position`: the child is merged
// into its left neighbour when they fit; child 0 takes in its right
// neighbour instead; after a merge into the left neighbour the right
// neighbour is offered to it as well.  kDone, kFreed or -1.
[[nodiscard]] int rebalance(Ctx& c, uint32_t parent, int position)
{
    if (parent == 0)
        return kDone;
    uint32_t left;
    uint32_t here = 0;
    uint32_t right = 0;
    {
        Pin parentPin(c.bf);
        if (!parentPin.get(parent))
            return cbtfail(kCbtErrRead, kCbtLocRebalance);
        if (!pinnedNodeIsSound(parentPin.data(), c.B))
            return cbtfail(kCbtErrDamaged, kCbtLocRebalance);
        NodeView pn(parentPin.data(), c.B);
        if (pn.leaf || position >= pn.count())
            return cbtfail(kCbtErrDamaged, kCbtLocRebalance);
        left = pn.child(position - 1 < -1 ? -1 : position - 1);
        if (position >= 0)
            here = pn.child(position);
        if (position < pn.count() - 1)
            right = pn.child(position + 1);
        if (parentPin.release(kCbtLocRebalance) != 1)
            return -1;
    }
    bool merged = false;
    if (position >= 0) {
        bool freed;
        if (isFreed(c, here, freed) != 1)
            return -1;
        if (!freed) {
            int r = mergeIfSmall(c, here, left);
            if (r != kFreed)
                return r;
            merged = true;
        }
    }
    if (right != 0) {
        bool freed;
        if (isFreed(c, left, freed) != 1)
            return -1;
        if (!freed) {
            int r = mergeIfSmall(c, right, left);
            if (r == -1)
                return -1;
            merged = merged || r == kFreed;
        }
    }
    return merged ? kFreed : kDone;
}

// Drops the separators of freed children from inner node A after its child
// at position q reported kFreed.
[[nodiscard]] int dropFreed(Ctx& c, uint32_t aBlock, int q, uint32_t parent, int position)
{
    Pin innerPin(c.bf);
    if (!innerPin.get(aBlock))
        return cbtfail(kCbtErrRead, kCbtLocRebalance);
    if (!pinnedNodeIsSound(innerPin.data(), c.B))
        return cbtfail(kCbtErrDamaged, kCbtLocRebalance);
    NodeView a(innerPin.data(), c.B);
    if (a.leaf || a.count() < 0)
        return cbtfail(kCbtErrDamaged, kCbtLocRebalance);
    int j = q - 1 < -1 ? -1 : q - 1;
    for (int tries = 0; tries < 2 && j < a.count(); ++tries) {
        bool freed;
        if (isFreed(c, a.child(j), freed) != 1)
            return -1;
        if (freed)
            break;
        ++j;
    }
    uint32_t stop = 0;
    if (j == -1) {
        if (a.count() > 0) {
            stop = a.child(0);
        } else if (a.next() != 0) {
            if (readFirstField(c, a.next(), stop, kCbtLocReadNext) != 1)
                return -1;
        }
    } else if (j < a.count()) {
        Pin childPin(c.bf);
        if (!childPin.get(a.child(j - 1)))
            return cbtfail(kCbtErrRead, kCbtLocReadNext);
        if (!pinnedNodeIsSound(childPin.data(), c.B))
            return cbtfail(kCbtErrDamaged, kCbtLocReadNext);
        stop = NodeView(childPin.data(), c.B).next();
        if (childPin.release(kCbtLocReadNext) != 1)
            return -1;
    }
    while (j < a.count() && a.child(j) != stop) {
        if (j < 0)
            nodeRemoveChild0(a);
        else
            nodeRemove(a, j);
        innerPin.touch();
    }
    int result = kDone;
    bool isRoot = aBlock == c.tf->root;
    if (!isRoot && a.count() < 0) {
        if (freeNode(c, innerPin) != 1)
            return -1;
        result = kFreed;
    } else if (isRoot && a.count() <= 0) {
        result = kFreed;
    }
    if (innerPin.release(kCbtLocRebalance) != 1)
        return -1;
    if (!isRoot && result == kDone)
        result = rebalance(c, parent, position);
    return result;
}

// Collapse of the root after it reported kFreed: a freed root leaf empties the
// tree; an inner root left with child 0 alone hands the root to it.
[[nodiscard]] int collapseRoot(Ctx& c)
{
    TreeFile* tf = c.tf;
    Pin rootPin(c.bf);
    if (!rootPin.get(tf->root))
        return cbtfail(kCbtErrRead, kCbtLocCollapse);
    uint32_t first = getU32le(rootPin.data());
    if (first == 0) {
        tf->root = 0;
    } else {
        if (!pinnedNodeIsSound(rootPin.data(), c.B))
            return cbtfail(kCbtErrDamaged, kCbtLocCollapse);
        NodeView r(rootPin.data(), c.B);
        if (r.leaf || r.count() > 0)
            return cbtfail(kCbtErrDamaged, kCbtLocCollapse);
        // No child at all cannot arise from a sound tree; treat it as empty.
        tf->root = r.count() == 0 ? first : 0;
        if (freeNode(c, rootPin) != 1)
            return -1;
        if (tf->root == 0)
            tf->firstLeaf = tf->lastLeaf = 0;
    }
    if (tf->height > 0)
        --tf->height;
    if (tf->root == 0)
        tf->height = 0;
    rootPin.touch();
    return rootPin.release(kCbtLocCollapse);
}

// Deletion from leaf N, pinned by the caller and released here, whose parent
// node is `parent` at `position`.
[[nodiscard]] int deleteFromLeaf(Ctx& c, const Probe& probe, Pin& leafPin, uint32_t parent, int position)
{
    const uint32_t block = leafPin.block();
    if (!pinnedNodeIsSound(leafPin.data(), c.B))
        return cbtfail(kCbtErrDamaged, kCbtLocDeleteLeaf);
    NodeView n(leafPin.data(), c.B);
    SearchResult s = nodeLookup(c, n, probe.key, probe.len, probe.rp);
    if (s.result == kSearchDamaged)
        return cbtfail(kCbtErrDamaged, kCbtLocDeleteLeaf);
    if (s.result != 0)
        return cbtfail(kCbtErrNotFound, kCbtLocDeleteLeaf);
    int cnt = n.count();
    nodeRemove(n, s.pos);
    leafPin.touch();
    cursorRemoved(c.tf, block, s.pos, cnt - 1, n.next());
    int result = kDone;
    if (cnt == 1) {
        if (freeNode(c, leafPin) != 1)
            return -1;
        result = kFreed;
    } else if (n.used() < mergeThreshold(c.B)) {
        int r = rebalance(c, parent, position);
        if (r == -1 || r == kFreed)
            result = r;
    }
    if (leafPin.release(kCbtLocDeleteLeaf) != 1 && result != -1)
        return -1;
    return result;
}

// Descent from inner node A, pinned by the caller and released here.
[[nodiscard]] int deleteDescend(Ctx& c, const Probe& probe, Pin& innerPin, uint32_t parent, int position, int depth)
{
    const uint32_t aBlock = innerPin.block();
    Pin childPin(c.bf);
    int q;
    uint32_t first;
    if (stepDown(c, innerPin, probe.key, probe.len, probe.rp, depth, kCbtLocDeleteLeaf, childPin, q, first) != 1)
        return -1;
    int r = first == kLeafMark ? deleteFromLeaf(c, probe, childPin, aBlock, q)
                               : deleteDescend(c, probe, childPin, aBlock, q, depth + 1);
    if (r == kFreed)
        r = dropFreed(c, aBlock, q, parent, position);
    return r;
}

// Locating an entry exactly for cbtreplace: the leaf where it is or would
// go, pinned, and the position; when not found, `near` answers for the
// entries beside it.  1 found; 0 not found (kCbtErrNotFound at
// kCbtLocFindDescent set); -1 failure.
[[nodiscard]] int locate(Ctx& c, const uint8_t* key, uint16_t len, int32_t rp, Pin& leaf, int& pos,
                         Neighbours& near)
{
    if (c.tf->root == 0)
        return cbtfail(kCbtErrEmpty, kCbtLocFindDescent);
    uint32_t block = c.tf->root;
    for (int depth = 0;; ++depth) {
        if (depth >= kMaxDepth || block == 0)
            return cbtfail(kCbtErrDamaged, kCbtLocFindDescent);
        if (!leaf.get(block))
            return cbtfail(kCbtErrRead, kCbtLocFindDescent);
        if (!pinnedNodeIsSound(leaf.data(), c.B))
            return cbtfail(kCbtErrDamaged, kCbtLocFindDescent);
        NodeView n(leaf.data(), c.B);
        if (n.leaf)
            break;
        int q;
        if (!chooseChild(c, n, key, len, rp, block, q, kCbtLocFindDescent))
            return -1;
    }
    NodeView n(leaf.data(), c.B);
    SearchResult s = nodeSearch(c, n, key, len, rp);
    if (s.result == kSearchDamaged)
        return cbtfail(kCbtErrDamaged, kCbtLocFindDescent);
    pos = s.pos;
    if (s.result == 0)
        return 1;
    near = Neighbours(s);
    cbtfail(kCbtErrNotFound, kCbtLocFindDescent);
    return 0;
}

[[nodiscard]] int locate(Ctx& c, const uint8_t* key, uint16_t len, int32_t rp, Pin& leaf, int& pos)
{
    Neighbours near;
    return locate(c, key, len, rp, leaf, pos, near);
}

}  // namespace

int deleteEntry(Ctx& c, const uint8_t* key, uint16_t len, int32_t rp)
{
    TreeFile* tf = c.tf;
    if (tf->root == 0)
        return cbtfail(kCbtErrEmpty, kCbtLocDeleteEmpty);
    Probe probe{key, len, rp};
    int r;
    {
        Pin rootPin(c.bf);
        if (!rootPin.get(tf->root))
            return cbtfail(kCbtErrRead, kCbtLocFirstField);
        uint32_t first = getU32le(rootPin.data());
        if (first == kLeafMark)
            r = deleteFromLeaf(c, probe, rootPin, 0, -1);
        else if (first == 0)
            return cbtfail(kCbtErrDamaged, kCbtLocDeleteRoot);
        else
            r = deleteDescend(c, probe, rootPin, 0, -1, 0);
    }
    if (r == -1)
        return -1;
    if (r == kFreed && collapseRoot(c) != 1)
        return -1;
    return 1;
}

int cbtdelete(BTREE* bt, const uint8_t* key, uint16_t length, int32_t recptr)
{
    cbtoperation = kCbtOpDelete;
    if (checkHandle(bt) != 1)
        return -1;
    if (checkWritable(bt) != 1)
        return -1;
    Ctx c(bt);
    return deleteEntry(c, key, length, recptr);
}

int cbtreplace(BTREE* bt, const uint8_t* oldKey, uint16_t oldLength, int32_t oldRecptr,
               const uint8_t* newKey, uint16_t newLength, int32_t newRecptr, bool duplicatesAllowed)
{
    cbtoperation = kCbtOpReplace;
    if (checkHandle(bt) != 1)
        return -1;
    if (checkWritable(bt) != 1)
        return -1;
    Ctx c(bt);
    if (int(newLength) > int(cbtState().poolBlockSize) - 28 || newLength > maxKeyLength(c.B))
        return -1;
    bool keysEqual = c.compare(oldKey, oldLength, newKey, newLength) == 0;

    if (keysEqual && oldRecptr == newRecptr) {
        // Nothing changes, but a cursor on the entry moves on.
        if (bt->cursor.state != kCbtOnEntry)
            return 1;
        int pos;
        Pin leaf(c.bf);
        int found = locate(c, oldKey, oldLength, oldRecptr, leaf, pos);
        if (found != 1)
            return -1;
        uint32_t block = leaf.block();
        if (leaf.release(kCbtLocFindDescent) != 1)
            return -1;
        if (bt->cursor.block == block && bt->cursor.index == pos && cursorNext(c, nullptr) == -1)
            return -1;
        return 1;
    }

    Pin newLeafPin(c.bf);
    int ni;
    Neighbours near;
    int found = locate(c, newKey, newLength, newRecptr, newLeafPin, ni, near);
    if (found == 1 || (found == -1 && cbterror == kCbtErrEmpty))
        return cbtfail(kCbtErrDuplicateEntry, kCbtLocInsertNode);
    if (found == -1)
        return -1;
    // A new key equal to the old one adds no key to the tree: the insertion
    // that may follow the deletion of the old entry must not refuse it for
    // the old key's other entries, after the old entry is already gone.
    const bool insertDups = duplicatesAllowed || keysEqual;
    KeyDesc kd{newKey, newLength, newRecptr, duplicatesAllowed, 0};
    NodeView n(newLeafPin.data(), c.B);
    if (!keysEqual && !duplicatesAllowed) {
        int equal = equalKeyNear(c, n, ni, kd, kCbtLocInsertNode, near);
        if (equal < 0)
            return -1;
        if (equal)
            return cbtfail(kCbtErrDuplicateKey, kCbtLocInsertNode);
    }
    // An entry whose record moved keeps its key, so the old entry mostly
    // stands right beside the new place: it is recognised there (no two
    // entries share both key and record pointer) without a second descent.
    int oi = -1;
    for (int j : {ni - 1, ni}) {
        if (j >= 0 && j < n.count() && n.recptr(j) == oldRecptr &&
            c.compare(oldKey, oldLength, n.key(j), n.keyLength(j)) == 0) {
            oi = j;
            break;
        }
    }
    bool sameLeaf = oi >= 0;
    if (!sameLeaf) {
        Pin oldLeafPin(c.bf);
        if (locate(c, oldKey, oldLength, oldRecptr, oldLeafPin, oi) != 1)
            return -1;
        sameLeaf = oldLeafPin.block() == newLeafPin.block();
        if (oldLeafPin.release(kCbtLocFindDescent) != 1)
            return -1;
    }

    if (!sameLeaf) {
        // The new leaf is not needed again: the deletion and the insertion
        // find their own way.
        if (newLeafPin.release(kCbtLocInsertNode) != 1)
            return -1;
        int r = deleteEntry(c, oldKey, oldLength, oldRecptr);
        cbtoperation = kCbtOpReplace;
        if (r != 1)
            return -1;
        r = insertEntry(c, newKey, newLength, newRecptr, insertDups);
        cbtoperation = kCbtOpReplace;
        return r == 1 ? 1 : -1;
    }

    int cnt = n.count();
    nodeRemove(n, oi);
    newLeafPin.touch();
    cursorRemoved(c.tf, newLeafPin.block(), oi, cnt - 1, n.next());
    // The entries beside the new place stay the same ones unless the old
    // entry was one of them.
    if (oi == ni - 1)
        near.forgetBefore();
    else if (oi == ni)
        near.forgetAt();
    if (ni > oi)
        --ni;
    int fits = fitsNode(c, n, ni, kd, near);
    if (fits < 0)
        return -1;
    if (fits) {
        if (placeEntry(c, n, ni, kd, near) != 1)
            return -1;
        cursorInserted(c.tf, newLeafPin.block(), ni);
        return newLeafPin.release(kCbtLocInsertNode);
    }
    if (newLeafPin.release(kCbtLocInsertNode) != 1)
        return -1;
    int r = insertEntry(c, newKey, newLength, newRecptr, insertDups);
    cbtoperation = kCbtOpReplace;
    return r == 1 ? 1 : -1;
}

}  // namespace kinfold::btree
