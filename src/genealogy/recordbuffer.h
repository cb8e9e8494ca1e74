// Record buffers: one record of a family table held as one text block per
// field, plus the array of field pointers the ISAM operations take; and the
// record reader that walks use.
//
// Invariants of a RecordBuffer of a table with N fields:
//  - handles has N blocks once allocated (empty before and after freeing);
//    each allocated block holds its field as a zero-terminated string and is
//    at least 3 bytes when new, strlen + 2 after every read or set;
//  - pointers has N + 1 entries; while the buffer is locked entry i points at
//    block i's bytes, otherwise every entry is null; entry N is always null.
// A buffer is read, cleared or its blocks resized only while it is unlocked
// (resizing moves a block); its pointers are used only while it is locked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "isam/isam.h"

namespace kinfold::genealogy {

using isam::ISAMDB;
using isam::ISAMINDEX;

// A movable text block: a zero-filled byte area holding one zero-terminated
// string.  A block that was never allocated (or was freed) is the zero handle.
class TextBlock {
public:
    // Whether the block exists (a nonzero handle).
    bool allocated() const { return m_allocated; }
    // Size of the block in bytes, terminator and slack included.
    size_t size() const { return m_bytes.size(); }
    // The string: the bytes up to the first zero.
    std::string_view str() const;
    char* data() { return m_bytes.data(); }

    // Allocates a zero-filled block of `bytes` bytes (at least 1).  False when
    // memory runs out.
    bool allocate(size_t bytes);
    // Frees the block: the zero handle again.
    void release();
    // Resizes to `bytes` (at least 1), keeping the leading bytes and zero-
    // filling new ones; the last byte is always zero.  False when the block is
    // not allocated or memory runs out.
    bool resize(size_t bytes);

private:
    std::vector<char> m_bytes;
    bool m_allocated = false;
};

// Copies `s` into the block, resized to its length + 2 first.  A failed
// resize is fatal: ReportDbError 302 with the request to end the program.
// Returns the block.
TextBlock& SetTextHandle(TextBlock& target, std::string_view s);
// Copies the source block's string into the target, as SetTextHandle.
TextBlock& CopyTextHandle(TextBlock& target, const TextBlock& source);
// Appends `s` to the target's string, resized to both lengths + 2.
TextBlock& AppendTextHandle(TextBlock& target, std::string_view s);

struct RecordBuffer {
    std::vector<TextBlock> handles;
    std::vector<char*> pointers;
    bool locked = false;

    int fieldCount() const { return int(handles.size()); }
    // Field i's string (valid until the block is next changed).
    std::string_view field(int i) const { return handles[size_t(i)].str(); }
    // The pointer array the ISAM operations take as a record's values.
    const char* const* values() const { return pointers.data(); }
};

// Every operation below takes the table's ISAMDB first and begins with
// CheckTableOpen: a null table shows "Database not open" (307) and asks the
// program to end; the result is then 0.

// One 3-byte zero-filled block per field (N from isamfieldcount); all
// pointers null.  A block that cannot be allocated is reported (303, ending
// the program) and the next one is tried.  1, or 0.
int AllocRecordBuffer(ISAMDB* table, RecordBuffer& buf);
// Frees every block and forgets the pointers.  1, or 0.
int FreeRecordBuffer(ISAMDB* table, RecordBuffer& buf);
// Points pointers[i] at block i.  1, or 0.
int LockRecordBuffer(ISAMDB* table, RecordBuffer& buf);
// Sets every pointer to null.  1, or 0.
int UnlockRecordBuffer(ISAMDB* table, RecordBuffer& buf);
// Sets every field to the empty string, keeping block sizes; leaves the
// buffer unlocked.  1, or 0.
int ClearRecordBuffer(ISAMDB* table, RecordBuffer& buf);
// Reads the current record of `index` into the buffer, each block resized to
// its string's length + 2; fields the record does not hold become empty.
// 1; the ISAM result (-2, -3 or -1) when the index is not on a record or the
// read fails, the buffer then unchanged; 0 when memory runs out (reported
// with 303 or 302, without ending the program).  The buffer is left
// unlocked.
int ReadRecordBuffer(ISAMDB* table, ISAMINDEX* index, RecordBuffer& buf);
// Resizes one field block to `bytes` (zero-filled).  A zero handle is left
// as it is (false).  A failed resize reports 302 and asks the program to end.
bool ResizeRecordField(TextBlock& block, size_t bytes);

// Whether `buf` is allocated for `table`: one allocated block per field.
bool RecordBufferReady(ISAMDB* table, const RecordBuffer& buf);

// Reads the current record of an index into one buffer it keeps, so a walk
// over many records (export, the common-ancestor search) reads record after
// record without allocating.  Unlike ReadRecordBuffer it shows no message
// and needs no table layout: a field the record or its table does not have
// reads as empty.  The views stay valid until the next read.
class RecordReader {
public:
    // 1 when a record was read; the ISAM result otherwise (-2, -3, -1).
    int read(ISAMDB* db, ISAMINDEX* index);
    // Field i of the record read, empty when absent.
    std::string_view field(int i) const
    {
        return size_t(i) < m_fields.size() && m_fields[size_t(i)] ? std::string_view(m_fields[size_t(i)])
                                                                  : std::string_view{};
    }

private:
    std::vector<char> m_buffer;
    std::vector<char*> m_fields;
};

// Sets field `i` of an unlocked buffer to `s`.  1, or 0.
int SetRecordField(ISAMDB* table, RecordBuffer& buf, int i, std::string_view s);

// The data layer's error box: string `stringId` (at most 79 characters) with
// the caption " ERROR!! " and the stop icon, then, when isamerrno is not 0, a
// second box with the ISAM message.  With `quit` the program is asked to end
// (exit code 1) once control returns to its main loop.
void ReportDbError(int stringId, bool quit);

// 1 when `table` is set; otherwise ReportDbError 307 with the request to end
// the program, and 0.
int CheckTableOpen(ISAMDB* table);

}  // namespace kinfold::genealogy
