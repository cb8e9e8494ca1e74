// Conversion of family databases written in the two older table layouts
// (called 2.x and 3.x) to the current one.
//
// A step copies every record of an old table into a new table under an
// intermediate name, then swaps the files: the old ones are kept under backup
// names, the new ones take the usual names, and the database is re-indexed.
//
// Never loses a record.  Every part of a step is checked (open, create, read,
// add, close, each rename); a failure erases the new tables, puts back any
// file already renamed, opens the family database as it was, tells the user
// and counts as a declined conversion.  The old files are not written at all
// while the new tables are built.  Backups never replace an existing file.
#pragma once

#include <cstdint>
#include <string>

namespace kinfold::genealogy {

// The clock that names backups: seconds since 1970.  Tests pin it.
using ConversionClock = int64_t (*)();
// Installs `clock`; nullptr restores the system clock.
void SetConversionClock(ConversionClock clock);

// The backup suffix of a time: its decimal digits ("%ld") in reverse order,
// of which the first three are kept (the three lowest, lowest first), so a
// backup name of a five-letter prefix stays within eight characters.
std::string BackupSuffix(int64_t seconds);

enum class DataLayout {
    Unknown,
    Layout2x,  // IndiviDB 14 fields, SpouseDB 2
    Layout3x,  // RelatiDB 3 fields, SpouseDB 4
    Current,   // RelatiDB 4 fields, SpouseDB 5
};

// The layout of the open family database, from the field counts of IndiviDB,
// RelatiDB and SpouseDB.
DataLayout FamilyDataLayout();

// Opens the tables of DBPath that exist, without creating any: IndiviDB,
// RelatiDB and SpouseDB must exist, MscDtaDB is opened when it does.  Lets a
// conversion be asked about, and declined, without changing a file.  1, or 0
// (reported).
int OpenFamilyTablesAsFound();

// With the family database open: 1 when it is in the current layout, or when
// it was older and the user agreed (string 336) and every conversion step
// succeeded; 0 when its layout is unknown, the user declined, or a step
// failed (the database is then as it was, and open again).
int CheckDataVersion();

// Converts IndiviDB and SpouseDB from 2.x to 3.x, and RelatiDB and SpouseDB
// from 3.x to 4.x.  1 when converted and re-indexed ("Conversion complete."
// in the hint bar); 0 when a table cannot be opened, is not in the layout the
// step converts from, or any part of the step failed (reported; nothing
// changed).
int ConvertFrom2x();
int ConvertFrom3x();

}  // namespace kinfold::genealogy
