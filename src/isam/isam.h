// The ISAM record manager: databases of typed, variable-length records with
// named indexes, one position per index.
//
// A database is a data file ".DB" (its field list and its records) and an
// index file ".IDX" holding one B+tree with the index catalogue, the keys of
// every index and the map of free space in the data file.  Both files are
// named after one base name ("dir/IndiviDB"; see filenames.h).
//
// Results.  1 is success and -1 failure, with the reason in isamerrno
// (isamerr.h); every public operation sets isamerrno to 0 on entry.  Cursor
// operations also report the position reached: -2 before the first record,
// -3 after the last.  Searches report 2 (the very key) or 3 (the next
// greater key, or none).  An operation that returns a pointer returns nullptr
// on failure.
//
// Handles.  Every ISAMDB passed in is checked against the list of open
// databases (kIsamBadDatabase) and every ISAMINDEX against its database's
// index list (kIsamBadIndex), so a stale handle is an error, never undefined
// behaviour.  An
// ISAMINDEX becomes invalid when its database is closed or its index file
// replaced; callers look indexes up again by name.
//
// Values.  A record's values are an array of pointers, one per field in field
// order: a zero-terminated string for the string types, the field's bytes in
// machine form for the numeric types (int16_t, uint16_t, int32_t, float,
// double), its n bytes for a binary field.  Key values for a search are an
// array in key order; a null pointer ends the key early.
//
// The level is single-threaded: one key buffer and one scratch record serve
// every operation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "isam/isamerr.h"

