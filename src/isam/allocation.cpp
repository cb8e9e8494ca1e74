// Allocation and freeing of data-file blocks through the free-space map, and
// the journal that undoes an operation's map changes and file writes.
#include "allocation.h"

#include "pagecache.h"

#include <algorithm>
#include <cassert>
#include <initializer_list>

namespace kinfold::isam {

// ---- The journal -------------------------------------------------------------------

Undo::Key::Key(std::span<const uint8_t> k) : n(std::min(k.size(), b.size()))
{
    // The bytes are copied because the span belongs to the caller, while the step must still hold
    // its key when rollback runs.
    std::copy_n(k.begin(), n, b.begin());
}

bool Undo::Key::wellFormed() const
{
    // Tag and length must agree. An empty key fails both tests, so a step that lacks the key it
    // needs is caught here.
    return (n == kSizeKeyLength && b[0] == kSizeEntryTag) ||
           (n == kAddressKeyLength && b[0] == kAddressEntryTag);
}

bool Undo::check() const
{
    // Wrote and Appended steps pass unchecked: they carry empty keys and are valid for a file with
    // no map.
    for (const Step& s : m_steps) {
        bool mapStep = s.kind == Step::Inserted || s.kind == Step::Removed || s.kind == Step::Replaced;
        if (mapStep && (!m_file.freeSpace || !s.key.wellFormed()))
            return false;
        // Only a replacement fills newKey; in the other kinds it stays empty and would fail this
        // test.
        if (s.kind == Step::Replaced && !s.newKey.wellFormed())
            return false;
    }
    return true;
}

void Undo::record(const Step& step)
{
    m_steps.push_back(step);
    assert(check());
}

bool Undo::insert(std::span<const uint8_t> key, int32_t pointer, bool duplicates)
{
    // A refused insert must stay out of the journal, since rollback would then remove an entry
    // that this operation did not add.
    if (!m_file.freeSpace->insert(key, pointer, duplicates))
        return false;
    record({Step::Inserted, Key(key), pointer, {}, 0, 0, 0});
    return true;
}

bool Undo::remove(std::span<const uint8_t> key, int32_t pointer)
{
    if (!m_file.freeSpace->remove(key, pointer))
        return false;
    // The pointer is kept with the key because rollback has to insert the complete entry again.
    record({Step::Removed, Key(key), pointer, {}, 0, 0, 0});
    return true;
}

bool Undo::replace(std::span<const uint8_t> oldKey, int32_t oldPointer, std::span<const uint8_t> newKey,
                   int32_t newPointer, bool duplicates)
{
    if (!m_file.freeSpace->replace(oldKey, oldPointer, newKey, newPointer, duplicates))
        return false;
    // The duplicates flag is not stored; rollback derives it from the tag of the old key.
    record({Step::Replaced, Key(oldKey), oldPointer, Key(newKey), newPointer, 0, 0});
    return true;
}

void Undo::restoreWordOnRollback(uint32_t address, int16_t word)
{
    // The word goes through uint16_t so that its sign does not spread into the 64-bit value: -100
    // is held as 65436, and rollback narrows it back to -100.
    record({Step::Wrote, {}, 0, {}, 0, address, uint64_t(uint16_t(word))});
}

void Undo::truncateOnRollback(uint64_t length)
{
    record({Step::Appended, {}, 0, {}, 0, 0, length});
}

void Undo::rollback()
{
    // Each step is taken back whatever became of the one before: a step that
    // fails leaves what the failure left, and the operation reports its own
    // error either way, so the results below are not looked at.
    for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it) {
        // Null for a file without a map, which is harmless here because only the map steps use it,
        // and those are recorded only after a call on the map.
        FreeSpaceMap* map = m_file.freeSpace;
        switch (it->kind) {
        case Step::Inserted:
            (void)map->remove(it->key.bytes(), it->pointer);
            break;
        case Step::Removed:
            (void)map->insert(it->key.bytes(), it->pointer, it->key.duplicates());
            break;
        // The map now holds the new entry, so the arguments are swapped to turn it back into the
        // old one.
        case Step::Replaced:
            (void)map->replace(it->newKey.bytes(), it->newPointer, it->key.bytes(), it->pointer,
                               it->key.duplicates());
            break;
        case Step::Wrote:
            (void)writeFileWord(m_file, it->address, int16_t(uint16_t(it->value)));
            break;
        case Step::Appended:
            (void)truncateFile(m_file, it->value);
            break;
        }
    }
    // With the steps gone, a second rollback does nothing.
    m_steps.clear();
}

