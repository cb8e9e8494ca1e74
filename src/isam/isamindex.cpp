// Indexes of an open database: adding and filling one, finding one by name,
// and what an index tells of its keys.
#include "isamdb.h"

#include <algorithm>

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
    };
    std::vector<uint8_t> bytes;
    std::vector<Key> keys;
    std::size_t next = 0;  // the bulk insert's read position

    const uint8_t* at(const Key& k) const { return bytes.data() + k.offset; }
};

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
[[nodiscard]] int fillIndex(ISAMDB& db, ISAMINDEX& index)
{
    int result = 1;
    int16_t error = kIsamOk;
    PhysicalPosition pos;
    Record& rec = scratchRecord();
    std::vector<uint8_t>& key = keyBuffer();
    GatheredKeys gathered;
    auto step = physicalFirst(db.data, pos);
    while (step && *step == kIsamOnRecord) {
        if (auto r = readRecord(db.data, pos.address, rec); !r) {
            result = -1;
            error = r.error();
        } else {
            int n = recordKey(db, index, rec.fields.data(), key);
            if (n < 0) {
                result = -1;
                error = kIsamKeyTooLong;
            } else {
                gathered.keys.push_back({uint32_t(gathered.bytes.size()), uint16_t(n), int32_t(pos.address)});
                gathered.bytes.insert(gathered.bytes.end(), key.data(), key.data() + n);
            }
        }
        step = physicalNext(db.data, pos);
    }
    if (!step) {
        result = -1;
        error = step.error();
    }
    if (gathered.keys.size() < kBulkFillKeys) {
        for (const GatheredKeys::Key& k : gathered.keys)
            if (cbtinsert(index.tree, gathered.at(k), k.length, k.address, !index.def.unique) != 1) {
                result = -1;
                error = kIsamCbtError;
            }
    } else {
        std::sort(gathered.keys.begin(), gathered.keys.end(),
                  [&gathered](const GatheredKeys::Key& a, const GatheredKeys::Key& b) {
                      int c = compareRoutine(gathered.at(a), a.length, gathered.at(b), b.length);
                      return c != 0 ? c < 0 : a.address < b.address;
                  });
        uint64_t refused = 0;
        if (cbtbulkinsert(index.tree, nextGathered, &gathered, !index.def.unique, &refused) != 1 || refused) {
            result = -1;
            error = kIsamCbtError;
        }
    }
    if (ISAMINDEX* physical = physicalOf(db)) {
        physical->state = kIsamAfterLast;
        physical->address = 0;
    }
    isamerrno = error;
    return result;
}

}  // namespace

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
