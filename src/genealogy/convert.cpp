// Conversion of 2.x and 3.x family databases.
#include "convert.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <new>
#include <vector>

#include "btree/ascii.h"
#include "btree/fileio.h"
#include "family.h"
#include "familylock.h"
#include "isam/filenames.h"
#include "isam/isam.h"
#include "reindex.h"
#include "schema.h"
#include "strings.h"
#include "usermessages.h"

namespace kinfold::genealogy {

using namespace kinfold::isam;

namespace {

int64_t systemClock()
{
    return int64_t(std::time(nullptr));
}

ConversionClock g_clock = systemClock;

// Shows a failure in the data layer's error box, then the ISAM message when
// the ISAM level left one.
void reportFailure(const std::string& text)
{
    int err = isamerrno;
    MessageStyle stop{Buttons::Ok, Icon::Stop, 0};
    userMessages().showMessage(text, kErrorCaption, stop);
    if (err != 0)
        userMessages().showMessage(isamerrmsg(err), kErrorCaption, stop);
}

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = char(asciiLower(uint8_t(c)));
    return out;
}

// Reads the current record of `index` into `out`, one string per field of
// the table (absent fields empty).  1; the state (-2, -3); -1 on a failure.
int readFields(ISAMDB* db, ISAMINDEX* index, std::vector<std::string>& out)
{
    int16_t length = 0;
    int r = isamreclen(db, index, &length);
    if (r != 1)
        return r;
    int n = isamfieldcount(db);
    if (length < 0 || n < 0)
        return isamfail(kIsamFileError);
    std::vector<char> buf;
    std::vector<char*> fields;
    try {
        buf.assign(size_t(length) + 2, '\0');
        fields.assign(size_t(n) + 1, nullptr);
    } catch (const std::bad_alloc&) {
        isamerrno = kIsamOk;
        ReportDbError(kMsgLocalAllocFailed, false);
        return isamfail(kIsamNoMemory);
    }
    r = isamread(db, index, fields.data(), buf.data(), int(buf.size()));
    if (r != 1)
        return r;
    const char* end = buf.data() + buf.size();
    out.assign(size_t(n), std::string());
    for (int i = 0; i < n; ++i)
        if (fields[size_t(i)] && fields[size_t(i)] >= buf.data() && fields[size_t(i)] < end)
            out[size_t(i)].assign(fields[size_t(i)],
                                  ::strnlen(fields[size_t(i)], size_t(end - fields[size_t(i)])));
    return 1;
}

// Walks every live record of `db` in storage order.  1 when all were handed to
// `visit` and it accepted each; -1 when reading failed or `visit` refused.
int forEachRecord(ISAMDB* db, const std::function<bool(std::vector<std::string>&)>& visit)
{
    ISAMINDEX* phys = isamindex(db, kPhysicalIndex);
    if (!phys)
        return -1;
    std::vector<std::string> rec;
    int r = isamfirst(db, phys);
    while (r == 1) {
        if (readFields(db, phys, rec) != 1)
            return -1;
        if (!visit(rec))
            return -1;
        r = isamnext(db, phys);
    }
    return r == kIsamAfterLast ? 1 : -1;
}

int addRecord(ISAMDB* db, const std::vector<std::string>& values)
{
    std::vector<const char*> v;
    v.reserve(values.size() + 1);
    for (const std::string& s : values)
        v.push_back(s.c_str());
    v.push_back(nullptr);
    return isamadd(db, nullptr, v.data());
}

struct TableFiles {
    std::string data;
    std::string index;
};

// The files of a base name as they exist (any letter case).
TableFiles existingFiles(const std::string& base)
{
    return {ExistingDataFile(base), ExistingIndexFile(base)};
}

// The canonical files of a base name (what the record manager creates).
TableFiles canonicalFiles(const std::string& base)
{
    auto names = buildFileNames(base);
    if (!names)
        return {};
    return {names->data, names->index};
}

bool fileExists(const std::string& path)
{
    return !path.empty() && io::fileSystem().exists(existingFileName(path));
}

// One conversion step: the new tables it made and the renames it did, so a
// failure can undo both.
class Step {
public:
    explicit Step(int hint) : m_hint(hint) {}

    // The common start: hint, busy state, the family database closed.
    void begin()
    {
        for (int t = kFirstTable; t <= kLastTable; ++t)
            m_wasOpen[size_t(t)] = family().tables[size_t(t)] != nullptr;
        ShowHint(m_hint);
        SetBusy(false);
        CloseFamily();
        family().databaseOpen = false;
    }

