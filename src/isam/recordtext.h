// Records as one line of text, for the dump commands of kinfold-cli and every
// other listing that prints stored records.
//
// Strings are written byte for byte except backslash, tab, CR and LF, which
// become \\, \t, \r and \n, so a field never breaks its line or its column;
// numbers are decimal, binary fields lower-case hex, absent fields <absent>.
#pragma once

#include "isam/datafile.h"

#include <span>
#include <string>
#include <string_view>

namespace kinfold::isam {

inline constexpr std::string_view kAbsentText = "<absent>";

// Appends `text` to `out` with backslash, tab, CR and LF escaped.
void appendEscaped(std::string& out, std::string_view text);

// Appends one field: `value` points at the field's stored bytes (as decoded
// from a payload), nullptr for an absent field.  binaryLength is the length
// of a "B" field.
void appendFieldText(std::string& out, FieldType type, uint16_t binaryLength, const char* value);

// The fields of a decoded record (pointers as decodeFields fills them, at
// least N entries), separated by tabs.
std::string recordText(const FieldList& fields, std::span<char* const> pointers);

// "fields", then every field definition, separated by tabs (escaped as
// strings are).
std::string fieldsLine(const FieldList& fields);

}  // namespace kinfold::isam
