// GEDCOM exchange as the desktop program frames it: the file dialogs'
// filters and suggested names, and the counts the hint bar gives when an
// import or export ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kinfold::app {

// The file dialogs' filters, GEDCOM files first.
inline constexpr std::string_view kGedcomFilter = "GEDCOM files (*.ged *.GED)";
inline constexpr std::string_view kAllFilesFilter = "All files (*)";

// The file an export suggests: "FAMILY.ged" in `folder` ("Kinfold.ged"
// without a family); a "/" in the family name, which no file name may hold,
// becomes "-".
std::string suggestedExportFile(std::string_view folder, std::string_view family);
// `path` with ".ged" added when its file name has no extension.
std::string withGedcomExtension(std::string path);
// The folder of `path` (without its last "/"), where the next file dialog
// starts.
std::string folderOf(std::string_view path);

// `n` with a comma between groups of three digits ("20,005").
std::string groupDigits(uint64_t n);
// The hint bar's line when an import or export ends: the message and the
// counts ("Data import complete. 20,005 individuals, 5,103 families.").
std::string withCounts(std::string_view message, uint64_t individuals, uint64_t families);

}  // namespace kinfold::app
