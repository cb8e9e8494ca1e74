// isamcheck: the consistency of a database's two files with each other.
//
// The data file is walked block by block from its data start.  The index
// file's tree is checked and walked along its leaves through a read-only
// handle of its own, so the positions of the database's indexes are not
// touched.  Every walk is bounded by the files' sizes: damage of any kind
// ends in a report, never in a loop or in memory out of proportion to the
// files.  Its
// entries are then checked in three parts: the catalogue against the open
// database's indexes, every index against the live records, and the
// free-space map against the free blocks.  Nothing is written.
#include "isamdb.h"

#include "btree/coding.h"
#include "btree/fileio.h"

#include <algorithm>
#include <cstdio>
#include <map>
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

std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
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

// The blocks of the data file in storage order; problems with the chain of
// length words are reported.
std::vector<Block> walkBlocks(const ISAMDB& db, std::vector<uint8_t>& bytes, Reporter& out)
{
    std::vector<Block> blocks;
    io::FileSystem& fs = io::fileSystem();
    int64_t size = fs.size(db.data.handle);
    if (size < 0) {
        out.add("data", "data file: its length cannot be read");
        return blocks;
    }
    bytes.resize(std::size_t(size));
    if (size > 0 && fs.readAt(db.data.handle, 0, bytes.data(), bytes.size()) != size) {
        out.add("data", "data file: cannot be read");
        return blocks;
    }
    uint64_t pos = db.data.fields.dataStart;
    uint64_t end = uint64_t(size);
    while (pos < end) {
        if (pos + 2 > end) {
            out.add("data", "data file: a stray byte after the last block at " + std::to_string(pos));
            break;
        }
        int16_t word = getI16le(bytes.data() + pos);
        if (word == 0) {
            out.add("data", "data file: a length word of 0 at " + std::to_string(pos) + " hides the " +
                                std::to_string(end - pos - 2) + " bytes after it");
            break;
        }
        uint64_t length = word < 0 ? uint64_t(-int(word)) : uint64_t(word);
        if (pos + 2 + length > end) {
            out.add("data", "data file: the block at " + std::to_string(pos) + " (length word " +
                                std::to_string(word) + ") runs past the end of the file");
            break;
        }
        blocks.push_back({uint32_t(pos), word});
        pos += 2 + length;
    }
    return blocks;
}

std::string indexLabel(const ISAMINDEX& index) { return "index \"" + index.def.name + "\""; }

// What the tree level said of its last failure, for a report line.
std::string cbtErrorText()
{
    return " (cbt error " + std::to_string(cbterror) + ")";
}

// The entries of the index file's tree, sorted by what they are.
struct TreeEntries {
    std::vector<Entry> catalogue;
    std::map<int, std::vector<Entry>> keys;  // by index number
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
            entries.keys[first].push_back({std::vector<uint8_t>(key, key + length), rp});
        }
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

// Every index against the live records: each lists exactly their keys, in
// order (and unique where it must be); keys of an index number the catalogue
// does not define are reported too.
void checkIndexes(const ISAMDB& db, const std::vector<Block>& blocks, std::vector<uint8_t>& bytes,
                  std::map<int, std::vector<Entry>>& keys, Reporter& out)
{
    const FieldList& fields = db.data.fields;
    std::vector<uint8_t> keyBuf(keyBuffer().size());
    std::vector<char*> pointers(std::size_t(fields.fieldCount()) + 1);
    std::map<int, std::vector<Entry>> expected;
    for (const Block& b : blocks) {
        if (b.word <= 0)
            continue;
        std::span<char> payload(reinterpret_cast<char*>(bytes.data()) + b.address + 2, std::size_t(b.word));
        decodeFields(fields, payload, false, pointers);
        for (const auto& i : db.indexes) {
            if (i->isPhysical())
                continue;
            int n = recordKey(db, *i, pointers.data(), keyBuf);
            if (n < 0) {
                out.add("keys", indexLabel(*i) + ": the key of the record at " + std::to_string(b.address) +
                                    " does not fit a key buffer");
                continue;
            }
            expected[i->def.number].push_back(
                {std::vector<uint8_t>(keyBuf.begin(), keyBuf.begin() + n), int32_t(b.address)});
        }
    }
    // Keys are matched by the tree's own order: equal neighbours share
    // their stored bytes, so a stored key may differ from the record's
    // in the case of an "S" field and still be its key.
    auto order = [](const Entry& a, const Entry& b) {
        int c = compareRoutine(a.key.data(), uint16_t(a.key.size()), b.key.data(), uint16_t(b.key.size()));
        return c != 0 ? c : (a.pointer < b.pointer ? -1 : (a.pointer > b.pointer ? 1 : 0));
    };
    auto less = [&](const Entry& a, const Entry& b) { return order(a, b) < 0; };
    for (const auto& i : db.indexes) {
        if (i->isPhysical())
            continue;
        std::vector<Entry>& have = keys[i->def.number];
        std::vector<Entry>& want = expected[i->def.number];
        for (std::size_t k = 1; k < have.size(); ++k) {
            int c = order(have[k - 1], have[k]);
            if (c >= 0)
                out.add("order", indexLabel(*i) + ": the entries for " + std::to_string(have[k - 1].pointer) +
                                     " and " + std::to_string(have[k].pointer) + " are out of order");
            else if (i->def.unique && compareRoutine(have[k - 1].key.data(), uint16_t(have[k - 1].key.size()),
                                                     have[k].key.data(), uint16_t(have[k].key.size())) == 0)
                out.add("unique", indexLabel(*i) + ": the records at " + std::to_string(have[k - 1].pointer) +
                                      " and " + std::to_string(have[k].pointer) + " have equal keys");
        }
        std::stable_sort(have.begin(), have.end(), less);
        std::sort(want.begin(), want.end(), less);
        std::size_t a = 0, b = 0;
        while (a < want.size() || b < have.size()) {
            int c = a == want.size() ? 1 : (b == have.size() ? -1 : order(want[a], have[b]));
            if (c == 0) {
                ++a;
                ++b;
            } else if (c < 0) {
                out.add("missing", indexLabel(*i) + ": no entry " + hex(want[a].key) + " for the record at " +
                                       std::to_string(want[a].pointer));
                ++a;
            } else {
                out.add("stray", indexLabel(*i) + ": the entry " + hex(have[b].key) + " -> " +
                                     std::to_string(have[b].pointer) + " matches no record");
                ++b;
            }
        }
    }
    for (const auto& [number, list] : keys) {
        if (!list.empty() && !db.order.byNumber[std::size_t(number)])
            out.add("unknown", "index file: " + std::to_string(list.size()) + " keys of index number " +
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
    std::vector<uint8_t> bytes;
    std::vector<Block> blocks = walkBlocks(db, bytes, out);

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
    // The handle only read: a close that fails loses nothing, and the reports
    // already say what the walk found.
    (void)cbtclose(bt);

    checkCatalogue(db, entries.catalogue, out);
    checkIndexes(db, blocks, bytes, entries.keys, out);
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
