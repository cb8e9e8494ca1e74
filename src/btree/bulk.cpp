// cbtbulkinsert: adds many entries at once by writing the whole tree anew,
// bottom-up, beside the old file and renaming it over the old one.
//
// The new file has the format every reader knows: the header block, then
// the leaves from left to right (blocks 1 to L), then each inner level from
// left to right, the root last; the free chain is empty.  Leaves and inner
// nodes are filled up to kFillBytes of each block, so that the next insert
// into a node usually fits there or in a neighbour without a split.  Equal
// neighbours share their key bytes as single inserts make them share: every
// entry of a run of equal keys holds the bytes of the run's first entry,
// across leaf boundaries too, and a separator holds the bytes of the leaf
// entry it was copied from.
//
// Crash safety: until the rename the old file is untouched on the disk, and
// the new one is complete and committed before it takes the old one's name
// (the folder is committed after the rename).  A kill at any moment leaves
// the old index or the whole new one.
#include "btree/cbtint.h"
#include "btree/coding.h"
#include "btree/fileio.h"
#include "btree/node.h"

#include <algorithm>
#include <cstring>

namespace kinfold::btree {

namespace {

inline constexpr int kHeaderBytes = 26;

// Bytes of a block a new node may use: 7/8 of it, so that about two typical
// entries still fit before the node must shift or split.
int fillBytes(uint16_t B)
{
    return int(B) - int(B) / 8;
}

// Writes the new file's blocks in order through one large buffer.
class BlockWriter {
public:
    BlockWriter(int handle, uint16_t B) : m_handle(handle), m_B(B) { m_buf.reserve(size_t(B) * kBlocks); }

    // Appends block `block`, which must be the next one of the file.
    [[nodiscard]] bool put(uint32_t block, const uint8_t* data)
    {
        if (m_buf.empty())
            m_first = block;
        else if (block != m_first + m_buf.size() / m_B)
            return false;
        m_buf.insert(m_buf.end(), data, data + m_B);
        return m_buf.size() < size_t(m_B) * kBlocks || flush();
    }
    [[nodiscard]] bool flush()
    {
        if (m_buf.empty())
            return true;
        uint64_t at = uint64_t(m_first) * m_B;
        bool ok = io::fileSystem().writeAt(m_handle, at, m_buf.data(), m_buf.size()) == int64_t(m_buf.size());
        m_buf.clear();
        return ok;
    }

private:
    static constexpr size_t kBlocks = 256;
    int m_handle;
    uint16_t m_B;
    uint32_t m_first = 0;
    std::vector<uint8_t> m_buf;
};

// The first entry under each node of a level, with the node's block: the
// separators of the level above.  Keys in one arena.
struct SeparatorList {
    struct Item {
        uint32_t offset;
        uint16_t length;
        int32_t rp;
        uint32_t block;
    };
    std::vector<uint8_t> bytes;
    std::vector<Item> items;

    void add(const uint8_t* key, uint16_t len, int32_t rp, uint32_t block)
    {
        items.push_back({uint32_t(bytes.size()), len, rp, block});
        bytes.insert(bytes.end(), key, key + len);
    }
    const uint8_t* key(size_t i) const { return bytes.data() + items[i].offset; }
};

// Lays out one node from its entries (given in order, each with whether it
// shares the previous entry's key bytes) into a block image.
class NodeImage {
public:
    NodeImage(uint16_t B, bool leaf) : m_B(B), m_leaf(leaf), m_es(leaf ? kLeafEntry : kInnerEntry) {}

    void reset()
    {
        m_slots.clear();
        m_keys.clear();
        m_count = 0;
    }
    int count() const { return m_count; }
    int used() const { return kNodeHead + m_count * m_es + int(m_keys.size()); }
    // Bytes the entry adds.
    int need(uint16_t len, bool shared) const { return m_es + (shared ? 0 : len); }

