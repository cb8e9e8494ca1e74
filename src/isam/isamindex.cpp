// Indexes of an open database: adding and filling one, finding one by name,
// and what an index tells of its keys.
#include "isamdb.h"

#include "btree/fileio.h"
#include "pagecache.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kinfold::isam {

using namespace btree;
using namespace detail;

namespace {

ISAMINDEX* physicalOf(ISAMDB& db)
{
    for (auto& i : db.indexes)
        if (i->isPhysical())
            return i.get();
    return nullptr;
}

// Below this many keys an index is filled by single inserts: writing the
// whole index file anew does not pay for a handful of keys.
inline constexpr std::size_t kBulkFillKeys = 256;

// The keys of one index gathered from the data file: their bytes in one
// arena and, per key, where it lies and the record's address.
struct GatheredKeys {
    struct Key {
        uint32_t offset;
        uint16_t length;
        int32_t address;
        // The first key bytes after the index number, in an order that
        // agrees with the compare routine: a smaller prefix is a smaller
        // key; equal prefixes say nothing (prefixKey).  Sixteen bytes, so
        // that names sharing a long surname still differ in them.
        uint64_t prefix = 0;
        uint64_t prefix2 = 0;
    };
    std::vector<uint8_t> bytes;
    std::vector<Key> keys;
    std::size_t next = 0;  // the bulk insert's read position

    const uint8_t* at(const Key& k) const { return bytes.data() + k.offset; }
};

// Whether every key field of the index is a string: its keys then compare
// as their bytes do, letters of "S" fields made small, bytes past the end of
// the key taken as zero (which ends a string too).
bool stringKeys(const ISAMDB& db, const ISAMINDEX& index)
{
    for (int f : index.def.fields)
        if (!isStringType(db.data.fields.types[std::size_t(f)]))
            return false;
    return true;
}

// ASCII capitals of eight bytes made small, as asciiLower makes each.
constexpr uint64_t lowerEight(uint64_t w)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    uint64_t low = w & ~kHighs;  // each byte below 0x80: no carry between bytes below
    uint64_t fromA = low + kOnes * (0x80 - 'A');
    uint64_t pastZ = low + kOnes * (0x80 - 'Z' - 1);
    uint64_t capitals = fromA & ~pastZ & ~w & kHighs;
    return w | (capitals >> 2);
}
static_assert(lowerEight(0x5A41405B7A61C1C0ull) == 0x7A61405B7A61C1C0ull);

// How the prefix of an index's keys is made: which of its fields are
// compared without regard to case.
struct PrefixRule {
    bool foldAll = true;   // every field
    bool foldNone = true;  // no field
    std::vector<uint8_t> fold;

    PrefixRule(const ISAMDB& db, const ISAMINDEX& index)
    {
        for (int f : index.def.fields) {
            bool folds = db.data.fields.types[std::size_t(f)] != FieldType::CString;
            fold.push_back(folds);
            foldAll = foldAll && folds;
            foldNone = foldNone && !folds;
        }
    }
};

// The first sixteen bytes after the index number of a key of string
// fields, compared as the compare routine compares them, high byte first,
// zeros past the end, in two words.  Two keys first differ at one place,
// inside one field of both, so folding field by field keeps the order.
void prefixKey(const PrefixRule& rule, const uint8_t* key, GatheredKeys::Key& k)
{
    uint8_t bytes[16] = {};
    if (k.length > 1)
        std::memcpy(bytes, key + 1, std::min<std::size_t>(16, k.length - 1u));
    if (!rule.foldAll && !rule.foldNone) {
        std::size_t field = 0;
        for (uint8_t& b : bytes) {
            if (b == 0)
                ++field;
            else if (field < rule.fold.size() && rule.fold[field])
                b = asciiLower(b);
        }
    }
    uint64_t words[2];
    for (int w = 0; w < 2; ++w) {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = v << 8 | bytes[w * 8 + i];  // high byte first
        words[w] = rule.foldAll ? lowerEight(v) : v;
    }
    k.prefix = words[0];
    k.prefix2 = words[1];
}

