// The data file: header, record encoding and decoding, space allocation and
// freeing through the free-space map, and the storage-order scan.
//
// Changes that touch both the map and the file are made map first, file
// last, and every map change is journalled (Undo) so a failure part way
// leaves the map as it was.  A record and the length word of a free tail
// directly behind it go out in one write.
#include "datafile.h"

#include "btree/coding.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <new>

namespace kinfold::isam {

namespace {

std::unexpected<IsamError> fault(IsamError e)
{
    isamerrno = e;
    return std::unexpected(e);
}

io::FileSystem& fs() { return io::fileSystem(); }

bool readExact(int handle, uint64_t offset, void* buf, size_t n)
{
    return fs().readAt(handle, offset, buf, n) == int64_t(n);
}

bool writeExact(int handle, uint64_t offset, const void* buf, size_t n)
{
    return fs().writeAt(handle, offset, buf, n) == int64_t(n);
}


// The length of the open data file (see DataFile::length); negative when the
// system cannot tell.
int64_t fileLength(const DataFile& file)
{
    if (file.length < 0)
        file.length = fs().size(file.handle);
    return file.length;
}

}  // namespace

// Direct-mapped pages of a data file: page n sits in slot n mod kSlots.  A
// page holds the file's bytes from n * kPageSize up to `valid` (less than a
// page only where the file ended when it was read or last written).
struct DataFileCache {
    static constexpr size_t kPageSize = 8192;
    static constexpr size_t kSlots = 512;
    static constexpr uint64_t kNone = UINT64_MAX;
    struct Page {
        uint64_t number = kNone;
        size_t valid = 0;
        std::unique_ptr<uint8_t[]> bytes;
    };
    std::array<Page, kSlots> pages;

