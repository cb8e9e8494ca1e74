// The free-space map of a data file: which blocks of the ".DB" file are free,
// kept as entries of the index file's B+tree.
//
// Every free block has two entries, both ordered after every other entry of
// the tree because their first key bytes are the highest:
//
//   Entry    Key bytes                              Record pointer  Duplicates
//   size     0xFF, size    (2 bytes, MSB first)     block address   allowed
//   address  0xFE, address (4 bytes, MSB first)     block size      refused
//
// The order within each group is part of the file format: the bytes after the
// first are compared as a little-endian signed integer, so sizes and addresses
// sort by their byte-reversed values, not numerically (size 0x0080 orders
// before size 0x000A, since 0x8000 is negative).  Entries with equal keys are
// ordered by their record pointers as signed 32-bit numbers.
//
// The data file reaches the map only through FreeSpaceMap, a cursor over the
// sorted entries of the tree.  The index-file level implements it on its
// B+tree; MemoryFreeSpaceMap keeps sorted entries in memory for tests.
#pragma once

#include "isam/isamerr.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kinfold::isam {

inline constexpr uint8_t kAddressEntryTag = 0xFE;
inline constexpr uint8_t kSizeEntryTag = 0xFF;
inline constexpr size_t kAddressKeyLength = 5;
inline constexpr size_t kSizeKeyLength = 3;

// Key of a size entry: 0xFF, size most significant byte first.
std::array<uint8_t, kSizeKeyLength> sizeKey(uint16_t size);
// Key of an address entry: 0xFE, address most significant byte first.
std::array<uint8_t, kAddressKeyLength> addressKey(uint32_t address);

// Orders two free-space keys that begin with the same tag byte (both 0xFE or
// both 0xFF): the bytes after the tag read as a little-endian signed integer,
// 4 bytes for address keys, 2 for size keys.  Returns -1, 0 or 1.  Bytes
// missing from a short (damaged) key read as 0; nothing past either span is
// touched.  This is the rule the index-file compare routine applies to these
// two groups after their first bytes compared equal.
int compareFreeSpaceKeys(std::span<const uint8_t> x, std::span<const uint8_t> y);

// The whole order of tree keys as far as the free-space map needs it: first
// bytes unsigned; a one-byte key before every longer key with the same first
// byte; free-space keys by compareFreeSpaceKeys; any other keys byte by byte
// (unsigned), a prefix first.  Returns -1, 0 or 1.
int compareMapKeys(std::span<const uint8_t> x, std::span<const uint8_t> y);

// compareMapKeys, then the record pointers as signed 32-bit numbers.
int compareMapEntries(std::span<const uint8_t> xKey, int32_t xPointer, std::span<const uint8_t> yKey,
                      int32_t yPointer);

// One entry read from the map.  Keys longer than `key` are cut; keyLength is
// the entry's real length.  The free-space map only needs the first byte of
// entries that are not its own.
struct MapEntry {
    std::array<uint8_t, 8> key{};
    size_t keyLength = 0;
    int32_t pointer = 0;

    std::span<const uint8_t> keyBytes() const { return {key.data(), keyLength < key.size() ? keyLength : key.size()}; }
    bool isSizeEntry() const { return keyLength == kSizeKeyLength && key[0] == kSizeEntryTag; }
    bool isAddressEntry() const { return keyLength == kAddressKeyLength && key[0] == kAddressEntryTag; }
    // The size of a size entry's key, or the address of an address entry's key.
    uint16_t keySize() const { return uint16_t((key[1] << 8) | key[2]); }
    uint32_t keyAddress() const
    {
        return (uint32_t(key[1]) << 24) | (uint32_t(key[2]) << 16) | (uint32_t(key[3]) << 8) | key[4];
    }
};

// Cursor results, the same values the tree level reports: on an entry (the
// level's on-record state), the tree failed, and the level's kIsamBeforeFirst
// and kIsamAfterLast.
inline constexpr int kMapOnEntry = kIsamOnRecord;
inline constexpr int kMapFailed = -1;

