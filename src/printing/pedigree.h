// The pedigree chart: the ancestors of one individual, "PERPAGE"
// generations to a chart, continued on numbered charts.
//
// Each chart is laid out twice on the same canvas: a measuring pass that
// draws nothing and gathers the bounds of the boxes and connectors, and a
// drawing pass that maps those bounds onto the drawing rectangle.  Only the
// drawing pass queues continuation charts, so a chart's numbers are given
// in the order its last generation is drawn, top to bottom.
//
// Invariants of a run:
//  - ChartQueue holds the charts still to print in the order they were
//    announced; chart numbers count from 1 in that order and are never
//    reused;
//  - every entry remembers the roots of the charts that led to it (its
//    chain, itself included); an individual already heading a chart of the
//    chain is never queued again, so an ancestry that loops back on itself
//    (written before links that make a loop were refused) ends;
//  - `depth` is 0 between boxes of the root's level and returns to 0 when a
//    pass ends.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "printing/canvas.h"
#include "printing/chart.h"
#include "printing/printjob.h"
#include "printing/printsettings.h"

namespace kinfold::printing {

// Coordinates a chart may use: anchors outside them make the chart
// TooLarge (message 328).
inline constexpr int kChartCoordinateLimit = 32000;

// One chart still to print.
struct ChartEntry {
    std::string rootId;  // the root's id text, as stored
    int number = 0;      // "Chart #%d", counted from 1
    int level = 0;       // 0 for the first chart; one more than the announcing chart's
    // The roots of the charts from the first to this one.
    std::shared_ptr<const std::vector<std::string>> chain;
};

class PedigreeChart {
public:
    PedigreeChart(Canvas& canvas, const PrintSettings& settings, PrintMonitor& monitor);

    // printpedigree: the charts of `rootId` (id text as stored).  Nothing
    // when the id is empty.  TooLarge shows message 328 (caption 310, a
    // warning) and aborts the document.
    PrintResult print(std::string_view rootId);

    // What the run did: the charts printed in order, with their roots.
    struct ChartDone {
        int number = 0;
        int level = 0;
        std::string rootId;
    };
    const std::vector<ChartDone>& charts() const { return m_done; }
    const ChartMetrics& metrics() const { return m_m; }

private:
    void drawBox(const std::string& person, const std::string& spouse, int x, int y, Rect* bounds);
    void connector(int x, int y, int d, Rect* bounds);
    int spread(int depth) const;
    void queueChart(const std::string& person, int x, int y);

    Canvas& m_c;
    PrintSettings m_s;
    PrintMonitor& m_monitor;
    ChartReader m_reader;
    ChartMetrics m_m;
    FontFace m_face;
    int m_fontA = 0;
    int m_fontB = 0;

    std::deque<ChartEntry> m_queue;
    int m_lastNumber = 0;
    const ChartEntry* m_current = nullptr;
    int m_depth = 0;
    int m_chartLevel = 0;
    int m_perChart = kDefaultPerPage;
    int m_raisedTop = 0;
    int m_loweredBottom = 0;
    bool m_tooLarge = false;
    bool m_drawing = false;
    std::vector<ChartDone> m_done;
};

}  // namespace kinfold::printing