// Sorts gathered keys into the tree's order: key, then record pointer (so
// no two keys are equal in it).  Keys gathered in that order already (ids
// handed out in ascending order, records appended one after the other) are
// left as they are; keys that come in long ascending runs (the ids of the
// events of each individual, cross-reference ids of one length) have their
// runs merged, which costs far fewer compares than sorting them afresh.
void sortGathered(const ISAMDB& db, const ISAMINDEX& index, GatheredKeys& g)
{
    if (stringKeys(db, index)) {
        const PrefixRule rule(db, index);
        for (GatheredKeys::Key& k : g.keys)
            prefixKey(rule, g.at(k), k);
    }
    auto less = [&g](const GatheredKeys::Key& a, const GatheredKeys::Key& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        if (a.prefix2 != b.prefix2)
            return a.prefix2 < b.prefix2;
        int c = compareRoutine(g.at(a), a.length, g.at(b), b.length);
        return c != 0 ? c < 0 : a.address < b.address;
    };
    std::vector<std::size_t> runs;  // where each ascending run begins
    runs.push_back(0);
    const std::size_t n = g.keys.size();
    constexpr std::size_t kShortestRun = 8;  // on average; shorter ones are sorted afresh
    for (std::size_t i = 1; i < n; ++i)
        if (less(g.keys[i], g.keys[i - 1])) {
            runs.push_back(i);
            if (runs.size() * kShortestRun > n)
                break;
        }
    if (runs.size() == 1)
        return;
    if (runs.size() * kShortestRun > n) {
        std::sort(g.keys.begin(), g.keys.end(), less);
        return;
    }
    // Neighbouring runs merged pairwise until one is left.
    runs.push_back(n);
    auto at = [&g](std::size_t i) { return g.keys.begin() + std::ptrdiff_t(i); };
    while (runs.size() > 2) {
        std::vector<std::size_t> merged;
        std::size_t r = 0;
        for (; r + 2 < runs.size(); r += 2) {
            std::inplace_merge(at(runs[r]), at(runs[r + 1]), at(runs[r + 2]), less);
            merged.push_back(runs[r]);
        }
        if (r + 1 < runs.size())
            merged.push_back(runs[r]);  // a last run without a partner
        merged.push_back(n);
        runs = std::move(merged);
    }
}

// Adds the key of `index` for the record at `address` (read into `rec`).
// False for a key that does not fit (kIsamKeyTooLong).
[[nodiscard]] bool gatherKey(const ISAMDB& db, const ISAMINDEX& index, const Record& rec, uint32_t address,
                             GatheredKeys& out)
{
    std::vector<uint8_t>& key = keyBuffer();
    int n = recordKey(db, index, rec.fields.data(), key);
    if (n < 0)
        return false;
    out.keys.push_back({uint32_t(out.bytes.size()), uint16_t(n), int32_t(address), 0, 0});
    out.bytes.insert(out.bytes.end(), key.data(), key.data() + n);
    return true;
}

int nextGathered(void* context, const uint8_t** key, uint16_t* length, int32_t* recptr)
{
    auto* g = static_cast<GatheredKeys*>(context);
    if (g->next >= g->keys.size())
        return 0;
    const GatheredKeys::Key& k = g->keys[g->next++];
    *key = g->at(k);
    *length = k.length;
    *recptr = k.address;
    return 1;
}

