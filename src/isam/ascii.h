// The case rule of the ISAM level: file names, field and index names, type
// letters and the keys of "S" strings ignore the case of the ASCII letters A
// to Z only; every other byte keeps its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kinfold::isam {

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

}  // namespace kinfold::isam
