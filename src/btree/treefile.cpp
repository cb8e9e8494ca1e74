// Tree files and handles: creating, opening, flushing and closing index
// files, the header block, and the allocation and freeing of node blocks.
//
// Header block (block 0):
//
//   OFFSET  SIZE    DESCRIPTION
//   0       2       block size B
//   2       4       root node; 0 when the tree is empty
//   6       4       last block allocated; the file holds blocks 0 to this
//   10      4       first (leftmost) leaf; 0 when none
//   14      4       last (rightmost) leaf; 0 when none
//   18      4       first free block; 0 when none
//   22      2       height: 0 empty, 1 when the root is a leaf
//   24      2       check word: XOR of the twelve 16-bit words at 0 to 22
//   26      B - 26  zero bytes
#include "btree/cbtint.h"
#include "btree/coding.h"
#include "btree/fileio.h"
#include "btree/node.h"

#include <cstring>
#include <new>

namespace kinfold::btree {

inline constexpr int kHeaderBytes = 26;
inline constexpr int kMinBlockSize = 33;
static_assert(kHeaderBytes == 2 + 4 * 5 + 2 + 2);

CbtState& cbtState()
{
    static CbtState state;
    return state;
}

int checkHandle(const BTREE* bt)
{
    const CbtState& s = cbtState();
    const BTREE* h = s.handles;
    while (h && h != bt)
        h = h->link;
    if (!h || !bt)
        return cbtfail(kCbtErrNoHandle, kCbtLocHandleCheck);
    const TreeFile* t = s.files;
    while (t && t != bt->tree)
        t = t->link;
    if (!t)
        return cbtfail(kCbtErrNoTreeFile, kCbtLocHandleCheck);
    return 1;
}

uint16_t headerCheckWord(const uint8_t* block0)
{
    uint16_t w = 0;
    for (int off = 0; off < 24; off += 2)
        w ^= getU16le(block0 + off);
    return w;
}

void encodeHeader(const TreeFile& tf, uint8_t* p)
{
    putU16le(p, tf.blockSize);
    putU32le(p + 2, tf.root);
    putU32le(p + 6, tf.lastBlock);
    putU32le(p + 10, tf.firstLeaf);
    putU32le(p + 14, tf.lastLeaf);
    putU32le(p + 18, tf.freeChain);
    putU16le(p + 22, tf.height);
    putU16le(p + 24, headerCheckWord(p));
}

namespace {

void decodeHeader(const uint8_t* p, TreeFile& tf)
{
    tf.blockSize = getU16le(p);
    tf.root = getU32le(p + 2);
    tf.lastBlock = getU32le(p + 6);
    tf.firstLeaf = getU32le(p + 10);
    tf.lastLeaf = getU32le(p + 14);
    tf.freeChain = getU32le(p + 18);
    tf.height = getU16le(p + 22);
}

// Header fields that no sound file has: a block too small for a node, block
// numbers past the last block, or a tree that is half empty.
bool headerIsSound(const TreeFile& tf, uint16_t fileBlockSize)
{
    if (tf.blockSize < kMinBlockSize || tf.blockSize != fileBlockSize)
        return false;
    // Every block must be addressable with 32-bit offsets.
    if ((uint64_t(tf.lastBlock) + 1) * tf.blockSize > 0x100000000ull)
        return false;
    for (uint32_t b : {tf.root, tf.firstLeaf, tf.lastLeaf, tf.freeChain})
        if (b > tf.lastBlock)
            return false;
    bool empty = tf.root == 0;
    return empty == (tf.firstLeaf == 0) && empty == (tf.lastLeaf == 0);
}

TreeFile* findTreeFile(const std::string& name)
{
    for (TreeFile* t = cbtState().files; t; t = t->link)
        if (t->name == name)
            return t;
    return nullptr;
}

void unlinkTreeFile(TreeFile* tf)
{
    TreeFile** pp = &cbtState().files;
    while (*pp && *pp != tf)
        pp = &(*pp)->link;
    if (*pp)
        *pp = tf->link;
}

void unlinkHandle(BTREE* bt)
{
    BTREE** pp = &cbtState().handles;
    while (*pp && *pp != bt)
        pp = &(*pp)->link;
    if (*pp)
        *pp = bt->link;
}

BTREE* newHandle(TreeFile* tf, CbtCompare compare)
{
    BTREE* bt = new (std::nothrow) BTREE;
    if (!bt)
        return nullptr;
    bt->tree = tf;
    bt->compare = compare ? compare : cbtdefaultcompare;
    return bt;
}

// Creates the file and writes B into its first two bytes.
[[nodiscard]] int writeBlockSize(const std::string& name, uint16_t B)
{
    io::FileSystem& fs = io::fileSystem();
    int h = fs.open(name, io::OpenMode::CreateTruncate);
    if (h < 0)
        return cbtfail(kCbtErrCreate, kCbtLocCreateFile);
    uint8_t bytes[2];
    putU16le(bytes, B);
    bool written = fs.writeAt(h, 0, bytes, 2) == 2;
    bool closed = fs.close(h);
    if (!written || !closed)
        return cbtfail(kCbtErrWrite, kCbtLocCreateFile);
    return 1;
}

}  // namespace

BTREE* cbtcreate(const std::string& name, CbtCompare compare, uint16_t blockSize)
{
    cbtoperation = kCbtOpCreate;
    cbtclearcodes();
    CbtState& s = cbtState();
    uint16_t B = blockSize == 0 ? 512 : blockSize;
    if (B < kMinBlockSize)
        B = kMinBlockSize;
    if (B > s.poolBlockSize) {
        cbtfail(kCbtErrBlockSize, kCbtLocCreateHeader);
        return nullptr;
    }
    // A file that is open cannot be emptied under its handles.
    if (findTreeFile(name)) {
        cbtfail(kCbtErrCreate, kCbtLocCreateFile);
        return nullptr;
    }
    TreeFile* tf = new (std::nothrow) TreeFile;
    if (!tf) {
        cbtfail(kCbtErrNoMemory, kCbtLocMakeTreeFile);
        return nullptr;
    }
    tf->name = name;
    BTREE* bt = newHandle(tf, compare);
    if (!bt) {
        delete tf;
        cbtfail(kCbtErrNoMemory, kCbtLocMakeHandle);
        return nullptr;
    }
    auto abandon = [&]() -> BTREE* {
        delete bt;
        delete tf;
        return nullptr;
    };
    if (writeBlockSize(name, B) != 1)
        return abandon();
    tf->file = blkopen(name, s.pool);
    if (!tf->file) {
        cbtfail(kCbtErrOpen, kCbtLocOpenFile);
        return abandon();
    }
    tf->blockSize = B;
    uint8_t* p = blknew(tf->file, 0);
    if (!p) {
        cbtfail(kCbtErrNewBlock, kCbtLocCreateHeader);
        blkclose(tf->file);
        return abandon();
    }
    encodeHeader(*tf, p);
    std::memcpy(tf->diskHeader, p, kHeaderBytes);
    if (blkrelease(tf->file, p, true) != 1) {
        cbtfail(kCbtErrWrite, kCbtLocCreateHeader);
        blkclose(tf->file);
        return abandon();
    }
    tf->openCount = 1;
    tf->link = s.files;
    s.files = tf;
    bt->link = s.handles;
    s.handles = bt;
    return bt;
}

BTREE* cbtopen(const std::string& name, CbtCompare compare, io::OpenMode mode)
{
    cbtoperation = kCbtOpOpen;
    cbtclearcodes();
    CbtState& s = cbtState();
    if (!s.pool) {
        cbtfail(kCbtErrNoPool, kCbtLocOpenFile);
        return nullptr;
    }
    bool readOnly = mode == io::OpenMode::ReadOnly;
    TreeFile* tf = findTreeFile(name);
    bool made = false;
    if (tf && tf->readOnly && !readOnly) {
        // Its blocks were read without the right to write them back.
        cbtfail(kCbtErrReadOnly, kCbtLocOpenFile);
        return nullptr;
    }
    if (!tf) {
        tf = new (std::nothrow) TreeFile;
        if (!tf) {
            cbtfail(kCbtErrNoMemory, kCbtLocMakeTreeFile);
            return nullptr;
        }
        tf->name = name;
        tf->readOnly = readOnly;
        made = true;
    }
    BTREE* bt = newHandle(tf, compare);
    if (!bt) {
        if (made)
            delete tf;
        cbtfail(kCbtErrNoMemory, kCbtLocMakeHandle);
        return nullptr;
    }
    if (tf->openCount == 0) {
        auto abandon = [&]() -> BTREE* {
            delete bt;
            if (made)
                delete tf;
            return nullptr;
        };
        tf->file = blkopen(name, s.pool, tf->readOnly ? io::OpenMode::ReadOnly : io::OpenMode::ReadWrite);
        if (!tf->file) {
            cbtfail(blkstatus == kBlkTooBig ? kCbtErrBlockSize : kCbtErrOpen, kCbtLocOpenFile);
            return abandon();
        }
        uint8_t* p = blkget(tf->file, 0);
        if (!p) {
            cbtfail(kCbtErrRead, kCbtLocReadHeader);
            blkclose(tf->file);
            return abandon();
        }
        bool sound = false;
        if (headerCheckWord(p) != getU16le(p + 24)) {
            cbtfail(kCbtErrCheckWord, kCbtLocReadHeader);
        } else {
            decodeHeader(p, *tf);
            std::memcpy(tf->diskHeader, p, kHeaderBytes);
            sound = headerIsSound(*tf, blkfileblocksize(tf->file));
            if (!sound)
                cbtfail(kCbtErrDamaged, kCbtLocReadHeader);
        }
        if (blkunpin(tf->file, p) != 1 && sound) {
            sound = false;
            cbtfail(kCbtErrUnpin, kCbtLocReadHeader);
        }
        if (!sound) {
            blkclose(tf->file);
            return abandon();
        }
    }
    ++tf->openCount;
    if (made) {
        tf->link = s.files;
        s.files = tf;
    }
    bt->link = s.handles;
    s.handles = bt;
    return bt;
}

int cbtflush(BTREE* bt)
{
    cbtoperation = kCbtOpFlush;
    cbtclearcodes();
    if (checkHandle(bt) != 1)
        return -1;
    TreeFile* tf = bt->tree;
    // Nothing of a file opened read-only can have changed.
    if (tf->readOnly)
        return 1;
    int result = 1;
    if (blkflush(tf->file) != 1)
        result = cbtfail(kCbtErrFlush, kCbtLocFlushBlocks);
    uint8_t header[kHeaderBytes];
    encodeHeader(*tf, header);
    // A header that did not change is not written: a tree that was only read
    // leaves its file as it found it.
    if (std::memcmp(header, tf->diskHeader, kHeaderBytes) == 0)
        return result;
    uint8_t* p = blkget(tf->file, 0);
    if (!p) {
        if (result == 1)
            result = cbtfail(kCbtErrRead, kCbtLocWriteHeader);
        return -1;
    }
    std::memcpy(p, header, kHeaderBytes);
    if (blkrelease(tf->file, p, true) != 1) {
        if (result == 1)
            result = cbtfail(kCbtErrWrite, kCbtLocWriteHeader);
        return -1;
    }
    // The header names the blocks written above, so it goes to the disk after
    // them and is committed on its own: a flush that succeeded leaves both
    // there.  Until then the disk's header counts as the old one, so that the
    // next flush writes it again.
    if (blkcommit(blkfilehandle(tf->file)) != 1) {
        if (result == 1)
            result = cbtfail(kCbtErrFlush, kCbtLocWriteHeader);
        return -1;
    }
    std::memcpy(tf->diskHeader, header, kHeaderBytes);
    return result;
}

int cbtclose(BTREE* bt)
{
    cbtoperation = kCbtOpClose;
    cbtclearcodes();
    if (checkHandle(bt) != 1)
        return -1;
    int flushed = cbtflush(bt);
    cbtoperation = kCbtOpClose;
    if (flushed != 1)
        return -1;
    TreeFile* tf = bt->tree;
    unlinkHandle(bt);
    delete bt;
    int result = 1;
    if (--tf->openCount == 0) {
        if (blkclose(tf->file) != 1)
            result = cbtfail(kCbtErrCloseFile, kCbtLocCloseFile);
        unlinkTreeFile(tf);
        delete tf;
    }
    return result;
}

int readFirstField(Ctx& c, uint32_t block, uint32_t& first, int16_t location)
{
    uint8_t* p = blkget(c.bf, block);
    if (!p)
        return cbtfail(kCbtErrRead, location);
    first = getU32le(p);
    if (blkunpin(c.bf, p) != 1)
        return cbtfail(kCbtErrUnpin, location);
    return 1;
}

int allocateNode(Ctx& c, Pin& pin)
{
    cbtlocation = kCbtLocAllocate;
    TreeFile* tf = c.tf;
    if (tf->freeChain != 0) {
        uint32_t block = tf->freeChain;
        if (!pin.get(block))
            return cbtfail(kCbtErrRead, kCbtLocAllocate);
        uint32_t next = getU32le(pin.data() + 4);
        // A block on the chain must be marked free and lead only to blocks
        // of the file; anything else would hand out a live node.
        if (getU32le(pin.data()) != 0 || next > tf->lastBlock || next == block) {
            // The damage is what the caller must hear of: the codes are set
            // after the unpin of the unchanged block, whatever it reports.
            (void)pin.release(kCbtLocAllocate);
            return cbtfail(kCbtErrDamaged, kCbtLocAllocate);
        }
        tf->freeChain = next;
        return 1;
    }
    uint32_t block = tf->lastBlock + 1;
    if (block == 0 || (uint64_t(block) + 1) * c.B > 0x100000000ull)
        return cbtfail(kCbtErrNewBlock, kCbtLocAllocate);
    uint8_t* p = blknew(c.bf, block);
    if (!p)
        return cbtfail(kCbtErrNewBlock, kCbtLocAllocate);
    tf->lastBlock = block;
    if (blkrelease(c.bf, p, true) != 1)
        return cbtfail(kCbtErrWrite, kCbtLocAllocate);
    if (!pin.get(block))
        return cbtfail(kCbtErrRead, kCbtLocAllocate);
    return 1;
}

int freeNode(Ctx& c, Pin& nodePin)
{
    TreeFile* tf = c.tf;
    NodeView n(nodePin.data(), c.B);
    uint32_t prev = n.prev();
    uint32_t next = n.next();
    uint32_t self = nodePin.block();
    if (n.leaf) {
        if (prev == 0)
            tf->firstLeaf = next;
        if (next == 0)
            tf->lastLeaf = prev;
    }
    if (prev != 0) {
        Pin prevPin(c.bf);
        if (!prevPin.get(prev))
            return cbtfail(kCbtErrRead, kCbtLocSetNext);
        putU32le(prevPin.data() + 8, next);
        prevPin.touch();
        if (prevPin.release(kCbtLocSetNext) != 1)
            return -1;
    }
    if (next != 0) {
        Pin nextPin(c.bf);
        if (!nextPin.get(next))
            return cbtfail(kCbtErrRead, kCbtLocSetPrev);
        putU32le(nextPin.data() + 4, prev);
        nextPin.touch();
        if (nextPin.release(kCbtLocSetPrev) != 1)
            return -1;
    }
    putU32le(nodePin.data() + 4, tf->freeChain);
    putU32le(nodePin.data(), 0);
    // A freed block is no node: the next check of it must refuse it.
    blksetchecked(nodePin.data(), false);
    nodePin.touch();
    tf->freeChain = self;
    return 1;
}

}  // namespace kinfold::btree
