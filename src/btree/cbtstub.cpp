// Placeholder definitions of the cbt level so that callers link while the
// engine is being written.  Every operation fails.
#include "btree/cbt.h"

namespace kinfold::btree {

// Gives callers something to link against: no body here does work, touches its arguments or sets
// the status variables. Failure shows only in the return value, which is -1, a count of 0 or a
// null handle. cbtpool.cpp and check.cpp define some of the same functions, so linking this
// together with them gives duplicate definitions.
int cbtinitpool(int, uint16_t) { return -1; }
int cbtshutdown() { return -1; }
int cbtpoolbuffers() { return 0; }
int cbtpoolblocksize() { return 0; }
int cbtaddbuffers(int) { return 0; }
int cbtremovebuffers(int) { return 0; }
BTREE* cbtcreate(const std::string&, CbtCompare, uint16_t) { return nullptr; }
BTREE* cbtopen(const std::string&, CbtCompare) { return nullptr; }
int cbtflush(BTREE*) { return -1; }
int cbtclose(BTREE*) { return -1; }
int cbtfind(BTREE*, const uint8_t*, uint16_t, int32_t*) { return -1; }
int cbtfindexact(BTREE*, const uint8_t*, uint16_t, int32_t*) { return -1; }
int cbtnext(BTREE*, int32_t*) { return -1; }
int cbtprev(BTREE*, int32_t*) { return -1; }
int cbtlast(BTREE*, int32_t*) { return -1; }
int cbtcurrent(BTREE*, int32_t*) { return -1; }
int cbtreadkey(BTREE*, uint8_t*, uint16_t) { return -1; }
int cbtkeylength(BTREE*, uint16_t*) { return -1; }
int cbtmark(BTREE*) { return -1; }
int cbttomark(BTREE*, int32_t*) { return -1; }
// 0 means equal, so under this comparison two different keys cannot be told apart.
int cbtdefaultcompare(const uint8_t*, uint16_t, const uint8_t*, uint16_t) { return 0; }
int cbtinsert(BTREE*, const uint8_t*, uint16_t, int32_t, bool) { return -1; }
int cbtdelete(BTREE*, const uint8_t*, uint16_t, int32_t) { return -1; }
int cbtreplace(BTREE*, const uint8_t*, uint16_t, int32_t, const uint8_t*, uint16_t, int32_t, bool) { return -1; }
// An empty list is also what a check without findings returns.
std::vector<std::string> cbtcheck(BTREE*) { return {}; }

}  // namespace kinfold::btree
