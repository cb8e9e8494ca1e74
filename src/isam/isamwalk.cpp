// Gathering the record addresses of a whole index at once, and reading the
// records at many addresses in one pass over the data file, for walks that
// read every record in an index's order (a list of everyone by name).
#include "isamdb.h"
#include "isamtools.h"

#include "btree/coding.h"
#include "btree/fileio.h"
#include "btree/node.h"

#include <algorithm>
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

// The leaf chain of a read-only database's index file, walked with the checks
// of cbtwalkleaves (every leaf within the file, met once, a sound leaf naming
// the leaf before it as its previous one, the chain ending at the header's
// last leaf), from what one pass over the file in large reads into one reused
// buffer gathers of each block: its links and the index's addresses in it.
// The pool is left alone, so the walk holds some bytes a block instead of the
// whole file.  A database open for writing may hold blocks in the pool that
// the file has not yet got, so it is never walked this way.  True when the
// walk went through; false when it could not be made or met anything the
// checks refuse, with the caller to walk through the pool instead, which
// decides what the index holds.
bool gatherFromFile(ISAMDB* db, ISAMINDEX* index, Gather& g)
{
    CbtHeader h{};
    if (!db->readOnly || !cbtheader(index->tree, h) || h.blockSize < kNodeHead)
        return false;
    const size_t B = h.blockSize;
    io::FileSystem& fs = io::fileSystem();
    int handle = fs.open(db->indexPath, io::OpenMode::ReadOnly);
    if (handle < 0)
        return false;
    // A header that names blocks the file does not hold is left to the walk
    // through the pool, before anything is sized after it.
    int64_t size = fs.size(handle);
    if (size < 0 || (uint64_t(h.lastBlock) + 1) * B > uint64_t(size)) {
        (void)fs.close(handle);
        return false;
    }
    bool sound = false;
    try {
        // What the chain needs of a block: a sound leaf's links and the run
        // of `found` that holds the index's addresses in it.
        struct Leaf {
            uint32_t prev = 0, next = 0;
            uint32_t begin = 0, end = 0;
            bool sound = false;
        };
        std::vector<Leaf> leaves(size_t(h.lastBlock) + 1);
        std::vector<uint32_t> found;
        const size_t perPiece = std::max<size_t>(1, (size_t(256) << 10) / B);
        std::vector<uint8_t> piece(perPiece * B);
        bool read = true;
        for (uint64_t b = 1; b <= h.lastBlock && read; b += perPiece) {
            size_t count = size_t(std::min<uint64_t>(perPiece, h.lastBlock - b + 1));
            read = fs.readAt(handle, b * B, piece.data(), count * B) == int64_t(count * B);
            for (size_t i = 0; read && i < count; ++i) {
                uint8_t* p = piece.data() + i * B;
                if (getU32le(p) != kLeafMark || !nodeIsSound(p, uint16_t(B)))
                    continue;
                NodeView n(p, uint16_t(B));
                Leaf& leaf = leaves[size_t(b + i)];
                leaf.sound = true;
                leaf.prev = n.prev();
                leaf.next = n.next();
                leaf.begin = uint32_t(found.size());
                for (int e = 0; e < n.count(); ++e)
                    if (n.keyLength(e) > 0 && n.key(e)[0] == g.number)
                        found.push_back(uint32_t(n.recptr(e)));
                if (found.size() > UINT32_MAX)
                    read = false;
                leaf.end = uint32_t(found.size());
            }
        }
        if (read) {
            std::vector<bool> seen(leaves.size(), false);
            uint32_t prev = 0;
            bool chain = true;
            for (uint32_t block = h.firstLeaf; block != 0;) {
                if (block > h.lastBlock || seen[block] || !leaves[block].sound ||
                    leaves[block].prev != prev) {
                    chain = false;
                    break;
                }
                seen[block] = true;
                const Leaf& leaf = leaves[block];
                g.addresses->insert(g.addresses->end(), found.begin() + leaf.begin, found.begin() + leaf.end);
                prev = block;
                block = leaf.next;
            }
            sound = chain && prev == h.lastLeaf;
        }
    } catch (const std::bad_alloc&) {
        sound = false;
    }
    (void)fs.close(handle);
    return sound;
}

}  // namespace

