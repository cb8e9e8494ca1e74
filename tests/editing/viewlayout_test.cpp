// The family view's layout arithmetic at two client sizes.  640 pixels is
// the width where the double-precision factor matters: 640 x (1/192) x 60
// is a hair below 200, so the columns are 199 pixels wide and start at 219
// and 429, where integer arithmetic would give 200, 220 and 430.
#include <gtest/gtest.h>

#include "editing/viewlayout.h"

using namespace kinfold::editing;

TEST(ViewLayout, WindowsAndLinesLandOnTheirPixels)
{
    struct Case {
        const char* name;
        ViewMetrics metrics;
        std::array<ViewRect, kFamilyBoxCount> rects;  // by control id
        std::vector<ViewPoint> firstLine, secondLine;
    } cases[] = {
        {"640 x 440",
         {640, 440, 40, 16, 13},
         {{{219, 119, 199, 42},
           {429, 76, 199, 29},
           {429, 176, 199, 29},
           {429, 276, 199, 29},
           {429, 376, 199, 29},
           {10, 174, 199, 133},
           {219, 274, 199, 133}}},
         {{209, 240}, {214, 240}},
         {{219, 140}, {214, 140}, {214, 340}, {219, 340}}},
        {"1000 x 700",
         {1000, 700, 40, 16, 13},
         {{{343, 184, 312, 42},
           {671, 108, 312, 29},
           {671, 272, 312, 29},
           {671, 436, 312, 29},
           {671, 600, 312, 29},
           {15, 258, 312, 220},
           {343, 422, 312, 220}}},
         {{328, 370}, {335, 370}},
         {{343, 204}, {335, 204}, {335, 532}, {343, 532}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto rects = LayoutFamilyView(c.metrics);
        for (int id = 0; id < kFamilyBoxCount; ++id) {
            const ViewRect& r = rects[size_t(id)];
            const ViewRect& e = c.rects[size_t(id)];
            EXPECT_EQ(r, e) << "window " << id << ": " << r.x << "," << r.y << " " << r.width << "x"
                            << r.height;
        }
        auto lines = familyViewLines(c.metrics);
        ASSERT_EQ(lines.size(), 6u);
        EXPECT_EQ(lines[0], c.firstLine);
        EXPECT_EQ(lines[1], c.secondLine);
        // The brackets join the small boxes' left edges at their middles.
        const ViewRect& father = rects[kFatherBox];
        const ViewRect& mother = rects[kMotherBox];
        EXPECT_EQ(lines[3].front().x, father.x);
        EXPECT_EQ(lines[3].back().x, mother.x);
        EXPECT_NEAR(lines[3].front().y, father.y + father.height / 2, 1);
        EXPECT_NEAR(lines[3].back().y, mother.y + mother.height / 2, 1);
    }
}