// Enters the key of every record of the data file into `index`.  1, or -1
// with the last error met (kIsamCbtError for a refused key, kIsamKeyTooLong
// for one that does not fit, kIsamFileError when the data file cannot be
// walked); the walk goes on past refused keys.  Many keys are sorted and
// entered in one bulk insert, which gives the tree the same entries as
// inserting them one by one in storage order.
// Gathers the key of `index` for every record of the data file, in storage
// order, past records it cannot read or whose key does not fit (the last
// such error in `error`, result -1).  Leaves the "Physical Index" after its
// last record, as its position is the data file's walk.
[[nodiscard]] int gatherAll(ISAMDB& db, const ISAMINDEX& index, GatheredKeys& gathered, int16_t& error)
{
    int result = 1;
    PhysicalPosition pos;
    Record& rec = scratchRecord();
    auto step = physicalFirst(db.data, pos);
    while (step && *step == kIsamOnRecord) {
        if (auto r = readRecord(db.data, pos.address, rec); !r) {
            result = -1;
            error = r.error();
        } else if (!gatherKey(db, index, rec, pos.address, gathered)) {
            result = -1;
            error = kIsamKeyTooLong;
        }
        step = physicalNext(db.data, pos);
    }
    if (!step) {
        result = -1;
        error = step.error();
    }
    if (ISAMINDEX* physical = physicalOf(db)) {
        physical->state = kIsamAfterLast;
        physical->address = 0;
    }
    return result;
}

[[nodiscard]] int fillIndex(ISAMDB& db, ISAMINDEX& index)
{
    int16_t error = kIsamOk;
    GatheredKeys gathered;
    int result = gatherAll(db, index, gathered, error);
    if (gathered.keys.size() < kBulkFillKeys) {
        for (const GatheredKeys::Key& k : gathered.keys)
            if (cbtinsert(index.tree, gathered.at(k), k.length, k.address, !index.def.unique) != 1) {
                result = -1;
                error = kIsamCbtError;
            }
    } else {
        sortGathered(db, index, gathered);
        uint64_t refused = 0;
        if (cbtbulkinsert(index.tree, nextGathered, &gathered, !index.def.unique, &refused) != 1 || refused) {
            result = -1;
            error = kIsamCbtError;
        }
    }
    isamerrno = error;
    return result;
}

// Reads the records added in bulk mode back, in the order added, straight
// from the data file in large pieces.  They were written through the file's
// descriptor, which writes through to the file, so the file holds them; and
// a pass over all of them this way leaves the file's page cache as it was
// instead of filling it with pages read once.  Addresses mostly ascend (new
// records go to the end of the file), so each piece serves many records.
class AddedRecordReader {
public:
    explicit AddedRecordReader(const DataFile& file) : m_file(file) {}

    [[nodiscard]] bool read(uint32_t address, Record& rec, int16_t& error)
    {
        if (!cover(address, kLengthWordSize))
            return fail(error);
        int16_t length = int16_t(uint16_t(uint8_t(at(address)[0])) | uint16_t(uint8_t(at(address)[1])) << 8);
        if (length <= 0 || !cover(address, kLengthWordSize + uint32_t(length)))
            return fail(error);
        const char* payload = at(address) + kLengthWordSize;
        rec.payload.assign(payload, payload + length);
        rec.fields.resize(std::size_t(m_file.fields.fieldCount()) + 1);
        rec.length = length;
        decodeFields(m_file.fields, rec.payload, false, rec.fields);
        return true;
    }

private:
    static constexpr std::size_t kPiece = std::size_t(1) << 20;  // far above the longest record

    static bool fail(int16_t& error)
    {
        error = kIsamFileError;
        return false;
    }
    const char* at(uint32_t address) const { return m_buf.get() + (address - m_start); }
    // Makes the piece hold `n` bytes from `address`, reading a new piece
    // there when it does not.
    [[nodiscard]] bool cover(uint32_t address, uint32_t n)
    {
        if (address >= m_start && uint64_t(address) + n <= m_start + m_valid)
            return true;
        if (!m_buf)
            m_buf = std::make_unique_for_overwrite<char[]>(kPiece);
        int64_t got = io::fileSystem().readAt(m_file.handle, address, m_buf.get(), kPiece);
        m_start = address;
        m_valid = got > 0 ? uint64_t(got) : 0;
        return n <= m_valid;
    }

    const DataFile& m_file;
    std::unique_ptr<char[]> m_buf;  // the piece; the data file does not change while it is read
    uint64_t m_start = 0;
    uint64_t m_valid = 0;
};

