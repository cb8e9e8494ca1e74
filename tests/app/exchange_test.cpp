// The GEDCOM file dialogs' names and the counts of the hint bar.
#include "app/exchange.h"

#include <gtest/gtest.h>

namespace app = kinfold::app;

namespace {

// Only the last path component counts, and an extension already there is kept whatever its case or
// kind. A trailing dot is reused, so "Smith." becomes "Smith.ged" and not "Smith..ged"; a leading
// dot belongs to the name, so ".hidden" still gets one.
TEST(Exchange, AnExportFileGetsItsExtensionOnlyWhenItHasNone)
{
    struct Case {
        const char* path;
        const char* expect;
    };
    const Case cases[] = {
        {"/home/u/Smith", "/home/u/Smith.ged"},
        {"/home/u/Smith.ged", "/home/u/Smith.ged"},
        {"/home/u/Smith.GED", "/home/u/Smith.GED"},
        {"/home/u/smith.txt", "/home/u/smith.txt"},  // what the user asked for
        {"/home/u/Smith.", "/home/u/Smith.ged"},
        {"/home/u/.hidden", "/home/u/.hidden.ged"},
        {"/home/u.d/Smith", "/home/u.d/Smith.ged"},  // a dot in a folder is no extension
        {"Smith", "Smith.ged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(app::withGedcomExtension(c.path), c.expect);
    }
}

TEST(Exchange, TheSuggestedFileNamesTheFamilyInTheLastFolder)
{
    EXPECT_EQ(app::suggestedExportFile("/home/u/exports", "Whitaker Family"),
              "/home/u/exports/Whitaker Family.ged");
    // The folder's own trailing slash is not doubled. The slash in the family name becomes a
    // hyphen, since it would otherwise name a folder "Smith".
    EXPECT_EQ(app::suggestedExportFile("/home/u/", "Smith/Jones"), "/home/u/Smith-Jones.ged");
    // An empty family name falls back to a fixed file name.
    EXPECT_EQ(app::suggestedExportFile("/home/u", ""), "/home/u/Kinfold.ged");
    EXPECT_EQ(app::folderOf("/home/u/exports/a.ged"), "/home/u/exports");
    // The root keeps its slash, while other folders come back without one.
    EXPECT_EQ(app::folderOf("/a.ged"), "/");
    EXPECT_EQ(app::folderOf("a.ged"), "");
}

TEST(Exchange, CountsAreGroupedByThousands)
{
    struct Case {
        uint64_t n;
        const char* text;
    };
    // The values sit around the group boundaries: 999 has no comma, 1000 gets the first and
    // 1234567 needs two. 20005 checks that the zeros inside a group survive, as "005".
    const Case cases[] = {{0, "0"},          {999, "999"},        {1000, "1,000"},
                          {20005, "20,005"}, {100000, "100,000"}, {1234567, "1,234,567"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(app::groupDigits(c.n), c.text);
    }
    EXPECT_EQ(app::withCounts("Data import complete.", 20005, 5103),
              "Data import complete. 20,005 individuals, 5,103 families.");
    // A count of one takes the singular of each noun on its own.
    EXPECT_EQ(app::withCounts("Data export complete.", 1, 1),
              "Data export complete. 1 individual, 1 family.");
}

}  // namespace
