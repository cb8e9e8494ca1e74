// The data file of an ISAM database (".DB"): a header with the field
// definitions, then variable-length records and free blocks back to back.
//
// All integers are little-endian.
//
//   OFFSET  SIZE  DESCRIPTION
//   0       2     D: bytes of field definitions that follow, terminators included
//   2       2     N: number of fields
//   4       D     N definitions, each a zero-terminated string, in field order
//   4+D     ...   blocks up to the end of the file (4+D is the data start)
//
// A block is a 16-bit signed length word L and a payload:
//   L > 0   a live record of L payload bytes
//   L < 0   a free block of -L bytes
//   L = 0   never written; met in a file it ends the data
// The address of a block is the file offset of its length word.  Address 0
// is never a block and stands for "no record".  A payload holds at most
// 32767 bytes.
//
// A record's payload is its fields in field order, nothing between them, each
// in the form its type gives (FieldType), possibly followed by slack bytes: a
// record placed into a whole free block, or rewritten at most 2 bytes shorter,
// keeps the larger length word.  A field is present only if it fits entirely
// in the payload; the first one that does not, and every one after it, is
// absent.  Slack after the last field is ignored.
//
// A definition is the field's name, optionally followed by a comma and a type
// letter (either case); the whole string, suffix included, is the field's
// name.  The first comma decides:
//   none, "S"     string, zero-terminated       counts 1 in the minimum space
//   "C"           string, case-sensitive keys   1
//   "I"  "U"      16-bit signed / unsigned      2
//   "L"  "F"      32-bit signed / IEEE float    4
//   "D"           64-bit IEEE float             8
//   "B"n, "B:"n   n raw bytes (0 or missing: 1; above 32767: 32767)   n
//   other         string                        0
//
// Every operation here reports failure as an IsamError and also stores it in
// isamerrno, so the public ISAM operations can pass it on unchanged:
//   kIsamNoMemory        working memory could not be allocated
//   kIsamFileError       a read, write, seek, create or close of the data file
//                        failed, or the file's bytes are damaged (header,
//                        length word, record past the end)
//   kIsamCbtError        the free-space map failed, or a block must be freed
//                        with no map
//   kIsamFileNotFound    the data file cannot be opened
//   kIsamFieldTooLong    a record whose payload would exceed 32767 bytes
//                        (nothing is written)
//   kIsamBadFieldNumber  the values given do not cover the field list (a
//                        missing value, or a field list with no fields, whose
//                        records would be empty)
//
// The file's bytes are read and written through its page cache (pagecache.h);
// space for records comes from allocation.h.
#pragma once

#include "btree/fileio.h"
#include "isam/freespace.h"
#include "isam/isamerr.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kinfold::isam {

inline constexpr uint32_t kHeaderFixedSize = 4;  // D and N
inline constexpr int kMaxPayload = 32767;
inline constexpr uint32_t kLengthWordSize = 2;
// Addresses are stored as signed 32-bit record pointers: every block starts
// below this.
inline constexpr uint64_t kAddressLimit = uint64_t(INT32_MAX);

// Type codes in the order isamfieldtype reports them.
enum class FieldType : uint8_t {
    String = 0,   // no comma, "S", or an unknown letter
    CString = 1,  // "C"
    Int16 = 2,    // "I"
    UInt16 = 3,   // "U"
    Int32 = 4,    // "L"
    Float = 5,    // "F"
    Double = 6,   // "D"
    Binary = 7,   // "B" n
};

// What one definition string says about its field.
struct FieldSpec {
    FieldType type = FieldType::String;
    uint16_t binaryLength = 0;  // n for "B" fields, 0 for every other type
    uint16_t minimumSpace = 1;  // its share of the minimum record space
};

// Reads the type suffix of one definition (the text up to its terminator).
FieldSpec parseFieldDefinition(std::string_view definition);

// The descriptor data derived from a header.  `names` points into
// `definitions`; both are vectors so a moved FieldList keeps its pointers,
// and copying is refused for the same reason.
struct FieldList {
    std::vector<char> definitions;      // the D bytes, terminators included
    std::vector<const char*> names;     // N pointers into definitions, then nullptr
    std::vector<FieldType> types;       // N
    std::vector<uint16_t> binaryLengths;  // N: n for "B" fields, 0 otherwise
    uint32_t dataStart = 0;             // 4 + D
    int16_t minimumRecordSpace = 3;     // 2 + the shares of all fields, at most 32767

    FieldList() = default;
    FieldList(FieldList&&) = default;
    FieldList& operator=(FieldList&&) = default;
    FieldList(const FieldList&) = delete;
    FieldList& operator=(const FieldList&) = delete;

    int fieldCount() const { return int(types.size()); }
};

