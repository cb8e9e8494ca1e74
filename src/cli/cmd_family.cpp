// kinfold-cli commands on a family database directory: create, stats, list,
// show, check, reindex, convert.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "command.h"
#include "familysession.h"
#include "genealogy/checkstamp.h"
#include "genealogy/convert.h"
#include "genealogy/family.h"
#include "genealogy/familycheck.h"
#include "genealogy/individualid.h"
#include "genealogy/queries.h"
#include "genealogy/reindex.h"
#include "genealogy/schema.h"
#include "genealogy/strings.h"
#include "genealogy/terminalmessages.h"
#include "genealogy/textout.h"
#include "isam/isam.h"

namespace kinfold::cli {

namespace {

using namespace kinfold::genealogy;
using namespace kinfold::isam;

int failed(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    return kExitFailed;
}

std::string isamReason()
{
    return isamerrno ? std::string(": ") + isamerrmsg(isamerrno) : std::string();
}

// Everything a command does on a family database runs inside a session: the
// core's messages go to the terminal, DBPath is the directory, and whatever
// is open is closed at the end.
class Session {
public:
    explicit Session(const std::string& dir, bool yes = false)
        : m_messages(yes), m_scope(m_messages)
    {
        SetDBPath(dir);
    }
    ~Session() { finish(); }
    // Closes the family and shuts the record manager down, so everything is
    // written before the command reports.  False when a close failed.
    bool finish()
    {
        if (m_finished)
            return m_closedCleanly;
        m_finished = true;
        bool ok = CloseFamily() == 1;
        family().databaseOpen = false;
        ok = isamexit() == 1 && ok;
        // Everything is written; other programs may have the family now.
        familyLock().release();
        if (!ok)
            std::fprintf(stderr, "Closing the family database failed%s\n", isamReason().c_str());
        m_closedCleanly = ok;
        return ok;
    }
    // A fatal failure inside the core asked the program to end.
    bool quit() const { return m_messages.quitRequested(); }

