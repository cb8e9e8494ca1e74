// The program's string table: the user messages by number.  The data layer,
// the editing rules and the desktop shell all take their texts from here, so
// a message is spelled once.  Pure C++, no toolkit.
#pragma once

#include <string_view>

namespace kinfold::genealogy {

// Message numbers.  Captions are strings of the table too.
enum MessageId : int {
    kMsgReAllocFailed = 302,         // a field block could not be resized (fatal)
    kMsgLocalAllocFailed = 303,      // a block could not be allocated
    kMsgLocalLockFailed = 304,       // a block could not be locked (fatal)
    kMsgReindexFailed = 305,         // re-index stopped
    kMsgReindexed = 306,             // re-index finished (hint bar)
    kMsgDatabaseNotOpen = 307,       // a table operation on a closed table (fatal)
    kMsgEnterFailed = 309,           // adding or replacing a record failed
    kMsgCaptionWarning = 310,        // caption
    kMsgDeleteFailed = 313,          // deleting a record failed
    kMsgItemInUse = 314,             // a link cannot be removed
    kMsgAreYouSure = 315,            // delete question
    kMsgCaptionConfirmation = 316,   // caption
    kMsgSaveSuccessful = 317,        // hint bar
    kMsgDeleteSuccessful = 318,      // hint bar
    kMsgOtherFather = 319,           // link refused
    kMsgWrongSex = 321,              // link refused
    kMsgCannotCreateData = 322,      // the family database cannot be opened or created
    kMsgDiscardChanges = 323,        // Work Sheet question
    kMsgUnableToRemove = 324,        // start of a refusal, followed by a role text
    kMsgRoleChildOf = 325,           // role text
    kMsgRoleSpouseOf = 327,          // role text
    kMsgChartTooLarge = 328,         // printing
    kMsgSelectIndividual = 329,      // a command needs a centre individual
    kMsgConverting2x = 330,          // hint bar
    kMsgConversionComplete = 331,    // hint bar
    kMsgExportComplete = 332,        // hint bar
    kMsgImportComplete = 333,        // hint bar
    kMsgExportAborted = 334,         // hint bar
    kMsgImportAborted = 335,         // hint bar
    kMsgConvertQuestion = 336,       // the conversion question
    kMsgNotGedcom = 337,             // GEDCOM import
    kMsgNoCrossReference = 338,      // GEDCOM import
    kMsgNoGedcomFile = 339,          // GEDCOM import
    kMsgRoleFatherOf = 340,          // role text
    kMsgRoleMotherOf = 341,          // role text
    kMsgConverting3x = 343,          // hint bar
    kMsgOtherMother = 344,           // link refused
    kMsgFamilyExists = 346,          // family catalogue
    kMsgFamilyNotFound = 347,        // family catalogue
    kMsgEventExists = 348,           // event dialog
    kMsgCaptionInformation = 349,    // caption
    kMsgNoCommonAncestor = 350,      // relationship finder
};

// The caption of the data layer's error boxes; it is not in the table.
inline constexpr std::string_view kErrorCaption = " ERROR!! ";

// The text of message `id`; empty for a number that is not in the table.
std::string_view LoadString(int id);

// At most `maxChars` characters of message `id`, as the fixed-size buffers
// the texts are loaded into keep them (255 for box texts, 79 for the error
// box, 24 for captions).
std::string_view LoadString(int id, size_t maxChars);

}  // namespace kinfold::genealogy