    void clear()
    {
        for (Page& p : pages)
            p.number = kNone;
    }
};

namespace {

// Reads up to n bytes at `offset` through the page cache: n, fewer only
// where the file ends, -1 for a failed read.  A page that comes back short
// although the file goes on is a failed transfer, not the end of the file.
int64_t readFile(const DataFile& file, uint64_t offset, void* buf, size_t n)
{
    using Cache = DataFileCache;
    if (!file.cache) {
        try {
            file.cache = std::make_shared<Cache>();
        } catch (const std::bad_alloc&) {
            return fs().readAt(file.handle, offset, buf, n);
        }
    }
    auto* out = static_cast<uint8_t*>(buf);
    size_t done = 0;
    while (done < n) {
        uint64_t at = offset + done;
        uint64_t number = at / Cache::kPageSize;
        size_t in = size_t(at % Cache::kPageSize);
        Cache::Page& p = file.cache->pages[number % Cache::kSlots];
        if (p.number != number) {
            p.number = Cache::kNone;
            if (!p.bytes) {
                p.bytes.reset(new (std::nothrow) uint8_t[Cache::kPageSize]);
                if (!p.bytes) {
                    int64_t got = fs().readAt(file.handle, at, out + done, n - done);
                    return got < 0 ? -1 : int64_t(done) + got;
                }
            }
            uint64_t start = number * Cache::kPageSize;
            int64_t got = fs().readAt(file.handle, start, p.bytes.get(), Cache::kPageSize);
            if (got < 0)
                return -1;
            if (size_t(got) < Cache::kPageSize) {
                int64_t length = fileLength(file);
                if (length < 0 || start + uint64_t(got) != uint64_t(length))
                    return -1;
            }
            p.number = number;
            p.valid = size_t(got);
        }
        if (in >= p.valid)
            break;
        size_t take = std::min(n - done, p.valid - in);
        std::memcpy(out + done, p.bytes.get() + in, take);
        done += take;
        if (in + take == p.valid && p.valid < Cache::kPageSize)
            break;  // the end of the file
    }
    return int64_t(done);
}

bool readFileExact(const DataFile& file, uint64_t offset, void* buf, size_t n)
{
    return readFile(file, offset, buf, n) == int64_t(n);
}

// Brings the cached pages in step with a write of n bytes at `offset`: the
// bytes written are copied in, and a page the write may have left
// half-changed (a failed write) or that would get a hole is dropped.
void noteWrite(const DataFile& file, uint64_t offset, const void* buf, size_t n, bool written)
{
    using Cache = DataFileCache;
    if (!file.cache || n == 0)
        return;
    const auto* in = static_cast<const uint8_t*>(buf);
    for (uint64_t number = offset / Cache::kPageSize; number <= (offset + n - 1) / Cache::kPageSize; ++number) {
        Cache::Page& p = file.cache->pages[number % Cache::kSlots];
        if (p.number != number)
            continue;
        uint64_t start = number * Cache::kPageSize;
        size_t from = size_t(std::max(offset, start) - start);
        size_t to = size_t(std::min(offset + n, start + Cache::kPageSize) - start);
        if (!written || from > p.valid) {
            p.number = Cache::kNone;
            continue;
        }
        std::memcpy(p.bytes.get() + from, in + (start + from - offset), to - from);
        p.valid = std::max(p.valid, to);
    }
}

// A write through the data file that keeps its remembered length and its
// cached pages right.  A failed or short write may have moved some of its
// bytes, so the length is asked again next time.
bool writeFile(const DataFile& file, uint64_t offset, const void* buf, size_t n)
{
    if (!writeExact(file.handle, offset, buf, n)) {
        file.length = -1;
        noteWrite(file, offset, buf, n, false);
        return false;
    }
    noteWrite(file, offset, buf, n, true);
    if (file.length >= 0 && offset + n > uint64_t(file.length))
        file.length = int64_t(offset + n);
    return true;
}

bool writeFileWord(const DataFile& file, uint64_t offset, int16_t word)
{
    uint8_t b[2];
    putI16le(b, word);
    return writeFile(file, offset, b, 2);
}

char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Addresses are stored as signed 32-bit record pointers, so no block may
// start at or beyond 2^31.
constexpr uint64_t kAddressLimit = uint64_t(INT32_MAX);

// ---- Reading length words ----------------------------------------------------

enum class WordRead { Ok, End, Failed };

// Reads the word at `offset`.  End: the file ends before the word does.  A
// short read that the file's length does not explain is a failure.
WordRead readWordAt(const DataFile& file, uint64_t offset, int16_t& word)
{
    uint8_t b[2];
    int64_t got = readFile(file, offset, b, 2);
    if (got == 2) {
        word = getI16le(b);
        return WordRead::Ok;
    }
    if (got < 0)
        return WordRead::Failed;
    int64_t size = fileLength(file);
    if (size < 0)
        return WordRead::Failed;
    return offset + 2 > uint64_t(size) ? WordRead::End : WordRead::Failed;
}

// The length word of a live record, without looking at the file's length.
std::expected<int16_t, IsamError> liveWord(const DataFile& file, uint32_t address)
{
    if (address < file.fields.dataStart || address >= kAddressLimit)
        return fault(kIsamFileError);
    uint8_t b[2];
    if (!readFileExact(file, address, b, 2))
        return fault(kIsamFileError);
    int16_t word = getI16le(b);
    if (word <= 0)
        return fault(kIsamFileError);
    return word;
}

// ---- Encoding ------------------------------------------------------------------

// Appends the N fields of `values` to `out` at `at`; `out` has room for T bytes.
void encodeFields(const FieldList& fields, std::span<const char* const> values, uint8_t* out)
{
    for (int i = 0; i < fields.fieldCount(); ++i) {
        const char* v = values[size_t(i)];
        switch (fields.types[size_t(i)]) {
        case FieldType::String:
        case FieldType::CString: {
            size_t n = std::strlen(v) + 1;
            std::memcpy(out, v, n);
            out += n;
            break;
        }
        case FieldType::Int16:
        case FieldType::UInt16: {
            uint16_t x;
            std::memcpy(&x, v, 2);
            putU16le(out, x);
            out += 2;
            break;
        }
        case FieldType::Int32:
        case FieldType::Float: {
            uint32_t x;
            std::memcpy(&x, v, 4);
            putU32le(out, x);
            out += 4;
            break;
        }
        case FieldType::Double: {
            uint64_t x;
            std::memcpy(&x, v, 8);
            putU32le(out, uint32_t(x));
            putU32le(out + 4, uint32_t(x >> 32));
            out += 8;
            break;
        }
        case FieldType::Binary: {
            size_t n = fields.binaryLengths[size_t(i)];
            std::memcpy(out, v, n);
            out += n;
            break;
        }
        }
    }
}

// ---- The journal of map changes --------------------------------------------------

// Map changes made so far by one operation, and how to take back what the
// operation wrote to the file, so a failure part way can be undone.  The
// rollback is best effort: it runs on a failing file or tree.
class Undo {
public:
    explicit Undo(DataFile& file) : m_file(file) {}

    bool insert(std::span<const uint8_t> key, int32_t pointer, bool duplicates)
    {
        if (!m_file.freeSpace->insert(key, pointer, duplicates))
            return false;
        m_steps.push_back({Step::Inserted, Key(key), pointer, {}, 0, 0, 0});
        return true;
    }

    bool remove(std::span<const uint8_t> key, int32_t pointer)
    {
        if (!m_file.freeSpace->remove(key, pointer))
            return false;
        m_steps.push_back({Step::Removed, Key(key), pointer, {}, 0, 0, 0});
        return true;
    }

