// Reading GEDCOM text: splitting it into lines and a line into its level,
// cross-reference id, tag and value.  The text is UTF-8 already (see
// charset.h); every view returned points into it.
#pragma once

#include "gedcom/charset.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kinfold::gedcom {

// Level given to a line whose level is not a number: deeper than any record
// or block the importer looks at.
inline constexpr int kDeeperLevel = 99;

struct GedcomLine {
    int level = 0;
    std::string_view xref;  // "@I1@" with its signs, or empty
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

// Where the bytes of a file come from, for reading it in pieces.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `n` bytes from `offset`: fewer only at the end of the file; -1
    // when they cannot be read.
    virtual int64_t readAt(uint64_t offset, char* buf, size_t n) = 0;
    // The length of the file in bytes.
    virtual uint64_t size() const = 0;
};

// Bytes already in memory.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes) : m_bytes(bytes) {}
    int64_t readAt(uint64_t offset, char* buf, size_t n) override;
    uint64_t size() const override { return m_bytes.size(); }

private:
    std::string_view m_bytes;
};

// The size of the pieces a file is read in.
inline constexpr size_t kDefaultPieceSize = size_t(1) << 20;

// LineReader over a file read in pieces of `pieceSize` bytes from `start`
// (after its byte-order mark), each decoded to UTF-8 (see PieceDecoder):
// the same lines, numbered the same, as LineReader over the whole decoded
// text, while only the lines since the last release() are held.  A line, a
// line end of two characters or a character may cross the end of a piece.
// Every line returned stays valid until release() is called; a failed read
// ends the text there (failed() then says so).
class PieceLineReader {
public:
    PieceLineReader(ByteSource& source, uint64_t start, Encoding encoding,
                    size_t pieceSize = kDefaultPieceSize);

    bool next(std::string_view& line);
    // Lets go of the pieces that hold nothing of the last line returned.
    void release() { m_old.clear(); }

    uint64_t lineNumber() const { return m_lineNumber; }
    // Bytes of the file read so far.
    uint64_t offset() const { return m_fileOffset; }
    // How far into the file the lines returned so far reach: exact for a
    // file stored as UTF-8, an estimate from the decoded text otherwise;
    // never past the file's end.  Progress is shown by it, so a small file
    // read in one piece does not seem done at its first line.
    uint64_t consumed() const { return std::min(m_start + m_consumed, m_source.size()); }
    bool failed() const { return m_failed; }

private:
    // Appends the next piece's text; false at the end of the file.
    bool refill();

    ByteSource& m_source;
    PieceDecoder m_decoder;
    size_t m_pieceSize;
    uint64_t m_start;         // first byte of the text (after a byte-order mark)
    uint64_t m_fileOffset;    // next byte of the file to read
    uint64_t m_consumed = 0;  // decoded bytes of the lines returned, line ends included
    std::string m_raw;        // bytes read but not decoded yet
    // Each text on the heap and never moved: a short one keeps its bytes
    // inside the string object itself.
    std::unique_ptr<std::string> m_text = std::make_unique<std::string>();  // holds the next line
    size_t m_pos = 0;                                 // start of the next line in m_text
    std::vector<std::unique_ptr<std::string>> m_old;  // earlier texts, kept for the lines returned from them
    bool m_end = false;                               // every byte of the file is in m_text
    bool m_failed = false;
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

// True when `tag` begins with `name`, letters compared without regard to
// case ("FAMS" is FAM, "CHRA" is CHR).  Inline: the importer asks it for
// every line, mostly with a literal name.
inline bool tagIs(std::string_view tag, std::string_view name)
{
    if (tag.size() < name.size())
        return false;
    for (size_t k = 0; k < name.size(); ++k) {
        char a = tag[k], b = name[k];
        if (a >= 'A' && a <= 'Z')
            a = char(a + 32);
        if (b >= 'A' && b <= 'Z')
            b = char(b + 32);
        if (a != b)
            return false;
    }
    return true;
}

// Tags compared whole, letters without regard to case ("CONT" is not
// "CONTX").
inline bool tagEquals(std::string_view tag, std::string_view name)
{
    return tag.size() == name.size() && tagIs(tag, name);
}

}  // namespace kinfold::gedcom
