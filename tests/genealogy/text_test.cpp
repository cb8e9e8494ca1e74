// The parts of the data layer that need no table: the string table, the
// message helpers and their terminal answers, id and position texts, output
// text, list placement and backup suffixes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../support/recording_messages.h"
#include "genealogy/convert.h"
#include "genealogy/individualid.h"
#include "genealogy/queries.h"
#include "genealogy/recordbuffer.h"
#include "genealogy/strings.h"
#include "genealogy/terminalmessages.h"
#include "genealogy/textout.h"

using namespace kinfold::genealogy;
using kinfold::test::RecordingMessages;

TEST(StringTable, MessagesByNumber)
{
    // Numbers that are not in the table, inside its range or next to it, give an empty string and
    // no failure.
    struct Case {
        int id;
        const char* text;
    } cases[] = {
        {302, "ReAlloc Failed"},
        {305, "Re-Index Failed. Exit and restart KINFOLD."},
        {306, "Database has been re-indexed"},
        {307, "Database not open"},
        {310, " Warning "},
        {322, "Couldn't create the data files.  Check the DBPath in the WIN.INI file."},
        {331, "Conversion complete."},
        {343, "Converting 3x data to 4x format."},
        {349, " Information "},
        {350, "No common ancestor was found."},
        {301, ""},  // not in the table
        {308, ""},
        {351, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(LoadString(c.id), c.text);
    }
    // The long question is checked at both ends, which leaves its middle part unchecked here.
    EXPECT_TRUE(LoadString(336).starts_with("The data files must be converted to the 4.x format"));
    EXPECT_TRUE(LoadString(336).ends_with("files. Refer to the READ.ME file.\n"
                                          "Do you want to make the conversion now?"));
}

TEST(MessageBoxId, CutsTextAndCaptionAndReturnsTheAnswer)
{
    RecordingMessages rec;
    ScopedUserMessages scope(rec);
    // The recorder hands out queued answers first. The queue is empty at the second box, which
    // then gets Ok.
    rec.answers.push_back(Answer::Yes);
    EXPECT_EQ(MessageBoxId(336, 310, {Buttons::YesNo, Icon::Warning, 1}), Answer::Yes);
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].text, LoadString(336));
    EXPECT_EQ(rec.boxes[0].caption, " Warning ");
    // Both numbers are unknown, so text and caption are empty, but the box is still shown and
    // answered.
    EXPECT_EQ(MessageBoxId(999, 998, {}), Answer::Ok);
    EXPECT_EQ(rec.boxes[1].text, "");
    EXPECT_EQ(rec.boxes[1].caption, "");
}

TEST(ReportDbError, ShowsTheMessageThenTheIsamMessageAndMayAskToQuit)
{
    RecordingMessages rec;
    ScopedUserMessages scope(rec);
    // With an ISAM error set, a report shows two boxes: its own message and then the ISAM one.
    // With the error back at 0 the second report shows one, which makes three in all.
    kinfold::isam::isamerrno = kinfold::isam::kIsamCbtError;
    ReportDbError(kMsgDeleteFailed, false);
    kinfold::isam::isamerrno = 0;
    // The second argument asks for the quit request. Just this call passes true, hence the single
    // code 1 below.
    ReportDbError(kMsgLocalLockFailed, true);
    ASSERT_EQ(rec.boxes.size(), 3u);
    EXPECT_EQ(rec.boxes[0].text, "Delete failed");
    EXPECT_EQ(rec.boxes[1].text, "Error from cbt level");
    EXPECT_EQ(rec.boxes[2].text, "LocalLock Failed");
    for (const auto& b : rec.boxes) {
        EXPECT_EQ(b.caption, " ERROR!! ");
        EXPECT_EQ(b.style.icon, Icon::Stop);
    }
    EXPECT_EQ(rec.quitCodes, std::vector<int>{1});

    // A null table is reported like any other database error and asks to quit as well, which
    // brings the codes to two.
    EXPECT_EQ(CheckTableOpen(nullptr), 0);
    EXPECT_EQ(rec.boxes.back().text, "Database not open");
    EXPECT_EQ(rec.quitCodes.size(), 2u);
}

// Reads what a FILE* received.
static std::string contents(std::FILE* f)
{
    // The stream stands behind what was written to it. Going back to the start is needed to read
    // it, and C also demands a repositioning between writing and reading.
    std::rewind(f);
    std::string s;
    char buf[256];
    size_t n;
    // The count is passed along because the buffer has no terminator.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    return s;
}

