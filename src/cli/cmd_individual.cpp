// kinfold-cli add, set, delete and event: the Individual Work Sheet on the
// same core as the desktop program.  `add` is Save in New mode, `set` Save in
// Modify mode, `delete` the Delete button with its question and checks, and
// `event` the "Event Data" dialog on the event list followed by Save.
#include "command.h"
#include "editmessages.h"
#include "familysession.h"

#include "btree/ascii.h"
#include "editing/eventlist.h"
#include "editing/familyview.h"
#include "editing/worksheet.h"
#include "genealogy/individualid.h"
#include "genealogy/queries.h"
#include "genealogy/schema.h"
#include "genealogy/strings.h"
#include "genealogy/terminalmessages.h"
#include "genealogy/textout.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kinfold::cli {

namespace {

using namespace kinfold::editing;
using namespace kinfold::genealogy;

// Edits one individual per run by driving a WorkSheet without a window. Each command parses its
// arguments before it opens the family for writing, so a mistyped one changes nothing, and it
// refuses a damaged family. openSheet puts the sheet on an existing individual, while add starts
// an empty one; the edits are then made on the sheet and take effect through save or
// deleteIndividual, whose outcome finishEdit turns into the exit code. The messages object is
// declared before the session that is given its address, so it outlives the session.
int failed(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    return kExitFailed;
}

// One FIELD=VALUE of add and set.
struct Assignment {
    // Index into the field names of kIndividualTable, from kSurname to kIndividualFieldCount - 1.
    int field;
    // The text after the first "=", as typed; it may be empty except for SEX.
    std::string value;
};

// The assignments of the arguments; nullopt (the reason printed) for one
// that names no field of the Work Sheet or gives SEX another value than M
// or F.
std::optional<std::vector<Assignment>> assignments(std::span<const std::string> args)
{
    std::vector<Assignment> out;
    const char* const* names = familyTable(kIndividualTable).fields;
    for (const std::string& a : args) {
        // Only the first "=" divides the argument, so "NOTES=a=b" gives NOTES the value "a=b".
        size_t eq = a.find('=');
        std::optional<int> field;
        // Without an "=" the loop does not run and the field stays unset, which is reported below.
        // Starting at kSurname keeps the fields before it from being assigned, and the case of the
        // name does not matter.
        for (int f = kSurname; eq != std::string::npos && f < kIndividualFieldCount; ++f)
            if (equalNoCase(std::string_view(a).substr(0, eq), names[f]))
                field = f;
        if (!field) {
            std::fprintf(stderr,
                         "kinfold-cli: '%s' is not FIELD=VALUE with FIELD one of SURNAME, NAME, DATEBORN, "
                         "PLACEBORN, DATECHRISTENED, PLACECHRISTENED, DATEDIED, PLACEDIED, DATEBURIED, "
                         "PLACEBURIED, NOTES, SEX\n",
                         a.c_str());
            return std::nullopt;
        }
        // "NAME=" gives an empty value, which is passed on as an edit to empty text.
        std::string value = a.substr(eq + 1);
        if (*field == kSex && value != "M" && value != "F" && value != "m" && value != "f") {
            std::fprintf(stderr, "kinfold-cli: SEX is M or F, as the Work Sheet's Male and Female\n");
            return std::nullopt;
        }
        out.push_back({*field, value});
    }
    return out;
}

void applyAssignments(WorkSheet& sheet, const std::vector<Assignment>& values)
{
    // Applied in the order given, so when a field is named twice the later value is entered last.
    for (const Assignment& a : values) {
        // The sex is a choice on the sheet and not a text control. assignments has let only M and
        // F through, in either case, so whatever is not M here is F.
        if (a.field == kSex)
            sheet.sexClicked(a.value == "M" || a.value == "m");
        else
            sheet.editChanged(controlOfField(a.field), a.value);
    }
}

// Prints the reason and the usage itself, so callers return kExitUsage directly; calling
// usageError as well would print the usage twice.
std::optional<IndividualId> idArgument(const std::string& text, std::string_view command)
{
    if (auto id = ParseIdArgument(text))
        return id;
    std::fprintf(stderr, "kinfold-cli: '%s' is not an individual id (1 to 8 digits)\n", text.c_str());
    usageError(command);
    return std::nullopt;
}

// The Work Sheet on individual `id` in unrestricted Modify mode, as the
// Individual List opens it; false (the reason printed) when nobody has it.
bool openSheet(WorkSheet& sheet, IndividualId id)
{
    // The record is read into the family's current individual first, since showModify is not told
    // which id to show.
    int r = FindIndividual(id, family().currentIndividual);
    if (r != isam::kIsamFoundEqual) {
        // kIsamFoundGreater means the search ended on a higher id, so nobody has this one; other
        // results are failures of the lookup itself.
        failed(r == isam::kIsamFoundGreater ? "No individual has the id " + std::to_string(id) + "."
                                            : "Cannot look the individual up.");
        return false;
    }
    sheet.showModify(false);
    return true;
}

int runAdd(std::span<const std::string> args)
{
    // A directory and at least one assignment are needed, so an individual without any field given
    // is not created.
    if (args.size() < 2)
        return usageError("add");
    auto values = assignments(args.subspan(1));
    if (!values)
        return usageError("add");
    EditMessages messages(false, stderr);  // stdout carries only the result
    FamilySession session(args[0], &messages);
    if (!session.open(FamilyAccess::Write) || session.refuseDamaged("add"))
        return kExitFailed;
    WorkSheet sheet;
    sheet.startNew();
    applyAssignments(sheet, *values);
    // Saving a new individual ends in kSavedAndClosed, where set and event expect kSaved. The id
    // is read from the sheet after the save and printed without its padding.
    bool saved = sheet.save() == WorkSheet::kSavedAndClosed;
    if (saved)
        std::printf("%s\n", std::string(trimId(sheet.idText())).c_str());
    return finishEdit(session, messages, saved);
}

int runSet(std::span<const std::string> args)
{
    if (args.size() < 3)
        return usageError("set");
    auto id = idArgument(args[1], "set");
    if (!id)
        return kExitUsage;
    auto values = assignments(args.subspan(2));
    if (!values)
        return usageError("set");
    EditMessages messages(false, stderr);  // stdout carries only the result
    FamilySession session(args[0], &messages);
    if (!session.open(FamilyAccess::Write) || session.refuseDamaged("set"))
        return kExitFailed;
    WorkSheet sheet;
    if (!openSheet(sheet, *id))
        return kExitFailed;
    applyAssignments(sheet, *values);
    // The save runs while the arguments are evaluated, so it is over before finishEdit starts.
    return finishEdit(session, messages, sheet.save() == WorkSheet::kSaved);
}

int runDelete(std::span<const std::string> args)
{
    std::vector<std::string> rest;
    bool yes = false;
    for (const std::string& a : args) {
        // --yes may stand anywhere. Another argument starting with "--" is refused, so a mistyped
        // option is not taken for the directory or the id.
        if (a == "--yes")
            yes = true;
        else if (a.starts_with("--"))
            return usageError("delete");
        else
            rest.push_back(a);
    }
    if (rest.size() != 2)
        return usageError("delete");
    auto id = idArgument(rest[1], "delete");
    if (!id)
        return kExitUsage;
    EditMessages messages(yes, stderr);  // stdout carries only the result
    FamilySession session(rest[0], &messages);
    if (!session.open(FamilyAccess::Write) || session.refuseDamaged("delete"))
        return kExitFailed;
    WorkSheet sheet;
    if (!openSheet(sheet, *id))
        return kExitFailed;
    return finishEdit(session, messages, sheet.deleteIndividual());
}

// An event type named by its tag as a person types it: "BAPM", "bapm",
// "DIV" for the divorce's "DIV ".
std::optional<std::string> tagArgument(const std::string& text)
{
    std::string tag;
    // Only a to z are changed, whatever the locale; other characters stay as typed.
    for (char c : text)
        tag += char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    // Tags are compared with their padding: "div" becomes "DIV" and then "DIV ". Longer text is
    // not cut, so it cannot pass for a shorter tag.
    if (tag.size() <= 4)
        tag.resize(4, ' ');
    // The type found counts only when its tag equals the whole text, so a looser match is refused.
    if (const EventType* t = findEventType(tag); t && t->tag == tag)
        return std::string(t->tag);
    std::string known;
    // The padding is dropped for the reader: in "DIV " the last character that is no blank is at
    // index 2, so 3 characters are kept.
    for (const EventType& t : kEventTypes)
        known += (known.empty() ? "" : ", ") + std::string(t.tag.substr(0, t.tag.find_last_not_of(' ') + 1));
    std::fprintf(stderr, "kinfold-cli: '%s' is not an event tag (%s)\n", text.c_str(), known.c_str());
    return std::nullopt;
}

int runEvent(std::span<const std::string> args)
{
    std::vector<std::string> rest;
    std::optional<std::string> date, place;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The next argument is taken as the value even when it starts with "--", and a repeated
        // option replaces the earlier value. An option standing last has no value and falls
        // through to the usage error.
        if ((a == "--date" || a == "--place") && i + 1 < args.size())
            (a == "--date" ? date : place) = args[++i];
        else if (a.starts_with("--"))
            return usageError("event");
        else
            rest.push_back(a);
    }
    // --place is refused with delete because an event to remove is picked by tag and date alone.
    if (rest.size() != 4 || (rest[2] != "add" && rest[2] != "delete") || (rest[2] == "delete" && place))
        return usageError("event");
    auto id = idArgument(rest[1], "event");
    if (!id)
        return kExitUsage;
    auto tag = tagArgument(rest[3]);
    if (!tag)
        return usageError("event");

