// The two file names of a database, built from its base name.
//
// A base name such as "dir/IndiviDB" names the data file "dir/INDIVIDB.DB"
// and the index file "dir/INDIVIDB.IDX".  The file name part keeps the
// eight-plus-three rule of the database format (at most 8 characters before
// the extension, at most 3 after its dot); it and the extension are
// upper-cased and the extension is replaced by ".DB" or ".IDX".  "\" in a
// base name is taken as "/", a relative directory is made absolute against
// the current directory, and "." and ".." components are resolved.  The
// directory keeps its case.
//
// The names built here are canonical: two base names name the same database
// exactly when their canonical names are equal.  On disk a file whose name
// differs from the canonical one only in the case of its last component is
// the same file (existingFileName).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kinfold::isam {

struct DbFileNames {
    std::string data;   // canonical ".DB" path
    std::string index;  // canonical ".IDX" path
};

// The canonical names, or nullopt when none can be built (the caller's
// kIsamBadFileName): an empty base name, no file name part (a base name ending
// in "/", "." or ".."), a file name part over 8 characters, an extension over
// 3, a ".." above the root, or a path longer than the system takes.
[[nodiscard]] std::optional<DbFileNames> buildFileNames(std::string_view base);

// The name under which the file `canonical` exists: `canonical` itself when a
// file of exactly that name exists or when no file matches; otherwise the
// existing file of the same directory whose name equals the last component
// of `canonical` without regard to ASCII case (the smallest such name, when
// there are several).
std::string existingFileName(const std::string& canonical);

}  // namespace kinfold::isam
