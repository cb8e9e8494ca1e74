// The pedigree chart on a recording canvas: box positions and connectors,
// continuation charts and their numbers, the generation limit, charts too
// large, ancestries that loop, and printouts that fail or are cancelled.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "genealogy/strings.h"
#include "printing/chart.h"
#include "printing/pedigree.h"
#include "printing_fixture.h"

namespace kinfold::test {
namespace {

using namespace kinfold::printing;

class PedigreeTest : public PrintingTest {
protected:
    PrintResult print(int root, PrintMonitor* monitor = nullptr)
    {
        chart = std::make_unique<PedigreeChart>(canvas, settings, monitor ? *monitor : quiet);
        return chart->print(idText(root));
    }

    // The "Cont. on Chart #N" notes of a page, top to bottom.
    std::vector<std::string> notes(int page) const
    {
        std::vector<Op> t;
        for (const Op& op : canvas.texts(page))
            if (op.text.starts_with("Cont. on Chart #"))
                t.push_back(op);
        std::ranges::stable_sort(t, {}, [](const Op& o) { return o.from.y; });
        std::vector<std::string> out;
        for (const Op& op : t)
            out.push_back(op.text);
        return out;
    }

    // The names drawn on a page, in drawing order.
    std::vector<std::string> names(int page) const
    {
        std::vector<std::string> out;
        for (const Op& op : canvas.texts(page))
            if (op.text.starts_with("S") && op.text.find(", N") != std::string::npos)
                out.push_back(op.text);
        return out;
    }

    std::unique_ptr<PedigreeChart> chart;
};

TEST_F(PedigreeTest, PersonBoxLinesInOrderWithTheMarriageOnlyWhenStored)
{
    ancestry(2);
    ASSERT_TRUE(b->marriage(1, 3, "m-x", "pm-x"));  // 1 and his mother, to have a stored marriage with 1
    ChartReader reader;
    canvas.selectFont({}, 12);
    const ChartMetrics m = measureChart(canvas);
    ASSERT_EQ(m.w, 6);
    ASSERT_EQ(m.lh, 12);

    struct Case {
        const char* label;
        int person;
        int spouse;  // 0: none
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"no spouse", 2, 0, {"S2, N2", "Born: b2", "Place: pb2", "Died: d2", "Place: pd2"}},
        {"married spouse",
         2,
         3,
         {"S2, N2", "Born: b2", "Place: pb2", "Married: m2", "Place: pm2", "Died: d2", "Place: pd2"}},
        {"spouse without a marriage", 2, 1, {"S2, N2", "Born: b2", "Place: pb2", "Died: d2", "Place: pd2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        canvas.ops.clear();
        Point anchor{100, 200};
        Rect bounds = emptyChartBounds();
        ASSERT_TRUE(personbox(canvas, true, m, reader, idText(c.person), c.spouse ? idText(c.spouse) : "",
                              anchor, &bounds));
        // Each line at the anchor's x, one lh apart from y - 3 lh, the value
        // right after its label.
        std::vector<std::string> got;
        int expectY = 200 - 36;
        int widest = 0;
        for (const Op& op : canvas.texts()) {
            ASSERT_TRUE(op.atCurrent);
            if (op.from.x == 100) {
                EXPECT_EQ(op.from.y, expectY);
                got.push_back(op.text);
                expectY += 12;
            } else {
                ASSERT_FALSE(got.empty());
                EXPECT_EQ(op.from.y, expectY - 12);
                got.back() += op.text;
            }
        }
        EXPECT_EQ(got, c.lines);
        for (const std::string& l : got)
            widest = std::max(widest, RecordingCanvas::width(l, 12));
        EXPECT_EQ(anchor, (Point{100 + widest, 200}));
        EXPECT_EQ(bounds, (Rect{0, 200 - 36, 100 + widest, expectY}));
    }
    Point anchor{5, 5};
    EXPECT_FALSE(personbox(canvas, true, m, reader, idText(99), "", anchor, nullptr));
    EXPECT_EQ(anchor, (Point{5, 5}));
}

TEST_F(PedigreeTest, BoxesAndConnectorsOfTheFirstChart)
{
    ancestry(6);
    ASSERT_EQ(print(1), PrintResult::Done);
    EXPECT_EQ(canvas.docName, "KINFOLD");

    // The drawing pass draws in font B (10: 5 units a character) at
    // w = 6 and lh = 12 from font A.  The root's widest line "Place: pb1"
    // ends at 6 + 50; its parents hang 2^3 x 2 lh = 192 above and below.
    const std::vector<Op> t = canvas.texts(1);
    auto root = canvas.findText(name(1), 1);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->fontHeight, 10);
    const int x0 = root->from.x, y0 = root->from.y + 36;
    EXPECT_EQ(x0, 6);
    auto father = canvas.findText(name(2), 1);
    auto mother = canvas.findText(name(3), 1);
    ASSERT_TRUE(father && mother);
    EXPECT_EQ(father->from, (Point{56 + 24, y0 - 192 - 36}));
    EXPECT_EQ(mother->from, (Point{56 + 24, y0 + 192 - 36}));

    // The root's connector: a stub, then the bracket from the mother to the
    // father.
    std::vector<std::pair<Point, Point>> lines;
    for (const Op& op : canvas.lines(1))
        lines.push_back({op.from, op.to});
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], (std::pair<Point, Point>{{56, y0}, {68, y0}}));
    EXPECT_EQ(lines[1], (std::pair<Point, Point>{{80, y0 + 192}, {68, y0 + 192}}));
    EXPECT_EQ(lines[2], (std::pair<Point, Point>{{68, y0 + 192}, {68, y0 - 192}}));
    EXPECT_EQ(lines[3], (std::pair<Point, Point>{{68, y0 - 192}, {80, y0 - 192}}));

