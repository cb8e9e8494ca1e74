// The event list, the "Event Data" dialog's rules, and the event table
// rewritten from the list.
#include "editing/eventlist.h"

#include <algorithm>

#include "btree/ascii.h"
#include "editing/fieldtext.h"
#include "editing/linkdialogs.h"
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

// Carries an individual's events from the event table into an editable list and back.
// FillEventList loads the list; for one line openEventPrompt prepares the dialog's values,
// eventPromptOk checks the answer and applyEventPrompt puts it into the list, all without adding
// or deleting a record. SaveEvents only adds, so DeleteStoredEvents has to run before it, or the
// old events would be stored twice. Checking an answer, saving and deleting all work in the one
// CurrentEvent buffer, and each overwrites what the last one left there.
bool g_typesLoaded = false;

std::array<const EventType*, kEventTypes.size()> sortedTypes()
{
    std::array<const EventType*, kEventTypes.size()> out{};
    for (size_t i = 0; i < kEventTypes.size(); ++i)
        out[i] = &kEventTypes[i];
    // The array holds pointers into kEventTypes, so sorting leaves the table itself in its own
    // order; types whose names compare equal keep their table order.
    std::stable_sort(out.begin(), out.end(), [](const EventType* a, const EventType* b) {
        return compareFolded(a->name, b->name) < 0;
    });
    return out;
}

// The 4 bytes a tag counts by, a shorter one padded with blanks.
std::string tagKey(std::string_view tag)
{
    // "AB" becomes "AB" and two blanks, "ABCDE" becomes "ABCD".
    std::string key(4, ' ');
    for (size_t i = 0; i < 4 && i < tag.size(); ++i)
        key[i] = tag[i];
    return key;
}

// The buffer CurrentEvent, allocated when the table is open without it.
RecordBuffer* currentEvent()
{
    FamilyDatabase& f = family();
    if (!f.events())
        return nullptr;
    if (!RecordBufferReady(f.events(), f.currentEvent) && AllocRecordBuffer(f.events(), f.currentEvent) != 1)
        return nullptr;
    return &f.currentEvent;
}

bool setEvent(RecordBuffer& buf, std::string_view idText, const EventLine& e)
{
    ISAMDB* db = family().events();
    // The chain stops at the first field that is not accepted, and the fields after it keep what
    // the buffer held before. A false result therefore means the buffer must not be stored.
    return SetRecordField(db, buf, kMdIndividualId, idText) == 1 &&
           SetRecordField(db, buf, kMiscDataKey, e.tag) == 1 &&
           SetRecordField(db, buf, kMdDate, e.date) == 1 && SetRecordField(db, buf, kMdPlace, e.place) == 1;
}

// A value as one column of a line shows it: a tab would start the next
// column, so it is shown as a blank.
void appendColumn(std::string& line, std::string_view value)
{
    for (char c : value)
        line += c == '\t' ? ' ' : c;
}

}  // namespace

std::span<const EventType* const> LoadEventTypes()
{
    // Sorted once, on the first call. ReleaseEventTypes only resets the flag, so a span handed out
    // earlier stays valid after it.
    static const auto sorted = sortedTypes();
    g_typesLoaded = true;
    return sorted;
}

void ReleaseEventTypes()
{
    g_typesLoaded = false;
}

bool eventTypesLoaded()
{
    return g_typesLoaded;
}

bool sameEventTag(std::string_view a, std::string_view b)
{
    return tagKey(a) == tagKey(b);
}

std::string eventLineName(std::string_view tag)
{
    std::string_view name = EventTypeName(tag);
    if (!name.empty())
        return std::string(name);
    // Reached only for a tag without a type name. A tag of nothing but blanks ends as an empty
    // name.
    while (!tag.empty() && tag.back() == ' ')
        tag.remove_suffix(1);
    return std::string(tag);
}

std::string eventLineText(const EventLine& e)
{
    std::string line = eventLineName(e.tag);
    line += '\t';
    appendColumn(line, e.date);
    line += '\t';
    appendColumn(line, e.place);
    // The cut falls on the joined line, so a long date can push the place out of it. That is why
    // openEventPrompt takes date and place from the event and not from the shown text.
    return cutText(line, kEventLineChars);
}

EventLineParts splitEventLine(std::string_view text)
{
    EventLineParts p;
    size_t first = text.find('\t');
    // Without a tab `first` is npos and the whole text becomes the name. The parts are views into
    // `text`, so the caller has to keep that string alive while using them.
    p.name = text.substr(0, first);
    if (first == std::string_view::npos)
        return p;
    std::string_view rest = text.substr(first + 1);
    size_t second = rest.find('\t');
    p.date = rest.substr(0, second);
    // Only the first two tabs divide; a third one would stay inside the place.
    if (second != std::string_view::npos)
        p.place = rest.substr(second + 1);
    return p;
}

std::string EventList::text(int line) const
{
    if (line == 0)
        return std::string(kNewEventLine);
    if (line < 0 || line >= count())
        return {};
    return eventLineText(event(line));
}

bool EventList::hasTag(std::string_view tag) const
{
    return std::ranges::any_of(m_events, [&](const EventLine& e) { return sameEventTag(e.tag, tag); });
}

bool EventList::replace(int line, EventLine e)
{
    if (line < 1 || line >= count())
        return false;
    m_events[size_t(line - 1)] = std::move(e);
    return true;
}

bool EventList::remove(int line)
{
    if (line < 1 || line >= count())
        return false;
    // The lines below move up by one, so a line number above `line` that was taken before the call
    // now names a different event.
    m_events.erase(m_events.begin() + (line - 1));
    return true;
}

