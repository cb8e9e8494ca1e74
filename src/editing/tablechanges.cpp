// Table changes of the editing rules, flushed once per gesture.
#include "editing/tablechanges.h"

#include <array>
#include <cassert>

#include "genealogy/family.h"
#include "genealogy/strings.h"
#include "isam/isam.h"

namespace kinfold::editing {

using namespace kinfold::genealogy;
using namespace kinfold::isam;

namespace {

int g_depth = 0;
// changed[t]: table t was changed within the open gesture.
std::array<bool, kLastTable + 1> g_changed{};

void markChanged(int table)
{
    if (table >= kFirstTable && table <= kLastTable)
        g_changed[size_t(table)] = true;
}

ISAMDB* tableOf(int table)
{
    if (table < kFirstTable || table > kLastTable)
        return nullptr;
    return family().tables[size_t(table)];
}

// Hands the buffer's values to `write` while the buffer is locked.
template <class Write>
int withValues(ISAMDB* db, RecordBuffer& buf, Write write)
{
    if (!LockRecordBuffer(db, buf))
        return -1;
    int r = write(buf.values());
    UnlockRecordBuffer(db, buf);
    return r;
}

// Flushes every table changed since the last flush.  False when one could
// not be flushed: a change that may not have reached the disk is no change
// the user can rely on, so 309 is shown.
bool flushChanged()
{
    bool failed = false;
    for (int t = kFirstTable; t <= kLastTable; ++t) {
        if (!g_changed[size_t(t)])
            continue;
        g_changed[size_t(t)] = false;
        if (ISAMDB* db = tableOf(t); db && isamflush(db) != 1)
            failed = true;
    }
    if (failed)
        ReportDbError(kMsgEnterFailed, false);
    return !failed;
}

}  // namespace

EditGesture::EditGesture()
{
    // The per-family lock of the writer will be taken here, once, for the
    // outermost gesture.
    ++g_depth;
}

EditGesture::~EditGesture()
{
    assert(g_depth > 0);
    if (--g_depth > 0)
        return;
    flushChanged();
}

bool EditGesture::finish()
{
    assert(g_depth > 0);
    return g_depth > 1 || flushChanged();
}

bool EditGesture::open()
{
    return g_depth > 0;
}

int findExact(int table, ISAMINDEX* index, std::string_view a, const std::string* b)
{
    ISAMDB* db = tableOf(table);
    if (!CheckTableOpen(db))
        return -1;
    std::string ka(a);
    const char* key[3] = {ka.c_str(), b ? b->c_str() : nullptr, nullptr};
    int r = isamfind(db, index, key);
    return r == kIsamFoundEqual || r == kIsamFoundGreater ? r : -1;
}

int addFamilyRecord(int table, RecordBuffer& buf)
{
    EditGesture gesture;
    ISAMDB* db = tableOf(table);
    if (!CheckTableOpen(db))
        return 0;
    int r = withValues(db, buf, [&](const char* const* v) { return isamadd(db, nullptr, v); });
    // Even a refused add may have written to the files on its way.
    markChanged(table);
    if (r != 1) {
        ReportDbError(kMsgEnterFailed, false);
        return 0;
    }
    return 1;
}

int replaceCurrentRecord(int table, ISAMINDEX* index, RecordBuffer& buf)
{
    EditGesture gesture;
    ISAMDB* db = tableOf(table);
    if (!CheckTableOpen(db))
        return 0;
    int r = withValues(db, buf, [&](const char* const* v) { return isamupdate(db, index, v); });
    // A failed rewrite may still have touched the files.
    markChanged(table);
    if (r != 1) {
        ReportDbError(kMsgEnterFailed, false);
        return 0;
    }
    return 1;
}

int replaceFoundRecord(int table, ISAMINDEX* index, std::string_view a, RecordBuffer& buf,
                       const std::string* b)
{
    EditGesture gesture;
    if (findExact(table, index, a, b) != kIsamFoundEqual) {
        ReportDbError(kMsgEnterFailed, false);
        return 0;
    }
    return replaceCurrentRecord(table, index, buf);
}

int deleteCurrentRecord(int table, ISAMINDEX* index)
{
    EditGesture gesture;
    ISAMDB* db = tableOf(table);
    if (!CheckTableOpen(db))
        return 0;
    int r = isamdelete(db, index);
    markChanged(table);
    if (r != 1) {
        ReportDbError(kMsgDeleteFailed, false);
        return 0;
    }
    return 1;
}

int deleteFoundRecord(int table, ISAMINDEX* index, std::string_view a, const std::string* b)
{
    EditGesture gesture;
    if (findExact(table, index, a, b) != kIsamFoundEqual) {
        ReportDbError(kMsgDeleteFailed, false);
        return 0;
    }
    return deleteCurrentRecord(table, index);
}

}  // namespace kinfold::editing