    ISAMDB* openOld(const char* table, int expectFields)
    {
        std::string base = BaseNameIn(table);
        ISAMDB* db = isamopen(base.c_str());
        if (!db) {
            m_error = std::string("Cannot open the table ") + table;
            return nullptr;
        }
        m_open.push_back(db);
        if (isamfieldcount(db) != expectFields) {
            isamerrno = kIsamOk;
            m_error = std::string("The table ") + table + " is not in the layout this step converts";
            return nullptr;
        }
        return db;
    }

    ISAMDB* createNew(const char* table, const char* const* fields)
    {
        std::string base = BaseNameIn(table);
        ISAMDB* db = isamcreate(base.c_str(), kFamilyBlockSize, fields);
        if (!db) {
            m_error = std::string("Cannot create the table ") + table;
            return nullptr;
        }
        m_created.push_back(base);
        m_open.push_back(db);
        return db;
    }

    void setError(std::string text) { m_error = std::move(text); }

    // The new table `table` is going to replace the individuals' table: its
    // data file is locked at once, so that the program's lock can move to it
    // when it takes the name (adoptLock) and the family is never unlocked.
    // Nothing to do when the program holds no lock.
    bool lockReplacement(const char* table)
    {
        if (!familyLock().held())
            return true;
        TableFiles fresh = canonicalFiles(BaseNameIn(table));
        if (m_newLock.acquireFile(fresh.data, FamilyAccess::Write) != FamilyLock::Result::Acquired) {
            isamerrno = kIsamOk;
            m_error = "Cannot lock the new table " + std::string(table);
            return false;
        }
        return true;
    }
    // After the swap: the program's lock is the one on the new file.
    void adoptLock()
    {
        if (m_newLock.held())
            familyLock() = std::move(m_newLock);
    }

    // Puts the renames on the disk.
    bool syncNames()
    {
        if (io::fileSystem().syncDirectory(DBPath()))
            return true;
        isamerrno = kIsamOk;
        m_error = "Cannot write the new names of the tables to the disk";
        return false;
    }

    // Closes every table of the step; false when a close failed.
    bool closeAll()
    {
        bool ok = true;
        for (ISAMDB* db : m_open)
            if (isamclose(db) != 1) {
                if (ok)
                    m_error = "Cannot close a table";
                ok = false;
            }
        m_open.clear();
        return ok;
    }

    // Swaps the files of `table` for those of `newTable`: the old files go to
    // the backup names prefix+suffix (".db", ".idx"), the new ones to the
    // usual names.  Every rename is checked and refuses to replace a file.
    bool swapIn(const char* table, const char* newTable, const char* prefix)
    {
        std::string suffix = freeSuffix(prefix);
        if (suffix.empty()) {
            m_error = std::string("No free backup name for ") + prefix;
            return false;
        }
        TableFiles old = existingFiles(BaseNameIn(table));
        TableFiles usual = canonicalFiles(BaseNameIn(table));
        TableFiles fresh = canonicalFiles(BaseNameIn(newTable));
        std::string backup = DBPath() + prefix + suffix;
        if (fileExists(old.index) && !rename(old.index, backup + ".idx"))
            return false;
        if (!rename(old.data, backup + ".db"))
            return false;
        if (!rename(fresh.data, usual.data))
            return false;
        if (!rename(fresh.index, usual.index))
            return false;
        return true;
    }

    // The common end after a successful swap: open, re-index, hint.
    int finish()
    {
        m_created.clear();
        m_renames.clear();
        if (OpenFamilyTables()) {
            family().databaseOpen = true;
        } else {
            MessageBoxId(kMsgCannotCreateData, kMsgCaptionWarning,
                         {Buttons::Ok, Icon::Warning, 0});
        }
        int r = ReindexFamily();
        SetBusy(true);
        if (r != 1)
            return 0;
        ShowHint(kMsgConversionComplete);
        return 1;
    }

