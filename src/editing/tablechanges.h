// The one road by which the editing rules change the family tables.
//
// A user gesture (a drop, a Clear, a right drag, a menu command) opens an
// EditGesture for as long as it runs.  Every add, replace and delete of a
// record goes through the helpers below, which remember the tables they
// changed; when the outermost EditGesture ends, each changed table is
// flushed (isamflush), so a link the user saw made is on the disk before
// control returns to the user.  A helper called while no gesture is open
// opens one of its own, so nothing escapes the flush.
//
// Invariants: the gesture depth is 0 between gestures; the set of changed
// tables is empty whenever the depth is 0.
//
// Replace and delete act only on the record an exact search found: a search
// that does not give 2 reports "Enter failed" (309) or "Delete failed"
// (313) and changes nothing, instead of changing whatever neighbouring
// record the index stopped on.
#pragma once

#include <string>
#include <string_view>

#include "genealogy/recordbuffer.h"

namespace kinfold::editing {

using genealogy::ISAMINDEX;
using genealogy::RecordBuffer;

class EditGesture {
public:
    EditGesture();
    ~EditGesture();
    EditGesture(const EditGesture&) = delete;
    EditGesture& operator=(const EditGesture&) = delete;

    // Flushes now what the gestures changed so far, when this is the
    // outermost gesture (a nested one leaves that to the outermost and
    // answers true).  False when a flush failed, after 309 "Enter failed".
    // An operation that reports success calls this first, so it never says
    // "done" about a change that is not on the disk.
    bool finish();

    // Whether a gesture is open.
    static bool open();
};

// Adds the buffer's values as a new record of `table` (1 to 4).  1, or 0
// after ReportDbError 309.
int addFamilyRecord(int table, RecordBuffer& buf);

// Looks for the key (a, b) (b may be absent) on `index` of `table`; only on
// an exact match (2) is the record found there rewritten with the buffer's
// values.  1; 0 after ReportDbError 309 (not found, or the update failed).
int replaceFoundRecord(int table, ISAMINDEX* index, std::string_view a, RecordBuffer& buf,
                       const std::string* b = nullptr);

// Rewrites the current record of `index`, which the caller has just found
// with an exact search and read.  1, or 0 after ReportDbError 309.
int replaceCurrentRecord(int table, ISAMINDEX* index, RecordBuffer& buf);

// Deletes the current record of `index`, which the caller has just found
// with an exact search.  1, or 0 after ReportDbError 313.
int deleteCurrentRecord(int table, ISAMINDEX* index);

// Looks for the key (a, b) on `index`; only on an exact match is that
// record deleted.  1; 0 after ReportDbError 313.
int deleteFoundRecord(int table, ISAMINDEX* index, std::string_view a, const std::string* b = nullptr);

// The exact search the helpers use: 2 when a record has the key (a, b)
// (a alone when b is null), 3 when none has, -1 on a failure.
int findExact(int table, ISAMINDEX* index, std::string_view a, const std::string* b = nullptr);

}  // namespace kinfold::editing
