// kinfold-cli view, link, unlink and move: the family view and its
// gestures on the same core as the desktop program.  `view` prints the view
// as Show fills it; `link` is a drop from the pick list, `unlink` the Edit
// menu's Clear, `move` the right drag of a list.
#include "command.h"
#include "editmessages.h"
#include "familysession.h"
#include "heapwarm.h"

#include "editing/familyview.h"
#include "editing/linkdialogs.h"
#include "editing/linkrules.h"
#include "genealogy/individualid.h"
#include "genealogy/queries.h"
#include "genealogy/strings.h"
#include "genealogy/terminalmessages.h"
#include "genealogy/textout.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kinfold::cli {

namespace {

using namespace kinfold::editing;
using namespace kinfold::genealogy;

// About what opening a family and filling one view allocates, at 100,000
// people as at a million: the pool's buffers, the tables of the blocks they
// hold, the data-file pages read, the record buffers.  Made present at once
// (WarmHeap), it saves some thirty page faults of a short process.
constexpr size_t kViewHeap = size_t(192) << 10;

// The link rules' own refusals, which the command's result tells.
bool isLinkRefusal(std::string_view text)
{
    // The match is on the whole text, as loaded with the same limit of 79. A matching error does
    // not mark EditMessages as failed, so the exit code then depends on what the command passes to
    // finishEdit.
    for (int id : {kMsgWrongSex, kMsgOtherFather, kMsgOtherMother})
        if (text == LoadString(id, 79))
            return true;
    return false;
}

// "Marriage Data" answered from --date and --place (OK), "Spouse List" by
// --yes (the first spouse listed) or --no (Cancel).  What was asked goes to
// stderr, as the other questions of the program do.
class CommandDialogs final : public LinkDialogs {
public:
    CommandDialogs(bool yes, std::string date, std::string place)
        : m_yes(yes), m_date(std::move(date)), m_place(std::move(place))
    {}

    bool marriagePrompt(std::string& date, std::string& place) override
    {
        // Both values are replaced, whatever the caller passed in. Without --date or --place they
        // become empty, and the prompt is still answered OK.
        date = m_date;
        place = m_place;
        std::fprintf(stderr, "Marriage Data: date \"%s\", place \"%s\"\n", DisplayText(date).c_str(),
                     DisplayText(place).c_str());
        return true;
    }

