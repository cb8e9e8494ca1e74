// The Edit menu rule.
#include "app/editmenu.h"

namespace kinfold::app {

EditMenuState updateEditMenu(bool mainHasFocus, const EditTarget& w, bool clipboardHasText,
                             const FocusWindow& focus)
{
    EditMenuState s;
    if (mainHasFocus && w.parentExists) {
        if (w.inModelessWindow && w.isEdit) {
            s.undo = w.canUndo;
            s.paste = clipboardHasText;
            s.cut = s.copy = s.clear = w.hasSelection;
            s.selectAll = true;
            return s;
        }
        // Cut, Copy and Clear grayed; Paste, Select All and Undo below.
        return s;
    }
    s.targetIsFocus = true;
    s.clear = focus.exists && focus.childOfMain && focus.controlId != 3 && focus.controlId != 4;
    return s;
}

}  // namespace kinfold::app
