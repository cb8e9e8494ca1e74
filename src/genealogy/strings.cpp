// The texts of the string table.
#include "strings.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kinfold::genealogy {

namespace {

// Finds the program's texts by message number in a constant table. The table is sorted by number,
// which lets LoadString use a binary search, and the second overload shortens what the first one
// finds. Both return views into string literals, so nothing is allocated and a text stays valid
// for the whole run.
struct Entry {
    int id;
    std::string_view text;
};

// Sorted by number.
constexpr std::array kTable = std::to_array<Entry>({
    {kMsgReAllocFailed, "ReAlloc Failed"},
    {kMsgLocalAllocFailed, "LocalAlloc Failed"},
    {kMsgLocalLockFailed, "LocalLock Failed"},
    {kMsgReindexFailed, "Re-Index Failed. Exit and restart KINFOLD."},
    {kMsgReindexed, "Database has been re-indexed"},
    {kMsgDatabaseNotOpen, "Database not open"},
    {kMsgEnterFailed, "Enter failed"},
    {kMsgCaptionWarning, " Warning "},
    {kMsgDeleteFailed, "Delete failed"},
    {kMsgItemInUse, "Item in use. Unable to remove."},
    {kMsgAreYouSure, "Are you sure?"},
    {kMsgCaptionConfirmation, " Confirmation "},
    {kMsgSaveSuccessful, "Save Successful"},
    {kMsgDeleteSuccessful, "Delete Successful"},
    {kMsgOtherFather, "The child is already assigned to a different father"},
    {kMsgWrongSex, "Illegal assignment. Individual is the wrong sex"},
    {kMsgCannotCreateData,
     "Couldn't create the data files.  Check the DBPath in the WIN.INI file."},
    {kMsgDiscardChanges, "A field has changed. Are you sure you want to discard the changes?"},
    {kMsgUnableToRemove, "Unable to remove. Individual is a "},
    {kMsgRoleChildOf, "child of "},
    {kMsgRoleSpouseOf, "spouse of "},
    {kMsgChartTooLarge,
     "The chart is too large. Either decrease the number of generations per page or the font "
     "size."},
    {kMsgSelectIndividual, "You must first select an individual into the INDIVIDUAL box"},
    {kMsgConverting2x, "Converting 2x data to 3x format."},
    {kMsgConversionComplete, "Conversion complete."},
    {kMsgExportComplete, "Data export complete."},
    {kMsgImportComplete, "Data import complete."},
    {kMsgExportAborted, "Data export aborted."},
    {kMsgImportAborted, "Data import aborted."},
    {kMsgConvertQuestion,
     "The data files must be converted to the 4.x format before proceeding. If you have not "
     "done so already, exit KINFOLD by selecting NO and make a backup copy of all .DB and .IDX "
     "files. Refer to the READ.ME file.\nDo you want to make the conversion now?"},
    {kMsgNotGedcom, "The file specified is not a GEDCOM data file."},
    {kMsgNoCrossReference, "Could not create the cross reference files."},
    {kMsgNoGedcomFile, "Could not open the specified GEDCOM file."},
    {kMsgRoleFatherOf, "father of "},
    {kMsgRoleMotherOf, "mother of "},
    {kMsgConverting3x, "Converting 3x data to 4x format."},
    {kMsgOtherMother, "The child is already assigned to a different mother"},
    {kMsgFamilyExists, "The specified family name already exists."},
    {kMsgFamilyNotFound,
     "The KINFOLD database could not be found for the selected family name."},
    {kMsgEventExists, "The event already exists."},
    {kMsgCaptionInformation, " Information "},
    {kMsgNoCommonAncestor, "No common ancestor was found."},
});

// The binary search depends on this order, so a new message must go in at its numeric place or the
// build stops. Equal numbers would pass this check, and the search would then find only the first
// of them.
static_assert(std::ranges::is_sorted(kTable, {}, &Entry::id));

}  // namespace

std::string_view LoadString(int id)
{
    // This gives the first entry whose number is not below id, which need not be a match: 308 is
    // not in the table and lands on 309, while 351 runs off the end. Hence both tests below, the
    // one for the end first because that position must not be read.
    auto it = std::ranges::lower_bound(kTable, id, {}, &Entry::id);
    if (it == kTable.end() || it->id != id)
        return {};
    return it->text;
}

std::string_view LoadString(int id, size_t maxChars)
{
    std::string_view s = LoadString(id);
    // The cut is a plain one by char count, with no mark left behind: "Enter failed" with maxChars
    // 8 becomes "Enter fa". An unknown number gives an empty view, which stays empty.
    return s.substr(0, std::min(s.size(), maxChars));
}

}  // namespace kinfold::genealogy
