// The rule that sets the Edit menu from the window the Edit commands will
// act on (`LastFocus`).  The shell describes the windows; this decides.
#pragma once

namespace kinfold::app {

// The candidate window W.
struct EditTarget {
    bool parentExists = false;      // W is a child of some window
    bool inModelessWindow = false;  // W sits in a window owned by the main window
    bool isEdit = false;            // W is a text edit control
    bool canUndo = false;
    bool hasSelection = false;
};

// The window that has the keyboard focus now.
struct FocusWindow {
    bool exists = false;
    bool childOfMain = false;  // a family-view box or list
    int controlId = -1;
};

struct EditMenuState {
    bool undo = false;
    bool cut = false;
    bool copy = false;
    bool paste = false;
    bool clear = false;
    bool selectAll = false;
    // The Edit commands' target afterwards: W itself, or the focus window.
    bool targetIsFocus = false;

    bool operator==(const EditMenuState&) const = default;
};

// An edit control in one of the modeless windows, looked at while the main
// window is active, gets the edit commands its state allows.  Otherwise the
// focus window becomes the target and only Clear can be offered, for the
// family-view boxes and lists other than the selected spouse's father and
// mother (control ids 3 and 4).
EditMenuState updateEditMenu(bool mainHasFocus, const EditTarget& w, bool clipboardHasText,
                             const FocusWindow& focus);

}  // namespace kinfold::app
