// cbtcheck: a structural check of a whole index file.  It reads every block
// through the pool and reports what a sound file never shows; it changes
// nothing, moves no cursor and leaves the status codes as they were.
#include "btree/cbtint.h"
#include "btree/fileio.h"
#include "btree/node.h"

#include <cstdio>
#include <map>
#include <optional>
#include <sstream>

namespace kinfold::btree {

namespace {

// Walks the tree from the root, then the free chain, and collects a line of text for each
// inconsistency. The walk marks the blocks it reaches and records each sound node's links, level
// and count; the later checks of levels, unused blocks and cursors work from those records, so
// they must follow it. A fault usually ends only the branch it was found in, so one run can report
// several. Blocks are pinned one at a time and the separators are copied, which keeps deep trees
// within a small pool.
template <typename... Args>
std::string msg(const Args&... args)
{
    std::ostringstream os;
    (os << ... << args);
    return os.str();
}

std::string hex4(uint16_t v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04x", v);
    return buf;
}

// What the later checks need from a node, kept so that they need not read the block again after
// its pin is gone.
struct NodeInfo {
    uint32_t prev = 0;
    uint32_t next = 0;
    bool leaf = false;
    int count = 0;
};

// Explains why a node fails nodeIsSound, or returns an empty string.
std::string nodeFault(const uint8_t* p, uint16_t B)
{
    uint32_t first = getU32le(p);
    if (first == 0)
        return "is a free block";
    bool leaf = first == kLeafMark;
    int es = leaf ? kLeafEntry : kInnerEntry;
    int n = getI16le(p + 12);
    int ks = getU16le(p + 14);
    // An inner node may pass with the count -1, meaning no child at all; walk reports that case
    // itself. A count of 0 in an inner node means child 0 alone.
    if (n < (leaf ? 0 : -1))
        return msg("has the count ", n);
    if (ks > B)
        return msg("has its key area starting at ", ks, ", past the block");
    int slots = n > 0 ? n : 0;
    int used = kNodeHead + slots * es + (B - ks);
    // This must come before the entry slots are read: together with ks <= B it shows that the
    // slots lie inside the block.
    if (kNodeHead + slots * es > ks)
        return msg("uses ", used, " bytes: its entries overlap its key area");
    if (n <= 0)
        return ks == B ? "" : msg("has no keys but its key area starts at ", ks);
    const uint8_t* s = p + kNodeHead;
    int off = getU16le(s);
    int len = getU16le(s + 2);
    // Keys are packed in entry order from ks to the block end. With B = 512 and ks = 500, entry 0
    // may hold 500 to 504 (length 5) and entry 1 either the same 5 bytes or 505 to 511 (length 7),
    // which ends exactly at 512.
    if (off != ks)
        return msg("has entry 0's key at ", off, ", not at the key-area start ", ks);
    for (int i = 1; i < n; ++i) {
        s += es;
        int o = getU16le(s);
        int l = getU16le(s + 2);
        if (o == off && l != len)
            return msg("shares key bytes between entries ", i - 1, " and ", i, " of different lengths");
        if (o != off && o != off + len)
            return msg("has entry ", i, "'s key at ", o, ", not right after entry ", i - 1, "'s");
        off = o;
        len = l;
    }
    // Offsets never decrease along the entries, so a last key ending at B proves that the earlier
    // keys lie inside the block too. checkEntries reads keys without further range checks because
    // of this.
    if (off + len != B)
        return msg("has its last key ending at ", off + len, ", not at the block end ", B);
    return "";
}

// A separator with its own copy of the key, since the block it came from is unpinned before the
// children are visited.
struct Bound {
    std::vector<uint8_t> key;
    int32_t rp;
};

class Checker {
public:
    Checker(Ctx& c, std::vector<std::string>& out) : m_c(c), m_out(out) {}

