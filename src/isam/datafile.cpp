// The data file: its handle (header, create, open, close), the record codecs
// (field encoding and decoding, reading records), writing, rewriting and
// freeing records with the space that allocation.h finds, and the
// storage-order scan.
//
// Every byte of an open file goes through pagecache.h.  Each change runs with
// a journal of its own (Undo) and rolls back when it fails part way.  A
// record and the length word of a free tail directly behind it go out in one
// write.
#include "datafile.h"

#include "allocation.h"
#include "btree/ascii.h"
#include "pagecache.h"

#include "btree/coding.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace kinfold::isam {

namespace {

io::FileSystem& fs() { return io::fileSystem(); }

// Header reads and writes, made before the file has a DataFile (and so a
// cache) of its own.
[[nodiscard]] bool readExact(int handle, uint64_t offset, void* buf, size_t n)
{
    return fs().readAt(handle, offset, buf, n) == int64_t(n);
}

[[nodiscard]] bool writeExact(int handle, uint64_t offset, const void* buf, size_t n)
{
    return fs().writeAt(handle, offset, buf, n) == int64_t(n);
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
        return isamfault(kIsamFileError);
    FieldList f;
    try {
        f.definitions.assign(definitions.begin(), definitions.end());
        f.names.reserve(size_t(count) + 1);
        f.types.reserve(count);
        f.binaryLengths.reserve(count);
    } catch (const std::bad_alloc&) {
        return isamfault(kIsamNoMemory);
    }
    size_t pos = 0;
    int64_t minimum = 2;
    for (uint16_t i = 0; i < count; ++i) {
        const char* start = f.definitions.data() + pos;
        auto* zero = static_cast<const char*>(std::memchr(start, 0, f.definitions.size() - pos));
        if (!zero)
            return isamfault(kIsamFileError);
        FieldSpec spec = parseFieldDefinition({start, size_t(zero - start)});
        f.names.push_back(start);
        f.types.push_back(spec.type);
        f.binaryLengths.push_back(spec.binaryLength);
        minimum += spec.minimumSpace;
        pos = size_t(zero - f.definitions.data()) + 1;
    }
    if (pos != f.definitions.size())
        return isamfault(kIsamFileError);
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
            return isamfault(kIsamFileError);
        total += d.size() + 1;
    }
    if (total > UINT16_MAX || definitions.size() > size_t(INT16_MAX))
        return isamfault(kIsamFileError);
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
        return isamfault(kIsamFileError);
    bool written = writeExact(h, 0, header->data(), header->size());
    bool closed = fs().close(h);
    if (!written || !closed) {
        fs().remove(path);
        return isamfault(kIsamFileError);
    }
    return {};
}

std::expected<FieldList, IsamError> readHeader(int handle)
{
    uint8_t head[kHeaderFixedSize];
    if (!readExact(handle, 0, head, sizeof head))
        return isamfault(kIsamFileError);
    uint16_t length = getU16le(head);
    uint16_t count = getU16le(head + 2);
    int64_t size = fs().size(handle);
    if (size < 0 || uint64_t(size) < kHeaderFixedSize + uint64_t(length) || count > length)
        return isamfault(kIsamFileError);
    std::vector<char> definitions;
    try {
        definitions.resize(length);
    } catch (const std::bad_alloc&) {
        return isamfault(kIsamNoMemory);
    }
    if (!readExact(handle, kHeaderFixedSize, definitions.data(), length))
        return isamfault(kIsamFileError);
    return describeFields(definitions, count);
}

std::expected<DataFile, IsamError> openDataFile(const std::string& path, io::OpenMode mode)
{
    int h = fs().open(path, mode);
    if (h < 0)
        return isamfault(kIsamFileNotFound);
    auto fields = readHeader(h);
    if (!fields) {
        fs().close(h);
        return std::unexpected(fields.error());
    }
    DataFile f;
    f.handle = h;
    f.fields = std::move(*fields);
    if (mode == io::OpenMode::ReadWrite)
        cutUnfinishedTail(f);
    return f;
}

