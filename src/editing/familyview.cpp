// Filling the family view from the tables, and its gestures.
#include "editing/familyview.h"

#include <algorithm>
#include <cassert>

#include "btree/ascii.h"
#include "editing/linkrules.h"
#include "editing/tablechanges.h"
#include "genealogy/family.h"
#include "genealogy/queries.h"
#include "genealogy/strings.h"

namespace kinfold::editing {

using namespace kinfold::genealogy;
using isam::kIsamFoundEqual;

namespace {

// Holds the state of the family view and rebuilds it around one centre individual. makeCentre,
// centreOnBox and ShowCentreAgain clear the view, set the centre box and call FillFamilyView,
// which loads parents, children and spouses and then selects the first spouse; a selection leads
// on to ShowLineRelatives for the dependent boxes. Moving or clearing a line changes the list
// first and then has the stored order rewritten from it. Lookups of relatives share one
// LookupIndividual buffer, so text and id are copied out before the next lookup.
FamilyView g_view;

// Indexed by FamilyBoxId, so the order must follow that enum: the first Father and Mother belong
// to the centre, the second pair to the selected spouse.
constexpr std::string_view kCaptions[kFamilyBoxCount] = {
    " Individual ", " Father ", " Mother ", " Father ", " Mother ", " Children ", " Spouse(s) ",
};

char lowerAscii(char c)
{
    // Capitals and small letters lie 32 apart in ASCII ('A' 65, 'a' 97). Other bytes, those of
    // UTF-8 letters included, pass unchanged.
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// An id text read as a number, the way list lines carry ids: leading
// blanks, digits; anything else ends the number.
IndividualId readId(std::string_view text)
{
    return IndividualId(ParsePosition(text));
}

void clearDependantBoxes()
{
    g_view.box(kSpouseFatherBox).clear();
    g_view.box(kSpouseMotherBox).clear();
}

}  // namespace

std::string displayText(const RecordBuffer& individual)
{
    std::string text(individual.field(kSurname));
    text += ", ";
    text += individual.field(kName);
    return text;
}

std::string_view familyBoxCaption(int id)
{
    return id >= 0 && id < kFamilyBoxCount ? kCaptions[id] : std::string_view();
}

int FamilyList::findPrefix(std::string_view prefix) const
{
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& t = lines[i].text;
        // Besides ruling out a match, this keeps std::equal from reading past the end of a line
        // shorter than the prefix. An empty prefix matches the first line.
        if (t.size() < prefix.size())
            continue;
        if (std::equal(prefix.begin(), prefix.end(), t.begin(),
                       [](char a, char b) { return lowerAscii(a) == lowerAscii(b); }))
            return int(i);
    }
    return -1;
}

void FamilyView::reset()
{
    for (FamilyBox& b : boxes)
        b.clear();
    children.clear();
    spouses.clear();
    centreIndividualId = kNoIndividual;
}

FamilyView& familyView()
{
    return g_view;
}

bool familyViewConsistent()
{
    // Tested in one direction only: an id without a text is wrong, a text without an id is
    // allowed.
    for (const FamilyBox& b : g_view.boxes)
        if (b.holdsIndividual() && !b.hasText())
            return false;
    for (const FamilyList* l : {&g_view.children, &g_view.spouses})
        if (l->selected < -1 || l->selected >= l->count())
            return false;
    return true;
}

void ClearFamilyView()
{
    // Starts at box 1 to spare the centre. centreIndividualId stays too, so ShowCentreAgain can
    // bring the individual back after clearBox has emptied the view.
    for (int b = kFatherBox; b <= kSpouseMotherBox; ++b)
        g_view.box(b).clear();
    g_view.children.clear();
    g_view.spouses.clear();
}

void ShowInBox(std::string_view idField, int box)
{
    FamilyBox& b = g_view.box(box);
    RecordBuffer& lookup = family().lookupIndividual;
    if (idField.empty() || FindIndividual(idField, lookup) != kIsamFoundEqual) {
        b.clear();
        return;
    }
    // The id is taken from the record found and not from `idField`, so the box holds it as the
    // individual's own record spells it.
    b.idText = std::string(lookup.field(kIndividualId));
    b.text = displayText(lookup);
}

int InsertAtPosition(FamilyList& list, int position, std::string_view text)
{
    std::vector<ListLine>& lines = list.lines;
    // A negative position wraps: -1 becomes 65535, and a shorter list is padded up to that length.
    const size_t p = size_t(uint16_t(position));
    if (lines.size() < p)
        lines.resize(p);
    lines.insert(lines.begin() + std::ptrdiff_t(p), ListLine{std::string(text), kNoIndividual});
    // The selection follows its line, which the insertion has just moved down by one.
    if (list.selected >= int(p))
        ++list.selected;
    // An empty line is a place held for a later position. On an empty list, X at 2 gives two empty
    // lines and X; Y at 0 then takes over one of them, giving Y, an empty line, X, so X stays at
    // 2. Two lines with the same position both stay, the later one in front.
    if (p + 1 < lines.size() && lines[p + 1].text.empty()) {
        lines.erase(lines.begin() + std::ptrdiff_t(p + 1));
        if (list.selected == int(p + 1))
            list.selected = -1;
        else if (list.selected > int(p + 1))
            --list.selected;
    }
    ++list.revision;
    return int(p);
}

void CompactList(FamilyList& list)
{
    // One pass: a damaged position can pad the list with tens of thousands
    // of empty lines.
    std::vector<ListLine>& lines = list.lines;
    // `kept` is where the next line with text goes and is at most `i`, so no unread line is
    // overwritten. Empty, A, empty, B with B selected (3) becomes A, B with 1 selected; a selected
    // empty line leaves -1.
    size_t kept = 0;
    int selected = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].text.empty())
            continue;
        if (list.selected == int(i))
            selected = int(kept);
        if (kept != i)
            lines[kept] = std::move(lines[i]);
        ++kept;
    }
    lines.resize(kept);
    list.selected = selected;
    ++list.revision;
}

