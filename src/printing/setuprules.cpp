// The rules of Chart Setup and Report Setup.
#include "printing/setuprules.h"

#include <cctype>

namespace kinfold::printing {

// Blanks may also follow the digits: " 12 " gives 12, while "12a", "-3" and "70000" give 0. A
// typed 0 gives the same result as unusable text, so callers cannot tell them apart.
uint16_t editUnsigned(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    unsigned long v = 0;
    size_t digits = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
        v = v * 10 + unsigned(text[i] - '0');
        // Testing after every digit keeps v at or below 655359 before the return, so a long run of
        // digits cannot overflow it.
        if (v > 65535)
            return 0;
    }
    while (i < text.size() && text[i] == ' ')
        ++i;
    return digits > 0 && i == text.size() ? uint16_t(v) : 0;
}

ChartSetupState openChartSetup(const app::Profile& profile)
{
    PrintSettings s = readPrintSettings(profile);
    ChartSetupState st;
    st.title = s.title.value_or("");
    st.includeDate = s.date;
    st.includeTime = s.time;
    st.perChart = std::to_string(s.perPage);
    return st;
}

int acceptChartSetup(const ChartSetupState& st, app::Profile& profile, uint16_t& chartLevelLimit, bool* saved)
{
    // Text left in the level edit is ignored unless both "Individual" and "Part" are chosen. An
    // unreadable level also gives 0.
    chartLevelLimit = st.levelEnabled() ? editUnsigned(st.level) : 0;
    int perChart = editUnsigned(st.perChart);
    if (perChart == 0)
        perChart = kDefaultPerPage;
    bool ok = profile.writeString(kProfileSection, kKeyTitle, cutUtf8(st.title, kTitleLimit));
    // The write stands before "&& ok" so that it still runs after an earlier one failed; the other
    // order would skip the remaining keys.
    ok = profile.writeString(kProfileSection, kKeyDate, st.includeDate ? "1" : "0") && ok;
    ok = profile.writeString(kProfileSection, kKeyTime, st.includeTime ? "1" : "0") && ok;
    ok = profile.writeString(kProfileSection, kKeyPerPage, std::to_string(perChart)) && ok;
    if (saved)
        *saved = ok;
    return st.individual ? kRequestPedigree : kRequestFamilyChart;
}

ReportSetupState openReportSetup(const app::Profile& profile, bool browseWindowOpen)
{
    ReportSetupState st;
    st.title = readPrintSettings(profile).title.value_or("");
    st.browseAvailable = browseWindowOpen;
    return st;
}

int acceptReportSetup(const ReportSetupState& st, app::Profile& profile, bool* saved)
{
    bool ok = profile.writeString(kProfileSection, kKeyTitle, cutUtf8(st.title, kTitleLimit));
    if (saved)
        *saved = ok;
    // A browse list choice without the window matches none of the tests below and ends as
    // kReportNone, with the title already stored.
    if (st.choice == kCtlBrowseList && st.browseAvailable)
        return kReportBrowseList;
    if (st.choice == kCtlGroupSheet)
        return kReportGroupSheet;
    if (st.choice == kCtlIndividual)
        return kReportIndividual;
    return kReportNone;
}

}  // namespace kinfold::printing