    // Undoes the step after a failure: closes its tables, puts back every
    // renamed file, erases the new tables, opens the family database as it
    // was and tells the user.  0.
    int fail()
    {
        int err = isamerrno;
        for (ISAMDB* db : m_open)
            isamclose(db);
        m_open.clear();
        std::string notRestored;
        for (auto it = m_renames.rbegin(); it != m_renames.rend(); ++it)
            if (!io::fileSystem().renameNoReplace(it->second, it->first))
                notRestored += "\n" + it->first + " is now " + it->second;
        m_renames.clear();
        // A new table whose files were not all put back under its own name is
        // left alone: it may be the only copy of the records now.
        if (notRestored.empty())
            for (const std::string& base : m_created)
                isamerase(base.c_str());
        m_created.clear();

        // The tables that were open before the step, as they were: nothing is
        // created here, so a failed step leaves no new file behind.
        bool reopened = true;
        for (int t = kFirstTable; t <= kLastTable; ++t) {
            if (!m_wasOpen[size_t(t)])
                continue;
            if (OpenFamilyTable(t, TableOpen::OpenExisting))
                AllocStandingBuffers(t);
            else
                reopened = false;
        }
        bool all = true;
        for (int t = kFirstTable; t <= kLastTable; ++t)
            all = all && family().tables[size_t(t)] != nullptr;
        family().databaseOpen = reopened && all;
        isamerrno = int16_t(err);
        std::string text = "The conversion failed: " + m_error + ".";
        if (notRestored.empty())
            text += " No file of the family database was changed.";
        else
            text += " These files could not be put back:" + notRestored;
        reportFailure(text);
        if (!reopened)
            MessageBoxId(kMsgCannotCreateData, kMsgCaptionWarning,
                         {Buttons::Ok, Icon::Warning, 0});
        SetBusy(true);
        return 0;
    }

private:
    bool rename(const std::string& from, const std::string& to)
    {
        if (from.empty() || to.empty() || !io::fileSystem().renameNoReplace(from, to)) {
            isamerrno = kIsamOk;
            m_error = "Cannot rename " + from + " to " + to;
            return false;
        }
        m_renames.emplace_back(from, to);
        return true;
    }

    // The backup suffix of the clock's time, or of the following seconds when
    // a backup of that name exists already; empty when none is free.
    std::string freeSuffix(const char* prefix)
    {
        int64_t t = g_clock();
        for (int k = 0; k < 1000; ++k) {
            std::string suffix = BackupSuffix(t + k);
            std::string backup = DBPath() + prefix + suffix;
            if (!fileExists(backup + ".db") && !fileExists(backup + ".idx"))
                return suffix;
        }
        return {};
    }

    int m_hint;
    std::array<bool, kLastTable + 1> m_wasOpen{};
    std::vector<ISAMDB*> m_open;
    std::vector<std::string> m_created;
    std::vector<std::pair<std::string, std::string>> m_renames;
    std::string m_error;
    FamilyLock m_newLock;
};

}  // namespace

void SetConversionClock(ConversionClock clock)
{
    g_clock = clock ? clock : systemClock;
}

std::string BackupSuffix(int64_t seconds)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", (long long)seconds);
    std::string s(buf);
    std::string reversed(s.rbegin(), s.rend());
    return reversed.substr(0, 3);
}

DataLayout FamilyDataLayout()
{
    FamilyDatabase& f = family();
    int ni = f.individuals() ? isamfieldcount(f.individuals()) : 0;
    int nr = f.relationships() ? isamfieldcount(f.relationships()) : 0;
    int ns = f.spouses() ? isamfieldcount(f.spouses()) : 0;
    if (ni <= 0 || nr <= 0 || ns <= 0)
        return DataLayout::Unknown;
    if (ni == k2xIndividualFieldCount && ns == spouseFields2x().count)
        return DataLayout::Layout2x;
    if (nr == relationshipFields3x().count && ns == spouseFields3x().count)
        return DataLayout::Layout3x;
    if (nr == kRelationshipFieldCount && ns == kSpouseFieldCount)
        return DataLayout::Current;
    return DataLayout::Unknown;
}

int OpenFamilyTablesAsFound()
{
    for (int t = kFirstTable; t <= kLastTable; ++t) {
        if (t == kEventTable && !fileExists(ExistingDataFile(TableBaseName(t))))
            continue;
        if (!OpenFamilyTable(t, TableOpen::OpenExisting))
            return 0;
    }
    return 1;
}

int CheckDataVersion()
{
    DataLayout layout = FamilyDataLayout();
    if (layout == DataLayout::Current)
        return 1;
    if (layout == DataLayout::Unknown)
        return 0;
    Answer a = MessageBoxId(kMsgConvertQuestion, kMsgCaptionWarning,
                            {Buttons::YesNo, Icon::Warning, 1});
    if (a != Answer::Yes)
        return 0;
    if (layout == DataLayout::Layout2x && ConvertFrom2x() != 1)
        return 0;
    return ConvertFrom3x();
}

