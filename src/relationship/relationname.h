// The relationship of B to A named in English words ("grandmother", "half-
// brother", "second cousin once removed"), from how many generations each
// of them lies below a common ancestor.
//
// A is `generationsA` generations below the ancestor and B `generationsB`
// (0: that individual is the ancestor).  The name says what B is to A:
//   0, 0      self
//   k, 0      B is A's ancestor: father, grandmother, great-grandparent ...
//   0, k      B is A's descendant: son, granddaughter, great-grandchild ...
//   1, 1      brother, sister, sibling; half-... when one parent differs
//   k, 1      B is a sibling of A's ancestor: uncle, great-aunt ...
//   1, k      B descends from A's sibling: nephew, great-niece ...
//   j, k      cousins of degree min(j, k) - 1, removed |j - k| times.
// Two "great-" are written out; from three on the count is a number
// ("3rd great-grandfather"), so thirty generations stay readable.  The sex
// of B picks the word; unknown sex gives the word for either ("parent",
// "sibling", "child", "uncle or aunt").
#pragma once

#include <string>
#include <string_view>

namespace kinfold::relationship {

enum class Sex { Unknown, Male, Female };

// The sex an individual's SEX field records: its first letter M or F (either
// case); anything else, blank included, is unknown.
Sex SexFromField(std::string_view sex);

// What B is to A.  `halfSiblings` matters only for siblings (1, 1): they
// share exactly one parent.  Empty for a negative generation count.
std::string RelationName(int generationsA, int generationsB, Sex sexB, bool halfSiblings = false);

}  // namespace kinfold::relationship
