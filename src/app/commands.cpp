// The command, menu, accelerator and toolbar tables.
#include "app/commands.h"

#include <array>

#ifndef KINFOLD_VERSION
// Holds the constant tables from which the main window's menus, accelerators, toolbar and hints
// are built, and hands them out as spans over static storage, valid for the whole run. Command
// numbers tie the tables together: a menu item, its accelerator and its button carry the same id,
// and the hint is found under that id too. The functions after the tables look up hints, filter
// reserved numbers and report the version, which is this fallback when the build defines none.
#define KINFOLD_VERSION "0.0.0"
#endif

namespace kinfold::app {

namespace {

// Stands before kFileItems because the "Data&base..." line there refers to it as its submenu.
constexpr MenuItem kDatabaseItems[] = {
    {kCmdDatabaseNew, "&New...", false},
    {kCmdDatabaseOpen, "&Open...", false},
};

// Id 0 marks both the separators and the "Data&base..." submenu, so code walking the items has to
// look at the text or `sub` to tell them apart.
constexpr MenuItem kFileItems[] = {
    {kCmdNew, "&New...\tCtrl+N", false},
    {kCmdOpen, "&Open...\tCtrl+O", false},
    {0, "Data&base...", false, kDatabaseItems},
    {0, "", false},
    {kCmdShow, "Sho&w\tCtrl+W", false},
    {kCmdHide, "&Hide\tCtrl+H", true},
    {kCmdShowList, "Show &List\tCtrl+L", true},
    {kCmdHideList, "Hi&de List\tCtrl+D", true},
    {0, "", false},
    {kCmdImport, "&Import Data\tCtrl+I", false},
    {kCmdExportData, "&Export Data\tCtrl+E", true},
    {kCmdExportAll, "Export &All", false},
    {0, "", false},
    {kCmdPrint, "&Print...\tCtrl+P", true},
    {kCmdPrinterSetup, "Printer &Setup...", false},
    {0, "", false},
    {kCmdExit, "E&xit\tAlt+F4", false},
};

constexpr MenuItem kEditItems[] = {
    {kCmdUndo, "&Undo\tAlt+BKSP", false},
    {0, "", false},
    {kCmdCut, "Cu&t\tShift+Del", false},
    {kCmdCopy, "&Copy\tCtrl+Ins", false},
    {kCmdPaste, "&Paste\tShift+Ins", false},
    {kCmdClear, "C&lear", false},
    {0, "", false},
    {kCmdSelectAll, "&Select All", false},
};

constexpr MenuItem kRelationsItems[] = {
    {kCmdPlaceIndividual, "&Individual", false}, {kCmdPlaceSpouse, "&Spouse(s)", false},
    {kCmdPlaceChildren, "&Children", false},     {kCmdPlaceFather, "&Father", false},
    {kCmdPlaceMother, "&Mother", false},         {kCmdShowRelationship, "Show &Relationship", false},
};

constexpr MenuItem kHelpItems[] = {
    {kCmdHelpIndex, "&Help Index", false},
    {kCmdReindex, "&Re-Index Data", false},
    {kCmdAbout, "&About...", false},
};

// The order is fixed by the header's positions: "&Edit" must stay at index 1 (kEditPopup) and
// "&Relations" at index 2 (kRelationsPopup). Relations is grayed as a whole here, while its items
// carry no gray flag of their own.
constexpr MenuPopup kMenuBar[] = {
    {"&File", false, kFileItems},
    {"&Edit", false, kEditItems},
    {"&Relations", true, kRelationsItems},
    {"&Help", false, kHelpItems},
};

// Each letter but C repeats the "Ctrl+" text of a File menu item, and the two must be changed
// together, since the menu text is only a label. Alt+F4 and the Edit menu's keys have no entry
// here.
constexpr Accelerator kAccelerators[] = {
    {'N', kCmdNew},      {'O', kCmdOpen},   {'W', kCmdShow},       {'H', kCmdHide},  {'L', kCmdShowList},
    {'D', kCmdHideList}, {'I', kCmdImport}, {'E', kCmdExportData}, {'P', kCmdPrint}, {'C', kCmdCopyAccel},
};

// Each x is the left edge of a 40-pixel button, so neighbours touch: New covers 0 to 39 and Open
// starts at 40. The last field agrees with the menu's gray flags: Hide is grayed there and
// disabled here, and Show Relationship is disabled because its whole popup starts grayed.
constexpr ToolButton kToolbar[] = {
    {0, kCmdNew, "New", "BMP_NEW", true},
    {40, kCmdOpen, "Open...", "BMP_OPEN", true},
    {80, kCmdDatabaseNew, "New Database", "BMP_NEWDATA", true},
    {120, kCmdDatabaseOpen, "Open Database", "BMP_OPENDATA", true},
    {160, kCmdShow, "Show", "BMP_SHOW", true},
    {200, kCmdHide, "Hide", "BMP_HIDE", false},
    {240, kCmdShowList, "Show List", "BMP_SHOWLIST", false},
    {280, kCmdHideList, "Hide List", "BMP_HIDELIST", false},
    {320, kCmdShowRelationship, "Show Relationship", "BMP_SHOWREL", false},
    {360, kCmdImport, "Import Data", "BMP_IMPORT", true},
    {400, kCmdExportData, "Export Data", "BMP_EXPORT", false},
    {440, kCmdExportAll, "Export All", "BMP_EXPORTALL", true},
    {480, kCmdPrint, "Print...", "BMP_PRINT", false},
    {540, kCmdExit, "Exit", "BMP_EXIT", true},  // 20 pixels apart from Print
};

struct Hint {
    int id;
    std::string_view text;
};

// The ids are the kCmd numbers written out, so renumbering a command means changing its line here
// too.
constexpr Hint kHints[] = {
    {101, "Create a new individual record."},
    {102, "Modifiy an existing individual record."},
    {106, "Print a report."},
    {107, "About!"},
    {108, "Exit Kinfold."},
    {109, "Undo the last edit action."},
    {110, "Cut a block of text to the clipboard."},
    {111, "Copy a block of text to the clipboard."},
    {112, "Paste a block of text from the clipboard."},
    {113, "Clear an edit field."},
    {114, "Select all of the text in an edit field."},
    {115, "Display the online help."},
    {116, "Show the immediate family tree."},
    {117, "Hide the immediate family tree."},
    {118, "Place the selected individual in the Center box."},
    {119, "Place the selected individual in the Spouse box."},
    {120, "Place the selected individual in the Children box."},
    {121, "Place the selected individual in the Father box."},
    {122, "Place the selected individual in the Mother box."},
    {123, "Select printer options."},
    {124, "Show the individual list."},
    {125, "Hide the individual list."},
    {126, "Re-Index the Kinfold databases."},
    {133, "Import data in GEDCOM format."},
    {134, "Export the Individual's family tree data records in GEDCOM format."},
    {135, "Create a new family database."},
    {136, "Open a family database."},
    {138, "Export all data records in GEDCOM format."},
    {139, "Find and display the common relationship between two individuals."},
};

// Every command has its window now; none stays grayed for want of one.
constexpr std::array<int, 0> kUnavailable{};

}  // namespace

std::span<const MenuPopup> menuBar()
{
    return kMenuBar;
}
std::span<const Accelerator> accelerators()
{
    return kAccelerators;
}
std::span<const ToolButton> toolbar()
{
    return kToolbar;
}

std::string_view hintText(int id)
{
    // A plain scan, so the table's order does not matter; an id without a line, such as 132, ends
    // in the empty text.
    for (const auto& h : kHints)
        if (h.id == id)
            return h.text;
    return {};
}

int menuHintFor(int id)
{
    if (id < 101 || id > 138)
        return 0;
    // Takes the reserved numbers out of the range 101 to 138: 126 comes back as 126, while 105,
    // 130 and 137 give 0.
    if ((id >= 103 && id <= 105) || (id >= 127 && id <= 131) || id == 137)
        return 0;
    return id;
}

bool commandUnavailable(int id)
{
    // With an empty list the loop body never runs and every id gives false. Adding an id also
    // means raising the array's size from 0.
    for (int u : kUnavailable)
        if (u == id)
            return true;
    return false;
}

std::string_view programVersion()
{
    return KINFOLD_VERSION;
}

}  // namespace kinfold::app
