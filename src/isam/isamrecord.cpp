// Record operations and navigation: one position per index.
//
// An index with keys is positioned by the cursor of its own tree handle; its
// keys are the run of entries whose first byte is its number.  The "Physical
// Index" is positioned by the address of its current record.  `state` says
// whether the index is before its first record, on one, or after its last;
// a cursor that leaves the index's run (onto another index's entry or a
// free-space entry) puts the index after its last record, or before its
// first when it stepped back out of the run.
#include "isamdb.h"
#include "isamtools.h"

#include <cstring>

namespace kinfold::isam {

using namespace btree;
using namespace detail;

namespace {

// enterIndex for the operations that need an index with keys:
// kIsamNotAllowed for the "Physical Index".
[[nodiscard]] bool enterKeyedIndex(ISAMDB* db, ISAMINDEX* index)
{
    if (!enterIndex(db, index))
        return false;
    if (index->isPhysical()) {
        isamfail(kIsamNotAllowed);
        return false;
    }
    return true;
}

// The first byte of the key under the index's cursor, or -1 (kIsamNoCurrent).
[[nodiscard]] int firstByteUnderCursor(ISAMINDEX& index)
{
    uint8_t b = 0;
    if (cbtreadkey(index.tree, &b, 1) != 1)
        return isamfail(kIsamNoCurrent);
    return b;
}

// After a search that put the cursor on an entry: on a record when the entry
// belongs to the index, after last when not.
[[nodiscard]] int settleOnEntry(ISAMINDEX& index)
{
    int b = firstByteUnderCursor(index);
    if (b < 0)
        return -1;
    index.state = b == (index.def.number & 0xFF) ? kIsamOnRecord : kIsamAfterLast;
    return index.state;
}

[[nodiscard]] int physicalResult(ISAMINDEX& index, const PhysicalPosition& pos,
                                 std::expected<int16_t, IsamError> r)
{
    if (!r)
        return isamfail(r.error());
    index.state = pos.state;
    index.address = pos.state == kIsamOnRecord ? pos.address : 0;
    return index.state;
}

// Steps the cursor back and judges the entry reached: kIsamOnRecord on an
// entry of the index, kIsamBeforeFirst on another index's entry or before the
// first entry.
[[nodiscard]] int stepBack(ISAMINDEX& index)
{
    int32_t rp = 0;
    int rc = cbtprev(index.tree, &rp);
    if (rc == kCbtBeforeFirst || rc == kCbtAfterLast) {
        index.state = int16_t(rc);
        return rc;
    }
    if (rc != kCbtOnEntry)
        return isamfail(kIsamCbtError);
    int b = firstByteUnderCursor(index);
    if (b < 0)
        return -1;
    index.state = b == (index.def.number & 0xFF) ? kIsamOnRecord : kIsamBeforeFirst;
    return index.state;
}

// Puts the cursor on the first entry after the index's run (or after the last
// entry of the tree).
[[nodiscard]] int seekPastRun(ISAMINDEX& index)
{
    uint8_t key = uint8_t(index.def.number + 1);
    int32_t rp = 0;
    int rc = cbtfind(index.tree, &key, 1, &rp);
    if (rc == -1)
        return isamfail(kIsamCbtError);
    return 1;
}

// Finds the current record of the index.  1 with its address; the state
// (kIsamBeforeFirst, kIsamAfterLast) when the index is not on a record; -1
// (kIsamNoCurrent for a "Physical Index" at address 0 and, with
// `requireRecord`, for any state other than on a record; kIsamCbtError for
// the tree).
[[nodiscard]] int currentRecord(ISAMINDEX& index, uint32_t& address, bool requireRecord)
{
    if (index.state != kIsamOnRecord)
        return requireRecord ? isamfail(kIsamNoCurrent) : index.state;
    if (index.isPhysical()) {
        if (index.address == 0)
            return isamfail(kIsamNoCurrent);
        address = index.address;
        return 1;
    }
    int32_t rp = 0;
    int rc = cbtcurrent(index.tree, &rp);
    if (rc == kCbtBeforeFirst || rc == kCbtAfterLast) {
        index.state = int16_t(rc);
        return requireRecord ? isamfail(kIsamNoCurrent) : rc;
    }
    if (rc != kCbtOnEntry)
        return isamfail(kIsamCbtError);
    // The cursor follows entries that other operations remove; it is only
    // trusted while it stays within the index's own run.
    int b = firstByteUnderCursor(index);
    if (b < 0)
        return -1;
    if (b != (index.def.number & 0xFF)) {
        index.state = kIsamAfterLast;
        return requireRecord ? isamfail(kIsamNoCurrent) : kIsamAfterLast;
    }
    address = uint32_t(rp);
    return 1;
}

// The values of a record read into the scratch record, with absent fields
// (a record written under a shorter field list) given empty values, so the
// record can be written again.
std::vector<const char*> completeValues(const ISAMDB& db, const Record& rec)
{
    static const char zeros[32768] = {};
    std::vector<const char*> values(std::size_t(db.data.fields.fieldCount()) + 1, nullptr);
    for (std::size_t f = 0; f + 1 < values.size(); ++f)
        values[f] = (f < rec.fields.size() && rec.fields[f]) ? rec.fields[f] : zeros;
    return values;
}

// Equality of a stored field with a given value: strings of type "S" without
// regard to ASCII case, "C" strings exactly, numbers and binary fields byte
// by byte.
bool sameFieldValue(const FieldList& fields, int field, const char* stored, const char* given)
{
    if (!stored || !given)
        return stored == given;
    FieldType type = fields.types[std::size_t(field)];
    if (type == FieldType::String)
        return equalNoCase(stored, given);
    if (type == FieldType::CString)
        return std::strcmp(stored, given) == 0;
    return std::memcmp(stored, given, std::size_t(fixedFieldSize(fields, field))) == 0;
}

}  // namespace

// ---- Positioning --------------------------------------------------------------

int isamfirst(ISAMDB* db, ISAMINDEX* index)
{
    if (!enterIndex(db, index))
        return -1;
    if (index->isPhysical()) {
        PhysicalPosition pos;
        return physicalResult(*index, pos, physicalFirst(db->data, pos));
    }
    uint8_t key = uint8_t(index->def.number);
    int32_t rp = 0;
    int rc = cbtfind(index->tree, &key, 1, &rp);
    if (rc == kCbtFoundEqual || rc == kCbtFoundGreater) {
        int s = settleOnEntry(*index);
        return s == kIsamOnRecord ? 1 : s;
    }
    if (rc == kCbtAfterLast) {
        index->state = kIsamAfterLast;
        return kIsamAfterLast;
    }
    return isamfail(kIsamCbtError);
}

int isamnext(ISAMDB* db, ISAMINDEX* index)
{
    if (!enterIndex(db, index))
        return -1;
    if (index->state == kIsamBeforeFirst)
        return isamfirst(db, index);
    if (index->state == kIsamAfterLast)
        return kIsamAfterLast;
    if (index->isPhysical()) {
        PhysicalPosition pos{index->state, index->address};
        return physicalResult(*index, pos, physicalNext(db->data, pos));
    }
    int32_t rp = 0;
    int rc = cbtnext(index->tree, &rp);
    if (rc == kCbtBeforeFirst || rc == kCbtAfterLast) {
        index->state = int16_t(rc);
        return rc;
    }
    if (rc != kCbtOnEntry)
        return isamfail(kIsamCbtError);
    return settleOnEntry(*index);
}

int isamprev(ISAMDB* db, ISAMINDEX* index)
{
    if (!enterKeyedIndex(db, index))
        return -1;
    if (index->state == kIsamBeforeFirst)
        return kIsamBeforeFirst;
    if (index->state == kIsamAfterLast && seekPastRun(*index) != 1)
        return -1;
    return stepBack(*index);
}

int isamlast(ISAMDB* db, ISAMINDEX* index)
{
    if (!enterKeyedIndex(db, index))
        return -1;
    if (seekPastRun(*index) != 1)
        return -1;
    return stepBack(*index);
}

int isamfind(ISAMDB* db, ISAMINDEX* index, const char* const* keyValues)
{
    if (!enterKeyedIndex(db, index))
        return -1;
    static const char* const kNoValues[] = {nullptr};
    std::vector<uint8_t>& key = keyBuffer();
    int n = buildKey(index->def, db->data.fields, keyValues ? keyValues : kNoValues, false, key.data(),
                     key.size());
    if (n < 0)
        return isamfail(kIsamKeyTooLong);
    int32_t rp = 0;
    int rc = cbtfind(index->tree, key.data(), uint16_t(n), &rp);
    if (rc == kCbtFoundEqual) {
        index->state = kIsamOnRecord;
        return kIsamFoundEqual;
    }
    if (rc == kCbtFoundGreater)
        return settleOnEntry(*index) == -1 ? -1 : kIsamFoundGreater;
    if (rc == kCbtAfterLast) {
        index->state = kIsamAfterLast;
        return kIsamFoundGreater;
    }
    return isamfail(kIsamCbtError);
}

int isamfindrec(ISAMDB* db, ISAMINDEX* index, const char* const* record)
{
    if (!enterKeyedIndex(db, index))
        return -1;
    if (!record)
        return isamfail(kIsamBadFieldNumber);
    std::vector<uint8_t>& key = keyBuffer();
    int n = recordKey(*db, *index, record, key);
    if (n < 0)
        return isamfail(kIsamKeyTooLong);
    int32_t rp = 0;
    int rc = cbtfind(index->tree, key.data(), uint16_t(n), &rp);
    if (rc == kCbtFoundGreater)
        return settleOnEntry(*index) == -1 ? -1 : kIsamFoundGreater;
    if (rc == kCbtAfterLast) {
        index->state = kIsamAfterLast;
        return kIsamFoundGreater;
    }
    if (rc != kCbtFoundEqual)
        return isamfail(kIsamCbtError);

    // Walk the entries whose key equals the search key for the very record.
    const FieldList& fields = db->data.fields;
    std::vector<uint8_t>& entryKey = keyBuffer2();
    Record& rec = scratchRecord();
    for (;;) {
        index->state = kIsamOnRecord;
        if (auto r = readRecord(db->data, uint32_t(rp), rec); !r)
            return isamfail(r.error());
        bool same = true;
        for (int f = 0; f < fields.fieldCount() && same; ++f)
            same = sameFieldValue(fields, f, f < int(rec.fields.size()) ? rec.fields[std::size_t(f)] : nullptr,
                                  record[f]);
        if (same)
            return kIsamFoundEqual;
        rc = cbtnext(index->tree, &rp);
        if (rc == kCbtAfterLast) {
            index->state = kIsamAfterLast;
            return kIsamFoundGreater;
        }
        if (rc != kCbtOnEntry)
            return isamfail(kIsamCbtError);
        // Past the run of equal keys: the search ends on the entry reached,
        // which may belong to another index.
        uint16_t length = 0;
        if (cbtkeylength(index->tree, &length) != 1)
            return isamfail(kIsamCbtError);
        uint16_t take = uint16_t(length < entryKey.size() ? length : entryKey.size());
        if (cbtreadkey(index->tree, entryKey.data(), take) != 1)
            return isamfail(kIsamNoCurrent);
        if (length > entryKey.size() || compareRoutine(key.data(), uint16_t(n), entryKey.data(), length) != 0)
            return settleOnEntry(*index) == -1 ? -1 : kIsamFoundGreater;
    }
}

int isammark(ISAMDB* db, ISAMINDEX* index)
{
    if (!enterKeyedIndex(db, index))
        return -1;
    if (cbtmark(index->tree) != 1)
        return isamfail(kIsamCbtError);
    return 1;
}

int isamtomark(ISAMDB* db, ISAMINDEX* index)
{
    if (!enterKeyedIndex(db, index))
        return -1;
    int32_t rp = 0;
    int rc = cbttomark(index->tree, &rp);
    if (rc == kCbtBeforeFirst || rc == kCbtAfterLast) {
        index->state = int16_t(rc);
        return rc;
    }
    if (rc != kCbtOnEntry)
        return isamfail(kIsamCbtError);
    int b = firstByteUnderCursor(*index);
    if (b < 0)
        return -1;
    int number = index->def.number & 0xFF;
    index->state = b < number ? kIsamBeforeFirst : (b > number ? kIsamAfterLast : kIsamOnRecord);
    return index->state;
}

// ---- The current record -------------------------------------------------------

int isamread(ISAMDB* db, ISAMINDEX* index, char** fields, char* buffer, int bufferSize)
{
    if (!enterIndex(db, index))
        return -1;
    uint32_t address = 0;
    int rc = currentRecord(*index, address, false);
    if (rc != 1)
        return rc;
    index->state = kIsamOnRecord;
    std::size_t size = buffer && bufferSize > 0 ? std::size_t(bufferSize) : 0;
    auto r = readRecordInto(db->data, address, std::span<char>(buffer, size),
                            std::span<char*>(fields, std::size_t(db->data.fields.fieldCount()) + 1));
    return r ? 1 : isamfail(r.error());
}

int isamreadat(ISAMDB* db, uint32_t address, char** fields, char* buffer, int bufferSize)
{
    if (!enterDatabase(db))
        return -1;
    std::size_t size = buffer && bufferSize > 0 ? std::size_t(bufferSize) : 0;
    auto r = readRecordInto(db->data, address, std::span<char>(buffer, size),
                            std::span<char*>(fields, std::size_t(db->data.fields.fieldCount()) + 1));
    return r ? 1 : isamfail(r.error());
}

int isamreclen(ISAMDB* db, ISAMINDEX* index, int16_t* length)
{
    if (!enterIndex(db, index))
        return -1;
    uint32_t address = 0;
    int rc = currentRecord(*index, address, false);
    if (rc != 1)
        return rc;
    index->state = kIsamOnRecord;
    auto r = readLengthWord(db->data, address);
    if (!r)
        return isamfail(r.error());
    if (length)
        *length = *r;
    return 1;
}

int isamreadfields(ISAMDB* db, ISAMINDEX* index, char* const* buffers, const int16_t* maxLengths)
{
    if (!enterIndex(db, index))
        return -1;
    uint32_t address = 0;
    int rc = currentRecord(*index, address, false);
    if (rc != 1)
        return rc;
    index->state = kIsamOnRecord;
    Record& rec = scratchRecord();
    if (auto r = readRecord(db->data, address, rec); !r)
        return isamfail(r.error());
    const FieldList& fields = db->data.fields;
    for (int f = 0; f < fields.fieldCount(); ++f) {
        const char* v = f < int(rec.fields.size()) ? rec.fields[std::size_t(f)] : nullptr;
        if (!v || !buffers || !buffers[f])
            continue;
        std::size_t size = encodedFieldSize(fields, f, v);
        if (maxLengths && size > std::size_t(maxLengths[f] < 0 ? 0 : maxLengths[f]))
            return isamfail(kIsamFieldTooLong);
        std::memcpy(buffers[f], v, size);
    }
    return 1;
}

const FieldList* isamfieldlist(ISAMDB* db)
{
    if (!enterDatabase(db))
        return nullptr;
    return &db->data.fields;
}

int isamrecaddr(ISAMDB* db, ISAMINDEX* index, uint32_t* address)
{
    if (!enterIndex(db, index))
        return -1;
    uint32_t a = 0;
    int rc = currentRecord(*index, a, false);
    if (rc != 1)
        return rc;
    if (address)
        *address = a;
    return 1;
}

// ---- Changes ----------------------------------------------------------------------

int isamadd(ISAMDB* db, ISAMINDEX* index, const char* const* values)
{
    if (!enterDatabase(db) || !writable(*db))
        return -1;
    // The index to position is checked before anything is written.
    if (index && !hasIndex(db, index))
        return isamfail(kIsamBadIndex);
    if (index && db->isWaiting(*index))
        return isamfail(kIsamNotAllowed);
    if (!values)
        return isamfail(kIsamBadFieldNumber);
    auto written = writeRecord(db->data, std::span<const char* const>(values, std::size_t(db->data.fields.fieldCount())));
    if (!written)
        return isamfail(written.error());
    uint32_t address = *written;

    std::vector<uint8_t>& key = keyBuffer();
    std::size_t failedAt = db->indexes.size();
    int16_t error = kIsamOk;
    for (std::size_t i = 0; i < db->indexes.size(); ++i) {
        ISAMINDEX& x = *db->indexes[i];
        if (x.isPhysical())
            continue;
        int n = recordKey(*db, x, values, key);
        if (n < 0)
            error = kIsamKeyTooLong;
        else if (db->isWaiting(x)) {
            // The key waits for isamendbulk; one the tree would refuse for
            // its length is refused now, as cbtinsert would refuse it.
            if (n > db->bulkMaxKey)
                error = kIsamCbtError;
        } else if (cbtinsert(x.tree, key.data(), uint16_t(n), int32_t(address), !x.def.unique) != 1)
            error = kIsamCbtError;
        if (error != kIsamOk) {
            failedAt = i;
            break;
        }
    }
    if (error != kIsamOk) {
        // The record is taken out again as far as the files allow: the caller
        // learns the error that refused the key, so the results of the steps
        // below are not looked at.
        int16_t savedCbtError = cbterror;
        for (std::size_t i = 0; i < failedAt; ++i) {
            ISAMINDEX& x = *db->indexes[i];
            if (x.isPhysical() || db->isWaiting(x))
                continue;
            int n = recordKey(*db, x, values, key);
            (void)cbtdelete(x.tree, key.data(), uint16_t(n), int32_t(address));
            (void)stateFromCursor(x);
        }
        if (auto len = readLengthWord(db->data, address))
            (void)freeBlock(db->data, address, uint16_t(*len));
        cbterror = savedCbtError;
        return isamfail(IsamError(error));
    }
    if (db->bulk)
        db->bulkAdded.push_back(address);

    if (index) {
        index->state = kIsamOnRecord;
        if (index->isPhysical()) {
            index->address = address;
        } else {
            int n = recordKey(*db, *index, values, key);
            int32_t rp = int32_t(address);
            if (cbtfindexact(index->tree, key.data(), uint16_t(n), &rp) != kCbtFoundEqual)
                return isamfail(kIsamCbtError);
        }
    }
    return 1;
}

int isamupdate(ISAMDB* db, ISAMINDEX* index, const char* const* values)
{
    if (!enterIndex(db, index) || !writable(*db) || !notInBulk(*db))
        return -1;
    uint32_t oldAddress = 0;
    int rc = currentRecord(*index, oldAddress, false);
    if (rc != 1)
        return rc;
    index->state = kIsamOnRecord;
    if (!values)
        return isamfail(kIsamBadFieldNumber);
    const FieldList& fields = db->data.fields;
    std::size_t n = std::size_t(fields.fieldCount());
    Record& scratch = scratchRecord();
    if (auto r = readRecord(db->data, oldAddress, scratch); !r)
        return isamfail(r.error());
    // The old record is kept whole: the scratch record serves the steps below.
    Record old = scratch;
    for (char*& p : old.fields)
        if (p)
            p = old.payload.data() + (p - scratch.payload.data());
    std::vector<const char*> oldValues = completeValues(*db, old);

    auto moved = rewriteRecord(db->data, oldAddress, std::span<const char* const>(values, n));
    if (!moved)
        return isamfail(moved.error());
    uint32_t newAddress = *moved;

    std::vector<uint8_t>& oldKey = keyBuffer();
    std::vector<uint8_t>& newKey = keyBuffer2();
    std::size_t failedAt = db->indexes.size();
    int16_t error = kIsamOk;
    for (std::size_t i = 0; i < db->indexes.size(); ++i) {
        ISAMINDEX& x = *db->indexes[i];
        if (x.isPhysical()) {
            x.address = newAddress;
            x.state = kIsamOnRecord;
            continue;
        }
        int on = recordKey(*db, x, old.fields.data(), oldKey);
        int nn = recordKey(*db, x, values, newKey);
        if (on < 0 || nn < 0) {
            error = kIsamKeyTooLong;
        } else if (cbtreplace(x.tree, oldKey.data(), uint16_t(on), int32_t(oldAddress), newKey.data(),
                              uint16_t(nn), int32_t(newAddress), !x.def.unique) != 1) {
            error = kIsamCbtError;
        }
        if (error != kIsamOk) {
            failedAt = i;
            break;
        }
        // The replacement is made; a cursor that cannot be read only leaves
        // the index's state as it was.
        (void)stateFromCursor(x);
    }
    if (error == kIsamOk)
        return 1;

    // Undo: the record gets its old values back at a new address, and every
    // index lists it there under its old key.  As far as the files allow: the
    // caller learns the error that refused the new key, so the results of
    // the steps below are not looked at.
    int16_t savedCbtError = cbterror;
    if (auto len = readLengthWord(db->data, newAddress))
        (void)freeBlock(db->data, newAddress, uint16_t(*len));
    auto again = writeRecord(db->data, std::span<const char* const>(oldValues.data(), n));
    uint32_t undoAddress = again ? *again : 0;
    for (std::size_t i = 0; i < db->indexes.size(); ++i) {
        ISAMINDEX& x = *db->indexes[i];
        if (x.isPhysical()) {
            x.address = undoAddress;
            x.state = undoAddress ? kIsamOnRecord : kIsamAfterLast;
            continue;
        }
        // The entry to move: (new key, new address) where the replacement was
        // made, (old key, old address) from the failed index on.
        int on = recordKey(*db, x, oldValues.data(), oldKey);
        uint32_t fromAddress = i < failedAt ? newAddress : oldAddress;
        int fn = recordKey(*db, x, i < failedAt ? values : old.fields.data(), newKey);
        if (on < 0 || fn < 0)
            continue;
        const uint8_t* fromKey = newKey.data();
        uint16_t fromLength = uint16_t(fn);
        if (undoAddress == 0) {
            (void)cbtdelete(x.tree, fromKey, fromLength, int32_t(fromAddress));
        } else if (cbtreplace(x.tree, fromKey, fromLength, int32_t(fromAddress), oldKey.data(), uint16_t(on),
                              int32_t(undoAddress), !x.def.unique) != 1) {
            // The entry was lost half-way through the failed replacement:
            // enter the old key afresh.
            (void)cbtinsert(x.tree, oldKey.data(), uint16_t(on), int32_t(undoAddress), !x.def.unique);
        }
        (void)stateFromCursor(x);
    }
    cbterror = savedCbtError;
    return isamfail(IsamError(error));
}

int isamdelete(ISAMDB* db, ISAMINDEX* index)
{
    if (!enterIndex(db, index) || !writable(*db) || !notInBulk(*db))
        return -1;
    uint32_t address = 0;
    if (currentRecord(*index, address, true) != 1)
        return -1;
    index->state = kIsamOnRecord;
    Record& rec = scratchRecord();
    if (auto r = readRecord(db->data, address, rec); !r)
        return isamfail(r.error());
    if (auto r = freeBlock(db->data, address, uint16_t(rec.length)); !r)
        return isamfail(r.error());

    std::vector<uint8_t>& key = keyBuffer();
    int16_t error = kIsamOk;
    for (auto& xp : db->indexes) {
        ISAMINDEX& x = *xp;
        if (x.isPhysical()) {
            PhysicalPosition pos{x.state, x.address};
            auto r = physicalNext(db->data, pos);
            if (r) {
                x.state = pos.state;
                x.address = pos.state == kIsamOnRecord ? pos.address : 0;
            } else if (error == kIsamOk) {
                error = r.error();
            }
            continue;
        }
        int n = recordKey(*db, x, rec.fields.data(), key);
        if (n < 0 || cbtdelete(x.tree, key.data(), uint16_t(n), int32_t(address)) != 1)
            error = kIsamCbtError;
        if (stateFromCursor(x) == -1)
            error = kIsamCbtError;
    }
    if (error != kIsamOk)
        return isamfail(IsamError(error));
    return 1;
}

}  // namespace kinfold::isam
