// String lookup: hints from the command table, messages from the table below.
#include "app/strings.h"

#include "app/commands.h"

namespace kinfold::app {

namespace {

struct Text {
    int id;
    std::string_view text;
};

constexpr Text kMessages[] = {
    {305, "Re-Index Failed. Exit and restart KINFOLD."},
    {306, "Database has been re-indexed"},
    {310, " Warning "},
    {316, " Confirmation "},
    {322, "Couldn't create the data files.  Check the DBPath in the WIN.INI file."},
    {329, "You must first select an individual into the INDIVIDUAL box"},
    {332, "Data export complete."},
    {333, "Data import complete."},
    {334, "Data export aborted."},
    {335, "Data import aborted."},
    {346, "The specified family name already exists."},
    {347, "The KINFOLD database could not be found for the selected family name."},
    {349, " Information "},
};

}  // namespace

std::string_view stringText(int id) {
    if (std::string_view h = hintText(id); !h.empty()) return h;
    for (const auto& m : kMessages)
        if (m.id == id) return m.text;
    return {};
}

}  // namespace kinfold::app