TEST(TerminalMessages, QuestionsAreAnsweredByTheFlagBoxesGoToErrHintsToOut)
{
    struct Case {
        // Stands for a user who answers yes to everything. Without it a question gets the answer
        // that changes nothing, No or Cancel; a box with just an Ok button returns Ok either way.
        bool yes;
        Buttons buttons;
        Answer expected;
    } cases[] = {
        {false, Buttons::YesNo, Answer::No},       {true, Buttons::YesNo, Answer::Yes},
        {false, Buttons::OkCancel, Answer::Cancel}, {true, Buttons::OkCancel, Answer::Ok},
        {false, Buttons::Ok, Answer::Ok},          {true, Buttons::Ok, Answer::Ok},
    };
    for (const Case& c : cases) {
        // Gives each pair of button set and flag a number of its own in a failure message.
        SCOPED_TRACE(int(c.buttons) * 2 + c.yes);
        // Temporary files stand in for the two streams, so that each can be read back on its own.
        // They vanish when they are closed.
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        TerminalMessages t(c.yes, out, err);
        EXPECT_EQ(t.showMessage("Question?", " Warning ", {c.buttons, Icon::Warning, 1}),
                  c.expected);
        t.showHint("Hint.");
        // An exact comparison: a trace of the question in this stream would fail it.
        EXPECT_EQ(contents(out), "Hint.\n");
        EXPECT_TRUE(contents(err).starts_with("Question?\n"));
        std::fclose(out);
        std::fclose(err);
    }
    TerminalMessages t(false, stdout, stderr);
    t.requestQuit(1);
    t.requestQuit(0);
    EXPECT_TRUE(t.quitRequested());
    // The later request with 0 does not replace the code 1 of the first.
    EXPECT_EQ(t.quitCode(), 1);
}

// Texts are compared character by character, so numeric order holds while all ids have the same
// width. A ninth digit ends that: "100000000" starts with '1' and sorts before "99999999".
TEST(IndividualId, TextFormSortsAsNumbers)
{
    EXPECT_EQ(FormatIndividualId(0), "       0");
    EXPECT_EQ(FormatIndividualId(9), "       9");
    EXPECT_EQ(FormatIndividualId(10), "      10");
    EXPECT_EQ(FormatIndividualId(kMaxIndividualId), "99999999");
    EXPECT_LT(FormatIndividualId(9), FormatIndividualId(10));
    EXPECT_LT(FormatIndividualId(99999998), FormatIndividualId(kMaxIndividualId));
    // A ninth digit breaks the order: the reason for the limit.
    EXPECT_LT(FormatIndividualId(100000000), FormatIndividualId(kMaxIndividualId));
}

TEST(IndividualId, Parsing)
{
    // The two parsers differ on leading spaces: a stored id has them as filling, while an id given
    // as an argument must consist of digits alone. Both refuse signs, trailing letters, empty
    // texts and more than eight digits; leading zeros are accepted, so "0042" is 42.
    struct Case {
        const char* text;
        std::optional<IndividualId> stored;    // ParseIndividualId
        std::optional<IndividualId> argument;  // ParseIdArgument
    } cases[] = {
        {"       0", 0, std::nullopt},
        {"      10", 10, std::nullopt},
        {"7", 7, 7},
        {"0042", 42, 42},
        {"99999999", 99999999, 99999999},
        {"100000000", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"        ", std::nullopt, std::nullopt},
        {"  1 2", std::nullopt, std::nullopt},
        {"12a", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"+1", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseIndividualId(c.text), c.stored);
        EXPECT_EQ(ParseIdArgument(c.text), c.argument);
    }
}