// The waiting keys of a database in bulk mode, handed to cbtbulkinsert index
// by index in the order of their numbers (the first byte of every key), so
// that the whole sequence is in the tree's order while only one index's keys
// are held at a time.
struct WaitingKeys {
    ISAMDB* db = nullptr;
    std::vector<ISAMINDEX*> indexes;  // the waiting indexes, by number
    std::size_t nextIndex = 0;
    std::unique_ptr<AddedRecordReader> reader;  // shared by the indexes, made on first use
    GatheredKeys gathered;
    int16_t error = kIsamOk;      // why the sequence failed
    int16_t fillError = kIsamOk;  // the last record an index added in bulk mode could not take
};

// Gathers and sorts the keys of `index` for every record added in bulk mode.
[[nodiscard]] bool gatherAdded(ISAMDB& db, const ISAMINDEX& index, AddedRecordReader& reader,
                               GatheredKeys& out, int16_t& error)
{
    out.bytes.clear();
    out.keys.clear();
    out.next = 0;
    out.keys.reserve(db.bulkAdded.size());
    Record& rec = scratchRecord();
    for (uint32_t address : db.bulkAdded) {
        if (!reader.read(address, rec, error))
            return false;
        // isamadd built this key once already: it fits.
        if (!gatherKey(db, index, rec, address, out)) {
            error = kIsamKeyTooLong;
            return false;
        }
    }
    sortGathered(db, index, out);
    return true;
}

int nextWaiting(void* context, const uint8_t** key, uint16_t* length, int32_t* recptr)
{
    auto* w = static_cast<WaitingKeys*>(context);
    while (w->gathered.next >= w->gathered.keys.size()) {
        if (w->nextIndex >= w->indexes.size())
            return 0;
        ISAMINDEX& index = *w->indexes[w->nextIndex++];
        if (index.fillAll) {
            // An index added in bulk mode takes every record's key; a record
            // it cannot take is left out, as when it is filled at once.
            w->gathered.bytes.clear();
            w->gathered.keys.clear();
            w->gathered.next = 0;
            (void)gatherAll(*w->db, index, w->gathered, w->fillError);
            sortGathered(*w->db, index, w->gathered);
        } else {
            if (!w->reader)
                w->reader = std::make_unique<AddedRecordReader>(w->db->data);
            if (!gatherAdded(*w->db, index, *w->reader, w->gathered, w->error))
                return -1;
        }
    }
    return nextGathered(&w->gathered, key, length, recptr);
}

// Enters the waiting keys one by one, record by record: for a few records
// against a large index file, cheaper than writing the file anew.
[[nodiscard]] int insertWaiting(ISAMDB& db, const std::vector<ISAMINDEX*>& indexes)
{
    int16_t error = kIsamOk;
    Record& rec = scratchRecord();
    std::vector<uint8_t>& key = keyBuffer();
    for (uint32_t address : db.bulkAdded) {
        if (auto r = readRecord(db.data, address, rec); !r) {
            error = r.error();
            continue;
        }
        for (ISAMINDEX* x : indexes) {
            int n = recordKey(db, *x, rec.fields.data(), key);
            if (n < 0)
                error = kIsamKeyTooLong;
            else if (cbtinsert(x->tree, key.data(), uint16_t(n), int32_t(address), true) != 1)
                error = kIsamCbtError;
        }
    }
    return error == kIsamOk ? 1 : isamfail(IsamError(error));
}

}  // namespace

int isambeginbulk(ISAMDB* db)
{
    if (!enterDatabase(db) || !writable(*db) || !notInBulk(*db))
        return -1;
    if (!db->indexOpen)
        return isamfail(kIsamIndexCorrupt);
    CbtHeader header{};
    if (!cbtheader(db->catalogue, header))
        return isamfail(kIsamCbtError);
    // What cbtinsert refuses for its length: longer than a block of the
    // pool or of the file leaves room for.
    db->bulkMaxKey = std::min(int(header.blockSize), cbtpoolblocksize()) - 28;
    db->bulkAdded.clear();
    db->bulk = true;
    return 1;
}

