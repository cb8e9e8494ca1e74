// Block file and buffer pool of the index files.
//
// Invariants of a pool (checked by blkpoolcheck, called from assert at the
// end of every operation that changes a pool):
//
// - The buffers form one doubly linked recency list.  `lru` is the least and
//   `mru` the most recently used end; a buffer's links (by slot, in `links`)
//   lead `next` toward `mru` and `prev` toward `lru`.  Every buffer has its
//   own slot, `bySlot` leads back from the slot to it, and the slots of
//   buffers freed since wait in `freeSlots`.  New buffers enter at the `lru` end; blkget, blknew,
//   blkrelease and blkunpin move their buffer to the `mru` end.  Nothing else
//   reorders the list: a buffer chosen for reuse keeps its place until its
//   caller moves it, and a dirty buffer whose write-back failed stays put.
// - A buffer is free (file -1) or holds exactly one block (file handle, block
//   number).  No two buffers hold the same block, and `byBlock` maps the
//   (file, block) of every held block, and of nothing else, to its buffer,
//   so lookups never walk the list.
// - A pin is one current user of the block.  A pinned buffer is never chosen
//   for reuse, so its data area stays at the same block until the last pin
//   goes.  A free buffer has no pins and is clean.
// - A buffer is dirty when its data area may differ from the file.  It
//   becomes clean only when its block has been written successfully (or
//   when the block is dropped with its file).  A dirty buffer is written
//   before it is reused, when its file is flushed or closed, and when the
//   pool is freed.
// - `byData` maps the data area of every buffer to the buffer, so a data area
//   handed back by a caller is checked before it is trusted.
// - Both maps are open-addressing tables whose room is reserved when buffers
//   are added, so holding a block never allocates in them.
// - Each file also lists its held blocks by block number (BlockFile::held):
//   while that table is whole, its entries are exactly the file's held
//   blocks, and look-ups use it instead of `byBlock`.  Holding a block may
//   make a page of it; when that fails the file drops the table for good and
//   `byBlock` answers alone.
// - `count` never passes the larger of the buffers made by blkpoolcreate and
//   blkpoolgrow and the pool's `ceiling`: below its ceiling a pool whose
//   buffers all hold blocks makes a new buffer for the next block instead of
//   reusing one, so a pool is only as large as the blocks it has served.
//
// - A file opened read-only never has a dirty buffer: nothing marks one of
//   its buffers dirty, so no path can write it back.
//
// Pools and block files are checked against hash sets of the live ones on
// every call, so a stale or foreign handle is refused instead of used.  The
// few files used last are remembered, so the common call skips the hash set;
// a file leaves that memory when it is closed.  A live file's pool pointer
// is its live pool or nullptr (blkpoolfree clears it), so a live file needs
// no second look-up for its pool.
#include "btree/blockfile.h"

#include "btree/coding.h"
#include "btree/fileio.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

namespace kinfold::btree {

int blkstatus = kBlkOk;

namespace {

// Header of a buffer; the data area of the pool's block size follows it in
// the same allocation.
struct alignas(16) BlockBuf {
    // The buffer's place in the pool's table of recency links (BufPool::links).
    uint32_t slot = 0;
    int pins = 0;
    uint32_t block = 0;        // block held, meaningful while owned
    bool dirty = false;
    // Set by the tree code once the block passed its node check (blkchecked);
    // cleared whenever the buffer takes a block, so it speaks only of bytes
    // the tree code has seen since they came in.
    bool checked = false;
    // The file whose block this is, nullptr when the buffer is free.  The
    // buffers of one file are also chained per file, so that flushing or
    // closing a file visits its own buffers only, however large the pool.
    BlockFile* owner = nullptr;
    BlockBuf* ownerNext = nullptr;
    BlockBuf* ownerPrev = nullptr;

    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

// Most blocks one combined write of a flush carries (128 KiB of 512-byte
// blocks): larger transfers save no more calls worth having.
constexpr size_t kMaxRunBlocks = 256;

uint64_t blockKey(int file, uint32_t block) { return (uint64_t(uint32_t(file)) << 32) | block; }

uint64_t dataKey(const uint8_t* data) { return uint64_t(reinterpret_cast<uintptr_t>(data)); }

int g_allocationsLeft = -1;

// One counted allocation; false when the test limit says memory ran out.
bool allocationAllowed()
{
    if (g_allocationsLeft < 0)
        return true;
    if (g_allocationsLeft == 0)
        return false;
    --g_allocationsLeft;
    return true;
}

// Map from a 64-bit key to a value (a buffer, or a slot of the clean
// cache): linear probing in a power-of-two table kept at most half full,
// deletion by backward shift (no tombstones, so a miss ends at the first
// empty slot).  All-ones is never a key: file handles are non-negative and no
// data area lies at the top of the address space.
template <typename V, V kNotFound>
class KeyMap {
public:
    V find(uint64_t key) const
    {
        if (slots_.empty())
            return kNotFound;
        for (size_t i = home(key);; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.key == key)
                return s.value;
            if (s.key == kEmpty)
                return kNotFound;
        }
    }

    // `key` must be absent and room reserved for one more entry.
    void insert(uint64_t key, V value)
    {
        assert(key != kEmpty && 2 * (size_ + 1) <= slots_.size());
        size_t i = home(key);
        while (slots_[i].key != kEmpty)
            i = (i + 1) & mask_;
        slots_[i] = {key, value};
        ++size_;
    }

    void erase(uint64_t key)
    {
        if (slots_.empty())
            return;
        size_t i = home(key);
        while (slots_[i].key != key) {
            if (slots_[i].key == kEmpty)
                return;
            i = (i + 1) & mask_;
        }
        // Moves back every later entry of the run whose home does not lie
        // cyclically in (i, j], so that each stays reachable from its home.
        for (size_t j = (i + 1) & mask_; slots_[j].key != kEmpty; j = (j + 1) & mask_) {
            size_t k = home(slots_[j].key);
            bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
            if (!stays) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i].key = kEmpty;
        --size_;
    }

