// The string table as the desktop program sees it: the command hints
// (numbers 101 to 139) and the messages it shows itself.
#pragma once

#include <string_view>

namespace kinfold::app {

// The text of string `id`, or empty when there is none.
std::string_view stringText(int id);

// Captions, themselves strings of the table.
inline constexpr int kCaptionWarning = 310;       // " Warning "
inline constexpr int kCaptionConfirmation = 316;  // " Confirmation "
inline constexpr int kCaptionInformation = 349;   // " Information "

}  // namespace kinfold::app
