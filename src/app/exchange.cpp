// File names and counts of the desktop program's GEDCOM exchange.
#include "app/exchange.h"

#include "app/commands.h"

namespace kinfold::app {

// Builds the file names that GEDCOM exports suggest and the count line shown at the end of an
// exchange. The functions work on text alone and never touch the disk, so a suggested name may
// already exist.
std::string suggestedExportFile(std::string_view folder, std::string_view family)
{
    std::string name = family.empty() ? std::string(kProgramName) : std::string(family);
    for (char& c : name)
        if (c == '/')
            c = '-';
    std::string out(folder);
    if (!out.empty() && out.back() != '/')
        out += '/';
    return out + name + ".ged";
}

std::string withGedcomExtension(std::string path)
{
    size_t slash = path.rfind('/');
    std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    // A leading dot starts a hidden file's name, not an extension.
    size_t dot = name.rfind('.');
    // A final dot counts as no extension and is dropped first: "tree." becomes "tree.ged", and
    // ".tree" becomes ".tree.ged". A path ending in "/" has no file name and stays as it is.
    if (!name.empty() && (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())) {
        if (!path.empty() && path.back() == '.')
            path.pop_back();
        path += ".ged";
    }
    return path;
}

std::string folderOf(std::string_view path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    // For a file directly under the root the "/" is kept, as an empty result would mean no folder.
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

std::string groupDigits(uint64_t n)
{
    std::string digits = std::to_string(n);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where a multiple of three digits remains: for 20005 that is at i = 2,
        // giving "20,005". The test on i keeps 100 from becoming ",100".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string withCounts(std::string_view message, uint64_t individuals, uint64_t families)
{
    return std::string(message) + " " + groupDigits(individuals) +
           (individuals == 1 ? " individual, " : " individuals, ") + groupDigits(families) +
           (families == 1 ? " family." : " families.");
}

}  // namespace kinfold::app
