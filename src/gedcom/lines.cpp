// The GEDCOM line reader and parser.
#include "gedcom/lines.h"

#include <cstring>

namespace kinfold::gedcom {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

}  // namespace

bool LineReader::next(std::string_view& line)
{
    size_t n = m_text.size();
    if (m_pos >= n)
        return false;
    const char* base = m_text.data();
    size_t i = m_pos;
    // Line ends are rare among the bytes; skip everything above CR quickly.
    while (i < n) {
        char c = base[i];
        if (uint8_t(c) <= '\r' && (c == '\n' || c == '\r'))
            break;
        ++i;
    }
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

bool tagEquals(std::string_view tag, std::string_view name)
{
    return tag.size() == name.size() && tagIs(tag, name);
}

bool tagIs(std::string_view tag, std::string_view name)
{
    if (tag.size() < name.size())
        return false;
    for (size_t k = 0; k < name.size(); ++k)
        if (lower(tag[k]) != lower(name[k]))
            return false;
    return true;
}

}  // namespace kinfold::gedcom