    void run()
    {
        TreeFile* tf = m_c.tf;
        checkHeader();
        int64_t bytes = io::fileSystem().size(blkfilehandle(m_c.bf));
        // The division counts whole blocks: lastBlock 9 with 512-byte blocks needs 5120 bytes, and
        // 5119 gives only 9 blocks and is reported. Stopping here also keeps a damaged lastBlock
        // from sizing m_seen and the reads that follow.
        if (bytes < 0 || uint64_t(tf->lastBlock) + 1 > uint64_t(bytes) / tf->blockSize) {
            report(msg("header: last block ", tf->lastBlock, " lies past the end of the file (", bytes,
                       " bytes)"));
            return;
        }
        // Indexed by block number: 0 not reached, 1 in the tree, 2 on the free chain. Entry 0
        // stands for the header block and is not used.
        m_seen.assign(size_t(tf->lastBlock) + 1, 0);
        // Every block is read below, most of them once and in no order the
        // file has: the pool takes them in large transfers first, as far as
        // it has room, instead of one read per block.
        (void)blkprefetch(m_c.bf, 1, tf->lastBlock);
        if (tf->root != 0) {
            walk(tf->root, 0, nullptr, nullptr);
            checkLevels();
        }
        checkFreeChain();
        // When the walk or the free chain stopped early at a fault, the blocks beyond it are still
        // unmarked and are reported here as well, so one damaged node can bring many of these
        // lines.
        for (uint32_t b = 1; b <= tf->lastBlock; ++b)
            if (!m_seen[b])
                report(msg("block ", b, " is neither in the tree nor on the free chain"));
        checkCursors();
    }

private:
    void report(std::string s) { m_out.push_back(std::move(s)); }

    void checkHeader()
    {
        TreeFile* tf = m_c.tf;
        uint8_t* p = blkget(m_c.bf, 0);
        if (!p) {
            report("header: block 0 cannot be read");
        } else {
            // The other header fields are not compared with memory, because the block may rightly
            // lag behind them until the next cbtflush or cbtclose. The check word is recomputed
            // from the block's own bytes, so it holds regardless of such changes.
            if (getU16le(p) != tf->blockSize)
                report(msg("header: block size on disk ", getU16le(p), " differs from ", tf->blockSize));
            if (headerCheckWord(p) != getU16le(p + 24))
                report(msg("header: check word ", hex4(getU16le(p + 24)), " should be ",
                           hex4(headerCheckWord(p))));
            blkunpin(m_c.bf, p);
        }
        for (auto [name, b] : {std::pair{"root", tf->root}, std::pair{"first leaf", tf->firstLeaf},
                               std::pair{"last leaf", tf->lastLeaf}, std::pair{"free chain", tf->freeChain}})
            if (b > tf->lastBlock)
                report(msg("header: ", name, " ", b, " lies past the last block ", tf->lastBlock));
        bool empty = tf->root == 0;
        if (empty && (tf->firstLeaf != 0 || tf->lastLeaf != 0 || tf->height != 0))
            report("header: an empty tree with leaves or height");
        if (!empty && (tf->firstLeaf == 0 || tf->lastLeaf == 0))
            report("header: a tree without first or last leaf");
    }

    int compareKey(const uint8_t* k, uint16_t l, const Bound& b) const
    {
        int r = m_c.compare(k, l, b.key.data(), uint16_t(b.key.size()));
        return r;
    }

    // Entry order: key, then record pointer.
    int compareEntry(const uint8_t* k, uint16_t l, int32_t rp, const Bound& b) const
    {
        int r = compareKey(k, l, b);
        // The comparison function may return any positive or negative number; callers of this get
        // exactly -1, 0 or 1. With equal keys the record pointers decide: 7 against 9 gives -1.
        if (r != 0)
            return r < 0 ? -1 : 1;
        return rp < b.rp ? -1 : rp > b.rp ? 1 : 0;
    }

