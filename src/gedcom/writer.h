// Writing GEDCOM text: every line ends with CR LF, values are UTF-8 (stored
// values that are not valid UTF-8 are read as Windows-1252), "@" in a value
// is written "@@", and no line is longer than kMaxLineBytes: a longer value
// goes on in CONC lines, a note's line breaks start CONT lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kinfold::gedcom {

// The longest line the writer writes, in bytes and without its line end
// (the GEDCOM 5.5.1 limit, counted in bytes so that it holds whatever a
// reader counts).
inline constexpr size_t kMaxLineBytes = 255;

// Buffers lines and writes them through the file-system seam
// (kinfold::io::fileSystem()) to an open file handle, from offset 0.  After
// the first write that fails or moves fewer bytes than asked, nothing more is
// written and failed() stays true; callers check it once at the end.
class GedcomWriter {
public:
    explicit GedcomWriter(int handle);
    ~GedcomWriter();
    GedcomWriter(const GedcomWriter&) = delete;
    GedcomWriter& operator=(const GedcomWriter&) = delete;

    // Writes `text` and CR LF, as it is (lines the exporter builds itself:
    // pointers, tags without values).
    void line(std::string_view text);
    // Writes "LEVEL TAG" when value is empty, else "LEVEL TAG VALUE".  The
    // value is made valid UTF-8, any CR or LF in it becomes a blank (a field
    // other than a note holds one line), "@" is escaped, and what does not fit
    // on the line goes on in "LEVEL+1 CONC" lines.
    void field(int level, std::string_view tag, std::string_view value);
    // A note at `level` ("1 NOTE"): its line breaks start "LEVEL+1 CONT"
    // lines, and long lines go on in CONC lines.
    void note(int level, std::string_view text);

    // Writes what is buffered; false when any write failed.
    bool flush();
    bool failed() const { return m_failed; }
    // errno of the write that failed, 0 when it moved only part of its bytes
    // without saying why (or when nothing failed).
    int failedErrno() const { return m_errno; }
    uint64_t bytesWritten() const { return m_offset; }

private:
    void append(std::string_view s);
    void value(int level, std::string_view tag, std::string_view utf8, bool breaks);

    int m_handle;
    std::string m_buffer;
    uint64_t m_offset = 0;
    bool m_failed = false;
    int m_errno = 0;
};

// One line of a value written over several lines: the first holds the
// value's tag, every further one is CONT (a line break before it) or CONC
// (joined without anything between).
struct ValueLine {
    enum Kind { kFirst, kCont, kConc };
    Kind kind;
    std::string text;  // escaped, as written
    bool operator==(const ValueLine&) const = default;
};

// Splits UTF-8 text into the lines of one value.  With `breaks`, each line
// break (CR LF, LF or CR) starts a CONT line; without, it becomes a blank.
// "@" is written "@@", except in an escape sequence "@#...@" (a date's
// calendar), which is kept as it is.  A line whose escaped text is longer
// than `room` bytes is cut into CONC pieces of at most `room` bytes: never
// inside a character, an "@@" or an escape sequence, and never next to a
// blank (a cut that would leave a blank at the end of one piece or at the
// start of the next moves back by a character), so that readers that trim
// lines neither gain nor lose blanks; only a piece with no such place left
// is cut where it fits.  Empty text gives one empty first line.
std::vector<ValueLine> splitValue(std::string_view utf8, size_t room, bool breaks);

// `s` with every "@" written "@@", escape sequences "@#...@" kept.
std::string escapeAt(std::string_view s);

// The header of an export ("0 HEAD" ... "1 CHAR UTF-8") with the submitter
// record it names (`submitter` is its name; a default when empty), and the
// trailer.
void writeHeader(GedcomWriter& w, std::string_view submitter);
void writeTrailer(GedcomWriter& w);

// The submitter's name written when none is given.
inline constexpr std::string_view kDefaultSubmitter = "GEDCOM Records";

}  // namespace kinfold::gedcom