void FillChildren(std::string_view idText)
{
    FamilyDatabase& f = family();
    // The sex comes from CurrentIndividual and is not looked up for `idText`, so that same
    // individual has to be loaded first, as FillFamilyView does.
    bool male = IsMale(f.currentIndividual.field(kSex));
    std::vector<ChildLink> links;
    // A failure ends the walk; the children read before it are listed.
    ChildrenOf(idText, male, links);
    for (const ChildLink& c : links) {
        if (FindIndividual(c.childId, f.lookupIndividual) != kIsamFoundEqual)
            continue;
        int at =
            InsertAtPosition(g_view.children, ParsePosition(c.childPos), displayText(f.lookupIndividual));
        // The line is inserted without an id. It is set at once because the next insertion may
        // move the line and make `at` wrong.
        g_view.children.lines[size_t(at)].id = readId(f.lookupIndividual.field(kIndividualId));
    }
    // Only after the last child: the empty lines keep the positions right while children are still
    // being placed. Gaps left by missing numbers or by children without a record go here.
    CompactList(g_view.children);
}

void FillSpouses(FamilyList& list, std::string_view idText)
{
    FamilyDatabase& f = family();
    std::vector<MarriageLink> links;
    MarriagesOf(idText, links);
    for (const MarriageLink& m : links) {
        if (FindIndividual(m.spouseId, f.lookupIndividual) != kIsamFoundEqual)
            continue;
        int at = InsertAtPosition(list, ParsePosition(m.spousePos), displayText(f.lookupIndividual));
        list.lines[size_t(at)].id = readId(f.lookupIndividual.field(kIndividualId));
    }
    // As for the children, the gaps may close only once all spouses are placed.
    CompactList(list);
}

void FillFamilyView(std::string_view idText)
{
    FamilyDatabase& f = family();
    if (FindIndividual(idText, f.currentIndividual) != kIsamFoundEqual)
        return;
    Parents parents;
    // When no parents are found the two boxes are not touched, so they are empty only if the
    // caller cleared them.
    if (FindParents(idText, parents) == kIsamFoundEqual) {
        ShowInBox(parents.fatherId, kFatherBox);
        ShowInBox(parents.motherId, kMotherBox);
    }
    FillChildren(idText);
    FillSpouses(g_view.spouses, idText);
    selectListLine(kSpouseList, 0);
}

