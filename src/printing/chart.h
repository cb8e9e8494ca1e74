// What the pedigree and the immediate-family chart share: the chart font
// and its two measures, the page and drawing rectangles, the person box and
// the chart header.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "genealogy/recordbuffer.h"
#include "printing/canvas.h"
#include "printing/printsettings.h"

namespace kinfold::printing {

// The two measures of a chart, from the 12-point chart font: `w` the width
// of "M", `lh` its height; the page rectangle (the clip box less `w` at top
// and bottom) and the drawing rectangle (the page less `w` left and right
// and 3 `lh` at top and bottom).
struct ChartMetrics {
    int w = 0;
    int lh = 0;
    Rect page;
    Rect drawing;
};

// The chart font's height for `points` on the device: points x dpiY / 72.
int chartFontHeight(const Canvas& c, int points);
// Measures "M" in the selected font and derives the rectangles.
ChartMetrics measureChart(const Canvas& c);

// The bounds a measuring pass gathers: empty except for a top of 32000.
Rect emptyChartBounds();

// The records a chart reads for its boxes.  One reader per chart, so the
// standing record buffers of the windows are left alone.
class ChartReader {
public:
    // The individual with the id text `idText` (IndiviID, exact): its
    // fields, or nullopt.  Empty ids find nobody.
    bool findIndividual(std::string_view idText);
    std::string_view field(int i) const { return m_individual.field(i); }
    // The marriage (person, spouse) seen from the person (IdvSpous, exact).
    bool findMarriage(std::string_view person, std::string_view spouse);
    std::string_view marriageField(int i) const { return m_marriage.field(i); }
    // The RelatiDB record of `idText` (RelatiID, exact).
    bool findParents(std::string_view idText, std::string& fatherId, std::string& motherId);

private:
    genealogy::RecordReader m_individual;
    genealogy::RecordReader m_marriage;
    genealogy::RecordReader m_relationship;
};

// personbox: the box of `personId` with the optional spouse `spouseId`
// (empty for none) whose first line starts at `anchor` less 3 `lh`:
//   "%s, %s" of SURNAME and NAME           at y - 3 lh
//   "Born: " DATEBORN                      at y - 2 lh
//   "Place: " PLACEBORN
//   "Married: " DATEMARRIED, "Place: " PLACEMARRIED   (only with a spouse
//                                          whose marriage is stored)
//   "Died: " DATEDIED, "Place: " PLACEDIED
// each line one `lh` below the one before, its value right after its label.
// anchor.x becomes the box's right edge (the widest line's end).  With
// `bounds`, right grows to the box's right edge, top shrinks to its first
// line and bottom grows to its last line's y + `lh`.  Without `draw` only
// measures.  False (nothing drawn, anchor unchanged) when nobody has the id.
bool personbox(Canvas& c, bool draw, const ChartMetrics& m, ChartReader& reader, std::string_view personId,
               std::string_view spouseId, Point& anchor, Rect* bounds);

// chartheader: with the mapping reset, the title centred at y = `lh`,
// "Chart #%d" (when `chartNumber` is not 0) at y = `lh` ending at the page's
// right edge, and the date and time stamp aligned by its bottom edge at the
// page's bottom less `lh`, ending at its right edge.
void chartheader(Canvas& c, const ChartMetrics& m, const PrintSettings& s, int chartNumber);

// Maps `bounds` (logical, its top-left at the window origin) onto `target`
// (device) keeping the aspect ratio: the scale is the smaller of the two
// ratios, so text keeps its shape.  The viewport origin is `origin`.
void fitMapping(Canvas& c, const Rect& bounds, Point origin, Size target);

// A stored text as printed: UTF-8 (text of old databases converted).
std::string printable(std::string_view stored);

}  // namespace kinfold::printing
