// UTF-8 checking, Windows-1252 conversion and output escaping.
#include "textout.h"

#include "isam/recordtext.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace kinfold::genealogy {

namespace {

// Windows-1252 0x80 to 0x9F; the undefined bytes map to themselves.
constexpr std::array<uint16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace

bool IsValidUtf8(std::string_view s)
{
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        // Runs of ASCII are the common case; take them eight bytes at a time.
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, s.data() + i, 8);
            if (w & 0x8080808080808080ull)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        uint8_t c = uint8_t(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i < size_t(len))
            return false;
        for (int k = 1; k < len; ++k) {
            uint8_t d = uint8_t(s[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += size_t(len);
    }
    return true;
}

char32_t Windows1252CodePoint(unsigned char b)
{
    return b >= 0x80 && b < 0xA0 ? char32_t(kHigh[b - 0x80]) : char32_t(b);
}

std::string Windows1252ToUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size() * 2);
    for (char ch : s) {
        appendUtf8(out, Windows1252CodePoint(uint8_t(ch)));
    }
    return out;
}

std::string StoredTextToUtf8(std::string_view s)
{
    return IsValidUtf8(s) ? std::string(s) : Windows1252ToUtf8(s);
}

std::string DisplayText(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    if (IsValidUtf8(s))
        isam::appendEscaped(out, s);
    else
        isam::appendEscaped(out, Windows1252ToUtf8(s));
    return out;
}

void AppendDisplayText(std::string& out, std::string_view s)
{
    // What each byte asks of DisplayText: 1 an escape (the four), 2 a look
    // at the whole text's encoding (every byte from 0x80 on).
    static constexpr auto kAsks = [] {
        std::array<uint8_t, 256> t{};
        for (int c = 0x80; c < 0x100; ++c)
            t[size_t(c)] = 2;
        t['\\'] = t['\t'] = t['\r'] = t['\n'] = 1;
        return t;
    }();
    unsigned asks = 0;
    for (char c : s)
        asks |= kAsks[static_cast<unsigned char>(c)];
    // Valid UTF-8 is shown as stored, so only the escapes can change it; the
    // conversion from Windows-1252 changes only bytes from 0x80 on.
    if ((asks & 2) && !IsValidUtf8(s))
        isam::appendEscaped(out, Windows1252ToUtf8(s));
    else if (asks & 1)
        isam::appendEscaped(out, s);
    else
        out += s;
}

}  // namespace kinfold::genealogy