int isamindexaddresses(ISAMDB* db, ISAMINDEX* index, std::vector<uint32_t>& addresses)
{
    addresses.clear();
    if (!enterIndex(db, index))
        return -1;
    if (index->isPhysical())
        return isamfail(kIsamNotAllowed);
    Gather g{uint8_t(index->def.number & 0xFF), &addresses, false};
    if (gatherFromFile(db, index, g))
        return 1;
    addresses.clear();
    g.outOfMemory = false;
    // Nearly every block of the file is a leaf the walk reads: one large
    // read per piece of the file instead of one per block.
    (void)cbtprefetch(index->tree);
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

namespace {

// Pieces of the data file read straight from the file into one buffer that
// every piece reuses.  Piece p holds the bytes from p * kIsamReadPiece on, and
// is lengthened in place for a record that starts in it and ends past it.
class Pieces {
public:
    Pieces(int handle, uint64_t size) : m_handle(handle), m_size(size) {}

    // The bytes [at, at + n) (within the file), or nullptr when they cannot
    // be read or held.  The pointer holds until the next call.
    char* at(uint64_t at, size_t n)
    {
        if (at >= m_start && at + n <= m_start + m_held)
            return m_bytes.data() + (at - m_start);
        size_t have = 0;
        if (at >= m_start && at < m_start + m_held) {
            have = m_held;  // the tail of a record is added to its piece
        } else {
            m_start = at - at % kIsamReadPiece;
            m_held = 0;
        }
        size_t want = size_t(
            std::min<uint64_t>(std::max<uint64_t>(at + n, m_start + kIsamReadPiece), m_size) - m_start);
        try {
            if (m_bytes.size() < want)
                m_bytes.resize(std::max(want, kIsamReadPiece + size_t(kMaxPayload) + kLengthWordSize));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        if (io::fileSystem().readAt(m_handle, m_start + have, m_bytes.data() + have, want - have) !=
            int64_t(want - have))
            return nullptr;
        m_held = want;
        return m_bytes.data() + (at - m_start);
    }

private:
    int m_handle;
    uint64_t m_size;
    uint64_t m_start = 0;
    size_t m_held = 0;
    std::vector<char> m_bytes;
};

}  // namespace

int isamreadsorted(ISAMDB* db, std::span<const uint32_t> addresses, int fieldCount, IsamSortedVisit visit,
                   void* context)
{
    if (!enterDatabase(db))
        return -1;
    const DataFile& file = db->data;
    size_t wanted = size_t(std::clamp(fieldCount, 0, file.fields.fieldCount()));
    // The file's length as the record reads see it: nothing else writes an
    // open data file, and every write through it goes to the file at once,
    // so the file's bytes are what its page cache would give.
    int64_t size = file.length >= 0 ? file.length : io::fileSystem().size(file.handle);
    if (size < 0)
        return isamfail(kIsamFileError);
    std::vector<char*> fields;
    std::vector<char> single;  // a record read as isamreadat reads it
    try {
        fields.resize(size_t(std::max(fieldCount, 0)) + 1);
    } catch (const std::bad_alloc&) {
        return isamfail(kIsamNoMemory);
    }
    Pieces pieces(file.handle, uint64_t(size));
    auto fail = [&](size_t k) {
        isamerrno = kIsamFileError;
        visit(context, k, nullptr, nullptr);
    };
    for (size_t k = 0; k < addresses.size(); ++k) {
        uint64_t a = addresses[k];
        // The checks of a record read, in its order: a block address, a
        // length word within the file, a live record, its payload within
        // the file.
        if (!isBlockAddress(file.fields, a) || a + kLengthWordSize > uint64_t(size)) {
            fail(k);
            continue;
        }
        const char* w = pieces.at(a, kLengthWordSize);
        int16_t word = w ? getI16le(reinterpret_cast<const uint8_t*>(w)) : 0;
        char* payload = nullptr;
        if (w) {
            if (word <= 0 || a + kLengthWordSize + uint64_t(word) > uint64_t(size)) {
                fail(k);
                continue;
            }
            char* block = pieces.at(a, kLengthWordSize + size_t(word));
            payload = block ? block + kLengthWordSize : nullptr;
        }
        if (!payload) {
            // The piece could not be read: the record is read on its own,
            // through the page cache, and fails or succeeds as isamreadat
            // would.
            try {
                single.resize(size_t(kMaxPayload) + 2);
            } catch (const std::bad_alloc&) {
                fail(k);
                continue;
            }
            auto r = readRecordInto(file, uint32_t(a), single, std::span<char*>(fields).first(wanted));
            if (!r) {
                isamerrno = r.error();
                visit(context, k, nullptr, nullptr);
                continue;
            }
            isamerrno = kIsamOk;
            std::fill(fields.begin() + std::ptrdiff_t(wanted), fields.end(), nullptr);
            visit(context, k, fields.data(), single.data() + single.size());
            continue;
        }
        decodeFields(file.fields, std::span<char>(payload, size_t(word)), false,
                     std::span<char*>(fields).first(wanted));
        std::fill(fields.begin() + std::ptrdiff_t(wanted), fields.end(), nullptr);
        isamerrno = kIsamOk;
        visit(context, k, fields.data(), payload + word);
    }
    return 1;
}

}  // namespace kinfold::isam
