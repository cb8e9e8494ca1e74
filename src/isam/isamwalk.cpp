// Gathering the record addresses of a whole index at once, for walks that
// read every record in an index's order (a list of everyone by name).
#include "isamdb.h"
#include "isamtools.h"

#include <new>

namespace kinfold::isam {

using namespace btree;
using namespace detail;

namespace {

// An index's keys are the run of entries whose first byte is its number; the
// leaf walk sees the entries of every index of the file in tree order.
struct Gather {
    uint8_t number = 0;
    std::vector<uint32_t>* addresses = nullptr;
    bool outOfMemory = false;
};

void gather(void* context, const uint8_t* key, uint16_t length, int32_t recptr)
{
    auto& g = *static_cast<Gather*>(context);
    if (length == 0 || key[0] != g.number || g.outOfMemory)
        return;
    try {
        g.addresses->push_back(uint32_t(recptr));
    } catch (const std::bad_alloc&) {
        g.outOfMemory = true;
    }
}

}  // namespace

int isamindexaddresses(ISAMDB* db, ISAMINDEX* index, std::vector<uint32_t>& addresses)
{
    addresses.clear();
    if (!enterIndex(db, index))
        return -1;
    if (index->isPhysical())
        return isamfail(kIsamNotAllowed);
    // Nearly every block of the file is a leaf the walk reads: one large
    // read per piece of the file instead of one per block.
    (void)cbtprefetch(index->tree);
    Gather g{uint8_t(index->def.number & 0xFF), &addresses, false};
    std::string damage = cbtwalkleaves(index->tree, gather, &g);
    if (g.outOfMemory) {
        addresses.clear();
        return isamfail(kIsamNoMemory);
    }
    if (!damage.empty()) {
        addresses.clear();
        return isamfail(kIsamCbtError);
    }
    return 1;
}

}  // namespace kinfold::isam
