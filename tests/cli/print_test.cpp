// kinfold-cli print: real PDF files, their text read back with pdftotext;
// a file that cannot be written is a failure with the program's message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/cli_run.h"
#include "../support/family_fixture.h"
#include "../support/recording_messages.h"
#include "isam/isam.h"

using namespace kinfold::genealogy;
using namespace kinfold::test;

namespace {

std::string q(const std::string& s)
{
    return shellQuote(s);
}

bool havePdfToText()
{
    return std::system("pdftotext -v >/dev/null 2>&1") == 0;
}

// The text of a PDF file, pages separated by form feeds.
std::string pdfText(const std::string& pdf)
{
    std::string txt = pdf + ".txt";
    if (std::system(("pdftotext -layout " + q(pdf) + " " + q(txt)).c_str()) != 0)
        return {};
    return readBytes(txt);
}

int pdfPages(const std::string& text)
{
    return int(std::count(text.begin(), text.end(), '\f'));
}

// Six generations above Peter (1): the father of k is 2k, the mother 2k + 1,
// each named "Name<k> Surname<k>"; the parents of 8 to 15 are stored, so
// the first chart continues on charts 2 to 9.
class PrintCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!havePdfToText())
            GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
        RecordingMessages messages;
        ScopedUserMessages scope(messages);
        FamilyBuilder b(dir());
        ASSERT_TRUE(b.open());
        for (int k = 1; k <= 63; ++k)
            ASSERT_TRUE(b.individual(k, "Surname" + std::to_string(k), "Name" + std::to_string(k),
                                     k % 2 == 1 && k != 1 ? "F" : "M",
                                     k == 1 ? "Peter's notes\r\n\r\nsecond paragraph" : ""));
        for (int k = 1; k <= 31; ++k) {
            ASSERT_TRUE(b.parents(k, 2 * k, 2 * k + 1));
            ASSERT_TRUE(b.marriage(2 * k, 2 * k + 1, "1 JAN 1900", "Leeds"));
        }
        ASSERT_TRUE(b.individual(64, "Child", "Of Peter", "F"));
        ASSERT_TRUE(b.parents(64, 1, std::nullopt));
        b.close();
        // The record manager ends with the family, as the other tests of
        // this program expect to find it.
        ASSERT_EQ(kinfold::isam::isamexit(), 1);
    }

    std::string dir() const { return tmp.dir(); }
    std::string out(const std::string& name) const { return tmp.dir() + name; }

    TempDir tmp;
};

TEST_F(PrintCommandTest, PedigreeChartsWithContinuationsTitleAndDate)
{
    std::string pdf = out("pedigree.pdf");
    CliResult r =
        runCli("print pedigree " + q(dir()) + " 1 --out " + q(pdf) + " --title 'Peter Family' --date");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "printed 9 pages to " + pdf + "\n");
    std::string text = pdfText(pdf);
    EXPECT_EQ(pdfPages(text), 9);
    for (const char* s : {"Peter Family", "Chart #1", "Chart #2", "Chart #9", "Cont. on Chart #2",
                          "Cont. on Chart #9", "Surname1, Name1", "Surname15, Name15", "Married: 1 JAN 1900"})
        EXPECT_NE(text.find(s), std::string::npos) << s;
    // The date, as mm/dd/yy, at the foot of each chart.
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char date[16];
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
    EXPECT_NE(text.find(date), std::string::npos) << date;

    // Two generations in all: the root and its parents, one chart.
    r = runCli("print pedigree " + q(dir()) + " 1 --out " + q(pdf) + " --levels 2");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    text = pdfText(pdf);
    EXPECT_EQ(pdfPages(text), 1);
    EXPECT_NE(text.find("Kinfold"), std::string::npos);
    EXPECT_NE(text.find("Surname3, Name3"), std::string::npos);
    EXPECT_EQ(text.find("Surname4, Name4"), std::string::npos);
    EXPECT_EQ(text.find("Cont. on Chart"), std::string::npos);
}

