// The consistency check of a whole family database: each table's own check
// (indexes against records, the free-space map, the index file's tree), the
// ends of the data files, and the links between the tables.
#pragma once

#include <string>
#include <vector>

namespace kinfold::genealogy {

// Checks the family database in directory `dir` and returns one readable line
// per problem; none for a sound database.  Reads only: it opens each table by
// itself (the open family database, if any, is not used) and never writes or
// creates a file.  The links checked: every id in RelatiDB, SpouseDB and
// MscDtaDB names an existing individual (a FATHERID or MOTHERID that is empty
// or blank names none), and every marriage has its record from each side.
// Free blocks that the free-space map does not list are no problem.
std::vector<std::string> CheckFamilyDatabase(const std::string& dir);

}  // namespace kinfold::genealogy