    // The order of a node's entries, the sharing of equal keys and the
    // separators above it, reported entry by entry.  Each neighbour pair is
    // compared once (its key order gives both the entry order and whether
    // the keys are equal).  When every pair is in order, the entries below
    // `lo` can only be a leading run and those not below `hi` a trailing
    // one, so the separators are compared only up to the end of those runs;
    // otherwise every entry is compared with both.
    void checkEntries(uint32_t block, const NodeView& n, int cnt, const Bound* lo, const Bound* hi)
    {
        if (cnt <= 0)
            return;
        // Per entry: bit 0 out of order with its predecessor, bit 1 equal
        // key, bit 2 below `lo`, bit 3 not below `hi`.
        std::vector<uint8_t>& flags = m_flags;
        flags.assign(size_t(cnt), 0);
        bool sorted = true;
        for (int i = 1; i < cnt; ++i) {
            int r = m_c.compare(n.key(i), n.keyLength(i), n.key(i - 1), n.keyLength(i - 1));
            int order = r != 0 ? r
                               : (n.recptr(i) < n.recptr(i - 1)   ? -1
                                  : n.recptr(i) > n.recptr(i - 1) ? 1
                                                                  : 0);
            // An order of 0 means the same key with the same record pointer twice; it counts as
            // out of order because entries must strictly increase.
            if (order <= 0) {
                flags[size_t(i)] |= 1;
                sorted = false;
            }
            if (r == 0)
                flags[size_t(i)] |= 2;
        }
        auto below = [&](int i, const Bound& b) {
            return compareEntry(n.key(i), n.keyLength(i), n.recptr(i), b) < 0;
        };
        if (lo) {
            for (int i = 0; i < cnt; ++i) {
                // The lower bound is inclusive. With lo = ("m", 5) and sorted entries ("k", 1),
                // ("m", 4), ("m", 5), the first two are flagged and the third ends the loop.
                bool low = below(i, *lo);
                if (low)
                    flags[size_t(i)] |= 4;
                else if (sorted)
                    break;
            }
        }
        if (hi) {
            for (int i = cnt - 1; i >= 0; --i) {
                // The upper bound is exclusive: an entry equal to `hi` belongs under the next
                // child, so it is flagged. Going backwards, the first entry below `hi` ends the
                // loop if the node is sorted.
                bool high = !below(i, *hi);
                if (high)
                    flags[size_t(i)] |= 8;
                else if (sorted)
                    break;
            }
        }
        // Reporting waits for this second pass so that the lines come out in entry order, although
        // the `hi` flags were found from the end.
        for (int i = 0; i < cnt; ++i) {
            uint8_t f = flags[size_t(i)];
            if (i > 0) {
                if (f & 1)
                    report(msg("block ", block, ": entries ", i - 1, " and ", i, " are out of order"));
                bool equal = (f & 2) != 0;
                // Equal offsets mean shared bytes. Equal neighbours must share one stored key and
                // unequal ones must not, so the two conditions below cover both ways of breaking
                // that rule.
                bool shared = n.keyOffset(i) == n.keyOffset(i - 1);
                if (equal && !shared)
                    report(msg("block ", block, ": equal keys of entries ", i - 1, " and ", i,
                               " are stored twice"));
                if (shared && !equal)
                    report(msg("block ", block, ": entries ", i - 1, " and ", i,
                               " share the bytes of unequal keys"));
            }
            if (f & 4)
                report(msg("block ", block, ": entry ", i, " is smaller than the separator above it"));
            if (f & 8)
                report(
                    msg("block ", block, ": entry ", i, " is not smaller than the next separator above it"));
        }
    }