    bool replace(std::span<const uint8_t> oldKey, int32_t oldPointer, std::span<const uint8_t> newKey,
                 int32_t newPointer, bool duplicates)
    {
        if (!m_file.freeSpace->replace(oldKey, oldPointer, newKey, newPointer, duplicates))
            return false;
        m_steps.push_back({Step::Replaced, Key(oldKey), oldPointer, Key(newKey), newPointer, 0, 0});
        return true;
    }

    // On rollback, write `word` back at `address`.
    void restoreWordOnRollback(uint32_t address, int16_t word)
    {
        m_steps.push_back({Step::Wrote, {}, 0, {}, 0, address, uint64_t(uint16_t(word))});
    }
    // On rollback, cut the file back to `length`.
    void truncateOnRollback(uint64_t length) { m_steps.push_back({Step::Appended, {}, 0, {}, 0, 0, length}); }

    void rollback()
    {
        for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it) {
            FreeSpaceMap* map = m_file.freeSpace;
            switch (it->kind) {
            case Step::Inserted: map->remove(it->key.bytes(), it->pointer); break;
            case Step::Removed: map->insert(it->key.bytes(), it->pointer, it->key.duplicates()); break;
            case Step::Replaced:
                map->replace(it->newKey.bytes(), it->newPointer, it->key.bytes(), it->pointer,
                             it->key.duplicates());
                break;
            case Step::Wrote: writeFileWord(m_file, it->address, int16_t(uint16_t(it->value))); break;
            case Step::Appended:
                m_file.length = fs().truncate(m_file.handle, it->value) ? int64_t(it->value) : -1;
                if (m_file.cache)
                    m_file.cache->clear();
                break;
            }
        }
        m_steps.clear();
    }

private:
    struct Key {
        std::array<uint8_t, kAddressKeyLength> b{};
        size_t n = 0;
        Key() = default;
        explicit Key(std::span<const uint8_t> k) : n(std::min(k.size(), b.size()))
        {
            std::copy_n(k.begin(), n, b.begin());
        }
        std::span<const uint8_t> bytes() const { return {b.data(), n}; }
        // Size entries allow duplicates, address entries do not.
        bool duplicates() const { return n > 0 && b[0] == kSizeEntryTag; }
    };
    struct Step {
        enum Kind { Inserted, Removed, Replaced, Wrote, Appended } kind;
        Key key;
        int32_t pointer;
        Key newKey;
        int32_t newPointer;
        uint32_t address;
        uint64_t value;
    };

