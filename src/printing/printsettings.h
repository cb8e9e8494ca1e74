// What every printout shares: the settings kept in the profile ("TITLE",
// "DATE", "TIME", "PERPAGE"), the one print font with its point size, the
// generation limit of the pedigree, and the date and time at the foot of a
// chart.  The profile is read afresh each time a printout starts, so a
// change made by another window counts at once.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "app/profile.h"
#include "printing/canvas.h"

namespace kinfold::printing {

// The profile section and keys of the print settings.
inline constexpr std::string_view kProfileSection = "KINFOLD";
inline constexpr std::string_view kKeyTitle = "TITLE";
inline constexpr std::string_view kKeyDate = "DATE";
inline constexpr std::string_view kKeyTime = "TIME";
inline constexpr std::string_view kKeyPerPage = "PERPAGE";

// The title printed when the profile has none.
inline constexpr std::string_view kDefaultTitle = "Kinfold";
// The longest title the set-up dialogs store.
inline constexpr size_t kTitleLimit = 80;
// Generations on one pedigree chart when "PERPAGE" is missing or 0.
inline constexpr int kDefaultPerPage = 4;
// PrintPointSize when none was chosen: 12 points, in tenths.
inline constexpr int kDefaultPointSize = 120;
// The document name every printout is spooled under.
inline constexpr std::string_view kDocumentName = "KINFOLD";

struct PrintSettings {
    // "TITLE": nullopt when the key is missing (kDefaultTitle is printed);
    // an empty title prints nothing.
    std::optional<std::string> title;
    bool date = false;              // "DATE"
    bool time = false;              // "TIME"
    int perPage = kDefaultPerPage;  // "PERPAGE", never below 1
    // ChartLevelLimit: generations a pedigree may show in all, 0 for no
    // limit.  Set by Chart Setup, never stored.
    uint16_t chartLevelLimit = 0;
    // PrintFont and PrintPointSize (tenths of a point).
    FontFace font;
    int pointSize = kDefaultPointSize;
    // When the printout is made (the date and time at the foot of a chart);
    // 0 takes the clock when the printout starts.
    std::time_t printedAt = 0;

    // The title as printed: the profile's, or kDefaultTitle when missing,
    // cut to `limit` bytes (whole UTF-8 characters).
    std::string titleText(size_t limit) const;
};

// "%d" of an integer setting as the old program read it: leading blanks, an
// optional sign, digits; anything else counts as 0.
int profileInt(std::string_view text);

// The settings of the profile's "KINFOLD" section (PERPAGE 0 or missing
// gives 4).  The font, point size and level limit are left as given.
void readPrintSettings(const app::Profile& profile, PrintSettings& into);
PrintSettings readPrintSettings(const app::Profile& profile);

// The print font defaults of the main window's creation: the face left to
// the canvas, the screen font's height, 12 points.
void setPrintFontDefaults(PrintSettings& s, int screenFontHeight);

// The foot of a chart: "mm/dd/yy" when `date`, two blanks, "hh:mm:ss" when
// `time`, in local time; empty when neither.
std::string chartStamp(bool date, bool time, std::time_t when);

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 character.
std::string cutUtf8(std::string_view text, size_t limit);

}  // namespace kinfold::printing
