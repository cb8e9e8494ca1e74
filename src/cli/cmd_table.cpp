// kinfold-cli table-check BASE and table-dump BASE [INDEX]: one ISAM
// database (a ".DB" and ".IDX" pair named by its base name), checked or
// listed in the order of one of its indexes.  Neither changes a record.
#include "command.h"

#include "isam/isam.h"
#include "isam/isamerr.h"
#include "isam/isamtools.h"
#include "isam/recordtext.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kinfold::cli {

namespace {

// Writes by length rather than as a C string, so a zero byte inside a line does not cut it short.
void emit(const std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// Reports the current value of isamerrno, so call it before any further isam call, isamclose
// included, can replace that value.
int failed(std::string_view command, const std::string& base)
{
    // Rows already printed are pushed out first, so they come before the message when both streams
    // go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "kinfold-cli %.*s: %s: %s\n", int(command.size()), command.data(), base.c_str(),
                 isam::isamerrmsg(isam::isamerrno));
    return kExitFailed;
}

// Opens the database for a command; nullptr after reporting the failure.
// `indexReason` receives why the index file is not in use (0 when it is).
isam::ISAMDB* openForCommand(std::string_view command, const std::string& base, int& indexReason)
{
    if (isam::isaminit() != 1)
        return failed(command, base), nullptr;
    // Both commands only read: the files are opened read-only.
    isam::ISAMDB* db = isam::isamopen(base.c_str(), isam::IsamMode::ReadOnly);
    if (!db)
        return failed(command, base), nullptr;
    // A successful open can still leave a reason here, meaning that the index file is not in use.
    // It is copied at once, before later isam calls can change it.
    indexReason = isam::isamerrno;
    return db;
}

int runTableCheck(std::span<const std::string> args)
{
    if (args.size() != 1)
        return usageError("table-check");
    const std::string& base = args[0];
    int indexReason = 0;
    isam::ISAMDB* db = openForCommand("table-check", base, indexReason);
    if (!db)
        return kExitFailed;
    isam::IsamCheckReport report = isam::isamcheck(db);
    // An unusable index file goes to the head of the list, so it is printed first and makes the
    // command fail even when isamcheck found nothing.
    if (indexReason != 0)
        report.problems.insert(report.problems.begin(), std::string("index file: cannot be used: ") +
                                                            isam::isamerrmsg(indexReason));
    (void)isam::isamclose(db);
    for (const std::string& p : report.problems)
        emit(p);
    if (report.problems.empty())
        emit("ok");
    // Unlisted free blocks are a note and not a problem: a table with nothing else to report still
    // prints "ok" and exits with 0.
    if (report.unlistedFreeBlocks > 0)
        std::fprintf(stderr, "note: %d free blocks (%lld bytes) are not in the free-space map\n",
                     report.unlistedFreeBlocks, static_cast<long long>(report.unlistedFreeBytes));
    return report.problems.empty() ? kExitOk : kExitFailed;
}

int runTableDump(std::span<const std::string> args)
{
    if (args.empty() || args.size() > 2)
        return usageError("table-dump");
    const std::string& base = args[0];
    std::string indexName = args.size() == 2 ? args[1] : std::string(isam::kPhysicalIndexName);
    int indexReason = 0;
    isam::ISAMDB* db = openForCommand("table-dump", base, indexReason);
    if (!db)
        return kExitFailed;
    int status = kExitOk;
    // The field list and the index are both needed to print a record; if either is null the dump
    // fails before reading, yet still reaches isamclose below.
    const isam::FieldList* fields = isam::isamfieldlist(db);
    isam::ISAMINDEX* index = isam::isamindex(db, indexName.c_str());
    if (!index || !fields) {
        status = failed("table-dump", base);
    } else {
        std::vector<char*> pointers(std::size_t(fields->fieldCount()) + 1);
        std::vector<char> buffer;
        // rc steers the loop: 1 means a record is current, -1 a failure, and any other value ends
        // the listing normally. The failures inside the loop set -1 themselves to share the report
        // below it.
        int rc = isam::isamfirst(db, index);
        while (rc == 1) {
            uint32_t address = 0;
            int16_t length = 0;
            if (isam::isamrecaddr(db, index, &address) != 1 || isam::isamreclen(db, index, &length) != 1) {
                rc = -1;
                break;
            }
            // The buffer is sized anew for each record, with one zeroed byte beyond it: a length
            // of 40 gives 41 bytes, and 41 is also the size passed to isamread.
            buffer.assign(std::size_t(length) + 1, 0);
            if (isam::isamread(db, index, pointers.data(), buffer.data(), int(buffer.size())) != 1) {
                rc = -1;
                break;
            }
            // Each row starts with the record's address, so a record at 512 begins with "@512" and
            // a tab.
            emit("@" + std::to_string(address) + "\t" + isam::recordText(*fields, pointers));
            rc = isam::isamnext(db, index);
        }
        // This must come before isamclose, while isamerrno still belongs to the failed call. Rows
        // printed up to then stay in the output.
        if (rc == -1)
            status = failed("table-dump", base);
    }
    (void)isam::isamclose(db);
    return status;
}

const CommandRegistration kTableCheck({
    .name = "table-check",
    .usage = "BASE",
    .summary = "check one database (BASE.DB and BASE.IDX): its indexes, free-space map and index file",
    .order = 30,
    .run = runTableCheck,
});

const CommandRegistration kTableDump({
    .name = "table-dump",
    .usage = "BASE [INDEX]",
    .summary = "print the records of one database in the order of an index (default \"Physical Index\")",
    .order = 31,
    .run = runTableDump,
});

}  // namespace

}  // namespace kinfold::cli