    DataFile& m_file;
    std::vector<Step> m_steps;
};

// Both entries of a free block.
bool insertBlock(Undo& undo, uint32_t address, uint16_t size)
{
    return undo.insert(addressKey(address), int32_t(size), false) &&
           undo.insert(sizeKey(size), int32_t(address), true);
}

bool removeBlock(Undo& undo, uint32_t address, uint16_t size)
{
    return undo.remove(sizeKey(size), int32_t(address)) && undo.remove(addressKey(address), int32_t(size));
}

bool replaceBlock(Undo& undo, uint32_t oldAddress, uint16_t oldSize, uint32_t newAddress, uint16_t newSize)
{
    return undo.replace(sizeKey(oldSize), int32_t(oldAddress), sizeKey(newSize), int32_t(newAddress), true) &&
           undo.replace(addressKey(oldAddress), int32_t(oldSize), addressKey(newAddress), int32_t(newSize), false);
}

// ---- Allocation ------------------------------------------------------------------

struct Placement {
    uint32_t address;
    uint16_t length;     // the length word to write: T, or a whole free block's size
    uint16_t rest = 0;   // a split's remainder, whose length word follows the record
};

// Finds room for a record of T bytes: the last size entry of the map when it
// is large enough (whole or split), else the end of the file.  Map changes are
// journalled in `undo`; the caller writes the record (and a split remainder's
// length word right behind it) and rolls back on failure.
std::expected<Placement, IsamError> allocate(DataFile& file, uint16_t total, Undo& undo)
{
    if (file.freeSpace) {
        MapEntry last;
        int r = file.freeSpace->last(last);
        if (r == kMapFailed)
            return fault(kIsamCbtError);
        if (r == kMapOnEntry && last.isSizeEntry()) {
            uint16_t size = last.keySize();
            auto address = uint32_t(last.pointer);
            if (size == 0 || size > kMaxPayload || last.pointer < 0 || address < file.fields.dataStart)
                return fault(kIsamCbtError);
            if (total <= size) {
                // The map must agree with the file before the block is reused:
                // a stale or damaged entry would otherwise overwrite live data.
                int16_t word;
                if (readWordAt(file, address, word) != WordRead::Ok)
                    return fault(kIsamFileError);
                if (word != -int16_t(size))
                    return fault(kIsamCbtError);
                // A remainder must hold at least one byte: a length word of 0
                // would end the data.
                int minimum = std::max<int>(file.fields.minimumRecordSpace, 3);
                if (int(size) < int(total) + minimum) {
                    if (!removeBlock(undo, address, size))
                        return fault(kIsamCbtError);
                    undo.restoreWordOnRollback(address, int16_t(-int(size)));
                    return Placement{address, size};
                }
                auto rest = uint16_t(size - total - 2);
                uint32_t restAddress = address + total + 2;
                if (!replaceBlock(undo, address, size, restAddress, rest))
                    return fault(kIsamCbtError);
                undo.restoreWordOnRollback(address, int16_t(-int(size)));
                return Placement{address, total, rest};
            }
        }
    }
    int64_t end = fileLength(file);
    if (end < 0 || uint64_t(end) < file.fields.dataStart || uint64_t(end) >= kAddressLimit)
        return fault(kIsamFileError);
    undo.truncateOnRollback(uint64_t(end));
    return Placement{uint32_t(end), total};
}

// ---- Freeing -----------------------------------------------------------------------

struct FreeWord {
    uint32_t address;  // where the (merged) free block's length word goes
    int16_t word;      // its negated size
};

struct Neighbour {
    bool found = false;
    uint32_t address = 0;
    uint16_t size = 0;
};

// The address entry under the map's cursor as a neighbour candidate.  False
// when the entry is damaged.
bool candidate(const MapEntry& e, Neighbour& n)
{
    if (!e.isAddressEntry())
        return true;
    if (e.pointer <= 0 || e.pointer > kMaxPayload)
        return false;
    n = {true, e.keyAddress(), uint16_t(e.pointer)};
    return true;
}

// Enters the block (address, size) in the map, merged with the address
// entries just after and just before (address) in the map's order when they
// truly touch it and the merged payload stays within 32767 bytes.  Returns
// the length word the caller must write; map changes are journalled.
std::expected<FreeWord, IsamError> planFree(DataFile& file, Undo& undo, uint32_t address, uint16_t size)
{
    if (!file.freeSpace)
        return fault(kIsamCbtError);
    if (size == 0 || size > kMaxPayload || address < file.fields.dataStart || address >= kAddressLimit)
        return fault(kIsamFileError);
    FreeSpaceMap& map = *file.freeSpace;
    Neighbour next, prev;
    MapEntry e;
    int r = map.seek(addressKey(address), e);
    if (r == kMapFailed || (r == kMapOnEntry && !candidate(e, next)))
        return fault(kIsamCbtError);
    r = map.prev(e);
    if (r == kMapFailed || (r == kMapOnEntry && !candidate(e, prev)))
        return fault(kIsamCbtError);

    uint64_t start = address, end = uint64_t(address) + size + 2;
    // A listed block that overlaps the one being freed means the map and the
    // file disagree (the block is already free, or the map is damaged).
    for (const Neighbour* n : {&next, &prev})
        if (n->found && n->address < end && start < uint64_t(n->address) + n->size + 2)
            return fault(kIsamCbtError);
    bool prevTouches = prev.found && uint64_t(prev.address) + prev.size + 2 == start;
    bool nextTouches = next.found && end == next.address;

    if (prevTouches && nextTouches && prev.size + size + next.size + 4 <= kMaxPayload) {
        auto merged = uint16_t(prev.size + size + next.size + 4);
        if (!replaceBlock(undo, prev.address, prev.size, prev.address, merged) ||
            !removeBlock(undo, next.address, next.size))
            return fault(kIsamCbtError);
        return FreeWord{prev.address, int16_t(-int(merged))};
    }
    if (prevTouches && prev.size + size + 2 <= kMaxPayload) {
        auto merged = uint16_t(prev.size + size + 2);
        if (!replaceBlock(undo, prev.address, prev.size, prev.address, merged))
            return fault(kIsamCbtError);
        return FreeWord{prev.address, int16_t(-int(merged))};
    }
    if (nextTouches && size + next.size + 2 <= kMaxPayload) {
        auto merged = uint16_t(size + next.size + 2);
        if (!replaceBlock(undo, next.address, next.size, address, merged))
            return fault(kIsamCbtError);
        return FreeWord{address, int16_t(-int(merged))};
    }
    if (!insertBlock(undo, address, size))
        return fault(kIsamCbtError);
    return FreeWord{address, int16_t(-int(size))};
}

// Frees a block whose caller keeps the rollback: map first, then the word.
std::expected<void, IsamError> freeWith(DataFile& file, Undo& undo, uint32_t address, uint16_t size)
{
    auto w = planFree(file, undo, address, size);
    if (!w)
        return std::unexpected(w.error());
    if (!writeFileWord(file, w->address, w->word))
        return fault(kIsamFileError);
    return {};
}

// The bytes of one record write, kept between calls so that writing a
// record does not allocate once the buffer has grown to the records' size.
std::vector<uint8_t>& writeBuffer()
{
    static std::vector<uint8_t> buffer;
    return buffer;
}

// Writes a new record and keeps what undoes it in `undo`.
std::expected<uint32_t, IsamError> writeNew(DataFile& file, std::span<const char* const> values, uint16_t total,
                                           Undo& undo)
{
    auto place = allocate(file, total, undo);
    if (!place)
        return std::unexpected(place.error());
    // The record and, after a split, the remainder's length word go out in
    // one write.
    std::vector<uint8_t>& block = writeBuffer();
    try {
        block.resize(kLengthWordSize + total + (place->rest ? kLengthWordSize : 0));
    } catch (const std::bad_alloc&) {
        return fault(kIsamNoMemory);
    }
    putI16le(block.data(), int16_t(place->length));
    encodeFields(file.fields, values, block.data() + kLengthWordSize);
    if (place->rest)
        putI16le(block.data() + kLengthWordSize + total, int16_t(-int(place->rest)));
    if (!writeFile(file, place->address, block.data(), block.size()))
        return fault(kIsamFileError);
    return place->address;
}

}  // namespace