    // Room for `n` entries; throws std::bad_alloc and then stays unchanged.
    void reserve(size_t n)
    {
        if (2 * n <= slots_.size())
            return;
        size_t capacity = 16;
        int bits = 4;
        while (capacity < 2 * n) {
            capacity *= 2;
            ++bits;
        }
        std::vector<Slot> old(capacity, Slot{kEmpty, kNotFound});
        old.swap(slots_);
        mask_ = capacity - 1;
        shift_ = 64 - bits;
        size_ = 0;
        for (const Slot& s : old)
            if (s.key != kEmpty)
                insert(s.key, s.value);
    }

    size_t size() const { return size_; }

private:
    static constexpr uint64_t kEmpty = ~uint64_t(0);
    struct Slot {
        uint64_t key;
        V value;
    };

    size_t home(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> shift_); }

    std::vector<Slot> slots_;
    size_t mask_ = 0;
    int shift_ = 63;
    size_t size_ = 0;
};

using BufMap = KeyMap<BlockBuf*, nullptr>;

// Copies of clean blocks that left the pool, so that reading one of them
// again costs a copy instead of a system call.  A block is in the pool or
// here, never in both: attach takes it out of here, and only a buffer that
// is clean (its bytes are the file's) puts its copy here when it is reused.
// Every change of a block goes through a pinned buffer, so a copy here can
// never be older than the file.  The copies of a file go when the file is
// closed.  The cache holds at most `limit` blocks (blkpoolsetcache), made
// as they are first needed in chunks of kChunkSlots, and pushes out its
// least recently stored copy first; its memory beyond the copies is the map
// and 16 bytes of links per slot.  A chunk that cannot be had only means
// fewer copies are kept.
class CleanCache {
public:
    static constexpr uint32_t kNil = UINT32_MAX;

    size_t limit() const { return limit_; }
    size_t size() const { return map_.size(); }

    // Keeps a copy of `n` bytes of a block, replacing the least recently
    // stored copy when the cache is full.
    void put(uint64_t key, const uint8_t* data, uint16_t n)
    {
        if (limit_ == 0 || n > blockSize_)
            return;
        uint32_t slot = map_.find(key);
        if (slot == kNil) {
            slot = freeSlot();
            if (slot == kNil)
                return;
            slots_[slot].key = key;
            map_.insert(key, slot);
        } else {
            unlink(slot);
        }
        std::memcpy(bytes(slot), data, n);
        linkMru(slot);
    }

    // Moves the copy of a block into `out` and forgets it: false when there
    // is none.
    bool take(uint64_t key, uint8_t* out, uint16_t n)
    {
        uint32_t slot = limit_ ? map_.find(key) : kNil;
        if (slot == kNil)
            return false;
        std::memcpy(out, bytes(slot), n);
        release(slot);
        return true;
    }

    void drop(uint64_t key)
    {
        if (size() == 0)
            return;
        if (uint32_t slot = map_.find(key); slot != kNil)
            release(slot);
    }

    // Forgets every copy of the file with this handle.
    void dropFile(int handle)
    {
        if (size() == 0)
            return;
        for (uint32_t i = 0; i < slots_.size(); ++i)
            if (slots_[i].key != kFree && int(slots_[i].key >> 32) == handle)
                release(i);
    }

    // Sets the most blocks held; a lower limit forgets the oldest copies,
    // and 0 frees all the memory.
    void setLimit(size_t blocks, uint16_t blockSize)
    {
        if (blockSize != blockSize_) {
            clear();
            blockSize_ = blockSize;
        }
        limit_ = blocks;
        if (limit_ == 0) {
            clear();
            return;
        }
        while (size() > limit_)
            release(lru_);
    }

private:
    static constexpr uint64_t kFree = ~uint64_t(0);
    static constexpr uint32_t kChunkSlots = 2048;
    struct Slot {
        uint64_t key = kFree;
        uint32_t prev = kNil;
        uint32_t next = kNil;
    };

    uint8_t* bytes(uint32_t slot)
    {
        return chunks_[slot / kChunkSlots].get() + size_t(slot % kChunkSlots) * blockSize_;
    }

    // A slot for a new copy: the least recently stored one when the cache
    // is at its limit, else a free one, made with a new chunk when none is
    // left.  kNil when none can be had.
    uint32_t freeSlot()
    {
        if (size() < limit_ && free_.empty()) {
            size_t room = chunks_.size() * kChunkSlots - slots_.size();
            try {
                if (room == 0) {
                    chunks_.emplace_back(new uint8_t[size_t(kChunkSlots) * blockSize_]);
                    room = kChunkSlots;
                }
                size_t add = std::min(room, limit_ - size());
                map_.reserve(slots_.size() + add);
                free_.reserve(slots_.size() + add);
                slots_.reserve(slots_.size() + add);
                for (size_t i = 0; i < add; ++i) {
                    free_.push_back(uint32_t(slots_.size()));
                    slots_.emplace_back();
                }
            } catch (const std::bad_alloc&) {
                // Fewer copies: the oldest one makes room below.
            }
        }
        if (size() < limit_ && !free_.empty()) {
            uint32_t slot = free_.back();
            free_.pop_back();
            return slot;
        }
        if (lru_ == kNil)
            return kNil;
        uint32_t slot = lru_;
        release(slot);
        free_.pop_back();
        return slot;
    }

    void release(uint32_t slot)
    {
        unlink(slot);
        map_.erase(slots_[slot].key);
        slots_[slot].key = kFree;
        free_.push_back(slot);  // room reserved with the slot
    }

    void unlink(uint32_t slot)
    {
        Slot& s = slots_[slot];
        (s.prev != kNil ? slots_[s.prev].next : lru_) = s.next;
        (s.next != kNil ? slots_[s.next].prev : mru_) = s.prev;
        s.prev = s.next = kNil;
    }

