// Character sets of GEDCOM files.  The importer turns a file's bytes into
// UTF-8 before it splits lines, so everything stored is UTF-8; the exporter
// writes UTF-8 and reads stored values that are not valid UTF-8 (written by
// older databases) as Windows-1252.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "genealogy/textout.h"

namespace kinfold::gedcom {

enum class Encoding {
    Utf8,         // UTF-8; bytes that are not valid UTF-8 are read as Windows-1252
    Utf16LE,      // UTF-16, little-endian
    Utf16BE,      // UTF-16, big-endian
    Ansel,        // the library character set of the GEDCOM standard
    Windows1252,  // ANSI
    Unknown,      // no or an unknown declaration: UTF-8 when the whole text is, else Windows-1252
};

struct DetectedEncoding {
    Encoding encoding;
    size_t bomLength;  // bytes of byte-order mark at the start of the file
    // The header's declaration when the bytes overruled it (see
    // detectEncoding), as written; empty otherwise.
    std::string overruled;
};

// Chooses the encoding of a whole file: a byte-order mark decides first
// (UTF-8, UTF-16 LE or BE); a file that starts with "0" and a zero byte (or
// the other way round) is UTF-16 without a mark; otherwise the header's
// "1 CHAR" line (UTF-8, UNICODE, ANSEL, ANSI, ASCII, ...), read from the
// lines before the header's end.  A file that declares ANSEL, ANSI or ASCII
// but whose bytes are valid UTF-8 with at least one multi-byte sequence is
// UTF-8: programs that write UTF-8 under an old declaration are common, and
// such bytes are almost never meant as pairs of 8-bit characters.
DetectedEncoding detectEncoding(std::string_view file);

// detectEncoding in two steps, for a file read in pieces.  First what the
// start of the file says: the byte-order mark, the zero bytes of UTF-16, or
// the header's CHAR line.  `start` is the beginning of the file, `whole`
// true when it is all of it.  False when `start` ends before the header
// does, and a longer start must be given.
struct EncodingStart {
    Encoding encoding = Encoding::Unknown;
    size_t bomLength = 0;
    std::string declared;    // the CHAR line's value
    bool eightBit = false;   // ANSEL, ANSI or ASCII declared
    bool needsScan = false;  // the answer depends on every byte (see finishDetection)
};
bool detectEncodingStart(std::string_view start, bool whole, EncodingStart& out);

// What a scan of every byte of a file tells: whether the whole text is
// valid UTF-8 and whether it holds a byte above 127.  Fed the file in
// pieces of any size, in order.
class Utf8Scan {
public:
    void add(std::string_view piece);
    // After the last piece.
    bool valid() const { return m_valid && m_carry.empty(); }
    bool multiByte() const { return m_multiByte; }

private:
    std::string m_carry;  // the start of a sequence the last piece cut
    bool m_valid = true;
    bool m_multiByte = false;
};

// The encoding detectEncoding chooses, from the start and, when
// `start.needsScan`, the scan of the whole file.  An Unknown encoding is
// resolved: UTF-8 when the whole text is valid UTF-8, else Windows-1252.
DetectedEncoding finishDetection(const EncodingStart& start, const Utf8Scan* scan);

// The file's text (after its byte-order mark) in UTF-8.  Never fails: bytes
// that cannot be decoded become U+FFFD or, in UTF-8 text, are read as
// Windows-1252.  `text` is left empty and `file` is used unchanged when it
// is valid UTF-8 already (`converted` false), which saves a copy of a large
// file.
struct DecodedText {
    std::string text;
    bool converted = false;
};
DecodedText decodeToUtf8(std::string_view file, Encoding encoding);

// decodeToUtf8 on a file in pieces: the concatenated output of the pieces is
// the UTF-8 text decodeToUtf8 gives for the whole file (an Unknown encoding
// resolved by finishDetection first).  A character whose bytes a piece
// cuts (a UTF-8 or UTF-16 sequence, ANSEL diacritics before their letter)
// waits for the next piece.
class PieceDecoder {
public:
    explicit PieceDecoder(Encoding encoding) : m_encoding(encoding) {}
    // Appends the text of `in` to `out` and returns how many bytes of `in`
    // it used; the rest must begin the next piece.  With `last` (the end of
    // the file) every byte is used.
    size_t decode(std::string_view in, bool last, std::string& out) const;

private:
    Encoding m_encoding;
};

inline bool isValidUtf8(std::string_view s) { return genealogy::IsValidUtf8(s); }

// `s` read as Windows-1252, in UTF-8.
inline std::string windows1252ToUtf8(std::string_view s) { return genealogy::Windows1252ToUtf8(s); }

// `s` itself when it is valid UTF-8, else `s` read as Windows-1252.
inline std::string storedToUtf8(std::string_view s) { return genealogy::StoredTextToUtf8(s); }

// Appends the UTF-8 form of code point `cp` (U+FFFD for surrogates and
// values above U+10FFFF).
void appendUtf8(std::string& out, char32_t cp);

}  // namespace kinfold::gedcom
