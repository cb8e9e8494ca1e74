// The Individual Work Sheet without its window: the one place where an
// individual's own record is created, shown, changed and deleted, with the
// marriage date and place of each of the individual's marriages and the list
// of further events.  The Qt dialog ("SC_INDIVIDUAL") shows this state and
// turns the user's typing and clicks into the calls below; kinfold-cli's
// add, set, delete and event commands run the same calls.
//
// The sheet works on the standing record buffers: other windows read an
// individual into CurrentIndividual and ask the sheet to show it; Save
// copies the edits into CurrentIndividual and writes it.  The sheet keeps
// the record it last read or stored (shownRecord), so Save, Delete, Next and
// Previous act on the individual the sheet shows even when another window
// has read someone else into CurrentIndividual meanwhile.
//
// Invariants:
//  - mode() is kModeNew or kModeModify; in New mode shownRecord() is empty
//    and idText() is empty;
//  - field(f) is what the edit of field f holds, in the form it is stored:
//    a value the user left as it was shown keeps its stored bytes, however
//    long, so a Save never cuts or re-encodes a field nobody touched;
//  - selectedSpouse() is -1 exactly when the spouse list is empty, and the
//    marriage edits are enabled exactly when a spouse is selected;
//  - every Save and Delete that reports success has flushed what it wrote.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "editing/eventlist.h"
#include "genealogy/individualid.h"
#include "genealogy/schema.h"

namespace kinfold::editing {

using genealogy::IndividualId;

// Control ids of the Work Sheet ("SC_INDIVIDUAL"); the event list is 3019
// (eventlist.h).
enum WorkSheetControl : int {
    kNameEdit = 3001,      // "Name:"
    kDateBornEdit = 3002,  // "Born:"
    kPlaceBornEdit = 3003,
    kDateChristenedEdit = 3004,  // "Christened:"
    kPlaceChristenedEdit = 3005,
    kDateMarriedEdit = 3006,  // "Married:", of the selected spouse
    kPlaceMarriedEdit = 3007,
    kDateDiedEdit = 3008,  // "Died:"
    kPlaceDiedEdit = 3009,
    kDateBuriedEdit = 3010,  // "Buried:"
    kPlaceBuriedEdit = 3011,
    kNotesEdit = 3012,      // "Notes:", several lines, no limit
    kSexGroup = 3013,       // "Sex:"
    kMaleButton = 3014,     // "Male"
    kFemaleButton = 3015,   // "Female"
    kSurnameEdit = 3016,    // "Surname:"
    kSpouseListBox = 3017,  // "Spouse:", sorted
    kIdText = 3018,         // INDIVIDUALID as stored, top right
};

// Commands of the Work Sheet: its buttons, and 1 for the Enter key.
enum WorkSheetCommand : int {
    kSheetEnter = 1,       // Enter: a line break in the notes, else nothing
    kSheetSave = 103,      // "&Save" (the default button)
    kSheetDelete = 104,    // "&Delete"
    kSheetClose = 105,     // "&Close"
    kSheetNext = 128,      // "&Next"
    kSheetPrevious = 129,  // "&Previous"
    kSheetList = 130,      // "&List"
    kSheetSearch = 131,    // "S&earch"
    kSheetBrowse = 601,    // "&Browse"
};

// Requests the Work Sheet accepts (the private message 1280).
enum WorkSheetRequest : int {
    kSheetRequestNew = 101,           // start a new individual
    kSheetRequestModify = 102,        // show CurrentIndividual; parameter 204: restricted
    kSheetRequestClose = 105,         // close
    kSheetRequestPrint = 106,         // the reports of the individual
    kSheetRequestList = 130,          // close (and, unrestricted, the Individual List follows)
    kSheetRequestShowAgain = 137,     // show CurrentIndividual again (Browse Individuals)
    kSheetRequestClearChanged = 600,  // clear the changed flag
};
// The parameter of request 102 that makes the sheet restricted.
inline constexpr int kRestrictedParam = 204;

// The sheet's modes, numbered as the requests that set them.
inline constexpr int kModeNew = 101;
inline constexpr int kModeModify = 102;

// The IndiviDB field an edit shows, or -1 (the marriage edits, lists,
// buttons).
int fieldOfControl(int controlId);
// The edit that shows IndiviDB field `field`, or -1 (INDIVIDUALID, SEX).
int controlOfField(int field);

// One line of the spouse list, owned by the line.
struct SpouseEntry {
    IndividualId spouseId = genealogy::kNoIndividual;
    std::string dateMarried;   // whole, as stored
    std::string placeMarried;  // whole, as stored
};
struct SpouseLine {
    std::string text;  // "%s, %s" of the spouse's SURNAME and NAME
    SpouseEntry entry;
};

class WorkSheet {
public:
    // What a Save did.
    enum SaveResult : int {
        kNotSaved = 0,        // refused or failed (the reason was shown)
        kSaved = 1,           // Modify mode: stored, the sheet stays
        kSavedAndClosed = 2,  // New mode: stored, the sheet closes itself
    };

