// The GEDCOM line reader and parser.
#include "gedcom/lines.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kinfold::gedcom {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The first CR or LF in base[i, n), or n.  Line ends are rare among the
// bytes, so sixteen bytes are looked at in one step where the processor
// allows it.
size_t findLineEnd(const char* base, size_t i, size_t n)
{
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
        int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (hits != 0)
            return i + size_t(__builtin_ctz(unsigned(hits)));
    }
#endif
    while (i < n && base[i] != '\n' && base[i] != '\r')
        ++i;
    return i;
}

}  // namespace

bool LineReader::next(std::string_view& line)
{
    size_t n = m_text.size();
    if (m_pos >= n)
        return false;
    const char* base = m_text.data();
    size_t i = findLineEnd(base, m_pos, n);
    line = m_text.substr(m_pos, i - m_pos);
    if (i < n) {
        char c = base[i++];
        char other = c == '\r' ? '\n' : '\r';
        if (i < n && base[i] == other)
            ++i;
    }
    m_pos = i;
    ++m_lineNumber;
    return true;
}

int64_t MemorySource::readAt(uint64_t offset, char* buf, size_t n)
{
    if (offset >= m_bytes.size())
        return 0;
    n = std::min<uint64_t>(n, m_bytes.size() - offset);
    std::memcpy(buf, m_bytes.data() + offset, n);
    return int64_t(n);
}

PieceLineReader::PieceLineReader(ByteSource& source, uint64_t start, Encoding encoding, size_t pieceSize)
    : m_source(source),
      m_decoder(encoding),
      m_pieceSize(std::max<size_t>(pieceSize, 1)),
      m_start(start),
      m_fileOffset(start)
{}

bool PieceLineReader::refill()
{
    if (m_end)
        return false;
    size_t had = m_raw.size();
    m_raw.resize(had + m_pieceSize);
    int64_t got = m_source.readAt(m_fileOffset, m_raw.data() + had, m_pieceSize);
    if (got < 0) {
        m_failed = true;
        got = 0;
    }
    m_raw.resize(had + size_t(got));
    m_fileOffset += uint64_t(got);
    bool last = got == 0 || m_fileOffset >= m_source.size();
    if (m_pos == 0) {
        // No line was returned from the current text: it may grow in place.
        size_t used = m_decoder.decode(m_raw, last, *m_text);
        m_raw.erase(0, used);
        m_end = last;
        return true;
    }
    // The rest of the current text and the new piece, in a text of their
    // own: the lines returned so far stay where they are.
    auto text = std::make_unique<std::string>();
    text->reserve(m_text->size() - m_pos + m_raw.size() + m_raw.size() / 8);
    text->append(*m_text, m_pos);
    size_t used = m_decoder.decode(m_raw, last, *text);
    m_raw.erase(0, used);
    m_old.push_back(std::move(m_text));
    m_text = std::move(text);
    m_pos = 0;
    m_end = last;
    return true;
}

bool PieceLineReader::next(std::string_view& line)
{
    size_t scanned = 0;  // bytes after m_pos known to hold no line end
    for (;;) {
        const char* base = m_text->data();
        size_t n = m_text->size();
        size_t i = findLineEnd(base, m_pos + scanned, n);
        bool found = i < n;
        // A line end as the last byte may be the first of a pair: the next
        // piece tells.
        if (m_end || (found && i + 1 < n)) {
            if (!found && m_pos >= n)
                return false;
            line = std::string_view(*m_text).substr(m_pos, i - m_pos);
            if (found) {
                char c = base[i++];
                char other = c == '\r' ? '\n' : '\r';
                if (i < n && base[i] == other)
                    ++i;
            }
            m_consumed += i - m_pos;
            m_pos = i;
            ++m_lineNumber;
            return true;
        }
        scanned = i - m_pos;
        refill();
    }
}

bool parseLine(std::string_view s, GedcomLine& out)
{
    size_t i = 0, n = s.size();
    while (i < n && isBlank(s[i]))
        ++i;
    // Level: the text up to the first blank.
    size_t levelStart = i;
    while (i < n && !isBlank(s[i]))
        ++i;
    if (i == n)
        return false;
    int level = 0;
    if (s[levelStart] >= '0' && s[levelStart] <= '9') {
        for (size_t k = levelStart; k < i && s[k] >= '0' && s[k] <= '9' && level < kDeeperLevel; ++k)
            level = level * 10 + (s[k] - '0');
        if (level > kDeeperLevel)
            level = kDeeperLevel;
    } else {
        level = kDeeperLevel;
    }
    while (i < n && isBlank(s[i]))
        ++i;
    std::string_view xref;
    if (i < n && s[i] == '@') {
        size_t close = s.find('@', i + 1);
        if (close == std::string_view::npos)
            return false;
        xref = s.substr(i, close + 1 - i);
        i = close + 1;
        while (i < n && isBlank(s[i]))
            ++i;
    }
    size_t tagStart = i;
    while (i < n && !isBlank(s[i]))
        ++i;
    std::string_view tag = s.substr(tagStart, i - tagStart);
    std::string_view value;
    if (i < n)
        value = s.substr(i + 1);
    if (value.size() > 1 && value[0] == '@' && value[1] != '@' && value[1] != '#') {
        size_t close = value.find('@', 1);
        if (close != std::string_view::npos)
            value = value.substr(0, close + 1);
    }
    out.level = level;
    out.xref = xref;
    out.tag = tag;
    out.value = value;
    return true;
}

bool isBlankLine(std::string_view line)
{
    for (char c : line)
        if (!isBlank(c))
            return false;
    return true;
}

bool isPointer(std::string_view v)
{
    return v.size() >= 3 && v.front() == '@' && v.back() == '@' && v[1] != '@' && v[1] != '#';
}

}  // namespace kinfold::gedcom
