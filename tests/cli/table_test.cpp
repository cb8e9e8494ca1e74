// kinfold-cli table-check and table-dump on databases built here.
#include "../isam/isamtestutil.h"

#include "../support/cli_run.h"

#include <filesystem>
#include <fstream>

namespace kinfold::isam::test {
namespace {

using kinfold::test::runCli;
using kinfold::test::shellQuote;

// Each test calls build() for a fresh two-record database under m_dir, then runs kinfold-cli on
// its base path and judges the exit code, stdout and stderr.
class CmdTable : public IsamTest {
protected:
    // People with a tab and a backslash in their notes, and an index by name.
    std::string build()
    {
        // The base carries no extension; the index file made from it is PEOPLE.IDX, in upper case.
        std::string base = m_dir / "People";
        ISAMDB* db = isamcreate(base.c_str(), 512, CList{"SURNAME", "NAME", "AGE,I", "NOTE"});
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
        // return a string.
        EXPECT_NE(db, nullptr);
        EXPECT_EQ(isamaddindex(db, "ByName", CList{"SURNAME", "NAME"}), 1);
        int16_t ages[] = {40, -3};
        // AGE is handed over as a pointer to an int16_t, not as text, so ages must live until
        // isamadd returns; nullptr ends the list.
        const char* r1[] = {"Smith", "Ann", reinterpret_cast<const char*>(&ages[0]), "a\tb\\c", nullptr};
        const char* r2[] = {"Jones", "Bob", reinterpret_cast<const char*>(&ages[1]), "line\nbreak", nullptr};
        // Smith goes in before Jones, so storage order and name order differ and the dump can tell
        // them apart.
        EXPECT_EQ(isamadd(db, nullptr, r1), 1);
        EXPECT_EQ(isamadd(db, nullptr, r2), 1);
        EXPECT_EQ(isamclose(db), 1);
        return base;
    }
};

TEST_F(CmdTable, DumpListsRecordsInTheOrderOfAnIndex)
{
    std::string base = build();
    // The data start is 4 + 24 = 28; the first record has 6 + 4 + 2 + 6 bytes.
    const std::string smith = "@28\tSmith\tAnn\t40\ta\\tb\\\\c\n";
    // Jones starts 20 bytes after Smith: the 18 bytes of fields and 2 more. Tabs, newlines and
    // backslashes in values are escaped, so a record stays on one line.
    const std::string jones = "@48\tJones\tBob\t-3\tline\\nbreak\n";
    // No index name gives the same order as 'Physical Index', and "byname" finds ByName whatever
    // its case.
    struct Case {
        std::string args;
        std::string out;
    } cases[] = {
        {shellQuote(base), smith + jones},
        {shellQuote(base) + " 'Physical Index'", smith + jones},
        {shellQuote(base) + " byname", jones + smith},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = runCli("table-dump " + c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    auto r = runCli("table-dump " + shellQuote(base) + " NoSuchIndex");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Unknown index name"), std::string::npos) << r.err;
}

TEST_F(CmdTable, CheckSaysOkOrListsTheProblems)
{
    std::string base = build();
    auto r = runCli("table-check " + shellQuote(base));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ok\n");

    // The index file gone: the database opens without it, which is a problem.
    std::filesystem::remove(m_dir / "PEOPLE.IDX");
    r = runCli("table-check " + shellQuote(base));
    EXPECT_EQ(r.exitCode, 1);
    // Problems are the result of the check and go to stdout, whereas the unknown index name above
    // is reported on stderr.
    EXPECT_NE(r.out.find("Isam index file possibly corrupted"), std::string::npos) << r.out;
    // Both commands only read: no index file was made.
    EXPECT_FALSE(std::filesystem::exists(m_dir / "PEOPLE.IDX"));
    // Without an index name the dump still succeeds when the index file is gone.
    r = runCli("table-dump " + shellQuote(base));
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

TEST_F(CmdTable, UsageAndMissingFiles)
{
    // Exit code 2 means the wrong number of arguments; 1 means the arguments fit the usage but the
    // base could not be used.
    struct Case {
        std::string args;
        int exit;
    } cases[] = {
        {"table-check", 2},
        {"table-check a b", 2},
        {"table-dump", 2},
        {"table-dump a b c", 2},
        {"table-check " + shellQuote(m_dir / "none"), 1},
        {"table-dump " + shellQuote(m_dir / "none"), 1},
        {"table-check " + shellQuote(m_dir / "toolongname"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(runCli(c.args).exitCode, c.exit);
    }
    auto help = runCli("--help");
    EXPECT_NE(help.out.find("table-check BASE"), std::string::npos);
    EXPECT_NE(help.out.find("table-dump BASE [INDEX]"), std::string::npos);
}

}  // namespace
}  // namespace kinfold::isam::test
