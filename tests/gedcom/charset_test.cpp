// Choosing and decoding the character set of a GEDCOM file.
#include "gedcom/charset.h"

#include <gtest/gtest.h>

#include <string>

using namespace kinfold::gedcom;

namespace {

// Runs detection and decoding in the order a file needs them: the byte order mark is cut off
// first, so it can't turn up in the text. When the decoder reports nothing converted, the body's
// own bytes are the result and t.text is not looked at.
std::string decodeFile(const std::string& file)
{
    DetectedEncoding d = detectEncoding(file);
    std::string_view body = std::string_view(file).substr(d.bomLength);
    DecodedText t = decodeToUtf8(body, d.encoding);
    return t.converted ? t.text : std::string(body);
}

// Builds the bytes from shifts, so the result doesn't depend on the host's byte order. Code units
// are written as they come: U+1F333 is already the pair D83C DF33, and a lone surrogate passes
// through for the decoder to deal with.
std::string utf16(const std::u16string& s, bool bigEndian, bool bom)
{
    std::string out;
    auto put = [&](char16_t u) {
        char hi = char(u >> 8), lo = char(u & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    };
    // The mark takes the same path as the text, so it comes out as FE FF in big-endian order and
    // FF FE in little-endian order.
    if (bom)
        put(0xFEFF);
    for (char16_t u : s)
        put(u);
    return out;
}

}  // namespace

TEST(Charset, ChoosesTheEncodingByMarkAndCharLine)
{
    // The bare UTF-16 row gives its length of 4, because a string built from a plain literal ends
    // at the first zero byte. A CHAR line counts only at level 1 and before the next level-0
    // record; otherwise the result is Unknown, as for ASCII.
    struct Case {
        const char* name;
        std::string file;
        Encoding encoding;
        size_t bom;
    } cases[] = {
        {"UTF-8 mark", "\xEF\xBB\xBF" "0 HEAD\r\n", Encoding::Utf8, 3},
        {"UTF-16 LE mark", "\xFF\xFE" "0\0", Encoding::Utf16LE, 2},
        {"UTF-16 BE mark", "\xFE\xFF" "\0" "0", Encoding::Utf16BE, 2},
        {"UTF-16 LE bare", std::string("0\0 \0", 4), Encoding::Utf16LE, 0},
        {"CHAR ANSEL", "0 HEAD\n1 SOUR X\n1 CHAR ANSEL\n0 TRLR\n", Encoding::Ansel, 0},
        {"CHAR ansi, indented", "0 HEAD\n  1  CHAR  ansi \n0 TRLR\n", Encoding::Windows1252, 0},
        {"CHAR UTF-8", "0 HEAD\r1 CHAR UTF-8\r", Encoding::Utf8, 0},
        {"CHAR ASCII", "0 HEAD\n1 CHAR ASCII\n", Encoding::Unknown, 0},
        {"no CHAR line", "0 HEAD\n1 SOUR X\n0 TRLR\n", Encoding::Unknown, 0},
        {"CHAR after the header", "0 HEAD\n0 @I1@ INDI\n1 CHAR ANSEL\n", Encoding::Unknown, 0},
        {"level-2 CHAR", "0 HEAD\n2 CHAR ANSEL\n", Encoding::Unknown, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetectedEncoding d = detectEncoding(c.file);
        EXPECT_EQ(d.encoding, c.encoding);
        EXPECT_EQ(d.bomLength, c.bom);
    }
}

TEST(Charset, DecodesEachEncodingToUtf8)
{
    // A declared UTF-8 doesn't bind the decoder: the single byte EB is not valid UTF-8, so it is
    // read as Windows-1252 and becomes C3 AB. The lone surrogate D800 becomes U+FFFD, and the y
    // after it survives.
    struct Case {
        const char* name;
        std::string file;
        std::string text;
    } cases[] = {
        {"UTF-8 with mark", "\xEF\xBB\xBF" "1 NAME Zo\xC3\xAB", "1 NAME Zo\xC3\xAB"},
        {"UTF-8 with stray Windows-1252 byte", "0 HEAD\n1 CHAR UTF-8\n1 NAME Zo\xEB",
         "0 HEAD\n1 CHAR UTF-8\n1 NAME Zo\xC3\xAB"},
        {"UTF-16 LE", utf16(u"0 HEAD\n1 NAME \u0141ukasz \U0001F333", false, true),
         "0 HEAD\n1 NAME \xC5\x81ukasz \xF0\x9F\x8C\xB3"},
        {"UTF-16 BE", utf16(u"1 NAME Dvo\u0159\u00E1k", true, true), "1 NAME Dvo\xC5\x99\xC3\xA1k"},
        {"UTF-16 lone surrogate", utf16(u"0 X\xD800y", false, true), "0 X\xEF\xBF\xBDy"},
        {"Windows-1252", "0 HEAD\n1 CHAR ANSI\n1 NAME M\xFCller \x80", "0 HEAD\n1 CHAR ANSI\n1 NAME M\xC3\xBCller \xE2\x82\xAC"},
        {"no declaration, valid UTF-8", "0 HEAD\n1 NAME \xC3\x85sa", "0 HEAD\n1 NAME \xC3\x85sa"},
        {"no declaration, not UTF-8", "0 HEAD\n1 NAME \xC5sa", "0 HEAD\n1 NAME \xC3\x85sa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeFile(c.file), c.text);
    }
}

TEST(Charset, AnselDiacriticsFollowTheirLetter)
{
    // ANSEL puts marks before their letter and Unicode after it, so a mark must wait for the next
    // character. Literals are split where a hex digit follows, since "\xE2e" would be read as one
    // escape.
    struct Case {
        const char* name;
        std::string ansel;
        std::string utf8;
    } cases[] = {
        {"acute composes", "\xE2" "e", "\xC3\xA9"},
        {"caron on capital", "Dvo\xE9r\xE2" "ak", "Dvo\xC5\x99\xC3\xA1k"},
        {"ring on capital A", "\xEA" "Angstr\xE8om", "\xC3\x85ngstr\xC3\xB6m"},
        {"two marks compose in turn", "\xE3\xF2" "a", "\xE1\xBA\xAD"},
        {"no precomposed letter", "\xE5q", "q\xCC\x84"},
        {"spacing letters", "\xA1ukasz \xB2 \xC7", "\xC5\x81ukasz \xC3\xB8 \xC3\x9F"},
        {"mark on a spacing letter", "\xE2\xB2", "\xC7\xBF"},
        {"mark before a line end stays on its line", "x\xE2\ny", "x\xCC\x81\ny"},
        {"mark at the end", "x\xE8", "x\xCC\x88"},
        {"unassigned byte", "a\x85" "b", "a\xEF\xBF\xBD" "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedText t = decodeToUtf8(c.ansel, Encoding::Ansel);
        EXPECT_EQ(t.text, c.utf8);
    }
}

TEST(Charset, StoredValuesThatAreNotUtf8AreReadAsWindows1252)
{
    EXPECT_EQ(storedToUtf8("Zo\xC3\xAB"), "Zo\xC3\xAB");
    EXPECT_EQ(storedToUtf8("Zo\xEB"), "Zo\xC3\xAB");
    EXPECT_EQ(storedToUtf8("\x93q\x94"), "\xE2\x80\x9Cq\xE2\x80\x9D");
    // Windows-1252 assigns no character to 81, so it maps to the control U+0081 rather than to
    // U+FFFD.
    EXPECT_EQ(storedToUtf8("\x81"), "\xC2\x81");
    // Overlong forms and encoded surrogates are not UTF-8.
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));
    // These bytes would encode U+110000, one past the last code point, U+10FFFF.
    EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));
    EXPECT_TRUE(isValidUtf8("plain ascii text longer than eight bytes \xF0\x9F\x8C\xB3"));
}
