// The writer's text rules: CR LF line ends, note splitting, value cleaning,
// header and trailer, and failing writes.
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

TEST(SplitNote, ChunksOfAtMostSeventyCharactersEndBeforeABlank)
{
    std::string x70(70, 'x'), x10(10, 'x');
    struct Case {
        const char* name;
        std::string note;
        std::vector<std::string> chunks;
    } cases[] = {
        {"two words", "Hello world", {"Hello", " world"}},
        {"line break becomes blanks", "Hello\r\nworld", {"Hello ", " world"}},
        {"150 characters without blanks", std::string(150, 'x'), {x70, x70, x10}},
        {"long word after a short one", "a " + std::string(100, 'y'),
         {"a", " " + std::string(69, 'y'), std::string(31, 'y')}},
        {"blank right at the window's end", std::string(70, 'z') + " end",
         {std::string(70, 'z'), " end"}},
        {"three words", "a b c", {"a b", " c"}},
        {"one word", "word", {"word"}},
        {"empty", "", {}},
        // 70 characters of two bytes each: the cut counts characters.
        {"non-ASCII letters", [] {
             std::string s;
             for (int i = 0; i < 75; ++i)
                 s += "\xC3\xA9";
             return s;
         }(),
         [] {
             std::string a, b;
             for (int i = 0; i < 70; ++i)
                 a += "\xC3\xA9";
             for (int i = 0; i < 5; ++i)
                 b += "\xC3\xA9";
             return std::vector<std::string>{a, b};
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> got = splitNote(c.note);
        EXPECT_EQ(got, c.chunks);
        std::string joined;
        for (const std::string& s : got)
            joined += s;
        std::string flat = c.note;
        for (char& ch : flat)
            if (ch == '\r' || ch == '\n')
                ch = ' ';
        EXPECT_EQ(joined, flat);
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
        writeHeader(w);
        w.field(1, "NAME", "Zo\xEB /M\xFCller/");
        w.field(2, "PLAC", "two\nlines");
        w.field(1, "BIRT", "");
        w.field(1, genealogy::kEventTypes[9].tag, "");
        w.note("Hello world");
        writeTrailer(w);
        EXPECT_TRUE(w.flush());
    }
    fs.close(h);
    EXPECT_EQ(readAll(path),
              "0 HEAD\r\n1 SOUR KINFOLD3.0\r\n1 DEST ANSTFILE\r\n1 CHAR UTF-8\r\n"
              "1 NAME Zo\xC3\xAB /M\xC3\xBCller/\r\n"
              "2 PLAC two lines\r\n"
              "1 BIRT\r\n"
              "1 DIV \r\n"
              "1 NOTE Hello\r\n2 CONT  world\r\n"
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
    writeHeader(w);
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
