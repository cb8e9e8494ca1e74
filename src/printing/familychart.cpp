// The immediate-family chart.
#include "printing/familychart.h"

#include <algorithm>

namespace kinfold::printing {

using editing::FamilyView;

namespace {

// Lays out the family view as text lists, person boxes and connecting lines on one page, and
// prints it. The same layout function runs twice: first with a bounds rectangle and no drawing,
// then with drawing and no bounds, so both runs go through the same steps. Pass carries the mode
// of the current run into the helpers for lines and lists. The bounds of the first run decide the
// mapping, which must be set before the second.
struct Pass {
    Canvas& c;
    bool draw;
    const ChartMetrics& m;
    Rect* bounds;

    void line(std::initializer_list<Point> points)
    {
        // Measuring notes only how far down the points reach and returns before the canvas is
        // touched.
        if (bounds) {
            for (Point p : points)
                bounds->bottom = std::max(bounds->bottom, p.y);
            return;
        }
        if (!draw)
            return;
        auto it = points.begin();
        c.moveTo(*it);
        for (++it; it != points.end(); ++it)
            c.lineTo(*it);
    }

    // The lines of a list centred on y0 from x; the right edge of the
    // widest line (x when the list is empty).
    int list(const editing::FamilyList& l, int x, int y0)
    {
        // Centres the block on y0: three lines with `lh` 20 take 60, so the first starts at y0 -
        // 30 and the last ends at y0 + 30.
        int y = y0 - l.count() * m.lh / 2;
        int right = x;
        for (const editing::ListLine& line : l.lines) {
            std::string text = printable(line.text);
            if (draw) {
                c.moveTo({x, y});
                c.textAtCurrent(text);
            }
            right = std::max(right, x + c.textExtent(text).cx);
            if (bounds) {
                bounds->top = std::min(bounds->top, y);
                bounds->bottom = std::max(bounds->bottom, y + m.lh);
                bounds->right = std::max(bounds->right, right);
            }
            y += m.lh;
        }
        return right;
    }
};

std::string_view boxId(const FamilyView& v, int box)
{
    // The result points into the family view and is valid only as long as the view is; a box
    // without an id gives an empty text, for which personbox finds nobody.
    const editing::FamilyBox& b = v.boxes[size_t(box)];
    return b.idText ? std::string_view(*b.idText) : std::string_view{};
}

}  // namespace

void layoutFamilyChart(Canvas& c, bool draw, const ChartMetrics& m, ChartReader& reader,
                       const FamilyView& view, int y0, Rect* bounds)
{
    using namespace editing;
    Pass p{c, draw, m, bounds};
    const int w = m.w, lh = m.lh;

    const int x1 = p.list(view.children, 0, y0);

    p.line({{x1, y0}, {x1 + 4 * w, y0}, {x1 + 4 * w, y0 + 20 * lh}, {x1 + 8 * w, y0 + 20 * lh}});
    const int spousesRight = p.list(view.spouses, x1 + 8 * w, y0 + 20 * lh);

    p.line({{x1 + 4 * w, y0}, {x1 + 4 * w, y0 - 20 * lh}, {x1 + 8 * w, y0 - 20 * lh}});
    Point centre{x1 + 8 * w, y0 - 20 * lh};
    personbox(c, draw, m, reader, boxId(view, kIndividualBox), {}, centre, bounds);
    // personbox has moved centre.x to the box's right edge, or left it alone when nobody was
    // found. The larger of the two edges gives both pairs of parents one column, clear of the box
    // and of the spouse list.
    const int r = std::max(spousesRight, centre.x);

    auto box = [&](int who, int spouse, Point at) {
        personbox(c, draw, m, reader, boxId(view, who), boxId(view, spouse), at, bounds);
    };
    p.line(
        {{r, y0 - 20 * lh}, {r + 4 * w, y0 - 20 * lh}, {r + 4 * w, y0 - 30 * lh}, {r + 8 * w, y0 - 30 * lh}});
    box(kFatherBox, kMotherBox, {r + 8 * w, y0 - 30 * lh});
    p.line({{r + 4 * w, y0 - 20 * lh}, {r + 4 * w, y0 - 10 * lh}, {r + 8 * w, y0 - 10 * lh}});
    box(kMotherBox, kFatherBox, {r + 8 * w, y0 - 10 * lh});

    p.line(
        {{r, y0 + 20 * lh}, {r + 4 * w, y0 + 20 * lh}, {r + 4 * w, y0 + 10 * lh}, {r + 8 * w, y0 + 10 * lh}});
    box(kSpouseFatherBox, kSpouseMotherBox, {r + 8 * w, y0 + 10 * lh});
    p.line({{r + 4 * w, y0 + 20 * lh}, {r + 4 * w, y0 + 30 * lh}, {r + 8 * w, y0 + 30 * lh}});
    box(kSpouseMotherBox, kSpouseFatherBox, {r + 8 * w, y0 + 30 * lh});
}

PrintResult printfamilychart(Canvas& c, const PrintSettings& settings, const FamilyView& view,
                             PrintMonitor& monitor)
{
    if (!view.boxes[editing::kIndividualBox].holdsIndividual())
        return PrintResult::Nothing;
    PrintSettings s = settings;
    if (s.printedAt == 0)
        s.printedAt = std::time(nullptr);
    c.selectFont(s.font, chartFontHeight(c, 12));
    const ChartMetrics m = measureChart(c);
    ChartReader reader;

    if (!c.startDoc(kDocumentName))
        return PrintResult::Failed;
    if (!c.startPage()) {
        c.abortDoc();
        return PrintResult::Failed;
    }
    c.resetMapping();
    Rect bounds = emptyChartBounds();
    const int measuredCentre = m.page.top + m.page.height() / 2;
    layoutFamilyChart(c, false, m, reader, view, measuredCentre, &bounds);
    // The header resets the mapping, so it has to come before fitMapping; it also stays at its own
    // size however the chart is scaled.
    chartheader(c, m, s, 0);

    // The chart fills the drawing rectangle less a line at its foot, where
    // the date and time go.  The drawing pass puts the centre line at half
    // the bounds' height; the window starts where the chart's top then
    // lies, so a chart taller on one side than the other stays on the page.
    const int centre = bounds.height() / 2;
    // With a measured centre of 1500 and bounds from 700 to 2100, the centre becomes 700 and top
    // 700 - 800 = -100, where the drawing pass puts its highest text.
    const int top = centre - (measuredCentre - bounds.top);
    const Size target{m.drawing.width(), m.drawing.bottom - m.lh - 2 * m.drawing.top};
    fitMapping(c, {0, top, bounds.width(), top + bounds.height()}, {m.drawing.left, m.drawing.top}, target);
    layoutFamilyChart(c, true, m, reader, view, centre, nullptr);

    if (c.endPage() < 0) {
        c.abortDoc();
        return PrintResult::Failed;
    }
    monitor.recordDone(1);
    return c.endDoc() ? PrintResult::Done : PrintResult::Failed;
}

}  // namespace kinfold::printing
