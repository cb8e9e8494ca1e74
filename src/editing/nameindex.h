// Everyone in name order, walked as a window needs it: the lists that show
// every individual (the pick list, the Individual List, Browse Individuals)
// stand on this walk of the name index IndiviNM.
//
// A family may hold a million individuals, and a list must be there at once,
// so nothing is read ahead of need.  The walk steps through the index without
// reading records, counting its entries, and reads the record of every
// kStride-th entry (a checkpoint) so that any row can be found again with one
// search and fewer than kStride steps.  The walk goes in slices (indexMore),
// so a window can show the first rows before the count is complete and let
// the rest arrive between events.
//
// Invariants:
//  - count() entries of IndiviNM have been walked; checkpoint k holds the
//    values of entry k * kStride, for every k with k * kStride < count();
//  - a paused walk stands right after a checkpoint, so it resumes by finding
//    that checkpoint's record again;
//  - the walk reads with a buffer of its own: the standing record buffers
//    are never touched, and other users of IndiviNM may move the index
//    between two calls.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "genealogy/recordbuffer.h"

namespace kinfold::editing {

class NameIndexWalk {
public:
    static constexpr int kStride = 128;

    NameIndexWalk() = default;
    ~NameIndexWalk();
    NameIndexWalk(const NameIndexWalk&) = delete;
    NameIndexWalk& operator=(const NameIndexWalk&) = delete;

    // Starts on the name index of the open family and walks its first
    // `firstSteps` entries.  1; -1 when the table or index cannot be used
    // (the walk is then empty and complete).
    int open(int firstSteps);
    // Walks on through about `steps` further entries (to the next
    // checkpoint).  True once every entry is counted.
    bool indexMore(int steps);
    // Walks to the end.
    void indexAll();
    bool complete() const { return m_complete; }
    // The entries counted so far.
    int count() const { return m_count; }
    // Forgets everything (the family is closing).
    void close();

    // Positions IndiviNM on entry `row` (0 <= row < count()): the checkpoint
    // at or before it found again, then fewer than kStride steps.  True when
    // the index stands on that entry.
    bool seek(int row);
    // Reads the record IndiviNM stands on into the walk's buffer.  True when
    // read.
    bool readCurrent();
    // The buffer readCurrent fills (IndiviDB's field layout).
    const genealogy::RecordBuffer& record() const { return m_buf; }

    // The (SURNAME, NAME) of a row that has been read, or nullopt.
    using RowKey = std::function<std::optional<std::pair<std::string_view, std::string_view>>(int row)>;
    // The first row whose text begins with `prefix` (ASCII case ignored),
    // walking further when the name lies beyond the rows counted so far; -1
    // when no row begins with it.  With `withName` a row's text is "%s, %s"
    // of SURNAME and NAME, otherwise SURNAME alone.  `key` gives the row's
    // names; the search reads no more rows than lie between the checkpoint
    // before the prefix and the first row past it.
    int findPrefix(std::string_view prefix, bool withName, const RowKey& key);

private:
    struct Checkpoint {
        std::vector<std::string> values;  // the record's fields by number
    };

    bool seekCheckpoint(int k);
    // Compares a checkpoint's (SURNAME, NAME) with the search key.
    int compareCheckpoint(int k, std::string_view surname, std::optional<std::string_view> name) const;

    std::vector<Checkpoint> m_checkpoints;
    genealogy::RecordBuffer m_buf;
    int m_count = 0;
    bool m_complete = true;
    bool m_open = false;
};

// Positions IndiviNM on row `n` of the walk (the n-th record in name order,
// counted from 0), counting further when n lies beyond the rows counted so
// far.  1; 0 when the index runs out before row n.  With an empty table 1,
// without positioning.  The old program stepped n times from the first
// record for every row it drew; the checkpoints make it fewer than kStride
// steps wherever n lies.
int SeekIndividual(NameIndexWalk& walk, int n);

// The order of the name index's string key parts: ASCII case ignored, bytes
// unsigned, the shorter of two equal stretches first.
int compareFolded(std::string_view a, std::string_view b);
// Whether `s` begins with `prefix`, ASCII case ignored.
bool startsWithFolded(std::string_view s, std::string_view prefix);

}  // namespace kinfold::editing
