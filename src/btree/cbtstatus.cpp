// The status variables of the cbt level.
#include "btree/cbt.h"

namespace kinfold::btree {

int16_t cbtoperation = 0;
int16_t cbterror = 0;
int16_t cbtlocation = 0;

}  // namespace kinfold::btree