int FillEventList(EventList& list, std::string_view idText)
{
    // Emptied before the read, so a failed read cannot leave events of the individual listed
    // before.
    list.reset();
    std::vector<EventEntry> stored;
    int r = EventsOf(idText, stored);
    for (EventEntry& e : stored)
        list.append({std::move(e.tag), std::move(e.date), std::move(e.place)});
    return r == 1 ? 1 : -1;
}

EventPrompt openEventPrompt(const EventList& list, int line)
{
    EventPrompt p;
    for (const EventType* t : LoadEventTypes())
        p.choices.push_back({std::string(t->name), std::string(t->tag)});
    p.selected = 0;
    if (line < 1 || line >= list.count())
        return p;
    const EventLine& e = list.event(line);
    p.removeEnabled = true;
    p.date = e.date;
    p.place = e.place;
    // The added choice goes to index 0, which `selected` already holds, so it is the one selected.
    if (!findEventType(e.tag)) {
        // A tag the table does not know stays selectable as what it is.
        p.choices.insert(p.choices.begin(), {eventLineName(e.tag), e.tag});
        return p;
    }
    // The type is found by the name the line shows, as the dialog's combo box
    // selects a string: the first choice that begins with it.
    const std::string text = list.text(line);
    // `name` points into `text`, so the line's text needs a variable of its own that outlives the
    // loop.
    std::string_view name = splitEventLine(text).name;
    for (size_t i = 0; i < p.choices.size(); ++i) {
        // In sorted order a name comes before longer names that begin with it, so the exact name
        // is met first.
        if (startsWithFolded(p.choices[i].name, name)) {
            p.selected = int(i);
            break;
        }
    }
    return p;
}

int eventPromptOk(const EventList& list, int line, const EventPrompt& prompt, int selected,
                  std::string_view date, std::string_view place, std::string_view idText, EventLine& out)
{
    if (selected < 0 || size_t(selected) >= prompt.choices.size())
        return kEventCancelled;
    std::string tag = prompt.choices[size_t(selected)].tag;
    const bool existing = line >= 1 && line < list.count();
    // The choice carries the table's tag, while the line may hold a longer one: with "ABCDE"
    // stored and "ABCD" chosen the first 4 bytes agree, and "ABCDE" is kept.
    if (existing && sameEventTag(list.event(line).tag, tag))
        tag = list.event(line).tag;
    // Checked for a new event only, so a line already in the list can be edited even when another
    // line has the same type.
    if (line == 0 && list.hasTag(tag)) {
        MessageBoxId(kMsgEventExists, kMsgCaptionWarning, {Buttons::Ok, Icon::Stop, 0});
        return -1;
    }
    out.tag = tag;
    out.date = storedUnlessEdited(prompt.date, date);
    out.place = storedUnlessEdited(prompt.place, place);
    // Without an open table this step is passed over and the event is still accepted, because the
    // list takes it from `out`.
    if (RecordBuffer* ev = currentEvent())
        setEvent(*ev, idText, out);
    return kEventAccepted;
}

void applyEventPrompt(EventList& list, int line, int result, const EventLine& e)
{
    // The -1 of a refused duplicate matches neither branch, so passing it on leaves the list as it
    // was.
    if (result == kEventAccepted) {
        if (line == 0)
            list.append(e);
        else
            list.replace(line, e);
    } else if (result == kEventRemoved) {
        list.remove(line);
    }
}

int SaveEvents(const EventList& list, std::string_view idText)
{
    EditGesture gesture;
    RecordBuffer* ev = currentEvent();
    if (!ev) {
        CheckTableOpen(family().events());
        return 0;
    }
    bool all = true;
    for (const EventLine& e : list.events()) {
        // When setEvent fails the add is not tried, so a partly filled buffer does not become a
        // record.
        if (!setEvent(*ev, idText, e) || addFamilyRecord(kEventTable, *ev) != 1)
            all = false;
    }
    return all ? 1 : 0;
}

int DeleteStoredEvents(std::string_view idText)
{
    EditGesture gesture;
    FamilyDatabase& f = family();
    ISAMDB* db = f.events();
    RecordBuffer* ev = currentEvent();
    if (!ev) {
        CheckTableOpen(db);
        return 0;
    }
    // Searches afresh before each deletion: 1 when the position is on a record of `idText`, 0 when
    // none is left, -1 on an error. The id is compared because the search may end on the record of
    // another individual.
    auto standsOnOne = [&]() -> int {
        int r = findKey(db, f.idvMD, idText);
        if (r < 0)
            return -1;
        r = ReadRecordBuffer(db, f.idvMD, *ev);
        if (r == kIsamAfterLast || r == kIsamBeforeFirst)
            return 0;
        if (r != 1)
            return -1;
        return equalNoCase(ev->field(kMdIndividualId), idText) ? 1 : 0;
    };
    // The events there are to delete, counted first: a delete that reports
    // success but leaves its record (a damaged index) ends the loop there
    // instead of running forever.
    size_t stored = 0;
    {
        int r = findKey(db, f.idvMD, idText);
        while (r >= 0 && ReadRecordBuffer(db, f.idvMD, *ev) == 1 &&
               equalNoCase(ev->field(kMdIndividualId), idText)) {
            ++stored;
            r = isamnext(db, f.idvMD);
        }
    }
    for (size_t deleted = 0;; ++deleted) {
        int r = standsOnOne();
        if (r == 0)
            return 1;
        // With 3 records counted, rounds 0 to 2 delete one each and round 3 should find none. If
        // it still finds one, `deleted` equals `stored` and the loop gives up.
        if (r < 0 || deleted == stored) {
            ReportDbError(kMsgDeleteFailed, false);
            return 0;
        }
        if (deleteCurrentRecord(kEventTable, f.idvMD) != 1)
            return 0;
    }
}

}  // namespace kinfold::editing
