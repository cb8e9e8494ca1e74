// Browse Individuals without its window: the thirteen columns, the
// arithmetic by which their headers are dragged, resized and packed, and the
// rows read as they are drawn.
//
// Geometry is in pixels of the window's client area unless said otherwise;
// a rectangle's right and bottom lie just outside it, as the window system
// keeps them.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "editing/nameindex.h"
#include "genealogy/schema.h"

namespace kinfold::editing {

// Control ids of the window ("SC_BROWSELIST").
enum BrowseControl : int {
    kBrowsePushButton = 601,   // hidden "Push": the measure of the headers and the dialog font
    kBrowseFirstColumn = 602,  // the header of field k is 602 + k
    kBrowseListBox = 1001,     // the rows
};
inline constexpr int kBrowseColumnCount = genealogy::kIndividualFieldCount;

// BrowseColumns: the column captions in field order, ended by an empty one.
inline constexpr std::array<std::string_view, kBrowseColumnCount + 1> BrowseColumns = {
    "Individual ID",
    "Surname",
    "Name",
    "Date Born",
    "Place Born",
    "Date Christened",
    "Place Christened",
    "Date Died",
    "Place Died",
    "Date Buried",
    "Place Buried",
    "Notes",
    "Sex",
    "",
};

struct BrowsePoint {
    int x = 0;
    int y = 0;
};

struct BrowseRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(BrowsePoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    BrowseRect grown(int d) const { return {left - d, top - d, right + d, bottom + d}; }
    friend bool operator==(const BrowseRect&, const BrowseRect&) = default;
};

// What a press on a header starts (ColumnDragMode holds one).
enum ColumnDragKind : int {
    kColumnDragNone = 0,    // before the first hit test
    kColumnDragMove = 1,    // the header moves sideways
    kColumnDragResize = 2,  // its right edge moves
};

// The header state shared by all headers; there is one drag at a time.
struct ColumnDrag {
    ColumnDragKind ColumnDragMode = kColumnDragNone;
    BrowsePoint ColumnGrab;     // where the button went down, in the header's coordinates
    BrowseRect ColumnDragRect;  // the outline being dragged, in the window's coordinates
    bool active = false;        // the mouse is captured
};

// The hit test of a header whose window rectangle is `header` (screen
// coordinates) for the pointer at `p`: inside the rectangle shrunk by 5 (or
// outside the header) it moves; in the strip from there to the right edge it
// resizes; elsewhere on the border the mode stays as it was.
ColumnDragKind columnHitTest(const BrowseRect& header, BrowsePoint p, ColumnDragKind current);

// The left button went down on a header (`header` in the window's
// coordinates, `grab` in the header's): the outline is the header grown by 2.
void beginColumnDrag(ColumnDrag& drag, const BrowseRect& header, BrowsePoint grab);
// The pointer moved to `p` (window coordinates) while the mouse is captured:
// a move puts the outline's left edge at p.x - grab.x - 2; a resize puts its
// right edge at p.x, but at least 5 right of its left edge.
void moveColumnDrag(ColumnDrag& drag, BrowsePoint p);
// The button went up: the rectangle the header takes (the outline shrunk by
// 2).  A move gives the header this position and size; a resize only its
// width and height.  The drag ends.
BrowseRect endColumnDrag(ColumnDrag& drag);

// One header as PackColumns sees it.
struct ColumnPlace {
    int id = 0;  // 602 to 614
    int left = 0;
    int width = 0;
};

// The widths of the headers when the window opens: each caption's text
// extent, or the push button's width `minWidth` when that is larger
// (compared unsigned).  The header of field k starts where the one before
// ends, 2 pixels further.
std::array<ColumnPlace, kBrowseColumnCount>
initialColumns(const std::array<int, kBrowseColumnCount>& textWidths, int minWidth);

// PackColumns: the headers ordered by their left edges compared as unsigned
// 16-bit numbers (a bubble sort that swaps neighbours only when the left one
// is strictly greater, so equal edges keep their id order; a negative edge
// sorts last), then placed from x = 0, each 2 pixels after the one before.
std::array<ColumnPlace, kBrowseColumnCount> PackColumns(std::array<ColumnPlace, kBrowseColumnCount> columns);

// The cell of field k in a row: the header's span less 3 on its right, and
// the x of the separator line drawn after it (one pixel left of the
// header's right edge).
struct BrowseCell {
    int left = 0;
    int right = 0;
    int separatorX = 0;
};
BrowseCell browseCell(const ColumnPlace& header);

// The rows of Browse Individuals: every individual in name order with all
// thirteen fields.  Rows stand on a NameIndexWalk; a block of kStride rows
// is read when one of them is first drawn, and the most recently drawn
// blocks are kept (kCachedBlocks of them), so scrolling reads each block
// once and a long scroll does not hold the whole family in memory.
class BrowseRows {
public:
    static constexpr int kStride = NameIndexWalk::kStride;
    static constexpr size_t kCachedBlocks = 64;

    BrowseRows() = default;
    BrowseRows(const BrowseRows&) = delete;
    BrowseRows& operator=(const BrowseRows&) = delete;

    // FillBrowseList: starts on the open family's name index, counting the
    // first `firstSteps` entries.  1; -1 when the table or index cannot be
    // used (no rows).
    int open(int firstSteps = 4 * kStride);
    bool indexMore(int steps) { return m_walk.indexMore(steps); }
    void indexAll() { m_walk.indexAll(); }
    bool complete() const { return m_walk.complete(); }
    int count() const { return m_walk.count(); }
    void close();

    // The fields of row `row` by field number; nullptr for a row out of
    // range or one that could not be read.
    const std::vector<std::string>* row(int row);
    // The first row whose SURNAME (the text of a line of the list) begins
    // with `prefix`, ASCII case ignored; -1 when none does.
    int findPrefix(std::string_view prefix);

    NameIndexWalk& walk() { return m_walk; }
    // How many blocks are cached now (tests watch the bound).
    size_t cachedBlocks() const { return m_blocks.size(); }

private:
    using Block = std::vector<std::vector<std::string>>;
    Block* block(int b);

    NameIndexWalk m_walk;
    std::unordered_map<int, Block> m_blocks;
    std::list<int> m_recent;  // block numbers, the most recently used first
};

}  // namespace kinfold::editing
