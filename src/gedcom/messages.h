// The user messages of GEDCOM exchange and of the common-ancestor search,
// by their string numbers.  Results carry the number; the caller shows the
// text (a hint, a warning box, a line on stderr).
#pragma once

namespace kinfold::gedcom {

inline constexpr int kMsgEnterFailed = 309;         // "Enter failed"
inline constexpr int kMsgNoCentre = 329;            // "You must first select an individual into the INDIVIDUAL box"
inline constexpr int kMsgExportComplete = 332;      // "Data export complete."
inline constexpr int kMsgImportComplete = 333;      // "Data import complete."
inline constexpr int kMsgExportAborted = 334;       // "Data export aborted."
inline constexpr int kMsgImportAborted = 335;       // "Data import aborted."
inline constexpr int kMsgNotGedcom = 337;           // "The file specified is not a GEDCOM data file."
inline constexpr int kMsgNoCrossRef = 338;          // "Could not create the cross reference files."
inline constexpr int kMsgCannotOpen = 339;          // "Could not open the specified GEDCOM file."
inline constexpr int kMsgNoCommonAncestor = 350;    // "No common ancestor was found."

// The English text of one of the numbers above; empty for any other number.
const char* messageText(int number);

// Export whose file could not be written completely (not in the string
// table: the program used to report such an export as complete).
inline constexpr const char* kExportWriteFailed = "Data export failed: the file could not be written.";

}  // namespace kinfold::gedcom