    void linkMru(uint32_t slot)
    {
        Slot& s = slots_[slot];
        s.prev = mru_;
        s.next = kNil;
        (mru_ != kNil ? slots_[mru_].next : lru_) = slot;
        mru_ = slot;
    }

    void clear()
    {
        chunks_.clear();
        slots_.clear();
        free_.clear();
        map_ = {};
        lru_ = mru_ = kNil;
    }

    size_t limit_ = 0;
    uint16_t blockSize_ = 0;
    std::vector<std::unique_ptr<uint8_t[]>> chunks_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
    KeyMap<uint32_t, kNil> map_;
    uint32_t lru_ = kNil;
    uint32_t mru_ = kNil;
};

}  // namespace

// A buffer's neighbours in the recency list, by slot; kNoSlot at an end.
constexpr uint32_t kNoSlot = UINT32_MAX;
struct RecencyLink {
    uint32_t prev = kNoSlot;  // toward the least recently used end
    uint32_t next = kNoSlot;  // toward the most recently used end
};

struct BufPool {
    BlockBuf* lru = nullptr;
    BlockBuf* mru = nullptr;
    // The recency list's links, one per buffer at its slot, kept apart from
    // the buffers: moving a buffer to the most recently used end rewrites
    // its neighbours' links, and here those lie in one small table instead
    // of in the headers of buffers scattered through memory.  `bySlot` gives
    // the buffer of a slot (nullptr for a slot in `freeSlots`, whose room is
    // kept for every slot so that freeing one never allocates).
    std::vector<RecencyLink> links;
    std::vector<BlockBuf*> bySlot;
    std::vector<uint32_t> freeSlots;
    uint16_t blockSize = 0;
    int count = 0;
    int ceiling = 0;  // blkpoolsetceiling: the count the pool may grow to on its own
    // The buffer blkget returned last, or nullptr: a walk asks for the same
    // block again and again (pin, read an entry, unpin), and this spares it
    // the map look-ups.  Cleared when the buffer is freed.
    BlockBuf* lastGot = nullptr;
    BufMap byBlock;  // blockKey -> buffer holding it
    BufMap byData;   // dataKey -> buffer
    CleanCache cache;                      // clean blocks that left the pool (blkpoolsetcache)
    std::unordered_set<BlockFile*> files;  // open block files served by the pool
};

// Pages of a block file's table of held blocks (below).
constexpr uint32_t kHeldPageBits = 9;
constexpr uint32_t kHeldPageSize = 1u << kHeldPageBits;

struct BlockFile {
    int handle = -1;
    BufPool* pool = nullptr;  // nullptr once the pool has been freed under it
    uint16_t blockSize = 0;
    bool readOnly = false;
    // The buffers holding blocks of this file, in the order they took them.
    BlockBuf* buffers = nullptr;
    BlockBuf* lastBuffer = nullptr;
    // The buffer holding each block, by block number, in pages of
    // kHeldPageSize entries made when a block of theirs is first held.  A
    // look-up here reads one entry of a table about a sixtieth of the file's
    // size, where the pool's map (one table for every file, kept half empty)
    // is mostly cold in the processor's caches.  While `heldWhole` is true the
    // table agrees with `byBlock` for this file; a page that could not be
    // made clears it for good, and the map alone answers from then on.
    std::vector<std::unique_ptr<BlockBuf*[]>> held;
    bool heldWhole = true;
};

namespace {

// The handle of the file whose block a buffer holds, -1 when it is free.
int fileOf(const BlockBuf* b) { return b->owner ? b->owner->handle : -1; }

}  // namespace

