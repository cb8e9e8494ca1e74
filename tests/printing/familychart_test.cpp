// The immediate-family chart on a recording canvas.
#include <gtest/gtest.h>

#include "editing/familyview.h"
#include "printing/familychart.h"
#include "printing_fixture.h"

namespace kinfold::test {
namespace {

using namespace kinfold::printing;

class FamilyChartTest : public PrintingTest {
protected:
    // 1 (a man) with his father 2 and mother 3, his wives 4 and 5, the
    // children 6 and 7 of 4 and 8 of 5, and 4's father 9 and mother 10.
    void SetUp() override
    {
        PrintingTest::SetUp();
        for (int k : {1, 2, 6, 7, 8, 9})
            person(k, "M");
        for (int k : {3, 4, 5, 10})
            person(k, "F");
        ASSERT_TRUE(b->parents(1, 2, 3));
        ASSERT_TRUE(b->parents(4, 9, 10));
        ASSERT_TRUE(b->parents(6, 1, 4, 0));
        ASSERT_TRUE(b->parents(7, 1, 4, 1));
        ASSERT_TRUE(b->parents(8, 1, 5, 2));
        ASSERT_TRUE(b->marriage(1, 4, "m1-4", "pm1-4", 0, 0));
        ASSERT_TRUE(b->marriage(1, 5, "m1-5", "pm1-5", 1, 0));
        ASSERT_TRUE(b->marriage(2, 3, "m2", "pm2"));
        ASSERT_TRUE(b->marriage(9, 10, "m9", "pm9"));
        editing::FamilyView& v = editing::familyView();
        v.centreIndividualId = 1;
        editing::ShowCentreAgain();
        ASSERT_TRUE(v.box(editing::kIndividualBox).holdsIndividual());
        ASSERT_EQ(v.box(editing::kSpouseFatherBox).idText, idText(9));
    }
};

TEST_F(FamilyChartTest, LayoutAroundTheCentreLine)
{
    canvas.selectFont({}, 12);
    const ChartMetrics m = measureChart(canvas);  // w 6, lh 12
    ChartReader reader;
    layoutFamilyChart(canvas, true, m, reader, editing::familyView(), 1000, nullptr);

    auto at = [&](const std::string& text) {
        auto op = canvas.findText(text);
        EXPECT_TRUE(op) << text;
        return op ? op->from : Point{-1, -1};
    };
    // The children, three lines centred on 1000 from x 0; their widest line
    // ends at 36.
    EXPECT_EQ(at(name(6)), (Point{0, 982}));
    EXPECT_EQ(at(name(7)), (Point{0, 994}));
    EXPECT_EQ(at(name(8)), (Point{0, 1006}));
    // The spouses centred on 1000 + 20 lh from 36 + 8 w.
    EXPECT_EQ(at(name(4)), (Point{84, 1228}));
    EXPECT_EQ(at(name(5)), (Point{84, 1240}));
    // The individual's box at (84, 1000 - 20 lh), its first line 3 lh
    // higher; its widest line "Place: pb1" ends at 144, beyond the spouses.
    EXPECT_EQ(at(name(1)), (Point{84, 724}));
    // Parents 10 lh either side of the individual, the spouse's parents of
    // the spouse list, all at 144 + 8 w.
    EXPECT_EQ(at(name(2)), (Point{192, 640 - 36}));
    EXPECT_EQ(at(name(3)), (Point{192, 880 - 36}));
    EXPECT_EQ(at(name(9)), (Point{192, 1120 - 36}));
    EXPECT_EQ(at(name(10)), (Point{192, 1360 - 36}));
    // The father's box shows his marriage to the mother.
    EXPECT_TRUE(canvas.findText("m2"));

    std::vector<std::pair<Point, Point>> lines;
    for (const Op& op : canvas.lines())
        lines.push_back({op.from, op.to});
    using L = std::pair<Point, Point>;
    EXPECT_EQ(lines, (std::vector<L>{
                         // children to the spouses
                         {{36, 1000}, {60, 1000}},
                         {{60, 1000}, {60, 1240}},
                         {{60, 1240}, {84, 1240}},
                         // up to the individual
                         {{60, 1000}, {60, 760}},
                         {{60, 760}, {84, 760}},
                         // the individual to father and mother
                         {{144, 760}, {168, 760}},
                         {{168, 760}, {168, 640}},
                         {{168, 640}, {192, 640}},
                         {{168, 760}, {168, 880}},
                         {{168, 880}, {192, 880}},
                         // the spouses to the spouse's father and mother
                         {{144, 1240}, {168, 1240}},
                         {{168, 1240}, {168, 1120}},
                         {{168, 1120}, {192, 1120}},
                         {{168, 1240}, {168, 1360}},
                         {{168, 1360}, {192, 1360}},
                     }));
}

TEST_F(FamilyChartTest, OnePageThatFitsWithoutOverlaps)
{
    settings.title = "Family";
    settings.date = true;
    ASSERT_EQ(printfamilychart(canvas, settings, editing::familyView(), quiet), PrintResult::Done);
    EXPECT_EQ(canvas.pages(), 1);
    EXPECT_EQ(canvas.count(Op::EndDoc), 1);
    EXPECT_TRUE(canvas.findText("Family"));
    EXPECT_FALSE(canvas.findText("Chart #1"));
    EXPECT_EQ(overlaps(canvas, 1), std::vector<std::string>{});
    for (const Op& op : canvas.texts(1)) {
        Rect r = op.deviceRect(RecordingCanvas::width(op.text, op.fontHeight));
        EXPECT_GE(r.left, 0) << op.text;
        EXPECT_GE(r.top, 0) << op.text;
        EXPECT_LE(r.right, canvas.info.clipBox.right) << op.text;
        EXPECT_LE(r.bottom, canvas.info.clipBox.bottom) << op.text;
    }
    for (int k = 1; k <= 10; ++k)
        EXPECT_TRUE(canvas.findText(name(k))) << k;
}

TEST_F(FamilyChartTest, EmptyViewPrintsNothing)
{
    editing::familyView().reset();
    EXPECT_EQ(printfamilychart(canvas, settings, editing::familyView(), quiet), PrintResult::Nothing);
    EXPECT_TRUE(canvas.ops.empty());
}

}  // namespace
}  // namespace kinfold::test
