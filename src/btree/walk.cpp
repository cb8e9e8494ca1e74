// Inspection of a tree without its compare routine: the header fields, a
// walk along the leaf level for tools that print a file, and a sequential
// pass over a whole file on the disk for the check made at every open.
#include "btree/cbtint.h"
#include "btree/fileio.h"
#include "btree/node.h"

#include <algorithm>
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
    // The text is made only when the walk stops: a stream per leaf would
    // cost more than the leaf's entries.
    auto why = [](const auto&... parts) {
        std::ostringstream os;
        (os << ... << parts);
        return os.str();
    };
    for (uint32_t block = c.tf->firstLeaf; block != 0;) {
        if (block > c.tf->lastBlock)
            return why("leaf ", block, " lies past the last block ", c.tf->lastBlock);
        if (seen[block])
            return why("the leaf chain returns to block ", block);
        seen[block] = true;
        Pin pin(c.bf);
        if (!pin.get(block))
            return why("block ", block, " cannot be read");
        NodeView n(pin.data(), c.B);
        if (!pinnedNodeIsSound(pin.data(), c.B) || !n.leaf)
            return why("block ", block, " is not a sound leaf");
        if (n.prev() != prev)
            return why("leaf ", block, " names ", n.prev(), " as its previous leaf, not ", prev);
        for (int i = 0; i < n.count(); ++i)
            visit(context, n.key(i), n.keyLength(i), n.recptr(i));
        prev = block;
        block = n.next();
    }
    if (prev != c.tf->lastLeaf)
        return why("the leaf chain ends at ", prev, ", the header names ", c.tf->lastLeaf,
                   " as the last leaf");
    return "";
}

namespace {

// Bytes read at once by cbtscanfile: large enough that a file of millions
// of blocks costs a few hundred reads.
constexpr size_t kScanChunk = size_t(1) << 20;

// The entries of one leaf block of a scan: false when its head or an entry
// does not fit the block (nothing of it is visited then).
bool visitLeaf(const uint8_t* p, uint16_t B, CbtVisit visit, void* context)
{
    if (!nodeHeadIsSound(p, B))
        return false;
    int n = getI16le(p + 12);
    const uint8_t* slot = p + kNodeHead;
    for (int i = 0; i < n; ++i, slot += kLeafEntry)
        if (uint32_t(getU16le(slot)) + getU16le(slot + 2) > B)
            return false;
    slot = p + kNodeHead;
    for (int i = 0; i < n; ++i, slot += kLeafEntry)
        visit(context, p + getU16le(slot), getU16le(slot + 2), getI32le(slot + 4));
    return true;
}

}  // namespace

CbtFileScan cbtscanfile(const std::string& path, CbtVisit visit, void* context)
{
    CbtFileScan scan;
    auto problem = [&](const auto&... parts) {
        std::ostringstream os;
        (os << ... << parts);
        scan.problems.push_back(os.str());
    };
    io::FileSystem& fs = io::fileSystem();
    int h = fs.open(path, io::OpenMode::ReadOnly);
    if (h < 0) {
        problem("the index file cannot be opened");
        return scan;
    }
    scan.fileBytes = fs.size(h);
    uint8_t head[26];
    if (scan.fileBytes < 0 || fs.readAt(h, 0, head, sizeof head) != int64_t(sizeof head)) {
        problem("the header of the index file cannot be read");
        fs.close(h);
        return scan;
    }
    if (headerCheckWord(head) != getU16le(head + 24)) {
        problem("the header of the index file is damaged (its check word does not match)");
        fs.close(h);
        return scan;
    }
    scan.headerRead = true;
    CbtHeader& hd = scan.header;
    hd = {getU16le(head),      getU32le(head + 2),  getU32le(head + 6), getU32le(head + 10),
          getU32le(head + 14), getU32le(head + 18), getU16le(head + 22)};
    const uint16_t B = hd.blockSize;
    if (B < 33) {
        problem("the header of the index file names a block size of ", B);
        fs.close(h);
        return scan;
    }
    const int64_t expected = (int64_t(hd.lastBlock) + 1) * B;
    if (scan.fileBytes < expected)
        problem("the index file ends at ", scan.fileBytes, " bytes, before its last block ", hd.lastBlock,
                " (", expected, " bytes): it was cut");
    else if (scan.fileBytes > expected)
        problem("the index file holds ", scan.fileBytes - expected, " bytes past its last block ",
                hd.lastBlock,
                ": blocks were written after its header was, and the header was never brought up to date");

    // Blocks 1 to the last block that the file holds, in large reads.
    uint64_t blocks = std::min<uint64_t>(uint64_t(hd.lastBlock) + 1, uint64_t(scan.fileBytes) / B);
    size_t perChunk = std::max<size_t>(1, kScanChunk / B);
    std::vector<uint8_t> buf(perChunk * B);
    uint64_t damaged = 0, firstDamaged = 0;
    for (uint64_t b = 1; b < blocks;) {
        size_t n = size_t(std::min<uint64_t>(perChunk, blocks - b));
        if (fs.readAt(h, b * B, buf.data(), n * B) != int64_t(n * B)) {
            problem("the index file cannot be read at block ", b);
            break;
        }
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* p = buf.data() + i * B;
            if (getU32le(p) != kLeafMark)
                continue;
            if (visitLeaf(p, B, visit, context)) {
                ++scan.leaves;
            } else if (damaged++ == 0) {
                firstDamaged = b + i;
            }
        }
        b += n;
    }
    if (damaged)
        problem(damaged, " leaf blocks of the index file are damaged (the first is block ", firstDamaged,
                ")");
    fs.close(h);
    return scan;
}

}  // namespace kinfold::btree