// ---- Map entries of a block ----------------------------------------------------------

namespace {

// Both entries of a free block.
[[nodiscard]] bool insertBlock(Undo& undo, uint32_t address, uint16_t size)
{
    // Many free blocks may share a size, but an address names one block, hence the different
    // duplicates flags. If the second insert fails, the first stays in the journal for the caller
    // to roll back.
    return undo.insert(addressKey(address), int32_t(size), false) &&
           undo.insert(sizeKey(size), int32_t(address), true);
}

[[nodiscard]] bool removeBlock(Undo& undo, uint32_t address, uint16_t size)
{
    return undo.remove(sizeKey(size), int32_t(address)) && undo.remove(addressKey(address), int32_t(size));
}

[[nodiscard]] bool replaceBlock(Undo& undo, uint32_t oldAddress, uint16_t oldSize, uint32_t newAddress,
                                uint16_t newSize)
{
    return undo.replace(sizeKey(oldSize), int32_t(oldAddress), sizeKey(newSize), int32_t(newAddress), true) &&
           undo.replace(addressKey(oldAddress), int32_t(oldSize), addressKey(newAddress), int32_t(newSize),
                        false);
}

}  // namespace

// ---- Allocation ------------------------------------------------------------------

std::expected<Placement, IsamError> allocate(DataFile& file, uint16_t total, Undo& undo)
{
    // Only the last map entry is tried. If it is no size entry or is too small, the record goes to
    // the end of the file.
    if (file.freeSpace) {
        MapEntry last;
        int r = file.freeSpace->last(last);
        if (r == kMapFailed)
            return isamfault(kIsamCbtError);
        if (r == kMapOnEntry && last.isSizeEntry()) {
            uint16_t size = last.keySize();
            auto address = uint32_t(last.pointer);
            // These limits come before any file access: a negative pointer would turn into a huge
            // address, and a size above kMaxPayload has no negated form that a length word could
            // hold.
            if (size == 0 || size > kMaxPayload || last.pointer < 0 || address < file.fields.dataStart)
                return isamfault(kIsamCbtError);
            if (total <= size) {
                // The map must agree with the file before the block is reused:
                // a stale or damaged entry would otherwise overwrite live data.
                int16_t word;
                if (readWordAt(file, address, word) != WordRead::Ok)
                    return isamfault(kIsamFileError);
                if (word != -int16_t(size))
                    return isamfault(kIsamCbtError);
                // A remainder must hold at least one byte: a length word of 0
                // would end the data.
                int minimum = std::max<int>(file.fields.minimumRecordSpace, 3);
                // With size 100 and minimum 10, a total of 91 takes the whole block (100 < 101),
                // while a total of 90 splits it.
                if (int(size) < int(total) + minimum) {
                    if (!removeBlock(undo, address, size))
                        return isamfault(kIsamCbtError);
                    undo.restoreWordOnRollback(address, int16_t(-int(size)));
                    // The length word keeps the full block size, so unused bytes count as part of
                    // the record and a scan still lands on the next block.
                    return Placement{address, size};
                }
                // The 2 bytes are the remainder's own length word. Size 100 and total 90 leave a
                // rest of 8, starting 92 bytes after the old address.
                auto rest = uint16_t(size - total - 2);
                uint32_t restAddress = address + total + 2;
                if (!replaceBlock(undo, address, size, restAddress, rest))
                    return isamfault(kIsamCbtError);
                // One word is enough to undo a split: once the old negated size is back, it spans
                // the record and the remainder's word alike.
                undo.restoreWordOnRollback(address, int16_t(-int(size)));
                return Placement{address, total, rest};
            }
        }
    }
    // An end equal to dataStart is a file with no records yet. An end at or past kAddressLimit is
    // refused, as the new record could not be addressed.
    int64_t end = fileLength(file);
    if (end < 0 || uint64_t(end) < file.fields.dataStart || uint64_t(end) >= kAddressLimit)
        return isamfault(kIsamFileError);
    // Recorded before the caller appends, so that a record written only in part is cut off again.
    undo.truncateOnRollback(uint64_t(end));
    return Placement{uint32_t(end), total};
}

// ---- Freeing -----------------------------------------------------------------------

