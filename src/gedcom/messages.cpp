// Texts of the GEDCOM and relationship messages.
#include "gedcom/messages.h"

namespace kinfold::gedcom {

// Maps a message number to a string literal through one switch, so the pointer returned stays
// valid for the whole run and must not be freed.
const char* messageText(int number)
{
    switch (number) {
    case kMsgEnterFailed: return "Enter failed";
    case kMsgNoCentre: return "You must first select an individual into the INDIVIDUAL box";
    case kMsgExportComplete: return "Data export complete.";
    case kMsgImportComplete: return "Data import complete.";
    case kMsgExportAborted: return "Data export aborted.";
    case kMsgImportAborted: return "Data import aborted.";
    case kMsgNotGedcom: return "The file specified is not a GEDCOM data file.";
    case kMsgNoCrossRef: return "Could not create the cross reference files.";
    case kMsgCannotOpen: return "Could not open the specified GEDCOM file.";
    case kMsgNoCommonAncestor: return "No common ancestor was found.";
    // A constant added to messages.h without a case here lands on this line too; the result is
    // still a C string, not null, so callers need no null check.
    default: return "";
    }
}

}  // namespace kinfold::gedcom
