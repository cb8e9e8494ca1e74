// Gathering the record addresses of a whole index at once, and reading the
// records at many addresses in one pass over the data file, for walks that
// read every record in an index's order (a list of everyone by name).
#include "isamdb.h"
#include "isamtools.h"

#include "btree/coding.h"
#include "btree/fileio.h"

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