// ---- Header ----------------------------------------------------------------------------

FieldSpec parseFieldDefinition(std::string_view definition)
{
    size_t comma = definition.find(',');
    if (comma == std::string_view::npos)
        return {FieldType::String, 0, 1};
    char letter = comma + 1 < definition.size() ? asciiUpper(definition[comma + 1]) : '\0';
    switch (letter) {
    case 'S': return {FieldType::String, 0, 1};
    case 'C': return {FieldType::CString, 0, 1};
    case 'I': return {FieldType::Int16, 0, 2};
    case 'U': return {FieldType::UInt16, 0, 2};
    case 'L': return {FieldType::Int32, 0, 4};
    case 'F': return {FieldType::Float, 0, 4};
    case 'D': return {FieldType::Double, 0, 8};
    case 'B': {
        size_t i = comma + 2;
        if (i < definition.size() && definition[i] == ':')
            ++i;
        uint32_t n = 0;
        for (; i < definition.size() && definition[i] >= '0' && definition[i] <= '9'; ++i)
            n = std::min<uint32_t>(n * 10 + uint32_t(definition[i] - '0'), 100000);
        if (n == 0)
            n = 1;
        if (n > uint32_t(kMaxPayload))
            n = kMaxPayload;
        return {FieldType::Binary, uint16_t(n), uint16_t(n)};
    }
    default: return {FieldType::String, 0, 0};
    }
}

std::expected<FieldList, IsamError> describeFields(std::span<const char> definitions, uint16_t count)
{
    // Every definition takes at least its terminator.
    if (count > definitions.size() || count > INT16_MAX)
        return fault(kIsamFileError);
    FieldList f;
    try {
        f.definitions.assign(definitions.begin(), definitions.end());
        f.names.reserve(size_t(count) + 1);
        f.types.reserve(count);
        f.binaryLengths.reserve(count);
    } catch (const std::bad_alloc&) {
        return fault(kIsamNoMemory);
    }
    size_t pos = 0;
    int64_t minimum = 2;
    for (uint16_t i = 0; i < count; ++i) {
        const char* start = f.definitions.data() + pos;
        auto* zero = static_cast<const char*>(std::memchr(start, 0, f.definitions.size() - pos));
        if (!zero)
            return fault(kIsamFileError);
        FieldSpec spec = parseFieldDefinition({start, size_t(zero - start)});
        f.names.push_back(start);
        f.types.push_back(spec.type);
        f.binaryLengths.push_back(spec.binaryLength);
        minimum += spec.minimumSpace;
        pos = size_t(zero - f.definitions.data()) + 1;
    }
    if (pos != f.definitions.size())
        return fault(kIsamFileError);
    f.names.push_back(nullptr);
    f.dataStart = kHeaderFixedSize + uint32_t(definitions.size());
    f.minimumRecordSpace = int16_t(std::min<int64_t>(minimum, kMaxPayload));
    return f;
}

std::expected<std::vector<uint8_t>, IsamError> encodeHeader(std::span<const std::string_view> definitions)
{
    size_t total = 0;
    for (std::string_view d : definitions) {
        if (d.find('\0') != std::string_view::npos)
            return fault(kIsamFileError);
        total += d.size() + 1;
    }
    if (total > UINT16_MAX || definitions.size() > size_t(INT16_MAX))
        return fault(kIsamFileError);
    std::vector<uint8_t> bytes(kHeaderFixedSize + total);
    putU16le(bytes.data(), uint16_t(total));
    putU16le(bytes.data() + 2, uint16_t(definitions.size()));
    size_t at = kHeaderFixedSize;
    for (std::string_view d : definitions) {
        std::memcpy(bytes.data() + at, d.data(), d.size());
        at += d.size() + 1;
    }
    return bytes;
}

