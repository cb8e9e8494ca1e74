// What tools (kinfold-cli, the checker's callers) need of an open database
// beyond the record operations: its field list for formatting records, and
// the data-file address of an index's current record.
#pragma once

#include "isam/datafile.h"
#include "isam/isam.h"

#include <cstdint>

namespace kinfold::isam {

// The field list of an open database, or nullptr (kIsamBadDatabase).
const FieldList* isamfieldlist(ISAMDB* db);

// The data-file address of the index's current record: 1 with *address set;
// the state (-2, -3) when the index is not on a record; -1 (kIsamBadDatabase,
// kIsamBadIndex, kIsamCbtError).
int isamrecaddr(ISAMDB* db, ISAMINDEX* index, uint32_t* address);

}  // namespace kinfold::isam
