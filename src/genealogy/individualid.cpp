// Id and position text forms.
#include "individualid.h"

#include <cstdio>

namespace kinfold::genealogy {

std::string FormatIndividualId(IndividualId id)
{
    // The longest 32-bit value, "-2147483648", takes 11 characters and the closing zero, so
    // nothing is cut off.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%8ld", long(id));
    return buf;
}

std::optional<IndividualId> ParseIndividualId(std::string_view text)
{
    size_t b = text.find_first_not_of(' ');
    if (b == std::string_view::npos)
        return std::nullopt;
    // Only the outer spaces are cut; one between digits, as in "1 2", reaches ParseIdArgument and
    // is refused there.
    size_t e = text.find_last_not_of(' ');
    return ParseIdArgument(text.substr(b, e - b + 1));
}

std::string_view trimId(std::string_view stored)
{
    size_t i = stored.find_first_not_of(' ');
    return i == std::string_view::npos ? std::string_view{} : stored.substr(i);
}

std::optional<IndividualId> ParseIdArgument(std::string_view text)
{
    // The length limit also keeps the sum below in range: eight digits give at most 99999999,
    // which fits in 32 bits.
    if (text.empty() || text.size() > 8)
        return std::nullopt;
    IndividualId v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

int ParsePosition(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + (text[i++] - '0');
        // Clamped at each digit, so v cannot overflow however long the text is; "-9999999999" ends
        // as -2147483647.
        if (v > 2147483647LL)
            v = 2147483647LL;
    }
    return int(negative ? -v : v);
}

std::string FormatPosition(int pos)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%8d", pos);
    return buf;
}

}  // namespace kinfold::genealogy