std::expected<void, IsamError> createDataFile(const std::string& path,
                                              std::span<const std::string_view> definitions)
{
    auto header = encodeHeader(definitions);
    if (!header)
        return std::unexpected(header.error());
    int h = fs().open(path, io::OpenMode::CreateTruncate);
    if (h < 0)
        return fault(kIsamFileError);
    bool written = writeExact(h, 0, header->data(), header->size());
    bool closed = fs().close(h);
    if (!written || !closed) {
        fs().remove(path);
        return fault(kIsamFileError);
    }
    return {};
}

std::expected<FieldList, IsamError> readHeader(int handle)
{
    uint8_t head[kHeaderFixedSize];
    if (!readExact(handle, 0, head, sizeof head))
        return fault(kIsamFileError);
    uint16_t length = getU16le(head);
    uint16_t count = getU16le(head + 2);
    int64_t size = fs().size(handle);
    if (size < 0 || uint64_t(size) < kHeaderFixedSize + uint64_t(length) || count > length)
        return fault(kIsamFileError);
    std::vector<char> definitions;
    try {
        definitions.resize(length);
    } catch (const std::bad_alloc&) {
        return fault(kIsamNoMemory);
    }
    if (!readExact(handle, kHeaderFixedSize, definitions.data(), length))
        return fault(kIsamFileError);
    return describeFields(definitions, count);
}

std::expected<DataFile, IsamError> openDataFile(const std::string& path, io::OpenMode mode)
{
    int h = fs().open(path, mode);
    if (h < 0)
        return fault(kIsamFileNotFound);
    auto fields = readHeader(h);
    if (!fields) {
        fs().close(h);
        return std::unexpected(fields.error());
    }
    DataFile f;
    f.handle = h;
    f.fields = std::move(*fields);
    return f;
}

std::expected<void, IsamError> closeDataFile(DataFile& file)
{
    int h = file.handle;
    file.handle = -1;
    file.length = -1;
    file.cache.reset();
    if (h < 0 || !fs().close(h))
        return fault(kIsamFileError);
    return {};
}

// ---- Records ---------------------------------------------------------------------------

size_t encodedFieldSize(const FieldList& fields, int field, const char* value)
{
    switch (fields.types[size_t(field)]) {
    case FieldType::String:
    case FieldType::CString: return std::strlen(value) + 1;
    case FieldType::Int16:
    case FieldType::UInt16: return 2;
    case FieldType::Int32:
    case FieldType::Float: return 4;
    case FieldType::Double: return 8;
    case FieldType::Binary: return fields.binaryLengths[size_t(field)];
    }
    return 0;
}

std::expected<uint16_t, IsamError> recordTotal(const FieldList& fields, std::span<const char* const> values)
{
    int n = fields.fieldCount();
    if (n == 0 || values.size() < size_t(n))
        return fault(kIsamBadFieldNumber);
    size_t total = 0;
    for (int i = 0; i < n; ++i) {
        if (!values[size_t(i)])
            return fault(kIsamBadFieldNumber);
        total += encodedFieldSize(fields, i, values[size_t(i)]);
        if (total > size_t(kMaxPayload))
            return fault(kIsamFieldTooLong);
    }
    return uint16_t(total);
}

void decodeFields(const FieldList& fields, std::span<char> payload, bool zeroAdded, std::span<char*> pointers)
{
    size_t real = payload.size() - (zeroAdded && !payload.empty() ? 1 : 0);
    size_t pos = 0;
    bool present = true;
    size_t n = std::min(size_t(fields.fieldCount()), pointers.size());
    for (size_t i = 0; i < n; ++i) {
        pointers[i] = nullptr;
        if (!present)
            continue;
        FieldType t = fields.types[i];
        if (t == FieldType::String || t == FieldType::CString) {
            // A string may end on the zero added after a truncated payload.
            const void* zero = pos < payload.size() ? std::memchr(payload.data() + pos, 0, payload.size() - pos)
                                                    : nullptr;
            if (!zero) {
                present = false;
                continue;
            }
            pointers[i] = payload.data() + pos;
            pos = size_t(static_cast<const char*>(zero) - payload.data()) + 1;
        } else {
            size_t width = encodedFieldSize(fields, int(i), nullptr);
            if (pos + width > real) {
                present = false;
                continue;
            }
            pointers[i] = payload.data() + pos;
            pos += width;
        }
    }
    for (size_t i = n; i < pointers.size(); ++i)
        pointers[i] = nullptr;
}

