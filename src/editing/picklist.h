// The lines of the pick list and of the Individual List: every individual in
// name order (IndiviNM), "%s, %s" of SURNAME and NAME with the individual's
// id.
//
// The lines stand on a NameIndexWalk (nameindex.h), which counts the name
// index in slices and keeps a checkpoint every kStride entries; the lines of
// a block of kStride rows are read when one of them is first asked for, and
// kept.
//
// Invariant: a cached block holds the lines of its entries that were counted
// when it was read, in index order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editing/linkrules.h"
#include "editing/nameindex.h"
#include "genealogy/recordbuffer.h"

namespace kinfold::editing {

class PickList {
public:
    static constexpr int kStride = NameIndexWalk::kStride;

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
    bool complete() const { return m_walk.complete(); }
    // The lines known so far.
    int count() const { return m_walk.count(); }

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

    const Line* lineAt(int row);
    bool loadBlock(int block);

    NameIndexWalk m_walk;
    std::vector<std::vector<Line>> m_blocks;
};

}  // namespace kinfold::editing
