// Record reading and id helpers shared by export, import and the
// common-ancestor search.
#include "gedcom/family.h"

#include <cstdio>

namespace kinfold::gedcom {

int RecordReader::read(ISAMDB* db, ISAMINDEX* index)
{
    int16_t length = 0;
    int r = isam::isamreclen(db, index, &length);
    if (r != 1)
        return r;
    int n = isam::isamfieldcount(db);
    if (n < 0)
        return -1;
    size_t need = size_t(uint16_t(length)) + 2;
    if (m_buffer.size() < need)
        m_buffer.resize(need);
    m_fields.assign(size_t(n) + 1, nullptr);
    r = isam::isamread(db, index, m_fields.data(), m_buffer.data(), int(m_buffer.size()));
    if (r != 1)
        m_fields.assign(size_t(n) + 1, nullptr);
    return r;
}

std::string formatId(int32_t id)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%8ld", long(id));
    return buf;
}

std::string_view trimId(std::string_view stored)
{
    size_t i = stored.find_first_not_of(' ');
    return i == std::string_view::npos ? std::string_view{} : stored.substr(i);
}

int64_t parseId(std::string_view stored)
{
    std::string_view s = trimId(stored);
    bool negative = !s.empty() && s[0] == '-';
    if (negative)
        s.remove_prefix(1);
    if (s.empty() || s.size() > 10)
        return -1;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

bool findExact(ISAMDB* db, ISAMINDEX* index, const std::string& key)
{
    const char* values[] = {key.c_str(), nullptr};
    return isam::isamfind(db, index, values) == isam::kIsamFoundEqual;
}

int findFrom(ISAMDB* db, ISAMINDEX* index, const std::string& key)
{
    const char* values[] = {key.c_str(), nullptr};
    return isam::isamfind(db, index, values);
}

bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace kinfold::gedcom
