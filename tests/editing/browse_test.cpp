// Browse Individuals without its window: the headers' drag and resize
// arithmetic, PackColumns, and the rows read as they are drawn.
#include "editing_fixture.h"

#include "editing/browse.h"

using namespace kinfold;
using namespace kinfold::editing;
using namespace kinfold::test;

namespace {

// Widths of the columns as the window opens with a push button 80 wide:
// captions narrower than it get its width.
std::array<ColumnPlace, kBrowseColumnCount> opening()
{
    std::array<int, kBrowseColumnCount> text{};
    for (int k = 0; k < kBrowseColumnCount; ++k)
        text[size_t(k)] = int(BrowseColumns[size_t(k)].size()) * 7;
    return initialColumns(text, 80);
}

std::vector<int> ids(const std::array<ColumnPlace, kBrowseColumnCount>& cols)
{
    std::vector<int> out;
    for (const ColumnPlace& c : cols)
        out.push_back(c.id - kBrowseFirstColumn);
    return out;
}

// A header dragged: pressed at `grab` (header coordinates), moved to `to`
// (window coordinates), released; the columns packed after it.
std::array<ColumnPlace, kBrowseColumnCount> drag(std::array<ColumnPlace, kBrowseColumnCount> cols, int field,
                                                 ColumnDragKind mode, BrowsePoint grab, BrowsePoint to)
{
    ColumnPlace& c = cols[size_t(field)];
    ColumnDrag d;
    d.ColumnDragMode = mode;
    beginColumnDrag(d, {c.left, 0, c.left + c.width, 20}, grab);
    moveColumnDrag(d, to);
    BrowseRect r = endColumnDrag(d);
    if (mode == kColumnDragMove)
        c.left = r.left;
    c.width = r.width();
    return PackColumns(cols);
}

}  // namespace

TEST(BrowseColumnsTest, OpeningWidthsAreTheCaptionOrThePushButton)
{
    EXPECT_EQ(BrowseColumns[kBrowseColumnCount], "");
    auto cols = opening();
    EXPECT_EQ(cols[0].width, 13 * 7);  // "Individual ID" is wider than the button
    EXPECT_EQ(cols[12].width, 80);     // "Sex" is not
    for (int k = 1; k < kBrowseColumnCount; ++k)
        EXPECT_EQ(cols[size_t(k)].left, cols[size_t(k) - 1].left + cols[size_t(k) - 1].width + 2);
    EXPECT_EQ(PackColumns(cols)[5].left, cols[5].left);
    BrowseCell cell = browseCell(cols[1]);
    EXPECT_EQ(cell.right, cols[1].left + cols[1].width - 3);
    EXPECT_EQ(cell.separatorX, cols[1].left + cols[1].width - 1);
}

