// The standard ways the family is found: the individual with an id, his
// father and mother, children, marriages and events, everyone in name order,
// the highest id and the next new one.
//
// Every id used as a key is its stored text ("%8ld", FormatIndividualId).  A
// walk from X positions an index at the partial key X and reads records while
// their leading field equals X; the data layer compares ids without regard to
// ASCII case, except for events, which compare byte for byte.
//
// Results follow the data layer: 1 done, and -1 for a failure of the ISAM
// level (isamerrno tells why; for instance 2 when the table is open without
// the index a query needs).  Look-ups give 2 when found, 3 when not.  The
// queries report nothing themselves; the caller decides what to show.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "individualid.h"
#include "recordbuffer.h"

namespace kinfold::genealogy {

// isamfind on `index` with the key `first`, or (first, second): 2 when the
// index is then on a record with exactly that key, 3 when it is on the next
// greater record or after the last, -1 on a failure.  A key of fewer values
// than the index has key fields is partial: it never gives 2, and the index
// is on the first record whose leading fields are not less than it, where a
// walk from it starts.
int findKey(ISAMDB* db, ISAMINDEX* index, std::string_view first);
int findKey(ISAMDB* db, ISAMINDEX* index, std::string_view first, std::string_view second);
// Whether `index` is now on a record whose one-field key is exactly `key`
// (findKey gave 2).
bool findExact(ISAMDB* db, ISAMINDEX* index, std::string_view key);

// Whether SEX names a man: its first character is "M".
inline bool IsMale(std::string_view sex)
{
    return !sex.empty() && sex[0] == 'M';
}

// The individual whose INDIVIDUALID is `idText` (IndiviID, exact key): 2 and
// the record read into `into` (CurrentIndividual, LookupIndividual or a
// buffer of IndiviDB); 3 when there is none.
int FindIndividual(std::string_view idText, RecordBuffer& into);
int FindIndividual(IndividualId id, RecordBuffer& into);

// Father and mother of `idText` (RelatiID, exact): 2 and the record read into
// CurrentRelationship; 3 when the individual has no RelatiDB record.
struct Parents {
    std::string fatherId;  // as stored; empty when none
    std::string motherId;
    std::string childPos;
};
int FindParents(std::string_view idText, Parents& out);

// The children of `idText`: RelatiDB walked by FathrIdv when `male`, else by
// MothrIdv, in the order of the child ids (the stored ids and CHILDPOS).
struct ChildLink {
    std::string childId;
    std::string childPos;
};
int ChildrenOf(std::string_view idText, bool male, std::vector<ChildLink>& out);

// The marriages of `idText` (IdvSpous from X): the records whose
// SPSINDIVIDUALID is X, in the order of the spouse ids.
struct MarriageLink {
    std::string spouseId;
    std::string dateMarried;
    std::string placeMarried;
    std::string spousePos;
};
int MarriagesOf(std::string_view idText, std::vector<MarriageLink>& out);

// The marriage of X and Y seen from X (IdvSpous, key X, Y: the record whose
// SPSINDIVIDUALID is X and SPOUSEID Y) and seen from Y (SpousIdv, key X, Y:
// the record whose SPOUSEID is X and SPSINDIVIDUALID is Y).  2 and the record
// read into CurrentSpouseRecord, or 3.
int FindMarriage(std::string_view x, std::string_view y);
int FindMarriageFromSpouse(std::string_view x, std::string_view y);

// The events of `idText` (IdvMD from X, compared byte for byte), in the order
// of their tags.
struct EventEntry {
    std::string tag;
    std::string date;
    std::string place;
};
int EventsOf(std::string_view idText, std::vector<EventEntry>& out);

// Every individual in name order (IndiviNM): each record is read into
// LookupIndividual and handed to `visit`, which returns false to stop.
int ForEachIndividualByName(const std::function<bool(const RecordBuffer&)>& visit);

// Every individual in name order (IndiviNM), as ForEachIndividualByName sees
// them, but only the id, surname and name, and read for speed: the index is
// walked for the records' addresses a window of many records at a time, and
// each window's records are read in the order of the data file, so a family
// larger than the data file's page cache costs one pass over the file per
// window instead of a read from the disk per record.  `visit` returns false
// to stop.  1 at the end (or when `visit` stopped); -1 on a failure, after
// `visit` saw every individual before the failing one in name order, as the
// record-by-record walk would (isamerrno says why).
int ForEachIndividualNameByName(
    const std::function<bool(std::string_view id, std::string_view surname, std::string_view name)>& visit);

// The highest id in use: 1 and the id; -2 when there is no individual; -1.
// The last record in IndiviID order holds it when its id is in the stored
// form; otherwise (an id damaged or written by hand) every id is read as a
// number the way the old program read it, and the highest counts.
int HighestIndividualId(IndividualId& out);

// The id of a new individual: the highest id plus one, 0 for the first.  An
// id above kMaxIndividualId would break the order of the id index, so it is
// refused: a warning box tells the user and the result is 0.  1 with the id;
// -1 when the ISAM level failed.
int NewIndividualId(IndividualId& out);

// The order in which the family view's lists show lines stored with list
// positions: each line, in the order met, is inserted at its position
// (taken as an unsigned 16-bit number), padding with empty lines when the
// list is shorter and swallowing the empty line right after it; the empty
// lines are dropped at the end.
template <class T>
std::vector<T> PlaceAtPositions(std::vector<std::pair<int, T>> items)
{
    std::vector<std::pair<bool, T>> lines;  // (filled, value)
    for (auto& [pos, value] : items) {
        size_t p = size_t(uint16_t(pos));
        if (lines.size() < p)
            lines.resize(p);
        lines.insert(lines.begin() + std::ptrdiff_t(p), {true, std::move(value)});
        if (p + 1 < lines.size() && !lines[p + 1].first)
            lines.erase(lines.begin() + std::ptrdiff_t(p + 1));
    }
    std::vector<T> out;
    for (auto& [filled, value] : lines)
        if (filled)
            out.push_back(std::move(value));
    return out;
}

}  // namespace kinfold::genealogy
