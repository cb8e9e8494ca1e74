// Checking a family database.
#include "familycheck.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "btree/fileio.h"
#include "checkstamp.h"
#include "family.h"
#include "isam/filenames.h"
#include "isam/isam.h"
#include "reindex.h"
#include "schema.h"
#include "textout.h"

namespace kinfold::genealogy {

using namespace kinfold::isam;

namespace {

std::string withMessage(std::string text, int err)
{
    if (err != 0) {
        text += ": ";
        text += isamerrmsg(err);
    }
    return text;
}

int64_t fileSize(const std::string& path)
{
    io::FileSystem& fs = io::fileSystem();
    int h = fs.open(path, io::OpenMode::ReadOnly);
    if (h < 0)
        return -1;
    int64_t n = fs.size(h);
    fs.close(h);
    return n;
}

// Walks every live record of `db` in storage order, handing each one's
// fields to `visit` as views into the record read (valid during the call).  The
// walk stops after `limit` records, so a damaged chain of blocks can never
// keep it going.  False (with `why`) when a record cannot be read.
template <typename Visit>
bool walkRecords(ISAMDB* db, int64_t limit, Visit&& visit, std::string& why)
{
    ISAMINDEX* phys = isamindex(db, kPhysicalIndex);
    if (!phys) {
        why = withMessage("no storage-order index", isamerrno);
        return false;
    }
    int n = isamfieldcount(db);
    int r = isamfirst(db, phys);
    std::vector<char> buf;
    std::vector<char*> fields(size_t(std::max(n, 0)) + 1);
    std::vector<std::string_view> rec(size_t(std::max(n, 0)));
    int64_t count = 0;
    while (r == 1) {
        if (count++ >= limit) {
            why = "the walk over the records does not end";
            return false;
        }
        int16_t len = 0;
        if (isamreclen(db, phys, &len) != 1 || len < 0) {
            why = withMessage("a record's length cannot be read", isamerrno);
            return false;
        }
        try {
            buf.assign(size_t(len) + 2, '\0');
        } catch (const std::bad_alloc&) {
            why = "out of memory";
            return false;
        }
        if (isamread(db, phys, fields.data(), buf.data(), int(buf.size())) != 1) {
            why = withMessage("a record cannot be read", isamerrno);
            return false;
        }
        const char* end = buf.data() + buf.size();
        for (size_t i = 0; i < rec.size(); ++i) {
            rec[i] = {};
            if (fields[i] && fields[i] >= buf.data() && fields[i] < end)
                rec[i] = std::string_view(fields[i], ::strnlen(fields[i], size_t(end - fields[i])));
        }
        visit(rec);
        r = isamnext(db, phys);
    }
    if (r != kIsamAfterLast) {
        why = withMessage("stepping to the next record failed", isamerrno);
        return false;
    }
    return true;
}

bool blank(std::string_view s)
{
    return s.find_first_not_of(' ') == std::string::npos;
}

std::string shown(std::string_view id)
{
    std::string s = "\"";
    s += DisplayText(id);
    s += '"';
    return s;
}

}  // namespace

std::vector<std::string> CheckFamilyDatabase(const std::string& dir)
{
    std::vector<std::string> problems;
    isaminit();  // the application's pool; error 22 when it exists already
    std::string path = dir.empty() ? std::string("./") : dir;
    if (path.back() != '/')
        path += '/';

    // What the checks of the links need is kept, not the records: the ids of
    // the individuals and the two sides of every marriage, sorted.  The
    // links themselves are checked in a second walk over each table, so the
    // memory follows the individuals and marriages, not the data files.
    std::vector<std::string> ids;
    std::vector<std::pair<std::string, std::string>> sides;
    bool readable[kLastTable + 1] = {};
    int64_t limits[kLastTable + 1] = {};
    bool currentLayout = true;

    for (int t = kFirstTable; t <= kLastTable; ++t) {
        const TableDef& def = familyTable(t);
        std::string base = path + def.name;
        std::string name = def.name;
        auto names = buildFileNames(base);
        std::string data = names ? existingFileName(names->data) : std::string();
        if (data.empty() || !io::fileSystem().exists(data)) {
            problems.push_back(name + ": the data file is missing");
            currentLayout = false;
            continue;
        }

        TailRepair tail;
        if (!RepairDataFileTail(data, tail, true)) {
            problems.push_back(name + ": the data file cannot be read");
        } else if (tail.headerDamaged) {
            problems.push_back(name + ": the header of the data file is damaged");
        } else {
            if (tail.cut)
                problems.push_back(name + ": an incomplete record of " + std::to_string(tail.cutBytes) +
                                   " bytes at the end of the data file");
            if (tail.zeroWordInside)
                problems.push_back(name + ": a zero length word at offset " +
                                   std::to_string(tail.zeroWordAt) + " hides the records behind it");
        }

        ISAMDB* db = isamopen(base.c_str(), IsamMode::ReadOnly);
        if (!db) {
            problems.push_back(withMessage(name + ": cannot be opened", isamerrno));
            currentLayout = false;
            continue;
        }
        int fields = isamfieldcount(db);
        if (fields != def.fieldCount) {
            problems.push_back(name + ": " + std::to_string(fields) + " fields, not the " +
                               std::to_string(def.fieldCount) + " of the current layout (convert it)");
            currentLayout = false;
        }
        IsamCheckReport report = isamcheck(db);
        for (const std::string& p : report.problems)
            problems.push_back(name + ": " + p);
        // The indexes the family needs must exist; isamcheck sees only those
        // the catalogue lists.
        for (const IndexDef& d : def.indexes)
            if (!isamindex(db, d.name))
                problems.push_back(name + ": the index " + d.name + " is missing");

        int64_t size = fileSize(data);
        limits[t] = size < 0 ? 0 : size / 3 + 16;
        std::string why;
        std::vector<std::string> tableIds;
        std::vector<std::pair<std::string, std::string>> tableSides;
        bool keep = fields == def.fieldCount;  // the fields are where the layout puts them
        auto note = [&](const std::vector<std::string_view>& rec) {
            if (!keep)
                return;
            if (t == kIndividualTable)
                tableIds.emplace_back(rec[kIndividualId]);
            else if (t == kSpouseTable)
                tableSides.emplace_back(rec[kSpsIndividualId], rec[kSpouseId]);
        };
        if (walkRecords(db, limits[t], note, why)) {
            readable[t] = true;
            // One table gives each list: moved, never copied.
            if (ids.empty())
                ids = std::move(tableIds);
            else
                ids.insert(ids.end(), tableIds.begin(), tableIds.end());
            if (sides.empty())
                sides = std::move(tableSides);
            else
                sides.insert(sides.end(), tableSides.begin(), tableSides.end());
        } else {
            problems.push_back(name + ": " + why);
        }
        if (isamclose(db) != 1)
            problems.push_back(withMessage(name + ": closing failed", isamerrno));
    }

    if (!currentLayout || !readable[kIndividualTable])
        return problems;

    std::sort(ids.begin(), ids.end());
    std::sort(sides.begin(), sides.end());
    auto mustExist = [&](const char* table, const char* field, std::string_view id) {
        if (!std::binary_search(ids.begin(), ids.end(), id, std::less<>()))
            problems.push_back(std::string(table) + ": " + field + " " + shown(id) + " names no individual");
    };
    // The second walk over a table that was read whole: its records in the
    // same order, each handed to `visit`.
    auto walkAgain = [&](int t, auto&& visit) {
        if (!readable[t])
            return;
        std::string base = path + familyTable(t).name;
        ISAMDB* db = isamopen(base.c_str(), IsamMode::ReadOnly);
        if (!db)
            return;
        std::string why;
        (void)walkRecords(db, limits[t], visit, why);
        (void)isamclose(db);
    };

    walkAgain(kRelationshipTable, [&](const std::vector<std::string_view>& rec) {
        mustExist("RelatiDB", "RELINDIVIDUALID", rec[kRelIndividualId]);
        if (!blank(rec[kFatherId]))
            mustExist("RelatiDB", "FATHERID", rec[kFatherId]);
        if (!blank(rec[kMotherId]))
            mustExist("RelatiDB", "MOTHERID", rec[kMotherId]);
    });

    walkAgain(kSpouseTable, [&](const std::vector<std::string_view>& rec) {
        mustExist("SpouseDB", "SPSINDIVIDUALID", rec[kSpsIndividualId]);
        mustExist("SpouseDB", "SPOUSEID", rec[kSpouseId]);
        if (!std::binary_search(sides.begin(), sides.end(), std::pair{rec[kSpouseId], rec[kSpsIndividualId]},
                                [](const auto& a, const auto& b) {
                                    return std::string_view(a.first) != std::string_view(b.first)
                                               ? std::string_view(a.first) < std::string_view(b.first)
                                               : std::string_view(a.second) < std::string_view(b.second);
                                }))
            problems.push_back("SpouseDB: the marriage of " + shown(rec[kSpsIndividualId]) + " and " +
                               shown(rec[kSpouseId]) + " has no record from the side of " +
                               shown(rec[kSpouseId]));
    });

    walkAgain(kEventTable, [&](const std::vector<std::string_view>& rec) {
        mustExist("MscDtaDB", "MDINDIVIDUALID", rec[kMdIndividualId]);
    });

    return problems;
}

namespace {

// The folder of the family FindFamilyDamage last found sound with its tables
// open for writing; NoteFamilyFlushed stamps only that family.
std::string g_soundForWriting;

// The bounded check itself, on the open tables.
std::vector<std::string> quickCheck(FamilyDatabase& f)
{
    std::vector<std::string> problems;
    for (int t = kFirstTable; t <= kLastTable; ++t) {
        ISAMDB* db = f.tables[size_t(t)];
        if (!db)
            continue;
        const TableDef& def = familyTable(t);
        std::string name = def.name;
        for (const std::string& p : isamquickcheck(db))
            problems.push_back(name + ": " + p);
        for (const IndexDef& d : def.indexes)
            if (!isamindex(db, d.name))
                problems.push_back(name + ": the index " + d.name + " is missing");
    }
    return problems;
}

}  // namespace

std::vector<std::string> FindFamilyDamage()
{
    FamilyDatabase& f = family();
    const std::string dir = f.dbPath;
    const bool writing = !f.readOnly;
    g_soundForWriting.clear();
    bool allOpen = true;
    for (int t = kFirstTable; t <= kLastTable; ++t)
        allOpen = allOpen && f.tables[size_t(t)];

    // Files that are still the ones that passed need not be read again.  A
    // family about to be written loses its stamp first (see checkstamp.h).
    std::optional<FamilyStamp> before = allOpen ? TakeFamilyStamp(dir) : std::nullopt;
    const bool unchanged = before && FamilyStampMatches(*before);
    std::vector<std::string> problems;
    if (!unchanged)
        problems = quickCheck(f);
    if (!problems.empty()) {
        (void)RemoveFamilyStamp(dir);
    } else if (writing) {
        if (RemoveFamilyStamp(dir))
            g_soundForWriting = dir;
    } else if (before && !unchanged) {
        // Stamped only when nothing changed while the files were read.
        if (TakeFamilyStamp(dir) == before)
            (void)WriteFamilyStamp(*before);
    }
    isamerrno = kIsamOk;
    return problems;
}

void NoteFamilyFlushed()
{
    std::string dir = DBPath();
    if (g_soundForWriting.empty() || g_soundForWriting != dir)
        return;
    g_soundForWriting.clear();
    if (std::optional<FamilyStamp> now = TakeFamilyStamp(dir))
        (void)WriteFamilyStamp(*now);
}

void ForgetSoundFamily()
{
    g_soundForWriting.clear();
}

std::string FamilyDamageText(const std::string& dir, const std::vector<std::string>& problems)
{
    std::string d = dir;
    while (d.size() > 1 && d.back() == '/')
        d.pop_back();
    std::string text = "The family database in " + d +
                       " is damaged: its indexes do not match its data files (a program was stopped "
                       "while it wrote).";
    constexpr size_t kShown = 5;
    for (size_t i = 0; i < problems.size() && i < kShown; ++i)
        text += "\n" + problems[i];
    if (problems.size() > kShown)
        text += "\n(" + std::to_string(problems.size() - kShown) + " more)";
    text += "\nRe-Index rebuilds the indexes from the data files; nothing stored is lost.";
    return text;
}

}  // namespace kinfold::genealogy