namespace kinfold::isam {

// An open database (opaque).
struct ISAMDB;
// One index of an open database, with its own position (opaque).
struct ISAMINDEX;

// Search results (the positions kIsamOnRecord, kIsamBeforeFirst and
// kIsamAfterLast are in isamerr.h).
inline constexpr int kIsamFoundEqual = 2;
inline constexpr int kIsamFoundGreater = 3;

// The name of the built-in index that walks the records in storage order.
inline constexpr const char* kPhysicalIndexName = "Physical Index";

// The pool the application sets up by default when it initialises the level
// (isaminit with no arguments): it starts small and grows with the blocks it
// serves, up to kIsamDefaultPoolBuffers buffers and the blocks of the index
// files opened, at most a share of the machine's memory (kIsamPoolMemoryShare
// of it, at most kIsamPoolMemoryMax bytes of blocks), so a small family
// opens at once and a large one is served from memory once read.  A create or open before any
// isaminit sets up the level's minimal pool of 5 buffers of 512 bytes
// instead.  The pool size changes speed only: file formats and results are
// the same.
inline constexpr int kIsamDefaultPoolBuffers = 32768;
inline constexpr int kIsamDefaultBlockSize = 512;
inline constexpr int kIsamMinimalPoolBuffers = 5;
inline constexpr int kIsamPoolSizedToMemory = -1;
inline constexpr int kIsamPoolMemoryShare = 8;  // one eighth
inline constexpr int64_t kIsamPoolMemoryMax = int64_t(128) << 20;
// A pool asked for more buffers than this makes this many at once and the
// rest as blocks need them.
inline constexpr int kIsamPoolStartBuffers = 16;

// Level ----------------------------------------------------------------------

// Sets up the B+tree level's buffer pool of `buffers` buffers (or the pool
// sized to memory, kIsamPoolSizedToMemory) and arranges for isamexit to run
// at program exit.  kIsamAlreadyInit when the pool exists already,
// kIsamCbtError when it cannot be made.
int isaminit(int buffers = kIsamPoolSizedToMemory, int blockSize = kIsamDefaultBlockSize);
// Closes every open database and shuts the B+tree level down (a later create,
// open or isaminit starts afresh).  -1 with isamerrno at the error of the first
// close that failed, or kIsamCbtError when the B+tree level failed to shut
// down.
int isamexit();

// Databases ------------------------------------------------------------------

// Creates the two files of a new database (replacing files of that name) and
// opens it.  `fields` is a null-terminated list of field definitions ("NAME",
// "NAME,C", "AGE,I", "PHOTO,B16", ...).  Errors kIsamInUse (open already),
// kIsamBadFileName, kIsamFileError, kIsamCbtError, kIsamBlockTooBig (block
// size above the pool's); a failed create removes what it made.
ISAMDB* isamcreate(const char* base, int blockSize, const char* const* fields);
// How a database is opened.
enum class IsamMode {
    ReadWrite,
    // Both files are opened for reading only and nothing is ever written to
    // them: isamadd, isamupdate, isamdelete, isamaddindex and
    // isamnewindexfile fail with kIsamNotAllowed before they change
    // anything, and flushing and closing write nothing.  Works on files and
    // folders that may not be written.
    ReadOnly,
};

// Opens a database.  Errors kIsamInUse, kIsamBadFileName, kIsamFileNotFound
// (no data file), kIsamFileError and kIsamNoMemory.  When the index file is
// missing or damaged the database still opens, with the "Physical Index"
// alone, and isamerrno keeps the reason (kIsamIndexCorrupt or kIsamCbtError).
ISAMDB* isamopen(const char* base, IsamMode mode = IsamMode::ReadWrite);
// Whether the database was opened read-only (false for one that is not open).
bool isamreadonly(ISAMDB* db);
// Writes back and closes a database; the handle is gone even when a step
// failed (then -1: kIsamCbtError for the index file, kIsamFileError for the
// data file).
int isamclose(ISAMDB* db);
// Deletes both files of a database that is not open.  Errors kIsamInUse,
// kIsamBadFileName, kIsamFileNotFound.
int isamerase(const char* base);
// Writes every buffered block of the index file and commits both files, so
// that everything changed so far is on the disk when it returns 1.  A
// database opened read-only has nothing to write: 1.
int isamflush(ISAMDB* db);
// Replaces the database's index file by a new one holding only the "Physical
// Index" (every ISAMINDEX of the database becomes invalid).
// kIsamIndexFileExists when the file exists and `overwrite` is not 1;
// kIsamBadFileName, kIsamCbtError, kIsamBlockTooBig.
int isamnewindexfile(ISAMDB* db, int blockSize, int overwrite);

// Fields ---------------------------------------------------------------------

// N, or -1.
int isamfieldcount(ISAMDB* db);
// The N field definitions followed by nullptr; owned by the database.
const char* const* isamfieldnames(ISAMDB* db);
// Type code of a field: the value of its FieldType (datafile.h), in the order
// of the type letters; kIsamBadFieldNumber for a bad field number.
int isamfieldtype(ISAMDB* db, int field);
// Length of a binary field, 0 for other types; kIsamBadFieldNumber.
int isamfieldsize(ISAMDB* db, int field);

// Indexes --------------------------------------------------------------------

// Adds an index named `name` (unique when the name contains "," followed by
// "U" or "u") on the null-terminated key field specifications ("SURNAME",
// "SURNAME:5", "SURNAME:2,3"), fills it from the data file and puts it on its
// first record.  Errors kIsamDuplicateIndexName, kIsamUnknownField,
// kIsamKeyTooLong, kIsamTooManyIndexes, kIsamCbtError (also when a record's
// key is refused, say a duplicate in a unique index: the other records are
// still entered).
int isamaddindex(ISAMDB* db, const char* name, const char* const* keyFields);
// The index of that name (without regard to case), or nullptr:
// kIsamUnknownIndex, or kIsamIndexCorrupt for a database open without its
// index file.
ISAMINDEX* isamindex(ISAMDB* db, const char* name);
// The names of all indexes, newest first, then nullptr.  Valid until the next
// call of isamindexnames or isamkeydefs.
const char* const* isamindexnames(ISAMDB* db);
// Number of key fields K, or -1.
int isamkeycount(ISAMDB* db, ISAMINDEX* index);
// Field number of key field `key`; kIsamBadKeyNumber for a bad key number.
int isamkeyfield(ISAMDB* db, ISAMINDEX* index, int key);
// Offset o and length n of a partial string key ("NAME:o,n"), 0 when the key
// field has none; kIsamBadKeyNumber.
int isamkeyoffset(ISAMDB* db, ISAMINDEX* index, int key);
int isamkeylength(ISAMDB* db, ISAMINDEX* index, int key);
// The key field specifications rebuilt as text ("SURNAME", "SURNAME:5",
// "SURNAME:2,3"), then nullptr.  Valid until the next call of isamkeydefs or
// isamindexnames.
const char* const* isamkeydefs(ISAMDB* db, ISAMINDEX* index);

// Positioning ----------------------------------------------------------------

// First record: 1, -3 when the index has none.
int isamfirst(ISAMDB* db, ISAMINDEX* index);
// Next record: 1, -3 past the last (the first record from before first).
int isamnext(ISAMDB* db, ISAMINDEX* index);
// Previous record: 1, -2 past the first (the last record from after last).
// kIsamNotAllowed for the "Physical Index", as for the five operations below.
int isamprev(ISAMDB* db, ISAMINDEX* index);
// Last record: 1, -2 when the index has none.
int isamlast(ISAMDB* db, ISAMINDEX* index);
// First record whose key is not less than the key built from `keyValues`:
// 2 on a record with exactly that key, else 3 (on the next greater record, or
// after last).  A key ended early (fewer values than key fields) never gives 2.
// kIsamKeyTooLong when the key does not fit.
int isamfind(ISAMDB* db, ISAMINDEX* index, const char* const* keyValues);
// Looks for the very record whose values by field number are `record`: 2 when
// found, else 3.  "S" strings are compared without regard to ASCII case, "C"
// strings exactly, numbers and binary fields byte for byte.
int isamfindrec(ISAMDB* db, ISAMINDEX* index, const char* const* record);
// Remembers the index's position (one mark per index).
int isammark(ISAMDB* db, ISAMINDEX* index);
// Returns to the mark: 1, -2 or -3; kIsamCbtError when nothing was marked.
int isamtomark(ISAMDB* db, ISAMINDEX* index);

// The current record ---------------------------------------------------------
// Each operation below first finds the index's current record; when the index
// is not on one it returns the state (-2 or -3) without an error, except
// isamdelete (kIsamNoCurrent).

// Reads the current record into `buffer` (bufferSize bytes) and points
// fields[0..N-1] at its fields, fields[N] = nullptr; absent fields are
// nullptr.  A buffer shorter than the record keeps bufferSize - 1 bytes of it
// and a zero byte: the cut string ends there and later fields are absent.
int isamread(ISAMDB* db, ISAMINDEX* index, char** fields, char* buffer, int bufferSize);
// The current record's length word (its payload size, slack included).
int isamreclen(ISAMDB* db, ISAMINDEX* index, int16_t* length);
// Copies each present field's bytes (strings with their terminator) into
// buffers[i]; absent fields leave their buffer as it was.  With maxLengths,
// a field of more than maxLengths[i] bytes stops the copy with
// kIsamFieldTooLong.
int isamreadfields(ISAMDB* db, ISAMINDEX* index, char* const* buffers, const int16_t* maxLengths);

// Changes --------------------------------------------------------------------

// Adds a record (values by field number) and its key to every index; puts
// `index` (may be nullptr) on it.  When an index refuses its key (a duplicate
// in a unique index: kIsamCbtError; a key too long: kIsamKeyTooLong) nothing
// of the record remains.
int isamadd(ISAMDB* db, ISAMINDEX* index, const char* const* values);
// Rewrites the current record with new values and changes every index's key.
// Afterwards the "Physical Index" is on the record (at its new address when it
// moved); an index with keys takes the state its cursor leads to, and a cursor
// that was on the record's entry follows the entry after it, since the entry
// was replaced: callers that read the record again find it anew.  When an
// index refuses its new key, the record keeps its old values and every index
// still lists it (kIsamCbtError or kIsamKeyTooLong).
int isamupdate(ISAMDB* db, ISAMINDEX* index, const char* const* values);
// Deletes the current record from the data file and every index; each index is
// left on the record that followed it.  kIsamNoCurrent when there is no
// current record.
int isamdelete(ISAMDB* db, ISAMINDEX* index);

// Adding many records ---------------------------------------------------------
// A database in bulk mode takes new records without entering their keys one by
// one: isamadd writes each record to the data file exactly where it would
// place it otherwise (same bytes, same addresses) and enters its keys only
// into the unique indexes, so that a key they refuse is refused at once, as
// always; the keys of the other indexes wait.  isamendbulk then enters the
// waiting keys of every index, sorted, in one rewrite of the index file (or
// by single inserts when they are few against the index file's size).
//
// While the keys wait the indexes lag behind the data file, so the database
// refuses with kIsamNotAllowed, before changing anything: isamupdate,
// isamdelete, isamnewindexfile, and every operation on an index whose keys
// wait (isamadd that would put such an index on its record too).  The
// "Physical Index" and the unique indexes work as always.  isamaddindex
// fills a unique index at once; any other index it defines waits too, and
// isamendbulk fills it from every record in the same rewrite of the index
// file (so the indexes of a table are built with one rewrite), reporting
// what isamaddindex would have reported of its keys.  isamclose
// ends the bulk mode first.  A program killed in bulk mode leaves records
// that no index lists after the last one that an index lists: the next open's
// isamquickcheck finds them, and re-building the indexes mends the database.

// Starts bulk mode.  kIsamNotAllowed when it is on already,
// kIsamIndexCorrupt for a database open without its index file.
int isambeginbulk(ISAMDB* db);
// Enters the waiting keys and ends bulk mode (1 also when it was not on).
// The mode ends even when entering fails: -1 with kIsamCbtError (the index
// file could not be rewritten or a key was refused: the records stay, and
// the indexes may miss some of them until they are re-built) or
// kIsamFileError (the data file could not be committed, or a record read
// back).  Flushing stays the caller's (isamflush), except that a rewritten
// index file is on the disk, and the data file before it, so that it never
// lists a record the disk lacks.
int isamendbulk(ISAMDB* db);
// Ends bulk mode without entering the waiting keys, for a work table that
// is erased next and whose indexes nobody searches again: those indexes
// then miss the records added in bulk mode, as after a program killed in
// bulk mode.  1 (also when it was not on).
int isamdropbulk(ISAMDB* db);
// Whether the database is in bulk mode (false for one that is not open).
bool isaminbulk(ISAMDB* db);

// Checking -------------------------------------------------------------------

struct IsamCheckReport {
    // Every violation found, one readable line each; empty for a sound
    // database.
    std::vector<std::string> problems;
    // Free blocks of the data file that the free-space map does not list.
    // They waste space but break nothing (a re-index leaves them so), so they
    // are counted apart and are no violation.
    int unlistedFreeBlocks = 0;
    int64_t unlistedFreeBytes = 0;
};

// Checks that every index lists exactly the live records of the data file,
// with the keys their fields give, in order; that every free-space entry names
// a free block of the data file with its true size and has its partner entry;
// that the catalogue parses; and that the index file's tree is sound.  A
// database open without its index file is reported as a problem.  Reads only;
// positions of the indexes are kept.
IsamCheckReport isamcheck(ISAMDB* db);

// A check of a database's two files as the disk holds them, bounded and cheap
// enough to run at every open (one sequential pass over the index file, a
// walk of the end of the data file): it finds what a program killed or cut
// off in the middle of writing leaves behind.
//  - the index file missing or unusable, cut short, or longer than its
//    header says (blocks written, header never brought up to date);
//  - damaged leaf blocks;
//  - indexes that list different numbers of records, or keys of an index
//    the catalogue does not define;
//  - a highest indexed record that is no live record of the data file;
//  - live records after the highest indexed one (added, their keys never
//    written), an incomplete record or zeros at the end of the data file;
//  - free-space entries whose block is not free.
// One readable line per problem; empty when the files agree.  Meant for a
// database just opened, with nothing of it buffered; reads only.
std::vector<std::string> isamquickcheck(ISAMDB* db);

}  // namespace kinfold::isam
