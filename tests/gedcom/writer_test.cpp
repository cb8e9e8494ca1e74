// The writer's text rules: CR LF line ends, values split into CONT and CONC
// lines, "@" escaped, header and trailer, and failing writes.
#include "gedcom/writer.h"

#include "btree/fileio.h"
#include "genealogy/eventtypes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace kinfold;
using namespace kinfold::gedcom;

namespace {

std::string tempPath()
{
    char path[] = "/tmp/kinfold-writer-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0)
        close(fd);
    return path;
}

std::string readAll(const std::string& path)
{
    io::FileSystem& fs = io::realFileSystem();
    int h = fs.open(path, io::OpenMode::ReadOnly);
    std::string s(size_t(fs.size(h)), '\0');
    fs.readAt(h, 0, s.data(), s.size());
    fs.close(h);
    return s;
}

}  // namespace

std::vector<ValueLine> lines(std::initializer_list<std::pair<char, std::string>> l)
{
    std::vector<ValueLine> out;
    for (const auto& [k, t] : l)
        out.push_back({k == 'F' ? ValueLine::kFirst : k == 'T' ? ValueLine::kCont : ValueLine::kConc, t});
    return out;
}

TEST(SplitValue, LineBreaksStartContLinesAndLongLinesGoOnInConcNeverNextToABlank)
{
    struct Case {
        const char* name;
        std::string text;
        size_t room;
        bool breaks;
        std::vector<ValueLine> lines;
    } cases[] = {
        {"short", "Hello world", 20, true, lines({{'F', "Hello world"}})},
        {"empty", "", 20, true, lines({{'F', ""}})},
        {"CR LF, LF and CR are one break each", "a\r\nb\nc\rd", 20, true,
         lines({{'F', "a"}, {'T', "b"}, {'T', "c"}, {'T', "d"}})},
        {"empty lines and a final break", "\r\na\r\n\r\nb\r\n", 20, true,
         lines({{'F', ""}, {'T', "a"}, {'T', ""}, {'T', "b"}, {'T', ""}})},
        {"a field keeps one line", "two\r\nlines", 20, false, lines({{'F', "two  lines"}})},
        {"cut where it fits", "abcdefghijklmno", 10, true, lines({{'F', "abcdefghij"}, {'C', "klmno"}})},
        // The cut after "aaaaa" would end a piece next to a blank: it moves
        // back a character, and the next cut is not at a blank either.
        {"never next to a blank", "aaaaa bbbbb", 6, true,
         lines({{'F', "aaaa"}, {'C', "a bbbb"}, {'C', "b"}})},
        {"nothing but blanks: cut where it fits", "a      b", 3, true,
         lines({{'F', "a  "}, {'C', "   "}, {'C', " b"}})},
        {"@ is escaped", "mail a@b", 20, true, lines({{'F', "mail a@@b"}})},
        {"an escaped @ is never cut in two", "abcde@", 6, true, lines({{'F', "abcde"}, {'C', "@@"}})},
        {"a calendar escape is kept", "@#DJULIAN@ 1700", 20, false, lines({{'F', "@#DJULIAN@ 1700"}})},
        {"characters are never cut", "\xC3\xA9\xC3\xA9\xC3\xA9", 5, true,
         lines({{'F', "\xC3\xA9\xC3\xA9"}, {'C', "\xC3\xA9"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitValue(c.text, c.room, c.breaks), c.lines);
    }
}

TEST(SplitValue, LinesJoinBackToTheTextAndFitTheirRoom)
{
    // Words of two or more characters ("@" and two-byte letters among
    // them) between single blanks or line breaks, now and then a run of
    // blanks, cut into lines of a few sizes: joined (CONT a break, CONC
    // nothing) and unescaped they give the text back, and no line is longer
    // than its room.  Where every window holds a place inside a word (no run
    // of blanks, room for four characters), no CONC cut has a blank beside it.
    uint32_t state = 12345;
    auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7fff; };
    const char* const kWords[] = {"word", "ab", "@x", "\xC3\xA9t", "long-one", "a@@b", "x\xC3\xA9\xC3\xA9"};
    const char* const kGaps[] = {" ", " ", " ", "\r\n", "\n", "   "};
    for (int round = 0; round < 300; ++round) {
        std::string text, expected;  // expected: every line break as CR LF
        bool runs = false;
        int n = int(next() % 80);
        for (int i = 0; i < n; ++i) {
            if (i) {
                std::string_view gap = kGaps[next() % std::size(kGaps)];
                runs = runs || gap == "   ";
                text += gap;
                expected += gap == "\n" ? "\r\n" : gap;
            }
            std::string_view word = kWords[next() % std::size(kWords)];
            text += word;
            expected += word;
        }
        for (size_t room : {4u, 9u, 30u, 248u}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", room " + std::to_string(room));
            std::vector<ValueLine> got = splitValue(text, room, true);
            std::string joined;
            for (size_t i = 0; i < got.size(); ++i) {
                const ValueLine& v = got[i];
                EXPECT_LE(v.text.size(), room);
                if (v.kind == ValueLine::kCont)
                    joined += "\r\n";
                if (v.kind == ValueLine::kConc && !runs && room >= 9) {
                    EXPECT_NE(v.text.front(), ' ') << "'" << got[i - 1].text << "' + '" << v.text << "'";
                    EXPECT_NE(got[i - 1].text.back(), ' ')
                        << "'" << got[i - 1].text << "' + '" << v.text << "'";
                }
                joined += v.text;
            }
            std::string unescaped;
            for (size_t i = 0; i < joined.size(); ++i) {
                unescaped += joined[i];
                if (joined[i] == '@' && i + 1 < joined.size() && joined[i + 1] == '@')
                    ++i;
            }
            ASSERT_EQ(unescaped, expected);
        }
    }
}

TEST(GedcomWriter, WritesCrLfLinesCleanValuesAndNotes)
{
    std::string path = tempPath();
    io::FileSystem& fs = io::fileSystem();
    int h = fs.open(path, io::OpenMode::CreateTruncate);
    ASSERT_GE(h, 0);
    {
        GedcomWriter w(h);
        writeHeader(w, "The Smiths @ York");
        w.field(1, "NAME", "Zo\xEB /M\xFCller/");
        w.field(2, "PLAC", "two\nlines");
        w.field(1, "BIRT", "");
        w.field(2, "PLAC", std::string(250, 'p'));
        w.note(1, "Hello world\r\nagain");
        writeTrailer(w);
        EXPECT_TRUE(w.flush());
    }
    fs.close(h);
    EXPECT_EQ(readAll(path), "0 HEAD\r\n1 SOUR KINFOLD3.0\r\n1 DEST ANSTFILE\r\n1 SUBM @SUBM@\r\n"
                             "1 GEDC\r\n2 VERS 5.5.1\r\n2 FORM LINEAGE-LINKED\r\n1 CHAR UTF-8\r\n"
                             "0 @SUBM@ SUBM\r\n1 NAME The Smiths @@ York\r\n"
                             "1 NAME Zo\xC3\xAB /M\xC3\xBCller/\r\n"
                             "2 PLAC two lines\r\n"
                             "1 BIRT\r\n"
                             // 255 bytes at most: "2 PLAC " and 248 characters, then CONC.
                             "2 PLAC " +
                                 std::string(248, 'p') +
                                 "\r\n3 CONC pp\r\n"
                                 "1 NOTE Hello world\r\n2 CONT again\r\n"
                                 "0 TRLR\r\n");
    unlink(path.c_str());
}

TEST(GedcomWriter, AFailedWriteIsReportedAndStopsWriting)
{
    std::string path = tempPath();
    io::FaultyFileSystem faulty;
    faulty.addRule({io::FaultyFileSystem::Op::Write, path, 0, 1, io::FaultyFileSystem::Effect::Short, 3});
    io::ScopedFileSystem scope(faulty);
    int h = io::fileSystem().open(path, io::OpenMode::CreateTruncate);
    ASSERT_GE(h, 0);
    GedcomWriter w(h);
    writeHeader(w, "");
    EXPECT_FALSE(w.flush());
    w.line("0 TRLR");
    EXPECT_FALSE(w.flush());
    EXPECT_TRUE(w.failed());
    io::fileSystem().close(h);
    unlink(path.c_str());
}

TEST(EventTypes, TagsAreFourBytesAndShortTagsReadAsPadded)
{
    EXPECT_EQ(genealogy::kEventTypes.size(), 31u);
    EXPECT_EQ(genealogy::EventTypeName("DIV "), "Divorce");
    EXPECT_EQ(genealogy::EventTypeName("DIV"), "Divorce");
    EXPECT_EQ(genealogy::EventTypeName("DIVF"), "Divorce Filing");
    EXPECT_EQ(genealogy::EventTypeName("BAPL"), "Baptism - LDS");
    EXPECT_EQ(genealogy::EventTypeName("BAPMX"), "Baptism");
    EXPECT_EQ(genealogy::EventTypeName("bapm"), "");
    EXPECT_EQ(genealogy::EventTypeName("OCCU"), "");
}
