// Event data: the further events of an individual as the Work Sheet shows
// and edits them (its event list, control 3019), the rules of the "Event
// Data" dialog, and the event table rewritten from the list on Save.
//
// The list, not the table, is what the user edits: events change in the list
// only, and Save deletes the individual's stored events and adds one record
// per line.
//
// Invariants of an EventList: line 0 is always the "<New Item>" line; every
// further line holds one event with its tag as stored.  A line's values are
// kept whole: the text a line shows may be cut and has any tab inside a
// value shown as a blank, but what Save stores is the value itself.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "genealogy/eventtypes.h"

namespace kinfold::editing {

// Control ids of the event list and of the "Event Data" dialog
// ("SC_MISCDATA").
enum EventControl : int {
    kEventListBox = 3019,      // the Work Sheet's list of events
    kEventTypeLabel = 141,     // "Type:"
    kEventTypeCombo = 3020,    // the event types, sorted
    kEventDateEdit = 4003,     // "Date:"
    kEventPlaceEdit = 3022,    // "Place:"
    kEventOkButton = 1,        // "&OK"
    kEventRemoveButton = 104,  // "&Remove"
    kEventCancelButton = 2,    // "&Cancel"
};

// Results of the "Event Data" dialog.
enum EventDialogResult : int {
    kEventCancelled = 0,  // Cancel, or OK with no type selected
    kEventAccepted = 1,   // OK: the event is in CurrentEvent
    kEventRemoved = 2,    // Remove
};

// Tab stops of the event list in dialog units: "Event", "Date", "Place".
inline constexpr std::array<int, 3> kEventTabStops = {0, 80, 140};
// Line 0 of the event list; double-clicking it adds an event.
inline constexpr std::string_view kNewEventLine = "<New Item>\t<New Date>\t<New Place>";
// A line shows at most this many characters.
inline constexpr size_t kEventLineChars = 221;

// The event type table "MISCDATATYPES": the 31 types in the order the "Event
// Data" dialog's sorted combo box lists them (names compared without regard
// to ASCII case, so "Baptism" comes first).  Loaded on first use; the Work
// Sheet releases it when it closes.
std::span<const genealogy::EventType* const> LoadEventTypes();
void ReleaseEventTypes();
bool eventTypesLoaded();

// One event of the list.
struct EventLine {
    std::string tag;  // MISCDATAKEY as stored: 4 characters (an import may have stored more)
    std::string date;
    std::string place;
};

// The name a line shows for a tag: EventTypeName of its first 4 bytes, or,
// for a tag that is not in the table, the tag itself without trailing blanks.
std::string eventLineName(std::string_view tag);

// The text of an event's line: "%s\t%s\t%s" of the name, the date and the
// place, each tab inside a value shown as a blank so the columns stay where
// they belong, cut to kEventLineChars.
std::string eventLineText(const EventLine& e);

// A line's text split at its first two tabs (missing parts empty).
struct EventLineParts {
    std::string_view name;
    std::string_view date;
    std::string_view place;
};
EventLineParts splitEventLine(std::string_view text);

// Whether two tags name the same type: their first 4 bytes are equal (a
// shorter tag read as padded with blanks).
bool sameEventTag(std::string_view a, std::string_view b);

class EventList {
public:
    EventList() = default;

    // Only line 0 left.
    void reset() { m_events.clear(); }
    // The lines, line 0 included.
    int count() const { return int(m_events.size()) + 1; }
    // The text line `line` shows; empty for a line out of range.
    std::string text(int line) const;
    // The event of line `line` (1 to count() - 1).
    const EventLine& event(int line) const { return m_events[size_t(line - 1)]; }
    std::span<const EventLine> events() const { return m_events; }
    // Whether a line from line 1 on carries `tag`.
    bool hasTag(std::string_view tag) const;

    void append(EventLine e) { m_events.push_back(std::move(e)); }
    // Replaces line `line` (from 1) in place; false when out of range.
    bool replace(int line, EventLine e);
    // Removes line `line` (from 1); false when out of range.
    bool remove(int line);

private:
    std::vector<EventLine> m_events;  // line i >= 1 is m_events[i - 1]
};

// FillEventList: the list reset to line 0 and filled with the events of
// `idText` (MscDtaDB by IdvMD, ids compared byte for byte), in tag order.
// 1; -1 when the table could not be read to the end (what was read is
// listed).
int FillEventList(EventList& list, std::string_view idText);

// The "Event Data" dialog without its window.  The choices of its combo box
// are the event types in sorted order; a line whose tag is not in the table
// gets that tag as a choice of its own in front, so OK keeps it.
struct EventChoice {
    std::string name;
    std::string tag;
};
struct EventPrompt {
    std::vector<EventChoice> choices;
    int selected = -1;  // index into choices; -1 none
    std::string date;   // whole, as stored
    std::string place;
    bool removeEnabled = false;
};

// The dialog as it opens on line `line`: for line 0 the first type selected
// and Remove disabled; for another line the type chosen by the name the line
// shows (the first choice that begins with it), the date and place whole.
EventPrompt openEventPrompt(const EventList& list, int line);

// OK in the dialog opened on `line` with choice `selected` and the texts
// `date` and `place` as the edits hold them (UTF-8).  kEventAccepted with
// CurrentEvent set (MDINDIVIDUALID `idText`) and the line's new event in
// `out`; kEventCancelled when no type is selected; -1 when line 0 would add
// a type another line carries already (348 "The event already exists." was
// shown and the dialog stays open).  A date or place the user left as it was
// shown keeps its stored bytes, however long; a type left as it was keeps
// the stored tag.
int eventPromptOk(const EventList& list, int line, const EventPrompt& prompt, int selected,
                  std::string_view date, std::string_view place, std::string_view idText, EventLine& out);

// The dialog's result applied to the list: kEventAccepted appends `e`
// (line 0) or replaces the line in place; kEventRemoved removes the line;
// kEventCancelled changes nothing.
void applyEventPrompt(EventList& list, int line, int result, const EventLine& e);

// SaveEvents: one MscDtaDB record per line from line 1, in list order, for
// `idText`; a failed add shows 309 and the next line is still saved.  1 when
// every line was stored, else 0.  Flushed with the gesture it runs in.
int SaveEvents(const EventList& list, std::string_view idText);

// DeleteStoredEvents: every MscDtaDB record of `idText` deleted (ids
// compared without regard to case).  1; 0 after 313 "Delete failed" (the
// deletion stops there).
int DeleteStoredEvents(std::string_view idText);

}  // namespace kinfold::editing
