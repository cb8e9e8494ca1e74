// Browse Individuals: column arithmetic and rows read as they are drawn.
#include "editing/browse.h"

#include <algorithm>

#include "genealogy/family.h"
#include "isam/isam.h"

namespace kinfold::editing {

using namespace kinfold::genealogy;

// For a header from (100, 0) to (200, 20) the inner rectangle runs from (105, 5) to (195, 15). A
// pointer at (197, 10) resizes, one at (150, 10) moves, and one at (102, 10) on the left border
// keeps the current mode.
ColumnDragKind columnHitTest(const BrowseRect& header, BrowsePoint p, ColumnDragKind current)
{
    const BrowseRect inner = header.grown(-5);
    if (inner.contains(p) || !header.contains(p))
        return kColumnDragMove;
    if (p.x >= inner.right && p.x < header.right && p.y >= inner.top && p.y < inner.bottom)
        return kColumnDragResize;
    return current;
}

void beginColumnDrag(ColumnDrag& drag, const BrowseRect& header, BrowsePoint grab)
{
    drag.ColumnGrab = grab;
    drag.ColumnDragRect = header.grown(2);
    drag.active = true;
}

void moveColumnDrag(ColumnDrag& drag, BrowsePoint p)
{
    if (!drag.active)
        return;
    BrowseRect& r = drag.ColumnDragRect;
    if (drag.ColumnDragMode == kColumnDragMove) {
        const int width = r.width();
        // The extra 2 is the margin by which the outline surrounds the header. Grabbed 10 pixels
        // in, with the pointer at 150, the header belongs at 140 and its outline at 138.
        r.left = p.x - drag.ColumnGrab.x - 2;
        r.right = r.left + width;
    } else if (drag.ColumnDragMode == kColumnDragResize) {
        // The least outline width of 5 leaves a header 1 pixel wide once endColumnDrag() takes 2
        // off each side.
        r.right = std::max(p.x, r.left + 5);
    }
}

BrowseRect endColumnDrag(ColumnDrag& drag)
{
    // Only the capture ends; ColumnDragMode keeps its value until it is set again.
    drag.active = false;
    return drag.ColumnDragRect.grown(-2);
}

std::array<ColumnPlace, kBrowseColumnCount>
initialColumns(const std::array<int, kBrowseColumnCount>& textWidths, int minWidth)
{
    std::array<ColumnPlace, kBrowseColumnCount> out;
    int x = 0;
    // With a minimum of 60, text widths of 40 and 90 give columns 60 and 90 wide at x = 0 and x =
    // 62, and the third starts at 154.
    for (int k = 0; k < kBrowseColumnCount; ++k) {
        const unsigned extent = unsigned(textWidths[size_t(k)]);
        const int width = extent > unsigned(minWidth) ? int(extent) : minWidth;
        out[size_t(k)] = {kBrowseFirstColumn + k, x, width};
        x += width + 2;
    }
    return out;
}

std::array<ColumnPlace, kBrowseColumnCount> PackColumns(std::array<ColumnPlace, kBrowseColumnCount> columns)
{
    // Edges as the old window system handed them over: 16 bits, unsigned.
    auto edge = [](const ColumnPlace& c) { return uint16_t(c.left); };
    // Passes repeat until one makes no swap. The comparison must stay strict: swapping equal edges
    // would keep the loop going forever.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t i = 0; i + 1 < columns.size(); ++i) {
            if (edge(columns[i]) > edge(columns[i + 1])) {
                std::swap(columns[i], columns[i + 1]);
                swapped = true;
            }
        }
    }
    int x = 0;
    for (ColumnPlace& c : columns) {
        c.left = x;
        x += c.width + 2;
    }
    return columns;
}

BrowseCell browseCell(const ColumnPlace& header)
{
    // A header at 0 and 100 wide gives a cell from 0 to 97 with its separator at 99.
    const int right = header.left + header.width - 3;
    return {header.left, right, right + 2};
}

int BrowseRows::open(int firstSteps)
{
    // Cached blocks are known only by number, so those of an earlier walk must go before the new
    // one starts.
    close();
    return m_walk.open(firstSteps);
}

void BrowseRows::close()
{
    m_walk.close();
    m_blocks.clear();
    m_recent.clear();
}

// Returns the cached block, moved to the front of m_recent, or reads it. The pointer holds until
// the block is evicted or close() runs; adding other blocks to the map does not move it.
BrowseRows::Block* BrowseRows::block(int b)
{
    if (auto it = m_blocks.find(b); it != m_blocks.end()) {
        m_recent.remove(b);
        m_recent.push_front(b);
        return &it->second;
    }
    Block rows;
    const int first = b * kStride;
    const int end = std::min(count(), first + kStride);
    // When the seek fails, the empty block is still cached, and row() answers nullptr for its
    // rows.
    if (m_walk.seek(first)) {
        FamilyDatabase& f = family();
        for (int r = first; r < end; ++r) {
            if (!m_walk.readCurrent())
                break;
            const RecordBuffer& rec = m_walk.record();
            // Sized for all columns at once, so a record with fewer fields leaves empty strings
            // and callers can index by field number.
            std::vector<std::string> fields(static_cast<size_t>(kBrowseColumnCount));
            for (int i = 0; i < kBrowseColumnCount && i < rec.fieldCount(); ++i)
                fields[size_t(i)] = rec.field(i);
            rows.push_back(std::move(fields));
            // Steps on only when another row of this block is wanted. A failed step ends the block
            // early and keeps the rows already read.
            if (r + 1 < end && isam::isamnext(f.individuals(), f.indiviNM) != 1)
                break;
        }
    }
    // Room is made before the new block goes in, so the cache stays within kCachedBlocks. The
    // block at the back of m_recent was used longest ago.
    if (m_blocks.size() >= kCachedBlocks && !m_recent.empty()) {
        m_blocks.erase(m_recent.back());
        m_recent.pop_back();
    }
    m_recent.push_front(b);
    return &m_blocks.emplace(b, std::move(rows)).first->second;
}

const std::vector<std::string>* BrowseRows::row(int r)
{
    if (r < 0 || r >= count())
        return nullptr;
    // The block most recently drawn is asked for again and again while a
    // screenful is painted.
    const int b = r / kStride;
    // m_recent and m_blocks hold the same block numbers, so this find cannot miss, and a block
    // already in front needs no reordering.
    Block* rows = !m_recent.empty() && m_recent.front() == b ? &m_blocks.find(b)->second : block(b);
    const size_t at = size_t(r % kStride);
    return at < rows->size() ? &(*rows)[at] : nullptr;
}

int BrowseRows::findPrefix(std::string_view prefix)
{
    // The walk gets its row texts through the block cache. The views point into a cached block and
    // last only as long as it does; a row that cannot be read gives nullopt.
    return m_walk.findPrefix(
        prefix, false, [this](int r) -> std::optional<std::pair<std::string_view, std::string_view>> {
            const std::vector<std::string>* fields = row(r);
            if (!fields)
                return std::nullopt;
            return std::pair<std::string_view, std::string_view>{(*fields)[kSurname], (*fields)[kName]};
        });
}

}  // namespace kinfold::editing