    void add(const uint8_t* key, uint16_t len, int32_t rp, uint32_t child, bool shared)
    {
        uint8_t slot[kInnerEntry] = {};
        uint16_t off = shared && m_count > 0 ? m_lastOffset : uint16_t(m_keys.size());
        if (!(shared && m_count > 0))
            m_keys.insert(m_keys.end(), key, key + len);
        m_lastOffset = off;
        putU16le(slot, off);  // relative to the key area for now
        putU16le(slot + 2, len);
        putI32le(slot + 4, rp);
        if (!m_leaf)
            putU32le(slot + 8, child);
        m_slots.insert(m_slots.end(), slot, slot + m_es);
        ++m_count;
    }

    // The block: head (first field, links, count, key-area start), slots
    // with their key offsets made absolute, keys ending at B, zeros between.
    void render(uint8_t* p, uint32_t first, uint32_t prev, uint32_t next) const
    {
        std::memset(p, 0, m_B);
        int start = int(m_B) - int(m_keys.size());
        putU32le(p, first);
        putU32le(p + 4, prev);
        putU32le(p + 8, next);
        putI16le(p + 12, int16_t(m_count));
        putU16le(p + 14, uint16_t(start));
        std::memcpy(p + kNodeHead, m_slots.data(), m_slots.size());
        for (int i = 0; i < m_count; ++i) {
            uint8_t* s = p + kNodeHead + i * m_es;
            putU16le(s, uint16_t(getU16le(s) + start));
        }
        if (!m_keys.empty())
            std::memcpy(p + start, m_keys.data(), m_keys.size());
    }

private:
    uint16_t m_B;
    bool m_leaf;
    int m_es;
    int m_count = 0;
    uint16_t m_lastOffset = 0;
    std::vector<uint8_t> m_slots;
    std::vector<uint8_t> m_keys;
};

// Writes the leaf level from entries given in order, one at a time.
class LeafLevel {
public:
    LeafLevel(Ctx& c, BlockWriter& w, SeparatorList& seps)
        : m_c(c), m_w(w), m_seps(seps), m_node(c.B, true), m_pending(c.B)
    {}

    // Adds the next entry; `equal` says that its key compares equal to the
    // previous entry's, whose stored bytes (`runKey`) it then holds.
    [[nodiscard]] bool add(const uint8_t* key, uint16_t len, int32_t rp, bool equal)
    {
        bool shared = equal && m_node.count() > 0;
        if (m_node.count() > 0 && m_node.used() + m_node.need(len, shared) > fillBytes(m_c.B)) {
            if (!finishNode())
                return false;
            shared = false;
        }
        if (m_node.count() == 0)
            m_seps.add(key, len, rp, m_next);
        m_node.add(key, len, rp, 0, shared);
        return true;
    }

    // Writes the last leaf.
    [[nodiscard]] bool finish()
    {
        if (m_node.count() > 0 && !finishNode())
            return false;
        return writePending(0);
    }
    uint32_t leaves() const { return m_next - 1; }

private:
    // The node being filled becomes block m_next; the one before it is
    // written now that its next leaf is known.
    [[nodiscard]] bool finishNode()
    {
        if (!writePending(m_next))
            return false;
        uint32_t self = m_next++;
        m_node.render(m_pending.data(), kLeafMark, self > 1 ? self - 1 : 0, 0);
        m_pendingBlock = self;
        m_node.reset();
        return true;
    }
    [[nodiscard]] bool writePending(uint32_t next)
    {
        if (m_pendingBlock == 0)
            return true;
        putU32le(m_pending.data() + 8, next);
        uint32_t b = m_pendingBlock;
        m_pendingBlock = 0;
        return m_w.put(b, m_pending.data());
    }

