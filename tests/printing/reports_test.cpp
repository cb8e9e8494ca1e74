// The individual report, the group sheet, the browse list and the notes
// word wrap on a recording canvas; the print settings of the profile.
#include <gtest/gtest.h>

#include "app/profile.h"
#include "printing/reports.h"
#include "printing_fixture.h"

namespace kinfold::test {
namespace {

using namespace kinfold::printing;

// Pins how wrapNotes picks each cut. It looks for the last blank among the first `width`
// characters or directly after them, and that blank is dropped. "one two three" at 10 has "one two
// th" in reach, so the cut falls at the blank after "two" and "three" starts the next line.
// Without a usable blank the line is cut at exactly `width` characters.
TEST(WrapNotes, CutsAtBreaksBlanksOrHard)
{
    struct Case {
        const char* label;
        std::string notes;
        int width;
        std::vector<std::string> lines;
    };
    // A leading blank counts toward the width before it is dropped: " abcdefghijklm" at 10 takes
    // the blank and nine letters, so the first line is "abcdefghi". In the UTF-8 case four
    // two-byte characters at width 2 give two lines of two, and no character is split.
    const Case cases[] = {
        {"short", "one two", 10, {"one two"}},
        {"cut before the last blank", "one two three", 10, {"one two", "three"}},
        {"blank right after the width", "abcdefghij klm", 10, {"abcdefghij", "klm"}},
        {"no blank: hard cut", "abcdefghijklmnopqrstuvwxy", 10, {"abcdefghij", "klmnopqrst", "uvwxy"}},
        {"only a leading blank: hard cut", " abcdefghijklm", 10, {"abcdefghi", "jklm"}},
        {"line breaks", "one\r\ntwo\r\nthree", 10, {"one", "two", "three"}},
        {"empty lines kept", "one\r\n\r\n\r\ntwo", 10, {"one", "", "", "two"}},
        {"bare line feeds", "one\n\ntwo", 10, {"one", "", "two"}},
        {"leading blanks dropped", "   one", 10, {"one"}},
        {"break beyond the width waits", "abcdefghijkl\r\nx", 10, {"abcdefghij", "kl", "x"}},
        {"characters, not bytes",
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         2,
         {"\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9"}},
        {"width below 1 counts as 1", "ab", 0, {"a", "b"}},
        {"nothing", "", 10, {}},
    };
    for (const Case& c : cases) {
        // The trace puts the label into a failure message, since the compared vectors alone do not
        // tell which case failed.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(wrapNotes(c.notes, c.width), c.lines);
    }
}

// Covers the defaults of an empty profile, then the same keys after writing. A PrintSettings is a
// snapshot: the values written here show up through another call of readPrintSettings.
TEST(PrintSettings, ReadFromTheProfileAfresh)
{
    TempDir tmp;
    app::IniProfile profile(tmp.dir() + "kinfold.ini");
    PrintSettings s = readPrintSettings(profile);
    // A missing title and an empty one differ: without the key the optional is unset and titleText
    // falls back to "Kinfold", while the empty value written below is kept and prints as nothing.
    EXPECT_FALSE(s.title);
    EXPECT_EQ(s.titleText(80), "Kinfold");
    EXPECT_FALSE(s.date);
    EXPECT_FALSE(s.time);
    EXPECT_EQ(s.perPage, 4);

    struct Case {
        const char* perPage;
        int expected;
    };
    // Zero, negative and non-numeric values fall back to 4, so perPage stays positive for these
    // inputs. A leading blank is skipped, as " 3" gives 3.
    for (Case c : {Case{"0", 4}, Case{"6", 6}, Case{"x", 4}, Case{" 3", 3}, Case{"-2", 4}}) {
        SCOPED_TRACE(c.perPage);
        ASSERT_TRUE(profile.writeString("KINFOLD", "PERPAGE", c.perPage));
        EXPECT_EQ(readPrintSettings(profile).perPage, c.expected);
    }
    ASSERT_TRUE(profile.writeString("KINFOLD", "TITLE", ""));
    ASSERT_TRUE(profile.writeString("KINFOLD", "DATE", "1"));
    ASSERT_TRUE(profile.writeString("KINFOLD", "TIME", "0"));
    s = readPrintSettings(profile);
    EXPECT_EQ(s.title, "");
    EXPECT_EQ(s.titleText(80), "");
    EXPECT_TRUE(s.date);
    EXPECT_FALSE(s.time);
    // The title is longer than the limit of 80, so just the first 80 letters remain and the
    // accented character at the end is far past the cut.
    s.title = std::string(100, 'x') + "\xc3\xa9";
    EXPECT_EQ(s.titleText(80), std::string(80, 'x'));
    // The limit counts bytes but respects characters: 79 letters plus a two-byte character make 81
    // bytes, and cutting at 80 would leave half of it, so the whole character goes and 79 letters
    // remain.
    s.title = std::string(79, 'x') + "\xc3\xa9";
    EXPECT_EQ(s.titleText(80), std::string(79, 'x'));
}

class ReportTest : public PrintingTest {
protected:
    // The texts in the order they were drawn, empty ones included; page 0 means the whole
    // document. Comparing the full vector therefore catches extra and reordered lines as well as
    // missing ones.
    std::vector<std::string> lineTexts(int page = 0) const
    {
        std::vector<std::string> out;
        for (const Op& op : canvas.texts(page))
            out.push_back(op.text);
        return out;
    }
};

TEST_F(ReportTest, IndividualReportLinesAndNotes)
{
    person(1, "M", "first line\r\n\r\nthird line");
    settings.title = "T";
    // The size is in tenths of a point, and at the canvas's 72 units per inch a point is one unit,
    // which keeps the coordinates below whole numbers.
    settings.pointSize = 120;  // 12 points: 12 units high, 6 wide
    ASSERT_EQ(printindividual(canvas, settings, readIndividualFields(idText(1)), quiet), PrintResult::Done);
    EXPECT_EQ(lineTexts(),
              (std::vector<std::string>{"T", "Surname: S1", "Name: N1", "Born: b1", "Place: pb1",
                                        "Christened: c1", "Place: pc1", "Died: d1", "Place: pd1",
                                        "Buried: u1", "Place: pu1", "first line", "", "third line"}));
    // Margins: (612 - 576) / 2 = 18 and (792 - 756) / 2 = 18.  The title at
    // 306 - 7 cw, y 18 + lh; the lines from the text column 18 + 2 cw at
    // 18 + 2 lh, one or two lh apart; the notes at 18 + 5 lh.
    const std::vector<Op> t = canvas.texts();
    EXPECT_EQ(t[0].from, (Point{306 - 42, 30}));
    EXPECT_EQ(t[1].from, (Point{30, 42}));
    EXPECT_EQ(t[2].from, (Point{30, 54}));
    // One line is skipped before each event: Name is at 54 and Born at 78, two line heights
    // further.
    EXPECT_EQ(t[3].from, (Point{30, 78}));
    // Counting from Surname as row 0, the skipped lines put the burial place on row 13, at 42 +
    // 156 = 198.
    EXPECT_EQ(t[10].from, (Point{30, 42 + 13 * 12}));
    EXPECT_EQ(t[11].from, (Point{78, 42 + 15 * 12}));
    // The empty second line of the notes takes up row 16, so the third is on row 17.
    EXPECT_EQ(t[13].from, (Point{78, 42 + 17 * 12}));
}

TEST_F(ReportTest, LongNotesTurnThePageAndCancelStopsBetweenPages)
{
    // 96 characters a line less 15 for the notes: 300 lines of notes fill
    // several pages.
    std::string notes;
    for (int i = 0; i < 300; ++i)
        notes += "line " + std::to_string(i) + "\r\n";
    person(1, "M", notes);
    ASSERT_EQ(printindividual(canvas, settings, readIndividualFields(idText(1)), quiet), PrintResult::Done);
    // At 12 units a line, the bounds checked below (42 up to, but not including, 714) leave room
    // for at most 56 lines a page, so 300 lines must spread over more than four.
    const int pages = canvas.pages();
    EXPECT_GT(pages, 4);
    // A new page of notes starts 2 lh below the top margin; nothing passes
    // the printable height less the top margin and 2 lh.
    for (int p = 2; p <= pages; ++p) {
        std::vector<Op> t = canvas.texts(p);
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t.front().from.y, 18 + 24);
        for (const Op& op : t)
            EXPECT_LT(op.from.y, 756 - 18 - 24);
    }
    // The last line of the notes must be there too, so turning pages does not lose the tail.
    EXPECT_TRUE(canvas.findText("line 299"));

