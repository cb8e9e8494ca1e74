// isamcheck: the consistency of a database's two files with each other.
//
// The data file is walked block by block from its data start, read in
// pieces.  The index file's tree is checked and walked along its leaves
// through a read-only handle of its own, so the positions of the database's
// indexes are not touched.  Every walk is bounded by the files' sizes: damage
// of any kind ends in a report, never in a loop or in memory out of
// proportion to the files.  Its entries are then checked in three parts: the
// catalogue against the open database's indexes, every index against the
// live records, and the free-space map against the free blocks.  The indexes
// are checked one at a time, each from its own walks over the data file and
// the leaves, so the memory held is that of one index's keys (twice), never
// the data file or every index at once.  Nothing is written.
#include "isamdb.h"

#include "btree/coding.h"
#include "btree/fileio.h"
#include "pagecache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace kinfold::isam {

using namespace btree;
using namespace detail;

namespace {

// At most this many lines per kind of problem, then a count of the rest.
constexpr int kMaxLinesPerKind = 20;

struct Block {
    uint32_t address;
    int16_t word;
};

struct Entry {
    std::vector<uint8_t> key;
    int32_t pointer;
};

// Keys with their record pointers, their bytes kept one after the other in
// pieces of kChunk bytes: a few bytes besides the key's own per entry, and
// no key is ever moved once added (a growing list copies only its refs).
class KeyList {
public:
    struct Ref {
        const uint8_t* key;
        uint16_t length;
        int32_t pointer;
    };
    void reserve(std::size_t entries) { m_refs.reserve(entries); }
    // Empties the list but keeps its memory for the next index's keys:
    // memory given back would have to be mapped and cleared again.
    void clear()
    {
        m_refs.clear();
        m_current = 0;
        m_used = 0;
    }
    void add(const uint8_t* key, uint16_t length, int32_t pointer)
    {
        if (m_current == m_chunks.size() || kChunk - m_used < length) {
            if (m_current < m_chunks.size())
                ++m_current;
            if (m_current == m_chunks.size() || length > kChunk)
                m_chunks.insert(m_chunks.begin() + std::ptrdiff_t(m_current),
                                std::make_unique<uint8_t[]>(std::max<std::size_t>(kChunk, length)));
            m_used = 0;
        }
        uint8_t* to = m_chunks[m_current].get() + m_used;
        std::memcpy(to, key, length);
        m_used += length;
        m_refs.push_back({to, length, pointer});
    }
    const uint8_t* key(const Ref& r) const { return r.key; }
    std::vector<Ref>& refs() { return m_refs; }
    const std::vector<Ref>& refs() const { return m_refs; }

private:
    static constexpr std::size_t kChunk = std::size_t(1) << 20;
    std::vector<std::unique_ptr<uint8_t[]>> m_chunks;
    std::size_t m_current = 0;  // the chunk being filled
    std::size_t m_used = 0;     // bytes of it filled
    std::vector<Ref> m_refs;
};

std::string hex(const uint8_t* bytes, std::size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

std::string hex(const std::vector<uint8_t>& bytes)
{
    return hex(bytes.data(), bytes.size());
}

class Reporter {
public:
    explicit Reporter(IsamCheckReport& report) : m_report(report) {}
    ~Reporter()
    {
        for (const auto& [kind, extra] : m_extra)
            m_report.problems.push_back(kind + ": " + std::to_string(extra) + " more like the above");
    }
    void add(const std::string& kind, const std::string& text)
    {
        int& n = m_count[kind];
        if (++n <= kMaxLinesPerKind)
            m_report.problems.push_back(text);
        else
            ++m_extra[kind];
    }

private:
    IsamCheckReport& m_report;
    std::map<std::string, int> m_count;
    std::map<std::string, int> m_extra;
};

// Bytes of the data file at any offset, read in pieces of kPiece bytes (or
// one block's length, when longer), so a walk holds one piece at a time.
class PieceReader {
public:
    static constexpr std::size_t kPiece = std::size_t(1) << 20;
    PieceReader(int handle, uint64_t size) : m_handle(handle), m_size(size) {}
    // The n bytes at `at` (at + n within the file), or nullptr when they
    // cannot be read.
    const uint8_t* at(uint64_t at, std::size_t n)
    {
        if (at >= m_start && at + n <= m_start + m_piece.size())
            return m_piece.data() + (at - m_start);
        std::size_t want = std::size_t(std::min<uint64_t>(std::max(kPiece, n), m_size - at));
        m_piece.resize(want);
        m_start = at;
        if (io::fileSystem().readAt(m_handle, at, m_piece.data(), want) != int64_t(want)) {
            m_piece.clear();
            return nullptr;
        }
        return m_piece.data();
    }

private:
    int m_handle;
    uint64_t m_size;
    uint64_t m_start = 0;
    std::vector<uint8_t> m_piece;
};

// Walks the data file's chain of blocks in storage order, calling
// visit(block, payload) for each (the payload is the block's bytes after its
// length word, valid during the call).  Returns false when the file cannot
// be read; problems with the chain itself go to `problems` (kind "data") and
// end the walk, as they end every walk over the same file.
template <typename Visit>
bool walkChain(const ISAMDB& db, std::vector<std::string>* problems, Visit&& visit)
{
    // The data's length: a file with reserved space behind its data is longer
    // on the disk (pagecache.h).
    int64_t size = fileLength(db.data);
    if (size < 0)
        return false;
    auto report = [&](std::string text) {
        if (problems)
            problems->push_back(std::move(text));
    };
    PieceReader reader(db.data.handle, uint64_t(size));
    uint64_t pos = db.data.fields.dataStart;
    uint64_t end = uint64_t(size);
    while (pos < end) {
        if (pos + 2 > end) {
            report("data file: a stray byte after the last block at " + std::to_string(pos));
            break;
        }
        const uint8_t* w = reader.at(pos, 2);
        if (!w)
            return false;
        int16_t word = getI16le(w);
        if (word == 0) {
            report("data file: a length word of 0 at " + std::to_string(pos) + " hides the " +
                   std::to_string(end - pos - 2) + " bytes after it");
            break;
        }
        uint64_t length = word < 0 ? uint64_t(-int(word)) : uint64_t(word);
        if (pos + 2 + length > end) {
            report("data file: the block at " + std::to_string(pos) + " (length word " +
                   std::to_string(word) + ") runs past the end of the file");
            break;
        }
        const uint8_t* payload = nullptr;
        if (word > 0 && !(payload = reader.at(pos + 2, std::size_t(length))))
            return false;
        visit(Block{uint32_t(pos), word}, payload);
        pos += 2 + length;
    }
    return true;
}

std::string indexLabel(const ISAMINDEX& index)
{
    return "index \"" + index.def.name + "\"";
}

// What the tree level said of its last failure, for a report line.
std::string cbtErrorText()
{
    return " (cbt error " + std::to_string(cbterror) + ")";
}

// The entries of the index file's tree that are not keys of an index,
// sorted by what they are, and how many keys each index number has.
struct TreeEntries {
    std::vector<Entry> catalogue;
    std::map<int, std::size_t> keyCounts;  // by index number
    std::map<uint32_t, int32_t> addressEntries;
    std::multiset<std::pair<uint32_t, uint16_t>> sizeEntries;  // (address, size)
};

// Sorts one entry of the tree into `entries`; the context of cbtwalkleaves.
struct EntrySorter {
    TreeEntries& entries;
    Reporter& out;

    static void visit(void* context, const uint8_t* key, uint16_t length, int32_t rp)
    {
        static_cast<EntrySorter*>(context)->add(key, length, rp);
    }

    void add(const uint8_t* key, uint16_t length, int32_t rp)
    {
        if (length == 0) {
            out.add("entry", "index file: an entry with an empty key");
            return;
        }
        uint8_t first = key[0];
        if (first == kCatalogueByte) {
            entries.catalogue.push_back({std::vector<uint8_t>(key, key + length), rp});
        } else if (first == kAddressEntryTag) {
            if (length != kAddressKeyLength) {
                out.add("entry", "free-space map: an address entry of " + std::to_string(length) + " bytes");
                return;
            }
            entries.addressEntries[getU32be(key + 1)] = rp;
        } else if (first == kSizeEntryTag) {
            if (length != kSizeKeyLength) {
                out.add("entry", "free-space map: a size entry of " + std::to_string(length) + " bytes");
                return;
            }
            entries.sizeEntries.insert({uint32_t(rp), getU16be(key + 1)});
        } else {
            ++entries.keyCounts[first];
        }
    }
};

// The keys of one index number, in the order the leaves hold them.
struct KeyCollector {
    int number;
    KeyList& keys;

    static void visit(void* context, const uint8_t* key, uint16_t length, int32_t rp)
    {
        auto* c = static_cast<KeyCollector*>(context);
        if (length > 0 && key[0] == c->number)
            c->keys.add(key, length, rp);
    }
};

// The tree: its own check, then every entry, read along the leaf level
// through the handle `bt`.  The walk visits each leaf once and stops at the
// first leaf it cannot trust (a cycle, a block past the file, a broken back
// link), so whatever the file holds it ends, holding at most the entries of
// the file's own blocks.  Problems with the walk itself or with an entry's
// shape are reported.
TreeEntries checkTree(BTREE* bt, Reporter& out)
{
    for (const std::string& p : cbtcheck(bt))
        out.add("tree", "index file: " + p);

    TreeEntries entries;
    EntrySorter sorter{entries, out};
    std::string damage = cbtwalkleaves(bt, EntrySorter::visit, &sorter);
    if (!damage.empty())
        out.add("walk", "index file: the walk of its entries stopped: " + damage);
    return entries;
}

// The catalogue against the indexes of the open database.
void checkCatalogue(const ISAMDB& db, const std::vector<Entry>& catalogue, Reporter& out)
{
    const FieldList& fields = db.data.fields;
    std::set<int> catalogued;
    for (const Entry& c : catalogue) {
        auto text = parseCatalogueEntry(c.key.data(), c.key.size());
        auto def = text ? defineIndex(c.pointer, *text, fields) : std::nullopt;
        if (!def) {
            out.add("catalogue", "catalogue: the entry " + hex(c.key) + " does not parse");
            continue;
        }
        const ISAMINDEX* known = nullptr;
        for (const auto& i : db.indexes)
            if (i->def.number == c.pointer)
                known = i.get();
        if (!known || !equalNoCase(known->def.name, def->name))
            out.add("catalogue", "catalogue: index \"" + def->name + "\" (number " +
                                     std::to_string(c.pointer) + ") is not an index of the open database");
        catalogued.insert(c.pointer);
    }
    for (const auto& i : db.indexes)
        if (!catalogued.count(i->def.number))
            out.add("catalogue", "catalogue: no entry for " + indexLabel(*i));
}

// Whether every key of `want` has exactly one entry in `have` with the same
// record pointer and a key `order` finds equal, and `have` holds nothing
// else.  Then the sorted merge of the two lists would pair every entry and
// report nothing, so its sorts are not needed.  `want` comes from a walk
// over the data file, in increasing record pointers; `have` is matched to
// it through a list of its pointers sorted once, which costs far less than
// sorting the keys.
template <typename Order>
bool matchByPointer(const KeyList& want, const KeyList& have, const Order& order)
{
    const std::vector<KeyList::Ref>& w = want.refs();
    const std::vector<KeyList::Ref>& h = have.refs();
    if (w.size() != h.size() || h.size() > std::size_t(UINT32_MAX))
        return false;
    // A pointer with its sign bit flipped sorts as an unsigned number in the
    // order of the signed ones; the entry's place in `have` below it.
    auto sortable = [](int32_t pointer) { return uint64_t(uint32_t(pointer) ^ 0x80000000u) << 32; };
    std::vector<uint64_t> byPointer(h.size());
    for (std::size_t k = 0; k < h.size(); ++k)
        byPointer[k] = sortable(h[k].pointer) | k;
    std::sort(byPointer.begin(), byPointer.end());
    for (std::size_t k = 0; k < w.size(); ++k) {
        const KeyList::Ref& x = w[k];
        const KeyList::Ref& y = h[std::size_t(byPointer[k] & 0xFFFFFFFFu)];
        if (k > 0 && w[k - 1].pointer >= x.pointer)
            return false;
        if (order(want, x, have, y) != 0)
            return false;
    }
    return true;
}

// Every index against the live records: each lists exactly their keys, in
// order (and unique where it must be); keys of an index number the catalogue
// does not define are reported too.  Each index is checked on its own: its
// keys from a walk over the data file, its entries from a walk over the
// leaves of `bt`.
void checkIndexes(const ISAMDB& db, BTREE* bt, const std::map<int, std::size_t>& keyCounts, bool recordsRead,
                  std::size_t liveRecords, Reporter& out)
{
    const FieldList& fields = db.data.fields;
    std::vector<uint8_t> keyBuf(keyBuffer().size());
    std::vector<char*> pointers(std::size_t(fields.fieldCount()) + 1);
    std::vector<char> record;
    // Decodes a live block's fields into `pointers` (from a copy, which the
    // decoding may change).
    auto decode = [&](const Block& b, const uint8_t* payload) {
        record.assign(payload, payload + b.word);
        decodeFields(fields, std::span<char>(record.data(), record.size()), false, pointers);
    };

    // Records whose key does not fit a key buffer, reported record by record
    // and index by index.  Without records (the data file could not be
    // read) every entry is stray.  This walk makes every key, so it keeps
    // those of the first index checked below, which then needs no walk of
    // its own.
    const ISAMINDEX* first = nullptr;
    for (const auto& i : db.indexes)
        if (!i->isPhysical() && !first)
            first = i.get();
    KeyList firstKeys;
    if (recordsRead && first)
        firstKeys.reserve(liveRecords);
    if (recordsRead)
        (void)walkChain(db, nullptr, [&](const Block& b, const uint8_t* payload) {
            if (b.word <= 0)
                return;
            decode(b, payload);
            for (const auto& i : db.indexes) {
                if (i->isPhysical())
                    continue;
                int n = recordKey(db, *i, pointers.data(), keyBuf);
                if (n < 0)
                    out.add("keys", indexLabel(*i) + ": the key of the record at " +
                                        std::to_string(b.address) + " does not fit a key buffer");
                else if (i.get() == first)
                    firstKeys.add(keyBuf.data(), uint16_t(n), int32_t(b.address));
            }
        });

    // Keys are matched by the tree's own order: equal neighbours share
    // their stored bytes, so a stored key may differ from the record's
    // in the case of an "S" field and still be its key.
    using Ref = KeyList::Ref;
    auto order = [](const KeyList& x, const Ref& a, const KeyList& y, const Ref& b) {
        int c = compareRoutine(x.key(a), a.length, y.key(b), b.length);
        return c != 0 ? c : (a.pointer < b.pointer ? -1 : (a.pointer > b.pointer ? 1 : 0));
    };
    // The lists of one index at a time, their memory used again by the next.
    KeyList want, have;
    for (const auto& i : db.indexes) {
        if (i->isPhysical())
            continue;
        want.clear();
        have.clear();
        if (recordsRead && i.get() != first)
            want.reserve(liveRecords);
        if (auto n = keyCounts.find(i->def.number); n != keyCounts.end())
            have.reserve(n->second);
        if (i.get() == first)
            std::swap(want, firstKeys);
        else if (recordsRead)
            (void)walkChain(db, nullptr, [&](const Block& b, const uint8_t* payload) {
                if (b.word <= 0)
                    return;
                decode(b, payload);
                int n = recordKey(db, *i, pointers.data(), keyBuf);
                if (n >= 0)
                    want.add(keyBuf.data(), uint16_t(n), int32_t(b.address));
            });
        KeyCollector collector{i->def.number, have};
        (void)cbtwalkleaves(bt, KeyCollector::visit, &collector);

        std::vector<Ref>& h = have.refs();
        for (std::size_t k = 1; k < h.size(); ++k) {
            int c = order(have, h[k - 1], have, h[k]);
            if (c >= 0)
                out.add("order", indexLabel(*i) + ": the entries for " + std::to_string(h[k - 1].pointer) +
                                     " and " + std::to_string(h[k].pointer) + " are out of order");
            else if (i->def.unique &&
                     compareRoutine(have.key(h[k - 1]), h[k - 1].length, have.key(h[k]), h[k].length) == 0)
                out.add("unique", indexLabel(*i) + ": the records at " + std::to_string(h[k - 1].pointer) +
                                      " and " + std::to_string(h[k].pointer) + " have equal keys");
        }
        std::vector<Ref>& w = want.refs();
        if (matchByPointer(want, have, order))
            continue;
        std::stable_sort(h.begin(), h.end(),
                         [&](const Ref& a, const Ref& b) { return order(have, a, have, b) < 0; });
        std::sort(w.begin(), w.end(),
                  [&](const Ref& a, const Ref& b) { return order(want, a, want, b) < 0; });
        std::size_t a = 0, b = 0;
        while (a < w.size() || b < h.size()) {
            int c = a == w.size() ? 1 : (b == h.size() ? -1 : order(want, w[a], have, h[b]));
            if (c == 0) {
                ++a;
                ++b;
            } else if (c < 0) {
                out.add("missing", indexLabel(*i) + ": no entry " + hex(want.key(w[a]), w[a].length) +
                                       " for the record at " + std::to_string(w[a].pointer));
                ++a;
            } else {
                out.add("stray", indexLabel(*i) + ": the entry " + hex(have.key(h[b]), h[b].length) + " -> " +
                                     std::to_string(h[b].pointer) + " matches no record");
                ++b;
            }
        }
    }
    for (const auto& [number, count] : keyCounts) {
        if (count > 0 && !db.order.byNumber[std::size_t(number)])
            out.add("unknown", "index file: " + std::to_string(count) + " keys of index number " +
                                   std::to_string(number) + ", which the catalogue does not define");
    }
}

// The free-space map against the free blocks: every entry names a free block
// with its true size and has its partner entry.  Free blocks the map does not
// list are counted into the report.
void checkFreeSpaceMap(const std::vector<Block>& blocks, const TreeEntries& entries, Reporter& out,
                       IsamCheckReport& report)
{
    std::map<uint32_t, uint16_t> freeBlocks;
    for (const Block& b : blocks)
        if (b.word < 0)
            freeBlocks[b.address] = uint16_t(-int(b.word));
    for (const auto& [address, size] : entries.addressEntries) {
        auto it = freeBlocks.find(address);
        if (it == freeBlocks.end())
            out.add("map", "free-space map: no free block at " + std::to_string(address));
        else if (int32_t(it->second) != size)
            out.add("map", "free-space map: the free block at " + std::to_string(address) + " has " +
                               std::to_string(it->second) + " bytes, the map says " + std::to_string(size));
        if (size < 0 || size > 0xFFFF || !entries.sizeEntries.count({address, uint16_t(size)}))
            out.add("map", "free-space map: no size entry for the block at " + std::to_string(address));
    }
    for (const auto& [address, size] : entries.sizeEntries) {
        auto it = entries.addressEntries.find(address);
        if (it == entries.addressEntries.end() || it->second != int32_t(size))
            out.add("map", "free-space map: the size entry " + std::to_string(size) + " -> " +
                               std::to_string(address) + " has no address entry");
    }
    for (const auto& [address, size] : freeBlocks)
        if (!entries.addressEntries.count(address)) {
            ++report.unlistedFreeBlocks;
            report.unlistedFreeBytes += size;
        }
}

// Every check in the order of its reports: the data file's chain of blocks,
// the tree, the catalogue, the indexes against the records, the free-space
// map.
void checkDatabase(const ISAMDB& db, Reporter& out, IsamCheckReport& report)
{
    // The chain's problems are reported only once the whole file could be
    // read: a file that cannot be read is reported as that alone.
    std::vector<Block> blocks;  // the free blocks
    std::vector<std::string> chainProblems;
    std::size_t liveRecords = 0;
    bool readable = fileLength(db.data) >= 0;
    if (!readable) {
        out.add("data", "data file: its length cannot be read");
        return;
    }
    if (!walkChain(db, &chainProblems, [&](const Block& b, const uint8_t*) {
            if (b.word < 0)
                blocks.push_back(b);
            else
                ++liveRecords;
        })) {
        out.add("data", "data file: cannot be read");
        blocks.clear();
        readable = false;
    } else {
        for (const std::string& p : chainProblems)
            out.add("data", p);
    }

    if (!db.indexOpen) {
        out.add("index", "index file: not in use, the database is open with the \"Physical Index\" alone");
        return;
    }
    // The tree is read through a handle of our own, which cannot write.
    BTREE* bt = cbtopen(db.indexPath, compareRoutine, io::OpenMode::ReadOnly);
    if (!bt) {
        out.add("index", "index file: cannot be opened for checking" + cbtErrorText());
        return;
    }
    TreeEntries entries = checkTree(bt, out);

    checkCatalogue(db, entries.catalogue, out);
    checkIndexes(db, bt, entries.keyCounts, readable, liveRecords, out);
    // The handle only read: a close that fails loses nothing, and the reports
    // already say what the walks found.
    (void)cbtclose(bt);
    checkFreeSpaceMap(blocks, entries, out, report);
}

}  // namespace

IsamCheckReport isamcheck(ISAMDB* db)
{
    IsamCheckReport report;
    if (!enterDatabase(db)) {
        report.problems.push_back("not an open database");
        return report;
    }
    {
        // The reporter adds its "more like the above" lines when it goes.
        Reporter out(report);
        checkDatabase(*db, out, report);
    }
    return report;
}

}  // namespace kinfold::isam
