// The individual report, the group sheet and the notes word wrap.
#include "printing/reports.h"

#include <algorithm>
#include <cstdio>

#include "genealogy/family.h"
#include "genealogy/queries.h"
#include "genealogy/schema.h"
#include "printing/chart.h"

namespace kinfold::printing {

using namespace kinfold::genealogy;

// Prints the individual report and the group sheet as running lines of text, and wraps notes to a
// column. Both reports check their fields, let a ReportWriter open the document, send lines
// through it and end in finish(), which turns the flags gathered on the way into the result. The
// writer selects the font and measures the geometry once, and all positions derive from that. A
// false from line() or newPage() tells the report to stop writing, after which finish() must still
// be called to close or abort the document.
int reportFontHeight(const Canvas& c, int pointSize)
{
    // The tenths are dropped before scaling: 120 and 125 both count as 12 points, which at 600 dpi
    // gives 12 * 600 / 72 = 100, returned as -100.
    return -(pointSize / 10 * c.device().dpiY / 72);
}

// Measures the font currently selected, so the report font must be selected first. The lower
// bounds of 1 keep the division by `cw` and the wrap width valid even for an empty clip box.
ReportGeometry reportGeometry(const Canvas& c)
{
    ReportGeometry g;
    const TextMetrics tm = c.metrics();
    const DeviceInfo d = c.device();
    g.lh = std::max(1, tm.height + tm.externalLeading);
    g.cw = std::max(1, tm.aveCharWidth);
    g.printableWidth = d.clipBox.width();
    g.printableHeight = d.clipBox.height();
    g.physicalWidth = d.physicalPage.cx;
    // Half of what the printer cannot reach: a sheet 5100 wide with 4900 printable gives a margin
    // of 100.
    g.leftMargin = std::max(0, d.physicalPage.cx - g.printableWidth) / 2;
    g.topMargin = std::max(0, d.physicalPage.cy - g.printableHeight) / 2;
    g.textColumn = g.leftMargin + 2 * g.cw;
    g.charsPerLine = std::max(1, g.printableWidth / g.cw);
    g.notesWidth = std::max(1, g.charsPerLine - 15);
    return g;
}

// Positions and widths count characters, not bytes; `starts` leads back to the bytes. Each round
// takes one line from pos, ending at a line break, at the end of the notes or at a blank. With
// width 10, "hello world again" gives "hello", "world" and "again".
std::vector<std::string> wrapNotes(std::string_view notes, int width)
{
    width = std::max(width, 1);
    // Character starts, so a cut never splits a UTF-8 sequence.
    std::vector<size_t> starts;
    for (size_t i = 0; i < notes.size(); ++i)
        if ((static_cast<unsigned char>(notes[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    const size_t n = starts.size();
    // The position after the last character maps to the end of the text, so the final line needs
    // no special case.
    auto byteAt = [&](size_t ch) { return ch < n ? starts[ch] : notes.size(); };

    std::vector<std::string> lines;
    size_t pos = 0;  // in characters
    while (pos < n) {
        const size_t left = n - pos;
        const size_t look = std::min(size_t(width), left);
        size_t end = pos, next = pos;
        bool done = false;
        for (size_t i = pos; i < pos + look; ++i) {
            char ch = notes[starts[i]];
            if (ch == '\r' || ch == '\n') {
                end = i;
                next = i + 1;
                char other = ch == '\r' ? '\n' : '\r';
                // A CR and LF next to each other, in either order, count as one break; two equal
                // ones count as two and give an empty line.
                if (next < n && notes[starts[next]] == other)
                    ++next;
                done = true;
                break;
            }
        }
        if (!done) {
            if (left < size_t(width)) {
                end = next = n;
            } else {
                size_t cut = 0;
                // Looks backwards for the last blank that fits. Offset `width` itself is allowed,
                // as a blank there lies just behind a full line; offset 0 is not, because a cut
                // there would make no progress.
                for (size_t k = std::min(size_t(width), left - 1); k >= 1; --k)
                    if (notes[starts[pos + k]] == ' ') {
                        cut = k;
                        break;
                    }
                // A word longer than the column is split at the full width.
                end = next = pos + (cut ? cut : size_t(width));
            }
        }
        // The blank at which the previous line was cut is still at the head of this one and is
        // dropped here, along with further blanks.
        size_t from = pos;
        while (from < end && notes[starts[from]] == ' ')
            ++from;
        lines.emplace_back(notes.substr(byteAt(from), byteAt(end) - byteAt(from)));
        pos = next;
    }
    return lines;
}

// The fields are copied, since the reader goes away on return, and their index is the field number
// the reports use. An unknown id gives an empty list, which both reports answer with Nothing.
IndividualFields readIndividualFields(std::string_view idText)
{
    ChartReader reader;
    if (!reader.findIndividual(idText))
        return {};
    IndividualFields f;
    for (int i = 0; i < kIndividualFieldCount; ++i)
        f.emplace_back(reader.field(i));
    return f;
}

namespace {

// The format must contain "%s", or replace() throws. The value is inserted as plain text, so a
// percent sign in a name does no harm.
std::string fmt(const char* format, std::string_view a)
{
    std::string s = format;
    s.replace(s.find("%s"), 2, printable(a));
    return s;
}

std::string fmt2(const char* format, std::string_view a, std::string_view b)
{
    std::string s = format;
    size_t p = s.find("%s");
    std::string pa = printable(a);
    s.replace(p, 2, pa);
    // The search resumes behind the inserted value, so a "%s" inside the first value is not
    // mistaken for the second placeholder.
    p = s.find("%s", p + pa.size());
    s.replace(p, 2, printable(b));
    return s;
}

// The line output of the two Work Sheet reports.  Pages are counted and
// the monitor asked between them; a cancel aborts the document.
class ReportWriter {
public:
    ReportWriter(Canvas& c, const PrintSettings& s, PrintMonitor& monitor)
        : m_c(c), m_s(s), m_monitor(monitor)
    {
        // The font comes before the geometry, which is measured from it.
        m_c.selectFont(m_s.font, reportFontHeight(m_c, m_s.pointSize));
        g = reportGeometry(m_c);
    }

    bool start()
    {
        if (!m_c.startDoc(kDocumentName))
            return false;
        if (!m_c.startPage()) {
            m_c.abortDoc();
            return false;
        }
        return true;
    }

    // The title at the middle of the sheet less 7 characters.
    void title(int y)
    {
        std::string t = m_s.titleText(size_t(g.charsPerLine) + 34);
        m_c.textOut({g.physicalWidth / 2 - 7 * g.cw, y}, t, HAlign::Left, VAlign::Top);
    }

    // A line at the text column; y advances `lines` line heights and a new
    // page starts when it passes the printable height.
    bool line(const std::string& text, int lines)
    {
        m_c.textOut({g.textColumn, y}, text, HAlign::Left, VAlign::Top);
        y += lines * g.lh;
        // Checked after the line is written, so the break prepares the page for the next line. A
        // failed end of page does not stop the report here, but finish() will return Failed.
        if (y > g.printableHeight)
            return newPage(g.topMargin + g.lh, true);
        return !m_stopped;
    }

    // Ends the page and starts the next at `nextY`.  A failed end of page
    // keeps writing on the same page when `continueOnFailure`, else stops.
    bool newPage(int nextY, bool continueOnFailure)
    {
        if (m_c.endPage() < 0) {
            m_failedPage = true;
            if (!continueOnFailure)
                return false;
        } else {
            m_monitor.recordDone(++m_pages);
            // Asked between the end of one page and the start of the next, so a cancel leaves no
            // page open.
            if (m_monitor.cancelRequested()) {
                m_stopped = true;
                return false;
            }
            if (!m_c.startPage()) {
                // Both flags are set so that finish() aborts the document and returns Failed, not
                // Cancelled.
                m_failedPage = true;
                m_stopped = true;
                return false;
            }
            // The same font as on the first page, so the geometry measured at construction still
            // holds.
            m_c.selectFont(m_s.font, reportFontHeight(m_c, m_s.pointSize));
        }
        y = nextY;
        return true;
    }

    PrintResult finish()
    {
        if (m_stopped) {
            m_c.abortDoc();
            return m_failedPage ? PrintResult::Failed : PrintResult::Cancelled;
        }
        bool ok = m_c.endPage() >= 0;
        m_monitor.recordDone(++m_pages);
        // endDoc() stands first in the condition so that it is called even when a page has failed.
        ok = m_c.endDoc() && ok && !m_failedPage;
        return ok ? PrintResult::Done : PrintResult::Failed;
    }

    bool stopped() const { return m_stopped; }

    ReportGeometry g;
    int y = 0;

private:
    Canvas& m_c;
    // Held by reference: the settings must outlive the writer.
    const PrintSettings& m_s;
    PrintMonitor& m_monitor;
    uint64_t m_pages = 0;
    // Set by a cancel or by a page that could not be started, and makes finish() abort. A failed
    // end of page sets only m_failedPage, and the document is then still ended normally.
    bool m_stopped = false;
    bool m_failedPage = false;
};

}  // namespace

PrintResult printindividual(Canvas& c, const PrintSettings& s, const IndividualFields& f,
                            PrintMonitor& monitor)
{
    // Checked before the writer exists, so a missing individual starts no document.
    if (f.size() < size_t(kIndividualFieldCount))
        return PrintResult::Nothing;
    ReportWriter r(c, s, monitor);
    if (!r.start())
        return PrintResult::Failed;
    const ReportGeometry& g = r.g;
    r.title(g.topMargin + g.lh);
    r.y = g.topMargin + 2 * g.lh;
    struct Step {
        const char* format;
        int field;
        int advance;
    };
    // An advance of 2 leaves an empty line after the name and after each place, which sets the
    // events apart.
    static constexpr Step kSteps[] = {
        {"Surname: %s", kSurname, 1},
        {"Name: %s", kName, 2},
        {"Born: %s", kDateBorn, 1},
        {"Place: %s", kPlaceBorn, 2},
        {"Christened: %s", kDateChristened, 1},
        {"Place: %s", kPlaceChristened, 2},
        {"Died: %s", kDateDied, 1},
        {"Place: %s", kPlaceDied, 2},
        {"Buried: %s", kDateBuried, 1},
        {"Place: %s", kPlaceBuried, 2},
    };
    for (const Step& step : kSteps)
        if (!r.line(fmt(step.format, f[size_t(step.field)]), step.advance))
            return r.finish();

    // The notes, in their own column; a full column ends the page early
    // enough to leave two lines at its foot.
    const int notesX = g.leftMargin + 5 * g.lh;
    // Written directly to the canvas, because line() uses another column and another page limit.
    for (const std::string& line : wrapNotes(f[kNotes], g.notesWidth)) {
        c.textOut({notesX, r.y}, printable(line), HAlign::Left, VAlign::Top);
        r.y += g.lh;
        // With a printable height of 1000, a top margin of 50 and `lh` 20, the page ends once y
        // reaches 910.
        if (r.y >= g.printableHeight - g.topMargin - 2 * g.lh) {
            // Unlike in line(), a failed end of page ends the notes here; finish() then returns
            // Failed.
            if (!r.newPage(g.topMargin + 2 * g.lh, false))
                break;
        }
    }
    return r.finish();
}

PrintResult printgroupsheet(Canvas& c, const PrintSettings& s, const IndividualFields& f,
                            PrintMonitor& monitor)
{
    if (f.size() < size_t(kIndividualFieldCount))
        return PrintResult::Nothing;
    ReportWriter r(c, s, monitor);
    if (!r.start())
        return PrintResult::Failed;
    const ReportGeometry& g = r.g;
    r.y = g.topMargin + g.lh;
    r.title(r.y);
    r.y += 2 * g.lh;

    // One person's block; the individual also gets the christening and
    // burial lines.  False once the printout stopped.
    auto person = [&](auto field, bool christenedBuried, int lastAdvance) {
        // The chain stops at the first line that returns false. `lastAdvance` goes to whichever
        // line closes the block: Buried for the individual, Died for the others.
        return r.line(fmt2("%s, %s", field(kSurname), field(kName)), 1) &&
               r.line(fmt2("   Born: %s  %s", field(kDateBorn), field(kPlaceBorn)), 1) &&
               (!christenedBuried ||
                r.line(fmt2("   Christened: %s  %s", field(kDateChristened), field(kPlaceChristened)), 1)) &&
               r.line(fmt2("   Died: %s  %s", field(kDateDied), field(kPlaceDied)),
                      christenedBuried ? 1 : lastAdvance) &&
               (!christenedBuried ||
                r.line(fmt2("   Buried: %s  %s", field(kDateBuried), field(kPlaceBuried)), lastAdvance));
    };
    // One reader serves all relatives in turn, so a person's block must be printed before the next
    // findIndividual replaces the record.
    ChartReader other;
    auto otherField = [&](int i) { return other.field(i); };

    const std::string& id = f[kIndividualId];
    bool going = person([&](int i) { return std::string_view(f[size_t(i)]); }, true, 2);
    going = going && r.line("Spouse(s):", 1);

    if (going) {
        std::vector<MarriageLink> marriages;
        MarriagesOf(id, marriages);
        for (const MarriageLink& mlink : marriages) {
            // A link whose individual cannot be found is skipped, together with its marriage line.
            if (!other.findIndividual(mlink.spouseId))
                continue;
            // Advancing by 1 puts the marriage directly under the Died line; the 2 after it
            // separates the spouses.
            if (!person(otherField, false, 1) ||
                !r.line(fmt2("   Married: %s  %s", mlink.dateMarried, mlink.placeMarried), 2)) {
                // Leaving the loop is not enough here: the flag also keeps the children's section
                // from being written.
                going = false;
                break;
            }
        }
    }
    going = going && r.line("", 1) && r.line("Children:", 1);
    if (going) {
        std::vector<ChildLink> children;
        ChildrenOf(id, IsMale(f[kSex]), children);
        for (const ChildLink& child : children) {
            if (!other.findIndividual(child.childId))
                continue;
            // No flag is needed, as only finish() follows.
            if (!person(otherField, false, 2))
                break;
        }
    }
    return r.finish();
}

}  // namespace kinfold::printing
