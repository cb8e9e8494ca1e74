// Opening, creating and closing the four family tables.
#include "family.h"

#include <cassert>

#include "btree/fileio.h"
#include "familylock.h"
#include "isam/filenames.h"
#include "strings.h"
#include "usermessages.h"

namespace kinfold::genealogy {

using namespace kinfold::isam;

namespace {

FamilyDatabase g_family;

ISAMINDEX** indexSlot(FamilyDatabase& f, std::string_view name)
{
    struct Slot {
        const char* name;
        ISAMINDEX* FamilyDatabase::*member;
    };
    static constexpr Slot kSlots[] = {
        {kIndiviID, &FamilyDatabase::indiviID}, {kIndiviNM, &FamilyDatabase::indiviNM},
        {kRelatiID, &FamilyDatabase::relatiID}, {kIdvFathr, &FamilyDatabase::idvFathr},
        {kIdvMothr, &FamilyDatabase::idvMothr}, {kFathrIdv, &FamilyDatabase::fathrIdv},
        {kMothrIdv, &FamilyDatabase::mothrIdv}, {kIdvSpous, &FamilyDatabase::idvSpous},
        {kSpousIdv, &FamilyDatabase::spousIdv}, {kIdvMD, &FamilyDatabase::idvMD},
    };
    for (const Slot& s : kSlots)
        if (name == s.name)
            return &(f.*s.member);
    return nullptr;
}

void forgetIndexes(int table)
{
    for (const IndexDef& d : familyTable(table).indexes)
        if (ISAMINDEX** slot = indexSlot(g_family, d.name))
            *slot = nullptr;
}

// Tells the user why a table that exists could not be opened.
void reportOpenRefused(int table, int err)
{
    std::string text = "Cannot open the table ";
    text += familyTable(table).name;
    text += " in ";
    text += g_family.dbPath;
    text += ": ";
    text += isamerrmsg(err);
    text += ". Its files were left as they are.";
    userMessages().showMessage(text, kErrorCaption, {Buttons::Ok, Icon::Stop, 0});
}

}  // namespace

FamilyDatabase& family()
{
    return g_family;
}

void SetDBPath(std::string_view dir)
{
    std::string p(dir.empty() ? std::string_view(".") : dir);
    if (p.back() == '\\')
        p.back() = '/';
    if (p.back() != '/')
        p += '/';
    g_family.dbPath = std::move(p);
}

const std::string& DBPath()
{
    return g_family.dbPath;
}

std::string BaseNameIn(std::string_view tableName)
{
    return g_family.dbPath + std::string(tableName);
}

std::string TableBaseName(int table)
{
    return BaseNameIn(familyTable(table).name);
}

std::string ExistingDataFile(const std::string& base)
{
    auto names = buildFileNames(base);
    return names ? existingFileName(names->data) : std::string();
}

std::string ExistingIndexFile(const std::string& base)
{
    auto names = buildFileNames(base);
    return names ? existingFileName(names->index) : std::string();
}

bool FamilyDatabaseExists(const std::string& dir)
{
    std::string d = dir.empty() ? std::string("./") : dir;
    if (d.back() != '/')
        d += '/';
    // The name the program itself writes is looked at first: only a family
    // written under another spelling costs a read of the directory.
    io::FileSystem& fs = io::fileSystem();
    return fs.exists(d + "INDIVIDB.DB") || fs.exists(existingFileName(d + "individb.db"));
}

int OpenFamilyTable(int table, TableOpen mode)
{
    if (table < kFirstTable || table > kLastTable)
        return 0;
    if (g_family.tables[size_t(table)])
        return 1;
    const TableDef& def = familyTable(table);
    std::string base = TableBaseName(table);

    // The application's pool; error 22 (it exists already) is expected.
    isaminit();

    ISAMDB* db =
        isamopen(base.c_str(), mode == TableOpen::ReadOnly ? IsamMode::ReadOnly : IsamMode::ReadWrite);
    if (!db) {
        int err = isamerrno;
        // Only a data file that truly does not exist may be created: any other
        // failure (a damaged header, a read error, no permission) would have
        // the create replace a table that holds the family's records.
        std::string data = ExistingDataFile(base);
        bool missing = err == kIsamFileNotFound && !data.empty() && !io::fileSystem().exists(data);
        if (!missing || mode != TableOpen::OpenOrCreate) {
            if (missing) {
                std::string text = "The table ";
                text += def.name;
                text += " is missing in ";
                text += g_family.dbPath;
                text += ".";
                userMessages().showMessage(text, kErrorCaption, {Buttons::Ok, Icon::Stop, 0});
            } else {
                reportOpenRefused(table, err);
            }
            isamerrno = int16_t(err);
            return 0;
        }
        db = isamcreate(base.c_str(), kFamilyBlockSize, def.fields);
        if (!db)
            return 0;
        // A failed index is not fatal: the table works without it until the
        // next re-index, and its handle stays null.
        for (const IndexDef& d : def.indexes)
            isamaddindex(db, d.name, d.keys);
        // The new table goes to the disk whole, its name with it, before
        // anything is said to exist: a program stopped right after making a
        // family leaves it sound.
        if (isamflush(db) != 1 || !io::fileSystem().syncDirectory(g_family.dbPath)) {
            int e = isamerrno ? isamerrno : int(kIsamFileError);
            isamclose(db);
            isamerrno = int16_t(e);
            reportOpenRefused(table, e);
            return 0;
        }
    }
    g_family.tables[size_t(table)] = db;
    for (const IndexDef& d : def.indexes)
        if (ISAMINDEX** slot = indexSlot(g_family, d.name))
            *slot = isamindex(db, d.name);
    isamerrno = kIsamOk;
    return 1;
}

void AllocStandingBuffers(int table)
{
    struct Standing {
        int table;
        RecordBuffer FamilyDatabase::*buffer;
    };
    static constexpr Standing kStanding[] = {
        {kIndividualTable, &FamilyDatabase::currentIndividual},
        {kIndividualTable, &FamilyDatabase::lookupIndividual},
        {kRelationshipTable, &FamilyDatabase::currentRelationship},
        {kSpouseTable, &FamilyDatabase::currentSpouseRecord},
        {kEventTable, &FamilyDatabase::currentEvent},
    };
    for (const Standing& s : kStanding)
        if (s.table == table)
            AllocRecordBuffer(g_family.tables[size_t(table)], g_family.*s.buffer);
}

int OpenFamilyTables(TableOpen mode)
{
    g_family.readOnly = mode == TableOpen::ReadOnly;
    for (int t = kFirstTable; t <= kLastTable; ++t) {
        if (!OpenFamilyTable(t, mode))
            return 0;
        AllocStandingBuffers(t);
    }
    return 1;
}

FamilyOpen OpenLockedFamily(FamilyAccess access, TableOpen mode)
{
    FamilyDatabase& f = g_family;
    const std::string dir = f.dbPath;
    FamilyLock& held = familyLock();
    FamilyLock taken;
    bool newLock = !held.covers(dir, access);
    auto inUse = [&] {
        userMessages().showMessage(FamilyInUseText(dir), kErrorCaption, {Buttons::Ok, Icon::Stop, 0});
        return FamilyOpen::InUse;
    };
    auto failed = [&] {
        CloseFamily();
        return FamilyOpen::Failed;
    };
    if (access == FamilyAccess::Read)
        mode = TableOpen::ReadOnly;
    if (newLock) {
        // A shared lock of the program's own on this family would stand in
        // the way of its exclusive one: it is given up first.
        if (held.covers(dir, FamilyAccess::Read))
            held.release();
        FamilyLock::Result r = taken.acquire(dir, access);
        if (r == FamilyLock::Result::HeldElsewhere)
            return inUse();
        if (r == FamilyLock::Result::NoDatabase && mode == TableOpen::OpenOrCreate) {
            // A new family: its first table is made, then locked at once,
            // before the other tables are made.
            if (!OpenFamilyTable(kIndividualTable, mode))
                return failed();
            r = taken.acquire(dir, access);
            if (r == FamilyLock::Result::HeldElsewhere) {
                CloseFamily();
                return inUse();
            }
        }
        // Without a data file there is nothing to lock: the open below
        // reports the missing table.
        if (r == FamilyLock::Result::Failed) {
            userMessages().showMessage("Cannot lock the family database in " + dir + ".", kErrorCaption,
                                       {Buttons::Ok, Icon::Stop, 0});
            return failed();
        }
    }
    if (!OpenFamilyTables(mode))
        return failed();
    if (newLock && taken.held())
        held = std::move(taken);
    return FamilyOpen::Opened;
}

int CloseFamilyTable(int table)
{
    if (table < kFirstTable || table > kLastTable)
        return 0;
    ISAMDB*& db = g_family.tables[size_t(table)];
    if (!CheckTableOpen(db))
        return 0;
    int r = isamclose(db);
    db = nullptr;
    forgetIndexes(table);
    return r;
}

int CloseFamily()
{
    userMessages().closeFamilyWindows();
    FamilyDatabase& f = g_family;
    struct Step {
        int table;
        RecordBuffer FamilyDatabase::*first;
        RecordBuffer FamilyDatabase::*second;
    };
    static constexpr Step kSteps[] = {
        {kIndividualTable, &FamilyDatabase::currentIndividual, &FamilyDatabase::lookupIndividual},
        {kRelationshipTable, &FamilyDatabase::currentRelationship, nullptr},
        {kSpouseTable, &FamilyDatabase::currentSpouseRecord, nullptr},
        {kEventTable, &FamilyDatabase::currentEvent, nullptr},
    };
    bool ok = true;
    for (const Step& s : kSteps) {
        ISAMDB* db = f.tables[size_t(s.table)];
        // A table that is not open has nothing to close; closing the family
        // twice, or after a partial open, is no error.
        if (!db) {
            (f.*s.first) = RecordBuffer{};
            if (s.second)
                (f.*s.second) = RecordBuffer{};
            continue;
        }
        FreeRecordBuffer(db, f.*s.first);
        if (s.second)
            FreeRecordBuffer(db, f.*s.second);
        if (CloseFamilyTable(s.table) != 1)
            ok = false;
    }
    f.readOnly = false;
    return ok ? 1 : 0;
}

}  // namespace kinfold::genealogy
