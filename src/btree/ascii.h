// The program's one case rule: wherever text is compared without regard to
// case (file names, field and index names, the keys of "S" strings, the
// cbt level's default compare, ids and names in the family tables), only the
// ASCII letters A to Z fold; every other byte keeps its value, whatever the
// locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kinfold {

constexpr char asciiUpper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

constexpr uint8_t asciiLower(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') ? uint8_t(c - 'A' + 'a') : c;
}

// Equality of two names without regard to ASCII case.
inline bool equalNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(uint8_t(a[i])) != asciiLower(uint8_t(b[i])))
            return false;
    return true;
}

}  // namespace kinfold
