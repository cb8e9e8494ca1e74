// isamquickcheck: the bounded check of a database's files made at every
// open.  The index file is read once from front to back in large reads (no
// tree walk, no buffer pool), counting the keys of each index and the
// highest record address they name; the data file is read only from that
// record to its end, plus one length word per free-space entry.  The cost is
// one pass over the index file whatever it holds, so damage cannot make the
// check loop or grow.
#include "isamdb.h"

#include "btree/coding.h"
#include "btree/fileio.h"
#include "pagecache.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace kinfold::isam {

using namespace btree;
using namespace detail;

namespace {

// What the pass over the index file collects.
struct KeyCounts {
    std::array<int64_t, 256> count{};    // entries by first key byte
    std::array<int64_t, 256> highest{};  // highest record pointer by first key byte (-1: none)
    std::vector<std::pair<uint32_t, int32_t>> freeBlocks;  // address entries: (address, size)
    int64_t malformed = 0;  // free-space entries of the wrong length, empty keys

    KeyCounts() { highest.fill(-1); }

    static void visit(void* context, const uint8_t* key, uint16_t length, int32_t rp)
    {
        auto& k = *static_cast<KeyCounts*>(context);
        if (length == 0) {
            ++k.malformed;
            return;
        }
        uint8_t first = key[0];
        ++k.count[first];
        k.highest[first] = std::max<int64_t>(k.highest[first], rp);
        if (first == kAddressEntryTag) {
            if (length == kAddressKeyLength)
                k.freeBlocks.emplace_back(getU32be(key + 1), rp);
            else
                ++k.malformed;
        }
    }
};

// Reads a data file forward in large chunks; random reads that fall into
// the chunk at hand cost nothing.
class Reader {
public:
    Reader(int handle, int64_t size) : m_handle(handle), m_size(size) {}

    // The 16-bit length word at `pos`, or false when it lies past the end or
    // cannot be read.
    bool word(int64_t pos, int16_t& out)
    {
        if (pos < 0 || pos + 2 > m_size)
            return false;
        if (pos < m_start || pos + 2 > m_start + int64_t(m_buf.size())) {
            size_t want = size_t(std::min<int64_t>(kChunk, m_size - pos));
            m_buf.resize(want);
            if (io::fileSystem().readAt(m_handle, uint64_t(pos), m_buf.data(), want) != int64_t(want)) {
                m_buf.clear();
                m_failed = true;
                return false;
            }
            m_start = pos;
        }
        out = getI16le(m_buf.data() + (pos - m_start));
        return true;
    }
    bool failed() const { return m_failed; }
    int64_t size() const { return m_size; }

private:
    static constexpr int64_t kChunk = int64_t(1) << 20;
    int m_handle;
    int64_t m_size;
    int64_t m_start = 0;
    std::vector<uint8_t> m_buf;
    bool m_failed = false;
};

std::string number(int64_t n)
{
    return std::to_string(n);
}

// The end of the data file from `from` on may hold free blocks only.
void checkTail(Reader& r, int64_t from, std::vector<std::string>& out)
{
    int64_t pos = from;
    int64_t live = 0, firstLive = -1;
    while (pos < r.size()) {
        int16_t w = 0;
        if (!r.word(pos, w)) {
            if (r.failed())
                out.push_back("data file: cannot be read at " + number(pos));
            else
                out.push_back("data file: an incomplete record at its end (" + number(pos) + ")");
            break;
        }
        if (w == 0) {
            out.push_back("data file: a length word of 0 at " + number(pos) + " (an unfinished write)");
            break;
        }
        int64_t end = pos + 2 + (w < 0 ? -int64_t(w) : int64_t(w));
        if (end > r.size()) {
            out.push_back("data file: an incomplete record at its end (" + number(pos) + ")");
            break;
        }
        if (w > 0 && live++ == 0)
            firstLive = pos;
        pos = end;
    }
    if (live > 0)
        out.push_back("data file: " + number(live) + " records from " + number(firstLive) +
                      " on are missing from the indexes");
}

}  // namespace

std::vector<std::string> isamquickcheck(ISAMDB* db)
{
    std::vector<std::string> out;
    if (!enterDatabase(db))
        return {"not an open database"};
    if (!db->indexOpen) {
        out.push_back("index file: missing or unusable; the table is open without its indexes");
        return out;
    }

    KeyCounts keys;
    CbtFileScan scan = cbtscanfile(db->indexPath, KeyCounts::visit, &keys);
    for (const std::string& p : scan.problems)
        out.push_back("index file: " + p);
    if (!scan.headerRead)
        return out;
    if (keys.malformed)
        out.push_back("index file: " + number(keys.malformed) + " malformed entries");

    // Every index lists every record once, so all list as many.  A unique
    // index may list fewer (one added over records with equal keys leaves
    // the later ones out), so it takes no part in this or in the walk of the
    // data file's end.
    bool indexed = false, unequal = false;
    int64_t highest = -1, count = -1;
    std::string counts;
    for (const auto& i : db->indexes) {
        if (i->isPhysical())
            continue;
        auto n = std::size_t(uint8_t(i->def.number));
        if (i->def.unique)
            continue;
        highest = std::max(highest, keys.highest[n]);
        unequal = unequal || (indexed && keys.count[n] != count);
        count = keys.count[n];
        indexed = true;
        counts += (counts.empty() ? "\"" : ", \"") + i->def.name + "\" " + number(keys.count[n]);
    }
    if (unequal)
        out.push_back("the indexes list different numbers of records: " + counts);
    for (int n = 1; n <= kMaxIndexNumber; ++n)
        if (keys.count[std::size_t(n)] > 0 && !db->order.byNumber[std::size_t(n)])
            out.push_back("index file: " + number(keys.count[std::size_t(n)]) + " keys of index number " +
                          number(n) + ", which the catalogue does not define");

    // The data file: the highest indexed record, what follows it, and the
    // blocks the free-space map calls free.
    int64_t size = fileLength(db->data);
    if (size < 0) {
        out.push_back("data file: its length cannot be read");
        return out;
    }
    Reader r(db->data.handle, size);
    int64_t tail = db->data.fields.dataStart;
    if (indexed && highest >= 0) {
        int16_t w = 0;
        if (!r.word(highest, w) || w <= 0 || highest + 2 + w > size) {
            out.push_back("data file: the indexes name a record at " + number(highest) +
                          ", where the data file holds none");
            tail = -1;
        } else {
            tail = highest + 2 + w;
        }
    } else if (!indexed) {
        tail = -1;  // no index that must list every record
    }
    if (tail >= 0)
        checkTail(r, tail, out);

    std::sort(keys.freeBlocks.begin(), keys.freeBlocks.end());
    int64_t notFree = 0, firstNotFree = 0;
    for (const auto& [address, blockSize] : keys.freeBlocks) {
        int16_t w = 0;
        if (!r.word(address, w) || int32_t(w) != -blockSize) {
            if (notFree++ == 0)
                firstNotFree = address;
        }
    }
    if (notFree)
        out.push_back("free-space map: " + number(notFree) + " blocks it lists are not free (the first at " +
                      number(firstNotFree) + ")");
    return out;
}

}  // namespace kinfold::isam
