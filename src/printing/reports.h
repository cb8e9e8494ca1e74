// The three text reports of the Work Sheet: the individual report, the group
// sheet and the browse list, and the word wrap of the notes.
//
// The individual report and the group sheet are laid out in lines of the
// report font (PrintPointSize) from the page geometry of the device: a
// text column two characters inside the left margin, a line height of the
// font's height plus its external leading, a new page when the next line
// would fall below the printable height.  Every measure that divides the
// page is at least 1, so a font too large for the page still advances a
// line or a page at every step.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "printing/canvas.h"
#include "printing/printjob.h"
#include "printing/printsettings.h"

namespace kinfold::printing {

// The page of a report, in device units.
struct ReportGeometry {
    int lh = 1;          // font height plus external leading
    int cw = 1;          // average character width
    int leftMargin = 0;  // (physical width - printable width) / 2
    int topMargin = 0;   // (physical height - printable height) / 2
    int textColumn = 0;  // left margin + 2 cw
    int printableWidth = 0;
    int printableHeight = 0;
    int physicalWidth = 0;
    int charsPerLine = 1;  // printable width / cw, at least 1
    int notesWidth = 1;    // characters per line - 15, at least 1
};

// The report font's height for `pointSize` tenths: minus the whole points
// times dpiY / 72 (a character height).
int reportFontHeight(const Canvas& c, int pointSize);
// The geometry from the selected font and the device.
ReportGeometry reportGeometry(const Canvas& c);

// The notes as lines of at most `width` characters (bytes of UTF-8 text
// are kept whole): a line ends at a line break within the width (CR LF, LF
// CR or a lone CR or LF, the break itself skipped), else before the last
// blank at or before the width, else it is cut hard at the width; leading
// blanks of a line are dropped.  Empty lines between breaks are kept.  A
// width below 1 counts as 1.
std::vector<std::string> wrapNotes(std::string_view notes, int width);

// The Individual record's thirteen fields, in field order, as stored.
using IndividualFields = std::vector<std::string>;
// The record of `idText` (IndiviID, exact); empty when nobody has it.
IndividualFields readIndividualFields(std::string_view idText);

// printindividual: the individual report of `individual`.
PrintResult printindividual(Canvas& c, const PrintSettings& s, const IndividualFields& individual,
                            PrintMonitor& monitor);
// printgroupsheet: the individual with his or her spouses (IdvSpous order)
// and children (FathrIdv for a man, else MothrIdv).
PrintResult printgroupsheet(Canvas& c, const PrintSettings& s, const IndividualFields& individual,
                            PrintMonitor& monitor);

// The column headers of the Browse Individuals window the browse list
// copies: for each field in field order the header's left and right edges
// and its caption, in the window's client coordinates, with the client
// width and the window's vertical pixels per inch.
struct BrowseColumnPlace {
    int left = 0;
    int right = 0;
    std::string caption;
};
struct BrowseListLayout {
    std::vector<BrowseColumnPlace> columns;
    int clientWidth = 1;
    int screenDpiY = 96;
    // The rows the window lists; -1 for every individual.
    long long rows = -1;
};
// The columns of a Browse Individuals window that was never rearranged, as
// the command line prints them: the thirteen captions side by side, each as
// wide as its caption or its usual content.
BrowseListLayout defaultBrowseListLayout();

// The browse list font's height on the device: the stored height taken to
// points against the window's pixels per inch, then to device units.
int browseFontHeight(const Canvas& c, const PrintSettings& s, int screenDpiY);

// printbrowselist: every individual in name order (IndiviNM, read in one
// walk), one row each, rows-per-page rows to a page, the title and the
// header row on every page.
PrintResult printbrowselist(Canvas& c, const PrintSettings& s, const BrowseListLayout& layout,
                            PrintMonitor& monitor);

}  // namespace kinfold::printing
