// The GEDCOM writer's text rules.
#include "gedcom/writer.h"

#include "btree/fileio.h"
#include "gedcom/charset.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace kinfold::gedcom {

namespace {

constexpr size_t kFlushAt = 1 << 20;

bool isUtf8Continuation(char c)
{
    return (uint8_t(c) & 0xC0) == 0x80;
}

// Length of the escape sequence "@#...@" at s[i], 0 when none starts there.
size_t escapeSequenceAt(std::string_view s, size_t i)
{
    if (i + 1 >= s.size() || s[i] != '@' || s[i + 1] != '#')
        return 0;
    size_t close = s.find('@', i + 2);
    return close == std::string_view::npos ? 0 : close + 1 - i;
}

// The places where `line` may be cut: the boundaries of its units (a
// character, or a whole escape sequence), each with the escaped length of
// the text before it.
struct Boundary {
    size_t at;       // index in the line
    size_t escaped;  // bytes of line[0, at) once escaped
};

std::vector<Boundary> boundaries(std::string_view line)
{
    std::vector<Boundary> b;
    b.reserve(line.size() + 1);
    size_t i = 0, escaped = 0;
    b.push_back({0, 0});
    while (i < line.size()) {
        size_t n = escapeSequenceAt(line, i);
        size_t cost;
        if (n) {
            cost = n;
        } else if (line[i] == '@') {
            n = 1;
            cost = 2;
        } else {
            n = 1;
            while (i + n < line.size() && isUtf8Continuation(line[i + n]))
                ++n;
            cost = n;
        }
        i += n;
        escaped += cost;
        b.push_back({i, escaped});
    }
    return b;
}

// cutLine for a line without "@": every unit is one character and its
// escaped length is its length, so the places to cut are found on the bytes
// themselves instead of a list of every boundary.  The same pieces.
void cutPlainLine(std::string_view line, size_t room, ValueLine::Kind kind, std::vector<ValueLine>& out)
{
    // The start of the character before position `at` (a character start
    // after `first`).
    auto previous = [&](size_t at, size_t first) {
        do
            --at;
        while (at > first && isUtf8Continuation(line[at]));
        return at;
    };
    auto blankAround = [&](size_t at) { return line[at - 1] == ' ' || line[at] == ' '; };
    size_t first = 0;
    while (line.size() - first > room) {
        // The furthest place that fits, at least one character on.
        size_t fit = first + room;
        while (fit > first && isUtf8Continuation(line[fit]))
            --fit;
        if (fit == first) {
            fit = first + 1;
            while (fit < line.size() && isUtf8Continuation(line[fit]))
                ++fit;
            if (fit == line.size())
                break;  // one character longer than the room
        }
        size_t cut = fit;
        while (cut > first && blankAround(cut))
            cut = previous(cut, first);
        if (cut == first)
            cut = fit;  // nothing but blanks around every place: cut where it fits
        out.push_back({kind, std::string(line.substr(first, cut - first))});
        kind = ValueLine::kConc;
        first = cut;
    }
    out.push_back({kind, std::string(line.substr(first))});
}

// Cuts one line of text into pieces of at most `room` escaped bytes.
void cutLine(std::string_view line, size_t room, ValueLine::Kind kind, std::vector<ValueLine>& out)
{
    if (line.find('@') == std::string_view::npos)
        return cutPlainLine(line, room, kind, out);
    std::vector<Boundary> b = boundaries(line);
    size_t first = 0;  // index into b of the piece's start
    const size_t last = b.size() - 1;
    auto blankAround = [&](size_t k) {
        size_t at = b[k].at;
        return line[at - 1] == ' ' || line[at] == ' ';
    };
    while (b[last].escaped - b[first].escaped > room) {
        // The furthest boundary that fits, at least one unit on.
        size_t fit = first + 1;
        while (fit + 1 <= last && b[fit + 1].escaped - b[first].escaped <= room)
            ++fit;
        if (fit == last)
            break;  // one unit (an escape sequence) longer than the room
        size_t cut = fit;
        while (cut > first && blankAround(cut))
            --cut;
        if (cut == first)
            cut = fit;  // nothing but blanks around every place: cut where it fits
        out.push_back({kind, escapeAt(line.substr(b[first].at, b[cut].at - b[first].at))});
        kind = ValueLine::kConc;
        first = cut;
    }
    out.push_back({kind, escapeAt(line.substr(b[first].at))});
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

namespace {

// "LEVEL " in `out`; its length.
int levelText(char (&out)[16], int level)
{
    if (level >= 0 && level <= 9) {  // every level the exporter writes
        out[0] = char('0' + level);
        out[1] = ' ';
        return 2;
    }
    return std::snprintf(out, sizeof out, "%d ", level);
}

// The first CR or LF in `s` from `from` on, npos when none.  (The standard
// find_first_of asks the set once per character: slow on long notes.)
size_t lineBreak(std::string_view s, size_t from)
{
    for (size_t i = from; i < s.size(); ++i)
        if (s[i] == '\r' || s[i] == '\n')
            return i;
    return std::string_view::npos;
}

// Whether `s` holds an "@", a CR or an LF.
bool hasAtOrBreak(std::string_view s)
{
    for (char c : s)
        if (c == '@' || c == '\r' || c == '\n')
            return true;
    return false;
}

// Whether every line of `s` (split at CR LF, CR or LF) is at most `room`
// bytes long.
bool linesFit(std::string_view s, size_t room)
{
    for (size_t i = 0;;) {
        size_t end = lineBreak(s, i);
        if ((end == std::string_view::npos ? s.size() : end) - i > room)
            return false;
        if (end == std::string_view::npos)
            return true;
        i = end + (s[end] == '\r' && end + 1 < s.size() && s[end + 1] == '\n' ? 2 : 1);
    }
}

}  // namespace

void GedcomWriter::value(int level, std::string_view tag, std::string_view utf8, bool breaks)
{
    char head[16], next[16];
    int n = levelText(head, level);
    int m = levelText(next, level + 1);
    // "LEVEL TAG " on the first line, "LEVEL+1 CONC " on the others.
    size_t prefix = std::max(size_t(n) + tag.size() + 1, size_t(m) + 5);
    size_t room = kMaxLineBytes > prefix ? kMaxLineBytes - prefix : 1;
    if (utf8.size() <= room && !hasAtOrBreak(utf8)) {
        // Most values: one line, nothing to escape, break or cut.
        m_buffer.append(head, size_t(n));
        m_buffer.append(tag);
        if (!utf8.empty()) {
            m_buffer += ' ';
            m_buffer.append(utf8);
        }
        append("\r\n");
        return;
    }
    if (breaks && utf8.find('@') == std::string_view::npos && linesFit(utf8, room)) {
        // A note whose lines all fit: one line each, as splitValue gives
        // them, without making them first.
        bool first = true;
        for (size_t i = 0;;) {
            size_t end = lineBreak(utf8, i);
            std::string_view text =
                utf8.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
            if (first) {
                m_buffer.append(head, size_t(n));
                m_buffer.append(tag);
            } else {
                m_buffer.append(next, size_t(m));
                m_buffer.append("CONT");
            }
            if (!text.empty()) {
                m_buffer += ' ';
                m_buffer.append(text);
            }
            append("\r\n");
            if (end == std::string_view::npos)
                return;
            i = end + (utf8[end] == '\r' && end + 1 < utf8.size() && utf8[end + 1] == '\n' ? 2 : 1);
            first = false;
        }
    }
    for (const ValueLine& v : splitValue(utf8, room, breaks)) {
        if (v.kind == ValueLine::kFirst) {
            m_buffer.append(head, size_t(n));
            m_buffer.append(tag);
        } else {
            m_buffer.append(next, size_t(m));
            m_buffer.append(v.kind == ValueLine::kCont ? "CONT" : "CONC");
        }
        if (!v.text.empty()) {
            m_buffer += ' ';
            m_buffer.append(v.text);
        }
        append("\r\n");
    }
}

// Stored text as storedToUtf8 reads it, copied only when it is not UTF-8.
void GedcomWriter::field(int level, std::string_view tag, std::string_view text)
{
    if (isValidUtf8(text))
        value(level, tag, text, false);
    else
        value(level, tag, windows1252ToUtf8(text), false);
}

void GedcomWriter::note(int level, std::string_view text)
{
    if (isValidUtf8(text))
        value(level, "NOTE", text, true);
    else
        value(level, "NOTE", windows1252ToUtf8(text), true);
}

bool GedcomWriter::flush()
{
    if (m_failed) {
        m_buffer.clear();
        return false;
    }
    if (m_buffer.empty())
        return true;
    errno = 0;
    int64_t n = io::fileSystem().writeAt(m_handle, m_offset, m_buffer.data(), m_buffer.size());
    if (n != int64_t(m_buffer.size())) {
        m_failed = true;
        m_errno = n < 0 ? errno : 0;
    } else {
        m_offset += m_buffer.size();
    }
    m_buffer.clear();
    return !m_failed;
}

std::string escapeAt(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + 4);
    for (size_t i = 0; i < s.size();) {
        if (size_t n = escapeSequenceAt(s, i)) {
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        if (s[i] == '@')
            out += '@';
        out += s[i++];
    }
    return out;
}

std::vector<ValueLine> splitValue(std::string_view s, size_t room, bool breaks)
{
    std::vector<ValueLine> out;
    if (room == 0)
        room = 1;
    if (!breaks) {
        std::string flat(s);
        for (char& c : flat)
            if (c == '\r' || c == '\n')
                c = ' ';
        cutLine(flat, room, ValueLine::kFirst, out);
        return out;
    }
    ValueLine::Kind kind = ValueLine::kFirst;
    size_t i = 0;
    for (;;) {
        size_t end = lineBreak(s, i);
        cutLine(s.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i), room, kind,
                out);
        if (end == std::string_view::npos)
            break;
        // CR LF is one line break; a lone CR or LF is one too.
        i = end + (s[end] == '\r' && end + 1 < s.size() && s[end + 1] == '\n' ? 2 : 1);
        kind = ValueLine::kCont;
    }
    return out;
}

void writeHeader(GedcomWriter& w, std::string_view submitter)
{
    w.line("0 HEAD");
    w.line("1 SOUR KINFOLD3.0");
    w.line("1 DEST ANSTFILE");
    w.line("1 SUBM @SUBM@");
    w.line("1 GEDC");
    w.line("2 VERS 5.5.1");
    w.line("2 FORM LINEAGE-LINKED");
    w.line("1 CHAR UTF-8");
    w.line("0 @SUBM@ SUBM");
    w.field(1, "NAME", submitter.empty() ? kDefaultSubmitter : submitter);
}

void writeTrailer(GedcomWriter& w)
{
    w.line("0 TRLR");
}

}  // namespace kinfold::gedcom
