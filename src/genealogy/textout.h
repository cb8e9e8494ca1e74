// Stored text on its way out: the family tables hold UTF-8, but databases
// written by the old program hold Windows-1252.  A value that is not valid
// UTF-8 is taken as Windows-1252 and converted, so every line printed is
// UTF-8.  Values are stored as they are; only the output is converted.
#pragma once

#include <string>
#include <string_view>

namespace kinfold::genealogy {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s);

// The Unicode code point of one Windows-1252 byte; the five bytes the code
// page leaves undefined keep the C1 control of the same number, so no byte
// is lost.
char32_t Windows1252CodePoint(unsigned char b);

// Every byte as its Windows-1252 character in UTF-8; the five bytes the code
// page leaves undefined become the C1 control of the same number.
std::string Windows1252ToUtf8(std::string_view s);

// `s` unchanged when it is valid UTF-8, else converted from Windows-1252.
std::string StoredTextToUtf8(std::string_view s);

// A stored value as a line of output shows it: converted to UTF-8, then
// backslash, tab, CR and LF written as \\, \t, \r and \n (the escaping of
// the data-file dump), so one value never spans fields or lines.
std::string DisplayText(std::string_view s);

// Appends DisplayText(s) to `out`; plain ASCII without those four characters
// is copied as it is.
void AppendDisplayText(std::string& out, std::string_view s);

}  // namespace kinfold::genealogy