    Ctx& m_c;
    BlockWriter& m_w;
    SeparatorList& m_seps;
    NodeImage m_node;
    std::vector<uint8_t> m_pending;
    uint32_t m_pendingBlock = 0;
    uint32_t m_next = 1;
};

// Writes one inner level over `children` (blocks m0 onward) and returns the
// separators of the level above in `up`.  Every node gets at least one
// separator when the block allows it.
[[nodiscard]] bool writeInnerLevel(Ctx& c, BlockWriter& w, const SeparatorList& children, uint32_t& nextBlock,
                                   SeparatorList& up)
{
    size_t m = children.items.size();
    int limit = fillBytes(c.B);
    // Node boundaries: each node takes children [start, end).
    std::vector<size_t> starts;
    int used = 0;
    for (size_t i = 0; i < m; ++i) {
        bool shared = !starts.empty() && i > starts.back() + 1 &&
                      c.compare(children.key(i), children.items[i].length, children.key(i - 1),
                                children.items[i - 1].length) == 0;
        int need = kInnerEntry + (shared ? 0 : children.items[i].length);
        // A node's first separator may use the whole block, so every node
        // has two children where one separator fits, and each level is at
        // most half as wide as the one below it.
        bool first = !starts.empty() && i == starts.back() + 1;
        if (starts.empty() || used + need > (first ? int(c.B) : limit)) {
            starts.push_back(i);
            used = kNodeHead;
        } else {
            used += need;
        }
    }
    // A last node with child 0 alone takes a child from the node before it,
    // or moves into it when that one has only one separator and room.
    if (starts.size() >= 2 && starts.back() == m - 1) {
        size_t prevStart = starts[starts.size() - 2];
        if (m - 1 - prevStart >= 3) {
            --starts.back();
        } else {
            int prevUsed = kNodeHead;
            for (size_t i = prevStart + 1; i < m; ++i)
                prevUsed += kInnerEntry + children.items[i].length;
            if (prevUsed <= int(c.B))
                starts.pop_back();
        }
    }
    NodeImage node(c.B, false);
    std::vector<uint8_t> image(c.B);
    uint32_t first = nextBlock;
    for (size_t k = 0; k < starts.size(); ++k) {
        size_t s = starts[k];
        size_t e = k + 1 < starts.size() ? starts[k + 1] : m;
        node.reset();
        for (size_t i = s + 1; i < e; ++i) {
            bool shared = i > s + 1 && c.compare(children.key(i), children.items[i].length,
                                                 children.key(i - 1), children.items[i - 1].length) == 0;
            node.add(children.key(i), children.items[i].length, children.items[i].rp, children.items[i].block,
                     shared);
        }
        uint32_t self = first + uint32_t(k);
        node.render(image.data(), children.items[s].block, k > 0 ? self - 1 : 0,
                    k + 1 < starts.size() ? self + 1 : 0);
        if (!w.put(self, image.data()))
            return false;
        up.add(children.key(s), children.items[s].length, children.items[s].rp, self);
    }
    nextBlock = first + uint32_t(starts.size());
    return true;
}

// Reads the entries of the current tree in order, leaf by leaf, through the
// pool (so changes not yet written are seen).
class TreeReader {
public:
    explicit TreeReader(Ctx& c) : m_c(c), m_leaf(c.B), m_block(c.tf->firstLeaf) {}

