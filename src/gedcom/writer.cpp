// The GEDCOM writer's text rules.
#include "gedcom/writer.h"

#include "btree/fileio.h"
#include "gedcom/charset.h"

#include <cstdio>

namespace kinfold::gedcom {

namespace {

constexpr size_t kFlushAt = 1 << 20;
constexpr size_t kNoteChunk = 70;

bool isUtf8Continuation(char c) { return (uint8_t(c) & 0xC0) == 0x80; }

// Index `count` code points after `from` (or the end of `s`).
size_t advanceCodePoints(std::string_view s, size_t from, size_t count)
{
    size_t i = from;
    while (count > 0 && i < s.size()) {
        ++i;
        while (i < s.size() && isUtf8Continuation(s[i]))
            ++i;
        --count;
    }
    return i;
}

}  // namespace

GedcomWriter::GedcomWriter(int handle) : m_handle(handle) { m_buffer.reserve(kFlushAt + 4096); }

GedcomWriter::~GedcomWriter() { flush(); }

void GedcomWriter::append(std::string_view s)
{
    m_buffer.append(s);
    if (m_buffer.size() >= kFlushAt)
        flush();
}

void GedcomWriter::line(std::string_view text)
{
    m_buffer.append(text);
    append("\r\n");
}

void GedcomWriter::field(int level, std::string_view tag, std::string_view value)
{
    char head[16];
    int n = std::snprintf(head, sizeof head, "%d ", level);
    m_buffer.append(head, size_t(n));
    m_buffer.append(tag);
    if (!value.empty()) {
        m_buffer += ' ';
        std::string v = storedToUtf8(value);
        for (char& c : v)
            if (c == '\r' || c == '\n')
                c = ' ';
        m_buffer.append(v);
    }
    append("\r\n");
}

void GedcomWriter::note(std::string_view text)
{
    bool first = true;
    for (const std::string& chunk : splitNote(storedToUtf8(text))) {
        m_buffer.append(first ? "1 NOTE " : "2 CONT ");
        m_buffer.append(chunk);
        append("\r\n");
        first = false;
    }
}

bool GedcomWriter::flush()
{
    if (m_failed) {
        m_buffer.clear();
        return false;
    }
    if (m_buffer.empty())
        return true;
    int64_t n = io::fileSystem().writeAt(m_handle, m_offset, m_buffer.data(), m_buffer.size());
    if (n != int64_t(m_buffer.size()))
        m_failed = true;
    else
        m_offset += m_buffer.size();
    m_buffer.clear();
    return !m_failed;
}

std::vector<std::string> splitNote(std::string_view note)
{
    std::string text(note);
    std::vector<std::string> chunks;
    size_t start = 0;
    const size_t n = text.size();
    for (;;) {
        // The stop position: the first line break, 70 characters on, or the
        // end of the text, whichever comes first.
        size_t limit = advanceCodePoints(text, start, kNoteChunk);
        size_t stop = start;
        while (stop < limit && text[stop] != '\r' && text[stop] != '\n')
            ++stop;
        // Line breaks there, and all that directly follow, become blanks.
        while (stop < n && (text[stop] == '\r' || text[stop] == '\n'))
            text[stop++] = ' ';
        size_t end = stop;
        if (stop >= n || text[stop] != ' ') {
            // Back to the last blank after start; none: the whole window.
            size_t k = stop;
            while (k > start + 1 && text[k - 1] != ' ')
                --k;
            if (k > start + 1)
                end = k - 1;
        }
        if (end == start)
            break;
        chunks.emplace_back(text, start, end - start);
        start = end;
    }
    return chunks;
}

void writeHeader(GedcomWriter& w)
{
    w.line("0 HEAD");
    w.line("1 SOUR KINFOLD3.0");
    w.line("1 DEST ANSTFILE");
    w.line("1 CHAR UTF-8");
}

void writeTrailer(GedcomWriter& w) { w.line("0 TRLR"); }

}  // namespace kinfold::gedcom
