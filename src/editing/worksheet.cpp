// The Individual Work Sheet's rules: showing, saving, deleting, stepping and
// searching individuals.
#include "editing/worksheet.h"

#include <algorithm>

#include "btree/ascii.h"
#include "editing/familyview.h"
#include "editing/fieldtext.h"
#include "editing/linkrules.h"
#include "editing/nameindex.h"
#include "editing/tablechanges.h"
#include "genealogy/family.h"
#include "genealogy/queries.h"
#include "genealogy/strings.h"
#include "genealogy/usermessages.h"

namespace kinfold::editing {

using namespace kinfold::genealogy;
using namespace kinfold::isam;

namespace {

struct FieldEdit {
    int control;
    int field;
};
constexpr FieldEdit kFieldEdits[] = {
    {kSurnameEdit, kSurname},
    {kNameEdit, kName},
    {kDateBornEdit, kDateBorn},
    {kPlaceBornEdit, kPlaceBorn},
    {kDateChristenedEdit, kDateChristened},
    {kPlaceChristenedEdit, kPlaceChristened},
    {kDateDiedEdit, kDateDied},
    {kPlaceDiedEdit, kPlaceDied},
    {kDateBuriedEdit, kDateBuried},
    {kPlaceBuriedEdit, kPlaceBuried},
    {kNotesEdit, kNotes},
};

// The standing buffer `buf` of the individuals' table, allocated when the
// table is open without it.  Null (after 307) when the table is closed.
RecordBuffer* individualBuffer(RecordBuffer& buf)
{
    ISAMDB* db = family().individuals();
    if (!CheckTableOpen(db))
        return nullptr;
    if (!RecordBufferReady(db, buf) && AllocRecordBuffer(db, buf) != 1)
        return nullptr;
    return &buf;
}

RecordBuffer* spouseBuffer()
{
    FamilyDatabase& f = family();
    if (!CheckTableOpen(f.spouses()))
        return nullptr;
    if (!RecordBufferReady(f.spouses(), f.currentSpouseRecord) &&
        AllocRecordBuffer(f.spouses(), f.currentSpouseRecord) != 1)
        return nullptr;
    return &f.currentSpouseRecord;
}

// The message of a new id that the id index says is free but a record
// already has: the index and the records disagree.
void refuseTakenId(IndividualId id)
{
    userMessages().showMessage("No new individual was added: the id " + std::to_string(id) +
                                   " that follows the highest one is in use already.  Re-index the "
                                   "family database (Help, Re-Index Data) and try again.",
                               LoadString(kMsgCaptionWarning), {Buttons::Ok, Icon::Stop, 0});
}

}  // namespace

int fieldOfControl(int controlId)
{
    for (const FieldEdit& e : kFieldEdits)
        if (e.control == controlId)
            return e.field;
    return -1;
}

int controlOfField(int field)
{
    for (const FieldEdit& e : kFieldEdits)
        if (e.field == field)
            return e.control;
    return -1;
}

bool WorkSheet::enabled(int id) const
{
    const bool modify = m_mode == kModeModify;
    switch (id) {
    case kSurnameEdit:
    case kNameEdit:
    case kSheetList:
    case kSheetDelete:
    case kSheetSearch:
        return modify ? !m_restricted : id == kSurnameEdit || id == kNameEdit;
    case kSheetNext:
    case kSheetPrevious:
        return modify;
    case kSheetBrowse:
        return modify && !m_browseOpen;
    case kDateMarriedEdit:
    case kPlaceMarriedEdit:
        return m_selectedSpouse >= 0;
    default:
        return true;
    }
}

void WorkSheet::startNew()
{
    m_mode = kModeNew;
    m_restricted = false;
    m_fields = {};
    m_shown = {};
    m_male = true;
    m_spouses.clear();
    m_selectedSpouse = -1;
    m_married = {};
    m_events.reset();
    m_changed = false;
    ++m_revision;
}

void WorkSheet::showModify(bool restricted)
{
    m_restricted = restricted;
    m_mode = kModeModify;
    showCurrentIndividual();
}

void WorkSheet::showCurrentIndividual()
{
    SetBusy(false);
    FamilyDatabase& f = family();
    if (RecordBuffer* cur = individualBuffer(f.currentIndividual)) {
        for (int i = 0; i < kIndividualFieldCount && i < cur->fieldCount(); ++i)
            m_shown[size_t(i)] = cur->field(i);
    }
    m_fields = m_shown;
    m_male = IsMale(m_shown[kSex]);
    fillSpouses(m_shown[kIndividualId]);
    FillEventList(m_events, m_shown[kIndividualId]);
    // What filling the edits changed is no change of the user's.
    m_changed = false;
    ++m_revision;
    SetBusy(true);
}

void WorkSheet::fillSpouses(const std::string& idText)
{
    m_spouses.clear();
    m_selectedSpouse = -1;
    m_married = {};
    std::vector<MarriageLink> marriages;
    MarriagesOf(idText, marriages);  // a failure keeps the lines read before it
    RecordBuffer& lookup = family().lookupIndividual;
    for (MarriageLink& m : marriages) {
        if (FindIndividual(m.spouseId, lookup) != kIsamFoundEqual)
            continue;
        SpouseLine line{displayText(lookup),
                        {IndividualId(ParsePosition(lookup.field(kIndividualId))), std::move(m.dateMarried),
                         std::move(m.placeMarried)}};
        // The list is sorted by its text, ASCII case ignored; a line goes
        // after the lines equal to it.
        auto at = std::upper_bound(
            m_spouses.begin(), m_spouses.end(), line,
            [](const SpouseLine& a, const SpouseLine& b) { return compareFolded(a.text, b.text) < 0; });
        m_spouses.insert(at, std::move(line));
    }
    if (!m_spouses.empty()) {
        m_selectedSpouse = 0;
        showMarriage();
    }
}

void WorkSheet::showMarriage()
{
    const SpouseEntry& e = m_spouses[size_t(m_selectedSpouse)].entry;
    // The sheet writes the entry into its own edits: their notifications
    // must not copy the text back.
    m_fillGuard = true;
    editChanged(kDateMarriedEdit, shownText(e.dateMarried));
    editChanged(kPlaceMarriedEdit, shownText(e.placeMarried));
    m_married = {e.dateMarried, e.placeMarried};
    m_fillGuard = false;
}

void WorkSheet::editChanged(int control, std::string_view text)
{
    m_changed = true;
    if (control == kDateMarriedEdit || control == kPlaceMarriedEdit) {
        const size_t k = control == kDateMarriedEdit ? 0 : 1;
        m_married[k] = storedUnlessEdited(m_married[k], text);
        if (m_fillGuard || m_selectedSpouse < 0)
            return;
        SpouseEntry& e = m_spouses[size_t(m_selectedSpouse)].entry;
        (k == 0 ? e.dateMarried : e.placeMarried) = m_married[k];
        return;
    }
    if (int f = fieldOfControl(control); f >= 0)
        m_fields[size_t(f)] = storedUnlessEdited(m_fields[size_t(f)], text);
}

void WorkSheet::sexClicked(bool male)
{
    m_male = male;
    m_changed = true;
}

void WorkSheet::selectSpouse(int line)
{
    if (m_spouses.empty() || line < 0 || line >= int(m_spouses.size()))
        return;
    m_selectedSpouse = line;
    showMarriage();
    ++m_revision;
}

bool WorkSheet::openSpouse(int line)
{
    if (line < 0 || line >= int(m_spouses.size()))
        return false;
    RecordBuffer* cur = individualBuffer(family().currentIndividual);
    if (!cur || FindIndividual(m_spouses[size_t(line)].entry.spouseId, *cur) != kIsamFoundEqual)
        return false;
    showCurrentIndividual();
    return true;
}

void WorkSheet::setBrowseOpen(bool open)
{
    m_browseOpen = open;
    ++m_revision;
}

bool WorkSheet::copyIntoCurrent(const std::string& idText)
{
    ISAMDB* db = family().individuals();
    RecordBuffer* cur = individualBuffer(family().currentIndividual);
    if (!cur)
        return false;
    bool ok = SetRecordField(db, *cur, kIndividualId, idText) == 1;
    for (const FieldEdit& e : kFieldEdits)
        ok = SetRecordField(db, *cur, e.field, m_fields[size_t(e.field)]) == 1 && ok;
    ok = SetRecordField(db, *cur, kSex, m_male ? "M" : "F") == 1 && ok;
    return ok;
}

WorkSheet::SaveResult WorkSheet::save()
{
    return m_mode == kModeNew ? saveNew() : saveModify();
}

WorkSheet::SaveResult WorkSheet::saveNew()
{
    FamilyDatabase& f = family();
    EditGesture gesture;
    IndividualId id = 0;
    int r = NewIndividualId(id);
    if (r != 1) {
        // 0: the ids have run out (the reason was shown).
        if (r < 0)
            ReportDbError(kMsgEnterFailed, false);
        return kNotSaved;
    }
    const std::string idText = FormatIndividualId(id);
    // The id index said the id is free; a record that has it all the same
    // (ids stored out of their text form) must not get a twin.
    r = findExact(kIndividualTable, f.indiviID, idText);
    if (r == kIsamFoundEqual) {
        refuseTakenId(id);
        return kNotSaved;
    }
    if (r < 0) {
        ReportDbError(kMsgEnterFailed, false);
        return kNotSaved;
    }
    if (!copyIntoCurrent(idText) || addFamilyRecord(kIndividualTable, f.currentIndividual) != 1)
        return kNotSaved;
    // A failed event shows its own message and does not undo the individual.
    SaveEvents(m_events, idText);
    if (!gesture.finish())
        return kNotSaved;
    for (int i = 0; i < kIndividualFieldCount; ++i)
        m_shown[size_t(i)] = f.currentIndividual.field(i);
    m_fields[kIndividualId] = idText;
    ShowHint(kMsgSaveSuccessful);
    m_changed = false;
    return kSavedAndClosed;
}

WorkSheet::SaveResult WorkSheet::saveModify()
{
    FamilyDatabase& f = family();
    EditGesture gesture;
    const std::string idText = m_shown[kIndividualId];
    if (!copyIntoCurrent(idText) ||
        replaceFoundRecord(kIndividualTable, f.indiviID, idText, f.currentIndividual) != 1)
        return kNotSaved;
    RecordBuffer* sp = spouseBuffer();
    if (!sp)
        return kNotSaved;
    // Both records of every marriage: the one from this individual's side
    // and the one from the spouse's.  A side that is not stored is passed
    // over; a record found is rewritten with the line's date and place.
    for (const SpouseLine& line : m_spouses) {
        const std::string spouseId = FormatIndividualId(line.entry.spouseId);
        for (auto [a, b] : {std::pair{idText, spouseId}, std::pair{spouseId, idText}}) {
            int r = findExact(kSpouseTable, f.idvSpous, a, &b);
            if (r == kIsamFoundGreater)
                continue;
            if (r != kIsamFoundEqual || ReadRecordBuffer(f.spouses(), f.idvSpous, *sp) != 1) {
                ReportDbError(kMsgEnterFailed, false);
                return kNotSaved;
            }
            if (SetRecordField(f.spouses(), *sp, kDateMarried, line.entry.dateMarried) != 1 ||
                SetRecordField(f.spouses(), *sp, kPlaceMarried, line.entry.placeMarried) != 1 ||
                replaceCurrentRecord(kSpouseTable, f.idvSpous, *sp) != 1)
                return kNotSaved;
        }
    }
    // The whole set of events replaced by the list.  When the old ones could
    // not all be deleted, the list is not added on top of them.
    if (DeleteStoredEvents(idText) != 1)
        return kNotSaved;
    SaveEvents(m_events, idText);
    if (!gesture.finish())
        return kNotSaved;
    for (int i = 0; i < kIndividualFieldCount; ++i)
        m_shown[size_t(i)] = f.currentIndividual.field(i);
    m_fields = m_shown;
    ShowHint(kMsgSaveSuccessful);
    m_changed = false;
    return kSaved;
}

bool WorkSheet::deleteIndividual()
{
    if (m_mode != kModeModify)
        return false;
    if (MessageBoxId(kMsgAreYouSure, kMsgCaptionConfirmation, {Buttons::YesNo, Icon::Stop, 0}) != Answer::Yes)
        return false;
    const std::string idText = m_shown[kIndividualId];
    if (CheckRemovable(idText) != 1)
        return false;
    EditGesture gesture;
    // The events go first: were the individual deleted and its events not,
    // they would belong to the next individual given the same id.
    if (DeleteStoredEvents(idText) != 1)
        return false;
    if (deleteFoundRecord(kIndividualTable, family().indiviID, idText) != 1)
        return false;
    if (!gesture.finish())
        return false;
    ShowHint(kMsgDeleteSuccessful);
    // Nothing is left to keep: the sheet closes without asking about edits.
    m_changed = false;
    return true;
}

bool WorkSheet::askDiscard()
{
    if (!m_changed)
        return true;
    if (MessageBoxId(kMsgDiscardChanges, kMsgCaptionConfirmation, {Buttons::YesNo, Icon::Stop, 0}) !=
        Answer::Yes)
        return false;
    m_changed = false;
    return true;
}

bool WorkSheet::step(bool forward)
{
    if (!askDiscard())
        return false;
    FamilyDatabase& f = family();
    ISAMDB* db = f.individuals();
    RecordBuffer* cur = individualBuffer(f.currentIndividual);
    if (!cur)
        return false;
    std::vector<const char*> values;
    for (const std::string& v : m_shown)
        values.push_back(v.c_str());
    values.push_back(nullptr);
    if (isamfindrec(db, f.indiviNM, values.data()) != kIsamFoundEqual)
        return false;
    if ((forward ? isamnext(db, f.indiviNM) : isamprev(db, f.indiviNM)) != 1)
        return false;
    if (ReadRecordBuffer(db, f.indiviNM, *cur) != 1)
        return false;
    showCurrentIndividual();
    return true;
}

bool WorkSheet::search()
{
    if (!askDiscard())
        return false;
    FamilyDatabase& f = family();
    RecordBuffer* cur = individualBuffer(f.currentIndividual);
    if (!cur)
        return false;
    // The first individual at or after the typed names; past the last one
    // CurrentIndividual stays as it is and is shown again.
    if (findKey(f.individuals(), f.indiviNM, m_fields[kSurname], m_fields[kName]) >= 0)
        ReadRecordBuffer(f.individuals(), f.indiviNM, *cur);
    showCurrentIndividual();
    return true;
}

bool WorkSheet::confirmLeave()
{
    return askDiscard();
}

bool WorkSheet::closeRequested()
{
    if (!m_changed)
        return true;
    if (MessageBoxId(kMsgDiscardChanges, kMsgCaptionConfirmation, {Buttons::YesNo, Icon::Stop, 0}) !=
        Answer::Yes) {
        m_changed = false;
        return false;
    }
    return true;
}

void WorkSheet::closed()
{
    m_spouses.clear();
    m_selectedSpouse = -1;
    m_married = {};
    ReleaseEventTypes();
    ResetRecordBuffers();
    ++m_revision;
}

}  // namespace kinfold::editing
