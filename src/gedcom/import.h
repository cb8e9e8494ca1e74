// GEDCOM import into an open family database.
//
// Every INDI record becomes a new individual under a new id (the last id
// plus one), with its vital events, notes, sex and further events; every FAM
// record becomes a marriage (two SpouseDB records) and the father and mother
// links of its children.  Nothing already in the database is changed or
// merged.  The file's cross-reference ids are mapped to the new ids through
// the CrossRef work table (base name "CrossRef" in the family directory,
// erased at the end).
//
// Order: a FAM record whose partners or children are not known yet (its INDI
// records come later in the file) is kept, with every FAM record after it,
// and they are stored in file order once every INDI record has been read;
// HUSB, WIFE and CHIL may come in any order within a record.
// Files whose INDI records come first are stored record by record, in file
// order.
//
// End: the import is complete when its "0 TRLR" line is reached.  The end of
// the file before it, a line that cannot be read, or a cancel ends it as
// aborted; what was stored stays (there is no rollback).  Kept FAM records
// are stored at the end unless the user cancelled.
#pragma once

#include "genealogy/family.h"
#include "genealogy/progress.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kinfold::gedcom {

// Largest record payload of a data file; an individual whose record would be
// larger is stored with its notes cut to fit.
inline constexpr size_t kMaxRecordPayload = 32767;
// Largest key the index files take (512-byte blocks less 28 bytes of node
// overhead): a name, an event tag or a cross-reference id too long for its
// key is cut to fit, never the reason to lose a record.
inline constexpr size_t kMaxKeyLength = 484;

struct ImportResult {
    int result = 0;   // 1 when the TRLR line was reached
    int message = 0;  // string 333 (complete) or 335 (aborted); 339 (cannot open), 338 (no
                      // work table) or 337 (not GEDCOM) when nothing was imported
    bool cancelled = false;
    uint64_t stoppedAtLine = 0;  // the line that could not be read, 0 for none
    uint64_t individuals = 0;    // individuals stored
    uint64_t families = 0;       // FAM records that stored a marriage or a link
    uint64_t marriages = 0;
    uint64_t links = 0;          // RelatiDB records stored
    uint64_t events = 0;         // MscDtaDB records stored
    uint64_t enterFailures = 0;  // records the database refused ("Enter failed")
    // One line for each record that could not be stored or was stored cut,
    // naming the record by its cross-reference id.
    std::vector<std::string> warnings;
};

// Imports `file` into the family's tables; what was stored is flushed before
// it returns.
ImportResult ImportGedcom(const genealogy::FamilyDatabase& family, const std::string& file,
                          Progress& progress);

// The same on text already in memory (tests, fuzzing); `file` bytes as read.
ImportResult ImportGedcomBytes(const genealogy::FamilyDatabase& family, std::string_view bytes,
                               Progress& progress);

}  // namespace kinfold::gedcom
