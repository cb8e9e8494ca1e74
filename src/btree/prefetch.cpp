// Bringing a tree's whole index file into the buffer pool before a walk that
// visits most of its blocks, in large reads instead of one read per block.
#include "btree/cbtint.h"

namespace kinfold::btree {

int cbtprefetch(BTREE* bt)
{
    // Not an operation of the tree: the status codes stay as they were.
    int16_t op = cbtoperation, err = cbterror, loc = cbtlocation;
    bool live = checkHandle(bt) == 1;
    cbtoperation = op;
    cbterror = err;
    cbtlocation = loc;
    if (!live)
        return -1;
    const TreeFile& tf = *bt->tree;
    if (tf.lastBlock == 0)
        return 0;
    return blkprefetch(tf.file, 1, tf.lastBlock);
}

}  // namespace kinfold::btree