    // Returns the id chosen from the list, or kNoIndividual to stand for Cancel. The whole list is
    // printed first, so the user can see what --yes would pick.
    IndividualId selectMarriage(SpouseListArea& area) override
    {
        FamilyList lines = spouseListLines(area);
        std::fprintf(stderr, "%s\n", DisplayText(spouseListPrompt(area.name)).c_str());
        for (const ListLine& l : lines.lines)
            std::fprintf(stderr, "  %ld\t%s\n", long(l.id), DisplayText(l.text).c_str());
        if (!m_yes || lines.count() == 0) {
            std::fprintf(stderr, "(answered Cancel; give --yes to choose the first spouse listed)\n");
            return kNoIndividual;
        }
        std::fprintf(stderr, "(answered OK with the first spouse: --yes)\n");
        return chooseSpouse(lines, 0, area);
    }

private:
    bool m_yes;
    std::string m_date;
    std::string m_place;
};

int failed(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    return kExitFailed;
}

// On bad input this prints both the reason and the usage line, so callers just return kExitUsage
// and print nothing more.
std::optional<IndividualId> idArgument(const std::string& text, std::string_view command)
{
    auto id = ParseIdArgument(text);
    if (!id)
        std::fprintf(stderr, "kinfold-cli: '%s' is not an individual id (1 to 8 digits)\n", text.c_str());
    else
        return id;
    usageError(command);
    return std::nullopt;
}

// The view centred on `id`, as Show fills it; false (with the reason
// printed) when nobody has the id.
bool centreView(IndividualId id)
{
    // Needs an open family. The view is shared, so it is reset before the new centre is set, and
    // ShowCentreAgain then fills it from that centre. Whether the individual box ends up holding
    // someone tells if the id exists.
    FamilyView& v = familyView();
    v.reset();
    v.centreIndividualId = id;
    ShowCentreAgain();
    if (!v.box(kIndividualBox).holdsIndividual()) {
        failed("No individual has the id " + std::to_string(id) + ".");
        return false;
    }
    return true;
}

// A stored id that parses is printed as a plain number, the form in which list lines print theirs;
// one that doesn't is shown as its text.
std::string plainId(std::string_view stored)
{
    if (auto id = ParseIndividualId(stored))
        return std::to_string(*id);
    return DisplayText(stored);
}

void printView()
{
    // The whole view is gathered in one string and written once at the end. It reads what
    // centreView left in the shared view, so that must have succeeded first.
    FamilyView& v = familyView();
    std::string out;
    auto box = [&](const char* role, int id) {
        // A box without an individual returns before its id is dereferenced and produces no line,
        // so a missing father is simply absent from the output.
        const FamilyBox& b = v.box(id);
        if (!b.holdsIndividual())
            return;
        out += role;
        out += '\t';
        out += plainId(*b.idText);
        out += '\t';
        out += DisplayText(b.text.value_or(""));
        out += '\n';
    };
    auto list = [&](const char* role, const FamilyList& l) {
        for (const ListLine& line : l.lines)
            out += std::string(role) + "\t" + std::to_string(line.id) + "\t" + DisplayText(line.text) + "\n";
    };
    box("Individual", kIndividualBox);
    box("Father", kFatherBox);
    box("Mother", kMotherBox);
    list("Child", v.children);
    list("Spouse", v.spouses);
    box("SpouseFather", kSpouseFatherBox);
    box("SpouseMother", kSpouseMotherBox);
    std::fputs(out.c_str(), stdout);
}

struct Role {
    std::string_view name;
    int box;
};
// Boxes and lists share one set of ids, so a role name can lead to either; runUnlink tells them
// apart afterwards. The spouse's parents are printed by view but have no role here, so link and
// unlink can't name them.
constexpr Role kRoles[] = {
    {"individual", kIndividualBox}, {"father", kFatherBox},  {"mother", kMotherBox},
    {"child", kChildrenList},       {"spouse", kSpouseList},
};

// Prints only the reason for an unknown role; the callers add the usage line, unlike with
// idArgument.
std::optional<int> roleBox(std::string_view name)
{
    for (const Role& r : kRoles)
        if (r.name == name)
            return r.box;
    std::fprintf(stderr, "kinfold-cli: '%.*s' is not a role (individual, father, mother, child, spouse)\n",
                 int(name.size()), name.data());
    return std::nullopt;
}

int runView(std::span<const std::string> args)
{
    if (args.size() != 2)
        return usageError("view");
    auto id = idArgument(args[1], "view");
    if (!id)
        return kExitUsage;
    // Done before the session exists, so that the memory is present when opening the family starts
    // to allocate.
    WarmHeap(kViewHeap);
    // Declared before the session, which keeps a reference to it: locals are destroyed in reverse
    // order, so the messages are still there when the session's destructor closes the family.
    EditMessages messages(false, stdout, isLinkRefusal);
    FamilySession session(args[0], &messages);
    if (!session.open(FamilyAccess::Read))
        return kExitFailed;
    // Reading goes on with a damaged family after a warning, whereas link, unlink and move refuse
    // one.
    session.warnDamaged();
    if (!centreView(*id))
        return kExitFailed;
    printView();
    // Nothing was changed, but this still closes the family and turns a table error reported while
    // the view was filled into a failing exit code.
    return finishEdit(session, messages, true);
}

int runLink(std::span<const std::string> args)
{
    std::vector<std::string> rest;
    bool yes = false;
    std::string date, place;
    // Options may stand anywhere among the arguments; what is left must be the four positional
    // ones. "DIR 12 father --yes 34" leaves DIR, 12, father and 34. If both --yes and --no are
    // given, the later one wins.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--yes") {
            yes = true;
        } else if (a == "--no") {
            yes = false;
        } else if ((a == "--date" || a == "--place") && i + 1 < args.size()) {
            (a == "--date" ? date : place) = args[++i];
        } else if (a.starts_with("--")) {
            // Also reached when --date or --place is the last argument and so has no value.
            return usageError("link");
        } else {
            rest.push_back(a);
        }
    }
    if (rest.size() != 4)
        return usageError("link");
    auto centre = idArgument(rest[1], "link");
    // The second id is parsed only if the first was good, so at most one reason and one usage line
    // are printed.
    auto who = centre ? idArgument(rest[3], "link") : std::nullopt;
    if (!centre || !who)
        return kExitUsage;
    auto box = roleBox(rest[2]);
    if (!box)
        return usageError("link");

    WarmHeap(kViewHeap);
    EditMessages messages(yes, stdout, isLinkRefusal);
    FamilySession session(rest[0], &messages);
    CommandDialogs dialogs(yes, date, place);
    // Installs the dialogs for the rest of the function. It is declared after them, so it is
    // destroyed while they still exist.
    ScopedLinkDialogs dialogScope(dialogs);
    // A change in a damaged family could hide more; re-index first.
    if (!session.open(FamilyAccess::Write) || session.refuseDamaged("link") || !centreView(*centre))
        return kExitFailed;
    // The person to place is looked up after the view is filled. The buffer is shared, so the
    // display text below has to be taken from it before another lookup replaces the record.
    RecordBuffer& lookup = family().lookupIndividual;
    if (FindIndividual(*who, lookup) != isam::kIsamFoundEqual)
        return failed("No individual has the id " + std::to_string(*who) + ".");
    PickedLine picked{*who, displayText(lookup)};
    int placed = PlaceIndividual(picked, DropTarget::box(*box));
    // A result of 0 without any message would leave the user with no explanation, so one is given
    // here. If the core has already reported something, this stays silent.
    if (!placed && !messages.reported())
        std::fprintf(stderr, "Nothing was placed: a father, mother or spouse needs a recorded sex.\n");
    // Only a result of exactly 1 counts as done; with any other value finishEdit returns failure,
    // even when the family closes properly.
    return finishEdit(session, messages, placed == 1);
}

