// Writing GEDCOM text: every line ends with CR LF, values are UTF-8 (stored
// values that are not valid UTF-8 are read as Windows-1252), and notes are
// split into lines of about 70 characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kinfold::gedcom {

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

    // Writes `text` and CR LF, as it is.
    void line(std::string_view text);
    // Writes "LEVEL TAG" when value is empty, else "LEVEL TAG VALUE"; the
    // value is made valid UTF-8 and any CR or LF in it becomes a blank, so
    // that a stored value can never break the file into extra lines.
    void field(int level, std::string_view tag, std::string_view value);
    // "1 NOTE " and "2 CONT " lines of a note (see splitNote).
    void note(std::string_view text);

    // Writes what is buffered; false when any write failed.
    bool flush();
    bool failed() const { return m_failed; }
    uint64_t bytesWritten() const { return m_offset; }

private:
    void append(std::string_view s);

    int m_handle;
    std::string m_buffer;
    uint64_t m_offset = 0;
    bool m_failed = false;
};

// Splits a note into the values of its NOTE line and its CONT lines.  Line
// breaks become blanks.  A chunk is a window of at most 70 characters (code
// points, so a chunk never ends inside a UTF-8 sequence), widened by the
// blanks of line breaks right after it, and it ends before the last blank of
// its window, which then begins the next chunk; only a window with no blank
// after its first character is cut at 70.  Concatenating the chunks gives the
// note with its line breaks replaced by blanks.
std::vector<std::string> splitNote(std::string_view text);

// The header lines of an export ("0 HEAD" ... "1 CHAR UTF-8") and the trailer.
void writeHeader(GedcomWriter& w);
void writeTrailer(GedcomWriter& w);

}  // namespace kinfold::gedcom
