// kinfold-cli and the durability of a family: one writer at a time (another
// program holding the family, a killed holder), commands that only read
// change no byte and work on a read-only copy, SIGTERM stops an import in
// order, and a family left damaged by a killed import is said so, refused for
// export, and mended by reindex without losing what was there before.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "../support/child_process.h"
#include "../support/cli_run.h"
#include "../support/family_fixture.h"
#include "../support/recording_messages.h"
#include "genealogy/familylock.h"

using namespace kinfold::genealogy;
using namespace kinfold::test;
namespace isam = kinfold::isam;

namespace {

std::string q(const std::string& s)
{
    return shellQuote(s);
}

// Every file of a directory: its bytes and its modification time.
std::map<std::string, std::pair<std::string, int64_t>> filesOf(const std::string& dir)
{
    std::map<std::string, std::pair<std::string, int64_t>> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        out[e.path().filename().string()] = {readBytes(e.path().string()),
                                             int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return out;
}

// A family of `n` individuals named "Before N", with a few links.
void buildFamily(const std::string& dir, int n)
{
    RecordingMessages messages;
    ScopedUserMessages scope(messages);
    FamilyBuilder b(dir);
    ASSERT_TRUE(b.open());
    for (int i = 0; i < n; ++i)
        ASSERT_TRUE(b.individual(i, "Before", std::to_string(i), i % 2 ? "F" : "M"));
    ASSERT_TRUE(b.parents(2, 0, 1));
    ASSERT_TRUE(b.marriage(0, 1, "1900", "London", 0, 0));
    b.close();
    ASSERT_EQ(isam::isamexit(), 1);
}

// A GEDCOM file of `n` individuals in couples with one child each.
std::string writeGedcom(const std::string& path, int n)
{
    std::string g = "0 HEAD\r\n1 CHAR UTF-8\r\n";
    for (int i = 1; i <= n; ++i)
        g += "0 @I" + std::to_string(i) + "@ INDI\r\n1 NAME Imported" + std::to_string(i) + " /Family" +
             std::to_string(i % 97) + "/\r\n1 SEX " + (i % 2 ? "M" : "F") + "\r\n1 BIRT\r\n2 DATE " +
             std::to_string(1700 + i % 300) + "\r\n2 PLAC Town " + std::to_string(i % 31) + "\r\n";
    for (int f = 1; 3 * f <= n; ++f)
        g += "0 @F" + std::to_string(f) + "@ FAM\r\n1 HUSB @I" + std::to_string(3 * f - 2) +
             "@\r\n1 WIFE @I" + std::to_string(3 * f - 1) + "@\r\n1 CHIL @I" + std::to_string(3 * f) +
             "@\r\n";
    g += "0 TRLR\r\n";
    writeBytes(path, g);
    return path;
}

// A number printed by the command, after `label` ("imported ").
long numberAfter(const std::string& text, const std::string& label)
{
    auto at = text.find(label);
    return at == std::string::npos ? -1 : std::stol(text.substr(at + label.size()));
}

int64_t sizeOf(const std::string& path)
{
    std::error_code ec;
    auto n = std::filesystem::file_size(path, ec);
    return ec ? -1 : int64_t(n);
}

}  // namespace

// Another program holds the family: exclusively (the desktop program), or
// shared (a reader).  Writers are refused against both, readers only against
// the exclusive holder; a refusal says why and touches nothing.
TEST(CliDurability, OneWriterPerFamily)
{
    TempDir t;
    std::string dir = t.subdir("family");
    buildFamily(dir, 4);
    std::string ged = writeGedcom(t / "in.ged", 3);
    std::string inUse = "The family database in " + t.path() + "/family is open in another Kinfold program.";
    struct Command {
        const char* name;
        std::string args;
        bool writes;
    } commands[] = {
        {"import", "import " + q(dir) + " " + q(ged), true},
        {"reindex", "reindex " + q(dir), true},
        {"convert", "convert " + q(dir) + " --yes", true},
        {"list", "list " + q(dir), false},
        {"show", "show " + q(dir) + " 1", false},
        {"stats", "stats " + q(dir), false},
        {"check", "check " + q(dir), false},
        {"export", "export " + q(dir) + " " + q(t / "out.ged"), false},
    };
    for (FamilyAccess held : {FamilyAccess::Write, FamilyAccess::Read}) {
        for (const Command& c : commands) {
            SCOPED_TRACE(std::string(c.name) +
                         (held == FamilyAccess::Write ? ", held to write" : ", held to read"));
            // The holder opens the family through the core, as the desktop
            // program does.
            RecordingMessages messages;
            ScopedUserMessages scope(messages);
            SetDBPath(dir);
            ASSERT_EQ(OpenLockedFamily(held), FamilyOpen::Opened);
            const auto before = filesOf(dir);
            CliResult r = runCli(c.args);
            bool refused = c.writes || held == FamilyAccess::Write;
            if (refused) {
                EXPECT_EQ(r.exitCode, 1);
                EXPECT_EQ(r.err, inUse + "\n");
                EXPECT_EQ(r.out, "");
            } else {
                EXPECT_EQ(r.exitCode, 0) << r.err;
            }
            EXPECT_EQ(filesOf(dir), before);
            CloseFamily();
            familyLock().release();
            ASSERT_EQ(isam::isamexit(), 1);
        }
    }
}

TEST(CliDurability, AKilledHolderFreesTheFamily)
{
    TempDir t;
    std::string dir = t.subdir("family");
    buildFamily(dir, 4);
    std::string ged = writeGedcom(t / "in.ged", 3);
    // The holder: kinfold-cli's own import, stopped (SIGSTOP) while it holds
    // the family, then killed.
    ChildProcess holder(KINFOLD_CLI, {"import", dir, writeGedcom(t / "big.ged", 4000)});
    ASSERT_TRUE(waitUntil([&] { return sizeOf(dir + "/CROSSREF.DB") > 0; }, 60));
    holder.signal(SIGSTOP);
    CliResult r = runCli("import " + q(dir) + " " + q(ged));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("is open in another Kinfold program."), std::string::npos) << r.err;
    holder.signal(SIGKILL);
    ChildEnd end = holder.wait();
    EXPECT_EQ(end.signal, SIGKILL);
    r = runCli("reindex " + q(dir));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = runCli("import " + q(dir) + " " + q(ged));
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// The commands that only read open every file read-only: they work on a
// copy of the family that may not be written, and no byte or modification
// time of it changes.
TEST(CliDurability, ReadOnlyCommandsChangeNoByteAndWorkOnAReadOnlyCopy)
{
    TempDir t;
    std::string dir = t.subdir("family");
    buildFamily(dir, 30);
    const std::string d = t.path() + "/family";
    std::string commands[] = {
        "check " + q(d),
        "stats " + q(d),
        "list " + q(d),
        "show " + q(d) + " 0",
        "relationship " + q(d) + " 0 2",
        "export " + q(d) + " " + q(t / "out.ged"),
        "dump " + q(d + "/INDIVIDB.DB"),
        "table-dump " + q(d + "/IndiviDB"),
        "table-dump " + q(d + "/RelatiDB") + " FathrIdv",
        "table-check " + q(d + "/SpouseDB"),
        "idx-dump " + q(d + "/INDIVIDB.IDX"),
    };
    for (const auto& e : std::filesystem::directory_iterator(d))
        ::chmod(e.path().c_str(), 0444);
    ::chmod(d.c_str(), 0555);
    const auto before = filesOf(d);
    for (const std::string& c : commands) {
        SCOPED_TRACE(c);
        CliResult r = runCli(c);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(filesOf(d), before);
    }
    ::chmod(d.c_str(), 0755);
}

// SIGTERM in the middle of an import: the import stops as Ctrl-C stops it,
// the family is closed in order, and the command exits 1.  Afterwards the
// family checks clean and holds every individual the import said it stored.
TEST(CliDurability, SigtermStopsAnImportInOrder)
{
    TempDir t;
    std::string dir = t.subdir("family");
    buildFamily(dir, 5);
    std::string ged = writeGedcom(t / "in.ged", 5000);
    int64_t start = sizeOf(dir + "/INDIVIDB.DB");
    ChildProcess cli(KINFOLD_CLI, {"import", dir, ged});
    ASSERT_TRUE(waitUntil([&] { return sizeOf(dir + "/INDIVIDB.DB") > start; }, 60));
    cli.signal(SIGTERM);
    ChildEnd end = cli.wait();
    ASSERT_TRUE(end.exited) << "signal " << end.signal;
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_NE(end.err.find("import cancelled"), std::string::npos) << end.err;
    EXPECT_NE(end.err.find("stopped by signal 15"), std::string::npos) << end.err;
    long imported = numberAfter(end.out, "imported ");
    EXPECT_GT(imported, 0);
    EXPECT_LT(imported, 5000);

    CliResult r = runCli("check " + q(dir));
    EXPECT_EQ(r.out, "ok\n") << r.err;
    r = runCli("stats " + q(dir));
    EXPECT_EQ(numberAfter(r.out, "IndiviDB "), 5 + imported) << r.out;
    r = runCli("list " + q(dir));
    EXPECT_EQ(r.err, "") << "no damage found at open";
}

// SIGKILL in the middle of an import leaves keys in memory that never
// reached the disk.  The next command says so and points at reindex; export
// is refused with the reason; reindex mends the family, and everything that
// was there before the import is still there.
TEST(CliDurability, AFamilyLeftByAKilledImportIsFoundDamagedAndMended)
{
    TempDir t;
    std::string dir = t.subdir("family");
    buildFamily(dir, 8);
    std::string ged = writeGedcom(t / "in.ged", 5000);
    int64_t start = sizeOf(dir + "/INDIVIDB.DB");
    ChildProcess cli(KINFOLD_CLI, {"import", dir, ged});
    ASSERT_TRUE(waitUntil([&] { return sizeOf(dir + "/INDIVIDB.DB") > start + 2000; }, 60));
    cli.signal(SIGKILL);
    ASSERT_EQ(cli.wait().signal, SIGKILL);

    CliResult r = runCli("list " + q(dir));
    EXPECT_NE(r.err.find("is damaged"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Run kinfold-cli reindex " + dir), std::string::npos) << r.err;
    r = runCli("export " + q(dir) + " " + q(t / "out.ged"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("kinfold-cli export: refused."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("is damaged"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(t / "out.ged"));
    EXPECT_NE(runCli("check " + q(dir)).exitCode, 0);

    r = runCli("reindex " + q(dir));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    r = runCli("check " + q(dir));
    EXPECT_EQ(r.out, "ok\n") << r.err;
    for (int i = 0; i < 8; ++i) {
        r = runCli("show " + q(dir) + " " + std::to_string(i));
        EXPECT_NE(r.out.find("NAME: " + std::to_string(i) + "\n"), std::string::npos) << r.out;
    }
    r = runCli("export " + q(dir) + " " + q(t / "out.ged"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
}