std::expected<void, IsamError> closeDataFile(DataFile& file)
{
    // A data file is never closed longer than its data.
    bool settled = file.handle < 0 || settleDataFile(file);
    int h = file.handle;
    file.handle = -1;
    file.length = -1;
    file.cache.reset();
    if (h < 0 || !fs().close(h) || !settled)
        return isamfault(kIsamFileError);
    return {};
}

// ---- Field codecs ---------------------------------------------------------------------

size_t encodedFieldSize(const FieldList& fields, int field, const char* value)
{
    switch (fields.types[size_t(field)]) {
    case FieldType::String:
    case FieldType::CString: return value ? std::strlen(value) + 1 : 0;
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
        return isamfault(kIsamBadFieldNumber);
    size_t total = 0;
    for (int i = 0; i < n; ++i) {
        if (!values[size_t(i)])
            return isamfault(kIsamBadFieldNumber);
        total += encodedFieldSize(fields, i, values[size_t(i)]);
        if (total > size_t(kMaxPayload))
            return isamfault(kIsamFieldTooLong);
    }
    return uint16_t(total);
}

namespace {

// Writes the N fields of `values` to `out`, which has room for their T bytes.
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

}  // namespace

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

// ---- Reading records ------------------------------------------------------------------

namespace {

// The length word of a live record, without looking at the file's length.
[[nodiscard]] std::expected<int16_t, IsamError> liveWord(const DataFile& file, uint32_t address)
{
    if (!isBlockAddress(file.fields, address))
        return isamfault(kIsamFileError);
    uint8_t b[2];
    if (!readFileExact(file, address, b, 2))
        return isamfault(kIsamFileError);
    int16_t word = getI16le(b);
    if (word <= 0)
        return isamfault(kIsamFileError);
    return word;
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
[[nodiscard]] std::expected<int16_t, IsamError> readHead(const DataFile& file, uint32_t address,
                                                         RecordHead& head)
{
    if (!isBlockAddress(file.fields, address))
        return isamfault(kIsamFileError);
    int64_t got = readFile(file, address, head.bytes, kRecordHead);
    if (got < int64_t(kLengthWordSize))
        return isamfault(kIsamFileError);
    int16_t word = getI16le(head.bytes);
    if (word <= 0)
        return isamfault(kIsamFileError);
    head.payloadBytes = kRecordHead - kLengthWordSize;
    if (got < int64_t(kRecordHead)) {
        // Only the end of the file may cut the read short; anything else is
        // a failed transfer.
        int64_t size = fileLength(file);
        if (size < 0 || uint64_t(address) + uint64_t(got) != uint64_t(size))
            return isamfault(kIsamFileError);
        head.payloadBytes = 0;
    }
    return word;
}

// Fills `out` with `n` payload bytes of the record at `address`, taking what
// `head` holds and reading the rest.
[[nodiscard]] bool readPayload(const DataFile& file, uint32_t address, const RecordHead& head, void* out,
                               size_t n)
{
    size_t have = head.payloadBytes < n ? head.payloadBytes : n;
    std::memcpy(out, head.bytes + kLengthWordSize, have);
    return have == n || readFileExact(file, uint64_t(address) + kLengthWordSize + have,
                                      static_cast<uint8_t*>(out) + have, n - have);
}

// True when the payload of the record at `address` with length word `word`
// ends within the file.
[[nodiscard]] bool payloadWithinFile(const DataFile& file, uint32_t address, int16_t word)
{
    int64_t size = fileLength(file);
    return size >= 0 && uint64_t(address) + kLengthWordSize + uint64_t(word) <= uint64_t(size);
}

}  // namespace

std::expected<int16_t, IsamError> readLengthWord(const DataFile& file, uint32_t address)
{
    auto word = liveWord(file, address);
    if (!word)
        return word;
    if (!payloadWithinFile(file, address, *word))
        return isamfault(kIsamFileError);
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
        return isamfault(kIsamNoMemory);
    }
    if (!readPayload(file, address, head, out.payload.data(), out.payload.size()))
        return isamfault(kIsamFileError);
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
    if (!payloadWithinFile(file, address, *word))
        return isamfault(kIsamFileError);
    auto length = size_t(*word);
    if (buffer.empty()) {
        std::ranges::fill(pointers, nullptr);
        return {};
    }
    bool truncated = buffer.size() < length;
    size_t read = truncated ? buffer.size() - 1 : length;
    if (!readPayload(file, address, head, buffer.data(), read))
        return isamfault(kIsamFileError);
    if (truncated)
        buffer[read] = 0;
    decodeFields(file.fields, buffer.first(truncated ? read + 1 : read), truncated, pointers);
    return {};
}

// ---- Writing records ------------------------------------------------------------------

namespace {

// The bytes of one record write, kept between calls so that writing a
// record does not allocate once the buffer has grown to the records' size.
std::vector<uint8_t>& writeBuffer()
{
    static std::vector<uint8_t> buffer;
    return buffer;
}

// Writes a new record and keeps what undoes it in `undo`.
[[nodiscard]] std::expected<uint32_t, IsamError> writeNew(DataFile& file, std::span<const char* const> values,
                                                          uint16_t total, Undo& undo)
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
        return isamfault(kIsamNoMemory);
    }
    putI16le(block.data(), int16_t(place->length));
    encodeFields(file.fields, values, block.data() + kLengthWordSize);
    if (place->rest)
        putI16le(block.data() + kLengthWordSize + total, int16_t(-int(place->rest)));
    if (!writeFile(file, place->address, block.data(), block.size()))
        return isamfault(kIsamFileError);
    return place->address;
}

}  // namespace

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
            return isamfault(kIsamCbtError);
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
        return isamfault(kIsamNoMemory);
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
            return isamfault(kIsamCbtError);
        }
        putI16le(block.data() + kLengthWordSize + t, planned->word);
    }
    // The bytes the write replaces, put back when it fails part way: a torn
    // write would leave a length word with no block behind it and break the
    // chain of blocks for every later record.  Putting them back is all that
    // can be tried on a failing file, so its result is not looked at.
    std::vector<uint8_t> before(block.size());
    if (!readFileExact(file, address, before.data(), before.size())) {
        undo.rollback();
        return isamfault(kIsamFileError);
    }
    if (!writeFile(file, address, block.data(), block.size())) {
        (void)writeFile(file, address, before.data(), before.size());
        undo.rollback();
        return isamfault(kIsamFileError);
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
// record: kIsamOnRecord at it, or kIsamAfterLast with the address where the data
// ended.
[[nodiscard]] std::expected<int16_t, IsamError> walkFrom(const DataFile& file, uint64_t at,
                                                         PhysicalPosition& position)
{
    for (;;) {
        int16_t word = 0;
        WordRead r = at < kAddressLimit ? readWordAt(file, at, word) : WordRead::End;
        if (r == WordRead::Failed)
            return isamfault(kIsamFileError);
        if (r == WordRead::End || word == 0) {
            position = {kIsamAfterLast, uint32_t(std::min<uint64_t>(at, kAddressLimit))};
            return kIsamAfterLast;
        }
        if (word > 0) {
            position = {kIsamOnRecord, uint32_t(at)};
            return kIsamOnRecord;
        }
        at += uint64_t(-int(word)) + kLengthWordSize;
    }
}

}  // namespace

std::expected<int16_t, IsamError> physicalFirst(const DataFile& file, PhysicalPosition& position)
{
    auto r = walkFrom(file, file.fields.dataStart, position);
    if (r && *r == kIsamAfterLast)
        position.address = 0;
    return r;
}

std::expected<int16_t, IsamError> physicalNext(const DataFile& file, PhysicalPosition& position)
{
    if (position.state == kIsamBeforeFirst)
        return physicalFirst(file, position);
    if (position.state == kIsamAfterLast)
        return kIsamAfterLast;
    if (position.address < file.fields.dataStart)
        return isamfault(kIsamFileError);
    int16_t word = 0;
    if (readWordAt(file, position.address, word) != WordRead::Ok)
        return isamfault(kIsamFileError);
    // A zero word ends the data here as it does at the data start.
    if (word == 0) {
        position.state = kIsamAfterLast;
        return kIsamAfterLast;
    }
    // The current record may have been freed meanwhile: its word is then
    // negative (or still its old length, when it was merged into the block in
    // front); either way the next block starts |word| + 2 further on.
    return walkFrom(file, uint64_t(position.address) + uint64_t(word < 0 ? -int(word) : word) + kLengthWordSize,
                    position);
}

}  // namespace kinfold::isam
