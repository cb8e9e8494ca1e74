// The pedigree chart and its continuation charts.
#include "printing/pedigree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "genealogy/strings.h"
#include "genealogy/usermessages.h"

namespace kinfold::printing {

using namespace kinfold::genealogy;

// Prints an ancestor tree as a series of charts, taken from a queue that grows while it is worked
// off. For each entry print() runs drawBox twice, once to gather bounds and once to draw under the
// mapping derived from them. drawBox recurses from a person to father and mother, with m_depth as
// the generation on the chart; in the drawing run, people of the last generation whose parents are
// known go to queueChart, which appends a further chart. The metrics must be measured before
// drawBox runs, since spread and connector take their lengths from them.
PedigreeChart::PedigreeChart(Canvas& canvas, const PrintSettings& settings, PrintMonitor& monitor)
    : m_c(canvas), m_s(settings), m_monitor(monitor)
{
    if (m_s.printedAt == 0)
        m_s.printedAt = std::time(nullptr);
    m_perChart = m_s.perPage > 0 ? m_s.perPage : kDefaultPerPage;
    m_face = m_s.font;
    m_fontA = chartFontHeight(m_c, 12);
    m_fontB = chartFontHeight(m_c, 10);
}

// The distance halves with each generation, leaving room for the branches further right: with 4
// generations a chart it is 16, 8 and 4 `lh` at depths 1, 2 and 3.
int PedigreeChart::spread(int depth) const
{
    // 2^(perChart - depth) x 2, truncated to an integer, then times lh.
    return int(std::pow(2.0, double(m_perChart - depth)) * 2.0) * m_m.lh;
}

PrintResult PedigreeChart::print(std::string_view rootId)
{
    if (rootId.empty())
        return PrintResult::Nothing;
    m_c.selectFont(m_face, m_fontA);
    m_m = measureChart(m_c);

    m_queue.clear();
    m_done.clear();
    m_lastNumber = 1;
    m_queue.push_back({std::string(rootId), 1, 0,
                       std::make_shared<const std::vector<std::string>>(1, std::string(rootId))});
    m_chartLevel = 0;
    m_tooLarge = false;

    if (!m_c.startDoc(kDocumentName))
        return PrintResult::Failed;

    bool aborted = false;
    bool failed = false;
    uint64_t pages = 0;
    while (!m_queue.empty()) {
        m_current = &m_queue.front();
        const ChartEntry entry = *m_current;
        if (!m_c.startPage()) {
            failed = true;
            break;
        }
        m_depth = m_raisedTop = m_loweredBottom = 0;
        m_c.resetMapping();
        m_c.selectFont(m_face, m_fontA);
        chartheader(m_c, m_m, m_s, entry.number);

        // Measuring pass: text goes nowhere, widths come from font A.
        Rect bounds = emptyChartBounds();
        m_drawing = false;
        drawBox(entry.rootId, {}, 0, m_m.drawing.height() / 2, &bounds);

        m_c.selectFont(m_face, m_fontB);
        // The two halves of the chart are balanced around the root, so the
        // root stays on the centre line once the bounds are shifted.
        if (m_loweredBottom < m_raisedTop) {
            // The counts say how often a connector pushed each edge outwards. With 4 generations a
            // chart, 3 raises and 2 lowerings, the bottom gains spread(2), which is 8 `lh`.
            for (int i = m_loweredBottom; i < m_raisedTop; ++i)
                bounds.bottom += spread(i);
        } else if (m_loweredBottom > m_raisedTop) {
            for (int i = m_raisedTop; i < m_loweredBottom; ++i)
                bounds.top -= spread(i);
        }
        bounds.top -= m_m.lh;
        bounds.bottom += m_m.lh;
        // Has to precede the reset of top: bounds from -120 to 920 become 0 to 1040.
        bounds.bottom -= bounds.top;
        bounds.top = 0;

        const Point origin{m_m.drawing.left - bounds.left, m_m.drawing.top};
        // Only a chart that overflows is scaled; a smaller one is printed one to one instead of
        // being enlarged.
        if (bounds.right > m_m.drawing.right || bounds.bottom > m_m.drawing.bottom)
            fitMapping(m_c, bounds, origin, {m_m.drawing.width(), m_m.drawing.height()});
        else
            m_c.setMapping({0, 0}, {1, 1}, origin, {1, 1});

        m_monitor.chartStarted(entry.number);

        m_drawing = true;
        // A chart found too large while measuring is not drawn, but its page is still ended before
        // the document is aborted below.
        if (!m_tooLarge)
            drawBox(entry.rootId, {}, m_m.drawing.left, bounds.height() / 2, nullptr);
        m_drawing = false;

        if (m_c.endPage() < 0)
            failed = true;
        m_monitor.recordDone(++pages);
        if (!failed && !m_tooLarge && m_monitor.cancelRequested())
            aborted = true;
        if (failed || aborted || m_tooLarge) {
            if (m_tooLarge)
                MessageBoxId(kMsgChartTooLarge, kMsgCaptionWarning, {Buttons::Ok, Icon::Warning, 0});
            m_c.abortDoc();
            m_queue.clear();
            m_current = nullptr;
            return m_tooLarge ? PrintResult::TooLarge : failed ? PrintResult::Failed : PrintResult::Cancelled;
        }
        m_done.push_back({entry.number, entry.level, entry.rootId});
        // This destroys the entry m_current points to, hence the reset right after it.
        m_queue.pop_front();
        m_current = nullptr;
        if (!m_queue.empty())
            m_chartLevel = m_queue.front().level;
    }
    // Reached only when a page could not be started; the other failures return from inside the
    // loop.
    if (failed) {
        m_c.abortDoc();
        return PrintResult::Failed;
    }
    return m_c.endDoc() ? PrintResult::Done : PrintResult::Failed;
}

void PedigreeChart::drawBox(const std::string& person, const std::string& spouse, int x, int y, Rect* bounds)
{
    // Leaves before m_depth is raised, so the callers' decrements still bring it back to 0.
    if (x < 0 || y < -kChartCoordinateLimit || y > kChartCoordinateLimit || m_tooLarge) {
        m_tooLarge = true;
        return;
    }
    ++m_depth;
    Point anchor{x, y};
    if (!person.empty())
        personbox(m_c, m_drawing, m_m, m_reader, person, spouse, anchor, bounds);
    x = anchor.x;

    const int limit = m_s.chartLevelLimit;
    std::string father, mother;
    // The 1 stands for the parents' generation: on the first chart with a limit of 3, depth 2
    // gives 3 and still shows parents, depth 3 gives 4 and stops.
    if ((limit == 0 || m_perChart * m_chartLevel + m_depth + 1 <= limit) &&
        m_reader.findParents(person, father, mother)) {
        if (m_depth < m_perChart) {
            const int d = spread(m_depth);
            connector(x, y, d, bounds);
            // Each parent is passed as the other's spouse, so a stored marriage is printed in both
            // boxes.
            drawBox(father, mother, x + 4 * m_m.w, y - d, bounds);
            drawBox(mother, father, x + 4 * m_m.w, y + d, bounds);
        } else if (m_depth == m_perChart && m_drawing) {
            queueChart(person, x, y);
        }
    }
    --m_depth;
}

void PedigreeChart::queueChart(const std::string& person, int x, int y)
{
    const auto& chain = *m_current->chain;
    if (std::find(chain.begin(), chain.end(), person) != chain.end())
        return;  // the ancestry loops: this individual already heads a chart of the chain
    auto next = std::make_shared<std::vector<std::string>>(chain);
    next->push_back(person);
    // Counted up only after the loop check, so a refused chart leaves no gap in the numbers.
    const int number = ++m_lastNumber;
    m_queue.push_back({person, number, m_chartLevel + 1, std::move(next)});
    // push_back on a deque keeps references to the other entries valid.
    char buf[40];
    std::snprintf(buf, sizeof buf, "Cont. on Chart #%d", int(number));
    // One line above the box, whose first line is at y - 3 `lh`; x is the box's right edge here.
    m_c.moveTo({x - 10 * m_m.w, y - 4 * m_m.lh});
    m_c.textAtCurrent(buf);
}

void PedigreeChart::connector(int x, int y, int d, Rect* bounds)
{
    const int w = m_m.w;
    if (bounds) {
        // An edge is counted only when this connector really moves it; print() compares the two
        // counts to balance the halves.
        if (y - d < bounds->top) {
            bounds->top = y - d;
            ++m_raisedTop;
        }
        if (y + d > bounds->bottom) {
            bounds->bottom = y + d;
            ++m_loweredBottom;
        }
        return;
    }
    m_c.moveTo({x, y});
    m_c.lineTo({x + 2 * w, y});
    m_c.moveTo({x + 4 * w, y + d});
    m_c.lineTo({x + 2 * w, y + d});
    m_c.lineTo({x + 2 * w, y - d});
    m_c.lineTo({x + 4 * w, y - d});
}

}  // namespace kinfold::printing