    // A new canvas also restarts the page counter and drops the recorded operations, so the counts
    // below belong to the cancelled run alone.
    canvas = RecordingCanvas{};
    // The monitor asks for a stop once two pages are reported done. The report must see that
    // before it starts a third page, and close the job with abortDoc instead of endDoc.
    CancelAfterPages cancel(2);
    EXPECT_EQ(printindividual(canvas, settings, readIndividualFields(idText(1)), cancel),
              PrintResult::Cancelled);
    EXPECT_EQ(canvas.pages(), 2);
    EXPECT_EQ(canvas.count(Op::AbortDoc), 1);
    EXPECT_EQ(canvas.count(Op::EndDoc), 0);
}

TEST_F(ReportTest, HugeFontStillAdvances)
{
    // A font taller than the page and wider than a line: every measure that
    // divides the page is at least 1, so the report ends.
    person(1, "M", std::string(50, 'x') + " " + std::string(10, 'y'));
    // 2000 points, so a character is 1000 units wide on a page 576 units wide. The notes width
    // works out below one character and has to be raised to 1.
    settings.pointSize = 20000;
    ASSERT_EQ(printindividual(canvas, settings, readIndividualFields(idText(1)), quiet), PrintResult::Done);
    // findText compares the whole text, so a match on "x" means the letter stands on a line of its
    // own.
    EXPECT_TRUE(canvas.findText("x"));
    EXPECT_TRUE(canvas.findText("y"));
    EXPECT_GT(canvas.pages(), 10);

    canvas = RecordingCanvas{};
    BrowseListLayout layout = defaultBrowseListLayout();
    // Here 756 / 5000 - 2 is negative; the list must still put one row on a page, which is enough
    // for the single individual.
    settings.font.height = 5000;
    ASSERT_EQ(printbrowselist(canvas, settings, layout, quiet), PrintResult::Done);
    EXPECT_EQ(canvas.pages(), 1);
    EXPECT_TRUE(canvas.findText("S1"));
}

TEST_F(ReportTest, GroupSheetSpousesAndChildrenByTheParentsSex)
{
    // 1 (a man) married 2 and 3; children 4 and 5.  2 (a woman) is mother
    // of 4 and, through a damaged record naming her as father, of 6 as well.
    person(1, "M");
    person(2, "F");
    person(3, "F");
    person(4, "M");
    person(5, "F");
    person(6, "M");
    ASSERT_TRUE(b->marriage(1, 2, "m12", "pm12"));
    ASSERT_TRUE(b->marriage(1, 3, "m13", "pm13"));
    ASSERT_TRUE(b->parents(4, 1, 2));
    ASSERT_TRUE(b->parents(5, 1, 3));
    // The second argument is the father, so this record names the woman 2 in the father's place
    // and leaves the mother out.
    ASSERT_TRUE(b->parents(6, 2, std::nullopt));
    settings.title = "G";

    // The subject is listed with all four events, but spouses and children without christening and
    // burial; a spouse has the marriage line instead.
    ASSERT_EQ(printgroupsheet(canvas, settings, readIndividualFields(idText(1)), quiet), PrintResult::Done);
    EXPECT_EQ(lineTexts(), (std::vector<std::string>{"G",
                                                     "S1, N1",
                                                     "   Born: b1  pb1",
                                                     "   Christened: c1  pc1",
                                                     "   Died: d1  pd1",
                                                     "   Buried: u1  pu1",
                                                     "Spouse(s):",
                                                     "S2, N2",
                                                     "   Born: b2  pb2",
                                                     "   Died: d2  pd2",
                                                     "   Married: m12  pm12",
                                                     "S3, N3",
                                                     "   Born: b3  pb3",
                                                     "   Died: d3  pd3",
                                                     "   Married: m13  pm13",
                                                     "",
                                                     "Children:",
                                                     "S4, N4",
                                                     "   Born: b4  pb4",
                                                     "   Died: d4  pd4",
                                                     "S5, N5",
                                                     "   Born: b5  pb5",
                                                     "   Died: d5  pd5"}));
    const std::vector<Op> t = canvas.texts();
    EXPECT_EQ(t[0].from.y, 30);           // the title at top margin + lh
    EXPECT_EQ(t[1].from.y, 54);           // two lines further
    // The blank line after Buried is a gap in the position, not a drawn text, whereas the one
    // before "Children:" is recorded as an empty string.
    EXPECT_EQ(t[6].from.y, 54 + 6 * 12);  // "Spouse(s):" after the blank line of Buried

    // For a woman the children are those who name her as mother. Child 6 names her as father and
    // must stay out.
    canvas = RecordingCanvas{};
    ASSERT_EQ(printgroupsheet(canvas, settings, readIndividualFields(idText(2)), quiet), PrintResult::Done);
    std::vector<std::string> lines = lineTexts();
    auto children = std::ranges::find(lines, "Children:");
    // Has to stop the test here when the heading is missing, because children + 1 would then point
    // past the end.
    ASSERT_NE(children, lines.end());
    EXPECT_EQ(std::vector<std::string>(children + 1, lines.end()),
              (std::vector<std::string>{"S4, N4", "   Born: b4  pb4", "   Died: d4  pd4"}));
}

TEST_F(ReportTest, BrowseListPagesRepeatTitleAndHeader)
{
    // Seven individuals whose names sort in the reverse of their ids.
    for (int k = 1; k <= 7; ++k) {
        std::vector<std::string> r(genealogy::kIndividualFieldCount);
        r[genealogy::kIndividualId] = idText(k);
        // Id 1 gets "G" and id 7 gets "A", so printing in id order would give the reverse of the
        // expected list.
        r[genealogy::kSurname] = std::string(1, char('H' - k));
        r[genealogy::kName] = "n";
        r[genealogy::kNotes] = "a\r\nb";
        ASSERT_TRUE(b->add(genealogy::kIndividualTable, r));
    }
    // A font of 151 units: 756 / 151 - 2 = 3 rows a page.
    BrowseListLayout layout = defaultBrowseListLayout();
    // Matches the canvas's own resolution, so the font height of 151 carries over to the page
    // unscaled.
    layout.screenDpiY = 72;
    settings.font.height = 151;
    settings.title = "Browse";
    ASSERT_EQ(printbrowselist(canvas, settings, layout, quiet), PrintResult::Done);
    ASSERT_EQ(canvas.pages(), 3);
    std::vector<std::string> surnames;
    for (int p = 1; p <= 3; ++p) {
        SCOPED_TRACE(p);
        std::vector<Op> t = canvas.texts(p);
        // The title and 13 column headings come first, 14 texts in all; the check guards the fixed
        // indexes below.
        ASSERT_GE(t.size(), 14u);
        EXPECT_EQ(t[0].text, "Browse");
        EXPECT_EQ(*t[0].clip, (Rect{0, 0, 576, 151}));
        EXPECT_EQ(t[1].text, "Individual ID");
        EXPECT_EQ(t[13].text, "Sex");
        EXPECT_EQ(t[1].clip->top, 151);
        EXPECT_EQ(t[1].clip->bottom, 302);
        EXPECT_EQ(canvas.lines(p).size(), 13u);
        for (const Op& op : canvas.lines(p))
            EXPECT_EQ(op.from.y, 302);
        // After the headings each row is 13 texts, one per column: offset 1 is the surname and
        // offset 11 the notes.
        for (size_t i = 14; i < t.size(); i += 13) {
            surnames.push_back(t[i + 1].text);
            // The title and the heading take the first two bands of 151 units, so row 0 starts at
            // 302, row 1 at 453 and row 2 at 604.
            EXPECT_EQ(t[i].clip->top, int((i - 14) / 13 + 2) * 151);
            // The carriage return and the line feed become one blank each, hence two blanks
            // between the letters.
            EXPECT_EQ(t[i + 11].text, "a  b");  // the notes on one line
        }
    }
    // Collected over pages of 3, 3 and 1 rows, the sequence shows that no row is lost or repeated
    // at a page turn.
    EXPECT_EQ(surnames, (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G"}));

    // The window lists fewer rows than the family has.
    canvas = RecordingCanvas{};
    // The layout's row count caps the list: two rows fit on one page, and the third surname is not
    // printed.
    layout.rows = 2;
    ASSERT_EQ(printbrowselist(canvas, settings, layout, quiet), PrintResult::Done);
    EXPECT_EQ(canvas.pages(), 1);
    EXPECT_FALSE(canvas.findText("C"));
}

// Runs every report against a failure at the start of the document, at the end of its first page
// and at the end of the document. Even the last, when all pages are already drawn, has to come
// back as Failed.
TEST_F(ReportTest, FailingReportsAreNeverDone)
{
    person(1, "M");
    using Print = PrintResult (*)(RecordingCanvas&, const PrintSettings&, NoPrintMonitor&);
    struct Case {
        const char* label;
        Print print;
    };
    const Case cases[] = {
        {"individual",
         [](RecordingCanvas& c, const PrintSettings& s, NoPrintMonitor& m) {
             return printindividual(c, s, readIndividualFields(idText(1)), m);
         }},
        {"group sheet",
         [](RecordingCanvas& c, const PrintSettings& s, NoPrintMonitor& m) {
             return printgroupsheet(c, s, readIndividualFields(idText(1)), m);
         }},
        {"browse list",
         [](RecordingCanvas& c, const PrintSettings& s, NoPrintMonitor& m) {
             return printbrowselist(c, s, defaultBrowseListLayout(), m);
         }},
    };
    for (const Case& c : cases) {
        for (int fault = 0; fault < 3; ++fault) {
            SCOPED_TRACE(std::string(c.label) + " fault " + std::to_string(fault));
            // Page numbers must restart at 1 for each run; otherwise the fault set for page 1
            // would not trigger again after the first report.
            canvas = RecordingCanvas{};
            canvas.failStartDoc = fault == 0;
            // Zero switches this fault off, since the canvas counts its pages from 1.
            canvas.failEndPageAt = fault == 1 ? 1 : 0;
            canvas.failEndDoc = fault == 2;
            EXPECT_EQ(c.print(canvas, settings, quiet), PrintResult::Failed);
        }
    }
}

}  // namespace
}  // namespace kinfold::test