    // 15 boxes of four generations, 7 connectors of 4 lines each; every
    // bracket end meets the first line of a box 3 lh above it, and every
    // box but the root's hangs on a bracket end.
    EXPECT_EQ(names(1).size(), 15u);
    EXPECT_EQ(lines.size(), 7u * 4u);
    std::set<std::pair<int, int>> boxAnchors;
    for (const Op& op : t)
        if (op.text.find(", N") != std::string::npos)
            boxAnchors.insert({op.from.x, op.from.y + 36});
    std::set<std::pair<int, int>> bracketEnds;
    for (size_t i = 0; i < lines.size(); i += 4) {
        bracketEnds.insert({lines[i + 1].first.x, lines[i + 1].first.y});
        bracketEnds.insert({lines[i + 3].second.x, lines[i + 3].second.y});
    }
    boxAnchors.erase({x0, y0});
    EXPECT_EQ(boxAnchors, bracketEnds);

    // Nothing overlaps, and everything lies on the page.
    EXPECT_EQ(overlaps(canvas, 1), std::vector<std::string>{});
    for (const Op& op : t) {
        Rect r = op.deviceRect(RecordingCanvas::width(op.text, op.fontHeight));
        EXPECT_GE(r.left, 0) << op.text;
        EXPECT_GE(r.top, 0) << op.text;
        EXPECT_LE(r.right, canvas.info.clipBox.right) << op.text;
        EXPECT_LE(r.bottom, canvas.info.clipBox.bottom) << op.text;
    }
}

