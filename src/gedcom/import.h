// GEDCOM import into an open family database.
//
// Every INDI record becomes a new individual under a new id (the last id
// plus one), with its vital events, notes, sex and further events; every FAM
// record becomes a marriage (two SpouseDB records), the father and mother
// links of its children and, for a family event of the event types (a
// divorce, for instance), that event of each partner.  Nothing already in
// the database is changed or merged.  The file's cross-reference ids are
// mapped to the new ids through the CrossRef work table (base name
// "CrossRef" in the family directory, erased at the end).
//
// Reading: blank lines are passed over; a file whose first line is a
// level-0 record instead of its header is read, with a note in the summary.
// A NOTE pointer (or GEDCOM 7's SNOTE) stores the text of its note record,
// wherever that stands in the file; further notes go on after a line break.
// A value goes on in CONT lines (each a line break, stored as CR LF) and
// CONC lines (joined as they are), and "@@" stands for "@" (every "@@" in
// GEDCOM 5.x, a leading one in 7.0).  The program's own older files (a
// header whose SOUR is KINFOLD and that has no GEDC line) are read the way
// they were written: CONT joins, nothing is trimmed or unescaped.
//
// Links: a child's father and mother come from the family it belongs to by
// birth (a FAMC or CHIL link with no pedigree, or "birth"), whatever the
// order of the records; an adoptive, foster or step family gives them only
// to a child with no birth family.  A child gets at most one link; the
// families not linked are reported.
//
// Order: a FAM record whose partners or children are not known yet (its INDI
// records come later in the file) is kept, with every FAM record after it,
// and they are stored in file order once every INDI record has been read;
// HUSB, WIFE and CHIL may come in any order within a record.  Children are
// linked once every record has been read.
//
// End: the import is complete when its "0 TRLR" line is reached.  The end of
// the file before it, a line that cannot be read, or a cancel ends it
// early; what was stored stays (there is no rollback).  Kept FAM records
// are stored at the end unless the user cancelled.  What was not stored is
// counted in the result's summary, so that nothing is dropped silently.
#pragma once

#include "gedcom/lines.h"
#include "genealogy/family.h"
#include "genealogy/progress.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kinfold::gedcom {

// Largest record payload of a data file; an individual whose record would be
// larger is stored with its notes cut to fit.
inline constexpr size_t kMaxRecordPayload = 32767;
// Largest key the index files take (512-byte blocks less 28 bytes of node
// overhead): a name, an event tag or a cross-reference id too long for its
// key is cut to fit, never the reason to lose a record.
inline constexpr size_t kMaxKeyLength = 484;

// What an import did not store, by kind and count.
struct ImportSummary {
    // Lines whose content the tables cannot hold, by tag: a line of an INDI
    // record ("OCCU"), of a FAM record ("FAM.NOTE"), or under one of them
    // ("BIRT.SOUR"); each counted once with everything under it.  A vital
    // event with nothing but its "Y" counts as "DEAT Y".
    std::map<std::string, uint64_t, std::less<>> tags;
    // Level-0 records the import does not read ("SOUR", "REPO"; "NOTE" for
    // a note record no individual points at), by tag.
    std::map<std::string, uint64_t, std::less<>> records;
    uint64_t familiesWithoutPartner = 0;  // FAM records with no partner in the file
    uint64_t missingPointers = 0;         // pointers to records that are not in the file
    uint64_t repeatedIds = 0;             // INDI records whose id an earlier one had (not stored)
    uint64_t linksNotMade = 0;            // a child's further families
    bool headerMissing = false;           // the file starts with a record, not its header
    std::string readAsUtf8;               // the declared character set the bytes overruled

    bool empty() const;
    // One line per kind, in a fixed order ("Not stored: OCCU 9587, RESI 12").
    std::vector<std::string> lines() const;
};

struct ImportResult {
    int result = 0;   // 1 when the TRLR line was reached
    int message = 0;  // string 333 (complete) or 335 (aborted); 339 (cannot open), 338 (no
                      // work table) or 337 (not GEDCOM) when nothing was imported
    bool cancelled = false;
    uint64_t stoppedAtLine = 0;  // the line that could not be read, 0 for none
    uint64_t individuals = 0;    // individuals stored
    uint64_t families = 0;       // FAM records that stored a marriage, an event or a link
    uint64_t marriages = 0;
    uint64_t links = 0;          // RelatiDB records stored
    uint64_t events = 0;         // MscDtaDB records stored
    uint64_t enterFailures = 0;  // records the database refused ("Enter failed")
    // One line for each record that could not be stored or was stored cut,
    // and for each family a child was not linked to, naming the records by
    // their cross-reference ids.
    std::vector<std::string> warnings;
    ImportSummary summary;
};

// The line the hint bar shows when an import ends: "Data import complete.",
// "Data import aborted." (cancelled, or nothing imported), "The file ends
// before its last record; N individuals were read." or "Line L cannot be
// read; N individuals were read.".
std::string ImportEndText(const ImportResult& r);

// The warnings and the summary, one line each (what the user is shown after
// an import); empty when there is nothing to report.
std::vector<std::string> ImportReport(const ImportResult& r);

// Imports `file` into the family's tables; what was stored is flushed before
// it returns.
// The file is read in pieces of `pieceSize` bytes (tests make them small),
// never whole.
ImportResult ImportGedcom(const genealogy::FamilyDatabase& family, const std::string& file,
                          Progress& progress, size_t pieceSize = kDefaultPieceSize);

// The same on text already in memory (tests, fuzzing); `file` bytes as read.
ImportResult ImportGedcomBytes(const genealogy::FamilyDatabase& family, std::string_view bytes,
                               Progress& progress, size_t pieceSize = kDefaultPieceSize);

}  // namespace kinfold::gedcom