// True when a block may start at `address` of a file with these fields: not in
// front of the data start, and below kAddressLimit.
inline bool isBlockAddress(const FieldList& fields, uint64_t address)
{
    return address >= fields.dataStart && address < kAddressLimit;
}

// Builds the descriptor from the D definition bytes and the field count N, as
// read from a header.  kIsamFileError when the bytes do not hold exactly N
// zero-terminated definitions.
[[nodiscard]] std::expected<FieldList, IsamError> describeFields(std::span<const char> definitions,
                                                                 uint16_t count);

// The header bytes of a data file with these definitions.  kIsamFileError when
// a definition holds a zero byte or D or N does not fit in its 16 bits (N at
// most 32767).
[[nodiscard]] std::expected<std::vector<uint8_t>, IsamError>
encodeHeader(std::span<const std::string_view> definitions);

struct DataFileCache;

// The window of a data file's end that a run of appends is copied into
// (pagecache.h keeps it).  While `reservedEnd` is not 0 the file on the disk
// is longer than its data: DataFile::length is then the data's length, the
// only one any reader may see, and the bytes from there to reservedEnd are
// reserved space (zeros, or bytes of a failed append) that a flush, a cut or
// closing the file cuts off again.  Moving it hands the window on.
struct DataFileTail {
    unsigned run = 0;          // appends since the file was last flushed or cut
    uint8_t* base = nullptr;   // the mapped window, or nullptr
    uint64_t start = 0;        // the file offset of base[0]
    size_t size = 0;           // bytes mapped
    uint64_t reservedEnd = 0;  // the file's length on the disk while longer than its data, else 0

    DataFileTail() = default;
    DataFileTail(DataFileTail&& o) noexcept
        : run(o.run), base(o.base), start(o.start), size(o.size), reservedEnd(o.reservedEnd)
    {
        o = DataFileTail{};
    }
    DataFileTail& operator=(DataFileTail&& o) noexcept
    {
        run = o.run;
        base = o.base;
        start = o.start;
        size = o.size;
        reservedEnd = o.reservedEnd;
        if (&o != this) {
            o.run = 0;
            o.base = nullptr;
            o.start = 0;
            o.size = 0;
            o.reservedEnd = 0;
        }
        return *this;
    }
    DataFileTail(const DataFileTail&) = delete;
    DataFileTail& operator=(const DataFileTail&) = delete;
};

// An open data file.  The ISAM database descriptor owns one.
struct DataFile {
    int handle = -1;
    FieldList fields;
    // The free-space map, not owned; nullptr while no index file is open:
    // new records then go to the end of the file and freeing fails
    // (kIsamCbtError).
    FreeSpaceMap* freeSpace = nullptr;
    // The file's length as last asked or made by the writes and truncations
    // through this descriptor; -1 when it must be asked again.  Nothing else
    // writes the file while it is open (an open data file is in use), so the
    // remembered length saves asking the system once per record.
    mutable int64_t length = -1;
    // Pages of the file read lately (pagecache.h), kept in step with every
    // write and truncation through this descriptor (made on the first read):
    // reading the records of a table one after the other then costs one
    // system read per page instead of one or two per record.
    mutable std::shared_ptr<DataFileCache> cache;
    // The mapped end that runs of appends go to (see DataFileTail).
    mutable DataFileTail tail;
};

// Creates (or replaces) the data file at `path` holding only the header of
// these definitions; the file is closed again.  kIsamFileError; a failed write
// removes the new file.
[[nodiscard]] std::expected<void, IsamError> createDataFile(const std::string& path,
                                                            std::span<const std::string_view> definitions);

// Reads and checks the header of an open data file (handle from
// io::fileSystem()).  kIsamFileError for a failed read or a damaged header: D
// past the end of the file, fewer or more than N definitions in D bytes.
[[nodiscard]] std::expected<FieldList, IsamError> readHeader(int handle);

// Opens the data file at `path` and reads its header.  kIsamFileNotFound when
// the file cannot be opened, kIsamFileError for the header (the file is then
// closed).  freeSpace is left null.
[[nodiscard]] std::expected<DataFile, IsamError> openDataFile(const std::string& path,
                                                              io::OpenMode mode = io::OpenMode::ReadWrite);

// Closes the file; kIsamFileError when closing fails.  The handle is -1
// afterwards either way.
[[nodiscard]] std::expected<void, IsamError> closeDataFile(DataFile& file);

// ---- Records -------------------------------------------------------------

// Bytes of one field value when written: strings their length plus one,
// binary fields their length n, numbers their width.  `value` is read only
// for a string field (none counts 0), so the width of any other type may be
// asked for with a null value.
size_t encodedFieldSize(const FieldList& fields, int field, const char* value);