namespace {

std::unordered_set<const BufPool*>& livePools()
{
    static std::unordered_set<const BufPool*> pools;
    return pools;
}

std::unordered_set<const BlockFile*>& liveFiles()
{
    static std::unordered_set<const BlockFile*> files;
    return files;
}

// The block files found live most recently; a closed file is removed.
constexpr int kRecentFiles = 8;
const BlockFile* g_recentFiles[kRecentFiles] = {};
int g_recentNext = 0;

void forgetFile(const BlockFile* bf)
{
    for (const BlockFile*& r : g_recentFiles)
        if (r == bf)
            r = nullptr;
}

bool poolIsLive(const BufPool* pool) { return pool && livePools().contains(pool); }

// The registry look-up behind fileIsLive, kept out of line so that the
// check of the recent files stays small enough to inline.
[[gnu::noinline]] bool fileIsRegistered(const BlockFile* bf)
{
    if (!liveFiles().contains(bf))
        return false;
    g_recentFiles[g_recentNext] = bf;
    g_recentNext = (g_recentNext + 1) % kRecentFiles;
    return true;
}

inline bool fileIsLive(const BlockFile* bf)
{
    if (!bf)
        return false;
    for (const BlockFile* r : g_recentFiles)
        if (r == bf)
            return true;
    return fileIsRegistered(bf);
}

// Every failure passes through here: one place for a breakpoint.
template <typename T>
T fail(int status, T result)
{
    blkstatus = status;
    return result;
}

// --- recency list -------------------------------------------------------------

BlockBuf* atSlot(const BufPool& p, uint32_t slot)
{
    return slot == kNoSlot ? nullptr : p.bySlot[slot];
}

uint32_t slotOf(const BlockBuf* b)
{
    return b ? b->slot : kNoSlot;
}

// The neighbour toward the most recently used end, nullptr at that end.
BlockBuf* nextOf(const BufPool& p, const BlockBuf* b)
{
    return atSlot(p, p.links[b->slot].next);
}

// The neighbour toward the least recently used end, nullptr at that end.
BlockBuf* prevOf(const BufPool& p, const BlockBuf* b)
{
    return atSlot(p, p.links[b->slot].prev);
}

// Gives a new buffer a slot.  Throws std::bad_alloc and then changes nothing
// a caller relies on.
void giveSlot(BufPool& p, BlockBuf* b)
{
    if (p.freeSlots.empty()) {
        p.freeSlots.reserve(p.links.size() + 1);
        p.links.emplace_back();
        p.bySlot.push_back(nullptr);
        p.freeSlots.push_back(uint32_t(p.links.size() - 1));
    }
    b->slot = p.freeSlots.back();
    p.freeSlots.pop_back();
    p.bySlot[b->slot] = b;
    p.links[b->slot] = RecencyLink{};
}

// Returns the slot of a buffer out of the list (room reserved: no allocation).
void returnSlot(BufPool& p, BlockBuf* b)
{
    p.bySlot[b->slot] = nullptr;
    p.freeSlots.push_back(b->slot);
}

void unlink(BufPool& p, BlockBuf* b)
{
    RecencyLink& l = p.links[b->slot];
    if (l.prev != kNoSlot)
        p.links[l.prev].next = l.next;
    else
        p.lru = atSlot(p, l.next);
    if (l.next != kNoSlot)
        p.links[l.next].prev = l.prev;
    else
        p.mru = atSlot(p, l.prev);
    l = RecencyLink{};
}

void pushLru(BufPool& p, BlockBuf* b)
{
    RecencyLink& l = p.links[b->slot];
    l.prev = kNoSlot;
    l.next = slotOf(p.lru);
    if (p.lru)
        p.links[p.lru->slot].prev = b->slot;
    else
        p.mru = b;
    p.lru = b;
}

void moveToMru(BufPool& p, BlockBuf* b)
{
    if (p.mru == b)
        return;
    unlink(p, b);
    p.links[b->slot].prev = slotOf(p.mru);
    if (p.mru)
        p.links[p.mru->slot].next = b->slot;
    else
        p.lru = b;
    p.mru = b;
}

// Asks the processor to start loading a held buffer's header and every line
// of its block at once.  A block found in a large pool is often cold in the
// processor's caches, and the tree code reads its lines one after the other
// (the head, then the probes of a binary search, each waiting on the one
// before): loaded together, they cost about one wait instead of one each.
// Only a hint: nothing the pool or its caller sees changes.
inline void touchAhead(BlockBuf* b, uint16_t blockSize)
{
    constexpr size_t kLine = 64;
    __builtin_prefetch(b);
    const uint8_t* data = b->data();
    for (size_t at = 0; at < blockSize; at += kLine)
        __builtin_prefetch(data + at);
}

// --- the table of held blocks of a file ---------------------------------------

// The entry of `block` in the file's table, or nullptr when its page was
// never made.
BlockBuf** heldEntry(const BlockFile& bf, uint32_t block)
{
    uint32_t page = block >> kHeldPageBits;
    if (page >= bf.held.size() || !bf.held[page])
        return nullptr;
    return &bf.held[page][block & (kHeldPageSize - 1)];
}

// The buffer holding `block` of the file, nullptr when none does.
BlockBuf* heldBuffer(const BufPool& p, const BlockFile& bf, uint32_t block)
{
    if (bf.heldWhole) {
        BlockBuf** e = heldEntry(bf, block);
        return e ? *e : nullptr;
    }
    return p.byBlock.find(blockKey(bf.handle, block));
}

// Enters a buffer for `block`.  Making a page may fail for want of memory:
// the file then keeps to the pool's map (heldWhole false).
void noteHeld(BlockFile& bf, uint32_t block, BlockBuf* b)
{
    if (!bf.heldWhole)
        return;
    uint32_t page = block >> kHeldPageBits;
    try {
        if (page >= bf.held.size())
            bf.held.resize(size_t(page) + 1);
        if (!bf.held[page])
            bf.held[page].reset(new BlockBuf* [kHeldPageSize] {});
    } catch (const std::bad_alloc&) {
        bf.heldWhole = false;
        bf.held.clear();
        bf.held.shrink_to_fit();
        return;
    }
    bf.held[page][block & (kHeldPageSize - 1)] = b;
}

void forgetHeld(BlockFile& bf, uint32_t block)
{
    if (BlockBuf** e = heldEntry(bf, block))
        *e = nullptr;
}

// --- buffer contents ----------------------------------------------------------

// Makes a buffer free: no block, clean, out of the lookup map.
void detach(BufPool& p, BlockBuf* b)
{
    if (BlockFile* f = b->owner) {
        p.byBlock.erase(blockKey(f->handle, b->block));
        forgetHeld(*f, b->block);
        (b->ownerPrev ? b->ownerPrev->ownerNext : f->buffers) = b->ownerNext;
        (b->ownerNext ? b->ownerNext->ownerPrev : f->lastBuffer) = b->ownerPrev;
        b->owner = nullptr;
        b->ownerNext = b->ownerPrev = nullptr;
    }
    b->block = 0;
    b->dirty = false;
}

// Makes a free buffer hold a block (clean).  The lookup map has room for a
// block per buffer, so this never allocates.
void attach(BufPool& p, BlockBuf* b, BlockFile& bf, uint32_t block)
{
    assert(b->pins == 0 && !b->owner);
    p.byBlock.insert(blockKey(bf.handle, block), b);
    noteHeld(bf, block, b);
    p.cache.drop(blockKey(bf.handle, block));
    b->owner = &bf;
    b->ownerNext = nullptr;
    b->ownerPrev = bf.lastBuffer;
    (bf.lastBuffer ? bf.lastBuffer->ownerNext : bf.buffers) = b;
    bf.lastBuffer = b;
    b->block = block;
    b->dirty = false;
    b->checked = false;
}

// Writes a buffer's block back; the buffer is clean afterwards on success.
[[nodiscard]] bool writeBack(BlockBuf* b)
{
    // A file's block size may be below the pool's: only its own bytes go out.
    if (blkwrite(b->owner->handle, b->block, b->owner->blockSize, b->data()) != 1)
        return false;
    b->dirty = false;
    return true;
}

// Writes every dirty buffer of a file in block order, each run of
// neighbouring blocks in one transfer, so a flush after many changes costs a
// few large writes instead of one per block.  The bytes that reach the file
// are the same as block by block.  A block whose bytes did not all reach the
// file stays dirty, and the blocks after it are still written, each run
// carrying on behind the failed block.  False when any block failed.
[[nodiscard]] bool writeDirtyInRuns(BlockFile& bf)
{
    std::vector<BlockBuf*> dirty;
    std::vector<io::FileSystem::Piece> pieces;
    try {
        for (BlockBuf* b = bf.buffers; b; b = b->ownerNext)
            if (b->dirty)
                dirty.push_back(b);
        pieces.reserve(std::min(dirty.size(), kMaxRunBlocks));
    } catch (const std::bad_alloc&) {
        // Without room to sort them, the blocks go out one by one.
        bool failed = false;
        for (BlockBuf* b = bf.buffers; b; b = b->ownerNext)
            if (b->dirty && !writeBack(b))
                failed = true;
        return !failed;
    }
    if (dirty.size() <= 1)
        return dirty.empty() || writeBack(dirty.front());
    std::sort(dirty.begin(), dirty.end(),
              [](const BlockBuf* a, const BlockBuf* b) { return a->block < b->block; });
    const uint16_t B = bf.blockSize;
    bool failed = false;
    for (size_t i = 0; i < dirty.size();) {
        size_t end = i + 1;
        while (end < dirty.size() && end - i < kMaxRunBlocks &&
               dirty[end]->block == dirty[end - 1]->block + 1)
            ++end;
        if (end - i == 1) {
            failed |= !writeBack(dirty[i]);
            i = end;
            continue;
        }
        pieces.clear();
        for (size_t k = i; k < end; ++k)
            pieces.push_back({dirty[k]->data(), B});
        int64_t got = io::fileSystem().writePiecesAt(bf.handle, uint64_t(dirty[i]->block) * B, pieces.data(),
                                                     pieces.size());
        size_t whole = got > 0 ? size_t(uint64_t(got) / B) : 0;
        for (size_t k = i; k < i + whole; ++k)
            dirty[k]->dirty = false;
        if (whole == end - i) {
            i = end;
            continue;
        }
        // dirty[i + whole] did not reach the file in full: it stays dirty,
        // and the rest of the run is written behind it.
        failed = true;
        blkstatus = kBlkIoError;
        i += whole + 1;
    }
    return !failed;
}

// Chooses a buffer for reuse: the first unpinned buffer from the least
// recently used end.  A dirty candidate is written first; when that write
// fails the candidate keeps its block, stays dirty and in place, and the
// next unpinned buffer is tried.  The chosen buffer is returned free, still
// at its place in the list.  nullptr with kBlkNoBuffer when none qualifies.
[[nodiscard]] BlockBuf* chooseBuffer(BufPool& p)
{
    for (BlockBuf* b = p.lru; b; b = nextOf(p, b)) {
        if (b->pins > 0)
            continue;
        if (b->dirty && !writeBack(b))
            continue;  // blkwrite has set kBlkIoError
        if (b->owner)
            p.cache.put(blockKey(b->owner->handle, b->block), b->data(), b->owner->blockSize);
        detach(p, b);
        return b;
    }
    return fail<BlockBuf*>(kBlkNoBuffer, nullptr);
}

BlockBuf* newBuffer(uint16_t blockSize);
void deleteBuffer(BlockBuf* b);

// A free buffer for a block about to be held: a new one while every buffer
// holds a block and the pool is below its ceiling, else one chosen for reuse.
// A new buffer that cannot be had (no memory) is no failure: reuse follows.
[[nodiscard]] BlockBuf* takeBuffer(BufPool& p)
{
    if (p.count < p.ceiling && p.byBlock.size() == size_t(p.count)) {
        if (BlockBuf* b = newBuffer(p.blockSize)) {
            try {
                p.byData.reserve(size_t(p.count) + 1);
                p.byBlock.reserve(size_t(p.count) + 1);
                giveSlot(p, b);
            } catch (const std::bad_alloc&) {
                deleteBuffer(b);
                return chooseBuffer(p);
            }
            p.byData.insert(dataKey(b->data()), b);
            pushLru(p, b);
            ++p.count;
            return b;
        }
    }
    return chooseBuffer(p);
}

BlockBuf* newBuffer(uint16_t blockSize)
{
    if (!allocationAllowed())
        return nullptr;
    void* mem = ::operator new(sizeof(BlockBuf) + blockSize, std::nothrow);
    if (!mem)
        return nullptr;
    auto* b = new (mem) BlockBuf;
    std::memset(b->data(), 0, blockSize);
    return b;
}

void deleteBuffer(BlockBuf* b)
{
    b->~BlockBuf();
    ::operator delete(b);
}

// Takes a buffer out of the pool and frees it; it must be free and unpinned.
void removeBuffer(BufPool& p, BlockBuf* b)
{
    assert(!b->owner && b->pins == 0);
    if (p.lastGot == b)
        p.lastGot = nullptr;
    unlink(p, b);
    returnSlot(p, b);
    p.byData.erase(dataKey(b->data()));
    --p.count;
    deleteBuffer(b);
}

// The pool of a block file, or nullptr with kBlkBadFile or kBlkBadPool.
[[nodiscard]] BufPool* poolOf(BlockFile* bf)
{
    if (!fileIsLive(bf))
        return fail<BufPool*>(kBlkBadFile, nullptr);
    if (!bf->pool)
        return fail<BufPool*>(kBlkBadPool, nullptr);
    assert(poolIsLive(bf->pool));
    return bf->pool;
}

// The pinned buffer of `bf` whose data area is `data`, or nullptr
// (kBlkBadBuffer).
[[nodiscard]] BlockBuf* pinnedBuffer(BufPool& p, const BlockFile& bf, const uint8_t* data)
{
    BlockBuf* b = p.lastGot && p.lastGot->data() == data ? p.lastGot : p.byData.find(dataKey(data));
    if (!b || b->owner != &bf || b->pins <= 0)
        return fail<BlockBuf*>(kBlkBadBuffer, nullptr);
    return b;
}

}  // namespace

