// The immediate-family chart: on one page, what the family view shows.
// The children on the left, joined to the individual above and the spouses
// below; the individual's father and mother to the right of the
// individual, the selected spouse's father and mother to the right of the
// spouses.
#pragma once

#include "editing/familyview.h"
#include "printing/canvas.h"
#include "printing/chart.h"
#include "printing/printjob.h"
#include "printing/printsettings.h"

namespace kinfold::printing {

// printfamilychart: the chart of `view` in its current state.  Nothing
// when its Individual box holds nobody.
PrintResult printfamilychart(Canvas& c, const PrintSettings& s, const editing::FamilyView& view,
                             PrintMonitor& monitor);

// The layout of one pass with the centre line at `y0`: drawn when `draw`,
// and gathered into `bounds` when given.  Exposed for tests.
void layoutFamilyChart(Canvas& c, bool draw, const ChartMetrics& m, ChartReader& reader,
                       const editing::FamilyView& view, int y0, Rect* bounds);

}  // namespace kinfold::printing
