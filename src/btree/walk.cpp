// Inspection of a tree without its compare routine: the header fields and a
// walk along the leaf level, for tools that print a file.
#include "btree/cbtint.h"
#include "btree/node.h"

#include <sstream>
#include <vector>

namespace kinfold::btree {

namespace {

// Whether `bt` is an open handle, leaving the status codes of the last
// operation as they were: these tools print a file, they are not operations.
bool isOpenHandle(BTREE* bt)
{
    int16_t op = cbtoperation, err = cbterror, loc = cbtlocation;
    bool live = checkHandle(bt) == 1;
    cbtoperation = op;
    cbterror = err;
    cbtlocation = loc;
    return live;
}

}  // namespace

bool cbtheader(BTREE* bt, CbtHeader& out)
{
    if (!isOpenHandle(bt))
        return false;
    const TreeFile& tf = *bt->tree;
    out = {tf.blockSize, tf.root, tf.lastBlock, tf.firstLeaf, tf.lastLeaf, tf.freeChain, tf.height};
    return true;
}

std::string cbtwalkleaves(BTREE* bt, CbtVisit visit, void* context)
{
    if (!isOpenHandle(bt))
        return "the handle is not open";
    Ctx c(bt);
    std::vector<bool> seen(size_t(c.tf->lastBlock) + 1, false);
    uint32_t prev = 0;
    for (uint32_t block = c.tf->firstLeaf; block != 0;) {
        std::ostringstream why;
        if (block > c.tf->lastBlock) {
            why << "leaf " << block << " lies past the last block " << c.tf->lastBlock;
            return why.str();
        }
        if (seen[block]) {
            why << "the leaf chain returns to block " << block;
            return why.str();
        }
        seen[block] = true;
        Pin pin(c.bf);
        if (!pin.get(block)) {
            why << "block " << block << " cannot be read";
            return why.str();
        }
        NodeView n(pin.data(), c.B);
        if (!nodeIsSound(pin.data(), c.B) || !n.leaf) {
            why << "block " << block << " is not a sound leaf";
            return why.str();
        }
        if (n.prev() != prev) {
            why << "leaf " << block << " names " << n.prev() << " as its previous leaf, not " << prev;
            return why.str();
        }
        for (int i = 0; i < n.count(); ++i)
            visit(context, n.key(i), n.keyLength(i), n.recptr(i));
        prev = block;
        block = n.next();
    }
    if (prev != c.tf->lastLeaf) {
        std::ostringstream why;
        why << "the leaf chain ends at " << prev << ", the header names " << c.tf->lastLeaf << " as the last leaf";
        return why.str();
    }
    return "";
}

}  // namespace kinfold::btree
