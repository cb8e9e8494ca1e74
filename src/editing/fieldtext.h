// Stored field values on their way to an edit and back.
//
// An edit shows a value converted for the screen (old databases hold
// Windows-1252) and may hold more than its typing limit of 70 characters
// when the value came from elsewhere (a GEDCOM import).  A value goes back
// to the tables exactly as it was stored unless the user changed what the
// edit shows, so opening and saving an individual never cuts or re-encodes
// a field nobody touched.
#pragma once

#include <string>
#include <string_view>

#include "genealogy/textout.h"

namespace kinfold::editing {

// The typing limit of the Work Sheet's name, date and place edits and of the
// "Event Data" dialog's date and place.
inline constexpr size_t kEditChars = 70;

// What an edit shows for a stored value (UTF-8).
inline std::string shownText(std::string_view stored)
{
    return genealogy::StoredTextToUtf8(stored);
}

// The value to store for an edit that now holds `shown` (UTF-8) and was
// filled from `stored`: the stored bytes when the text is what was shown for
// them, else the text.
inline std::string storedUnlessEdited(std::string_view stored, std::string_view shown)
{
    return shown == shownText(stored) ? std::string(stored) : std::string(shown);
}

}  // namespace kinfold::editing
