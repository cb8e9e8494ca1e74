// The person box and the chart header, shared by both charts.
#include "printing/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "genealogy/family.h"
#include "genealogy/queries.h"
#include "genealogy/schema.h"
#include "genealogy/textout.h"
#include "isam/isam.h"

namespace kinfold::printing {

using namespace kinfold::genealogy;

// Measures the page, looks people up in the family database and draws their boxes and the page
// header. measureChart takes its units from the font selected at that moment, so the font must be
// selected before it runs; personbox and chartheader space their lines by the result. The find
// functions of ChartReader keep the record they read, and personbox then takes its fields from
// there. With draw off, personbox only measures: bounds begun with emptyChartBounds grow box by
// box and suit fitMapping, which scales them to a target area.
std::string printable(std::string_view stored)
{
    return StoredTextToUtf8(stored);
}

int chartFontHeight(const Canvas& c, int points)
{
    // Multiplies before dividing, as 10 / 72 would already be 0: 10 points at 300 dpi give 3000 /
    // 72 = 41.
    return points * c.device().dpiY / 72;
}

ChartMetrics measureChart(const Canvas& c)
{
    ChartMetrics m;
    Size em = c.textExtent("M");
    m.w = std::max(em.cx, 1);
    m.lh = std::max(em.cy, 1);
    Rect clip = c.device().clipBox;
    m.page = {clip.left, clip.top + m.w, clip.right, clip.bottom - m.w};
    // Three lines stay free at top and bottom for the header texts. With w 30, lh 40 and a 2400 x
    // 3000 clip box, page is {0, 30, 2400, 2970} and drawing {30, 150, 2370, 2850}.
    m.drawing = {m.page.left + m.w, m.page.top + 3 * m.lh, m.page.right - m.w, m.page.bottom - 3 * m.lh};
    return m;
}

Rect emptyChartBounds()
{
    // The top starts far down so that the first box's min replaces it; right and bottom grow from
    // 0 by max, and personbox leaves left at 0.
    return {0, 32000, 0, 0};
}

void fitMapping(Canvas& c, const Rect& bounds, Point origin, Size target)
{
    // Bounds that no box has grown have width 0 and height -32000; the floor of 1 keeps the
    // divisions and the window extent valid.
    const int bw = std::max(bounds.width(), 1);
    const int bh = std::max(bounds.height(), 1);
    // The smaller ratio serves both axes, so the chart keeps its proportions: 2000 x 1000 into
    // 1000 x 800 gives 0.5 and a 1000 x 500 viewport.
    const double scale = std::min(double(target.cx) / bw, double(target.cy) / bh);
    c.setMapping({bounds.left, bounds.top}, {bw, bh}, origin,
                 {std::max(1, int(bw * scale)), std::max(1, int(bh * scale))});
}

bool ChartReader::findIndividual(std::string_view idText)
{
    FamilyDatabase& f = family();
    if (idText.empty() || !f.individuals() || !f.indiviID)
        return false;
    // Only an exact key match counts; the read goes through the same index, whose position the
    // search has set.
    return findKey(f.individuals(), f.indiviID, idText) == isam::kIsamFoundEqual &&
           m_individual.read(f.individuals(), f.indiviID) == 1;
}

bool ChartReader::findMarriage(std::string_view person, std::string_view spouse)
{
    FamilyDatabase& f = family();
    if (!f.spouses() || !f.idvSpous)
        return false;
    return findKey(f.spouses(), f.idvSpous, person, spouse) == isam::kIsamFoundEqual &&
           m_marriage.read(f.spouses(), f.idvSpous) == 1;
}

bool ChartReader::findParents(std::string_view idText, std::string& fatherId, std::string& motherId)
{
    FamilyDatabase& f = family();
    if (idText.empty() || !f.relationships() || !f.relatiID)
        return false;
    if (findKey(f.relationships(), f.relatiID, idText) != isam::kIsamFoundEqual ||
        m_relationship.read(f.relationships(), f.relatiID) != 1)
        return false;
    // Both outputs are written only on success; after false they hold what the caller put in.
    fatherId = m_relationship.field(kFatherId);
    motherId = m_relationship.field(kMotherId);
    return true;
}

bool personbox(Canvas& c, bool draw, const ChartMetrics& m, ChartReader& reader, std::string_view personId,
               std::string_view spouseId, Point& anchor, Rect* bounds)
{
    if (!reader.findIndividual(personId))
        return false;
    const int x = anchor.x;
    // The name sits three lines above the anchor. With lh 40 and anchor y 500 it is at 380, Born
    // at 420 and Place at 460; Died follows at 500, or at 580 after two marriage lines.
    int y = anchor.y - 3 * m.lh;
    std::string name = printable(reader.field(kSurname)) + ", " + printable(reader.field(kName));
    if (draw) {
        c.moveTo({x, y});
        c.textAtCurrent(name);
    }
    int right = x + c.textExtent(name).cx;

    auto line = [&](std::string_view label, std::string_view stored) {
        // Advancing first leaves y at the top of the last line written, which is why the bottom
        // bound adds one more lh.
        y += m.lh;
        std::string value = printable(stored);
        if (draw) {
            c.moveTo({x, y});
            c.textAtCurrent(label);
            c.textAtCurrent(value);
        }
        right = std::max(right, x + c.textExtent(label).cx + c.textExtent(value).cx);
    };
    line("Born: ", reader.field(kDateBorn));
    line("Place: ", reader.field(kPlaceBorn));
    // The marriage goes into a record of its own, so the death fields read below still belong to
    // the person.
    if (!spouseId.empty() && reader.findMarriage(personId, spouseId)) {
        line("Married: ", reader.marriageField(kDateMarried));
        line("Place: ", reader.marriageField(kPlaceMarried));
    }
    line("Died: ", reader.field(kDateDied));
    line("Place: ", reader.field(kPlaceDied));

    // Only x moves, to the right end of the widest line; the caller's y stays.
    anchor.x = right;
    if (bounds) {
        bounds->right = std::max(bounds->right, right);
        bounds->top = std::min(bounds->top, anchor.y - 3 * m.lh);
        bounds->bottom = std::max(bounds->bottom, y + m.lh);
    }
    return true;
}

void chartheader(Canvas& c, const ChartMetrics& m, const PrintSettings& s, int chartNumber)
{
    // The metrics are in device units, so a chart's scaling must be off before the header is
    // placed by them.
    c.resetMapping();
    const int pageWidth = m.page.width();
    std::string title = s.titleText(kTitleLimit);
    if (!title.empty()) {
        c.moveTo({pageWidth / 2 - c.textExtent(title).cx / 2, m.lh});
        c.textAtCurrent(title);
    }
    if (chartNumber != 0) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "Chart #%d", chartNumber);
        c.textOut({m.page.right, m.lh}, buf, HAlign::Right, VAlign::Top);
    }
    std::string stamp = chartStamp(s.date, s.time, s.printedAt);
    // Bottom-aligned one line above the page's end, within the space measureChart keeps clear of
    // the drawing.
    if (!stamp.empty())
        c.textOut({m.page.right, m.page.bottom - m.lh}, stamp, HAlign::Right, VAlign::Bottom);
}

}  // namespace kinfold::printing
