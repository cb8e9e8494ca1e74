// Re-index: the remedy for damaged, stale or missing index files.  Every
// table's index file is rebuilt from its data file after the identifier
// fields are cleaned: records without an identifier are deleted, stray
// characters in identifiers are blanked, and relationship records that name
// neither father nor mother are removed.
//
// Never loses a record.  The only changes to a data file are the cleaning the
// user asked for, made record by record in place, and cutting off a record
// that a crash left incomplete at the very end of the file.  Everything else
// written is index files, which hold nothing the data files do not.  A table
// whose data file cannot be opened (a damaged header, a read error) is not
// touched, and the re-index stops there.
#pragma once

#include <cstdint>
#include <string>

#include "recordbuffer.h"

namespace kinfold::genealogy {

// Cleans and re-indexes the four tables and opens the family database again.
// 1 and "Database has been re-indexed" (306) in the hint bar when every step
// succeeded; 0 and the error box 305 otherwise.  When a table cannot be
// opened or its index file cannot be replaced the re-index stops there and
// the family database stays closed; when an index cannot be added it goes on
// (the table works without that index) and the family is opened again, but
// the result is still 0 with 305.
int ReindexFamily();

// The cleaning walk over field `field` of every record of `table` in storage
// order, reading each record into `buf`: without `keepEmpty` a record whose
// field is empty is deleted (a failed delete is reported with 313 and the
// walk goes on); every character of the field that is neither a digit nor a
// space becomes a space, and a changed record is written back in place.
int CleanTableField(ISAMDB* table, RecordBuffer& buf, int field, bool keepEmpty);

// Deletes the RelatiDB records that name no child or neither father nor
// mother.
int CleanRelationships();

// What the check of a data file's end found.
struct TailRepair {
    bool headerDamaged = false;   // the header does not fit the file: nothing done
    bool cut = false;             // an incomplete block at the end was cut off
    int64_t cutAt = 0;            // where the file now ends
    int64_t cutBytes = 0;         // how many bytes were cut
    bool zeroWordInside = false;  // a zero length word with data after it
    int64_t zeroWordAt = 0;       // (records behind it cannot be read; left as is)
};

// Walks the blocks of the data file `path` from its data start and cuts off
// an incomplete one at the very end: a length word that does not fit, a block
// that runs past the end of the file, a tail of zero bytes, or a zero length
// word with at most one record's bytes behind it and then more than a
// record's worth of zeros to the end (a record a killed writer was copying
// into space reserved behind its data).  With `dryRun`
// the file is only examined.  False when the file cannot be read or cut.
bool RepairDataFileTail(const std::string& path, TailRepair& out, bool dryRun = false);

}  // namespace kinfold::genealogy
