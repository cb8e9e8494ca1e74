// The line reader and the line parser on odd input.
#include "gedcom/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kinfold::gedcom;

namespace {

std::vector<std::string> splitAll(std::string_view text)
{
    LineReader r(text);
    std::vector<std::string> lines;
    std::string_view l;
    while (r.next(l))
        lines.emplace_back(l);
    return lines;
}

}  // namespace

TEST(LineReader, EndsLinesAtEveryKindOfLineEnd)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"LF", "0 HEAD\n1 SOUR X\n", {"0 HEAD", "1 SOUR X"}},
        {"CR LF", "0 HEAD\r\n1 SOUR X\r\n", {"0 HEAD", "1 SOUR X"}},
        {"CR", "0 HEAD\r1 SOUR X\r", {"0 HEAD", "1 SOUR X"}},
        {"LF CR", "0 HEAD\n\r1 SOUR X\n\r", {"0 HEAD", "1 SOUR X"}},
        {"no final line end", "0 HEAD\n0 TRLR", {"0 HEAD", "0 TRLR"}},
        {"empty line between", "0 A\r\n\r\n0 B", {"0 A", "", "0 B"}},
        {"mixed", "0 A\r\n1 B\n2 C\r3 D", {"0 A", "1 B", "2 C", "3 D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitAll(c.text), c.lines);
    }
}

TEST(LineReader, ReadsAVeryLongLineWhole)
{
    std::string value(5000, 'x');
    std::string text = "1 NOTE " + value + "\r\n2 CONT y\r\n";
    LineReader r(text);
    std::string_view l;
    ASSERT_TRUE(r.next(l));
    GedcomLine g;
    ASSERT_TRUE(parseLine(l, g));
    EXPECT_EQ(g.tag, "NOTE");
    EXPECT_EQ(g.value, value);
    ASSERT_TRUE(r.next(l));
    EXPECT_EQ(l, "2 CONT y");
    EXPECT_EQ(r.lineNumber(), 2u);
    EXPECT_FALSE(r.next(l));
}

TEST(ParseLine, TableOfOddLines)
{
    struct Case {
        const char* line;
        bool readable;
        int level;
        const char* xref;
        const char* tag;
        const char* value;
    } cases[] = {
        {"0 HEAD", true, 0, "", "HEAD", ""},
        {"0 @I1@ INDI", true, 0, "@I1@", "INDI", ""},
        {"1 NAME John /Smith/", true, 1, "", "NAME", "John /Smith/"},
        // Indented lines and runs of blanks before the tag.
        {"   1 SEX M", true, 1, "", "SEX", "M"},
        {"\t2 DATE 1 JAN 1900", true, 2, "", "DATE", "1 JAN 1900"},
        {"0   @F1@   FAM", true, 0, "@F1@", "FAM", ""},
        {"1    NAME x", true, 1, "", "NAME", "x"},
        // One blank separates tag and value; the value keeps the rest.
        {"2 CONT  world", true, 2, "", "CONT", " world"},
        {"1 NOTE trailing  ", true, 1, "", "NOTE", "trailing  "},
        {"1 NOTE", true, 1, "", "NOTE", ""},
        {"1 NOTE ", true, 1, "", "NOTE", ""},
        // A pointer value ends at its closing sign.
        {"1 HUSB @I7@ extra", true, 1, "", "HUSB", "@I7@"},
        {"1 NOTE @unclosed", true, 1, "", "NOTE", "@unclosed"},
        // Levels: numbers of any length; anything else is deeper.
        {"12 X y", true, 12, "", "X", "y"},
        {"A TAG v", true, kDeeperLevel, "", "TAG", "v"},
        {"1 @I1@INDI", true, 1, "@I1@", "INDI", ""},
        {"1 ", true, 1, "", "", ""},
        // Lines that cannot be read.
        {"", false, 0, "", "", ""},
        {"   ", false, 0, "", "", ""},
        {"0", false, 0, "", "", ""},
        {"HEAD", false, 0, "", "", ""},
        {"0 @I1 INDI", false, 0, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("line \"") + c.line + "\"");
        GedcomLine g;
        ASSERT_EQ(parseLine(c.line, g), c.readable);
        if (!c.readable)
            continue;
        EXPECT_EQ(g.level, c.level);
        EXPECT_EQ(g.xref, c.xref);
        EXPECT_EQ(g.tag, c.tag);
        EXPECT_EQ(g.value, c.value);
    }
}

TEST(ParseLine, TagsMatchByTheirBeginningWithoutRegardToCase)
{
    EXPECT_TRUE(tagIs("FAM", "FAM"));
    EXPECT_TRUE(tagIs("FAMS", "FAM"));
    EXPECT_TRUE(tagIs("chra", "CHR"));
    EXPECT_TRUE(tagIs("Head", "HEAD"));
    EXPECT_FALSE(tagIs("FA", "FAM"));
    EXPECT_FALSE(tagIs("NAMX", "NAME"));
}

// Progress follows the lines handed out, not the pieces read ahead: a file
// read in one piece is not shown as done at its first line, and a file read
// in tiny pieces reaches exactly its end.
TEST(PieceLineReader, ConsumedFollowsTheLinesReturned)
{
    const std::string text = "0 HEAD\r\n1 CHAR UTF-8\r\n0 @I1@ INDI\r\n0 TRLR";
    for (size_t piece : {size_t(1), size_t(3), kDefaultPieceSize}) {
        SCOPED_TRACE(piece);
        MemorySource source(text);
        PieceLineReader r(source, 0, Encoding::Utf8, piece);
        std::string_view l;
        std::vector<uint64_t> reached;
        while (r.next(l))
            reached.push_back(r.consumed());
        EXPECT_EQ(reached, (std::vector<uint64_t>{8, 22, 35, 41}));
    }
}
