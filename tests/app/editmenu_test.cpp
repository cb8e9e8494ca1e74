// The Edit menu rule: which items an edit control in a modeless window,
// a family-view box or anything else gets.
#include "app/editmenu.h"

#include <gtest/gtest.h>

namespace app = kinfold::app;

// The rows fall into two groups. In the first three the target `w` settles the result and the
// focus window is left empty; in the other six the result comes from `focus`.
TEST(EditMenu, StatesFollowTheTargetWindow)
{
    struct Case {
        const char* what;
        // False makes `w` irrelevant: two rows pass `editWithSel` with it and still get the state
        // of the focused family box.
        bool mainHasFocus;
        app::EditTarget w;
        bool clipboard;
        // Boxes 1 and 5 turn on the fifth expected flag, boxes 3 and 4 do not. The dialog row has
        // number 5 too, but its second flag is false, and the fifth expected flag goes off.
        app::FocusWindow focus;
        // The seventh flag separates the groups: false for the three modeless rows, true for the
        // six others, even with no focus.
        app::EditMenuState expect;
    };
    const app::EditTarget editWithSel{true, true, true, true, true};
    const app::EditTarget editNoSel{true, true, true, false, false};
    const app::EditTarget button{true, true, false, false, false};
    // With every flag false the target claims nothing, so the choice passes to `focus` although
    // `mainHasFocus` is true.
    const app::EditTarget topLevel{false, false, false, false, false};
    const Case cases[] = {
        {"edit with selection and undo",
         true,
         editWithSel,
         true,
         {},
         {true, true, true, true, true, true, false}},
        {"edit, empty selection, no clipboard text",
         true,
         editNoSel,
         false,
         {},
         {false, false, false, false, false, true, false}},
        {"a button in a modeless window",
         true,
         button,
         true,
         {},
         {false, false, false, false, false, false, false}},
        {"main window not active: the focus window, a Father box",
         false,
         editWithSel,
         true,
         {true, true, 1},
         {false, false, false, false, true, false, true}},
        {"the spouse's father box",
         false,
         editWithSel,
         true,
         {true, true, 3},
         {false, false, false, false, false, false, true}},
        {"the spouse's mother box",
         true,
         topLevel,
         true,
         {true, true, 4},
         {false, false, false, false, false, false, true}},
        {"the children list",
         true,
         topLevel,
         true,
         {true, true, 5},
         {false, false, false, false, true, false, true}},
        {"focus in a dialog",
         true,
         topLevel,
         true,
         {true, false, 5},
         {false, false, false, false, false, false, true}},
        {"no focus at all",
         true,
         topLevel,
         true,
         {false, false, -1},
         {false, false, false, false, false, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(app::updateEditMenu(c.mainHasFocus, c.w, c.clipboard, c.focus), c.expect);
    }
}