int isamdropbulk(ISAMDB* db)
{
    if (!enterDatabase(db))
        return -1;
    db->bulk = false;
    db->bulkAdded.clear();
    db->bulkAdded.shrink_to_fit();
    for (auto& i : db->indexes)
        i->fillAll = false;
    return 1;
}

bool isaminbulk(ISAMDB* db)
{
    return enterDatabase(db) && db->bulk;
}

int isamendbulk(ISAMDB* db)
{
    if (!enterDatabase(db))
        return -1;
    if (!db->bulk)
        return 1;
    WaitingKeys waiting;
    waiting.db = db;
    for (auto& i : db->indexes)
        if (db->isWaiting(*i))
            waiting.indexes.push_back(i.get());
    std::sort(waiting.indexes.begin(), waiting.indexes.end(),
              [](const ISAMINDEX* a, const ISAMINDEX* b) { return a->def.number < b->def.number; });
    // From here on every index answers again: the keys are entered below, or
    // the failure is reported and the indexes must be re-built.
    db->bulk = false;
    std::vector<uint32_t> added = std::move(db->bulkAdded);
    db->bulkAdded.clear();
    std::vector<ISAMINDEX*> filled;  // added in bulk mode
    for (ISAMINDEX* x : waiting.indexes)
        if (x->fillAll)
            filled.push_back(x);
    if ((added.empty() && filled.empty()) || waiting.indexes.empty())
        return 1;

    // Writing the index file anew costs about as much as inserting a key for
    // every two blocks it has; below that, and for a handful of keys, single
    // inserts win.  Indexes added in bulk mode take every record, so their
    // keys always go in with a rewrite.
    CbtHeader header{};
    uint64_t newKeys = uint64_t(added.size()) * waiting.indexes.size();
    bool rewrite = !filled.empty() || (cbtheader(db->catalogue, header) && newKeys >= kBulkFillKeys &&
                                       newKeys >= header.lastBlock / 2);
    db->bulkAdded = std::move(added);  // read by the gathering below
    int result = 1;
    if (!rewrite) {
        result = insertWaiting(*db, waiting.indexes);
    } else if (!settleDataFile(db->data) || !io::fileSystem().sync(db->data.handle)) {
        // The new index file is committed as it takes the old one's name:
        // the records it lists are on the disk before it (the data file cut
        // back to its data first, as a flush does).
        result = isamfail(kIsamFileError);
    } else {
        uint64_t refused = 0;
        if (cbtbulkinsert(db->catalogue, nextWaiting, &waiting, true, &refused) != 1 || refused)
            result = isamfail(waiting.error != kIsamOk ? IsamError(waiting.error) : kIsamCbtError);
    }
    if (result == 1 && waiting.fillError != kIsamOk)
        result = isamfail(IsamError(waiting.fillError));
    int16_t error = isamerrno;
    db->bulkAdded.clear();
    db->bulkAdded.shrink_to_fit();
    // An index added in bulk mode ends on its first record, as one filled at
    // once does.
    for (ISAMINDEX* x : filled) {
        x->fillAll = false;
        if (isamfirst(db, x) == -1 && error == kIsamOk) {
            error = isamerrno;
            result = -1;
        }
    }
    isamerrno = error;
    return result;
}

