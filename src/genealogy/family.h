// The open family database: the four tables of the directory DBPath, their
// indexes and the standing record buffers.
//
// The program has at most one family database open.  Its state is module-
// wide, as every window works on the same tables:
//  - tables[t] is the ISAMDB of table t (1 to 4), null while it is closed;
//  - each index handle is null while its table is closed, and also when the
//    table is open without that index (missing or damaged index file): the
//    operations on it then fail with ISAM error 2 until a re-index;
//  - the standing buffers are allocated by OpenFamilyTables and freed by
//    CloseFamily, each belonging to its table.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "familylock.h"
#include "isam/isam.h"
#include "recordbuffer.h"
#include "schema.h"

namespace kinfold::genealogy {

struct FamilyDatabase {
    // DBPath: the directory of the family database, always ending with "/".
    std::string dbPath;
    // DatabaseOpen: the four tables are open.  Set by whoever opens the family;
    // re-index and conversion clear it while they work.
    bool databaseOpen = false;
    // The tables were opened read-only (TableOpen::ReadOnly): nothing may
    // be written, and the work tables of a read-only use go elsewhere.
    bool readOnly = false;

    std::array<ISAMDB*, kLastTable + 1> tables{};  // by table number; [0] unused

    ISAMINDEX* indiviID = nullptr;  // IndiviDB by INDIVIDUALID
    ISAMINDEX* indiviNM = nullptr;  // IndiviDB by SURNAME, NAME
    ISAMINDEX* relatiID = nullptr;  // RelatiDB by RELINDIVIDUALID
    ISAMINDEX* idvFathr = nullptr;  // RelatiDB by RELINDIVIDUALID, FATHERID
    ISAMINDEX* idvMothr = nullptr;  // RelatiDB by RELINDIVIDUALID, MOTHERID
    ISAMINDEX* fathrIdv = nullptr;  // RelatiDB by FATHERID, RELINDIVIDUALID
    ISAMINDEX* mothrIdv = nullptr;  // RelatiDB by MOTHERID, RELINDIVIDUALID
    ISAMINDEX* idvSpous = nullptr;  // SpouseDB by SPSINDIVIDUALID, SPOUSEID
    ISAMINDEX* spousIdv = nullptr;  // SpouseDB by SPOUSEID, SPSINDIVIDUALID
    ISAMINDEX* idvMD = nullptr;     // MscDtaDB by MDINDIVIDUALID, MISCDATAKEY

    RecordBuffer currentIndividual;    // the centre and the Work Sheet's individual
    RecordBuffer lookupIndividual;     // other individuals looked up
    RecordBuffer currentRelationship;  // the RelatiDB record being read or changed
    RecordBuffer currentSpouseRecord;  // the SpouseDB record being read or changed
    RecordBuffer currentEvent;         // the MscDtaDB record being read or changed

    ISAMDB* individuals() const { return tables[kIndividualTable]; }
    ISAMDB* relationships() const { return tables[kRelationshipTable]; }
    ISAMDB* spouses() const { return tables[kSpouseTable]; }
    ISAMDB* events() const { return tables[kEventTable]; }

    // Whether the four tables are open with the indexes that GEDCOM exchange
    // and the common-ancestor search rely on (IndiviID, IndiviNM, RelatiID,
    // FathrIdv, MothrIdv, IdvSpous, IdvMD).  Both refuse to start without
    // them rather than stop half-way.
    bool hasExchangeIndexes() const
    {
        return individuals() && relationships() && spouses() && events() && indiviID && indiviNM &&
               relatiID && fathrIdv && mothrIdv && idvSpous && idvMD;
    }
};

// The one family database of the program.
FamilyDatabase& family();

// Sets DBPath to `dir` with a trailing "/" (a trailing "\" of an old setting
// becomes "/"; an empty dir is the current directory, "./").
void SetDBPath(std::string_view dir);
const std::string& DBPath();

// The base name of a table in DBPath ("DBPath" + "IndiviDB").
std::string TableBaseName(int table);
// The base name of any table name in DBPath.
std::string BaseNameIn(std::string_view tableName);

// How a table is opened, and how a missing one is handled.
enum class TableOpen {
    OpenOrCreate,  // a table whose data file does not exist is created
    OpenExisting,  // a table whose data file does not exist is an error
    ReadOnly,      // as OpenExisting, and the files are opened read-only
};

// Opens table 1 to 4 (when it is not open already) and looks its indexes up.
// A table whose data file does not exist is created with its indexes (with
// OpenOrCreate) and flushed, so a new table is whole on the disk before it is
// used; an open that fails for any other reason (a damaged header, a read
// error) is reported and never creates anything over the existing files.
// 1 when the table is open afterwards, else 0.
int OpenFamilyTable(int table, TableOpen mode = TableOpen::OpenOrCreate);

// Opens tables 1 to 4 in turn and allocates their standing buffers.  1, or 0
// at the first table that fails (tables opened before it stay open).
int OpenFamilyTables(TableOpen mode = TableOpen::OpenOrCreate);

// How an open under the program's lock ended.
enum class FamilyOpen {
    Opened,
    InUse,   // another program holds the lock: the user was told, nothing touched
    Failed,  // the tables could not be opened or created (reported)
};

// Opens the family database of DBPath for the user under the program's lock
// (familyLock()).  Read takes the lock shared and opens the tables read-only,
// never creating one; Write takes it exclusively and opens them with `mode`
// (OpenOrCreate or OpenExisting; a family that is being created is locked as
// soon as its individuals' table exists, before the other tables are made).
// A lock that covers DBPath already is kept; any other lock of the program is
// given up once the new one is held.  After a failure nothing stays open and
// a lock taken here is released again.
FamilyOpen OpenLockedFamily(FamilyAccess access, TableOpen mode = TableOpen::OpenExisting);

// Allocates the standing record buffers of an open table (two for
// IndiviDB, one for each other table).
void AllocStandingBuffers(int table);

// Closes table 1 to 4: CheckTableOpen, isamclose, and the table's handles
// are forgotten.  The result of isamclose, or 0 when it was not open.
int CloseFamilyTable(int table);

// Frees the standing buffers and closes the tables, in the order Individual,
// Relationship, Spouse, event data; asks the windows that show the family to
// close first.  Does not touch databaseOpen, nor the program's lock (a
// re-index or conversion closes and reopens the tables under it).  1 when
// every close succeeded.
int CloseFamily();

// Whether DBPath-like directory `dir` holds a family database: a file
// "individb.db" in any letter case.
bool FamilyDatabaseExists(const std::string& dir);

// The name under which the data file (".DB") or index file (".IDX") of the
// base name exists, in any letter case; the canonical name when none exists.
// Empty when no name can be built.
std::string ExistingDataFile(const std::string& base);
std::string ExistingIndexFile(const std::string& base);

}  // namespace kinfold::genealogy
