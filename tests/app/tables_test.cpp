// The command tables: toolbar order and gaps, menu hints, accelerators.
#include "app/commands.h"

#include <gtest/gtest.h>

#include <set>

namespace app = kinfold::app;

TEST(CommandTables, ToolbarButtonsSitSideBySideWithOneGapBeforeExit)
{
    const int expectIds[] = {app::kCmdNew,          app::kCmdOpen,       app::kCmdDatabaseNew,
                             app::kCmdDatabaseOpen, app::kCmdShow,       app::kCmdHide,
                             app::kCmdShowList,     app::kCmdHideList,   app::kCmdShowRelationship,
                             app::kCmdImport,       app::kCmdExportData, app::kCmdExportAll,
                             app::kCmdPrint,        app::kCmdExit};
    auto bar = app::toolbar();
    // This must stop the test on a mismatch, since the loop uses the bar's index on `expectIds`
    // and a longer bar would read past its end.
    ASSERT_EQ(bar.size(), std::size(expectIds));
    for (size_t i = 0; i < bar.size(); ++i) {
        SCOPED_TRACE(bar[i].text);
        EXPECT_EQ(bar[i].id, expectIds[i]);
        // Position follows from the index alone. Exit is the last of 14, at index 13, so it sits
        // at 13 button widths plus the gap of 20 and shifts no other button.
        int expectX = static_cast<int>(i) * app::kToolButtonSize + (bar[i].id == app::kCmdExit ? 20 : 0);
        EXPECT_EQ(bar[i].x, expectX);
    }
    // Collected as a set, so the comparison names exactly the buttons that start disabled,
    // whatever their order.
    std::set<int> disabled;
    for (const auto& b : bar)
        if (!b.enabledAtStart)
            disabled.insert(b.id);
    EXPECT_EQ(disabled, (std::set<int>{app::kCmdHide, app::kCmdShowList, app::kCmdHideList,
                                       app::kCmdShowRelationship, app::kCmdExportData, app::kCmdPrint}));
}

TEST(CommandTables, HighlightedMenuItemsShowTheirOwnHintOrNone)
{
    struct Case {
        int id;
        // Either the item's own id or 0, which stands for no hint.
        int hint;
    };
    // 139 (Show Relationship) has no hint of its own: the menu clears the bar.
    const Case cases[] = {
        // clang-format off
        {101, 101}, {108, 108}, {126, 126}, {138, 138}, {135, 135}, {103, 0},
        {105, 0},   {127, 0},   {131, 0},   {137, 0},   {139, 0},   {100, 0},   {0, 0},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(app::menuHintFor(c.id), c.hint);
    }
    // The text exists although `menuHintFor` gives 0 for this command, so the two functions must
    // not be expected to agree.
    EXPECT_EQ(app::hintText(app::kCmdShowRelationship),
              "Find and display the common relationship between two individuals.");
    EXPECT_EQ(app::hintText(app::kCmdOpen), "Modifiy an existing individual record.");
}

TEST(CommandTables, EveryCommandHasAHintAndEveryAcceleratorAMenuItem)
{
    std::set<int> menuIds;
    for (const auto& popup : app::menuBar())
        for (const auto& item : popup.items) {
            // Submenu entries are gathered along with the items that hold them; an item with id 0
            // carries no command and is left out, or it would need a hint below.
            for (const auto& sub : item.sub)
                menuIds.insert(sub.id);
            if (item.id)
                menuIds.insert(item.id);
        }
    for (int id : menuIds) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(app::hintText(id).empty());
    }
    for (const auto& a : app::accelerators()) {
        SCOPED_TRACE(a.key);
        if (a.command == app::kCmdCopyAccel)
            continue;  // consumed, no item
        EXPECT_TRUE(menuIds.contains(a.command));
    }
    // Each toolbar command must be in the menu too, which also puts it under the hint check above.
    for (const auto& b : app::toolbar())
        EXPECT_TRUE(menuIds.contains(b.id)) << b.text;
}
