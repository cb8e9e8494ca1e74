// IndividualId: the number that names an individual within one family
// database, and its stored text form.
//
// Every id field holds the id as "%8ld": the decimal number right-aligned in
// eight characters.  Only within eight digits is the string order of these
// texts the numeric order the id index relies on, so no id above
// kMaxIndividualId is ever handed out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kinfold::genealogy {

using IndividualId = int32_t;

inline constexpr IndividualId kMaxIndividualId = 99999999;
inline constexpr IndividualId kNoIndividual = -1;

// The stored text form: "%8ld" (0 is seven spaces and "0").
std::string FormatIndividualId(IndividualId id);

// Reads a stored id text: optional leading and trailing spaces around 1 to
// 8 decimal digits.  Anything else (empty, letters, a sign, more digits) has
// no value.
std::optional<IndividualId> ParseIndividualId(std::string_view text);

// An id as it is shown and written in a GEDCOM pointer: the stored text
// without its leading blanks ("       7" is "7"); empty for a blank id.
std::string_view trimId(std::string_view stored);

// Reads an id as a person types it on a command line: 1 to 8 decimal digits,
// nothing else ("7", "0042").
std::optional<IndividualId> ParseIdArgument(std::string_view text);

// A list position (CHILDPOS, SPOUSEPOS) read as a number: leading blanks, an
// optional sign and digits, as the C library's atoi reads it (saturating
// instead of overflowing); empty or not a number counts as 0.
int ParsePosition(std::string_view text);

// A list position written as "%8d".
std::string FormatPosition(int pos);

}  // namespace kinfold::genealogy