    // The exit code of a command whose work gave `code`: a failure to close
    // or a request to end the program turn success into failure.
    int exitCode(int code)
    {
        bool closed = finish();
        if (code == kExitOk && (!closed || quit()))
            return kExitFailed;
        if (code == kExitOk)
            NoteFamilyFlushed();
        return code;
    }

private:
    TerminalMessages m_messages;
    ScopedUserMessages m_scope;
    bool m_finished = false;
    bool m_closedCleanly = true;
};

bool databaseExists(const std::string& dir)
{
    return FamilyDatabaseExists(dir);
}

int noDatabase(const std::string& dir)
{
    return failed(dir + ": no family database here (no individb.db)");
}

// Opens the existing family database of the session's directory in the
// current layout, read-only under a shared lock; says so when the check at
// open finds it damaged.  On failure the reason is printed and false
// returned.
bool openForReading(const std::string& dir)
{
    std::vector<std::string> damage;
    if (!openFamilyForCommand(dir, FamilyAccess::Read, damage))
        return false;
    if (!damage.empty())
        printDamage(dir, damage);
    return true;
}

// An id as a person reads it: the plain number, or the stored text shown as
// it is when it is not a well-formed id.
std::string plainId(std::string_view stored)
{
    if (auto id = ParseIndividualId(stored))
        return std::to_string(*id);
    return DisplayText(stored);
}

// plainId(stored) appended to `out`.
void appendPlainId(std::string& out, std::string_view stored)
{
    // The stored form ("%8ld": blanks, then the digits without leading
    // zeros) shows its digits as they are.
    std::string_view digits = stored.substr(std::min(stored.find_first_not_of(' '), stored.size()));
    if (!digits.empty() && digits.size() <= 8 && (digits[0] != '0' || digits.size() == 1) &&
        std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        out += digits;
        return;
    }
    if (auto id = ParseIndividualId(stored)) {
        char digits[24];
        auto r = std::to_chars(digits, digits + sizeof digits, *id);
        out.append(digits, r.ptr);
    } else {
        AppendDisplayText(out, stored);
    }
}

std::string nameOf(const RecordBuffer& b)
{
    return DisplayText(b.field(kSurname)) + ", " + DisplayText(b.field(kName));
}

// Commands --------------------------------------------------------------------

int runCreate(std::span<const std::string> args)
{
    if (args.size() != 1)
        return usageError("create");
    const std::string& dir = args[0];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        return failed(dir + ": cannot create the directory: " + ec.message());
    Session s(dir);
    for (int t = kFirstTable; t <= kLastTable; ++t) {
        std::string data = ExistingDataFile(TableBaseName(t));
        if (!data.empty() && std::filesystem::exists(data, ec))
            return failed(dir + ": holds a family database already (" + data + ")");
    }
    // Each new table is flushed as it is made, so "created" is said of a
    // family that is whole on the disk.
    switch (OpenLockedFamily(FamilyAccess::Write, TableOpen::OpenOrCreate)) {
    case FamilyOpen::Opened:
        break;
    case FamilyOpen::InUse:
        return kExitFailed;
    case FamilyOpen::Failed:
        MessageBoxId(kMsgCannotCreateData, kMsgCaptionWarning, {Buttons::Ok, Icon::Warning, 0});
        return kExitFailed;
    }
    std::printf("created %s\n", DBPath().c_str());
    return s.exitCode(kExitOk);
}

int runStats(std::span<const std::string> args)
{
    if (args.size() != 1)
        return usageError("stats");
    Session s(args[0]);
    if (!databaseExists(args[0]))
        return noDatabase(args[0]);
    if (OpenLockedFamily(FamilyAccess::Read) != FamilyOpen::Opened)
        return kExitFailed;
    // The counts come from the data files; damaged indexes are still said.
    if (FamilyDataLayout() == DataLayout::Current)
        if (std::vector<std::string> damage = FindFamilyDamage(); !damage.empty())
            printDamage(args[0], damage);
    std::string out;
    for (int t = kFirstTable; t <= kLastTable; ++t) {
        ISAMDB* db = family().tables[size_t(t)];
        ISAMINDEX* phys = isamindex(db, kPhysicalIndex);
        long count = 0;
        int r = isamfirst(db, phys);
        while (r == 1) {
            ++count;
            r = isamnext(db, phys);
        }
        if (r != kIsamAfterLast)
            return failed(std::string(familyTable(t).name) + ": cannot count the records" +
                          isamReason());
        out += std::string(familyTable(t).name) + " " + std::to_string(count) + "\n";
    }
    std::fputs(out.c_str(), stdout);
    return s.exitCode(kExitOk);
}

int runList(std::span<const std::string> args)
{
    if (args.size() != 1)
        return usageError("list");
    Session s(args[0]);
    if (!openForReading(args[0]))
        return kExitFailed;
    // The lines go out in pieces of some 64 KiB.
    constexpr size_t kPiece = 64 * 1024;
    std::string out;
    out.reserve(kPiece + 1024);
    auto flush = [&] {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
    };
    int r = ForEachIndividualNameByName(
        [&](std::string_view id, std::string_view surname, std::string_view name) {
            appendPlainId(out, id);
            out += '\t';
            AppendDisplayText(out, surname);
            out += '\t';
            AppendDisplayText(out, name);
            out += '\n';
            if (out.size() >= kPiece)
                flush();
            return true;
        });
    flush();
    if (r != 1)
        return failed("Cannot list the individuals in name order" + isamReason() +
                      " (kinfold-cli reindex DIR rebuilds the indexes)");
    return s.exitCode(kExitOk);
}

int runShow(std::span<const std::string> args)
{
    if (args.size() != 2)
        return usageError("show");
    auto id = ParseIdArgument(args[1]);
    if (!id) {
        std::fprintf(stderr, "kinfold-cli: '%s' is not an individual id (1 to 8 digits)\n",
                     args[1].c_str());
        return usageError("show");
    }
    Session s(args[0]);
    if (!openForReading(args[0]))
        return kExitFailed;
    FamilyDatabase& f = family();

    int r = FindIndividual(*id, f.currentIndividual);
    if (r == kIsamFoundGreater)
        return failed("No individual has the id " + std::to_string(*id) + ".");
    if (r != kIsamFoundEqual)
        return failed("Cannot look the individual up" + isamReason());
    const RecordBuffer& me = f.currentIndividual;
    const std::string idText(me.field(kIndividualId));
    const std::string sex(me.field(kSex));

    std::string out;
    const char* const* names = familyTable(kIndividualTable).fields;
    for (int i = 0; i < kIndividualFieldCount; ++i) {
        out += names[i];
        out += ": ";
        out += i == kIndividualId ? plainId(me.field(i)) : DisplayText(me.field(i));
        out += '\n';
    }

    // The other individuals are read into LookupIndividual, one at a time.
    auto lookup = [&](const std::string& idOf, std::string& line) {
        if (idOf.empty() || FindIndividual(idOf, f.lookupIndividual) != kIsamFoundEqual)
            return false;
        line = plainId(f.lookupIndividual.field(kIndividualId)) + "\t" +
               nameOf(f.lookupIndividual);
        return true;
    };

    Parents parents;
    r = FindParents(idText, parents);
    if (r < 0)
        return failed("Cannot look the parents up" + isamReason());
    std::string line;
    if (r == kIsamFoundEqual) {
        if (lookup(parents.fatherId, line))
            out += "Father: " + line + "\n";
        if (lookup(parents.motherId, line))
            out += "Mother: " + line + "\n";
    }

    std::vector<MarriageLink> marriages;
    if (MarriagesOf(idText, marriages) != 1)
        return failed("Cannot look the marriages up" + isamReason());
    std::vector<std::pair<int, std::string>> spouseLines;
    for (const MarriageLink& m : marriages)
        if (lookup(m.spouseId, line))
            spouseLines.emplace_back(ParsePosition(m.spousePos),
                                     line + "\t" + DisplayText(m.dateMarried) + "\t" +
                                         DisplayText(m.placeMarried));
    for (const std::string& l : PlaceAtPositions(std::move(spouseLines)))
        out += "Spouse: " + l + "\n";

    std::vector<ChildLink> children;
    if (ChildrenOf(idText, IsMale(sex), children) != 1)
        return failed("Cannot look the children up" + isamReason());
    std::vector<std::pair<int, std::string>> childLines;
    for (const ChildLink& c : children)
        if (lookup(c.childId, line))
            childLines.emplace_back(ParsePosition(c.childPos), line);
    for (const std::string& l : PlaceAtPositions(std::move(childLines)))
        out += "Child: " + l + "\n";

    std::vector<EventEntry> events;
    if (EventsOf(idText, events) != 1)
        return failed("Cannot look the events up" + isamReason());
    for (const EventEntry& e : events)
        out += "Event: " + DisplayText(e.tag) + "\t" + DisplayText(e.date) + "\t" +
               DisplayText(e.place) + "\n";

    std::fputs(out.c_str(), stdout);
    return s.exitCode(kExitOk);
}

int runCheck(std::span<const std::string> args)
{
    if (args.size() != 1)
        return usageError("check");
    if (!databaseExists(args[0]))
        return noDatabase(args[0]);
    TerminalMessages messages(false);
    ScopedUserMessages scope(messages);
    if (!lockFamilyForCommand(args[0], FamilyAccess::Read))
        return kExitFailed;
    std::vector<std::string> problems = CheckFamilyDatabase(args[0]);
    isamexit();
    familyLock().release();
    for (const std::string& p : problems)
        std::printf("%s\n", p.c_str());
    if (problems.empty()) {
        std::printf("ok\n");
        return kExitOk;
    }
    return kExitFailed;
}

int runReindex(std::span<const std::string> args)
{
    if (args.size() != 1)
        return usageError("reindex");
    if (!databaseExists(args[0]))
        return noDatabase(args[0]);
    Session s(args[0]);
    if (!lockFamilyForCommand(args[0], FamilyAccess::Write))
        return kExitFailed;
    // The family is rewritten from here on: its stamp goes first, so a
    // re-index stopped half-way is checked at the next open.
    (void)RemoveFamilyStamp(args[0]);
    int r = ReindexFamily();
    // The rebuilt family is checked at once, opened again read-only while
    // the lock is still held, so the next open finds it stamped and need not
    // read it.
    if (r == 1) {
        if (CloseFamily() != 1)
            return s.exitCode(failed("Closing the family database failed" + isamReason()));
        if (OpenFamilyTables(TableOpen::ReadOnly) == 1)
            (void)FindFamilyDamage();
    }
    return s.exitCode(r == 1 ? kExitOk : kExitFailed);
}

int runConvert(std::span<const std::string> args)
{
    std::vector<std::string> rest;
    bool yes = false;
    for (const std::string& a : args) {
        if (a == "--yes")
            yes = true;
        else
            rest.push_back(a);
    }
    if (rest.size() != 1)
        return usageError("convert");
    const std::string& dir = rest[0];
    if (!databaseExists(dir))
        return noDatabase(dir);
    Session s(dir, yes);
    if (!lockFamilyForCommand(dir, FamilyAccess::Write) || !OpenFamilyTablesAsFound())
        return kExitFailed;
    switch (FamilyDataLayout()) {
    case DataLayout::Current:
        std::printf("The family database is in the current layout; nothing to convert.\n");
        return s.exitCode(kExitOk);
    case DataLayout::Unknown:
        return failed(dir + ": the layout of the tables is not one this program knows");
    default:
        break;
    }
    int r = CheckDataVersion();
    return s.exitCode(r == 1 ? kExitOk : kExitFailed);
}

CommandRegistration createCmd({"create", "DIR",
                               "create a new, empty family database in DIR (made when missing)", 50,
                               runCreate});
CommandRegistration statsCmd({"stats", "DIR", "print the number of live records of each family table",
                              51, runStats});
CommandRegistration listCmd({"list", "DIR", "list every individual in name order: id, surname, name",
                             52, runList});
CommandRegistration showCmd({"show", "DIR ID",
                             "show an individual's fields, parents, spouses, children and events", 53,
                             runShow});
CommandRegistration checkCmd({"check", "DIR",
                              "check the tables, their indexes and links; print each problem, or ok", 54,
                              runCheck});
CommandRegistration reindexCmd({"reindex", "DIR",
                                "clean the ids and rebuild every index from the data files", 55,
                                runReindex});
CommandRegistration convertCmd({"convert", "DIR [--yes]",
                                "convert a 2.x or 3.x family database (asks first; --yes agrees)", 56,
                                runConvert});

}  // namespace

}  // namespace kinfold::cli
