// Reading GEDCOM text: splitting it into lines and a line into its level,
// cross-reference id, tag and value.  The text is UTF-8 already (see
// charset.h); every view returned points into it.
#pragma once

#include <cstdint>
#include <string_view>

namespace kinfold::gedcom {

// Level given to a line whose level is not a number: deeper than any record
// or block the importer looks at.
inline constexpr int kDeeperLevel = 99;

struct GedcomLine {
    int level = 0;
    std::string_view xref;   // "@I1@" with its signs, or empty
    std::string_view tag;
    std::string_view value;  // leading blanks kept; a pointer value ends at its closing "@"
};

// Splits text into lines.  A line ends at CR LF, LF CR, CR or LF; a line
// is returned whole whatever its length, without its line end.
class LineReader {
public:
    explicit LineReader(std::string_view text) : m_text(text) {}

    // The next line; false at the end of the text.
    bool next(std::string_view& line);

    // Number of the line last returned, from 1.
    uint64_t lineNumber() const { return m_lineNumber; }
    // Bytes consumed so far.
    size_t offset() const { return m_pos; }

private:
    std::string_view m_text;
    size_t m_pos = 0;
    uint64_t m_lineNumber = 0;
};

// Parses one line.  Blanks (spaces, tabs) before the level and runs of them
// between level, cross-reference id and tag are tolerated; exactly one blank
// separates the tag from its value.  The level is the number the line starts
// with (kDeeperLevel when it does not start with a digit).  A value that
// begins with "@" and a character other than "@" or "#" is a pointer and ends
// at its closing "@"; "@@" (an escaped "@") and "@#" (an escape such as a
// date's calendar) begin text.  Returns false for a line that cannot be
// read: no blank after the level (an empty line included), or an "@" that
// opens a cross-reference id without closing it.
bool parseLine(std::string_view line, GedcomLine& out);

// True for a line of nothing but blanks (spaces, tabs), the empty line
// included: such lines carry nothing and are passed over.
bool isBlankLine(std::string_view line);

// True when `value` is a pointer ("@I1@"; parseLine cut it after its
// closing sign).
bool isPointer(std::string_view value);

// Tags compared whole, letters without regard to case ("CONT" is not
// "CONTX").
bool tagEquals(std::string_view tag, std::string_view name);

// True when `tag` begins with `name`, letters compared without regard to
// case ("FAMS" is FAM, "CHRA" is CHR).
bool tagIs(std::string_view tag, std::string_view name);

}  // namespace kinfold::gedcom