    // Checks the subtree under `block`, whose entries must lie in the range from `lo` up to but
    // not including `hi`. A null bound means no limit on that side, as on the tree's left and
    // right edges.
    void walk(uint32_t block, int depth, const Bound* lo, const Bound* hi)
    {
        if (block == 0 || block > m_c.tf->lastBlock) {
            report(msg("a child pointer ", block, " lies outside blocks 1 to ", m_c.tf->lastBlock));
            return;
        }
        if (depth >= kMaxDepth) {
            report(msg("block ", block, ": the tree is deeper than ", kMaxDepth, " levels"));
            return;
        }
        // Marks are set before descending, so a child pointer leading back to an ancestor, or two
        // parents sharing a child, stops here instead of recursing again.
        if (m_seen[block]) {
            report(msg("block ", block, " is reached twice"));
            return;
        }
        m_seen[block] = 1;
        Pin pin(m_c.bf);
        if (!pin.get(block)) {
            report(msg("block ", block, " cannot be read"));
            return;
        }
        // NodeView's keys may be read only after this test; an unsound node is left out of
        // m_levels and m_info, and its children are not visited.
        std::string fault = nodeFault(pin.data(), m_c.B);
        if (!fault.empty()) {
            report(msg("block ", block, " ", fault));
            return;
        }
        NodeView n(pin.data(), m_c.B);
        if (m_levels.size() <= size_t(depth))
            m_levels.resize(size_t(depth) + 1);
        // Children are visited from left to right, so each level's list ends up in the order its
        // sibling links should have. checkLevels depends on that.
        m_levels[size_t(depth)].push_back(block);
        m_info[block] = {n.prev(), n.next(), n.leaf, n.count()};
        int cnt = n.count();
        if (n.leaf) {
            // The first leaf reached sets the level that the other leaves are measured against.
            if (!m_leafDepth)
                m_leafDepth = depth;
            else if (*m_leafDepth != depth)
                report(
                    msg("leaf ", block, " lies on level ", depth, ", other leaves on level ", *m_leafDepth));
            if (cnt == 0)
                report(msg("leaf ", block, " is empty"));
        } else if (cnt < 0) {
            report(msg("inner node ", block, " has no child"));
            return;
        }
        checkEntries(block, n, cnt, lo, hi);
        if (n.leaf)
            return;
        // Copy what the children need before descending: the pin is dropped
        // so that a deep tree never holds more than one block.
        std::vector<uint32_t> children;
        std::vector<Bound> seps;
        // cnt separators divide cnt + 1 children, so children[i + 1] is the one to the right of
        // seps[i].
        children.push_back(n.first());
        for (int i = 0; i < cnt; ++i) {
            children.push_back(n.child(i));
            seps.push_back({{n.key(i), n.key(i) + n.keyLength(i)}, n.recptr(i)});
        }
        // The block was only read: unpinning it cannot lose a change, and
        // cbtcheck puts back whatever codes a failure would set.
        (void)pin.release(kCbtLocNone);
        for (size_t i = 0; i < children.size(); ++i) {
            // With separators s0 and s1 the three children get the ranges lo to s0, s0 to s1 and
            // s1 to hi. The pointers into seps stay valid because the vector no longer grows and
            // outlives the recursive calls.
            const Bound* clo = i == 0 ? lo : &seps[i - 1];
            const Bound* chi = i < seps.size() ? &seps[i] : hi;
            walk(children[i], depth + 1, clo, chi);
        }
    }

