// Reading the print settings from the profile and the stamp of a chart.
#include "printing/printsettings.h"

#include <cctype>
#include <cstdio>

namespace kinfold::printing {

// Turns profile texts into print settings and formats the title and the date and time stamp.
// Numbers go through profileInt, which yields a value for malformed text too, so reading the
// settings has no failure path of its own. The title is stored whole and is cut by cutUtf8 only
// when it is asked for.
std::string cutUtf8(std::string_view text, size_t limit)
{
    if (text.size() <= limit)
        return std::string(text);
    // text[limit] exists because the text is longer than the limit. A two-byte character cut at 1
    // steps back to 0 and gives an empty text.
    size_t n = limit;
    // Step back over continuation bytes so a character is never split.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return std::string(text.substr(0, n));
}

std::string PrintSettings::titleText(size_t limit) const
{
    return cutUtf8(title ? std::string_view(*title) : kDefaultTitle, limit);
}

int profileInt(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    // Tests the sign and steps over it in one go, a plus included.
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        v = v * 10 + (text[i] - '0');
        // Clamping after each digit keeps v at 327679 or less, so a long row of digits cannot
        // overflow; "-40000" gives -32767.
        if (v > 32767)
            v = 32767;  // an int of the old program saturates here
    }
    return int(negative ? -v : v);
}

void readPrintSettings(const app::Profile& profile, PrintSettings& into)
{
    // A sentinel no profile value can hold tells a missing key from an
    // empty one.
    constexpr std::string_view kMissing = "\x01missing";
    std::string title = profile.getString(kProfileSection, kKeyTitle, kMissing);
    if (title == kMissing)
        into.title.reset();
    else
        into.title = title;
    into.date = profileInt(profile.getString(kProfileSection, kKeyDate, "0")) != 0;
    into.time = profileInt(profile.getString(kProfileSection, kKeyTime, "0")) != 0;
    int perPage = profileInt(profile.getString(kProfileSection, kKeyPerPage, "0"));
    // Negative values also fall back to the default.
    into.perPage = perPage > 0 ? perPage : kDefaultPerPage;
}

PrintSettings readPrintSettings(const app::Profile& profile)
{
    PrintSettings s;
    readPrintSettings(profile, s);
    return s;
}

void setPrintFontDefaults(PrintSettings& s, int screenFontHeight)
{
    s.font = FontFace{};
    // Must follow the reset of the whole font, which would wipe the height.
    s.font.height = screenFontHeight;
    s.pointSize = kDefaultPointSize;
}

std::string chartStamp(bool date, bool time, std::time_t when)
{
    if (!date && !time)
        return {};
    if (when == 0)
        when = std::time(nullptr);
    std::tm tm{};
    localtime_r(&when, &tm);
    char buf[64];
    std::string out;
    if (date) {
        // tm_mon counts from 0 and tm_year from 1900, so 2005 is 105 and prints as 05.
        std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
        out += buf;
        out += "  ";
    }
    if (time) {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
        out += buf;
    }
    return out;
}

}  // namespace kinfold::printing