// A cursor over the sorted entries of the index file's tree.  The cursor is
// only meaningful between a positioning call (last, seek) and the steps that
// follow it; insert, remove and replace may leave it anywhere.
class FreeSpaceMap {
public:
    virtual ~FreeSpaceMap() = default;

    // Puts the cursor on the greatest entry of the tree: kMapOnEntry and the
    // entry; kIsamBeforeFirst or kIsamAfterLast when the tree is empty;
    // kMapFailed when the tree failed.
    [[nodiscard]] virtual int last(MapEntry& entry) = 0;
    // Puts the cursor on the first entry whose key is not less than `key`
    // (keys only; record pointers are not compared): kMapOnEntry and the
    // entry; kIsamAfterLast when there is none (the cursor is then after the
    // last entry); kMapFailed.
    [[nodiscard]] virtual int seek(std::span<const uint8_t> key, MapEntry& entry) = 0;
    // Steps the cursor back one entry: kMapOnEntry and the entry;
    // kIsamBeforeFirst when it was on the first entry or before it; from after
    // the last entry it reaches the last entry; kMapFailed.
    [[nodiscard]] virtual int prev(MapEntry& entry) = 0;

    // Each returns false when the tree failed or refused: a duplicate key when
    // duplicates are not allowed, or a (key, pointer) pair that is missing
    // (remove, replace) or already present (insert).
    [[nodiscard]] virtual bool insert(std::span<const uint8_t> key, int32_t pointer,
                                      bool duplicatesAllowed) = 0;
    [[nodiscard]] virtual bool remove(std::span<const uint8_t> key, int32_t pointer) = 0;
    [[nodiscard]] virtual bool replace(std::span<const uint8_t> oldKey, int32_t oldPointer,
                                       std::span<const uint8_t> newKey, int32_t newPointer,
                                       bool duplicatesAllowed) = 0;
};

// The map as sorted entries in memory, in compareMapEntries order.  For tests
// and tools; a chosen operation can be made to fail.
class MemoryFreeSpaceMap final : public FreeSpaceMap {
public:
    struct Entry {
        std::vector<uint8_t> key;
        int32_t pointer;
        bool operator==(const Entry&) const = default;
    };

    [[nodiscard]] int last(MapEntry& entry) override;
    [[nodiscard]] int seek(std::span<const uint8_t> key, MapEntry& entry) override;
    [[nodiscard]] int prev(MapEntry& entry) override;
    [[nodiscard]] bool insert(std::span<const uint8_t> key, int32_t pointer, bool duplicatesAllowed) override;
    [[nodiscard]] bool remove(std::span<const uint8_t> key, int32_t pointer) override;
    [[nodiscard]] bool replace(std::span<const uint8_t> oldKey, int32_t oldPointer,
                               std::span<const uint8_t> newKey, int32_t newPointer,
                               bool duplicatesAllowed) override;

    // The entries in order.
    const std::vector<Entry>& entries() const { return m_entries; }
    // Adds both entries of a free block (size, address) without any check.
    void addFreeBlock(uint32_t address, uint16_t size);
    // The operation (any of the six above) that comes `n` calls from now
    // fails once, changing nothing; -1 cancels.
    void failOperation(int n) { m_failIn = n; }
    // How many operations have been called.
    int operations() const { return m_operations; }

private:
    bool failNow();
    void fill(size_t index, MapEntry& entry) const;
    [[nodiscard]] bool insertEntry(std::span<const uint8_t> key, int32_t pointer, bool duplicatesAllowed);
    [[nodiscard]] bool removeEntry(std::span<const uint8_t> key, int32_t pointer);

    std::vector<Entry> m_entries;
    // Cursor: an index into m_entries; m_entries.size() is after the last
    // entry, kBeforeFirstIndex before the first.
    static constexpr size_t kBeforeFirstIndex = size_t(-1);
    size_t m_cursor = kBeforeFirstIndex;
    int m_failIn = -1;
    int m_operations = 0;
};

}  // namespace kinfold::isam
