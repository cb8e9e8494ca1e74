// Keys and order of the free-space map, and its in-memory implementation.
#include "freespace.h"

#include <algorithm>

namespace kinfold::isam {

// Keeps free blocks as sorted pairs of key and pointer, with a tag byte separating entries keyed
// by size from those keyed by address. sizeKey and addressKey store numbers high byte first, while
// the comparison reads them low byte first, so map order is not numeric order. The map is a vector
// sorted by compareMapEntries: last and seek place a cursor and prev steps it back. A successful
// insertion or removal resets the cursor, so a walk must then start again with last or seek.
std::array<uint8_t, kSizeKeyLength> sizeKey(uint16_t size)
{
    return {kSizeEntryTag, uint8_t(size >> 8), uint8_t(size)};
}

std::array<uint8_t, kAddressKeyLength> addressKey(uint32_t address)
{
    return {kAddressEntryTag, uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8),
            uint8_t(address)};
}

namespace {

// The bytes after the tag as a little-endian number of `width` bytes; bytes
// the key does not have read as 0.
uint32_t littleEndianAfterTag(std::span<const uint8_t> key, size_t width)
{
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i)
        if (1 + i < key.size())
            v |= uint32_t(key[1 + i]) << (8 * i);
    return v;
}

int sign(int64_t d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

}  // namespace

// Only the tag of x picks the width, so both keys must carry the same tag; compareMapKeys makes
// sure of that before it calls this.
int compareFreeSpaceKeys(std::span<const uint8_t> x, std::span<const uint8_t> y)
{
    uint8_t tag = x.empty() ? 0 : x[0];
    if (tag == kAddressEntryTag) {
        auto a = int32_t(littleEndianAfterTag(x, 4));
        auto b = int32_t(littleEndianAfterTag(y, 4));
        return sign(int64_t(a) - b);
    }
    // Size 256 is stored as 01 00 and reads as 1, size 1 is stored as 00 01 and reads as 256, so
    // 256 sorts before 1. Size 128 reads as -32768 and sorts before every other size.
    auto a = int16_t(littleEndianAfterTag(x, 2));
    auto b = int16_t(littleEndianAfterTag(y, 2));
    return sign(int64_t(a) - b);
}

int compareMapKeys(std::span<const uint8_t> x, std::span<const uint8_t> y)
{
    if (x.empty() || y.empty())
        return sign(int64_t(x.size()) - int64_t(y.size()));
    if (x[0] != y[0])
        return x[0] < y[0] ? -1 : 1;
    // A bare tag sorts before the longer keys with that tag, so seeking it lands on the first
    // entry of its kind.
    if (x.size() == 1 || y.size() == 1)
        return sign(int64_t(x.size()) - int64_t(y.size()));
    if (x[0] == kAddressEntryTag || x[0] == kSizeEntryTag)
        return compareFreeSpaceKeys(x, y);
    size_t n = std::min(x.size(), y.size());
    for (size_t i = 1; i < n; ++i)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return sign(int64_t(x.size()) - int64_t(y.size()));
}

int compareMapEntries(std::span<const uint8_t> xKey, int32_t xPointer, std::span<const uint8_t> yKey,
                      int32_t yPointer)
{
    if (int c = compareMapKeys(xKey, yKey))
        return c;
    // Blocks of equal size are ordered by pointer, as signed numbers. The difference is taken in
    // 64 bits so that it cannot overflow.
    return sign(int64_t(xPointer) - yPointer);
}

// ---- MemoryFreeSpaceMap ----------------------------------------------------

bool MemoryFreeSpaceMap::failNow()
{
    ++m_operations;
    if (m_failIn < 0)
        return false;
    // With m_failIn at 2, two operations pass, the third fails and leaves -1, and later ones pass
    // again.
    return m_failIn-- == 0;
}

void MemoryFreeSpaceMap::fill(size_t index, MapEntry& entry) const
{
    const Entry& e = m_entries[index];
    entry.key.fill(0);
    std::copy_n(e.key.begin(), std::min(e.key.size(), entry.key.size()), entry.key.begin());
    entry.keyLength = e.key.size();
    entry.pointer = e.pointer;
}