int isamaddindex(ISAMDB* db, const char* name, const char* const* keyFields)
{
    if (!enterDatabase(db) || !writable(*db))
        return -1;
    std::string indexName = name ? name : "";
    for (const auto& i : db->indexes)
        if (equalNoCase(i->def.name, indexName))
            return isamfail(kIsamDuplicateIndexName);
    std::vector<std::string> specs;
    if (keyFields)
        for (const char* const* k = keyFields; *k; ++k) {
            if (!resolveKeySpec(*k, db->data.fields, true))
                return isamfail(kIsamUnknownField);
            specs.emplace_back(*k);
        }
    auto entry = buildCatalogueEntry(indexName, specs, keyBuffer().size());
    if (!entry)
        return isamfail(kIsamKeyTooLong);
    if (!db->indexOpen)
        return isamfail(kIsamIndexCorrupt);
    int number = 0;
    for (int n = 1; n <= kMaxIndexNumber && number == 0; ++n)
        if (!db->order.byNumber[std::size_t(n)])
            number = n;
    if (number == 0)
        return isamfail(kIsamTooManyIndexes);
    if (cbtinsert(db->catalogue, entry->data(), uint16_t(entry->size()), number, false) != 1)
        return isamfail(kIsamCbtError);

    std::unique_ptr<ISAMINDEX> index = std::make_unique<ISAMINDEX>();
    index->db = db;
    auto def = defineIndex(number, CatalogueText{indexName, specs}, db->data.fields);
    if (def)
        index->def = std::move(*def);
    index->tree = def ? cbtopen(db->indexPath, compareRoutine) : nullptr;
    if (!index->tree) {
        // An entry whose index cannot be set up is taken out again, so the
        // catalogue lists only indexes this session knows.
        (void)cbtdelete(db->catalogue, entry->data(), uint16_t(entry->size()), number);
        return isamfail(def ? kIsamCbtError : kIsamIndexCorrupt);
    }
    ISAMINDEX* added = index.get();
    db->indexes.insert(db->indexes.begin(), std::move(index));
    rebuildOrder(*db);
    if (db->isWaiting(*added)) {
        // Filled with the other indexes' waiting keys, in the same rewrite
        // of the index file.
        added->fillAll = true;
        return 1;
    }

    int result = fillIndex(*db, *added);
    int16_t fillError = isamerrno;
    if (isamfirst(db, added) == -1)
        return -1;
    isamerrno = fillError;
    return result;
}

ISAMINDEX* isamindex(ISAMDB* db, const char* name)
{
    if (!enterDatabase(db))
        return nullptr;
    std::string_view wanted = name ? name : "";
    for (auto& i : db->indexes)
        if (equalNoCase(i->def.name, wanted))
            return i.get();
    isamfail(db->indexOpen ? kIsamUnknownIndex : kIsamIndexCorrupt);
    return nullptr;
}

const char* const* isamindexnames(ISAMDB* db)
{
    if (!enterDatabase(db))
        return nullptr;
    std::vector<std::string> names;
    for (const auto& i : db->indexes)
        names.push_back(i->def.name);
    return scratchArray(std::move(names));
}

int isamkeycount(ISAMDB* db, ISAMINDEX* index)
{
    if (!enterIndex(db, index))
        return -1;
    return int(index->def.fields.size());
}

int isamkeyfield(ISAMDB* db, ISAMINDEX* index, int key)
{
    if (!enterIndex(db, index))
        return -1;
    if (key < 0 || std::size_t(key) >= index->def.fields.size())
        return isamfail(kIsamBadKeyNumber);
    return index->def.fields[std::size_t(key)];
}

int isamkeyoffset(ISAMDB* db, ISAMINDEX* index, int key)
{
    if (!enterIndex(db, index))
        return -1;
    if (key < 0 || std::size_t(key) >= index->def.fields.size())
        return isamfail(kIsamBadKeyNumber);
    return index->def.parts.empty() ? 0 : index->def.parts[std::size_t(key)].offset;
}

int isamkeylength(ISAMDB* db, ISAMINDEX* index, int key)
{
    if (!enterIndex(db, index))
        return -1;
    if (key < 0 || std::size_t(key) >= index->def.fields.size())
        return isamfail(kIsamBadKeyNumber);
    return index->def.parts.empty() ? 0 : index->def.parts[std::size_t(key)].length;
}

const char* const* isamkeydefs(ISAMDB* db, ISAMINDEX* index)
{
    if (!enterIndex(db, index))
        return nullptr;
    std::vector<std::string> defs;
    for (std::size_t k = 0; k < index->def.fields.size(); ++k) {
        KeyPart part = index->def.parts.empty() ? KeyPart{} : index->def.parts[k];
        defs.push_back(keySpecText(db->data.fields.names[std::size_t(index->def.fields[k])], part));
    }
    return scratchArray(std::move(defs));
}

}  // namespace kinfold::isam