namespace {

// A free block listed beside the one being freed; found stays false when there is none on that
// side.
struct Neighbour {
    bool found = false;
    uint32_t address = 0;
    uint16_t size = 0;
};

// The address entry under the map's cursor as a neighbour candidate.  False
// when the entry is damaged.
[[nodiscard]] bool candidate(const MapEntry& e, Neighbour& n)
{
    // A size entry means there is no address entry on this side. That is no error, and n stays not
    // found.
    if (!e.isAddressEntry())
        return true;
    if (e.pointer <= 0 || e.pointer > kMaxPayload)
        return false;
    n = {true, e.keyAddress(), uint16_t(e.pointer)};
    return true;
}

}  // namespace

// Changes the map but only returns the length word, which lets rewriteRecord send that word out in
// the same write as its record.
std::expected<FreeWord, IsamError> planFree(DataFile& file, Undo& undo, uint32_t address, uint16_t size)
{
    if (!file.freeSpace)
        return isamfault(kIsamCbtError);
    if (size == 0 || size > kMaxPayload || !isBlockAddress(file.fields, address))
        return isamfault(kIsamFileError);
    FreeSpaceMap& map = *file.freeSpace;
    Neighbour next, prev;
    MapEntry e;
    int r = map.seek(addressKey(address), e);
    if (r == kMapFailed || (r == kMapOnEntry && !candidate(e, next)))
        return isamfault(kIsamCbtError);
    // Steps back from where seek left the cursor, so it must follow the seek directly, before any
    // change to the map.
    r = map.prev(e);
    if (r == kMapFailed || (r == kMapOnEntry && !candidate(e, prev)))
        return isamfault(kIsamCbtError);

    // Ranges are half open and include the length word, in 64 bits so that the sum cannot wrap. A
    // block at 1000 of size 50 covers 1000 up to 1052; a listed block at 900 of size 98 ends at
    // 1000 and touches it, while one of size 99 overlaps it.
    uint64_t start = address, end = uint64_t(address) + size + 2;
    // A listed block that overlaps the one being freed means the map and the
    // file disagree (the block is already free, or the map is damaged).
    for (const Neighbour* n : {&next, &prev})
        if (n->found && n->address < end && start < uint64_t(n->address) + n->size + 2)
            return isamfault(kIsamCbtError);
    bool prevTouches = prev.found && uint64_t(prev.address) + prev.size + 2 == start;
    bool nextTouches = next.found && end == next.address;

    // Two of the three length words become payload, hence the 4: sizes 98, 50 and 20 merge to 172.
    // The sum is done in int, so it is tested before it is narrowed to 16 bits.
    if (prevTouches && nextTouches && prev.size + size + next.size + 4 <= kMaxPayload) {
        auto merged = uint16_t(prev.size + size + next.size + 4);
        // The merged block keeps the address of the previous one, so that block's entries change
        // size and those of the next block go.
        if (!replaceBlock(undo, prev.address, prev.size, prev.address, merged) ||
            !removeBlock(undo, next.address, next.size))
            return isamfault(kIsamCbtError);
        return FreeWord{prev.address, int16_t(-int(merged))};
    }
    // Also reached when both sides touch but all three together are too large; the next block then
    // stays listed on its own.
    if (prevTouches && prev.size + size + 2 <= kMaxPayload) {
        auto merged = uint16_t(prev.size + size + 2);
        if (!replaceBlock(undo, prev.address, prev.size, prev.address, merged))
            return isamfault(kIsamCbtError);
        return FreeWord{prev.address, int16_t(-int(merged))};
    }
    if (nextTouches && size + next.size + 2 <= kMaxPayload) {
        auto merged = uint16_t(size + next.size + 2);
        // The merged block starts at the freed address, so the next block's entries move down to
        // it. Its old length word is now plain payload.
        if (!replaceBlock(undo, next.address, next.size, address, merged))
            return isamfault(kIsamCbtError);
        return FreeWord{address, int16_t(-int(merged))};
    }
    // Nothing touches, or each merge would exceed kMaxPayload, so free blocks that touch can stay
    // listed separately.
    if (!insertBlock(undo, address, size))
        return isamfault(kIsamCbtError);
    return FreeWord{address, int16_t(-int(size))};
}

std::expected<void, IsamError> freeWith(DataFile& file, Undo& undo, uint32_t address, uint16_t size)
{
    auto w = planFree(file, undo, address, size);
    if (!w)
        return std::unexpected(w.error());
    // The file is written only after the map has accepted each change. If this write fails, those
    // changes are still in the journal for the caller to roll back.
    if (!writeFileWord(file, w->address, w->word))
        return isamfault(kIsamFileError);
    return {};
}

}  // namespace kinfold::isam
