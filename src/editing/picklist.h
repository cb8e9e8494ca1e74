// The lines of the pick list: every individual in name order (IndiviNM),
// "%s, %s" of SURNAME and NAME with the individual's id.
//
// A family may hold a hundred thousand individuals, and the list must be
// there at once, so nothing is read ahead of need.  The list walks the name
// index without reading records, counting its entries, and reads the record
// of every kStride-th entry (a checkpoint) so that any block of kStride lines
// can be found again with one search; the lines of a block are read when one
// of them is first asked for, and kept.  The walk goes in slices (indexMore),
// so a window can show the first lines before the count is complete and let
// the rest arrive between events.
//
// Invariants:
//  - count() entries of IndiviNM have been walked; checkpoint k holds the
//    values of entry k * kStride, for every k with k * kStride < count();
//  - a paused walk stands right after a checkpoint, so it resumes by
//    finding that checkpoint's record again;
//  - a cached block holds the lines of its entries that were counted when it
//    was read, in index order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editing/linkrules.h"
#include "genealogy/recordbuffer.h"

namespace kinfold::editing {

class PickList {
public:
    static constexpr int kStride = 128;

    PickList() = default;
    ~PickList();
    PickList(const PickList&) = delete;
    PickList& operator=(const PickList&) = delete;

    // Starts on the name index of the open family and walks its first
    // `firstSteps` entries.  1; -1 when the table or index cannot be used
    // (the list is then empty and complete).
    int open(int firstSteps = 4 * kStride);
    // Walks on through about `steps` further entries (to the next
    // checkpoint).  True once every entry is counted.
    bool indexMore(int steps);
    // Walks to the end.
    void indexAll();
    bool complete() const { return m_complete; }
    // The lines known so far.
    int count() const { return m_count; }

    // Line `row`, read with its block when first asked for; nullopt for a
    // row out of range or one that could not be read.
    std::optional<PickedLine> line(int row);

    // The first row whose text begins with `prefix` (ASCII case ignored),
    // walking further when the name lies beyond the lines counted so far;
    // -1 when no line begins with it.
    int findPrefix(std::string_view prefix);

    // Forgets everything (the family is closing).
    void close();

private:
    struct Line {
        std::string text;
        IndividualId id = genealogy::kNoIndividual;
        size_t surnameLength = 0;  // text = surname + ", " + name
    };
    struct Checkpoint {
        std::vector<std::string> values;  // the record's fields by number
    };

    bool readCurrent(Line& out);
    bool seekCheckpoint(int k);
    const Line* lineAt(int row);
    bool loadBlock(int block);
    // Compares a checkpoint's (SURNAME, NAME) with the search key.
    int compareCheckpoint(int k, std::string_view surname, std::optional<std::string_view> name) const;

    std::vector<Checkpoint> m_checkpoints;
    std::vector<std::vector<Line>> m_blocks;
    genealogy::RecordBuffer m_buf;
    int m_count = 0;
    bool m_complete = true;
    bool m_open = false;
};

}  // namespace kinfold::editing