int ConvertFrom2x()
{
    Step step(kMsgConverting2x);
    step.begin();

    ISAMDB* oldIndividuals = step.openOld("IndiviDB", k2xIndividualFieldCount);
    if (!oldIndividuals)
        return step.fail();
    ISAMDB* newIndividuals = step.createNew("Indivi3x", familyTable(kIndividualTable).fields);
    if (!newIndividuals || !step.lockReplacement("Indivi3x"))
        return step.fail();
    ISAMDB* oldSpouses = step.openOld("SpouseDB", spouseFields2x().count);
    if (!oldSpouses)
        return step.fail();
    ISAMDB* newSpouses = step.createNew("Spouse3x", spouseFields3x().fields);
    if (!newSpouses)
        return step.fail();

    // The old marriages by the individual they belong to, in storage order.
    // Read from the data file alone: the old index file may be missing or
    // stale, and it is not written either.
    struct OldMarriage {
        std::string spouseId;
        std::string individualId;
        bool carried = false;
    };
    std::vector<OldMarriage> marriages;
    std::multimap<std::string, size_t> byIndividual;
    if (forEachRecord(oldSpouses, [&](std::vector<std::string>& r) {
            byIndividual.emplace(lowerAscii(r[1]), marriages.size());
            marriages.push_back({r[0], r[1], false});
            return true;
        }) != 1) {
        step.setError("Cannot read the table SpouseDB");
        return step.fail();
    }

    std::string error;
    int r = forEachRecord(oldIndividuals, [&](std::vector<std::string>& o) {
        std::vector<std::string> n = {
            o[k2xIndividualId], "",           o[k2xName],       o[k2xDateBorn],
            o[k2xPlaceBorn],    o[k2xDateChristened], o[k2xPlaceChristened],
            o[k2xDateDied],     o[k2xPlaceDied], o[k2xDateBuried], o[k2xPlaceBuried],
            o[k2xNotes],        o[k2xSex],
        };
        if (addRecord(newIndividuals, n) != 1) {
            error = "Cannot add an individual to the new table";
            return false;
        }
        // The individual's marriages take its marriage date and place.  Each
        // old marriage record is carried over once, even when two individuals
        // share an id.
        auto [from, to] = byIndividual.equal_range(lowerAscii(o[k2xIndividualId]));
        for (auto it = from; it != to; ++it) {
            OldMarriage& m = marriages[it->second];
            if (m.carried)
                continue;
            m.carried = true;
            if (addRecord(newSpouses, {m.spouseId, m.individualId, o[k2xDateMarried],
                                       o[k2xPlaceMarried]}) != 1) {
                error = "Cannot add a marriage to the new table";
                return false;
            }
        }
        return true;
    });
    if (r != 1) {
        step.setError(error.empty() ? "Cannot read the table IndiviDB" : error);
        return step.fail();
    }
    if (!step.closeAll())
        return step.fail();
    if (!step.swapIn("IndiviDB", "Indivi3x", "Idv2x") || !step.swapIn("SpouseDB", "Spouse3x", "Sps2x") ||
        !step.syncNames())
        return step.fail();
    step.adoptLock();
    return step.finish();
}

int ConvertFrom3x()
{
    Step step(kMsgConverting3x);
    step.begin();

    ISAMDB* oldLinks = step.openOld("RelatiDB", relationshipFields3x().count);
    if (!oldLinks)
        return step.fail();
    ISAMDB* newLinks = step.createNew("Relati4x", familyTable(kRelationshipTable).fields);
    if (!newLinks)
        return step.fail();
    ISAMDB* oldSpouses = step.openOld("SpouseDB", spouseFields3x().count);
    if (!oldSpouses)
        return step.fail();
    ISAMDB* newSpouses = step.createNew("Spouse4x", familyTable(kSpouseTable).fields);
    if (!newSpouses)
        return step.fail();

    // Each record as it was, with an empty position (which counts as 0).
    auto copyInto = [](ISAMDB* to) {
        return [to](std::vector<std::string>& rec) {
            rec.emplace_back();
            return addRecord(to, rec) == 1;
        };
    };
    if (forEachRecord(oldLinks, copyInto(newLinks)) != 1) {
        step.setError("Cannot copy the table RelatiDB");
        return step.fail();
    }
    if (forEachRecord(oldSpouses, copyInto(newSpouses)) != 1) {
        step.setError("Cannot copy the table SpouseDB");
        return step.fail();
    }
    if (!step.closeAll())
        return step.fail();
    if (!step.swapIn("RelatiDB", "Relati4x", "rlt3x") || !step.swapIn("SpouseDB", "Spouse4x", "sps3x") ||
        !step.syncNames())
        return step.fail();
    return step.finish();
}

}  // namespace kinfold::genealogy
