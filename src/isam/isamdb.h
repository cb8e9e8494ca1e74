// The descriptors of open databases and indexes, and the module state they
// share.  Internal to the ISAM level.
//
// Invariants:
// - Every ISAMDB handed out is in openDatabases() until isamclose; every
//   ISAMINDEX handed out is in its database's `indexes` until the database is
//   closed or its index file replaced.  Public operations check membership
//   before touching a handle.
// - `indexes` runs newest first; the "Physical Index" (number 0, no tree) is
//   in it whenever the database is usable.
// - db.order.byNumber[n] points at the definition of the index numbered n, or
//   is null; it is rebuilt (rebuildOrder) whenever `indexes` changes.
// - indexOpen is true exactly when catalogue and freeSpaceTree are open
//   handles on the index file; data.freeSpace then points at freeSpaceMap.
// - The compare routine reads currentDatabase(): every operation that may
//   compare keys makes its database current first.
#pragma once

#include "btree/cbt.h"
#include "isam/datafile.h"
#include "isam/freespace.h"
#include "isam/isam.h"
#include "isam/keys.h"

#include <memory>
#include <string>
#include <vector>

namespace kinfold::isam {

// The states of a tree cursor are the level's own, so they pass through
// unchanged.
static_assert(btree::kCbtOnEntry == kIsamOnRecord && btree::kCbtBeforeFirst == kIsamBeforeFirst &&
              btree::kCbtAfterLast == kIsamAfterLast);

// The free-space map on the database's own B+tree handle.
//
// Free-space entries reach the tree only through this object (the database
// is open once, and nothing else of the level writes them), so once the
// greatest entry of the tree has been seen not to be one, the map knows it is
// empty until its next insertion.  last() then answers kIsamAfterLast without
// reading the tree: its caller looks for a size entry and finds none either
// way.
class TreeFreeSpaceMap final : public FreeSpaceMap {
public:
    explicit TreeFreeSpaceMap(btree::BTREE* tree) : m_tree(tree) {}

    [[nodiscard]] int last(MapEntry& entry) override;
    [[nodiscard]] int seek(std::span<const uint8_t> key, MapEntry& entry) override;
    [[nodiscard]] int prev(MapEntry& entry) override;
    [[nodiscard]] bool insert(std::span<const uint8_t> key, int32_t pointer, bool duplicatesAllowed) override;
    [[nodiscard]] bool remove(std::span<const uint8_t> key, int32_t pointer) override;
    [[nodiscard]] bool replace(std::span<const uint8_t> oldKey, int32_t oldPointer,
                               std::span<const uint8_t> newKey, int32_t newPointer,
                               bool duplicatesAllowed) override;

private:
    // Reads the entry under the cursor (whose record pointer is known).
    [[nodiscard]] int readEntry(int32_t pointer, MapEntry& entry);

    btree::BTREE* m_tree;
    bool m_knownEmpty = false;
};

}  // namespace kinfold::isam

struct kinfold::isam::ISAMINDEX {
    ISAMDB* db = nullptr;
    KeyDefinition def;
    btree::BTREE* tree = nullptr;  // null for the "Physical Index"
    int16_t state = kIsamBeforeFirst;
    uint32_t address = 0;          // "Physical Index": the current record, 0 for none
    // Added in bulk mode and not unique: isamendbulk fills it from every
    // record of the data file.
    bool fillAll = false;

    bool isPhysical() const { return tree == nullptr; }
};

struct kinfold::isam::ISAMDB {
    std::string dataName;   // canonical ".DB" name: the identity of the database
    std::string indexName;  // canonical ".IDX" name
    std::string indexPath;  // the ".IDX" file as found on disk
    // Opened with IsamMode::ReadOnly: both files are open for reading only
    // and every change is refused (kIsamNotAllowed) before anything is done.
    bool readOnly = false;
    DataFile data;
    bool indexOpen = false;
    btree::BTREE* catalogue = nullptr;
    btree::BTREE* freeSpaceTree = nullptr;
    std::unique_ptr<TreeFreeSpaceMap> freeSpaceMap;
    std::vector<std::unique_ptr<ISAMINDEX>> indexes;  // newest first
    KeyOrder order;
    // Bulk mode (isambeginbulk): while `bulk` is true, `bulkAdded` lists the
    // address of every record added since, in the order added, and the keys
    // of those records are in no index that isWaiting() names; `bulkMaxKey`
    // is the longest key the index file's blocks take.
    bool bulk = false;
    std::vector<uint32_t> bulkAdded;
    int bulkMaxKey = 0;

    // An index whose keys wait for isamendbulk: every index with keys that
    // is not unique, while in bulk mode.
    bool isWaiting(const ISAMINDEX& index) const { return bulk && !index.isPhysical() && !index.def.unique; }
};

namespace kinfold::isam::detail {

std::vector<std::unique_ptr<ISAMDB>>& openDatabases();
ISAMDB*& currentDatabase();
// The compare routine handed to the cbt level for every tree.
int compareRoutine(const uint8_t* x, uint16_t xLength, const uint8_t* y, uint16_t yLength);

bool isOpen(const ISAMDB* db);
bool hasIndex(const ISAMDB* db, const ISAMINDEX* index);
void rebuildOrder(ISAMDB& db);

// The entry of a public operation on a database: isamerrno cleared, the
// handle checked (kIsamBadDatabase), and the database made current for the
// compare routine.  False after a failure (isamerrno set).
[[nodiscard]] bool enterDatabase(ISAMDB* db);
// enterDatabase, and the index checked against the database's index list
// (kIsamBadIndex).
[[nodiscard]] bool enterIndex(ISAMDB* db, ISAMINDEX* index);
// The check of every change after the entry checks: false with
// kIsamNotAllowed for a database opened read-only.
[[nodiscard]] inline bool writable(const ISAMDB& db)
{
    if (db.readOnly)
        isamfail(kIsamNotAllowed);
    return !db.readOnly;
}

// The check of the changes that bulk mode refuses: false with
// kIsamNotAllowed while the database is in bulk mode.
[[nodiscard]] inline bool notInBulk(const ISAMDB& db)
{
    if (db.bulk)
        isamfail(kIsamNotAllowed);
    return !db.bulk;
}

// The level's key buffers, one pool block each (the longest key the level
// builds).  keyBuffer() holds the key of the operation at hand, keyBuffer2()
// a second key (the new key of a replacement).
std::vector<uint8_t>& keyBuffer();
std::vector<uint8_t>& keyBuffer2();
// The scratch record shared by every operation.
Record& scratchRecord();

// The state an index takes from its tree cursor after a change:
// kIsamOnRecord on an entry of its own, kIsamAfterLast on another index's
// entry or after the last, kIsamBeforeFirst before the first.  -1 when the
// cursor cannot be read (isamerrno at kIsamCbtError).
[[nodiscard]] int stateFromCursor(ISAMINDEX& index);

// Builds the key of `index` from a record's values into `buf`; -1 when it
// does not fit.
[[nodiscard]] int recordKey(const ISAMDB& db, const ISAMINDEX& index, const char* const* values,
                            std::vector<uint8_t>& buf);

// Keeps `strings` as the level's scratch array and returns it as a
// null-terminated array of pointers, valid until the next call.
const char* const* scratchArray(std::vector<std::string> strings);

}  // namespace kinfold::isam::detail
