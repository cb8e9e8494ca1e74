// The main window's command numbers, the menu "KinfoldMenu", the
// accelerators "KINAccel", the toolbar and the hint strings.  Every menu
// item, accelerator and toolbar button carries one of these numbers; the
// shell builds its widgets from these tables and nothing else.
#pragma once

#include <span>
#include <string_view>

namespace kinfold::app {

// Command numbers.
inline constexpr int kCmdNew = 101;               // File New (a new individual)
inline constexpr int kCmdOpen = 102;              // File Open (an existing individual)
inline constexpr int kCmdCopyAccel = 105;         // Ctrl+C: issued, handled by nobody
inline constexpr int kCmdPrint = 106;             // File Print
inline constexpr int kCmdAbout = 107;             // Help About
inline constexpr int kCmdExit = 108;              // File Exit
inline constexpr int kCmdUndo = 109;              // Edit Undo
inline constexpr int kCmdCut = 110;               // Edit Cut
inline constexpr int kCmdCopy = 111;              // Edit Copy
inline constexpr int kCmdPaste = 112;             // Edit Paste
inline constexpr int kCmdClear = 113;             // Edit Clear
inline constexpr int kCmdSelectAll = 114;         // Edit Select All
inline constexpr int kCmdHelpIndex = 115;         // Help Index
inline constexpr int kCmdShow = 116;              // File Show (the family view)
inline constexpr int kCmdHide = 117;              // File Hide (the family view)
inline constexpr int kCmdPlaceIndividual = 118;   // Relations Individual
inline constexpr int kCmdPlaceSpouse = 119;       // Relations Spouse(s)
inline constexpr int kCmdPlaceChildren = 120;     // Relations Children
inline constexpr int kCmdPlaceFather = 121;       // Relations Father
inline constexpr int kCmdPlaceMother = 122;       // Relations Mother
inline constexpr int kCmdPrinterSetup = 123;      // File Printer Setup
inline constexpr int kCmdShowList = 124;          // File Show List
inline constexpr int kCmdHideList = 125;          // File Hide List
inline constexpr int kCmdReindex = 126;           // Help Re-Index Data
inline constexpr int kCmdConvert2x = 132;         // conversion from 2.x; no menu item
inline constexpr int kCmdImport = 133;            // File Import Data
inline constexpr int kCmdExportData = 134;        // File Export Data
inline constexpr int kCmdDatabaseNew = 135;       // File Database New
inline constexpr int kCmdDatabaseOpen = 136;      // File Database Open
inline constexpr int kCmdExportAll = 138;         // File Export All
inline constexpr int kCmdShowRelationship = 139;  // Relations Show Relationship

// Position of the "&Relations" popup in the menu bar, by which it is
// enabled and grayed as a whole.
inline constexpr int kRelationsPopup = 2;
inline constexpr int kEditPopup = 1;

// One line of a popup: a command, a separator (id 0, empty text) or a
// submenu (id 0, text set, `sub` set).
struct MenuItem {
    int id;
    std::string_view text;  // with "&" mnemonics and "\t" before the key text
    bool grayed;            // grayed in the menu resource
    std::span<const MenuItem> sub = {};
};

struct MenuPopup {
    std::string_view title;
    bool grayed;
    std::span<const MenuItem> items;
};

// The menu bar "KinfoldMenu", popups in position order.
std::span<const MenuPopup> menuBar();

// One accelerator of "KINAccel": Ctrl plus an upper-case letter.
struct Accelerator {
    char key;
    int command;
};
std::span<const Accelerator> accelerators();

// The toolbar: fourteen 40 x 40 buttons along y = 0.
inline constexpr int kToolButtonSize = 40;
struct ToolButton {
    int x;
    int id;
    std::string_view text;    // the button's window text (never drawn)
    std::string_view bitmap;  // the image resource name
    bool enabledAtStart;
};
std::span<const ToolButton> toolbar();

// The hint string of a command (string-table number = command), or empty.
std::string_view hintText(int id);

// The hint a highlighted menu item shows: its number when it is one of the
// commands that have a hint and not one of the reserved numbers, else 0
// (an empty bar).
int menuHintFor(int id);

// Commands whose owners are not part of this program yet: their menu items
// stay grayed and their buttons disabled whatever the view state says.
bool commandUnavailable(int id);

// The program's name, version and the line that says what it is.
inline constexpr std::string_view kProgramName = "Kinfold";
inline constexpr std::string_view kProgramTitle = kProgramName;
inline constexpr std::string_view kByline = "Family Ancestry";
std::string_view programVersion();

}  // namespace kinfold::app