    // 1 with the next entry (valid until the next call), 0 at the end, -1
    // for a block that cannot be read or is no sound leaf.
    int next(const uint8_t*& key, uint16_t& len, int32_t& rp)
    {
        while (m_index >= m_count) {
            if (m_block == 0)
                return 0;
            if (m_block > m_c.tf->lastBlock || ++m_steps > uint64_t(m_c.tf->lastBlock))
                return cbtfail(kCbtErrDamaged, kCbtLocBulkBuild);
            Pin pin(m_c.bf);
            if (!pin.get(m_block))
                return cbtfail(kCbtErrRead, kCbtLocBulkBuild);
            std::memcpy(m_leaf.data(), pin.data(), m_c.B);
            if (pin.release(kCbtLocBulkBuild) != 1)
                return -1;
            NodeView n(m_leaf.data(), m_c.B);
            if (!n.leaf || !nodeIsSound(m_leaf.data(), m_c.B))
                return cbtfail(kCbtErrDamaged, kCbtLocBulkBuild);
            m_count = n.count();
            m_index = 0;
            m_block = n.next();
        }
        NodeView n(m_leaf.data(), m_c.B);
        key = n.key(m_index);
        len = n.keyLength(m_index);
        rp = n.recptr(m_index);
        ++m_index;
        return 1;
    }

private:
    Ctx& m_c;
    std::vector<uint8_t> m_leaf;
    uint32_t m_block;
    int m_count = 0;
    int m_index = 0;
    uint64_t m_steps = 0;
};

std::string folderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An entry remembered across the rebuild: a cursor or mark on it is put
// back on the same entry of the new tree.
struct SavedPosition {
    BTREE* bt;
    bool mark;
    std::vector<uint8_t> key;
    int32_t rp;
};

// Reads the key and record pointer of a leaf position.
bool readEntryAt(Ctx& c, const Position& pos, SavedPosition& out)
{
    Pin pin(c.bf);
    if (!pin.get(pos.block))
        return false;
    NodeView n(pin.data(), c.B);
    if (!n.leaf || pos.index < 0 || pos.index >= n.count() || !entryInBounds(n, pos.index))
        return false;
    out.key.assign(n.key(pos.index), n.key(pos.index) + n.keyLength(pos.index));
    out.rp = n.recptr(pos.index);
    return pin.release(kCbtLocBulkSwap) == 1;
}

// Writes the merged entries of the tree and the source into the file at
// `path` (emptied first) and commits it.  The header fields of the new tree
// are left in `out`.  1 or -1.
[[nodiscard]] int writeNewFile(Ctx& c, const std::string& path, CbtBulkNext next, void* context, bool dups,
                               uint64_t& refused, TreeFile& out)
{
    io::FileSystem& fs = io::fileSystem();
    int h = fs.open(path, io::OpenMode::CreateTruncate);
    if (h < 0)
        return cbtfail(kCbtErrCreate, kCbtLocBulkBuild);
    struct Closer {
        io::FileSystem& fs;
        int h;
        ~Closer()
        {
            if (h >= 0)
                fs.close(h);
        }
    } closer{fs, h};

    const uint16_t B = c.B;
    const int maxKey = maxKeyLength(B);
    BlockWriter w(h, B);
    SeparatorList seps;
    LeafLevel leaves(c, w, seps);
    TreeReader tree(c);

    const uint8_t* ek = nullptr;
    uint16_t el = 0;
    int32_t erp = 0;
    int haveE = tree.next(ek, el, erp);
    if (haveE < 0)
        return -1;
    const uint8_t* nk = nullptr;
    uint16_t nl = 0;
    int32_t nrp = 0;
    int haveN = next(context, &nk, &nl, &nrp);
    if (haveN < 0)
        return cbtfail(kCbtErrRead, kCbtLocBulkBuild);

    std::vector<uint8_t> runKey;   // the stored bytes of the current run
    std::vector<uint8_t> lastNew;  // the previous source key, for the order check
    int32_t lastNewRp = 0;
    bool haveLastNew = false;
    bool haveRun = false;
    int32_t lastRp = 0;
    uint64_t total = 0;
    // The last entry emitted was the previous source key (lastNew): the
    // order check of the next source key then tells whether it equals the
    // run's key, which saves a compare per key.
    bool lastEmittedNew = false;

    // `knownEqual`: 1 or 0 when the caller knows whether the key equals the
    // run's key, -1 when it does not.
    auto emit = [&](const uint8_t* key, uint16_t len, int32_t rp, int knownEqual) -> bool {
        bool equal =
            haveRun && (knownEqual >= 0 ? knownEqual == 1
                                        : c.compare(key, len, runKey.data(), uint16_t(runKey.size())) == 0);
        if (!equal)
            runKey.assign(key, key + len);
        haveRun = true;
        lastRp = rp;
        ++total;
        return leaves.add(runKey.data(), uint16_t(runKey.size()), rp, equal);
    };

    while (haveE == 1 || haveN == 1) {
        bool takeNew = haveN == 1;
        int order = 0;
        if (haveE == 1 && haveN == 1) {
            order = c.compare(nk, nl, ek, el);
            if (order == 0)
                order = nrp < erp ? -1 : (nrp > erp ? 1 : 0);
            takeNew = order <= 0;
        }
        if (!takeNew) {
            lastEmittedNew = false;
            if (!emit(ek, el, erp, -1))
                return cbtfail(kCbtErrWrite, kCbtLocBulkBuild);
            haveE = tree.next(ek, el, erp);
            if (haveE < 0)
                return -1;
            continue;
        }
        // The source must come in the tree's order.
        int sinceLast = 1;
        if (haveLastNew) {
            sinceLast = c.compare(nk, nl, lastNew.data(), uint16_t(lastNew.size()));
            if (sinceLast < 0 || (sinceLast == 0 && nrp < lastNewRp))
                return cbtfail(kCbtErrDamaged, kCbtLocBulkBuild);
        }
        lastNew.assign(nk, nk + nl);
        lastNewRp = nrp;
        haveLastNew = true;
        bool equalRun =
            haveRun && (lastEmittedNew ? sinceLast == 0
                                       : c.compare(nk, nl, runKey.data(), uint16_t(runKey.size())) == 0);
        // What cbtinsert would refuse is left out and counted.
        bool refuse = false;
        if (int(nl) > maxKey) {
            refuse = true;
        } else if (haveE == 1 && order == 0) {
            refuse = true;
            cbterror = kCbtErrDuplicateEntry;
        } else if (equalRun && nrp == lastRp) {
            refuse = true;
            cbterror = kCbtErrDuplicateEntry;
        } else if (!dups && (equalRun || (haveE == 1 && c.compare(nk, nl, ek, el) == 0))) {
            refuse = true;
            cbterror = kCbtErrDuplicateKey;
        }
        if (refuse) {
            lastEmittedNew = false;
            ++refused;
        } else if (!emit(nk, nl, nrp, equalRun ? 1 : 0)) {
            return cbtfail(kCbtErrWrite, kCbtLocBulkBuild);
        } else {
            lastEmittedNew = true;
        }
        haveN = next(context, &nk, &nl, &nrp);
        if (haveN < 0)
            return cbtfail(kCbtErrRead, kCbtLocBulkBuild);
    }
    if (!leaves.finish())
        return cbtfail(kCbtErrWrite, kCbtLocBulkBuild);

    out.blockSize = B;
    out.freeChain = 0;
    if (total == 0) {
        out.root = out.lastBlock = out.firstLeaf = out.lastLeaf = 0;
        out.height = 0;
    } else {
        uint32_t nextBlock = leaves.leaves() + 1;
        out.firstLeaf = 1;
        out.lastLeaf = leaves.leaves();
        out.height = 1;
        SeparatorList level = std::move(seps);
        while (level.items.size() > 1) {
            SeparatorList up;
            if (!writeInnerLevel(c, w, level, nextBlock, up))
                return cbtfail(kCbtErrWrite, kCbtLocBulkBuild);
            level = std::move(up);
            ++out.height;
        }
        out.root = level.items.front().block;
        out.lastBlock = nextBlock - 1;
    }
    if (!w.flush())
        return cbtfail(kCbtErrWrite, kCbtLocBulkBuild);
    std::vector<uint8_t> header(B, 0);
    encodeHeader(out, header.data());
    if (fs.writeAt(h, 0, header.data(), B) != int64_t(B))
        return cbtfail(kCbtErrWrite, kCbtLocBulkBuild);
    if (!fs.sync(h))
        return cbtfail(kCbtErrFlush, kCbtLocBulkBuild);
    closer.h = -1;
    if (!fs.close(h))
        return cbtfail(kCbtErrWrite, kCbtLocBulkBuild);
    return 1;
}

}  // namespace

int cbtbulkinsert(BTREE* bt, CbtBulkNext next, void* context, bool duplicatesAllowed, uint64_t* refused)
{
    cbtoperation = kCbtOpBulkInsert;
    if (checkHandle(bt) != 1 || checkWritable(bt) != 1)
        return -1;
    uint64_t refusedCount = 0;
    if (refused)
        *refused = 0;
    Ctx c(bt);
    TreeFile* tf = c.tf;
    CbtState& s = cbtState();
    io::FileSystem& fs = io::fileSystem();
    const std::string temp = tf->name + ".NEW";

    // Where every cursor and mark on the file stands, by entry.
    std::vector<SavedPosition> saved;
    for (BTREE* h = s.handles; h; h = h->link) {
        if (h->tree != tf)
            continue;
        for (bool mark : {false, true}) {
            const Position& pos = mark ? h->mark : h->cursor;
            if (pos.state != kCbtOnEntry)
                continue;
            SavedPosition sp{h, mark, {}, 0};
            if (!readEntryAt(c, pos, sp))
                return cbtfail(kCbtErrBadIndex, kCbtLocBulkSwap);
            saved.push_back(std::move(sp));
        }
    }

    TreeFile built;
    if (writeNewFile(c, temp, next, context, duplicatesAllowed, refusedCount, built) != 1) {
        int16_t err = cbterror, loc = cbtlocation;
        fs.remove(temp);
        return cbtfail(err, loc);
    }
    int16_t refusal = cbterror;

    // The old file goes with its buffers; the new one takes its name.
    if (blkclose(tf->file) != 1) {
        tf->file = blkopen(tf->name, s.pool);
        fs.remove(temp);
        return cbtfail(kCbtErrCloseFile, kCbtLocBulkSwap);
    }
    tf->file = nullptr;
    bool renamed = fs.renameReplace(temp, tf->name);
    if (!renamed)
        fs.remove(temp);
    tf->file = blkopen(tf->name, s.pool);
    if (!tf->file)
        return cbtfail(kCbtErrOpen, kCbtLocBulkSwap);
    if (!renamed)
        return cbtfail(kCbtErrWrite, kCbtLocBulkSwap);
    tf->root = built.root;
    tf->lastBlock = built.lastBlock;
    tf->firstLeaf = built.firstLeaf;
    tf->lastLeaf = built.lastLeaf;
    tf->freeChain = built.freeChain;
    tf->height = built.height;
    uint8_t header[kHeaderBytes];
    encodeHeader(*tf, header);
    std::memcpy(tf->diskHeader, header, kHeaderBytes);
    ++tf->changes;
    bool synced = fs.syncDirectory(folderOf(tf->name));

    // Cursors and marks on entries move to the same entries in the new tree.
    for (BTREE* h = s.handles; h; h = h->link)
        if (h->tree == tf) {
            if (h->cursor.state == kCbtOnEntry)
                h->cursor = {kCbtBeforeFirst, kNoBlock, -1};
            if (h->mark.state == kCbtOnEntry)
                h->mark = {kCbtBeforeFirst, kNoBlock, -1};
        }
    for (SavedPosition& sp : saved) {
        Position keep = sp.bt->cursor;
        int32_t rp = sp.rp;
        if (cbtfindexact(sp.bt, sp.key.data(), uint16_t(sp.key.size()), &rp) != kCbtFoundEqual) {
            cbtoperation = kCbtOpBulkInsert;
            return cbtfail(kCbtErrNotFound, kCbtLocBulkSwap);
        }
        if (sp.mark) {
            sp.bt->mark = sp.bt->cursor;
            sp.bt->cursor = keep;
        }
    }
    cbtoperation = kCbtOpBulkInsert;
    if (!synced)
        return cbtfail(kCbtErrFlush, kCbtLocBulkSwap);
    if (refused)
        *refused = refusedCount;
    cbterror = refusedCount ? refusal : int16_t(kCbtErrNone);
    cbtlocation = refusedCount ? int16_t(kCbtLocInsertNode) : int16_t(kCbtLocNone);
    return 1;
}

}  // namespace kinfold::btree