TEST(BrowseColumnsTest, PackColumnsOrdersByTheLeftEdgeTakenUnsigned)
{
    const auto start = opening();
    struct Moved {
        int field;
        int left;
    };
    struct Case {
        const char* name;
        std::vector<Moved> moved;  // the other headers stand as opened
        std::vector<int> order;
    } cases[] = {
        {"nothing moved", {}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"Sex released left of Individual ID (itself a little right of the edge) becomes first",
         {{0, 6}, {12, 0}},
         {12, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"an edge equal to another keeps the id order",
         {{12, start[3].left}},
         {0, 1, 2, 3, 12, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"between two columns", {{0, start[4].left + 1}}, {1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"a negative edge sorts last", {{1, -3}}, {0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 1}},
        {"the largest unsigned edge sorts last", {{0, 65535}}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0}},
        {"all on one edge keep the id order",
         {{0, 7},
          {1, 7},
          {2, 7},
          {3, 7},
          {4, 7},
          {5, 7},
          {6, 7},
          {7, 7},
          {8, 7},
          {9, 7},
          {10, 7},
          {11, 7},
          {12, 7}},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cols = start;
        for (const Moved& m : c.moved)
            cols[size_t(m.field)].left = m.left;
        auto packed = PackColumns(cols);
        EXPECT_EQ(ids(packed), c.order);
        // Closed up from 0 with 2 pixels between neighbours, widths kept.
        int x = 0;
        for (const ColumnPlace& p : packed) {
            EXPECT_EQ(p.left, x);
            EXPECT_EQ(p.width, start[size_t(p.id - kBrowseFirstColumn)].width);
            x += p.width + 2;
        }
    }
}

TEST(BrowseColumnsTest, DraggingAndResizingAHeader)
{
    const auto start = opening();
    // "Sex" grabbed 10 pixels into it and dragged to x = 10: its left edge
    // lands on the first column's, and equal edges keep the id order.
    auto cols = drag(start, 12, kColumnDragMove, {10, 5}, {10, 5});
    EXPECT_EQ(ids(cols), (std::vector<int>{0, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(cols[1].left, start[0].width + 2);
    // Dropped between "Name" and "Date Born".
    cols = drag(start, 12, kColumnDragMove, {10, 5}, {start[3].left + 5, 5});
    EXPECT_EQ(ids(cols), (std::vector<int>{0, 1, 2, 12, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    // Dragged so far left that its edge is negative: the last column.
    cols = drag(start, 2, kColumnDragMove, {30, 5}, {4, 5});
    EXPECT_EQ(ids(cols).back(), 2);
    // Resized to nothing it keeps one pixel, and the next column follows.
    cols = drag(start, 1, kColumnDragResize, {0, 0}, {start[1].left - 50, 5});
    EXPECT_EQ(cols[1].width, 1);
    EXPECT_EQ(cols[2].left, cols[1].left + 1 + 2);
    // Widened to where the pointer went up (the outline stood 2 outside
    // the header).
    cols = drag(start, 1, kColumnDragResize, {0, 0}, {start[1].left + 200, 5});
    EXPECT_EQ(cols[1].width, 200 - 2);
}

TEST(BrowseColumnsTest, TheHitTestMovesInsideAndResizesAtTheRightEdge)
{
    const BrowseRect header{100, 10, 180, 40};
    struct Case {
        const char* name;
        BrowsePoint p;
        ColumnDragKind expected;
    } cases[] = {
        {"the middle", {140, 25}, kColumnDragMove},           {"outside", {300, 25}, kColumnDragMove},
        {"the right strip", {178, 25}, kColumnDragResize},    {"the left border", {101, 25}, kColumnDragNone},
        {"the top right corner", {178, 11}, kColumnDragNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(columnHitTest(header, c.p, kColumnDragNone), c.expected);
    }
}

namespace {

class Rows : public EditingTest {
protected:
    // n individuals whose surnames run in the opposite order of their ids.
    void many(int n)
    {
        for (int i = 0; i < n; ++i) {
            char surname[16];
            std::snprintf(surname, sizeof surname, "S%05d", n - 1 - i);
            ASSERT_TRUE(b->individual(i, surname, "N", i % 2 ? "F" : "M", "notes " + std::to_string(i)));
        }
    }
};

}  // namespace

TEST_F(Rows, RowsAreTheRecordsInNameOrderReadAsTheyAreDrawn)
{
    const int n = 3 * BrowseRows::kStride + 9;
    many(n);
    BrowseRows rows;
    ASSERT_EQ(rows.open(BrowseRows::kStride), 1);
    EXPECT_FALSE(rows.complete());
    rows.indexAll();
    ASSERT_EQ(rows.count(), n);
    // Drawn from the bottom up, then a few anywhere.
    for (int r : {n - 1, n - 2, 2 * BrowseRows::kStride, 0, 131, n - 1}) {
        SCOPED_TRACE(r);
        const auto* fields = rows.row(r);
        ASSERT_TRUE(fields);
        ASSERT_EQ(fields->size(), size_t(kBrowseColumnCount));
        char surname[16];
        std::snprintf(surname, sizeof surname, "S%05d", r);
        EXPECT_EQ((*fields)[genealogy::kSurname], surname);
        EXPECT_EQ((*fields)[genealogy::kIndividualId], genealogy::FormatIndividualId(n - 1 - r));
        EXPECT_EQ((*fields)[genealogy::kNotes], "notes " + std::to_string(n - 1 - r));
        // SeekIndividual puts the name index on the same record.
        ASSERT_EQ(SeekIndividual(rows.walk(), r), 1);
        genealogy::RecordBuffer& cur = genealogy::family().currentIndividual;
        ASSERT_EQ(
            genealogy::ReadRecordBuffer(genealogy::family().individuals(), genealogy::family().indiviNM, cur),
            1);
        EXPECT_EQ(cur.field(genealogy::kSurname), surname);
    }
    EXPECT_FALSE(rows.row(n));
    EXPECT_FALSE(rows.row(-1));
    // Past the end the read fails and leaves the buffer as it was.
    EXPECT_EQ(SeekIndividual(rows.walk(), n + 5), 0);
    genealogy::RecordBuffer& cur = genealogy::family().currentIndividual;
    EXPECT_NE(
        genealogy::ReadRecordBuffer(genealogy::family().individuals(), genealogy::family().indiviNM, cur), 1);
    char last[16];
    std::snprintf(last, sizeof last, "S%05d", n - 1);
    EXPECT_EQ(cur.field(genealogy::kSurname), last);
    // Typing finds a surname.
    EXPECT_EQ(rows.findPrefix("s0013"), 130);
    EXPECT_EQ(rows.findPrefix("T"), -1);
}

TEST_F(Rows, ALongScrollKeepsOnlyTheRecentBlocks)
{
    const int n = int(BrowseRows::kCachedBlocks + 3) * BrowseRows::kStride;
    many(n);
    BrowseRows rows;
    ASSERT_EQ(rows.open(), 1);
    rows.indexAll();
    for (int r = 0; r < n; r += 37)
        ASSERT_TRUE(rows.row(r)) << r;
    EXPECT_LE(rows.cachedBlocks(), BrowseRows::kCachedBlocks);
    // A block pushed out is read again when it is drawn again.
    char surname[16];
    std::snprintf(surname, sizeof surname, "S%05d", 5);
    EXPECT_EQ((*rows.row(5))[genealogy::kSurname], surname);
}

TEST_F(Rows, AnEmptyFamilyHasNoRowsAndSeeksWithoutMoving)
{
    BrowseRows rows;
    ASSERT_EQ(rows.open(), 1);
    EXPECT_TRUE(rows.complete());
    EXPECT_EQ(rows.count(), 0);
    EXPECT_FALSE(rows.row(0));
    EXPECT_EQ(SeekIndividual(rows.walk(), 0), 1);
}