    EditMessages messages(false, stderr);  // stdout carries only the result
    FamilySession session(rest[0], &messages);
    if (!session.open(FamilyAccess::Write) || session.refuseDamaged("event"))
        return kExitFailed;
    WorkSheet sheet;
    if (!openSheet(sheet, *id))
        return kExitFailed;
    EventList& list = sheet.events();
    if (rest[2] == "add") {
        // The "Event Data" dialog opened on <New Item>, the type chosen, OK.
        EventPrompt prompt = openEventPrompt(list, 0);
        // Stays -1 when the prompt does not offer this type; eventPromptOk is then given that and
        // decides.
        int choice = -1;
        for (size_t i = 0; i < prompt.choices.size(); ++i)
            if (prompt.choices[i].tag == *tag)
                choice = int(i);
        EventLine e;
        int r =
            eventPromptOk(list, 0, prompt, choice, date.value_or(""), place.value_or(""), sheet.idText(), e);
        // Returning here leaves the sheet unsaved, so a refused event changes nothing.
        if (r != kEventAccepted)
            return kExitFailed;  // 348 was shown
        applyEventPrompt(list, 0, r, e);
    } else {
        // The line of that event, opened and removed.
        std::vector<int> lines;
        for (int i = 1; i < list.count(); ++i)
            if (sameEventTag(list.event(i).tag, *tag) && (!date || list.event(i).date == *date))
                lines.push_back(i);
        const std::string who = std::to_string(*id);
        if (lines.empty())
            return failed("No " + DisplayText(EventTypeName(*tag)) + " event of " + who +
                          (date ? " dated \"" + DisplayText(*date) + "\"" : std::string()) + ".");
        // An event is removed only when exactly one line matches; with two the command ends before
        // it touches the list.
        if (lines.size() > 1)
            return failed(who + " has " + std::to_string(lines.size()) + " " +
                          DisplayText(EventTypeName(*tag)) + " events; give --date to say which.");
        // This changes the sheet's list, and the save below carries it into the family.
        applyEventPrompt(list, lines[0], kEventRemoved, {});
    }
    return finishEdit(session, messages, sheet.save() == WorkSheet::kSaved);
}

CommandRegistration addCmd({"add", "DIR FIELD=VALUE...",
                            "a new individual, as Save in the Work Sheet's New mode; prints its id", 67,
                            runAdd});
CommandRegistration setCmd({"set", "DIR ID FIELD=VALUE...",
                            "change an individual's fields, as Save in the Work Sheet's Modify mode", 68,
                            runSet});
CommandRegistration deleteCmd(
    {"delete", "DIR ID [--yes]",
     "delete an individual and its events, as the Work Sheet's Delete (--yes agrees)", 69, runDelete});
// One usage line serves both forms, though --place is accepted with add only.
CommandRegistration eventCmd({"event", "DIR ID add|delete TAG [--date D] [--place P]",
                              "add or delete one of an individual's events (31 types by GEDCOM tag)", 70,
                              runEvent});

}  // namespace

}  // namespace kinfold::cli
