// kinfold-cli import and export: GEDCOM files into and out of a family
// database.
#include "command.h"
#include "familysession.h"
#include "progressline.h"

#include "gedcom/export.h"
#include "gedcom/import.h"
#include "genealogy/family.h"
#include "genealogy/individualid.h"
#include "genealogy/queries.h"
#include "genealogy/strings.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>

namespace kinfold::cli {

namespace {

using namespace kinfold::genealogy;

// Carries GEDCOM data into and out of a family database. Both commands check their arguments
// before they open a FamilySession, refuse a damaged family, and keep the ProgressLine in an inner
// block so that it is gone before any result is printed. Import flushes the tables before it
// reports a count; export reads either everybody or the tree of one individual. Counts go to
// stdout and reasons to stderr.
void printMessage(int id)
{
    std::string_view text = LoadString(id);
    // A string_view need not end in a null character, so the length is passed as the precision.
    std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
}

// isamflush of every open table: true when all of them are on the disk.
bool flushFamily()
{
    bool ok = true;
    int16_t first = 0;
    for (isam::ISAMDB* db : family().tables)
        if (db && isam::isamflush(db) != 1) {
            // Only the first failure's code is kept, but the loop goes on so that the other tables
            // still reach the disk.
            if (ok)
                first = isam::isamerrno;
            ok = false;
        }
    // A later flush may have changed isamerrno, so the first failure is put back for the caller's
    // message. When every flush worked this sets it to 0.
    isam::isamerrno = first;
    return ok;
}

int runImport(std::span<const std::string> args)
{
    if (args.size() != 2)
        return usageError("import");
    FamilySession session(args[0]);
    if (!session.open(FamilyAccess::Write) || session.refuseDamaged("import"))
        return kExitFailed;
    gedcom::ImportResult r;
    {
        ProgressLine progress("import");
        r = gedcom::ImportGedcom(family(), args[1], progress);
    }
    // What the import stored is on the disk before anything is said of it.
    if (!flushFamily()) {
        // The flush is tried whatever the import's own result was, so this failure is reported
        // ahead of r.message and the counts.
        std::fprintf(stderr, "the imported records could not be written to the disk: %s\n",
                     isam::isamerrmsg(isam::isamerrno));
        printMessage(kMsgImportAborted);
        return kExitFailed;
    }
    // For these three messages no count is printed, only the reason and the notice that the import
    // was aborted.
    if (r.message == kMsgNoGedcomFile || r.message == kMsgNoCrossReference || r.message == kMsgNotGedcom) {
        printMessage(r.message);
        printMessage(kMsgImportAborted);
        return kExitFailed;
    }
    std::printf("imported %llu individuals, %llu families\n", static_cast<unsigned long long>(r.individuals),
                static_cast<unsigned long long>(r.families));
    // Keeps the count ahead of the report lines, which go to the other stream.
    std::fflush(stdout);
    // What was not stored, after the count of what was.
    for (const std::string& line : gedcom::ImportReport(r))
        std::fprintf(stderr, "%s\n", line.c_str());
    if (r.result == 1) {
        // A family found sound at open and written only by the import is
        // stamped once it is closed, so the next open need not read it again.
        if (session.close())
            NoteFamilyFlushed();
        return kExitOk;
    }
    if (r.cancelled)
        std::fprintf(stderr, "import cancelled\n");
    // Reached after the count was printed: an import can store individuals and still exit with
    // failure, as it does for a file without TRLR.
    std::fprintf(stderr, "%s\n", gedcom::ImportEndText(r).c_str());
    return kExitFailed;
}

int runExport(std::span<const std::string> args)
{
    if (args.size() < 2)
        return usageError("export");
    std::optional<IndividualId> from;
    // Stays in force when --from is given without --generations.
    unsigned limit = gedcom::kAllGenerations;
    bool haveGenerations = false;
    for (size_t i = 2; i < args.size(); ++i) {
        // An option that is repeated, or that stands last without its value, fails these tests and
        // ends in the usage error below.
        if (args[i] == "--from" && i + 1 < args.size() && !from) {
            from = ParseIdArgument(args[++i]);
            if (!from)
                return usageError("export");
        } else if (args[i] == "--generations" && i + 1 < args.size() && !haveGenerations) {
            const std::string& n = args[++i];
            unsigned v = 0;
            auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
            // The whole text must be a number from 1 to 65535. For "3x" from_chars reads 3 but
            // stops at the x, so end is not the end of the text and the argument is refused.
            if (ec != std::errc() || end != n.data() + n.size() || v == 0 || v > 65535)
                return usageError("export");
            limit = v;
            haveGenerations = true;
        } else {
            return usageError("export");
        }
    }
    // Generations are counted back from one individual, so a limit means nothing when everybody is
    // exported.
    if (haveGenerations && !from)
        return usageError("export");
    FamilySession session(args[0]);
    // A damaged family would give a file that silently lacks individuals.
    if (!session.open(FamilyAccess::Read) || session.refuseDamaged("export"))
        return kExitFailed;
    // The submitter the file names: the family's directory.
    std::string submitter = std::filesystem::path(args[0]).lexically_normal().filename().string();
    // A path with a trailing slash has an empty filename: "data/smith/" gives "" above, and its
    // parent path "data/smith" then gives "smith".
    if (submitter.empty())
        submitter = std::filesystem::path(args[0]).lexically_normal().parent_path().filename().string();
    gedcom::ExportResult r;
    {
        ProgressLine progress("export");
        if (from) {
            std::string id = FormatIndividualId(*from);
            // The individual is looked up before the export function is called, so an unknown id
            // ends the command before the output file name is used.
            if (FindIndividual(id, family().lookupIndividual) != 2) {
                std::fprintf(stderr, "no individual with id %d\n", int(*from));
                return kExitFailed;
            }
            r = gedcom::ExportFamilyTree(family(), args[1], id, limit, progress, submitter);
        } else {
            r = gedcom::ExportAll(family(), args[1], progress, submitter);
        }
    }
    if (r.result == 1) {
        std::printf("exported %llu individuals, %llu families\n", static_cast<unsigned long long>(r.individuals),
                    static_cast<unsigned long long>(r.families));
        return kExitOk;
    }
    // The abort message takes precedence; r.error is printed only when the result carries another
    // message.
    if (r.message == kMsgExportAborted)
        printMessage(kMsgExportAborted);
    else if (!r.error.empty())
        std::fprintf(stderr, "%s\n", r.error.c_str());
    return kExitFailed;
}

CommandRegistration importCmd({"import", "DIR FILE",
                               "read a GEDCOM file into the family database (exit 1 when it has no TRLR)", 60,
                               runImport});
CommandRegistration exportCmd({"export", "DIR FILE [--from ID [--generations N]]",
                               "write every individual, or ID's family tree N generations back, as GEDCOM",
                               61, runExport});

}  // namespace

}  // namespace kinfold::cli
