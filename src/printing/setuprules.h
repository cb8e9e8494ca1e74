// The rules of the two set-up dialogs without their widgets: which controls
// are enabled, what OK stores in the profile and what it asks for next.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/profile.h"
#include "printing/printsettings.h"

namespace kinfold::printing {

// Control ids of "Chart Setup" ("SC_PAGESETUP") and "Report Setup..."
// ("SC_REPORTSETUP").
enum SetupControl : int {
    kCtlIndividual = 400,        // radio: the pedigree chart, or the individual report
    kCtlBrowseList = 406,        // radio: the browse list
    kCtlTitle = 4002,            // edit: "TITLE"
    kCtlIncludeDate = 4003,      // check box "Include Date"
    kCtlIncludeTime = 4004,      // check box "Include Time"
    kCtlImmediateFamily = 4006,  // radio: the immediate-family chart
    kCtlAll = 4007,              // radio: every generation
    kCtlPart = 4008,             // radio: a limited number of generations
    kCtlLevelEdit = 4009,        // edit: the number of generations
    kCtlLevelLabel = 4010,       // "Level:"
    kCtlFonts = 4011,            // "Fonts..."
    kCtlPerChart = 4012,         // edit "# Per Chart:"
    kCtlGroupSheet = 4013,       // radio: the group sheet
};

// The requests of the main window that Chart Setup's OK posts.
inline constexpr int kRequestPedigree = 404;
inline constexpr int kRequestFamilyChart = 405;
// What Report Setup ends with.
inline constexpr int kReportNone = 0;
inline constexpr int kReportIndividual = 101;
inline constexpr int kReportGroupSheet = 102;
inline constexpr int kReportBrowseList = 103;

// The state of Chart Setup's controls.
struct ChartSetupState {
    std::string title;
    bool individual = true;  // else "Immediate Family"
    bool part = false;       // else "All"
    std::string level;       // the level edit
    std::string perChart;    // "# Per Chart:"
    bool includeDate = false;
    bool includeTime = false;

    // What is enabled: "All", "Part" and "# Per Chart:" with "Individual";
    // "Level:" and its edit with "Individual" and "Part".
    bool generationsEnabled() const { return individual; }
    bool levelEnabled() const { return individual && part; }
};

// The dialog's controls when it opens: the title when the profile's is not
// empty, the check boxes from "DATE" and "TIME", "PERPAGE" (4 for 0),
// "Individual" and "All".
ChartSetupState openChartSetup(const app::Profile& profile);

// OK: stores "TITLE" (at most 80 characters), "DATE", "TIME" and "PERPAGE"
// ("%d"; 4 for 0 or not a number), sets the level limit (the level edit's
// unsigned number when it is enabled, else 0) and returns the request to
// post: 404 for the pedigree, 405 for the immediate-family chart.  False in
// `saved` when the profile could not be written.
int acceptChartSetup(const ChartSetupState& state, app::Profile& profile, uint16_t& chartLevelLimit,
                     bool* saved = nullptr);

// The state of Report Setup.
struct ReportSetupState {
    std::string title;
    int choice = kCtlIndividual;   // kCtlIndividual, kCtlGroupSheet or kCtlBrowseList
    bool browseAvailable = false;  // the Browse Individuals window exists
};
ReportSetupState openReportSetup(const app::Profile& profile, bool browseWindowOpen);
// OK: stores "TITLE" and returns 103, 102, 101 or 0 as the choice says
// (the browse list only while it can be chosen).
int acceptReportSetup(const ReportSetupState& state, app::Profile& profile, bool* saved = nullptr);

// An edit's text read as an unsigned 16-bit number: digits after leading
// blanks; nothing, or anything else, is 0.
uint16_t editUnsigned(std::string_view text);

}  // namespace kinfold::printing
