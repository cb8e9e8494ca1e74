// A long random mix of every cbt operation through several handles on one
// file, compared after every step with an in-memory model: results, error
// codes, and where each handle's cursor and mark stand.  The tree's structure
// is checked at intervals, and after the file is closed and opened again.
//
// The seed is fixed and printed; KINFOLD_CBT_SEED picks another and
// KINFOLD_CBT_STEPS sets the number of steps of each configuration for a
// longer run.
#include "cbt_support.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>

using namespace kinfold::test;

namespace {

// The key and record pointer together identify an entry: one key may stand in the tree under
// several record pointers, but the same pair only once.
struct Entry {
    std::string key;
    int32_t rp;
};

// Orders the model the way the tree is expected to order its entries: by key bytes, then by record
// pointer. This also serves the configuration that uses the default compare, because the generated
// keys contain no capitals to fold.
struct EntryLess {
    bool operator()(const Entry& a, const Entry& b) const
    {
        int c = bytewiseCompare(bytesOf(a.key), lengthOf(a.key), bytesOf(b.key), lengthOf(b.key));
        if (c != 0)
            return c < 0;
        // Record pointers compare as signed numbers, so {"b", -3} comes before {"b", 2}, and a
        // probe with INT32_MIN comes before or at the first entry of its key.
        return a.rp < b.rp;
    }
};

bool sameEntry(const Entry& a, const Entry& b) { return a.key == b.key && a.rp == b.rp; }

// A position in the model: state 1 on an entry, -2, -3, or -1 (no mark).
struct ModelPos {
    int state;
    // Filled in only when the state is 1; in the other states it stays empty and is not compared.
    Entry e;
};

// Pairs a real handle with the cursor and mark it should have. The entries themselves are shared
// by the handles, so they live once in RandomRun.
struct HandleModel {
    BTREE* bt;
    ModelPos cursor;
    ModelPos mark;
};

struct Config {
    const char* name;
    uint16_t blockSize;
    int poolBuffers;
    CbtCompare compare;  // nullptr: the default compare (keys hold no capitals)
    int steps;
    uint32_t seed;
};

// GoogleTest finds this by argument lookup and prints the configuration's name in place of the raw
// bytes of the struct.
void PrintTo(const Config& c, std::ostream* os) { *os << c.name; }

// An unset or empty variable gives the fallback; otherwise atoi decides, which yields 0 for text
// that does not start with a number.
int envInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// Each step calls the tree, works out the same operation on the model and returns a description of
// the difference, or an empty string. All choices come from one generator, so a seed replays a run
// only while the number and order of draws stay the same: one extra draw changes every later step.
class RandomRun {
public:
    RandomRun(const Config& cfg, const std::string& file) : m_cfg(cfg), m_file(file), m_rng(cfg.seed) {}

    // Runs every step; returns a description of the first disagreement, or
    // an empty string.
    std::string run(int steps)
    {
        BTREE* first = cbtcreate(m_file, m_cfg.compare, m_cfg.blockSize);
        if (!first)
            return "cbtcreate failed";
        // The longest key the tree accepts: 484 bytes for blocks of 512, 36 for 64 and 5 for 33.
        // doInsert also tries one byte more and expects a refusal.
        m_maxKey = m_cfg.blockSize - 28;
        m_handles.push_back({first, {kCbtBeforeFirst, {}}, {-1, {}}});
        // Three handles on one file, so that a change made through one has to show up in the
        // cursors and marks of the others.
        for (int i = 0; i < 2; ++i)
            if (!openHandle())
                return "cbtopen failed";
        const int targets[] = {400, 0, 2500, 60, 1200, 5};
        for (m_step = 0; m_step < steps; ++m_step) {
            // The wanted number of entries changes every 6000 steps, so the tree repeatedly grows
            // and shrinks. Step 13000 gives index 2 and a target of 2500; the target of 0 in the
            // second phase drives the tree towards empty.
            m_target = targets[(m_step / 6000) % std::size(targets)];
            std::string err = oneStep();
            // Cursors, marks and pins are checked after every step, so a fault is reported at the
            // step that caused it. The first error found is kept, as each later check runs only
            // while err is empty.
            if (err.empty())
                err = checkPositions();
            if (err.empty() && !noPins())
                err = "a block is still pinned";
            // Walking the whole tree is costly, so this runs only at steps 0, 1009, 2018 and so on
            // with the default interval.
            if (err.empty() && m_step % m_checkEvery == 0)
                err = checkStructure();
            if (!err.empty())
                return where() + err;
        }
        // The last step rarely falls on a checking step, so the final state is checked once more
        // before closing.
        std::string err = checkStructure();
        if (!err.empty())
            return where() + err;
        // Close everything, open again, and compare the whole content.
        for (auto& h : m_handles)
            if (cbtclose(h.bt) != 1)
                return where() + "cbtclose failed";
        // The closed handles must leave the list before the reopening: checkStructure uses element
        // 0, which then has to be the new handle.
        m_handles.clear();
        if (!openHandle())
            return "reopen failed";
        err = checkStructure();
        if (!err.empty())
            return "after reopening: " + err;
        return "";
    }