TEST(Positions, ReadAsAtoiAndPlacedAsTheFamilyViewPlacesThem)
{
    // Like atoi, the reading skips leading spaces and stops at the first character that does not
    // belong to the number, so "2x" is 2 and "abc" is 0. A number too large for an int becomes the
    // largest int.
    struct PosCase {
        const char* text;
        int value;
    } positions[] = {
        {"", 0}, {"       3", 3}, {"abc", 0}, {"2x", 2}, {"  -1", -1}, {"99999999999", 2147483647},
    };
    for (const PosCase& c : positions) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParsePosition(c.text), c.value);
    }
    EXPECT_EQ(FormatPosition(3), "       3");

    using Items = std::vector<std::pair<int, std::string>>;
    using Lines = std::vector<std::string>;
    // The results agree with inserting the items one after the other at their position, or at the
    // end while the list is still shorter. For 0, 2, 1: "a" goes in first, "c" finds one item and
    // goes to the end, and "b" goes in at 1 between them.
    struct Case {
        const char* name;
        Items items;  // in the order the walk meets them
        Lines shown;
    } cases[] = {
        {"stored 0, 2, 1", {{0, "a"}, {2, "c"}, {1, "b"}}, {"a", "b", "c"}},
        {"stored 5, 0: no gaps", {{5, "f"}, {0, "a"}}, {"a", "f"}},
        {"equal positions: the later first", {{0, "first"}, {0, "second"}}, {"second", "first"}},
        {"empty positions count as 0", {{0, "x"}, {0, "y"}, {1, "z"}}, {"y", "z", "x"}},
        {"negative is far beyond the end", {{-1, "last"}, {0, "a"}}, {"a", "last"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlaceAtPositions(c.items), c.shown);
    }
}

TEST(TextOut, StoredTextBecomesOneLineOfUtf8)
{
    // Text that is valid UTF-8 stays as it is; otherwise each byte is taken as windows-1252. So
    // the surrogate bytes ED A0 80 become three characters, the last of them the euro sign.
    // Escaping comes after the conversion and keeps tabs and line ends out of the output line.
    struct Case {
        const char* name;
        std::string stored;
        std::string shown;
    } cases[] = {
        {"ascii", "Smith", "Smith"},
        {"utf-8 kept", "M\xC3\xBCller", "M\xC3\xBCller"},
        {"windows-1252 e acute", "Ren\xE9", "Ren\xC3\xA9"},
        {"windows-1252 euro and quotes", "\x80 \x93x\x94", "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
        {"undefined byte", "\x81", "\xC2\x81"},
        {"overlong is not utf-8", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"surrogate is not utf-8", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        {"cut sequence is not utf-8", "ab\xE2\x82", "ab\xC3\xA2\xE2\x80\x9A"},
        {"escapes", "a\\b\tc\rd\ne", "a\\\\b\\tc\\rd\\ne"},
        {"escapes after conversion", "\xE9\n", "\xC3\xA9\\n"},
        {"utf-8 kept around escapes", "M\xC3\xBCller\\\t", "M\xC3\xBCller\\\\\\t"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DisplayText(c.stored), c.shown);
        // Whatever bytes were stored, the result must be valid, which the undefined byte 0x81 puts
        // to the test.
        EXPECT_TRUE(IsValidUtf8(DisplayText(c.stored)));
        // Appending gives the same text after what the line already holds.
        std::string line = "x\t";
        AppendDisplayText(line, c.stored);
        EXPECT_EQ(line, "x\t" + c.shown);
    }
    // A four-byte sequence, the longest form UTF-8 has, is accepted.
    EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80"));
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
}

TEST(BackupSuffix, ReversedDigitsFirstThree)
{
    // The digits are written from the last to the first, 0987654321, and cut after three. Numbers
    // with fewer digits give a shorter suffix, as 45 gives "54".
    EXPECT_EQ(BackupSuffix(1234567890), "098");
    EXPECT_EQ(BackupSuffix(1700000123), "321");
    EXPECT_EQ(BackupSuffix(45), "54");
    EXPECT_EQ(BackupSuffix(0), "0");
}

TEST(TextBlocks, SizesFollowTheString)
{
    TextBlock b;
    // Resizing does not allocate: a block has to be allocated before it can hold text.
    EXPECT_FALSE(ResizeRecordField(b, 10));  // the zero handle stays as it is
    EXPECT_FALSE(b.allocated());
    ASSERT_TRUE(b.allocate(3));
    SetTextHandle(b, "abc");
    // The size is the length of the string plus 2, so 5 for "abc" and 7 once "de" is appended.
    EXPECT_EQ(b.size(), 5u);
    AppendTextHandle(b, "de");
    EXPECT_EQ(b.str(), "abcde");
    EXPECT_EQ(b.size(), 7u);
    SetTextHandle(b, "");
    EXPECT_EQ(b.str(), "");
    EXPECT_EQ(b.size(), 2u);
    TextBlock c;
    ASSERT_TRUE(c.allocate(3));
    // The target takes the size that the text needs, 2 for an empty string, and does not keep its
    // own earlier one.
    CopyTextHandle(c, b);
    EXPECT_EQ(c.size(), 2u);
}