// --- pools ------------------------------------------------------------------------

BufPool* blkpoolcreate(uint16_t blockSize, int n)
{
    if (!allocationAllowed())
        return fail<BufPool*>(kBlkNoMemory, nullptr);
    auto* pool = new (std::nothrow) BufPool;
    if (!pool)
        return fail<BufPool*>(kBlkNoMemory, nullptr);
    pool->blockSize = blockSize;
    try {
        livePools().insert(pool);
    } catch (const std::bad_alloc&) {
        delete pool;
        return fail<BufPool*>(kBlkNoMemory, nullptr);
    }
    if (n < 0)
        n = 0;
    int added = blkpoolgrow(pool, n);
    if (added < n) {
        blkpoolshrink(pool, added);
        livePools().erase(pool);
        delete pool;
        return fail<BufPool*>(kBlkNoMemory, nullptr);
    }
    blkstatus = kBlkOk;
    assert(blkpoolcheck(pool));
    return pool;
}

int blkpoolgrow(BufPool* pool, int n)
{
    if (!poolIsLive(pool))
        return fail(kBlkBadPool, 0);
    blkstatus = kBlkOk;
    int added = 0;
    for (; added < n; ++added) {
        BlockBuf* b = newBuffer(pool->blockSize);
        if (!b) {
            blkstatus = kBlkNoMemory;
            break;
        }
        try {
            pool->byData.reserve(size_t(pool->count) + 1);
            pool->byBlock.reserve(size_t(pool->count) + 1);
            giveSlot(*pool, b);
        } catch (const std::bad_alloc&) {
            deleteBuffer(b);
            blkstatus = kBlkNoMemory;
            break;
        }
        pool->byData.insert(dataKey(b->data()), b);
        pushLru(*pool, b);
        ++pool->count;
    }
    assert(blkpoolcheck(pool));
    return added;
}

