// The desktop program's part of the string table: the command hints
// (numbers 101 to 139).  The messages from 302 on are the data layer's.
#pragma once

#include <string_view>

namespace kinfold::app {

// The hint of command `id`, or empty when there is none.
std::string_view stringText(int id);

// Captions, themselves strings of the table.
inline constexpr int kCaptionWarning = 310;       // " Warning "
inline constexpr int kCaptionConfirmation = 316;  // " Confirmation "
inline constexpr int kCaptionInformation = 349;   // " Information "

}  // namespace kinfold::app
