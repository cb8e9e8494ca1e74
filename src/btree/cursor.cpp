// Cursors and marks: moving through the leaves, reading the entry under the
// cursor, and the rules by which every cursor and mark on a file follows its
// entry when leaf entries are inserted, removed or moved.
#include "btree/cbtint.h"
#include "btree/node.h"

#include <algorithm>
#include <cstring>

namespace kinfold::btree {

namespace {

// Pins a cursor's leaf and checks that it is a sound leaf holding `index`.
// 1, or -1 at `location`: kCbtErrRead for a failed read, kCbtErrBadIndex
// when the index lies outside the leaf.
[[nodiscard]] int pinCursorLeaf(Ctx& c, Pin& pin, uint32_t block, int index, int16_t location)
{
    if (!pin.get(block))
        return cbtfail(kCbtErrRead, location);
    NodeView n(pin.data(), c.B);
    // The head test runs first, so count() and entryInBounds() are reached only for a leaf whose
    // head is sound. The range test on index comes before entryInBounds(), which therefore sees an
    // index from 0 to count() - 1.
    if (!nodeHeadIsSound(pin.data(), c.B) || !n.leaf || index < 0 || index >= n.count() ||
        !entryInBounds(n, index))
        return cbtfail(kCbtErrBadIndex, location);
    return 1;
}

// Reads the entry under the cursor: its state when not on an entry, else 1
// with `take` applied to the leaf and index.
template <typename Take>
[[nodiscard]] int readUnderCursor(Ctx& c, int16_t location, Take take)
{
    const Position& pos = c.bt->cursor;
    if (pos.state != kCbtOnEntry)
        return pos.state;
    Pin pin(c.bf);
    if (pinCursorLeaf(c, pin, pos.block, pos.index, location) != 1)
        return -1;
    NodeView n(pin.data(), c.B);
    take(n, pos.index);
    // `take` has already run, so the caller's output may be filled in even when the release fails
    // and the result is not 1.
    return pin.release(location);
}

[[nodiscard]] int readRecptr(Ctx& c, int32_t* recptr)
{
    return readUnderCursor(c, kCbtLocReadRecPtr, [&](const NodeView& n, int i) {
        if (recptr)
            *recptr = n.recptr(i);
    });
}

// Reaches the last entry through lastLeaf, without a descent from the root. The cursor is set
// after the leaf has passed its checks, so a failure leaves it where it was. On an empty file it
// goes before the first entry. cbtprev comes here too when the cursor stands after the last entry.
[[nodiscard]] int lastBody(Ctx& c, int32_t* recptr)
{
    BTREE* bt = c.bt;
    if (c.tf->lastLeaf == 0) {
        bt->cursor = {kCbtBeforeFirst, kNoBlock, -1};
        return kCbtBeforeFirst;
    }
    Pin pin(c.bf);
    if (!pin.get(c.tf->lastLeaf))
        return cbtfail(kCbtErrRead, kCbtLocLast);
    NodeView n(pin.data(), c.B);
    if (!nodeHeadIsSound(pin.data(), c.B) || !n.leaf || n.count() < 1 || !entryInBounds(n, n.count() - 1))
        return cbtfail(kCbtErrBadIndex, kCbtLocLast);
    bt->cursor = {kCbtOnEntry, c.tf->lastLeaf, int16_t(n.count() - 1)};
    if (recptr)
        *recptr = n.recptr(n.count() - 1);
    return pin.release(kCbtLocLast);
}

// The body of cbtprev.
[[nodiscard]] int prevBody(Ctx& c, int32_t* recptr)
{
    BTREE* bt = c.bt;
    Position& pos = bt->cursor;
    if (pos.state == kCbtBeforeFirst)
        return kCbtBeforeFirst;
    if (pos.state == kCbtAfterLast)
        return lastBody(c, recptr);
    Pin pin(c.bf);
    if (pinCursorLeaf(c, pin, pos.block, pos.index, kCbtLocPrev) != 1)
        return -1;
    NodeView n(pin.data(), c.B);
    if (pos.index > 0) {
        pos.index = int16_t(pos.index - 1);
        if (recptr)
            *recptr = n.recptr(pos.index);
        return pin.release(kCbtLocPrev);
    }
    // The neighbour's number is copied out while the leaf is still pinned, because n looks into
    // the pinned block. The same pin then serves for the previous leaf.
    uint32_t prev = n.prev();
    if (pin.release(kCbtLocPrev) != 1)
        return -1;
    if (prev == 0) {
        pos = {kCbtBeforeFirst, kNoBlock, -1};
        return kCbtBeforeFirst;
    }
    // On a failed read of the previous leaf the cursor stays where it was,
    // on entry 0 of the leaf it would have left.
    if (!pin.get(prev))
        return cbtfail(kCbtErrRead, kCbtLocPrev);
    NodeView p(pin.data(), c.B);
    if (!nodeHeadIsSound(pin.data(), c.B) || !p.leaf || p.count() < 1 || !entryInBounds(p, p.count() - 1))
        return cbtfail(kCbtErrBadIndex, kCbtLocPrev);
    pos = {kCbtOnEntry, prev, int16_t(p.count() - 1)};
    if (recptr)
        *recptr = p.recptr(pos.index);
    return pin.release(kCbtLocPrev);
}

}  // namespace

// Moves one entry forward without counting a walk step, which cbtnext does itself; cbtreplace
// calls this directly. Unlike prevBody, it sets the cursor before reading the next leaf, so a
// failure there returns -1 with the cursor already on that leaf's entry 0.
int cursorNext(Ctx& c, int32_t* recptr)
{
    Position& pos = c.bt->cursor;
    if (pos.state == kCbtAfterLast)
        return kCbtAfterLast;
    if (pos.state == kCbtBeforeFirst) {
        if (c.tf->firstLeaf == 0) {
            pos = {kCbtAfterLast, kNoBlock, -1};
            return kCbtAfterLast;
        }
        pos = {kCbtOnEntry, c.tf->firstLeaf, 0};
        return readRecptr(c, recptr);
    }
    Pin pin(c.bf);
    if (pinCursorLeaf(c, pin, pos.block, pos.index, kCbtLocNext) != 1)
        return -1;
    NodeView n(pin.data(), c.B);
    Position moved;
    // In a leaf of 5 entries, index 4 leads to entry 0 of the next leaf, or to after-last when
    // next() is 0; index 3 becomes 4 in the same leaf.
    if (pos.index == n.count() - 1) {
        uint32_t next = n.next();
        moved = next == 0 ? Position{kCbtAfterLast, kNoBlock, -1} : Position{kCbtOnEntry, next, 0};
    } else {
        moved = {kCbtOnEntry, pos.block, int16_t(pos.index + 1)};
    }
    if (moved.state == kCbtOnEntry && moved.block == pos.block) {
        pos = moved;
        if (recptr)
            *recptr = n.recptr(pos.index);
        return pin.release(kCbtLocNext);
    }
    if (pin.release(kCbtLocNext) != 1)
        return -1;
    pos = moved;
    if (pos.state != kCbtOnEntry)
        return pos.state;
    return readRecptr(c, recptr);
}

int cbtnext(BTREE* bt, int32_t* recptr)
{
    cbtoperation = kCbtOpNext;
    if (checkHandle(bt) != 1 || countWalkStep(bt, kCbtLocNext) != 1)
        return -1;
    Ctx c(bt);
    int r = cursorNext(c, recptr);
    // Reaching the end completes a walk, so the step count starts again from 0. cbtprev does the
    // same at the front.
    if (r == kCbtAfterLast)
        bt->walkSteps = 0;
    return r;
}

int cbtprev(BTREE* bt, int32_t* recptr)
{
    cbtoperation = kCbtOpPrev;
    if (checkHandle(bt) != 1 || countWalkStep(bt, kCbtLocPrev) != 1)
        return -1;
    Ctx c(bt);
    int r = prevBody(c, recptr);
    if (r == kCbtBeforeFirst)
        bt->walkSteps = 0;
    return r;
}

int cbtlast(BTREE* bt, int32_t* recptr)
{
    cbtoperation = kCbtOpLast;
    if (checkHandle(bt) != 1)
        return -1;
    bt->walkSteps = 0;
    Ctx c(bt);
    return lastBody(c, recptr);
}

int cbtcurrent(BTREE* bt, int32_t* recptr)
{
    cbtoperation = kCbtOpCurrent;
    if (checkHandle(bt) != 1)
        return -1;
    Ctx c(bt);
    return readRecptr(c, recptr);
}

// Copies at most `size` bytes and adds a 0 byte if there is room. A 5-byte key in an 8-byte buffer
// gets buffer[5] = 0; with size 5 it is copied whole without a 0, and with size 3 it is cut. The
// result doesn't report the cut; cbtkeylength gives the full length.
int cbtreadkey(BTREE* bt, uint8_t* buffer, uint16_t size)
{
    cbtoperation = kCbtOpReadKey;
    if (checkHandle(bt) != 1)
        return -1;
    Ctx c(bt);
    return readUnderCursor(c, kCbtLocReadKey, [&](const NodeView& n, int i) {
        uint16_t len = n.keyLength(i);
        if (!buffer)
            return;
        std::memcpy(buffer, n.key(i), std::min(len, size));
        if (len < size)
            buffer[len] = 0;
    });
}

int cbtkeylength(BTREE* bt, uint16_t* length)
{
    cbtoperation = kCbtOpKeyLength;
    if (checkHandle(bt) != 1)
        return -1;
    Ctx c(bt);
    return readUnderCursor(c, kCbtLocReadKey, [&](const NodeView& n, int i) {
        if (length)
            *length = n.keyLength(i);
    });
}

int cbtmark(BTREE* bt)
{
    cbtoperation = kCbtOpMark;
    if (checkHandle(bt) != 1)
        return -1;
    // Before-first and after-last can be marked as well. A mark on an entry is afterwards kept on
    // it by the maintenance functions below, just like the cursor.
    bt->mark = bt->cursor;
    return 1;
}

int cbttomark(BTREE* bt, int32_t* recptr)
{
    cbtoperation = kCbtOpToMark;
    if (checkHandle(bt) != 1)
        return -1;
    if (bt->mark.state == -1)
        return cbtfail(kCbtErrNoMark, kCbtLocNoMark);
    // Kept so that a failed read of the marked entry puts the cursor back.
    Position saved = bt->cursor;
    bt->cursor = bt->mark;
    bt->walkSteps = 0;
    if (bt->cursor.state != kCbtOnEntry)
        return bt->cursor.state;
    Ctx c(bt);
    int r = readRecptr(c, recptr);
    if (r != 1)
        bt->cursor = saved;
    return r;
}

// Cursor maintenance -----------------------------------------------------------

namespace {

// Applies `f` to the cursor and the mark of every handle on the file that
// are on an entry of `leaf`.
template <typename F>
void forPositionsOn(TreeFile* tf, uint32_t leaf, F f)
{
    // Handles on the same file share one TreeFile, so a change made through one handle also
    // corrects the positions of the others.
    for (BTREE* h = cbtState().handles; h; h = h->link) {
        if (h->tree != tf)
            continue;
        for (Position* pos : {&h->cursor, &h->mark})
            if (pos->state == kCbtOnEntry && pos->block == leaf)
                f(*pos);
    }
}

}  // namespace

void cursorInserted(TreeFile* tf, uint32_t leaf, int i)
{
    forPositionsOn(tf, leaf, [&](Position& p) {
        // Inserting at 2 moves a position from 2 to 3, since its entry was pushed up; a position
        // at 1 stays.
        if (p.index >= i)
            ++p.index;
    });
}

void cursorRemoved(TreeFile* tf, uint32_t leaf, int i, int countAfter, uint32_t next)
{
    forPositionsOn(tf, leaf, [&](Position& p) {
        // A position on the removed entry keeps its index, which now names the following entry. If
        // the last entry went, as when removing 3 of 0..3 leaves countAfter 3, that follower is
        // entry 0 of the next leaf.
        if (p.index == i && i == countAfter) {
            if (next == 0)
                p = {kCbtAfterLast, kNoBlock, -1};
            else
                p = {kCbtOnEntry, next, 0};
        } else if (p.index > i) {
            --p.index;
        }
    });
}

void cursorSplit(TreeFile* tf, uint32_t leaf, int k, uint32_t newLeaf)
{
    forPositionsOn(tf, leaf, [&](Position& p) {
        // Entries from k on now live in newLeaf, counted from 0: with k = 3, index 5 becomes 2
        // there.
        if (p.index >= k)
            p = {kCbtOnEntry, newLeaf, int16_t(p.index - k)};
    });
}

void cursorShiftedLeft(TreeFile* tf, uint32_t leaf, uint32_t left, int indexInLeft)
{
    forPositionsOn(tf, leaf, [&](Position& p) {
        // Entry 0 has gone to the left leaf as indexInLeft; the others close up by one.
        if (p.index == 0)
            p = {kCbtOnEntry, left, int16_t(indexInLeft)};
        else
            --p.index;
    });
}

void cursorShiftedRight(TreeFile* tf, uint32_t leaf, int lastIndex, uint32_t right)
{
    // The order matters: room is made in the right leaf first, then positions on the moved entry
    // go to its entry 0. Reversed, they would be pushed on to 1. lastIndex also serves as the
    // count left in the leaf, which makes cursorRemoved take its last-entry branch.
    cursorInserted(tf, right, 0);
    cursorRemoved(tf, leaf, lastIndex, lastIndex, right);
}

void cursorMerged(TreeFile* tf, uint32_t right, uint32_t left, int m)
{
    // m is the left leaf's count before the merge: with m = 4, index 2 becomes 6.
    forPositionsOn(tf, right, [&](Position& p) { p = {kCbtOnEntry, left, int16_t(p.index + m)}; });
}

}  // namespace kinfold::btree