int blkpoolshrink(BufPool* pool, int n)
{
    if (!poolIsLive(pool))
        return fail(kBlkBadPool, 0);
    blkstatus = kBlkOk;
    int removed = 0;
    for (; removed < n; ++removed) {
        BlockBuf* b = chooseBuffer(*pool);
        if (!b)
            break;  // kBlkNoBuffer
        removeBuffer(*pool, b);
    }
    if (removed == n)
        blkstatus = kBlkOk;
    assert(blkpoolcheck(pool));
    return removed;
}

int blkpoolfree(BufPool* pool)
{
    if (!poolIsLive(pool))
        return fail(kBlkBadPool, -1);
    bool writeFailed = false;
    for (BlockBuf* b = pool->lru; b;) {
        BlockBuf* next = nextOf(*pool, b);
        if (b->dirty && !writeBack(b))
            writeFailed = true;
        deleteBuffer(b);
        b = next;
    }
    // Block files still open on the pool lose it; their operations then
    // report kBlkBadPool instead of touching freed memory.
    for (BlockFile* bf : pool->files) {
        bf->pool = nullptr;
        bf->buffers = bf->lastBuffer = nullptr;
    }
    livePools().erase(pool);
    delete pool;
    if (writeFailed)
        return fail(kBlkIoError, -1);
    blkstatus = kBlkOk;
    return 1;
}

uint16_t blkpoolblocksize(const BufPool* pool) { return poolIsLive(pool) ? pool->blockSize : 0; }

int blkpoolcount(const BufPool* pool) { return poolIsLive(pool) ? pool->count : 0; }

int blkpoolsetcache(BufPool* pool, int n)
{
    if (!poolIsLive(pool))
        return fail(kBlkBadPool, -1);
    pool->cache.setLimit(size_t(std::max(n, 0)), pool->blockSize);
    blkstatus = kBlkOk;
    return 1;
}

int blkpoolcachecount(const BufPool* pool)
{
    return poolIsLive(pool) ? int(pool->cache.size()) : 0;
}

int blkpoolsetceiling(BufPool* pool, int n)
{
    if (!poolIsLive(pool))
        return fail(kBlkBadPool, -1);
    pool->ceiling = n < 0 ? 0 : n;
    blkstatus = kBlkOk;
    return 1;
}

// --- block files ------------------------------------------------------------------

BlockFile* blkopen(const std::string& path, BufPool* pool, io::OpenMode mode)
{
    if (!poolIsLive(pool))
        return fail<BlockFile*>(kBlkBadPool, nullptr);
    if (!allocationAllowed())
        return fail<BlockFile*>(kBlkNoMemory, nullptr);
    auto* bf = new (std::nothrow) BlockFile;
    if (!bf)
        return fail<BlockFile*>(kBlkNoMemory, nullptr);
    auto discard = [&](int status) {
        if (bf->handle >= 0)
            io::fileSystem().close(bf->handle);
        delete bf;
        return fail<BlockFile*>(status, nullptr);
    };

    // Only an existing file is opened here; creating one is the tree level's.
    bf->readOnly = mode == io::OpenMode::ReadOnly;
    bf->handle = io::fileSystem().open(path, bf->readOnly ? io::OpenMode::ReadOnly : io::OpenMode::ReadWrite);
    if (bf->handle < 0)
        return discard(kBlkIoError);
    uint8_t head[2];
    if (blkread(bf->handle, 0, 2, head) != 1)
        return discard(kBlkIoError);
    // The size comes from the file, so it is checked before it sizes any
    // transfer: compared unsigned, a size with the top bit set is simply too
    // big, never "negative" and so small enough to overrun a buffer.  A size
    // of 0 would put every block at offset 0; such a file is unreadable.
    bf->blockSize = getU16le(head);
    if (bf->blockSize == 0)
        return discard(kBlkIoError);
    if (bf->blockSize > pool->blockSize)
        return discard(kBlkTooBig);
    bf->pool = pool;
    try {
        liveFiles().insert(bf);
        pool->files.insert(bf);
    } catch (const std::bad_alloc&) {
        liveFiles().erase(bf);
        return discard(kBlkNoMemory);
    }
    blkstatus = kBlkOk;
    return bf;
}

