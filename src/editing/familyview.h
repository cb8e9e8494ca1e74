// The family view without its windows: the seven boxes and lists of
// `FamilyBoxes` (what each shows and which individual it holds), the
// centre's id, the routines that fill them from the family tables, and the
// gestures of the view as calls.  The Qt view paints from this state and
// turns mouse and keys into the calls below.
//
// Invariants:
//  - boxes[0..4] are the Individual, Father, Mother, spouse's Father and
//    spouse's Mother boxes; a box holds an individual exactly when its id
//    text is set; a box that holds an individual has a display text too,
//    while inside a placement a box may show a text before it takes the id
//    (the link is stored in between);
//  - a list's `selected` is -1 or the index of one of its lines;
//  - a list's `revision` changes whenever its lines change, so a window
//    showing the list knows when to read it again;
//  - lines are never sorted: their order is the stored order (CHILDPOS,
//    SPOUSEPOS) as InsertAtPosition places them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "genealogy/individualid.h"
#include "genealogy/recordbuffer.h"

namespace kinfold::editing {

using genealogy::IndividualId;

// Control ids of the seven windows of the view.
enum FamilyBoxId : int {
    kIndividualBox = 0,    // the centre
    kFatherBox = 1,        // the centre's father
    kMotherBox = 2,        // the centre's mother
    kSpouseFatherBox = 3,  // father of the selected spouse
    kSpouseMotherBox = 4,  // mother of the selected spouse
    kChildrenList = 5,
    kSpouseList = 6,
};
inline constexpr int kFamilyBoxCount = 7;
inline constexpr int kBoxCount = 5;

// The caption drawn above window `id` (" Individual ", " Father ", ...).
std::string_view familyBoxCaption(int id);

// The text a box or line shows for an individual's record: "%s, %s" of
// SURNAME and NAME.
std::string displayText(const genealogy::RecordBuffer& individual);

// A box control: the display text ("%s, %s" of SURNAME and NAME) and the
// id text (INDIVIDUALID as stored, "%8ld").
struct FamilyBox {
    std::optional<std::string> text;
    std::optional<std::string> idText;

    bool holdsIndividual() const { return idText.has_value(); }
    bool hasText() const { return text.has_value(); }
    void clear()
    {
        text.reset();
        idText.reset();
    }
};

// A line of the Children or Spouse(s) list.
struct ListLine {
    std::string text;
    IndividualId id = genealogy::kNoIndividual;
};

struct FamilyList {
    std::vector<ListLine> lines;
    int selected = -1;
    uint64_t revision = 0;

    int count() const { return int(lines.size()); }
    bool hasSelection() const { return selected >= 0 && selected < count(); }
    void clear()
    {
        lines.clear();
        selected = -1;
        ++revision;
    }
    // The first line whose text begins with `prefix` (ASCII case ignored),
    // searching from the top; -1 when none does.
    int findPrefix(std::string_view prefix) const;
};

struct FamilyView {
    std::array<FamilyBox, kBoxCount> boxes;
    FamilyList children;
    FamilyList spouses;
    // CentreIndividualId: the individual last made the centre, -1 for none.
    // It survives Hide and a change of family database.
    IndividualId centreIndividualId = genealogy::kNoIndividual;

    FamilyBox& box(int id) { return boxes[size_t(id)]; }
    FamilyList& list(int id) { return id == kChildrenList ? children : spouses; }
    // Everything forgotten, centre id included (tests start from here).
    void reset();
};

// The one family view of the program.
FamilyView& familyView();

// Whether the view keeps the invariants above; the gestures check it with
// assert when they end.
bool familyViewConsistent();

// Window-level routines --------------------------------------------------------

// Boxes 1 to 4 forget their id and text; both lists are emptied.  The
// centre box is left alone.
void ClearFamilyView();

// Fills boxes 1 and 2 and both lists for the individual `idText` ("%8ld"),
// and selects the first spouse (showing his or her parents in boxes 3 and
// 4).  The individual is read into CurrentIndividual.  Nothing happens when
// no individual has the id.  Callers clear the view and set the centre box
// first.
void FillFamilyView(std::string_view idText);

// Shows the individual whose id is `idField` in box `box`, read into
// LookupIndividual; the box is cleared when there is no such individual.
void ShowInBox(std::string_view idField, int box);

// Fills the Children list with the children of `idText`, by the sex of
// CurrentIndividual, in CHILDPOS order.
void FillChildren(std::string_view idText);

// Fills `list` with the spouses of `idText` in SPOUSEPOS order.
void FillSpouses(FamilyList& list, std::string_view idText);

// Inserts `text` at `position` (taken as an unsigned 16-bit number), padding
// a shorter list with empty lines and swallowing an empty line right after
// the one inserted; returns the index of the new line.
int InsertAtPosition(FamilyList& list, int position, std::string_view text);

// Removes every line with empty text.
void CompactList(FamilyList& list);

// Shows the dependants of line `line` of list `listId`: the parents of a
// spouse in boxes 3 and 4; for a child, its other parent selected among the
// spouses, with that spouse's parents.
void ShowLineRelatives(int listId, int line);

// Shows CentreIndividualId again (Show): the Individual box, then the rest
// of the view.  Nothing when the id is negative or nobody has it.
void ShowCentreAgain();

// Frees the standing record buffers CurrentIndividual, LookupIndividual,
// CurrentRelationship and CurrentSpouseRecord and allocates them again
// empty (CurrentEvent is left alone).  Tables that are not open are passed
// over.
void ResetRecordBuffers();

// Reads the individual of the selected line into CurrentIndividual.  1; 0
// when there is no selection or no such individual (CurrentIndividual is
// then unchanged).
int LoadSelectedIndividual(const FamilyList& list);
int LoadSelectedIndividual(IndividualId id);

// Gestures ----------------------------------------------------------------------

// Makes the individual with `id` and display text `text` the centre: the
// other six parts cleared, the Individual box set, the view filled and
// CentreIndividualId set.  The drop of a box or list line onto the
// Individual box.
void makeCentre(IndividualId id, std::string_view text);

// A box dragged onto the Individual box: its individual becomes the centre.
// Nothing when the box holds no individual.
void centreOnBox(int box);

// A list line dragged onto the Individual box.
void centreOnLine(int listId, int line);

// The list's selection set from outside (a click, a program): the line is
// selected and its dependants shown; selecting a spouse removes the
// Children list's selection.  A line out of range removes the selection.
void selectListLine(int listId, int line);

// A key released in a list: the dependants of its selected line shown, the
// Children list's selection removed for a Spouse(s) selection.
void showSelectionRelatives(int listId);

// The right drag of a list (message 1169): line `from` moved to `to` and
// the stored order rewritten.  Nothing with an empty list, from = to, or a
// line out of range.  False when nothing moved.
bool moveListLine(int listId, int from, int to);

// Rewrites the stored order of all lines of a list (message 1286).
void renumberList(int listId);

// Edit menu Clear on a box: the Individual box empties the view (no table
// change); the Father and Mother boxes remove the link to the centre.  The
// box is cleared in every case.  Boxes 3 and 4 do nothing.
void clearBox(int box);

// Edit menu Clear on a list: the selected child loses both parents, or the
// selected spouse's marriage to the centre is removed; the line goes and
// the order of the rest is rewritten.  Nothing without a selection.
void clearListLine(int listId);

}  // namespace kinfold::editing