void ShowLineRelatives(int listId, int line)
{
    FamilyList& list = g_view.list(listId);
    // A missing line has no id, and nobody is found for it.
    if (line < 0 || line >= list.count()) {
        clearDependantBoxes();
        return;
    }
    Parents parents;
    if (FindParents(FormatIndividualId(list.lines[size_t(line)].id), parents) != kIsamFoundEqual) {
        clearDependantBoxes();
        return;
    }
    if (listId == kSpouseList) {
        ShowInBox(parents.fatherId, kSpouseFatherBox);
        ShowInBox(parents.motherId, kSpouseMotherBox);
        return;
    }
    const FamilyBox& centre = g_view.box(kIndividualBox);
    if (!centre.holdsIndividual()) {
        ReportDbError(kMsgDeleteFailed, false);
        return;
    }
    // Whichever parent is not the centre: with the centre as father this is the mother, otherwise
    // the father.
    const std::string& other =
        equalNoCase(parents.fatherId, *centre.idText) ? parents.motherId : parents.fatherId;
    RecordBuffer& lookup = family().lookupIndividual;
    if (!other.empty() && FindIndividual(other, lookup) == kIsamFoundEqual) {
        int s = g_view.spouses.findPrefix(displayText(lookup));
        if (s >= 0) {
            g_view.spouses.selected = s;
            // Goes one level deep only, because the spouse branch above returns without calling
            // again.
            ShowLineRelatives(kSpouseList, s);
            return;
        }
    }
    // The other parent is nobody, or not among the spouses: no spouse is
    // this child's parent, so none stays selected.
    g_view.spouses.selected = -1;
    clearDependantBoxes();
}

void ShowCentreAgain()
{
    if (g_view.centreIndividualId < 0)
        return;
    RecordBuffer& current = family().currentIndividual;
    // Looked up before anything is cleared, so when the individual is gone the view stays as it
    // is.
    if (FindIndividual(FormatIndividualId(g_view.centreIndividualId), current) != kIsamFoundEqual)
        return;
    ClearFamilyView();
    FamilyBox& centre = g_view.box(kIndividualBox);
    centre.text = displayText(current);
    centre.idText = std::string(current.field(kIndividualId));
    std::string idText = *centre.idText;
    FillFamilyView(idText);
}

void ResetRecordBuffers()
{
    FamilyDatabase& f = family();
    struct Standing {
        ISAMDB* table;
        RecordBuffer* buffer;
    };
    // Two separate buffers serve the individuals table, so looking up a relative does not
    // overwrite the centre's record.
    const Standing standing[] = {
        {f.individuals(), &f.currentIndividual},
        {f.individuals(), &f.lookupIndividual},
        {f.relationships(), &f.currentRelationship},
        {f.spouses(), &f.currentSpouseRecord},
    };
    for (const Standing& s : standing)
        if (s.table)
            FreeRecordBuffer(s.table, *s.buffer);
    for (const Standing& s : standing)
        if (s.table)
            AllocRecordBuffer(s.table, *s.buffer);
}

int LoadSelectedIndividual(IndividualId id)
{
    return FindIndividual(FormatIndividualId(id), family().currentIndividual) == kIsamFoundEqual ? 1 : 0;
}

int LoadSelectedIndividual(const FamilyList& list)
{
    if (!list.hasSelection())
        return 0;
    return LoadSelectedIndividual(list.lines[size_t(list.selected)].id);
}

void makeCentre(IndividualId id, std::string_view text)
{
    // `text` may point to a string inside the view, which ClearFamilyView would destroy, so it is
    // copied first.
    std::string copy(text);
    std::string idText = FormatIndividualId(id);
    ClearFamilyView();
    FamilyBox& centre = g_view.box(kIndividualBox);
    centre.text = copy;
    centre.idText = idText;
    FillFamilyView(idText);
    g_view.centreIndividualId = id;
    assert(familyViewConsistent());
}