// The record total T: the sum of the encoded sizes of the N values.  `values`
// holds at least N entries (a null-terminated array of N + 1 does); the first
// N are used.  kIsamBadFieldNumber when fewer than N are given, one of them is
// null, or N is 0; kIsamFieldTooLong when the total exceeds 32767.
[[nodiscard]] std::expected<uint16_t, IsamError> recordTotal(const FieldList& fields,
                                                             std::span<const char* const> values);

// Fills `pointers` (N + 1 entries; extra entries are set to nullptr as well)
// by walking the fields of `payload`: each present field's pointer points at
// its bytes, absent fields and the last entry are nullptr.  When `zeroAdded`
// is true, payload.back() is a zero byte appended after a truncated payload:
// a string may end on it, no other field may use it.
void decodeFields(const FieldList& fields, std::span<char> payload, bool zeroAdded, std::span<char*> pointers);

// The scratch record: one record read whole.
struct Record {
    int16_t length = 0;         // the length word: payload size, slack included
    std::vector<char> payload;  // `length` bytes
    std::vector<char*> fields;  // N + 1 pointers into payload; absent fields and the last are nullptr
};

// The length word of the live record at `address`.  kIsamFileError when it
// cannot be read, is 0 or negative, or its payload runs past the end of the
// file.
[[nodiscard]] std::expected<int16_t, IsamError> readLengthWord(const DataFile& file, uint32_t address);

// Reads the live record at `address` (checked as readLengthWord) into `out`.
[[nodiscard]] std::expected<void, IsamError> readRecord(const DataFile& file, uint32_t address, Record& out);

// Reads the live record at `address` into a caller's buffer of B =
// buffer.size() bytes and fills `pointers` (N + 1 entries) into it.  When B
// is smaller than the length word L, only B - 1 payload bytes are read and a
// zero byte put after them: a string cut there ends at that zero and the
// fields after it are absent.  B = 0 reads nothing and leaves every field
// absent.
[[nodiscard]] std::expected<void, IsamError>
readRecordInto(const DataFile& file, uint32_t address, std::span<char> buffer, std::span<char*> pointers);

// Writes a new record from N values (pointers to each field's bytes: strings
// zero-terminated, other types their binary value) and returns its address.
// The space comes from the free-space map (only the last size entry in the
// map's order is considered: taken whole when it has fewer than T + the
// minimum record space bytes, at least T + 3 so a remainder never gets a
// length word of 0; split otherwise) or from the end of the file.  The block
// is checked against the file before reuse: a map entry the file does not
// bear out is kIsamCbtError.  The length word, the fields and a split
// remainder's length word go out in one write.  On failure the file and the
// map are left as they were, as far as the failing file allows.
[[nodiscard]] std::expected<uint32_t, IsamError> writeRecord(DataFile& file,
                                                             std::span<const char* const> values);

// Rewrites the live record at `address` with new values and returns the
// address it ends up at.  A longer record moves (written anew, then its old
// block freed; kIsamCbtError before anything is written when there is no
// map).  A record 0 to 2 bytes shorter keeps its length word (slack); more
// than 2 bytes shorter frees the tail behind it as a block of its own, except
// with no map, where the length word is kept and the tail stays slack.
[[nodiscard]] std::expected<uint32_t, IsamError> rewriteRecord(DataFile& file, uint32_t address,
                                                               std::span<const char* const> values);

// Frees the block at `address` with payload size `size` (the record's length
// word), merging it with a free neighbour that the map lists and that truly
// touches it, as long as the merged payload stays within 32767 bytes.
// kIsamCbtError with no map or when the map fails; kIsamFileError when the
// length word cannot be written.  On failure the map is left as it was.
[[nodiscard]] std::expected<void, IsamError> freeBlock(DataFile& file, uint32_t address, uint16_t size);

// ---- Storage-order scan (the "Physical Index") ---------------------------

// The position of a storage-order scan, in the states every index reports
// (kIsamOnRecord, kIsamBeforeFirst, kIsamAfterLast; isamerr.h).
struct PhysicalPosition {
    int16_t state = kIsamBeforeFirst;
    uint32_t address = 0;  // the current record while state is kIsamOnRecord
};

// Moves to the first live record: kIsamOnRecord, or kIsamAfterLast (address 0)
// when the data holds none.  A length word of 0, or the end of the file, ends
// the data.  kIsamFileError when a read fails (other than at the end of the
// file).
[[nodiscard]] std::expected<int16_t, IsamError> physicalFirst(const DataFile& file,
                                                              PhysicalPosition& position);

// Moves to the next live record in storage order: from before first this is
// physicalFirst; after last stays after last.  Stepping over free blocks, a
// zero length word or the end of the file ends the data (kIsamAfterLast, the
// address left where the data ended).  The current record may have been freed
// since it was reached.  kIsamFileError when its length word cannot be read.
[[nodiscard]] std::expected<int16_t, IsamError> physicalNext(const DataFile& file,
                                                             PhysicalPosition& position);

}  // namespace kinfold::isam
