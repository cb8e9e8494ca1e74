// The messages of the ISAM error numbers.
#include "isamerr.h"

#include <array>
#include <cstddef>

namespace kinfold::isam {

// A plain global, neither atomic nor per thread, so each failure overwrites the number before it;
// save it before another operation on the level if it is still needed.
int16_t isamerrno = 0;

namespace {

// The message of every number from kIsamOk to kIsamBadKeyNumber, then the
// one for any other number.
constexpr std::array<const char*, kIsamBadKeyNumber + 2> kMessages = {
    "No Isam error",
    "Invalid database handle",
    "Invalid index handle",
    "Database in use; cannot perform operation",
    "No current record",
    "Out of memory",
    "Operation not allowed for this index",
    "Error reading or writing file",
    "Unknown index name",
    "Error from cbt level",
    "File not found",
    "Key too long for current buffer size",
    "Isam index file possibly corrupted",
    "Too many indexes for one database",
    "No marked record",
    "Cannot rename data base",
    "Cannot construct name of file",
    "New index name duplicates existing index name",
    "Field name is not name of existing field",
    "Cannot copy database to itself",
    "Block size too big for buffer pool",
    "Cannot overwrite existing index file",
    "isaminit already called",
    "field longer than specified maximum length",
    "field number >= field count",
    "key number >= key count",
    "Unknown isam error number",
};

}  // namespace

// The number is itself the position in kMessages, so the strings must stay in the order of
// IsamError: 9 gives "Error from cbt level". A string left out would shift the later ones and
// leave a null at the end, where back() reads.
const char* isamerrmsg(int number)
{
    // Tested while still signed, since -1 cast to size_t would index far past the table.
    if (number < kIsamOk || number > kIsamBadKeyNumber)
        return kMessages.back();
    return kMessages[std::size_t(number)];
}

}  // namespace kinfold::isam
