// Record buffers, text blocks, the record reader and the data layer's error
// box.
#include "recordbuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "familycheck.h"
#include "isam/isamerr.h"
#include "strings.h"
#include "usermessages.h"

namespace kinfold::genealogy {

using namespace kinfold::isam;

// Text blocks -----------------------------------------------------------------

std::string_view TextBlock::str() const
{
    if (m_bytes.empty())
        return {};
    return std::string_view(m_bytes.data(), ::strnlen(m_bytes.data(), m_bytes.size()));
}

bool TextBlock::allocate(size_t bytes)
{
    try {
        m_bytes.assign(std::max<size_t>(bytes, 1), '\0');
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_allocated = true;
    return true;
}

void TextBlock::release()
{
    std::vector<char>().swap(m_bytes);
    m_allocated = false;
}

bool TextBlock::resize(size_t bytes)
{
    if (!m_allocated)
        return false;
    bytes = std::max<size_t>(bytes, 1);
    try {
        m_bytes.resize(bytes, '\0');
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_bytes.back() = '\0';
    return true;
}

bool ResizeRecordField(TextBlock& block, size_t bytes)
{
    if (!block.allocated())
        return false;
    if (!block.resize(bytes)) {
        ReportDbError(kMsgReAllocFailed, true);
        return false;
    }
    return true;
}

TextBlock& SetTextHandle(TextBlock& target, std::string_view s)
{
    // Resize to the new length + 2 and zero the whole block first, so no byte
    // of an older, longer string survives behind the terminator.
    if (ResizeRecordField(target, s.size() + 2)) {
        std::fill_n(target.data(), target.size(), '\0');
        std::memcpy(target.data(), s.data(), s.size());
    }
    return target;
}

TextBlock& CopyTextHandle(TextBlock& target, const TextBlock& source)
{
    std::string copy(source.str());
    return SetTextHandle(target, copy);
}

TextBlock& AppendTextHandle(TextBlock& target, std::string_view s)
{
    std::string joined(target.str());
    joined.append(s);
    return SetTextHandle(target, joined);
}

// The error box ---------------------------------------------------------------

void ReportDbError(int stringId, bool quit)
{
    // Read the ISAM number before anything else can change it.
    int err = isamerrno;
    // A family a table operation failed on is not stamped as sound when it
    // is closed: the next open checks it.
    ForgetSoundFamily();
    UserMessages& ui = userMessages();
    if (quit)
        ui.requestQuit(1);
    MessageStyle style{Buttons::Ok, Icon::Stop, 0};
    ui.showMessage(LoadString(stringId, 79), kErrorCaption, style);
    if (err != 0)
        ui.showMessage(isamerrmsg(err), kErrorCaption, style);
}

int CheckTableOpen(ISAMDB* table)
{
    if (table)
        return 1;
    ReportDbError(kMsgDatabaseNotOpen, true);
    return 0;
}

// Record buffers --------------------------------------------------------------

int AllocRecordBuffer(ISAMDB* table, RecordBuffer& buf)
{
    if (!CheckTableOpen(table))
        return 0;
    int n = isamfieldcount(table);
    if (n < 0)
        n = 0;
    buf.handles.assign(size_t(n), TextBlock{});
    buf.pointers.assign(size_t(n) + 1, nullptr);
    buf.locked = false;
    for (TextBlock& b : buf.handles)
        if (!b.allocate(3))
            ReportDbError(kMsgLocalAllocFailed, true);
    return 1;
}

int FreeRecordBuffer(ISAMDB* table, RecordBuffer& buf)
{
    if (!CheckTableOpen(table))
        return 0;
    for (TextBlock& b : buf.handles)
        b.release();
    std::fill(buf.pointers.begin(), buf.pointers.end(), nullptr);
    buf.locked = false;
    return 1;
}

int LockRecordBuffer(ISAMDB* table, RecordBuffer& buf)
{
    if (!CheckTableOpen(table))
        return 0;
    buf.pointers.resize(buf.handles.size() + 1);
    for (size_t i = 0; i < buf.handles.size(); ++i) {
        TextBlock& b = buf.handles[i];
        if (!b.allocated()) {
            ReportDbError(kMsgLocalLockFailed, true);
            buf.pointers[i] = nullptr;
            continue;
        }
        buf.pointers[i] = b.data();
    }
    buf.pointers.back() = nullptr;
    buf.locked = true;
    return 1;
}

int UnlockRecordBuffer(ISAMDB* table, RecordBuffer& buf)
{
    if (!CheckTableOpen(table))
        return 0;
    std::fill(buf.pointers.begin(), buf.pointers.end(), nullptr);
    buf.locked = false;
    return 1;
}

int ClearRecordBuffer(ISAMDB* table, RecordBuffer& buf)
{
    if (!CheckTableOpen(table))
        return 0;
    std::fill(buf.pointers.begin(), buf.pointers.end(), nullptr);
    buf.locked = false;
    for (TextBlock& b : buf.handles) {
        if (!b.allocated()) {
            ReportDbError(kMsgLocalLockFailed, true);
            continue;
        }
        std::fill_n(b.data(), b.size(), '\0');
    }
    return 1;
}

bool RecordBufferReady(ISAMDB* table, const RecordBuffer& buf)
{
    if (!table || buf.handles.empty() || buf.fieldCount() != isamfieldcount(table))
        return false;
    for (const TextBlock& b : buf.handles)
        if (!b.allocated())
            return false;
    return true;
}

int SetRecordField(ISAMDB* table, RecordBuffer& buf, int i, std::string_view s)
{
    if (!CheckTableOpen(table))
        return 0;
    if (i < 0 || size_t(i) >= buf.handles.size() || buf.locked)
        return 0;
    TextBlock& b = buf.handles[size_t(i)];
    if (!b.allocated())
        return 0;
    if (!ResizeRecordField(b, s.size() + 2))
        return 0;
    std::fill_n(b.data(), b.size(), '\0');
    std::memcpy(b.data(), s.data(), s.size());
    return 1;
}

int ReadRecordBuffer(ISAMDB* table, ISAMINDEX* index, RecordBuffer& buf)
{
    if (!CheckTableOpen(table))
        return 0;
    int16_t length = 0;
    int r = isamreclen(table, index, &length);
    if (r != 1)
        return r;
    if (length < 0)
        return isamfail(kIsamFileError);

    // The record is read whole into a scratch area first, so a failed read
    // leaves the buffer as it was.
    int n = isamfieldcount(table);
    if (n < 0)
        return -1;
    std::vector<char> scratch;
    std::vector<char*> fields;
    try {
        scratch.assign(size_t(length) + 2, '\0');
        fields.assign(size_t(n) + 1, nullptr);
    } catch (const std::bad_alloc&) {
        ReportDbError(kMsgLocalAllocFailed, false);
        return 0;
    }
    r = isamread(table, index, fields.data(), scratch.data(), int(scratch.size()));
    if (r != 1)
        return r;

    std::fill(buf.pointers.begin(), buf.pointers.end(), nullptr);
    buf.locked = false;
    const char* end = scratch.data() + scratch.size();
    for (size_t i = 0; i < buf.handles.size(); ++i) {
        TextBlock& b = buf.handles[i];
        std::string_view v;
        // Only fields the record holds carry a value; a pointer is trusted
        // only when it lies inside the scratch area.
        if (i < size_t(n) && fields[i] && fields[i] >= scratch.data() && fields[i] < end)
            v = std::string_view(fields[i], ::strnlen(fields[i], size_t(end - fields[i])));
        if (!b.allocated() || !b.resize(v.size() + 2)) {
            isamerrno = kIsamOk;
            ReportDbError(b.allocated() ? kMsgReAllocFailed : kMsgLocalLockFailed, false);
            return 0;
        }
        std::fill_n(b.data(), b.size(), '\0');
        if (!v.empty())  // a field the record lacks has no bytes to copy
            std::memcpy(b.data(), v.data(), v.size());
    }
    return 1;
}

// Record reader ---------------------------------------------------------------

int RecordReader::read(ISAMDB* db, ISAMINDEX* index)
{
    // A buffer for the largest payload a length word can give, so one read
    // takes any record whole without asking its length first.
    constexpr size_t kLargest = 32767 + 2;
    if (m_buffer.size() < kLargest)
        m_buffer.resize(kLargest);
    int n = isamfieldcount(db);
    if (n < 0)
        return -1;
    m_fields.assign(size_t(n) + 1, nullptr);
    int r = isamread(db, index, m_fields.data(), m_buffer.data(), int(m_buffer.size()));
    if (r != 1)
        m_fields.assign(size_t(n) + 1, nullptr);
    return r;
}

}  // namespace kinfold::genealogy