void centreOnBox(int box)
{
    if (box < 0 || box >= kBoxCount)
        return;
    const FamilyBox& b = g_view.box(box);
    if (!b.holdsIndividual())
        return;
    // `b` refers to a box of the view itself, and boxes 1 to 4 are emptied by the clear below, so
    // both values are copied before it.
    std::string idText = *b.idText;
    std::string text = b.text.value_or("");
    ClearFamilyView();
    FamilyBox& centre = g_view.box(kIndividualBox);
    centre.text = text;
    centre.idText = idText;
    FillFamilyView(idText);
    g_view.centreIndividualId = readId(idText);
    assert(familyViewConsistent());
}

void centreOnLine(int listId, int line)
{
    const FamilyList& list = g_view.list(listId);
    if (line < 0 || line >= list.count())
        return;
    // The whole line is copied because makeCentre empties the list it stands in.
    ListLine l = list.lines[size_t(line)];
    makeCentre(l.id, l.text);
}

void selectListLine(int listId, int line)
{
    FamilyList& list = g_view.list(listId);
    if (line >= 0 && line < list.count()) {
        list.selected = line;
        ShowLineRelatives(listId, line);
    } else {
        list.selected = -1;
    }
    // A selected child would have its other parent selected among the spouses; once a spouse is
    // chosen directly, that pairing no longer holds.
    if (listId == kSpouseList)
        g_view.children.selected = -1;
    assert(familyViewConsistent());
}

void showSelectionRelatives(int listId)
{
    FamilyList& list = g_view.list(listId);
    if (list.hasSelection())
        ShowLineRelatives(listId, list.selected);
    if (listId == kSpouseList)
        g_view.children.selected = -1;
    assert(familyViewConsistent());
}

void renumberList(int listId)
{
    // Opened here because this can be called by itself; moveListLine and clearListLine call it
    // with a gesture of their own already open.
    EditGesture gesture;
    if (listId == kChildrenList)
        RenumberChildren();
    else
        RenumberSpouses();
}

bool moveListLine(int listId, int from, int to)
{
    FamilyList& list = g_view.list(listId);
    const int n = list.count();
    if (n == 0 || from == to || from < 0 || to < 0 || from >= n || to >= n)
        return false;
    EditGesture gesture;
    ListLine moved = list.lines[size_t(from)];
    list.lines.erase(list.lines.begin() + from);
    // `to` is the final index, counted after the erase: in A, B, C, D moving 0 to 2 gives B, C, A,
    // D, and moving 3 to 1 gives A, D, B, C.
    list.lines.insert(list.lines.begin() + to, moved);
    ++list.revision;
    renumberList(listId);
    // The erase and insert leave `selected` at its old number, which may now be another line, so
    // the moved line is selected anew.
    selectListLine(listId, to);
    assert(familyViewConsistent());
    return true;
}

void clearBox(int box)
{
    if (box < kIndividualBox || box > kMotherBox)
        return;
    FamilyBox& b = g_view.box(box);
    // An empty box has no link to remove, so no gesture is opened for it.
    if (b.hasText()) {
        EditGesture gesture;
        if (box == kIndividualBox)
            ClearFamilyView();
        else
            ClearParentBox(box);
    }
    // ClearFamilyView passes over the centre box, so for the Individual box this is the step that
    // empties it.
    b.clear();
    assert(familyViewConsistent());
}

void clearListLine(int listId)
{
    FamilyList& list = g_view.list(listId);
    if (!list.hasSelection())
        return;
    EditGesture gesture;
    const int line = list.selected;
    // The stored link is removed while the line is still in the list, so `line` still names the
    // right individual.
    if (listId == kChildrenList) {
        RemoveChildLine(line);
    } else {
        RemoveSpouseLine(line);
        // Boxes 3 and 4 showed the parents of the spouse who is being removed.
        clearDependantBoxes();
    }
    list.lines.erase(list.lines.begin() + line);
    list.selected = -1;
    ++list.revision;
    // Runs after the erase so that the order is rewritten from the remaining lines: with B removed
    // from A, B, C, line C now stands at 1.
    renumberList(listId);
    assert(familyViewConsistent());
}

}  // namespace kinfold::editing
