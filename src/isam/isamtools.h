// What tools (kinfold-cli, the checker's callers) need of an open database
// beyond the record operations: its field list for formatting records, the
// data-file address of an index's current record, and the record at one.
#pragma once

#include "isam/datafile.h"
#include "isam/isam.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kinfold::isam {

// The field list of an open database, or nullptr (kIsamBadDatabase).
const FieldList* isamfieldlist(ISAMDB* db);

// The data-file address of the index's current record: 1 with *address set;
// the state (-2, -3) when the index is not on a record; -1 (kIsamBadDatabase,
// kIsamBadIndex, kIsamCbtError).
int isamrecaddr(ISAMDB* db, ISAMINDEX* index, uint32_t* address);

// Reads the live record at `address` (one isamrecaddr gave, the table not
// changed since) as isamread reads the current record, so a walk can gather
// the addresses in an index's order and read the records in the order of the
// data file.  No index moves.  1; -1 (kIsamBadDatabase, or the data file's
// errors for an address that holds no live record).
int isamreadat(ISAMDB* db, uint32_t address, char** fields, char* buffer, int bufferSize);

// The data-file address of every record of a keyed index, in the index's
// order, into `addresses` (cleared first): what isamfirst, isamrecaddr and
// isamnext give one at a time, gathered by one pass along the leaf level of
// the index file.  A database open read-only has its index file read once in
// large pieces past the pool, keeping a few bytes a block; one open for
// writing, or whose file that pass cannot read or refuses, is brought into
// the pool in large reads and walked there.  No index moves.  1; -1 with
// isamerrno kIsamBadDatabase, kIsamBadIndex, kIsamNotAllowed (the "Physical
// Index"), kIsamNoMemory, or kIsamCbtError when the walk meets a damaged leaf
// or leaf chain (a caller can then walk record by record to find how far the
// index reads).
int isamindexaddresses(ISAMDB* db, ISAMINDEX* index, std::vector<uint32_t>& addresses);

// The data file is read by isamreadsorted in pieces of this many bytes, piece
// p from byte p * kIsamReadPiece on: large enough that a file of a million
// records costs some hundreds of reads, small enough to stay in the
// processor's cache while its records are decoded.
inline constexpr size_t kIsamReadPiece = size_t(256) << 10;

// What isamreadsorted hands over for the address at `position` of its list:
// `fields` holds the first fieldCount field pointers isamreadat would give
// (nullptr for an absent field; an entry of every field past the record's
// field count is nullptr too) and `end` bounds the record's bytes, both valid
// during the call only; a string field's zero comes before `end`.  Where
// isamreadat would fail, both are nullptr and isamerrno is what isamreadat
// would set.
using IsamSortedVisit = void (*)(void* context, size_t position, char* const* fields, const char* end);

// Reads the live records at `addresses` (each one isamrecaddr gave, the
// table not changed since) and hands each to `visit` in the list's order,
// with the same fields and the same failures as isamreadat on each address,
// decoding only the first `fieldCount` fields.  The data file is read
// straight into one buffer a piece at a time (kIsamReadPiece), past the data
// file's page cache; addresses given in ascending order of their piece
// (address / kIsamReadPiece; ascending addresses are one such order) read
// each piece once.  A piece that cannot be read has its records read one by
// one through the cache.  No index moves.  1 after every address was
// visited; -1 before any was, with isamerrno kIsamBadDatabase, kIsamNoMemory
// or kIsamFileError (the file's length cannot be learnt).
int isamreadsorted(ISAMDB* db, std::span<const uint32_t> addresses, int fieldCount, IsamSortedVisit visit,
                   void* context);

}  // namespace kinfold::isam
