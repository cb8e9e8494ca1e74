// Cleaning and re-indexing the family tables.
#include "reindex.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "btree/coding.h"
#include "btree/fileio.h"
#include "family.h"
#include "isam/isamerr.h"
#include "strings.h"
#include "usermessages.h"

namespace kinfold::genealogy {

using namespace kinfold::isam;

namespace {

// Reads a file front to back in large chunks (the block walk of a data file
// touches every length word).
class ChunkReader {
public:
    ChunkReader(int handle, int64_t size) : m_handle(handle), m_size(size) {}

    // Copies n bytes at `offset` into out; false on a read error or when the
    // bytes lie beyond the end of the file.
    bool read(int64_t offset, void* out, size_t n)
    {
        if (offset < 0 || offset + int64_t(n) > m_size)
            return false;
        if (offset < m_start || offset + int64_t(n) > m_start + int64_t(m_buf.size())) {
            size_t want = std::max<size_t>(n, kChunk);
            want = size_t(std::min<int64_t>(int64_t(want), m_size - offset));
            m_buf.resize(want);
            int64_t got = io::fileSystem().readAt(m_handle, uint64_t(offset), m_buf.data(), want);
            if (got != int64_t(want)) {
                m_buf.clear();
                m_failed = true;
                return false;
            }
            m_start = offset;
        }
        std::copy_n(m_buf.data() + (offset - m_start), n, static_cast<uint8_t*>(out));
        return true;
    }
    bool failed() const { return m_failed; }

private:
    static constexpr size_t kChunk = 1 << 16;
    int m_handle;
    int64_t m_size;
    int64_t m_start = 0;
    std::vector<uint8_t> m_buf;
    bool m_failed = false;
};

bool allZero(ChunkReader& r, int64_t from, int64_t to)
{
    uint8_t b[512];
    while (from < to) {
        size_t n = size_t(std::min<int64_t>(to - from, int64_t(sizeof b)));
        if (!r.read(from, b, n))
            return false;
        for (size_t i = 0; i < n; ++i)
            if (b[i] != 0)
                return false;
        from += int64_t(n);
    }
    return true;
}

void showInformation(const std::string& text)
{
    userMessages().showMessage(text, LoadString(kMsgCaptionInformation),
                               {Buttons::Ok, Icon::Information, 0});
}

// The cleaning steps of one table.
void cleanTable(int table, RecordBuffer& buf)
{
    ISAMDB* db = family().tables[size_t(table)];
    switch (table) {
    case kIndividualTable:
        CleanTableField(db, buf, kIndividualId, false);
        break;
    case kRelationshipTable:
        CleanTableField(db, buf, kRelIndividualId, false);
        CleanTableField(db, buf, kFatherId, true);
        CleanTableField(db, buf, kMotherId, true);
        CleanRelationships();
        break;
    case kSpouseTable:
        CleanTableField(db, buf, kSpouseId, false);
        CleanTableField(db, buf, kSpsIndividualId, false);
        break;
    case kEventTable:
        CleanTableField(db, buf, kMdIndividualId, false);
        break;
    }
}

RecordBuffer& standingBuffer(int table)
{
    FamilyDatabase& f = family();
    switch (table) {
    case kIndividualTable:
        return f.currentIndividual;
    case kRelationshipTable:
        return f.currentRelationship;
    case kSpouseTable:
        return f.currentSpouseRecord;
    default:
        return f.currentEvent;
    }
}

}  // namespace

bool RepairDataFileTail(const std::string& path, TailRepair& out, bool dryRun)
{
    out = TailRepair{};
    io::FileSystem& fs = io::fileSystem();
    int h = fs.open(path, dryRun ? io::OpenMode::ReadOnly : io::OpenMode::ReadWrite);
    if (h < 0)
        return false;
    int64_t size = fs.size(h);
    if (size < 0) {
        fs.close(h);
        return false;
    }
    ChunkReader r(h, size);
    uint8_t head[4];
    if (!r.read(0, head, 4) || 4 + int64_t(getU16le(head)) > size) {
        // Too short for its own field list: the header itself is damaged and
        // nothing here can tell records from garbage.
        out.headerDamaged = !r.failed();
        fs.close(h);
        return !r.failed();
    }
    int64_t pos = 4 + int64_t(getU16le(head));
    int64_t cutAt = -1;
    while (pos < size) {
        uint8_t w[2];
        if (size - pos < 2) {
            cutAt = pos;
            break;
        }
        if (!r.read(pos, w, 2))
            break;
        int16_t len = int16_t(getU16le(w));
        if (len == 0) {
            // A zero word ends every walk of the records.  Zeros to the end are
            // a tail the crash left unwritten.  So is a record cut short while
            // it was copied into space reserved at the end (its payload goes
            // in before its length word, so the word is still 0): at most one
            // record's bytes behind the word, then more than a record's worth
            // of zeros to the end.  Anything else after the word is damage
            // that cutting would turn into loss, so it stays.
            constexpr int64_t kOneRecord = 2 + 32767;
            if (allZero(r, pos, size) ||
                (size - pos > 2 * kOneRecord && allZero(r, pos + kOneRecord, size))) {
                cutAt = pos;
            } else if (!r.failed()) {
                out.zeroWordInside = true;
                out.zeroWordAt = pos;
            }
            break;
        }
        int64_t blockEnd = pos + 2 + (len < 0 ? -int64_t(len) : int64_t(len));
        if (blockEnd > size) {
            cutAt = pos;
            break;
        }
        pos = blockEnd;
    }
    bool ok = !r.failed();
    if (ok && cutAt >= 0) {
        out.cut = true;
        out.cutAt = cutAt;
        out.cutBytes = size - cutAt;
        if (!dryRun)
            ok = fs.truncate(h, uint64_t(cutAt)) && fs.sync(h);
    }
    if (!fs.close(h))
        ok = false;
    return ok;
}

int CleanTableField(ISAMDB* table, RecordBuffer& buf, int field, bool keepEmpty)
{
    if (!CheckTableOpen(table))
        return 0;
    ISAMINDEX* phys = isamindex(table, kPhysicalIndex);
    if (!phys || field < 0 || field >= isamfieldcount(table))
        return 0;
    if (!RecordBufferReady(table, buf) &&
        (!AllocRecordBuffer(table, buf) || !RecordBufferReady(table, buf)))
        return 0;
    int r = isamfirst(table, phys);
    while (r == 1) {
        int read = ReadRecordBuffer(table, phys, buf);
        if (read == kIsamAfterLast)
            break;
        if (read == 1) {
            if (!keepEmpty && buf.field(field).empty()) {
                if (isamdelete(table, phys) == 1)
                    continue;  // the index is on the following record already
                ReportDbError(kMsgDeleteFailed, false);
            }
            TextBlock& block = buf.handles[size_t(field)];
            bool changed = false;
            for (size_t i = 0; i < block.size() && block.data()[i] != '\0'; ++i) {
                char& c = block.data()[i];
                if (c != ' ' && (c < '0' || c > '9')) {
                    c = ' ';
                    changed = true;
                }
            }
            if (changed) {
                LockRecordBuffer(table, buf);
                int u = isamupdate(table, phys, buf.values());
                UnlockRecordBuffer(table, buf);
                if (u != 1)
                    ReportDbError(kMsgEnterFailed, false);
            }
        }
        r = isamnext(table, phys);
    }
    return 1;
}

int CleanRelationships()
{
    FamilyDatabase& f = family();
    ISAMDB* db = f.relationships();
    if (!CheckTableOpen(db))
        return 0;
    RecordBuffer& buf = f.currentRelationship;
    if (!RecordBufferReady(db, buf) && (!AllocRecordBuffer(db, buf) || !RecordBufferReady(db, buf)))
        return 0;
    if (buf.fieldCount() <= kMotherId)
        return 0;
    ISAMINDEX* phys = isamindex(db, kPhysicalIndex);
    if (!phys)
        return 0;
    int r = isamfirst(db, phys);
    while (r == 1) {
        int read = ReadRecordBuffer(db, phys, buf);
        if (read == kIsamAfterLast)
            break;
        if (read == 1 && (buf.field(kRelIndividualId).empty() ||
                          (buf.field(kFatherId).empty() && buf.field(kMotherId).empty()))) {
            if (isamdelete(db, phys) == 1)
                continue;
            ReportDbError(kMsgDeleteFailed, false);
        }
        r = isamnext(db, phys);
    }
    return 1;
}

int ReindexFamily()
{
    FamilyDatabase& f = family();
    SetBusy(false);
    CloseFamily();
    f.databaseOpen = false;

    // The first failure to add an index (or to close the table that holds
    // it); the re-index goes on, but does not claim success.
    int indexError = -1;

    auto fail = [&](int table) {
        if (table && f.tables[size_t(table)]) {
            int err = isamerrno;
            CloseFamilyTable(table);
            isamerrno = int16_t(err);
        }
        ReportDbError(kMsgReindexFailed, false);
        SetBusy(true);
        return 0;
    };

    for (int t = kFirstTable; t <= kLastTable; ++t) {
        const TableDef& def = familyTable(t);
        std::string data = ExistingDataFile(TableBaseName(t));
        if (!data.empty() && io::fileSystem().exists(data)) {
            TailRepair rep;
            if (!RepairDataFileTail(data, rep)) {
                isamerrno = kIsamFileError;
                return fail(0);
            }
            if (rep.cut) {
                char text[200];
                std::snprintf(text, sizeof text,
                              "%s: an incomplete record of %lld bytes at the end of the data "
                              "file was cut off.",
                              def.name, (long long)rep.cutBytes);
                showInformation(text);
            }
            if (rep.zeroWordInside) {
                char text[200];
                std::snprintf(text, sizeof text,
                              "%s: the data file is damaged at offset %lld; the records behind "
                              "that point cannot be read and were left as they are.",
                              def.name, (long long)rep.zeroWordAt);
                showInformation(text);
            }
        }

        if (!OpenFamilyTable(t))
            return fail(0);
        ISAMDB* db = f.tables[size_t(t)];

        // The new index file comes first: the cleaning deletes records, and
        // freeing their space must see a free-space map that is true to the
        // data file.  A stale map could name a "free" block that holds a
        // record by now, and a merge with it would overwrite that record.
        if (isamnewindexfile(db, kFamilyBlockSize, 1) != 1)
            return fail(t);

        RecordBuffer& buf = standingBuffer(t);
        AllocRecordBuffer(db, buf);
        cleanTable(t, buf);
        FreeRecordBuffer(db, buf);

        // Once more, so the indexes are built into a file whose free-space map
        // is empty, as after any re-index: a second re-index then finds
        // nothing to change.
        if (isamnewindexfile(db, kFamilyBlockSize, 1) != 1)
            return fail(t);

        // In bulk mode the indexes are filled together, in one rewrite of
        // the index file instead of one per index.
        bool bulk = isambeginbulk(db) == 1;
        for (const IndexDef& d : def.indexes)
            if (isamaddindex(db, d.name, d.keys) != 1 && indexError < 0)
                indexError = isamerrno;
        if (bulk && isamendbulk(db) != 1 && indexError < 0)
            indexError = isamerrno;
        if (CloseFamilyTable(t) != 1 && indexError < 0)
            indexError = isamerrno;
    }
    // Every table was flushed as it was closed; an index file that was
    // missing before is a new name in the directory, which goes to the disk
    // too before the re-index says it is done.
    if (!io::fileSystem().syncDirectory(f.dbPath) && indexError < 0)
        indexError = kIsamFileError;

    if (OpenFamilyTables()) {
        f.databaseOpen = true;
    } else {
        MessageBoxId(kMsgCannotCreateData, kMsgCaptionWarning, {Buttons::Ok, Icon::Warning, 0});
    }
    SetBusy(true);
    if (indexError >= 0) {
        isamerrno = int16_t(indexError);
        ReportDbError(kMsgReindexFailed, false);
        return 0;
    }
    if (!f.databaseOpen)
        return 0;
    ShowHint(kMsgReindexed);
    return 1;
}

}  // namespace kinfold::genealogy