int blkclose(BlockFile* bf)
{
    if (!fileIsLive(bf))
        return fail(kBlkBadFile, -1);
    int status = kBlkOk;
    if (BufPool* pool = bf->pool; poolIsLive(pool)) {
        if (blkflush(bf) != 1)
            status = kBlkIoError;
        // Every buffer of the file is dropped whatever the flush did: the
        // handle is about to be closed, and a buffer keyed by it would
        // otherwise be found again when the number is reused by another file.
        while (BlockBuf* b = bf->buffers) {
            if (b->pins > 0)
                status = kBlkStillPinned;
            b->pins = 0;
            detach(*pool, b);
        }
        pool->cache.dropFile(bf->handle);
        pool->files.erase(bf);
        assert(blkpoolcheck(pool));
    } else {
        status = kBlkBadPool;
    }
    if (!io::fileSystem().close(bf->handle) && status == kBlkOk)
        status = kBlkIoError;
    liveFiles().erase(bf);
    forgetFile(bf);
    delete bf;
    blkstatus = status;
    return status == kBlkOk ? 1 : -1;
}

uint16_t blkfileblocksize(const BlockFile* bf) { return fileIsLive(bf) ? bf->blockSize : 0; }

bool blkfilereadonly(const BlockFile* bf)
{
    return fileIsLive(bf) && bf->readOnly;
}

int blkfilehandle(const BlockFile* bf) { return fileIsLive(bf) ? bf->handle : -1; }

uint8_t* blkget(BlockFile* bf, uint32_t block)
{
    BufPool* pool = poolOf(bf);
    if (!pool)
        return nullptr;
    BlockBuf* b;
    // A buffer holding the block is the only one (no two hold the same
    // block), so the one got last, when it holds it, is the one the map
    // would give.
    BlockBuf* last = pool->lastGot;
    if (BlockBuf* held =
            last && last->owner == bf && last->block == block ? last : heldBuffer(*pool, *bf, block)) {
        b = held;
        touchAhead(b, bf->blockSize);
    } else {
        b = takeBuffer(*pool);
        if (!b)
            return nullptr;
        // A failed read leaves the chosen buffer free where it is.
        if (!pool->cache.take(blockKey(bf->handle, block), b->data(), bf->blockSize) &&
            blkread(bf->handle, block, bf->blockSize, b->data()) != 1)
            return nullptr;
        // Bytes past the file's block size are not the file's: keep them
        // zero rather than left over from another block.
        if (bf->blockSize < pool->blockSize)
            std::memset(b->data() + bf->blockSize, 0, size_t(pool->blockSize - bf->blockSize));
        attach(*pool, b, *bf, block);
    }
    ++b->pins;
    moveToMru(*pool, b);
    pool->lastGot = b;
    blkstatus = kBlkOk;
    assert(blkpoolcheck(pool));
    return b->data();
}

int blkprefetch(BlockFile* bf, uint32_t first, uint32_t count)
{
    BufPool* pool = poolOf(bf);
    if (!pool)
        return -1;
    BufPool& p = *pool;
    const uint16_t B = bf->blockSize;
    int64_t room = int64_t(std::max(p.ceiling, p.count)) - int64_t(p.byBlock.size());
    uint64_t end = uint64_t(first) + uint64_t(std::min<int64_t>(count, std::max<int64_t>(room, 0)));
    const uint64_t perPiece = std::max<uint64_t>(1, (uint64_t(1) << 20) / B);
    std::vector<uint8_t> piece;
    int brought = 0;
    for (uint64_t b = first; b < end;) {
        uint64_t k = std::min(perPiece, end - b);
        piece.resize(size_t(k) * B);
        int64_t got = io::fileSystem().readAt(bf->handle, b * B, piece.data(), piece.size());
        if (got <= 0)
            break;
        uint64_t whole = uint64_t(got) / B;
        for (uint64_t i = 0; i < whole; ++i) {
            uint32_t block = uint32_t(b + i);
            if (p.byBlock.find(blockKey(bf->handle, block)))
                continue;
            BlockBuf* buf = takeBuffer(p);
            if (!buf) {
                blkstatus = kBlkOk;  // no buffer to spare: the prefetch ends, nothing failed
                return brought;
            }
            std::memcpy(buf->data(), piece.data() + i * B, B);
            if (B < p.blockSize)
                std::memset(buf->data() + B, 0, size_t(p.blockSize - B));
            attach(p, buf, *bf, block);
            moveToMru(p, buf);
            ++brought;
        }
        if (whole < k)
            break;
        b += k;
    }
    blkstatus = kBlkOk;
    assert(blkpoolcheck(pool));
    return brought;
}

uint8_t* blknew(BlockFile* bf, uint32_t block)
{
    BufPool* pool = poolOf(bf);
    if (!pool)
        return nullptr;
    // A new block exists only to be written.
    if (bf->readOnly)
        return fail<uint8_t*>(kBlkReadOnly, nullptr);
    BlockBuf* b;
    if (BlockBuf* held = pool->byBlock.find(blockKey(bf->handle, block))) {
        // The block is still held, e.g. a block past the end of the file
        // whose write failed earlier.  The caller declares its contents new,
        // so that buffer is taken over: a second buffer for the same block
        // could later write its stale copy over the new one.  While somebody
        // still has it pinned it cannot be replaced under them.
        b = held;
        if (b->pins > 0)
            return fail<uint8_t*>(kBlkNoBuffer, nullptr);
        detach(*pool, b);
    } else {
        b = takeBuffer(*pool);
        if (!b)
            return nullptr;
    }
    attach(*pool, b, *bf, block);
    std::memset(b->data(), 0, pool->blockSize);
    ++b->pins;
    moveToMru(*pool, b);
    blkstatus = kBlkOk;
    assert(blkpoolcheck(pool));
    return b->data();
}