// Most records are short, so one read fetches a record's length word
// together with the bytes that follow it; a longer record is completed by a
// second read.  A read cut short by the end of the file supplies only the
// word, and the payload is then read on its own, so a record cut off by the
// end of the file still fails.
constexpr size_t kRecordHead = 256;

struct RecordHead {
    uint8_t bytes[kRecordHead];
    size_t payloadBytes = 0;  // payload bytes held after the word
};

// The length word of the live record at `address`, read together with the
// start of its payload into `head`.
std::expected<int16_t, IsamError> readHead(const DataFile& file, uint32_t address, RecordHead& head)
{
    if (address < file.fields.dataStart || address >= kAddressLimit)
        return fault(kIsamFileError);
    int64_t got = readFile(file, address, head.bytes, kRecordHead);
    if (got < int64_t(kLengthWordSize))
        return fault(kIsamFileError);
    int16_t word = getI16le(head.bytes);
    if (word <= 0)
        return fault(kIsamFileError);
    head.payloadBytes = kRecordHead - kLengthWordSize;
    if (got < int64_t(kRecordHead)) {
        // Only the end of the file may cut the read short; anything else is
        // a failed transfer.
        int64_t size = fileLength(file);
        if (size < 0 || uint64_t(address) + uint64_t(got) != uint64_t(size))
            return fault(kIsamFileError);
        head.payloadBytes = 0;
    }
    return word;
}

// Fills `out` with `n` payload bytes of the record at `address`, taking what
// `head` holds and reading the rest.
bool readPayload(const DataFile& file, uint32_t address, const RecordHead& head, void* out, size_t n)
{
    size_t have = head.payloadBytes < n ? head.payloadBytes : n;
    std::memcpy(out, head.bytes + kLengthWordSize, have);
    return have == n || readFileExact(file, uint64_t(address) + kLengthWordSize + have,
                                      static_cast<uint8_t*>(out) + have, n - have);
}

std::expected<int16_t, IsamError> readLengthWord(const DataFile& file, uint32_t address)
{
    auto word = liveWord(file, address);
    if (!word)
        return word;
    int64_t size = fileLength(file);
    if (size < 0 || uint64_t(address) + kLengthWordSize + uint64_t(*word) > uint64_t(size))
        return fault(kIsamFileError);
    return word;
}

std::expected<void, IsamError> readRecord(const DataFile& file, uint32_t address, Record& out)
{
    RecordHead head;
    auto word = readHead(file, address, head);
    if (!word)
        return std::unexpected(word.error());
    try {
        out.payload.resize(size_t(*word));
        out.fields.resize(size_t(file.fields.fieldCount()) + 1);
    } catch (const std::bad_alloc&) {
        return fault(kIsamNoMemory);
    }
    if (!readPayload(file, address, head, out.payload.data(), out.payload.size()))
        return fault(kIsamFileError);
    out.length = *word;
    decodeFields(file.fields, out.payload, false, out.fields);
    return {};
}

std::expected<void, IsamError> readRecordInto(const DataFile& file, uint32_t address, std::span<char> buffer,
                                              std::span<char*> pointers)
{
    RecordHead head;
    auto word = readHead(file, address, head);
    if (!word)
        return std::unexpected(word.error());
    int64_t size = fileLength(file);
    if (size < 0 || uint64_t(address) + kLengthWordSize + uint64_t(*word) > uint64_t(size))
        return fault(kIsamFileError);
    auto length = size_t(*word);
    if (buffer.empty()) {
        std::ranges::fill(pointers, nullptr);
        return {};
    }
    bool truncated = buffer.size() < length;
    size_t read = truncated ? buffer.size() - 1 : length;
    if (!readPayload(file, address, head, buffer.data(), read))
        return fault(kIsamFileError);
    if (truncated)
        buffer[read] = 0;
    decodeFields(file.fields, buffer.first(truncated ? read + 1 : read), truncated, pointers);
    return {};
}

std::expected<uint32_t, IsamError> writeRecord(DataFile& file, std::span<const char* const> values)
{
    auto total = recordTotal(file.fields, values);
    if (!total)
        return std::unexpected(total.error());
    Undo undo(file);
    auto address = writeNew(file, values, *total, undo);
    if (!address)
        undo.rollback();
    return address;
}