int MemoryFreeSpaceMap::last(MapEntry& entry)
{
    if (failNow())
        return kMapFailed;
    if (m_entries.empty()) {
        m_cursor = 0;
        return kIsamAfterLast;
    }
    m_cursor = m_entries.size() - 1;
    fill(m_cursor, entry);
    return kMapOnEntry;
}

int MemoryFreeSpaceMap::seek(std::span<const uint8_t> key, MapEntry& entry)
{
    if (failNow())
        return kMapFailed;
    auto it = std::ranges::find_if(m_entries, [&](const Entry& e) { return compareMapKeys(e.key, key) >= 0; });
    // Past the end the cursor equals the entry count, so a following prev lands on the last entry.
    m_cursor = size_t(it - m_entries.begin());
    if (it == m_entries.end())
        return kIsamAfterLast;
    fill(m_cursor, entry);
    return kMapOnEntry;
}

int MemoryFreeSpaceMap::prev(MapEntry& entry)
{
    if (failNow())
        return kMapFailed;
    if (m_cursor == kBeforeFirstIndex || m_cursor == 0) {
        m_cursor = kBeforeFirstIndex;
        return kIsamBeforeFirst;
    }
    m_cursor = std::min(m_cursor, m_entries.size()) - 1;
    fill(m_cursor, entry);
    return kMapOnEntry;
}

bool MemoryFreeSpaceMap::insertEntry(std::span<const uint8_t> key, int32_t pointer, bool duplicatesAllowed)
{
    auto sameKey = [&](const Entry& e) { return compareMapKeys(e.key, key) == 0; };
    if (!duplicatesAllowed && std::ranges::any_of(m_entries, sameKey))
        return false;
    auto it = std::ranges::find_if(
        m_entries, [&](const Entry& e) { return compareMapEntries(e.key, e.pointer, key, pointer) >= 0; });
    // An identical pair is refused even when duplicates are allowed: entries may share a key, but
    // not the pointer as well.
    if (it != m_entries.end() && compareMapEntries(it->key, it->pointer, key, pointer) == 0)
        return false;
    m_entries.insert(it, Entry{std::vector<uint8_t>(key.begin(), key.end()), pointer});
    m_cursor = kBeforeFirstIndex;
    return true;
}

bool MemoryFreeSpaceMap::removeEntry(std::span<const uint8_t> key, int32_t pointer)
{
    auto it = std::ranges::find_if(
        m_entries, [&](const Entry& e) { return compareMapEntries(e.key, e.pointer, key, pointer) == 0; });
    if (it == m_entries.end())
        return false;
    m_entries.erase(it);
    m_cursor = kBeforeFirstIndex;
    return true;
}

bool MemoryFreeSpaceMap::insert(std::span<const uint8_t> key, int32_t pointer, bool duplicatesAllowed)
{
    if (failNow())
        return false;
    return insertEntry(key, pointer, duplicatesAllowed);
}

bool MemoryFreeSpaceMap::remove(std::span<const uint8_t> key, int32_t pointer)
{
    if (failNow())
        return false;
    return removeEntry(key, pointer);
}

bool MemoryFreeSpaceMap::replace(std::span<const uint8_t> oldKey, int32_t oldPointer,
                                 std::span<const uint8_t> newKey, int32_t newPointer, bool duplicatesAllowed)
{
    if (failNow())
        return false;
    // oldKey may view the bytes of the entry about to be erased, so they are copied first for the
    // undo below.
    std::vector<uint8_t> keptKey(oldKey.begin(), oldKey.end());
    if (!removeEntry(oldKey, oldPointer))
        return false;
    if (!insertEntry(newKey, newPointer, duplicatesAllowed)) {
        // The entry just removed goes back where it was, which cannot be
        // refused: duplicates are allowed and the pair is no longer present.
        (void)insertEntry(keptKey, oldPointer, true);
        return false;
    }
    return true;
}

// Bypasses failNow, so it neither counts as an operation nor fails on demand. Several blocks may
// have the same size, so the size entry allows duplicates; an address belongs to one block, so its
// entry does not.
void MemoryFreeSpaceMap::addFreeBlock(uint32_t address, uint16_t size)
{
    // Tests build maps with this, damaged ones included: an entry already
    // present is simply not added twice.
    (void)insertEntry(sizeKey(size), int32_t(address), true);
    (void)insertEntry(addressKey(address), int32_t(size), false);
}

}  // namespace kinfold::isam