int blkrelease(BlockFile* bf, uint8_t* data, bool writeNow)
{
    BufPool* pool = poolOf(bf);
    if (!pool)
        return -1;
    BlockBuf* b = pinnedBuffer(*pool, *bf, data);
    if (!b)
        return -1;
    --b->pins;
    if (bf->readOnly) {
        // The caller may have changed the data area, and the change can never
        // reach the file: the block is dropped once nobody holds it, so what
        // is read next is the file's own bytes again.
        if (b->pins == 0)
            detach(*pool, b);
        assert(blkpoolcheck(pool));
        return fail(kBlkReadOnly, -1);
    }
    int result = 1;
    blkstatus = kBlkOk;
    // The caller may have changed the data area, so the buffer is dirty
    // until a write succeeds; a failed write-now keeps it dirty so that the
    // change is written later instead of silently dropped on reuse.
    b->dirty = true;
    if (writeNow && !writeBack(b))
        result = -1;  // kBlkIoError from blkwrite
    moveToMru(*pool, b);
    assert(blkpoolcheck(pool));
    return result;
}

int blkunpin(BlockFile* bf, uint8_t* data)
{
    BufPool* pool = poolOf(bf);
    if (!pool)
        return -1;
    BlockBuf* b = pinnedBuffer(*pool, *bf, data);
    if (!b)
        return -1;
    --b->pins;
    moveToMru(*pool, b);
    blkstatus = kBlkOk;
    assert(blkpoolcheck(pool));
    return 1;
}

int blkflush(BlockFile* bf)
{
    BufPool* pool = poolOf(bf);
    if (!pool)
        return -1;
    // A file opened read-only has nothing to write and nothing to commit.
    if (bf->readOnly) {
        blkstatus = kBlkOk;
        return 1;
    }
    bool failed = !writeDirtyInRuns(*bf);
    if (blkcommit(bf->handle) != 1)
        failed = true;
    assert(blkpoolcheck(pool));
    if (failed)
        return fail(kBlkIoError, -1);
    blkstatus = kBlkOk;
    return 1;
}

// --- transfers ---------------------------------------------------------------------

int blkcommit(int handle)
{
    if (!io::fileSystem().sync(handle))
        return fail(kBlkIoError, -1);
    blkstatus = kBlkOk;
    return 1;
}

// The offset is computed in 64 bits: a 32-bit product would wrap for block
// numbers past 4 GiB / count and land on (and overwrite) an early block.
int blkread(int handle, uint32_t block, uint16_t count, uint8_t* mem)
{
    if (io::fileSystem().readAt(handle, uint64_t(block) * count, mem, count) != int64_t(count))
        return fail(kBlkIoError, -1);
    blkstatus = kBlkOk;
    return 1;
}

int blkwrite(int handle, uint32_t block, uint16_t count, const uint8_t* mem)
{
    if (io::fileSystem().writeAt(handle, uint64_t(block) * count, mem, count) != int64_t(count))
        return fail(kBlkIoError, -1);
    blkstatus = kBlkOk;
    return 1;
}

// --- introspection -----------------------------------------------------------------

std::vector<BlkBufferState> blkpoolstate(const BufPool* pool)
{
    std::vector<BlkBufferState> out;
    if (!poolIsLive(pool))
        return out;
    for (BlockBuf* b = pool->lru; b; b = nextOf(*pool, b))
        out.push_back({fileOf(b), b->block, b->pins, b->dirty, b->data()});
    return out;
}

bool blkpoolcheck(const BufPool* pool)
{
    if (!poolIsLive(pool))
        return false;
    int n = 0;
    size_t held = 0;
    const BlockBuf* prev = nullptr;
    for (BlockBuf* b = pool->lru; b; prev = b, b = nextOf(*pool, b)) {
        if (b->slot >= pool->links.size() || pool->bySlot[b->slot] != b || prevOf(*pool, b) != prev ||
            ++n > pool->count)
            return false;
        if (b->pins < 0)
            return false;
        if (pool->byData.find(dataKey(b->data())) != b)
            return false;
        if (!b->owner) {
            if (b->pins != 0 || b->dirty)
                return false;
            continue;
        }
        ++held;
        if (!pool->files.contains(b->owner) || pool->byBlock.find(blockKey(fileOf(b), b->block)) != b)
            return false;
        if (heldBuffer(*pool, *b->owner, b->block) != b)
            return false;
        if (b->owner->blockSize == 0 || b->owner->blockSize > pool->blockSize)
            return false;
        if (b->owner->readOnly && b->dirty)
            return false;
    }
    size_t chained = 0;
    size_t entered = 0;
    for (const BlockFile* f : pool->files) {
        for (const auto& page : f->held)
            if (page)
                entered += size_t(std::count_if(page.get(), page.get() + kHeldPageSize,
                                                [](const BlockBuf* b) { return b != nullptr; }));
        const BlockBuf* before = nullptr;
        for (const BlockBuf* b = f->buffers; b; before = b, b = b->ownerNext) {
            if (b->owner != f || b->ownerPrev != before || ++chained > held)
                return false;
        }
        if (f->lastBuffer != before)
            return false;
    }
    if (pool->links.size() != pool->bySlot.size() || pool->freeSlots.size() + size_t(n) != pool->links.size())
        return false;
    return prev == pool->mru && n == pool->count && pool->byData.size() == size_t(n) &&
           pool->byBlock.size() == held && chained == held && entered <= held;
}

bool blkchecked(const uint8_t* data)
{
    return (reinterpret_cast<const BlockBuf*>(data) - 1)->checked;
}

void blksetchecked(uint8_t* data, bool checked)
{
    (reinterpret_cast<BlockBuf*>(data) - 1)->checked = checked;
}

void blksetallocationlimit(int n) { g_allocationsLeft = n < 0 ? -1 : n; }

}  // namespace kinfold::btree