TEST_F(PrintCommandTest, FamilyChartAndReports)
{
    struct Case {
        const char* kind;
        std::vector<std::string> shown;
        int pointSize = 9;
    };
    const Case cases[] = {
        {"family", {"Surname1, Name1", "Surname2, Name2", "Surname3, Name3", "Child, Of Peter"}},
        {"individual",
         {"Surname: Surname1", "Name: Name1", "Born: born Name1", "Peter's notes", "second paragraph"}},
        {"groupsheet", {"Surname1, Name1", "Spouse(s):", "Children:", "Child, Of Peter"}},
        // Thirteen columns across a landscape page want a small font.
        {"browse", {"Individual ID", "Surname", "Place Christened", "Surname63", "Name63"}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::string pdf = out(std::string(c.kind) + ".pdf");
        std::string id = std::string(c.kind) == "browse" ? "" : " 1";
        CliResult r = runCli(std::string("print ") + c.kind + " " + q(dir()) + id + " --out " + q(pdf) +
                             " --title 'My Title' --point-size " + std::to_string(c.pointSize));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string text = pdfText(pdf);
        EXPECT_GE(pdfPages(text), 1);
        EXPECT_NE(text.find("My Title"), std::string::npos);
        for (const std::string& s : c.shown)
            EXPECT_NE(text.find(s), std::string::npos) << s;
    }
}

// The browse list draws plain Latin cell text glyph by glyph and leaves
// other scripts to the text layout: both kinds are read back, and a text
// longer than its cell keeps only the start that fits.
TEST_F(PrintCommandTest, BrowseListKeepsEveryScriptAndClipsLongCells)
{
    {
        RecordingMessages messages;
        ScopedUserMessages scope(messages);
        FamilyBuilder b(dir());
        ASSERT_TRUE(b.open());
        ASSERT_TRUE(b.individual(65, "Zo\u00eb", "\u00c6r\u00f8 \u2013 Fran\u00e7ois", "F"));
        ASSERT_TRUE(b.individual(66, "\u0416\u0443\u043a\u043e\u0432", "\u0418\u0432\u0430\u043d", "M"));
        ASSERT_TRUE(b.individual(67, "Longsurname", "Wilhelmina", "F",
                                 "Beginning of notes" + std::string(200, 'x') + "EndOfNotes"));
        b.close();
        ASSERT_EQ(kinfold::isam::isamexit(), 1);
    }
    std::string pdf = out("browse.pdf");
    CliResult r = runCli("print browse " + q(dir()) + " --out " + q(pdf) + " --point-size 7");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string text = pdfText(pdf);
    for (const char* s : {"Zo\u00eb", "\u00c6r\u00f8 \u2013 Fran\u00e7ois", "\u0416\u0443\u043a\u043e\u0432",
                          "\u0418\u0432\u0430\u043d", "Longsurname", "Wilhelmina", "Beginning of notesxxx"})
        EXPECT_NE(text.find(s), std::string::npos) << s;
    EXPECT_EQ(text.find("EndOfNotes"), std::string::npos);
}

TEST_F(PrintCommandTest, FailuresSayWhyAndExitOne)
{
    struct Case {
        const char* label;
        std::string args;
        int exitCode;
        std::string message;
    };
    const Case cases[] = {
        {"file cannot be written",
         "print pedigree " + q(dir()) + " 1 --out " + q(dir() + "no/such/dir/x.pdf"), 1,
         "The printout could not be written"},
        {"nobody has the id", "print individual " + q(dir()) + " 999 --out " + q(out("x.pdf")), 1,
         "No individual has the id 999."},
        {"chart too large", "print pedigree " + q(dir()) + " 1 --per-chart 12 --out " + q(out("big.pdf")), 1,
         "The chart is too large."},
        {"no family here", "print browse " + q(dir() + "none") + " --out " + q(out("x.pdf")), 1,
         "no family database here"},
        {"no output file", "print browse " + q(dir()), 2, "usage: kinfold-cli print"},
        {"unknown kind", "print poster " + q(dir()) + " 1 --out " + q(out("x.pdf")), 2,
         "usage: kinfold-cli print"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CliResult r = runCli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("printed"), std::string::npos);
    }
    // A chart too large leaves no half-written file behind.
    EXPECT_FALSE(std::filesystem::exists(out("big.pdf")));
}

}  // namespace
