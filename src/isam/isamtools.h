// What tools (kinfold-cli, the checker's callers) need of an open database
// beyond the record operations: its field list for formatting records, the
// data-file address of an index's current record, and the record at one.
#pragma once

#include "isam/datafile.h"
#include "isam/isam.h"

#include <cstdint>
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
// the index file after the file was brought into the pool in large reads.  No
// index moves.  1; -1 with isamerrno kIsamBadDatabase, kIsamBadIndex,
// kIsamNotAllowed (the "Physical Index"), kIsamNoMemory, or kIsamCbtError
// when the walk meets a damaged leaf or leaf chain (a caller can then walk
// record by record to find how far the index reads).
int isamindexaddresses(ISAMDB* db, ISAMINDEX* index, std::vector<uint32_t>& addresses);

}  // namespace kinfold::isam
