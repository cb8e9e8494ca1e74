// Space for the records of a data file: room for a new record from the
// free-space map or the end of the file, a freed block entered in the map
// merged with its free neighbours, and the journal that takes back what an
// operation changed when it fails part way.  Internal to the data file.
//
// Invariants:
//
// - Every free block the map lists has both its entries (size and address)
//   and a length word in the file that is its negated size.  A listed block is
//   reused only after its length word has been seen to agree with the map,
//   and a freed block is merged only with listed neighbours that truly touch
//   it, so a damaged map is refused (kIsamCbtError) instead of overwriting
//   live records.  isamcheck verifies the whole map against the file.
// - Changes that touch both the map and the file are made map first, file
//   last, and every map change is recorded in the operation's journal (Undo).
// - A journal step is recorded once the map change it takes back has been
//   made, or before the file write it guards (a length word about to be
//   overwritten, an end of file about to move).  rollback takes the steps back
//   newest first and empties the journal; it is best effort, since it runs on
//   a failing file or tree.
// - The journal holds well-formed free-space keys only, and map steps only
//   for a file with a map (checked by Undo::check, called from assert after
//   every step recorded).
#pragma once

#include "isam/datafile.h"
#include "isam/freespace.h"
#include "isam/isamerr.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace kinfold::isam {

// The journal of one operation: the map changes made so far, and how to take
// back what the operation wrote to the file.  Each change method makes its
// change to the map and records it only when the map accepted it.
class Undo {
public:
    explicit Undo(DataFile& file) : m_file(file) {}

    // The map operations of FreeSpaceMap, journalled; false when the map
    // failed or refused (nothing is then recorded).
    [[nodiscard]] bool insert(std::span<const uint8_t> key, int32_t pointer, bool duplicates);
    [[nodiscard]] bool remove(std::span<const uint8_t> key, int32_t pointer);
    [[nodiscard]] bool replace(std::span<const uint8_t> oldKey, int32_t oldPointer,
                               std::span<const uint8_t> newKey, int32_t newPointer, bool duplicates);

    // On rollback, write `word` back at `address`.
    void restoreWordOnRollback(uint32_t address, int16_t word);
    // On rollback, cut the file back to `length`.
    void truncateOnRollback(uint64_t length);

    // Takes back every step, newest first, and empties the journal.
    void rollback();

    // True when the journal's invariants hold (see above).
    [[nodiscard]] bool check() const;

private:
    struct Key {
        std::array<uint8_t, kAddressKeyLength> b{};
        size_t n = 0;
        Key() = default;
        explicit Key(std::span<const uint8_t> k);
        std::span<const uint8_t> bytes() const { return {b.data(), n}; }
        // Size entries allow duplicates, address entries do not.
        bool duplicates() const { return n > 0 && b[0] == kSizeEntryTag; }
        // A size key or an address key of the right length.
        bool wellFormed() const;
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

    void record(const Step& step);

    DataFile& m_file;
    std::vector<Step> m_steps;
};

// Where a new record goes.
struct Placement {
    uint32_t address;
    uint16_t length;    // the length word to write: T, or a whole free block's size
    uint16_t rest = 0;  // a split's remainder, whose length word follows the record
};

// Finds room for a record of T = `total` bytes: the last size entry of the map
// when it is large enough (taken whole when it has fewer than T + the minimum
// record space bytes, at least T + 3; split otherwise), else the end of the
// file.  Map changes are journalled in `undo`; the caller writes the record
// (and a split remainder's length word right behind it) and rolls back on
// failure.  kIsamCbtError when the map fails or names a block the file does
// not bear out, kIsamFileError when the file cannot be read or sized.
[[nodiscard]] std::expected<Placement, IsamError> allocate(DataFile& file, uint16_t total, Undo& undo);

// The length word that frees a block, and where it goes.
struct FreeWord {
    uint32_t address;  // where the (merged) free block's length word goes
    int16_t word;      // its negated size
};

// Enters the block (address, size) in the map, merged with the address
// entries just after and just before `address` in the map's order when they
// truly touch it and the merged payload stays within 32767 bytes.  Returns the
// length word the caller must write; map changes are journalled in `undo`.
// kIsamCbtError with no map, when the map fails or when a listed block
// overlaps this one; kIsamFileError for a block that cannot be one.
[[nodiscard]] std::expected<FreeWord, IsamError> planFree(DataFile& file, Undo& undo, uint32_t address,
                                                          uint16_t size);

// planFree, then the length word written (kIsamFileError when it cannot be).
// The caller keeps the journal and rolls back on failure.
[[nodiscard]] std::expected<void, IsamError> freeWith(DataFile& file, Undo& undo, uint32_t address,
                                                      uint16_t size);

}  // namespace kinfold::isam
