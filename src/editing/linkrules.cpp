// Placing individuals into the family view, and the table effects of
// removing links.
#include "editing/linkrules.h"

#include <deque>
#include <unordered_set>

#include "btree/ascii.h"
#include "editing/linkdialogs.h"
#include "editing/tablechanges.h"
#include "genealogy/family.h"
#include "genealogy/queries.h"
#include "genealogy/strings.h"
#include "genealogy/usermessages.h"
#include "isam/isam.h"

namespace kinfold::editing {

using namespace kinfold::genealogy;
using namespace kinfold::isam;

namespace {

// The loop check stops after this many individuals: more than any family
// the id index can hold in order, so it only ends walks in damaged tables.
constexpr size_t kMaxAncestorsVisited = 1'000'000;

FamilyView& view()
{
    return familyView();
}

// A refusal of the rules: its message in the error box, without the ISAM
// message an earlier, unrelated search may have left.
void refuse(int message)
{
    isamerrno = kIsamOk;
    ReportDbError(message, false);
}

// The centre's id text, or empty when the Individual box holds nobody.
std::string centreId()
{
    const FamilyBox& c = view().box(kIndividualBox);
    return c.idText.value_or(std::string());
}

// The caller guarantees that `line` is within the list, as there is no range check here.
std::string lineId(const FamilyList& list, int line)
{
    return FormatIndividualId(list.lines[size_t(line)].id);
}

// Returns the first matching line, or -1 when the individual is not listed, which the callers take
// as the sign to append a line.
int findLine(const FamilyList& list, IndividualId id)
{
    for (int i = 0; i < list.count(); ++i)
        if (list.lines[size_t(i)].id == id)
            return i;
    return -1;
}

// Reads the record an exact search just found into `buf`; 1, or 0.
int readFound(int table, ISAMINDEX* index, RecordBuffer& buf)
{
    return ReadRecordBuffer(family().tables[size_t(table)], index, buf) == 1 ? 1 : 0;
}

// Sets one field of a standing buffer.
void setField(int table, RecordBuffer& buf, int field, std::string_view value)
{
    SetRecordField(family().tables[size_t(table)], buf, field, value);
}

// Empties `field` (FATHERID or MOTHERID) of the record found by `index`
// with the key (child, parent); the record is deleted when no parent is
// left and `deleteEmpty`, else replaced.
void clearParentField(ISAMINDEX* index, int field, const std::string& child, const std::string& parent,
                      bool deleteEmpty, bool byParent)
{
    FamilyDatabase& f = family();
    RecordBuffer& rel = f.currentRelationship;
    // The two kinds of index hold the same pair in opposite order: the child leads in idvFathr and
    // idvMothr, the parent leads in fathrIdv and mothrIdv. `byParent` has to agree with the index
    // passed, or the pair is not found.
    int r = byParent ? findExact(kRelationshipTable, index, parent, &child)
                     : findExact(kRelationshipTable, index, child, &parent);
    // No record links this pair through this index, so there is nothing to clear and no message.
    // ClearParentBox relies on this when it tries both the father and the mother index.
    if (r == kIsamFoundGreater)
        return;
    if (r != kIsamFoundEqual || !readFound(kRelationshipTable, index, rel)) {
        ReportDbError(deleteEmpty ? kMsgDeleteFailed : kMsgEnterFailed, false);
        return;
    }
    setField(kRelationshipTable, rel, field, "");
    // Both fields are looked at after the one was emptied, so a record that still names the other
    // parent is kept and rewritten.
    if (deleteEmpty && rel.field(kFatherId).empty() && rel.field(kMotherId).empty())
        deleteCurrentRecord(kRelationshipTable, index);
    else
        replaceCurrentRecord(kRelationshipTable, index, rel);
}

// Deletes the marriage record (SPSINDIVIDUALID a, SPOUSEID b) when there is
// one.
void deleteMarriageRecord(const std::string& a, const std::string& b)
{
    // A marriage is held as two mirrored records, so one call removes one side. RemoveSpouseLine
    // calls this twice with the ids swapped.
    int r = findExact(kSpouseTable, family().idvSpous, a, &b);
    if (r == kIsamFoundGreater)
        return;
    if (r != kIsamFoundEqual) {
        ReportDbError(kMsgDeleteFailed, false);
        return;
    }
    deleteCurrentRecord(kSpouseTable, family().idvSpous);
}

// Puts `parent` into the father or mother box of the centre. The checks come first, then the box
// text, the table and last the box's id text, so a failed write can be undone by restoring the box
// alone. Returns 1 when placed, else 0.
int placeParent(int which, const std::string& parent, const std::string& text)
{
    char sex = SexOf(parent);
    if (sex == 0)
        return 0;
    // Only the opposite sex is refused. An individual with some other letter stored is accepted in
    // either box, while an empty sex field gave 0 above and stops without a message.
    if ((which == kFatherBox && sex == 'F') || (which == kMotherBox && sex == 'M')) {
        refuse(kMsgWrongSex);
        return 0;
    }
    // Nobody is his own father or mother, nor the parent of an ancestor.
    if (isSelfOrAncestor(centreId(), parent)) {
        refuse(kMsgWrongSex);
        return 0;
    }
    FamilyBox& box = view().box(which);
    FamilyBox before = box;
    // The text has to be set before OfferOtherParent runs, because that reads it from the box to
    // name the parent in the Spouse List.
    box.text = text;
    if (!SetCentreParent(which, parent)) {
        box = before;
        return 0;
    }
    // The outcome does not affect this parent: if the user declines to pick the other one, the
    // link just written stands.
    OfferOtherParent(which, parent);
    box.idText = parent;
    return 1;
}

// Links the child to the centre first and then to the selected spouse, and lists it once. If the
// centre's link is refused, neither the list nor the spouse's link is touched.
int placeChild(const std::string& child, const PickedLine& picked)
{
    FamilyView& v = view();
    if (!LinkChildToParent(child, centreId()))
        return 0;
    if (v.spouses.count() > 0) {
        // lineId needs a valid line, so the first spouse is selected when the user had selected
        // none.
        if (!v.spouses.hasSelection())
            selectListLine(kSpouseList, 0);
        // A refusal for the spouse leaves the child added for the centre.
        LinkChildToParent(child, lineId(v.spouses, v.spouses.selected));
    }
    // A child listed already keeps its one line.
    int line = findLine(v.children, picked.id);
    if (line < 0) {
        v.children.lines.push_back({picked.text, picked.id});
        ++v.children.revision;
        line = v.children.count() - 1;
    }
    selectListLine(kChildrenList, line);
    renumberList(kChildrenList);
    return 1;
}

// Marries `spouse` to the centre, lists the line, and may fill in a parent for the listed
// children. PlaceIndividual must have read the centre into currentIndividual beforehand, since the
// centre's sex is taken from there.
int placeSpouse(const std::string& spouse, const PickedLine& picked)
{
    FamilyDatabase& f = family();
    FamilyView& v = view();
    char sex = SexOf(spouse);
    if (sex == 0)
        return 0;
    std::string_view centreSex = f.currentIndividual.field(kSex);
    const std::string centre = centreId();
    // A centre without a stored sex accepts a spouse of either sex. The id comparison is what then
    // still stops somebody from marrying himself.
    if ((!centreSex.empty() && sex == centreSex[0]) || equalNoCase(spouse, centre)) {
        refuse(kMsgWrongSex);
        return 0;
    }
    // A spouse dropped a second time keeps the existing line, and AddMarriage below finds both
    // records and asks nothing.
    int line = findLine(v.spouses, picked.id);
    if (line < 0) {
        v.spouses.lines.push_back({picked.text, picked.id});
        ++v.spouses.revision;
        line = v.spouses.count() - 1;
    }
    AddMarriage(centre, spouse);
    selectListLine(kSpouseList, line);
    renumberList(kSpouseList);

    // The first spouse becomes the missing parent of the listed children.
    if (v.spouses.count() != 1 || v.children.count() == 0 || centre.empty())
        return 1;
    const int field = sex == 'M' ? kFatherId : kMotherId;
    RecordBuffer& rel = f.currentRelationship;
    for (int i = 0; i < v.children.count(); ++i) {
        const std::string child = lineId(v.children, i);
        // Here the test runs from the child: it must not be the spouse or one of the spouse's
        // ancestors. A refused child is skipped and the remaining ones are still handled.
        if (isSelfOrAncestor(child, spouse)) {
            refuse(kMsgWrongSex);
            continue;
        }
        int r = findExact(kRelationshipTable, f.relatiID, child);
        if (r != kIsamFoundEqual || !readFound(kRelationshipTable, f.relatiID, rel))
            continue;
        // A parent already recorded is never replaced here, so only children lacking one gain the
        // new spouse.
        if (!rel.field(field).empty())
            continue;
        setField(kRelationshipTable, rel, field, spouse);
        replaceCurrentRecord(kRelationshipTable, f.relatiID, rel);
    }
    return 1;
}

// Whether `id` has a marriage record of its own (IdvSpous from the key).
bool hasMarriage(std::string_view id)
{
    std::vector<MarriageLink> links;
    return MarriagesOf(id, links) == 1 && !links.empty();
}

}  // namespace

// Returns the first character of the stored sex, or 0 when the id is empty, not found, or has no
// sex stored. It overwrites lookupIndividual, so a caller must not expect an earlier lookup to
// survive there.
char SexOf(std::string_view id)
{
    RecordBuffer& lookup = family().lookupIndividual;
    if (id.empty() || FindIndividual(id, lookup) != kIsamFoundEqual)
        return 0;
    std::string_view sex = lookup.field(kSex);
    return sex.empty() ? 0 : sex[0];
}

// Walks the parents breadth first from `person` until `ancestor` turns up. If 5 has father 8 and 8
// has mother 9, asking for 9 above 5 queues 8 from the record of 5, then meets 9 in the record of
// 8 and returns true. An empty id, or tables that cannot be searched, give false.
bool isSelfOrAncestor(std::string_view ancestor, std::string_view person)
{
    if (ancestor.empty() || person.empty())
        return false;
    if (equalNoCase(ancestor, person))
        return true;
    FamilyDatabase& f = family();
    ISAMDB* db = f.relationships();
    if (!db || !f.relatiID)
        return false;
    // A buffer of its own, so the standing ones keep what the rules read.
    RecordBuffer buf;
    if (AllocRecordBuffer(db, buf) != 1)
        return false;
    std::deque<std::string> queue{std::string(person)};
    // Remembers who was queued, so ancestors reached along several lines are read once and a
    // circle already in the tables cannot keep the walk going.
    std::unordered_set<std::string> seen{std::string(person)};
    bool found = false;
    while (!queue.empty() && !found && seen.size() < kMaxAncestorsVisited) {
        std::string x = std::move(queue.front());
        queue.pop_front();
        // Every RelatiDB record of x (an import may have stored two).
        const char* key[2] = {x.c_str(), nullptr};
        int r = isamfind(db, f.relatiID, key);
        // A find that lands on a greater key is let through as well, because the id comparison
        // below ends the loop as soon as the record is not one of x's.
        while (r == kIsamFoundEqual || r == 1 || r == kIsamFoundGreater) {
            if (ReadRecordBuffer(db, f.relatiID, buf) != 1 || !equalNoCase(buf.field(kRelIndividualId), x))
                break;
            for (int field : {kFatherId, kMotherId}) {
                std::string parent(buf.field(field));
                if (parent.empty())
                    continue;
                // Compared before queueing, so a match ends the search without reading the
                // ancestor's own record.
                if (equalNoCase(parent, ancestor)) {
                    found = true;
                    break;
                }
                // insert copies the string, so moving it into the queue afterwards is still valid.
                if (seen.insert(parent).second)
                    queue.push_back(std::move(parent));
            }
            if (found)
                break;
            r = isamnext(db, f.relatiID);
        }
    }
    // Every exit from the loops leads here, so the buffer is released whether or not the ancestor
    // was found.
    FreeRecordBuffer(db, buf);
    return found;
}

// Records `parent` as father or mother of `child` without displacing anyone. Returns 1 when the
// link is stored or was there already, and 0 when refused or not written.
int LinkChildToParent(std::string_view child, std::string_view parent)
{
    EditGesture gesture;
    // A child is neither its own parent nor an ancestor of its parent.
    if (isSelfOrAncestor(child, parent)) {
        refuse(kMsgWrongSex);
        return 0;
    }
    FamilyDatabase& f = family();
    RecordBuffer& rel = f.currentRelationship;
    // Anything but 'M', an unknown sex included, goes to the mother's field.
    const bool father = SexOf(parent) == 'M';
    const int field = father ? kFatherId : kMotherId;
    int r = findExact(kRelationshipTable, f.relatiID, child);
    if (r == kIsamFoundGreater) {
        // The standing buffer may still hold another child's record. Clearing it keeps that
        // child's other parent and position out of the new one.
        ClearRecordBuffer(f.relationships(), rel);
        setField(kRelationshipTable, rel, kRelIndividualId, child);
        setField(kRelationshipTable, rel, field, parent);
        return addFamilyRecord(kRelationshipTable, rel);
    }
    if (r != kIsamFoundEqual || !readFound(kRelationshipTable, f.relatiID, rel)) {
        ReportDbError(kMsgEnterFailed, false);
        return 0;
    }
    std::string_view stored = rel.field(field);
    if (!stored.empty()) {
        // The same parent again counts as success without a write, which lets placeChild be
        // repeated for a child already listed.
        if (equalNoCase(stored, parent))
            return 1;
        // A different parent is already recorded, so the link is refused and the stored one kept.
        // The message tells which of the two is taken.
        refuse(father ? kMsgOtherFather : kMsgOtherMother);
        return 0;
    }
    setField(kRelationshipTable, rel, field, parent);
    return replaceFoundRecord(kRelationshipTable, f.relatiID, child, rel);
}

// Writes the centre's father or mother field, creating the relationship record if there is none.
// Unlike LinkChildToParent it replaces whoever is stored there and does no ancestor check itself,
// so callers must run isSelfOrAncestor first, as placeParent and OfferOtherParent do.
int SetCentreParent(int which, std::string_view parent)
{
    EditGesture gesture;
    FamilyDatabase& f = family();
    RecordBuffer& rel = f.currentRelationship;
    const std::string centre = centreId();
    if (centre.empty())
        return 0;
    const int field = which == kFatherBox ? kFatherId : kMotherId;
    int r = findExact(kRelationshipTable, f.relatiID, centre);
    if (r == kIsamFoundGreater) {
        ClearRecordBuffer(f.relationships(), rel);
        setField(kRelationshipTable, rel, kRelIndividualId, centre);
        setField(kRelationshipTable, rel, field, parent);
        return addFamilyRecord(kRelationshipTable, rel);
    }
    if (r != kIsamFoundEqual || !readFound(kRelationshipTable, f.relatiID, rel)) {
        ReportDbError(kMsgEnterFailed, false);
        return 0;
    }
    setField(kRelationshipTable, rel, field, parent);
    return replaceFoundRecord(kRelationshipTable, f.relatiID, centre, rel);
}

// Follows up on a parent just placed: with the other box filled the two are married, otherwise the
// parent's existing marriages are offered so that the other parent can be picked from them.
void OfferOtherParent(int which, std::string_view parent)
{
    EditGesture gesture;
    FamilyView& v = view();
    const int other = which == kFatherBox ? kMotherBox : kFatherBox;
    FamilyBox& otherBox = v.box(other);
    if (otherBox.holdsIndividual()) {
        AddMarriage(parent, *otherBox.idText);
        return;
    }
    // Without a marriage the Spouse List would have no line to choose, so the question is skipped.
    if (!hasMarriage(parent))
        return;
    SpouseListArea area{v.box(which).text.value_or(std::string()), std::string(parent)};
    IndividualId chosen = linkDialogs().selectMarriage(area);
    if (chosen < 0)
        return;
    const std::string spouse = FormatIndividualId(chosen);
    // The chosen spouse was not checked by placeParent, which tested the first parent only. This
    // keeps a descendant of the centre from becoming its parent.
    if (isSelfOrAncestor(centreId(), spouse)) {
        refuse(kMsgWrongSex);
        return;
    }
    FamilyBox before = otherBox;
    // By now area.name holds the chosen spouse's text, no longer the parent's. As in placeParent,
    // the id text follows once the table is written.
    otherBox.text = area.name;
    if (!SetCentreParent(other, spouse)) {
        otherBox = before;
        return;
    }
    otherBox.idText = spouse;
}

// Makes sure the marriage is recorded from both sides. For 12 and 30 that is one record with
// SPSINDIVIDUALID 12 and SPOUSEID 30, and one the other way round. Only a missing side is added,
// so a half-recorded marriage is completed.
int AddMarriage(std::string_view a, std::string_view b)
{
    EditGesture gesture;
    FamilyDatabase& f = family();
    const bool seenFromA = FindMarriage(a, b) == kIsamFoundEqual;
    const bool seenFromB = FindMarriageFromSpouse(a, b) == kIsamFoundEqual;
    RecordBuffer& sp = f.currentSpouseRecord;
    ClearRecordBuffer(f.spouses(), sp);
    // A marriage complete on both sides needs no question, and its stored date and place stay as
    // they are.
    if (seenFromA && seenFromB)
        return 1;
    std::string date, place;
    // Cancel leaves date and place empty but does not call off the marriage; the records below are
    // added either way.
    if (linkDialogs().marriagePrompt(date, place)) {
        setField(kSpouseTable, sp, kDateMarried, cutText(date, kMarriageFieldChars));
        setField(kSpouseTable, sp, kPlaceMarried, cutText(place, kMarriageFieldChars));
    }
    // The position stays empty here. RenumberSpouses fills it in from the order of the list.
    setField(kSpouseTable, sp, kSpousePos, "");
    if (!seenFromA) {
        setField(kSpouseTable, sp, kSpouseId, b);
        setField(kSpouseTable, sp, kSpsIndividualId, a);
        addFamilyRecord(kSpouseTable, sp);
    }
    if (!seenFromB) {
        // The same buffer is used again with the ids exchanged, so both records carry the same
        // date and place.
        setField(kSpouseTable, sp, kSpouseId, a);
        setField(kSpouseTable, sp, kSpsIndividualId, b);
        addFamilyRecord(kSpouseTable, sp);
    }
    return 1;
}

// Removes the link between the centre and the parent shown in `box`. It changes the table and
// leaves the box itself alone.
void ClearParentBox(int box)
{
    EditGesture gesture;
    FamilyDatabase& f = family();
    const FamilyBox& parentBox = view().box(box);
    const std::string centre = centreId();
    if (centre.empty() || !parentBox.holdsIndividual()) {
        refuse(kMsgDeleteFailed);
        return;
    }
    const std::string parent = *parentBox.idText;
    // Both indexes are tried, so the parent is cleared from whichever field names him, whatever
    // box he is shown in. If the record names no parent afterwards, it is deleted.
    clearParentField(f.idvFathr, kFatherId, centre, parent, true, false);
    clearParentField(f.idvMothr, kMotherId, centre, parent, true, false);
}

// Deletes both sides of the marriage and then takes the spouse out of the listed children's parent
// fields. The line stays in the list, and the children keep their records.
void RemoveSpouseLine(int line)
{
    EditGesture gesture;
    FamilyDatabase& f = family();
    FamilyView& v = view();
    const std::string centre = centreId();
    if (centre.empty() || line < 0 || line >= v.spouses.count()) {
        refuse(kMsgDeleteFailed);
        return;
    }
    const std::string spouse = lineId(v.spouses, line);
    deleteMarriageRecord(centre, spouse);
    deleteMarriageRecord(spouse, centre);
    if (v.children.count() == 0)
        return;
    // The sex selects index and field together, and they must match: fathrIdv goes with FATHERID,
    // mothrIdv with MOTHERID.
    const bool male = SexOf(spouse) == 'M';
    // Searching by the pair (spouse, child) passes over listed children who have a different
    // parent in that field.
    for (int i = 0; i < v.children.count(); ++i)
        clearParentField(male ? f.fathrIdv : f.mothrIdv, male ? kFatherId : kMotherId, lineId(v.children, i),
                         spouse, false, true);
}

// Deletes the child's relationship record as a whole, so the child loses its link to both parents,
// not just to the centre.
void RemoveChildLine(int line)
{
    EditGesture gesture;
    FamilyView& v = view();
    if (line < 0 || line >= v.children.count()) {
        refuse(kMsgDeleteFailed);
        return;
    }
    deleteFoundRecord(kRelationshipTable, family().relatiID, lineId(v.children, line));
}

// Stores each listed child's place in the list as its CHILDPOS. A child whose record cannot be
// found or read is skipped without a message, and the numbering of the others still follows their
// list lines.
void RenumberChildren()
{
    EditGesture gesture;
    FamilyDatabase& f = family();
    RecordBuffer& rel = f.currentRelationship;
    const FamilyList& children = view().children;
    for (int i = 0; i < children.count(); ++i) {
        if (findExact(kRelationshipTable, f.relatiID, lineId(children, i)) != kIsamFoundEqual ||
            !readFound(kRelationshipTable, f.relatiID, rel))
            continue;
        const std::string pos = FormatPosition(i);
        // A position that is right already is not written again.
        if (rel.field(kChildPos) == pos)
            continue;
        setField(kRelationshipTable, rel, kChildPos, pos);
        replaceCurrentRecord(kRelationshipTable, f.relatiID, rel);
    }
}

// Stores the list order in SPOUSEPOS for the centre's marriages.
void RenumberSpouses()
{
    EditGesture gesture;
    FamilyDatabase& f = family();
    RecordBuffer& sp = f.currentSpouseRecord;
    const std::string centre = centreId();
    if (centre.empty())
        return;
    const FamilyList& spouses = view().spouses;
    for (int i = 0; i < spouses.count(); ++i) {
        const std::string spouse = lineId(spouses, i);
        // The key (spouse, centre) finds the record whose SPSINDIVIDUALID is the centre. The
        // mirrored record is left alone, since its position belongs to the spouse's own list.
        if (findExact(kSpouseTable, f.spousIdv, spouse, &centre) != kIsamFoundEqual ||
            !readFound(kSpouseTable, f.spousIdv, sp))
            continue;
        const std::string pos = FormatPosition(i);
        if (sp.field(kSpousePos) == pos)
            continue;
        setField(kSpouseTable, sp, kSpousePos, pos);
        replaceCurrentRecord(kSpouseTable, f.spousIdv, sp);
    }
}

// Entry point for putting a picked line into a box or list of the family view. It settles whether
// the target can take anybody and whether the individual exists, then hands over to the rule for
// that target. Returns 1 when placed and 0 otherwise.
int PlaceIndividual(const std::optional<PickedLine>& picked, const DropTarget& target)
{
    const int id = target.controlId;
    // The boxes for the spouse's parents accept nobody.
    if (id < kIndividualBox || id >= kFamilyBoxCount || id == kSpouseFatherBox || id == kSpouseMotherBox)
        return 0;
    FamilyDatabase& f = family();
    if (id != kIndividualBox) {
        const FamilyBox& centre = view().box(kIndividualBox);
        // Besides checking that the centre still exists, this loads it into currentIndividual,
        // where placeSpouse reads its sex. Other targets than the Individual box make no sense
        // without a centre.
        if (!centre.holdsIndividual() ||
            FindIndividual(*centre.idText, f.currentIndividual) != kIsamFoundEqual)
            return 0;
    }
    if (!target.familyViewBox || !picked)
        return 0;
    const std::string placed = FormatIndividualId(picked->id);
    // A line whose individual is gone places nobody.
    if (FindIndividual(placed, f.lookupIndividual) != kIsamFoundEqual)
        return 0;
    EditGesture gesture;
    switch (id) {
    case kIndividualBox:
        makeCentre(picked->id, picked->text);
        return 1;
    case kFatherBox:
    case kMotherBox:
        return placeParent(id, placed, picked->text);
    case kChildrenList:
        return placeChild(placed, *picked);
    default:
        return placeSpouse(placed, *picked);
    }
}

// Tells whether an individual can be removed: 1 when no relationship or marriage record was found
// to name it, 0 after a message about the first link found. A search or read that fails also
// refuses, so a link that could not be checked is never taken as absent.
int CheckRemovable(std::string_view id)
{
    FamilyDatabase& f = family();
    const std::string x(id);
    RecordBuffer& rel = f.currentRelationship;
    RecordBuffer& sp = f.currentSpouseRecord;
    RecordBuffer& lookup = f.lookupIndividual;

    auto itemInUse = [] {
        MessageBoxId(kMsgItemInUse, kMsgCaptionWarning, {Buttons::Ok, Icon::Stop, 0});
        return 0;
    };
    // The refusal naming `named` in the role `role`; a named individual that
    // does not exist still refuses, with 314 so the user knows why.
    auto refuseNaming = [&](int role, std::string_view named) {
        if (named.empty() || FindIndividual(named, lookup) != kIsamFoundEqual)
            return itemInUse();
        std::string text(LoadString(kMsgUnableToRemove));
        text += LoadString(role);
        text += lookup.field(kSurname);
        text += ", ";
        text += lookup.field(kName);
        // The limit is in bytes and covers the whole message, so a long name loses its end.
        if (text.size() > 255)
            text.resize(255);
        userMessages().showMessage(text, LoadString(kMsgCaptionWarning), {Buttons::Ok, Icon::Stop, 0});
        return 0;
    };
    // Positions `index` at the partial key x and reads the record there:
    // 1 read, 0 no record there, -1 it could not be read.
    auto readAt = [&](ISAMDB* db, ISAMINDEX* index, RecordBuffer& buf) {
        // Only the first key part is given, so the search can stop at a neighbouring record when x
        // has none. A result of 1 therefore does not prove a link, and callers compare the ids
        // themselves.
        const char* key[2] = {x.c_str(), nullptr};
        int r = isamfind(db, index, key);
        if (r < 0)
            return -1;
        r = ReadRecordBuffer(db, index, buf);
        // Being past either end of the index just means that no such record exists, which is no
        // error.
        if (r == kIsamAfterLast || r == kIsamBeforeFirst)
            return 0;
        return r == 1 ? 1 : -1;
    };

    // 1. A child.
    int r = findExact(kRelationshipTable, f.relatiID, x);
    if (r == kIsamFoundEqual) {
        if (!readFound(kRelationshipTable, f.relatiID, rel))
            return itemInUse();
        std::string father(rel.field(kFatherId)), mother(rel.field(kMotherId));
        // The father is named if he exists, otherwise the mother. If neither can be found,
        // refuseNaming shows the general message and the removal is still refused.
        bool fatherExists = !father.empty() && FindIndividual(father, lookup) == kIsamFoundEqual;
        return refuseNaming(kMsgRoleChildOf, fatherExists ? father : mother);
    }
    if (r < 0)
        return itemInUse();
    // 2. and 3. A father or a mother.
    struct ParentCheck {
        ISAMINDEX* index;
        int role;
    };
    for (ParentCheck c :
         {ParentCheck{f.fathrIdv, kMsgRoleFatherOf}, ParentCheck{f.mothrIdv, kMsgRoleMotherOf}}) {
        int got = readAt(f.relationships(), c.index, rel);
        if (got < 0)
            return itemInUse();
        if (got == 1 && (equalNoCase(rel.field(kRelIndividualId), x) ||
                         equalNoCase(rel.field(kFatherId), x) || equalNoCase(rel.field(kMotherId), x)))
            return refuseNaming(c.role, std::string(rel.field(kRelIndividualId)));
    }
    // 4. A spouse, seen from either side.
    struct SpouseCheck {
        ISAMINDEX* index;
        int named;
    };
    // The individual to name is the one on the other side from x: under idvSpous x is
    // SPSINDIVIDUALID, so SPOUSEID is named, and under spousIdv the reverse. Looking from both
    // sides also catches a marriage with just one of its two records.
    for (SpouseCheck c : {SpouseCheck{f.idvSpous, kSpouseId}, SpouseCheck{f.spousIdv, kSpsIndividualId}}) {
        int got = readAt(f.spouses(), c.index, sp);
        if (got < 0)
            return itemInUse();
        if (got == 1 && (equalNoCase(sp.field(kSpsIndividualId), x) || equalNoCase(sp.field(kSpouseId), x)))
            return refuseNaming(kMsgRoleSpouseOf, std::string(sp.field(c.named)));
    }
    return 1;
}

}  // namespace kinfold::editing