    size_t modelSize() const { return m_model.size(); }

private:
    // Builds the prefix of an error message. It relies on each operation setting m_lastOp before
    // it can fail.
    std::string where() const
    {
        return std::string(m_cfg.name) + " seed " + std::to_string(m_cfg.seed) + " step " + std::to_string(m_step) +
               " (" + m_lastOp + "): ";
    }

    // A new handle starts before the first entry and without a mark, whatever the other handles on
    // the file are doing.
    bool openHandle()
    {
        BTREE* bt = cbtopen(m_file, m_cfg.compare);
        if (!bt)
            return false;
        m_handles.push_back({bt, {kCbtBeforeFirst, {}}, {-1, {}}});
        return true;
    }

    int rnd(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    bool chance(int percent) { return rnd(0, 99) < percent; }

    // Mixes short keys (70%), middling ones (22%) and keys near the limit (8%), so nodes hold
    // sometimes many entries and sometimes very few. With blocks of 512 the long ones have 363 to
    // 484 bytes.
    std::string newKey()
    {
        // A range without room gives its upper end, because uniform_int_distribution requires the
        // lower bound not to exceed the upper.
        auto upTo = [&](int lo, int hi) { return hi <= lo ? hi : rnd(lo, hi); };
        int len;
        int r = rnd(0, 99);
        if (r < 70)
            len = upTo(1, 6);
        else if (r < 92)
            len = upTo(7, 40);
        else
            len = upTo(m_maxKey * 3 / 4, m_maxKey);
        // With blocks of 33 the limit is 5, so a drawn length of 20 becomes 5.
        if (len > m_maxKey)
            len = m_maxKey;
        if (len < 1)
            len = 1;
        // Capitals must stay out of this alphabet: the default compare folds them, while the model
        // compares bytes. The two bytes above 0x7F show whether keys are compared as unsigned
        // bytes.
        static const char alphabet[] = "abcd[_0\x80\xff";
        std::string k(size_t(len), 'a');
        // Uses only the first 2 to 9 characters, leaving out the terminating zero. A width of 2
        // gives keys made of a and b alone, which often share long beginnings or are equal.
        int width = rnd(2, int(sizeof alphabet) - 1);
        for (char& ch : k)
            ch = alphabet[rnd(0, width - 1)];
        return k;
    }

    // Reuses one of up to 48 remembered keys in 55% of the calls, which is what makes duplicates
    // and successful searches common. A key pushed out of the list may still be in the tree.
    std::string someKey()
    {
        if (!m_keys.empty() && chance(55))
            return m_keys[size_t(rnd(0, int(m_keys.size()) - 1))];
        std::string k = newKey();
        if (m_keys.size() < 48)
            m_keys.push_back(k);
        else
            m_keys[size_t(rnd(0, 47))] = k;
        return k;
    }

    // Three quarters of the values come from just 16 numbers, so equal pairs turn up often; the
    // rest cover the full 32 bits and the extremes, where a wrong signed comparison would show.
    int32_t someRecptr()
    {
        int r = rnd(0, 99);
        if (r < 75)
            return rnd(-3, 12);
        if (r < 90)
            return int32_t(m_rng());
        const int32_t edges[] = {INT32_MIN, INT32_MAX, 0, -1};
        return edges[rnd(0, 3)];
    }

    // An existing entry when there is one, else a made-up one.
    Entry someEntry(bool existing)
    {
        Entry e{someKey(), someRecptr()};
        if (!existing || m_model.empty())
            return e;
        // Takes the first entry at or after the random probe and wraps to the first entry when the
        // probe lies past the end.
        auto it = m_model.lower_bound(e);
        if (it == m_model.end())
            it = m_model.begin();
        return *it;
    }

    // Works whether or not the given entry is in the model, since upper_bound needs only its place
    // in the order.
    ModelPos successor(const Entry& e) const
    {
        auto it = m_model.upper_bound(e);
        if (it == m_model.end())
            return {kCbtAfterLast, {}};
        return {kCbtOnEntry, *it};
    }

    bool hasKey(const std::string& key) const
    {
        // INT32_MIN is the smallest record pointer, so this lands on the first entry of the key if
        // there is one.
        auto it = m_model.lower_bound({key, INT32_MIN});
        return it != m_model.end() && it->key == key;
    }

    // Every cursor and mark on `e` moves to the entry after it; then e goes.
    void modelErase(const Entry& e)
    {
        // Found before the positions are changed. The argument must not refer to a cursor or mark
        // of a handle, because the loop overwrites those while still comparing with it.
        ModelPos next = successor(e);
        for (auto& h : m_handles)
            for (ModelPos* p : {&h.cursor, &h.mark})
                if (p->state == kCbtOnEntry && sameEntry(p->e, e))
                    *p = next;
        m_model.erase(e);
    }

    // An expected error of 0 accepts any code. Call it before any further cbt call, which could
    // change cbterror.
    std::string expectFailure(int r, int error)
    {
        if (r != -1)
            return "result " + std::to_string(r) + ", expected -1";
        if (error != 0 && cbterror != error)
            return "error " + std::to_string(cbterror) + ", expected " + std::to_string(error);
        return "";
    }

    // The caller must already have moved the model's cursor, because the record pointer is
    // compared with the entry there. In the states -2 and -3 there is no record pointer to
    // compare.
    std::string expectPosition(HandleModel& h, int r, int32_t rp, int expected)
    {
        if (r != expected)
            return "result " + std::to_string(r) + ", expected " + std::to_string(expected);
        if (r == 1 && rp != h.cursor.e.rp)
            return "record pointer " + std::to_string(rp) + ", expected " + std::to_string(h.cursor.e.rp);
        return "";
    }

    std::string oneStep()
    {
        HandleModel& h = m_handles[size_t(rnd(0, int(m_handles.size()) - 1))];
        // Below the target, inserts get 42 of 114 draws and deletes 12; above it, inserts get 16
        // of 116 and deletes 40. The size thus drifts towards the target while both operations
        // still occur.
        int insertWeight = m_model.size() < size_t(m_target) ? 42 : 16;
        int deleteWeight = m_model.size() > size_t(m_target) ? 40 : 12;
        int r = rnd(0, insertWeight + deleteWeight + 60 - 1);
        if (r < insertWeight)
            return doInsert();
        r -= insertWeight;
        if (r < deleteWeight)
            return doDelete();
        // What is left is 0 to 59, shared out by the limits below. With weights 42 and 12, a draw
        // of 60 becomes 18, then 6, and picks a replace.
        r -= deleteWeight;
        if (r < 10)
            return doReplace(h);
        if (r < 17)
            return doFind(h, false);
        if (r < 22)
            return doFind(h, true);
        if (r < 32)
            return doNext(h);
        if (r < 40)
            return doPrev(h);
        if (r < 42)
            return doLast(h);
        if (r < 46)
            return doReadKey(h);
        if (r < 50) {
            m_lastOp = "mark";
            if (cbtmark(h.bt) != 1)
                return "cbtmark failed";
            // The whole position is copied, so a mark can also remember "before the first" or
            // "after the last".
            h.mark = h.cursor;
            return "";
        }
        if (r < 55)
            return doToMark(h);
        if (r < 56) {
            m_lastOp = "flush";
            return cbtflush(h.bt) == 1 ? "" : "cbtflush failed";
        }
        if (r < 57 && m_handles.size() > 1) {
            m_lastOp = "close and reopen a handle";
            if (cbtclose(h.bt) != 1)
                return "cbtclose failed";
            h.bt = cbtopen(m_file, m_cfg.compare);
            if (!h.bt)
                return "cbtopen failed";
            // The reopened handle takes over the slot but none of the old position or mark.
            h.cursor = {kCbtBeforeFirst, {}};
            h.mark = {-1, {}};
            return "";
        }
        return doCurrent(h);
    }

    std::string doInsert()
    {
        HandleModel& h = m_handles[size_t(rnd(0, int(m_handles.size()) - 1))];
        Entry e{someKey(), someRecptr()};
        if (chance(1))
            e.key = std::string(size_t(m_maxKey + 1), 'z');
        bool dups = chance(75);
        m_lastOp = "insert len " + std::to_string(e.key.size()) + " rp " + std::to_string(e.rp) +
                   (dups ? " dups" : " unique");
        // Cleared so that the check below can tell a quiet refusal, which leaves the code
        // untouched, from one that reports an error.
        cbterror = 0;
        int r = cbtinsert(h.bt, bytesOf(e.key), lengthOf(e.key), e.rp, dups);
        if (int(e.key.size()) > m_maxKey) {
            if (r != -1 || cbterror != 0)
                return "a key that is too long was not refused quietly";
            return "";
        }
        // The order of these checks is part of what is tested: inserting an existing pair without
        // dups must report the duplicate entry, not the duplicate key.
        if (m_model.count(e))
            return expectFailure(r, kCbtErrDuplicateEntry);
        if (!dups && hasKey(e.key))
            return expectFailure(r, kCbtErrDuplicateKey);
        if (r != 1)
            return "insert failed with error " + std::to_string(cbterror) + " at " + std::to_string(cbtlocation);
        // No model position changes, since positions name entries and not slots. If the insertion
        // shifts or splits a node, the tree has to adjust its own cursors, and checkPositions
        // shows whether it did.
        m_model.insert(e);
        return "";
    }

    std::string doDelete()
    {
        HandleModel& h = m_handles[size_t(rnd(0, int(m_handles.size()) - 1))];
        Entry e = someEntry(chance(85));
        m_lastOp = "delete len " + std::to_string(e.key.size()) + " rp " + std::to_string(e.rp);
        int r = cbtdelete(h.bt, bytesOf(e.key), lengthOf(e.key), e.rp);
        // An empty tree reports its own error code, distinct from an entry missing among others.
        if (!m_model.count(e))
            return expectFailure(r, m_model.empty() ? kCbtErrEmpty : kCbtErrNotFound);
        if (r != 1)
            return "delete failed with error " + std::to_string(cbterror) + " at " + std::to_string(cbtlocation);
        modelErase(e);
        return "";
    }

    // Chooses among the same entry, a new record pointer under the same key, an entry that
    // probably exists, and an unrelated one. The expected result then follows from the model as it
    // was before the call.
    std::string doReplace(HandleModel& h)
    {
        Entry o = someEntry(chance(85));
        Entry n;
        int kind = rnd(0, 9);
        if (kind == 0)
            n = o;  // the same entry
        else if (kind < 4)
            n = {o.key, someRecptr()};  // same key
        else if (kind < 6 && !m_model.empty())
            n = someEntry(true);  // often an existing entry
        else
            n = {someKey(), someRecptr()};
        bool dups = chance(70);
        m_lastOp = "replace len " + std::to_string(o.key.size()) + " rp " + std::to_string(o.rp) + " by len " +
                   std::to_string(n.key.size()) + " rp " + std::to_string(n.rp) + (dups ? " dups" : " unique") + " " + hexOf(bytesOf(o.key), o.key.size()) + " " + hexOf(bytesOf(n.key), n.key.size());
        int r = cbtreplace(h.bt, bytesOf(o.key), lengthOf(o.key), o.rp, bytesOf(n.key), lengthOf(n.key), n.rp, dups);
        bool oldThere = m_model.count(o) != 0;
        // Replacing an entry by itself leaves the content alone. With this handle's cursor off any
        // entry it succeeds even if the entry is missing; otherwise the entry must exist, and a
        // cursor standing on it moves to the next one. Other handles stay put.
        if (sameEntry(o, n)) {
            if (h.cursor.state != kCbtOnEntry) {
                return r == 1 ? "" : "result " + std::to_string(r) + ", expected 1";
            }
            if (!oldThere)
                return expectFailure(r, kCbtErrNotFound);
            if (r != 1)
                return "result " + std::to_string(r) + ", expected 1";
            if (sameEntry(h.cursor.e, o))
                h.cursor = successor(o);
            return "";
        }
        // Checked ahead of the missing old entry: if the old one is absent and the new one
        // present, the duplicate is reported. An empty tree gives this code too.
        if (m_model.count(n) || m_model.empty())
            return expectFailure(r, kCbtErrDuplicateEntry);
        // Keeping the key is allowed without dups, even if other entries share it, because no
        // further entry is added to that key.
        if (o.key != n.key && !dups && hasKey(n.key))
            return expectFailure(r, kCbtErrDuplicateKey);
        if (!oldThere)
            return expectFailure(r, kCbtErrNotFound);
        if (r != 1)
            return "replace failed with error " + std::to_string(cbterror) + " at " + std::to_string(cbtlocation);
        // Erasing comes first, so positions on the old entry move to its old successor. With {a,1}
        // and {a,5}, replacing {a,1} by {a,3} leaves them on {a,5}, not on {a,3}.
        modelErase(o);
        m_model.insert(n);
        return "";
    }

    std::string doFind(HandleModel& h, bool exact)
    {
        Entry probe{someKey(), someRecptr()};
        // A plain find ignores the record pointer; the smallest value makes lower_bound return the
        // first entry of the key.
        if (!exact)
            probe.rp = INT32_MIN;
        m_lastOp = std::string(exact ? "findexact" : "find") + " len " + std::to_string(probe.key.size());
        int32_t rp = probe.rp;
        int r = exact ? cbtfindexact(h.bt, bytesOf(probe.key), lengthOf(probe.key), &rp)
                      : cbtfind(h.bt, bytesOf(probe.key), lengthOf(probe.key), &rp);
        auto it = m_model.lower_bound(probe);
        if (it == m_model.end()) {
            h.cursor = {kCbtAfterLast, {}};
            return r == kCbtAfterLast ? "" : "result " + std::to_string(r) + ", expected -3";
        }
        h.cursor = {kCbtOnEntry, *it};
        bool keyEqual = it->key == probe.key;
        // With K stored under 100 and 200, an exact search for K 150 lands on 200 and counts as
        // greater, whereas a plain find for K lands on 100 and counts as equal.
        int expected = keyEqual && (!exact || it->rp == probe.rp) ? kCbtFoundEqual : kCbtFoundGreater;
        if (r != expected)
            return "result " + std::to_string(r) + ", expected " + std::to_string(expected);
        if (rp != it->rp)
            return "record pointer " + std::to_string(rp) + ", expected " + std::to_string(it->rp);
        return "";
    }

    // A cursor after the last entry stays there, so repeated calls keep returning -3. The expected
    // result is the state the cursor has after the move.
    std::string doNext(HandleModel& h)
    {
        m_lastOp = "next";
        int32_t rp = 0;
        int r = cbtnext(h.bt, &rp);
        if (h.cursor.state == kCbtBeforeFirst)
            h.cursor = m_model.empty() ? ModelPos{kCbtAfterLast, {}} : ModelPos{kCbtOnEntry, *m_model.begin()};
        else if (h.cursor.state == kCbtOnEntry)
            h.cursor = successor(h.cursor.e);
        return expectPosition(h, r, rp, h.cursor.state);
    }

    std::string doPrev(HandleModel& h)
    {
        m_lastOp = "prev";
        int32_t rp = 0;
        int r = cbtprev(h.bt, &rp);
        if (h.cursor.state == kCbtAfterLast) {
            h.cursor = m_model.empty() ? ModelPos{kCbtBeforeFirst, {}} : ModelPos{kCbtOnEntry, *m_model.rbegin()};
        } else if (h.cursor.state == kCbtOnEntry) {
            // The entry is sure to be found, because modelErase moves every position off an entry
            // before removing it.
            auto it = m_model.find(h.cursor.e);
            if (it == m_model.begin())
                h.cursor = {kCbtBeforeFirst, {}};
            else
                h.cursor = {kCbtOnEntry, *std::prev(it)};
        }
        return expectPosition(h, r, rp, h.cursor.state);
    }

    std::string doLast(HandleModel& h)
    {
        m_lastOp = "last";
        int32_t rp = 0;
        int r = cbtlast(h.bt, &rp);
        // Does not depend on where the cursor was; an empty tree leaves it before the first entry,
        // not after the last.
        h.cursor = m_model.empty() ? ModelPos{kCbtBeforeFirst, {}} : ModelPos{kCbtOnEntry, *m_model.rbegin()};
        return expectPosition(h, r, rp, h.cursor.state);
    }

    std::string doCurrent(HandleModel& h)
    {
        m_lastOp = "current";
        int32_t rp = 0;
        int r = cbtcurrent(h.bt, &rp);
        return expectPosition(h, r, rp, h.cursor.state);
    }

    std::string doReadKey(HandleModel& h)
    {
        m_lastOp = "readkey";
        uint8_t buf[600];
        // The filler makes stray writes visible. The size passed is at most 520, so the byte just
        // past it still lies inside the array.
        std::memset(buf, 0xEE, sizeof buf);
        uint16_t size = uint16_t(rnd(0, 520));
        int r = cbtreadkey(h.bt, buf, size);
        if (r != h.cursor.state)
            return "result " + std::to_string(r) + ", expected " + std::to_string(h.cursor.state);
        if (r != 1)
            return "";
        const std::string& k = h.cursor.e.key;
        // For a 3-byte key and a size of 2, two bytes are compared and the third must still be
        // filler; with a size of 4, the fourth must be zero.
        size_t n = k.size() < size ? k.size() : size;
        if (std::memcmp(buf, k.data(), n) != 0)
            return "key bytes differ";
        if (k.size() < size && buf[k.size()] != 0)
            return "no zero byte after a key shorter than the buffer";
        if (k.size() >= size && size < sizeof buf && buf[size] != 0xEE)
            return "a byte written past the buffer";
        return "";
    }

    std::string doToMark(HandleModel& h)
    {
        m_lastOp = "tomark";
        int32_t rp = 0;
        int r = cbttomark(h.bt, &rp);
        // Without a mark the call has to fail and leave the cursor where it was, so the model's
        // cursor is not touched.
        if (h.mark.state == -1)
            return expectFailure(r, kCbtErrNoMark);
        h.cursor = h.mark;
        return expectPosition(h, r, rp, h.cursor.state);
    }

    // Compares one position of the tree with the model.
    std::string comparePosition(BTREE* bt, const Position& pos, const ModelPos& want, const char* what)
    {
        if (want.state != kCbtOnEntry) {
            if (pos.state != want.state)
                return std::string(what) + " state " + std::to_string(pos.state) + ", expected " +
                       std::to_string(want.state);
            return "";
        }
        if (pos.state != kCbtOnEntry)
            return std::string(what) + " state " + std::to_string(pos.state) + ", expected 1";
        // A position is read by making it the cursor for a moment. The saved cursor goes back
        // before any result is judged, so that checking does not move the handle even when it
        // fails.
        Position saved = bt->cursor;
        bt->cursor = pos;
        int32_t rp = 0;
        int r = cbtcurrent(bt, &rp);
        std::string key = currentKey(bt);
        bt->cursor = saved;
        if (r != 1)
            return std::string(what) + " cannot be read: error " + std::to_string(cbterror);
        if (rp != want.e.rp || key != want.e.key)
            return std::string(what) + " is on another entry";
        return "";
    }

    std::string checkPositions()
    {
        // Goes through all handles, not just the one used in the step, since an insert or delete
        // through one can affect the positions of the rest.
        for (size_t i = 0; i < m_handles.size(); ++i) {
            HandleModel& h = m_handles[i];
            std::string err = comparePosition(h.bt, h.bt->cursor, h.cursor, "cursor");
            if (err.empty())
                err = comparePosition(h.bt, h.bt->mark, h.mark, "mark");
            if (!err.empty())
                return "handle " + std::to_string(i) + ": " + err;
        }
        return "";
    }

    // One handle is enough, as they share the tree. The content is compared only once cbtcheck
    // reports no faults.
    std::string checkStructure()
    {
        auto faults = cbtcheck(m_handles[0].bt);
        if (faults.empty())
            return checkContent();
        std::string s = "cbtcheck: ";
        for (const auto& f : faults)
            s += f + "; ";
        return s;
    }

    // The whole content, in order, against the model.
    std::string checkContent()
    {
        auto got = entries(m_handles[0].bt);
        // Equal counts are established first, which keeps the index into the list within range in
        // the loop.
        if (got.size() != m_model.size())
            return std::to_string(got.size()) + " entries, model " + std::to_string(m_model.size());
        size_t i = 0;
        for (const Entry& e : m_model) {
            if (got[i].first != e.key || got[i].second != e.rp)
                return "entry " + std::to_string(i) + " differs from the model: rp " + std::to_string(got[i].second) +
                       " len " + std::to_string(got[i].first.size()) + ", model rp " + std::to_string(e.rp) +
                       " len " + std::to_string(e.key.size());
            ++i;
        }
        return "";
    }

    Config m_cfg;
    std::string m_file;
    std::mt19937 m_rng;
    // Sorted as the tree should be, so a single pass compares the content and its order together.
    std::set<Entry, EntryLess> m_model;
    std::vector<HandleModel> m_handles;
    std::vector<std::string> m_keys;
    int m_maxKey = 0;
    int m_step = 0;
    // Setting the variable to 1 checks the structure after every step, which narrows a fault down
    // to the step that caused it.
    int m_checkEvery = envInt("KINFOLD_CBT_CHECK_EVERY", 1009);
    int m_target = 0;
    std::string m_lastOp;
};

class CbtRandom : public CbtTest, public ::testing::WithParamInterface<Config> {
protected:
    int poolBuffers() const override { return GetParam().poolBuffers; }
};

TEST_P(CbtRandom, AgreesWithAModelThroughEveryOperation)
{
    Config cfg = GetParam();
    // The override goes into the copied configuration, so the generator, the printed line and any
    // error message all use the same seed.
    cfg.seed = uint32_t(envInt("KINFOLD_CBT_SEED", int(cfg.seed)));
    int steps = envInt("KINFOLD_CBT_STEPS", cfg.steps);
    std::printf("[ seed     ] %s: seed %u, %d steps\n", cfg.name, cfg.seed, steps);
    RandomRun run(cfg, path("RANDOM.IDX"));
    std::string err = run.run(steps);
    // Comparing with an empty string makes a failure print the description, with its seed, step
    // and operation.
    EXPECT_EQ(err, "");
}

const Config kConfigs[] = {
    // The block size of every index file in use, the default pool.
    {"blocks512", 512, 5, nullptr, 200000, 20240601},
    // Small blocks: deep trees, many splits and merges, the smallest pool.
    {"blocks64", 64, 4, bytewiseCompare, 150000, 77},
    // The smallest block: one separator per inner node.
    {"blocks33", 33, 4, bytewiseCompare, 60000, 3},
};

// Supplies the test name suffix, for which GoogleTest accepts only letters, digits and
// underscores; the configuration names must keep to that and be unique.
INSTANTIATE_TEST_SUITE_P(Configs, CbtRandom, ::testing::ValuesIn(kConfigs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