TEST_F(PedigreeTest, ContinuationChartsAreNumberedTopToBottomAndRepeatTheirRoot)
{
    ancestry(6);
    CancelAfterPages monitor(1000);
    ASSERT_EQ(print(1, &monitor), PrintResult::Done);

    // The eight great-grandparents (8 to 15) continue on charts 2 to 9, in
    // the order they stand on the page.
    EXPECT_EQ(notes(1),
              (std::vector<std::string>{"Cont. on Chart #2", "Cont. on Chart #3", "Cont. on Chart #4",
                                        "Cont. on Chart #5", "Cont. on Chart #6", "Cont. on Chart #7",
                                        "Cont. on Chart #8", "Cont. on Chart #9"}));
    for (int k = 8; k <= 15; ++k) {
        auto box = canvas.findText(name(k), 1);
        auto note = canvas.findText("Cont. on Chart #" + std::to_string(k - 6), 1);
        ASSERT_TRUE(box && note);
        // 10 w left of the box's right edge and 4 lh above its anchor, just
        // above its first line.
        EXPECT_EQ(note->from.y, box->from.y - 12);
    }
    ASSERT_EQ(canvas.pages(), 9);
    ASSERT_EQ(chart->charts().size(), 9u);
    EXPECT_EQ(monitor.charts, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (int n = 2; n <= 9; ++n) {
        SCOPED_TRACE(n);
        const auto& done = chart->charts()[size_t(n - 1)];
        EXPECT_EQ(done.number, n);
        EXPECT_EQ(done.level, 1);
        EXPECT_EQ(done.rootId, idText(n + 6));
        // The chart's first box is its root; its header says its number.
        ASSERT_FALSE(names(n).empty());
        EXPECT_EQ(names(n).front(), name(n + 6));
        EXPECT_TRUE(canvas.findText("Chart #" + std::to_string(n), n));
        // Generations 4 to 6: the root, 2 parents and 4 grandparents, who
        // have no parents stored and so continue nowhere.
        EXPECT_EQ(names(n).size(), 7u);
        EXPECT_TRUE(notes(n).empty());
        EXPECT_EQ(overlaps(canvas, n), std::vector<std::string>{});
    }
}

TEST_F(PedigreeTest, LastGenerationWithoutParentsGetsNoContinuation)
{
    ancestry(6, {15});
    ASSERT_EQ(print(1), PrintResult::Done);
    EXPECT_EQ(notes(1).size(), 7u);
    EXPECT_EQ(canvas.pages(), 8);
    for (const auto& done : chart->charts())
        EXPECT_NE(done.rootId, idText(15));
}

TEST_F(PedigreeTest, LevelLimitTwoPrintsTheRootAndItsParents)
{
    ancestry(6);
    settings.chartLevelLimit = 2;
    ASSERT_EQ(print(1), PrintResult::Done);
    EXPECT_EQ(names(1), (std::vector<std::string>{name(1), name(2), name(3)}));
    EXPECT_EQ(canvas.pages(), 1);
    EXPECT_TRUE(notes(1).empty());
}

TEST_F(PedigreeTest, ChartBeyondTheCoordinateRangeIsTooLarge)
{
    ancestry(6);
    // With 12 units a line and six generations, 9 generations to a chart
    // keep every anchor of the drawing pass (whose centre line is half the
    // measured height) within 32000 units; 10 put the lowest box beyond.
    struct Case {
        int perChart;
        PrintResult result;
    };
    for (Case c : {Case{9, PrintResult::Done}, Case{10, PrintResult::TooLarge}}) {
        SCOPED_TRACE(c.perChart);
        canvas = RecordingCanvas{};
        messages.clear();
        settings.perPage = c.perChart;
        EXPECT_EQ(print(1), c.result);
        if (c.result == PrintResult::TooLarge) {
            ASSERT_EQ(messages.boxes.size(), 1u);
            EXPECT_EQ(messages.boxes[0].text, genealogy::LoadString(genealogy::kMsgChartTooLarge));
            EXPECT_EQ(messages.boxes[0].caption, genealogy::LoadString(genealogy::kMsgCaptionWarning));
            EXPECT_EQ(messages.boxes[0].style.icon, genealogy::Icon::Warning);
            EXPECT_EQ(canvas.count(Op::AbortDoc), 1);
            EXPECT_EQ(canvas.count(Op::EndDoc), 0);
        } else {
            EXPECT_TRUE(messages.boxes.empty());
            EXPECT_EQ(canvas.count(Op::EndDoc), 1);
        }
    }
}

TEST_F(PedigreeTest, AncestryThatLoopsEnds)
{
    // 1's father is 2, 2's father is 3 and 3's father is 1 again: data from
    // before such links were refused.
    for (int k = 1; k <= 3; ++k)
        person(k, "M");
    ASSERT_TRUE(b->parents(1, 2, std::nullopt));
    ASSERT_TRUE(b->parents(2, 3, std::nullopt));
    ASSERT_TRUE(b->parents(3, 1, std::nullopt));
    for (int perChart : {2, 3, 4}) {
        SCOPED_TRACE(perChart);
        canvas = RecordingCanvas{};
        settings.perPage = perChart;
        ASSERT_EQ(print(1), PrintResult::Done);
        // Each individual heads at most one chart of the chain.
        std::set<std::string> roots;
        for (const auto& done : chart->charts())
            EXPECT_TRUE(roots.insert(done.rootId).second) << done.rootId;
        EXPECT_LE(canvas.pages(), 3);
    }
}

TEST_F(PedigreeTest, FailedOrCancelledPrintoutIsNeverDone)
{
    ancestry(6);
    struct Case {
        const char* label;
        bool failStartDoc;
        int failEndPageAt;
        int failStartPageAt;
        bool failEndDoc;
        int cancelAfter;
        PrintResult result;
        int pages;
    };
    const Case cases[] = {
        {"document not started", true, 0, 0, false, 0, PrintResult::Failed, 0},
        {"second page not finished", false, 2, 0, false, 0, PrintResult::Failed, 2},
        {"third page not started", false, 0, 3, false, 0, PrintResult::Failed, 3},
        {"document not completed", false, 0, 0, true, 0, PrintResult::Failed, 9},
        {"cancelled after the first page", false, 0, 0, false, 1, PrintResult::Cancelled, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        canvas = RecordingCanvas{};
        canvas.failStartDoc = c.failStartDoc;
        canvas.failEndPageAt = c.failEndPageAt;
        canvas.failStartPageAt = c.failStartPageAt;
        canvas.failEndDoc = c.failEndDoc;
        CancelAfterPages monitor(c.cancelAfter ? uint64_t(c.cancelAfter) : 1000);
        EXPECT_EQ(print(1, &monitor), c.result);
        EXPECT_EQ(canvas.pages(), c.pages);
        if (c.result != PrintResult::Done && !c.failStartDoc && !c.failEndDoc) {
            EXPECT_EQ(canvas.count(Op::AbortDoc), 1);
        }
    }
}

TEST_F(PedigreeTest, HeaderTitleNumberAndStamp)
{
    person(1, "M");
    struct Case {
        const char* label;
        std::optional<std::string> title;
        bool date, time;
        std::string shownTitle;
        std::string stamp;  // empty: none
    };
    const Case cases[] = {
        {"defaults", std::nullopt, false, false, "Kinfold", ""},
        {"title, date and time", "Smith family", true, true, "Smith family", "11/14/23  22:13:20"},
        {"date only", "", true, false, "", "11/14/23  "},
        {"time only", "T", false, true, "T", "22:13:20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        canvas = RecordingCanvas{};
        settings.title = c.title;
        settings.date = c.date;
        settings.time = c.time;
        ASSERT_EQ(print(1), PrintResult::Done);
        const std::vector<Op> t = canvas.texts(1);
        // Title, chart number and stamp are drawn with the mapping reset.
        auto number = canvas.findText("Chart #1");
        ASSERT_TRUE(number);
        EXPECT_EQ(number->from, (Point{576, 12}));
        EXPECT_EQ(number->h, HAlign::Right);
        if (!c.shownTitle.empty()) {
            auto title = canvas.findText(c.shownTitle);
            ASSERT_TRUE(title);
            EXPECT_EQ(title->from, (Point{288 - RecordingCanvas::width(c.shownTitle, 12) / 2, 12}));
        }
        std::vector<Op> stamps;
        for (const Op& op : t)
            if (op.v == VAlign::Bottom)
                stamps.push_back(op);
        if (c.stamp.empty()) {
            EXPECT_TRUE(stamps.empty());
        } else {
            ASSERT_EQ(stamps.size(), 1u);
            EXPECT_EQ(stamps[0].text, c.stamp);
            EXPECT_EQ(stamps[0].from, (Point{576, 750 - 12}));
        }
    }
}

}  // namespace
}  // namespace kinfold::test
