// The free-space map of a database on its index file's B+tree.
#include "isamdb.h"

namespace kinfold::isam {

using namespace btree;

// Reads the key under the tree's cursor, so a positioning call must have succeeded just before;
// `pointer` comes from that call.
int TreeFreeSpaceMap::readEntry(int32_t pointer, MapEntry& entry)
{
    uint16_t length = 0;
    if (cbtkeylength(m_tree, &length) != 1)
        return kMapFailed;
    // Bytes beyond a short key read as 0. A 12-byte key gives 8 copied bytes but keyLength 12, so
    // it cannot pass for a size or address entry.
    entry = MapEntry{};
    uint16_t n = uint16_t(length < entry.key.size() ? length : entry.key.size());
    if (n > 0 && cbtreadkey(m_tree, entry.key.data(), n) != 1)
        return kMapFailed;
    entry.keyLength = length;
    entry.pointer = pointer;
    return kMapOnEntry;
}

int TreeFreeSpaceMap::last(MapEntry& entry)
{
    // Leaves the cursor and `entry` untouched, so prev has no position to step from after this
    // answer.
    if (m_knownEmpty)
        return kIsamAfterLast;
    int32_t rp = 0;
    int rc = cbtlast(m_tree, &rp);
    if (rc == kCbtOnEntry) {
        rc = readEntry(rp, entry);
        // Free-space keys sort last, so a greatest key starting with, say, 0x05 proves there are
        // none. This call still returns that entry; later ones answer kIsamAfterLast until insert
        // or replace clears the flag.
        if (rc == kMapOnEntry && entry.key[0] != kAddressEntryTag && entry.key[0] != kSizeEntryTag)
            m_knownEmpty = true;
        return rc;
    }
    if (rc == kCbtBeforeFirst || rc == kCbtAfterLast) {
        m_knownEmpty = true;
        return rc;
    }
    return kMapFailed;
}

int TreeFreeSpaceMap::seek(std::span<const uint8_t> key, MapEntry& entry)
{
    int32_t rp = 0;
    int rc = cbtfind(m_tree, key.data(), uint16_t(key.size()), &rp);
    if (rc == kCbtFoundEqual || rc == kCbtFoundGreater)
        return readEntry(rp, entry);
    return rc == kCbtAfterLast ? kIsamAfterLast : kMapFailed;
}

int TreeFreeSpaceMap::prev(MapEntry& entry)
{
    int32_t rp = 0;
    int rc = cbtprev(m_tree, &rp);
    if (rc == kCbtOnEntry)
        return readEntry(rp, entry);
    return rc == kCbtBeforeFirst ? kIsamBeforeFirst : kMapFailed;
}

bool TreeFreeSpaceMap::insert(std::span<const uint8_t> key, int32_t pointer, bool duplicatesAllowed)
{
    // Cleared before the tree is called, so even after a failed insert the next last looks at the
    // tree again.
    m_knownEmpty = false;
    return cbtinsert(m_tree, key.data(), uint16_t(key.size()), pointer, duplicatesAllowed) == 1;
}

bool TreeFreeSpaceMap::remove(std::span<const uint8_t> key, int32_t pointer)
{
    // Removing cannot bring a free-space entry into being, so m_knownEmpty stays valid.
    return cbtdelete(m_tree, key.data(), uint16_t(key.size()), pointer) == 1;
}

bool TreeFreeSpaceMap::replace(std::span<const uint8_t> oldKey, int32_t oldPointer,
                               std::span<const uint8_t> newKey, int32_t newPointer,
                               bool duplicatesAllowed)
{
    m_knownEmpty = false;
    return cbtreplace(m_tree, oldKey.data(), uint16_t(oldKey.size()), oldPointer, newKey.data(),
                      uint16_t(newKey.size()), newPointer, duplicatesAllowed) == 1;
}

}  // namespace kinfold::isam
