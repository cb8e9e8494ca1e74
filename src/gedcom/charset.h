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

inline bool isValidUtf8(std::string_view s) { return genealogy::IsValidUtf8(s); }

// `s` read as Windows-1252, in UTF-8.
inline std::string windows1252ToUtf8(std::string_view s) { return genealogy::Windows1252ToUtf8(s); }

// `s` itself when it is valid UTF-8, else `s` read as Windows-1252.
inline std::string storedToUtf8(std::string_view s) { return genealogy::StoredTextToUtf8(s); }

// Appends the UTF-8 form of code point `cp` (U+FFFD for surrogates and
// values above U+10FFFF).
void appendUtf8(std::string& out, char32_t cp);

}  // namespace kinfold::gedcom