std::expected<uint32_t, IsamError> rewriteRecord(DataFile& file, uint32_t address,
                                                 std::span<const char* const> values)
{
    auto total = recordTotal(file.fields, values);
    if (!total)
        return std::unexpected(total.error());
    auto old = readLengthWord(file, address);
    if (!old)
        return std::unexpected(old.error());
    uint16_t t = *total;
    auto k = uint16_t(*old);

    if (k < t) {
        // The record moves.  Its old block must be freed, which needs the map:
        // refuse before anything is written rather than leave two copies.
        if (!file.freeSpace)
            return fault(kIsamCbtError);
        Undo undo(file);
        auto moved = writeNew(file, values, t, undo);
        if (moved) {
            auto freed = freeWith(file, undo, address, k);
            if (freed)
                return moved;
            moved = std::unexpected(freed.error());
        }
        undo.rollback();
        return moved;
    }

    // In place.  A tail of 1 byte or more behind the new fields becomes a free
    // block of its own, its length word written with the record.  With no map
    // the tail cannot be listed, so the old length word stays and the tail is
    // slack, which keeps the chain of blocks walkable.
    bool freeTail = t + 2 < k && file.freeSpace;
    uint16_t word = freeTail ? t : k;
    std::vector<uint8_t>& block = writeBuffer();
    try {
        block.resize(kLengthWordSize + t + (freeTail ? kLengthWordSize : 0));
    } catch (const std::bad_alloc&) {
        return fault(kIsamNoMemory);
    }
    putI16le(block.data(), int16_t(word));
    encodeFields(file.fields, values, block.data() + kLengthWordSize);
    Undo undo(file);
    if (freeTail) {
        uint32_t tail = address + t + kLengthWordSize;
        auto planned = planFree(file, undo, tail, uint16_t(k - t - 2));
        if (!planned) {
            undo.rollback();
            return std::unexpected(planned.error());
        }
        // The tail cannot touch a listed block in front of it (the record is
        // there), so its word lies right behind the new fields; a map that
        // says otherwise is damaged.
        if (planned->address != tail) {
            undo.rollback();
            return fault(kIsamCbtError);
        }
        putI16le(block.data() + kLengthWordSize + t, planned->word);
    }
    // The bytes the write replaces, put back when it fails part way: a torn
    // write would leave a length word with no block behind it and break the
    // chain of blocks for every later record.
    std::vector<uint8_t> before(block.size());
    if (!readFileExact(file, address, before.data(), before.size())) {
        undo.rollback();
        return fault(kIsamFileError);
    }
    if (!writeFile(file, address, block.data(), block.size())) {
        (void)writeFile(file, address, before.data(), before.size());
        undo.rollback();
        return fault(kIsamFileError);
    }
    return address;
}

std::expected<void, IsamError> freeBlock(DataFile& file, uint32_t address, uint16_t size)
{
    Undo undo(file);
    auto freed = freeWith(file, undo, address, size);
    if (!freed)
        undo.rollback();
    return freed;
}

// ---- Storage-order scan ---------------------------------------------------------------

namespace {

// From the block at `at` (whose word is not yet read), walks to the first live
// record: kOnRecord at it, or kAfterLast with the address where the data
// ended.
std::expected<int16_t, IsamError> walkFrom(const DataFile& file, uint64_t at, PhysicalPosition& position)
{
    for (;;) {
        int16_t word = 0;
        WordRead r = at < kAddressLimit ? readWordAt(file, at, word) : WordRead::End;
        if (r == WordRead::Failed)
            return fault(kIsamFileError);
        if (r == WordRead::End || word == 0) {
            position = {kAfterLast, uint32_t(std::min<uint64_t>(at, kAddressLimit))};
            return kAfterLast;
        }
        if (word > 0) {
            position = {kOnRecord, uint32_t(at)};
            return kOnRecord;
        }
        at += uint64_t(-int(word)) + kLengthWordSize;
    }
}

}  // namespace

std::expected<int16_t, IsamError> physicalFirst(const DataFile& file, PhysicalPosition& position)
{
    auto r = walkFrom(file, file.fields.dataStart, position);
    if (r && *r == kAfterLast)
        position.address = 0;
    return r;
}

std::expected<int16_t, IsamError> physicalNext(const DataFile& file, PhysicalPosition& position)
{
    if (position.state == kBeforeFirst)
        return physicalFirst(file, position);
    if (position.state == kAfterLast)
        return kAfterLast;
    if (position.address < file.fields.dataStart)
        return fault(kIsamFileError);
    int16_t word = 0;
    if (readWordAt(file, position.address, word) != WordRead::Ok)
        return fault(kIsamFileError);
    // A zero word ends the data here as it does at the data start.
    if (word == 0) {
        position.state = kAfterLast;
        return kAfterLast;
    }
    // The current record may have been freed meanwhile: its word is then
    // negative (or still its old length, when it was merged into the block in
    // front); either way the next block starts |word| + 2 further on.
    return walkFrom(file, uint64_t(position.address) + uint64_t(word < 0 ? -int(word) : word) + kLengthWordSize,
                    position);
}

}  // namespace kinfold::isam