    WorkSheet() { startNew(); }

    // Requests -----------------------------------------------------------------

    // 101: an empty sheet for a new individual.
    void startNew();
    // 102: CurrentIndividual shown in Modify mode, restricted (no name change,
    // no delete) or not.
    void showModify(bool restricted);
    // 137 and every other showing: ShowCurrentIndividual.  CurrentIndividual
    // shown with its marriages and events; the changed flag clear afterwards.
    void showCurrentIndividual();
    // 600.
    void clearChanged() { m_changed = false; }

    // Notifications ----------------------------------------------------------

    // The change notification of an edit: `text` (UTF-8) is what the edit
    // holds now.  Sets the changed flag; the marriage edits copy their text
    // into the selected spouse's entry unless the fill guard is set.
    void editChanged(int control, std::string_view text);
    // A click on "Male" or "Female".
    void sexClicked(bool male);
    // The spouse list's selection moved to `line`: that marriage's date and
    // place shown in the marriage edits (under the fill guard), which marks
    // the sheet changed as the edits' notifications do.
    void selectSpouse(int line);
    // A double click on spouse line `line`: that spouse shown (read into
    // CurrentIndividual), without the changed-flag question; the mode stays.
    // False when the spouse is not found.
    bool openSpouse(int line);
    // Whether the Browse Individuals window is open (the Browse button is
    // disabled meanwhile).
    void setBrowseOpen(bool open);

    // Commands -----------------------------------------------------------------

    SaveResult save();
    // Delete (Modify mode only): asks 315, applies the removal checks, then
    // deletes the individual's events and the individual.  True when
    // deleted (the sheet then closes).
    bool deleteIndividual();
    // Next and Previous in name order; Search for the typed surname and name.
    // Each asks 323 first when the sheet was changed; false when the user
    // said No or nothing else was shown.
    bool next() { return step(true); }
    bool previous() { return step(false); }
    bool search();
    // List and Close: the changed-flag question; true (changed flag cleared)
    // when the sheet may go.
    bool confirmLeave();
    // The close request (105 or 130): false when the user chose to keep the
    // changes (the sheet stays, its changed flag cleared so a second request
    // closes it without asking).
    bool closeRequested();
    // The sheet is gone: spouse entries freed, the event type table released,
    // the standing record buffers reset.
    void closed();

    // State --------------------------------------------------------------------

    int mode() const { return m_mode; }
    bool restricted() const { return m_restricted; }
    bool changed() const { return m_changed; }
    bool fillGuard() const { return m_fillGuard; }
    // Text 3018: INDIVIDUALID as stored; empty in New mode.
    const std::string& idText() const { return m_fields[genealogy::kIndividualId]; }
    // What the edit of IndiviDB field `field` holds, in stored form.
    const std::string& field(int field) const { return m_fields[size_t(field)]; }
    bool male() const { return m_male; }
    const std::vector<SpouseLine>& spouses() const { return m_spouses; }
    int selectedSpouse() const { return m_selectedSpouse; }
    // What the marriage edits hold, in stored form, and whether they are
    // enabled.
    const std::string& marriedDate() const { return m_married[0]; }
    const std::string& marriedPlace() const { return m_married[1]; }
    EventList& events() { return m_events; }
    const EventList& events() const { return m_events; }
    // Whether control or button `id` is enabled.
    bool enabled(int id) const;
    // The record the tables hold for the individual shown (last read or
    // stored); empty fields in New mode.
    const std::array<std::string, genealogy::kIndividualFieldCount>& shownRecord() const { return m_shown; }
    // Changes whenever the sheet shows something new, so its window knows
    // when to fill its controls again.
    uint64_t revision() const { return m_revision; }

private:
    bool askDiscard();
    bool step(bool forward);
    void fillSpouses(const std::string& idText);
    void showMarriage();
    SaveResult saveNew();
    SaveResult saveModify();
    // The edits copied into CurrentIndividual, with INDIVIDUALID `idText`.
    bool copyIntoCurrent(const std::string& idText);

    int m_mode = kModeNew;
    bool m_restricted = false;
    bool m_changed = false;
    bool m_fillGuard = false;
    bool m_browseOpen = false;
    bool m_male = true;
    std::array<std::string, genealogy::kIndividualFieldCount> m_fields;
    std::array<std::string, genealogy::kIndividualFieldCount> m_shown;
    std::vector<SpouseLine> m_spouses;
    int m_selectedSpouse = -1;
    std::array<std::string, 2> m_married;
    EventList m_events;
    uint64_t m_revision = 0;
};

}  // namespace kinfold::editing
