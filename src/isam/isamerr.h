// The ISAM level's error number and its messages, and the cursor states that
// every part of the level reports.
//
// Every public ISAM operation sets isamerrno to 0 on entry and to one of the
// numbers below when it fails.  The value is meaningful only after a failure
// (and after the one fallback open that succeeds while reporting why the
// index file could not be used).
#pragma once

#include <cstdint>
#include <expected>

namespace kinfold::isam {

// Where a cursor stands: on a record (or, for the free-space map, on an
// entry), before the first or after the last.  Every index, the storage-order
// scan and the free-space map report these; the B+tree level reports the same
// values, so its cursor states pass through unchanged.
inline constexpr int kIsamOnRecord = 1;
inline constexpr int kIsamBeforeFirst = -2;
inline constexpr int kIsamAfterLast = -3;

enum IsamError : int16_t {
    kIsamOk = 0,                   // "No Isam error"
    kIsamBadDatabase = 1,          // a database that is not open
    kIsamBadIndex = 2,             // an index not in the database's index list
    kIsamInUse = 3,                // create, open or erase of an open database
    kIsamNoCurrent = 4,            // no current record
    kIsamNoMemory = 5,             // working memory could not be allocated
    kIsamNotAllowed = 6,           // operation not allowed on the "Physical Index"
    kIsamFileError = 7,            // failed read, write, seek, create, commit or close
    kIsamUnknownIndex = 8,         // isamindex: no index of that name
    kIsamCbtError = 9,             // a failure reported by the B+tree level
    kIsamFileNotFound = 10,        // data file cannot be opened, file cannot be deleted
    kIsamKeyTooLong = 11,          // key or catalogue entry does not fit the key buffer
    kIsamIndexCorrupt = 12,        // index file cannot be opened or its catalogue is bad
    kIsamTooManyIndexes = 13,      // no index number is free
    kIsamNoMark = 14,              // not set by this level
    kIsamCannotRename = 15,        // not set by this level
    kIsamBadFileName = 16,         // cannot construct the ".DB" or ".IDX" name
    kIsamDuplicateIndexName = 17,  // isamaddindex: the name exists
    kIsamUnknownField = 18,        // isamaddindex: a key part names no field
    kIsamCopyToItself = 19,        // not set by this level
    kIsamBlockTooBig = 20,         // index file block size exceeds the pool's
    kIsamIndexFileExists = 21,     // isamnewindexfile without overwrite
    kIsamAlreadyInit = 22,         // isaminit twice
    kIsamFieldTooLong = 23,        // isamreadfields
    kIsamBadFieldNumber = 24,      // field number >= field count
    kIsamBadKeyNumber = 25,        // key number >= key count
};

// The module-wide error number (16-bit signed, as callers store it).
extern int16_t isamerrno;

// The fixed English message of `number`; "Unknown isam error number" for any
// number outside 0 to 25.  Neither reads nor changes isamerrno.  The texts
// are constant for the life of the program.
const char* isamerrmsg(int number);

// Sets isamerrno and returns -1, so a failure is one expression:
//     return isamfail(kIsamFileError);
inline int isamfail(IsamError e)
{
    isamerrno = e;
    return -1;
}

// The same for the level's internal routines, which return std::expected:
//     return isamfault(kIsamFileError);
inline std::unexpected<IsamError> isamfault(IsamError e)
{
    isamerrno = e;
    return std::unexpected(e);
}

}  // namespace kinfold::isam