int runUnlink(std::span<const std::string> args)
{
    if (args.size() != 3 && args.size() != 4)
        return usageError("unlink");
    auto centre = idArgument(args[1], "unlink");
    if (!centre)
        return kExitUsage;
    auto box = roleBox(args[2]);
    if (!box)
        return usageError("unlink");
    // The role decides the argument count. A list needs the id of the line to clear, as in "DIR 12
    // child 34", while a box holds one person and takes none, as in "DIR 12 father". A mismatch
    // either way is a usage error.
    const bool isList = *box == kChildrenList || *box == kSpouseList;
    if (isList != (args.size() == 4))
        return usageError("unlink");
    std::optional<IndividualId> line;
    if (isList && !(line = idArgument(args[3], "unlink")))
        return kExitUsage;

    WarmHeap(kViewHeap);
    EditMessages messages(false, stdout, isLinkRefusal);
    FamilySession session(args[0], &messages);
    // A change in a damaged family could hide more; re-index first.
    if (!session.open(FamilyAccess::Write) || session.refuseDamaged("unlink") || !centreView(*centre))
        return kExitFailed;
    FamilyView& v = familyView();
    if (isList) {
        FamilyList& list = v.list(*box);
        // Stays at -1 when the id is not in the list. The loop has no early exit, so if an id were
        // listed twice the last line would be taken.
        int at = -1;
        for (int i = 0; i < list.count(); ++i)
            if (list.lines[size_t(i)].id == *line)
                at = i;
        if (at < 0)
            return failed(std::to_string(*line) + " is not listed among the " +
                          (*box == kChildrenList ? "children" : "spouses") + " of " +
                          std::to_string(*centre) + ".");
        // clearListLine is given only the list, so the line has to be selected first.
        selectListLine(*box, at);
        clearListLine(*box);
    } else {
        // An empty box is reported as a failure, so the user learns that there was nothing to
        // clear.
        if (!v.box(*box).hasText())
            return failed("The " + std::string(args[2]) + " box of " + std::to_string(*centre) +
                          " is empty.");
        clearBox(*box);
    }
    // Passing true leaves the exit code to the errors noted by the messages and to the closing of
    // the family.
    return finishEdit(session, messages, true);
}

std::optional<int> lineArgument(const std::string& text)
{
    // The whole text must be a non-negative number that fits an int. "3" is accepted; "3x" fails
    // because parsing stops before the end, "-1" by the sign test, and an empty or too large
    // number through the error code.
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < 0)
        return std::nullopt;
    return v;
}

int runMove(std::span<const std::string> args)
{
    if (args.size() != 5)
        return usageError("move");
    auto centre = idArgument(args[1], "move");
    if (!centre)
        return kExitUsage;
    // The lists have plural names here, unlike the roles of link and unlink, so roleBox is not
    // used. -1 marks any other word and is rejected with the line numbers below.
    int listId = args[2] == "children" ? kChildrenList : args[2] == "spouses" ? kSpouseList : -1;
    auto from = lineArgument(args[3]), to = lineArgument(args[4]);
    if (listId < 0 || !from || !to)
        return usageError("move");

    WarmHeap(kViewHeap);
    EditMessages messages(false, stdout, isLinkRefusal);
    FamilySession session(args[0], &messages);
    // A change in a damaged family could hide more; re-index first.
    if (!session.open(FamilyAccess::Write) || session.refuseDamaged("move") || !centreView(*centre))
        return kExitFailed;
    // The length is known only once the view is filled, so the upper bound is checked here and not
    // with the arguments. With 3 lines, 0 to 2 are valid and 3 is refused; an empty list refuses
    // every position.
    const int n = familyView().list(listId).count();
    if (*from >= n || *to >= n)
        return failed("The " + args[2] + " list of " + std::to_string(*centre) + " has " + std::to_string(n) +
                      " lines (0 to " + std::to_string(n - 1) + ").");
    moveListLine(listId, *from, *to);
    return finishEdit(session, messages, true);
}

// Each registration adds its command to the table while static objects are initialised, before
// main looks at it. The orders 63 to 66 list these four in sequence in the help.
CommandRegistration viewCmd({"view", "DIR ID",
                             "the family view centred on ID, one line per box or list line: ROLE, id, name",
                             63, runView});
CommandRegistration linkCmd({"link", "DIR CENTRE ROLE ID [--date D] [--place P] [--yes|--no]",
                             "place ID as individual, father, mother, child or spouse in CENTRE's view", 64,
                             runLink});
CommandRegistration unlinkCmd({"unlink", "DIR CENTRE ROLE [ID]",
                               "Clear on CENTRE's father, mother or individual box, or a child or spouse ID",
                               65, runUnlink});
CommandRegistration moveCmd({"move", "DIR CENTRE children|spouses FROM TO",
                             "move line FROM of a list to line TO (0-based) and store the new order", 66,
                             runMove});

}  // namespace

}  // namespace kinfold::cli