    void checkLevels()
    {
        TreeFile* tf = m_c.tf;
        // Height counts levels, not steps down: a root that is itself a leaf has height 1.
        if (tf->height != m_levels.size())
            report(msg("header: height ", tf->height, " but the tree has ", m_levels.size(), " levels"));
        for (size_t d = 0; d < m_levels.size(); ++d) {
            const auto& level = m_levels[d];
            for (size_t k = 0; k < level.size(); ++k) {
                const NodeInfo& info = m_info[level[k]];
                // A level listed as 4, 9, 7 requires block 9 to point back to 4 and on to 7, with
                // 0 at both outer ends. A node left out as unsound makes its neighbours' links
                // mismatch too.
                uint32_t wantPrev = k > 0 ? level[k - 1] : 0;
                uint32_t wantNext = k + 1 < level.size() ? level[k + 1] : 0;
                if (info.prev != wantPrev)
                    report(msg("block ", level[k], ": previous node ", info.prev, " should be ", wantPrev));
                if (info.next != wantNext)
                    report(msg("block ", level[k], ": next node ", info.next, " should be ", wantNext));
            }
        }
        // The deepest level is taken as the leaf list only if the first leaf found lies on it;
        // otherwise its ends say nothing about the header's first and last leaf.
        if (!m_levels.empty() && m_leafDepth && size_t(*m_leafDepth) + 1 == m_levels.size()) {
            const auto& leaves = m_levels.back();
            if (tf->firstLeaf != leaves.front())
                report(msg("header: first leaf ", tf->firstLeaf, " should be ", leaves.front()));
            if (tf->lastLeaf != leaves.back())
                report(msg("header: last leaf ", tf->lastLeaf, " should be ", leaves.back()));
        }
    }

    void checkFreeChain()
    {
        TreeFile* tf = m_c.tf;
        uint32_t b = tf->freeChain;
        while (b != 0) {
            if (b > tf->lastBlock) {
                report(msg("free chain: block ", b, " lies past the last block"));
                return;
            }
            // Catches a block that the tree also uses as well as a chain that loops. As each step
            // marks a new block, the loop ends after at most lastBlock steps.
            if (m_seen[b]) {
                report(msg("free chain: block ", b, " is already in use or on the chain"));
                return;
            }
            m_seen[b] = 2;
            Pin pin(m_c.bf);
            if (!pin.get(b)) {
                report(msg("free chain: block ", b, " cannot be read"));
                return;
            }
            if (getU32le(pin.data()) != 0)
                report(msg("free chain: block ", b, " is not marked free"));
            // The link to the next free block is at offset 4. It is followed even when the block
            // is not marked free, so the rest of the chain is still checked.
            b = getU32le(pin.data() + 4);
        }
    }

    void checkCursors()
    {
        for (BTREE* h = cbtState().handles; h; h = h->link) {
            // The handle list covers every open file; handles on the same file share one TreeFile,
            // so comparing pointers is enough.
            if (h->tree != m_c.tf)
                continue;
            for (auto [what, pos] : {std::pair{"cursor", &h->cursor}, std::pair{"mark", &h->mark}}) {
                if (pos->state != kCbtOnEntry)
                    continue;
                auto it = m_info.find(pos->block);
                // Since m_info holds only the nodes the walk accepted, a position on a damaged or
                // unreachable leaf is reported as well.
                if (it == m_info.end() || !it->second.leaf || pos->index < 0 ||
                    pos->index >= it->second.count)
                    report(msg("a ", what, " lies on block ", pos->block, " entry ", pos->index,
                               ", which is no entry of a leaf"));
            }
        }
    }

    Ctx& m_c;
    std::vector<std::string>& m_out;
    std::vector<uint8_t> m_seen;
    std::vector<std::vector<uint32_t>> m_levels;
    std::map<uint32_t, NodeInfo> m_info;
    std::optional<int> m_leafDepth;
    std::vector<uint8_t> m_flags;  // checkEntries' working list, kept between nodes
};

}  // namespace

std::vector<std::string> cbtcheck(BTREE* bt)
{
    // Saved before checkHandle, which sets the codes when it refuses a handle. They are put back
    // in that case too, so the caller learns of the refusal only from the returned list.
    int16_t op = cbtoperation;
    int16_t err = cbterror;
    int16_t loc = cbtlocation;
    std::vector<std::string> out;
    if (checkHandle(bt) != 1) {
        out.push_back("the handle is not open");
    } else {
        Ctx c(bt);
        Checker(c, out).run();
    }
    cbtoperation = op;
    cbterror = err;
    cbtlocation = loc;
    return out;
}

}  // namespace kinfold::btree
