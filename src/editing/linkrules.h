// The rules that make and break father, mother, child and marriage links
// from the family view: placing an individual of the pick list into a box,
// and the table effects of clearing a box or a list line.  Also the checks
// that refuse the removal of an individual.
//
// All ids are stored id texts ("%8ld").  Messages are shown through the
// user-message interface; the two questions ("Marriage Data", "Spouse
// List") through the link dialogs of linkdialogs.h.  Every table change is
// made through tablechanges.h, so it is flushed before the gesture returns.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "editing/familyview.h"

namespace kinfold::editing {

// The pick list's selected line: the individual's id and its text.
struct PickedLine {
    IndividualId id = genealogy::kNoIndividual;
    std::string text;
};

// The window a line was dropped on: one of the family view's seven windows
// (with its control id), or any other window.
struct DropTarget {
    bool familyViewBox = false;
    int controlId = -1;

    static DropTarget box(int id) { return {true, id}; }
    static DropTarget elsewhere(int id = -1) { return {false, id}; }
};

// Places the pick list's selected individual into the target: the centre,
// the centre's father or mother, a child or a spouse of the centre.  1 when
// the individual was placed, 0 when nothing happened or the rules refused
// (the reason was shown).
int PlaceIndividual(const std::optional<PickedLine>& picked, const DropTarget& target);

// Makes `parent` a parent of `child` (father or mother by the parent's
// sex): a new RelatiDB record, or the empty parent field of the child's
// record filled.  1 when the link stands afterwards; 0 when refused (319,
// 344, 321) or when storing it failed (309 shown).
int LinkChildToParent(std::string_view child, std::string_view parent);

// Makes `parent` the centre's father (which = 1) or mother (2), replacing
// whoever was there.  1, or 0 when storing failed (309 shown).
int SetCentreParent(int which, std::string_view parent);

// After the centre's father or mother was set: marries the new parent to
// the other box's individual, or offers the new parent's spouses as the
// other parent ("Spouse List").
void OfferOtherParent(int which, std::string_view parent);

// Records the marriage of a and b (both records), asking "Marriage Data"
// when either record is missing.  Always 1.
int AddMarriage(std::string_view a, std::string_view b);

// The first character of the individual's SEX; 0 when SEX is empty or no
// individual has the id (looked up in LookupIndividual).
char SexOf(std::string_view id);

// Removes the link between the centre and the father or mother of box
// `box` (1 or 2).  A record left with neither parent is deleted.
void ClearParentBox(int box);

// Removes the marriage of the centre and the spouse of line `line`, and
// that spouse as parent of every listed child.
void RemoveSpouseLine(int line);

// Removes the child of line `line` from both its father and mother (its
// RelatiDB record is deleted).
void RemoveChildLine(int line);

// Rewrites CHILDPOS of every listed child, SPOUSEPOS of every listed
// spouse (seen from the centre), each to the line's index.
void RenumberChildren();
void RenumberSpouses();

// Whether the individual may be deleted: refused when it is a child, a
// father, a mother or a spouse of anyone, with the reason shown.  1 when
// it may be deleted, else 0.
int CheckRemovable(std::string_view id);

// Whether `ancestor` is `person` or one of person's ancestors through the
// stored father and mother links.  The walk is bounded, so a loop already
// stored in damaged tables ends it.
bool isSelfOrAncestor(std::string_view ancestor, std::string_view person);

}  // namespace kinfold::editing
