// The browse list: the rows of Browse Individuals as a table on paper.
#include <algorithm>
#include <cstdint>

#include "genealogy/family.h"
#include "genealogy/schema.h"
#include "isam/isam.h"
#include "printing/chart.h"
#include "printing/reports.h"

namespace kinfold::printing {

using namespace kinfold::genealogy;

BrowseListLayout defaultBrowseListLayout()
{
    // The captions of the window's headers, with the characters a column
    // usually needs; a header is as wide as the wider of the two.
    struct Column {
        const char* caption;
        int chars;
    };
    static constexpr Column kColumns[kIndividualFieldCount] = {
        {"Individual ID", 9},
        {"Surname", 14},
        {"Name", 16},
        {"Date Born", 11},
        {"Place Born", 16},
        {"Date Christened", 11},
        {"Place Christened", 16},
        {"Date Died", 11},
        {"Place Died", 16},
        {"Date Buried", 11},
        {"Place Buried", 16},
        {"Notes", 24},
        {"Sex", 4},
    };
    constexpr int kPixelsPerChar = 6;  // the average width of the window's font at 96 pixels per inch
    BrowseListLayout l;
    int x = 0;
    for (const Column& c : kColumns) {
        int width = std::max(int(std::string_view(c.caption).size()), c.chars) * kPixelsPerChar;
        l.columns.push_back({x, x + width, c.caption});
        x += width + 2;
    }
    l.clientWidth = x;
    l.screenDpiY = 96;
    return l;
}

int browseFontHeight(const Canvas& c, const PrintSettings& s, int screenDpiY)
{
    screenDpiY = std::max(screenDpiY, 1);
    int height = s.font.height;
    if (height == 0)  // no stored height: the point size, as the font dialog would store it
        height = -(s.pointSize / 10 * screenDpiY / 72);
    const int points = height * 72 / screenDpiY;
    return points * c.device().dpiY / 72;
}

namespace {

// A field on one line: line breaks and tabs become blanks.
std::string oneLine(std::string_view stored)
{
    std::string s = printable(stored);
    for (char& ch : s)
        if (ch == '\r' || ch == '\n' || ch == '\t')
            ch = ' ';
    return s;
}

// A header's edge on the page: edge x clip right / client width, never
// negative (the window keeps its headers at or right of 0).
int scaleX(int edge, int clipRight, int clientWidth)
{
    if (edge <= 0)
        return 0;
    return int(int64_t(edge) * clipRight / std::max(clientWidth, 1));
}

}  // namespace

PrintResult printbrowselist(Canvas& c, const PrintSettings& s, const BrowseListLayout& layout,
                            PrintMonitor& monitor)
{
    FamilyDatabase& f = family();
    if (!f.individuals() || !f.indiviNM)
        return PrintResult::Failed;

    c.selectFont(s.font, browseFontHeight(c, s, layout.screenDpiY));
    const Rect clip = c.device().clipBox;
    const int fh = std::max(1, c.metrics().height);
    const int rowsPerPage = std::max(1, clip.bottom / fh - 2);

    struct Column {
        int left, right;
        std::string caption;
    };
    std::vector<Column> columns;
    for (const BrowseColumnPlace& p : layout.columns)
        columns.push_back({scaleX(p.left, clip.right, layout.clientWidth),
                           scaleX(p.right - 3, clip.right, layout.clientWidth), p.caption});

    const std::string title = s.titleText(255);
    auto pageHead = [&] {
        c.textInRect({clip.left, clip.top, clip.right, clip.top + fh}, title, HAlign::Centre);
        for (const Column& col : columns) {
            c.textInRect({col.left, fh, col.right, 2 * fh}, col.caption, HAlign::Centre);
            c.lineSegment({col.left, 2 * fh}, {col.right, 2 * fh});
        }
    };

    if (!c.startDoc(kDocumentName))
        return PrintResult::Failed;
    if (!c.startPage()) {
        c.abortDoc();
        return PrintResult::Failed;
    }
    pageHead();

    // Row r is the r-th record of IndiviNM: one walk reads them in order.
    RecordReader rec;
    ISAMDB* db = f.individuals();
    uint64_t pages = 0;
    long long row = 0;
    int r = isam::isamfirst(db, f.indiviNM);
    while (r == 1 && (layout.rows < 0 || row < layout.rows)) {
        if (rec.read(db, f.indiviNM) != 1)
            break;
        if (row > 0 && row % rowsPerPage == 0) {
            if (c.endPage() < 0) {
                c.abortDoc();
                return PrintResult::Failed;
            }
            monitor.recordDone(++pages);
            if (monitor.cancelRequested()) {
                c.abortDoc();
                return PrintResult::Cancelled;
            }
            if (!c.startPage()) {
                c.abortDoc();
                return PrintResult::Failed;
            }
            c.selectFont(s.font, browseFontHeight(c, s, layout.screenDpiY));
            pageHead();
        }
        const int y = int(row % rowsPerPage + 2) * fh;
        for (size_t k = 0; k < columns.size() && k < size_t(kIndividualFieldCount); ++k)
            c.textInRect({columns[k].left, y, columns[k].right, y + fh}, oneLine(rec.field(int(k))),
                         HAlign::Left);
        ++row;
        r = isam::isamnext(db, f.indiviNM);
    }
    const bool walkFailed = r == -1;
    bool ok = c.endPage() >= 0;
    monitor.recordDone(++pages);
    ok = c.endDoc() && ok;
    return ok && !walkFailed ? PrintResult::Done : PrintResult::Failed;
}

}  // namespace kinfold::printing
