// kinfold-cli generate: the same bytes for the same seed, files that import
// cleanly into a new family, usage errors and a full disk.
#include "../support/cli_run.h"
#include "../support/tempdir.h"

#include <gtest/gtest.h>

#include <string>

using kinfold::test::runCli;
using kinfold::test::shellQuote;
using kinfold::test::TempDir;

TEST(CliGenerate, SameSeedSameBytesOtherSeedOtherBytes)
{
    auto a = runCli("generate 300 --seed 11");
    ASSERT_EQ(a.exitCode, 0) << a.err;
    EXPECT_EQ(a.err, "");
    EXPECT_EQ(runCli("generate 300 --seed 11").out, a.out);
    EXPECT_EQ(runCli("generate --seed 11 300").out, a.out);
    EXPECT_NE(runCli("generate 300 --seed 12").out, a.out);
    EXPECT_EQ(runCli("generate 300").out, runCli("generate 300 --seed 1").out);
}

namespace {

// True when stderr is empty or one "Not stored: ..." line that names only
// OCCU and the vital events marked "Y".
bool onlyExpectedLosses(const std::string& err)
{
    if (err.empty())
        return true;
    const std::string head = "Not stored: ";
    if (err.rfind(head, 0) != 0 || err.back() != '\n' || err.find('\n') != err.size() - 1)
        return false;
    std::string list = err.substr(head.size(), err.size() - head.size() - 1);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(", ", start);
        std::string item = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string kind = item.substr(0, item.rfind(' '));
        if (kind != "OCCU" && kind != "BIRT Y" && kind != "CHR Y" && kind != "DEAT Y" && kind != "BURI Y")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    return true;
}

}  // namespace

// Each file imports completely into a new family with every individual it
// holds, and the family's own check finds nothing wrong; the smallest files
// are still a header and a trailer.
TEST(CliGenerate, ImportsCleanlyIntoANewFamily)
{
    struct Case {
        int individuals;
        int seed;
    } cases[] = {{0, 1}, {1, 1}, {2, 3}, {250, 1}, {250, 42}};
    for (const Case& c : cases) {
        SCOPED_TRACE("generate " + std::to_string(c.individuals) + " --seed " + std::to_string(c.seed));
        TempDir tmp;
        ASSERT_FALSE(tmp.path().empty());
        std::string file = tmp / "family.ged", db = tmp / "family";
        auto r = runCli("generate " + std::to_string(c.individuals) + " --seed " + std::to_string(c.seed) +
                        " >" + shellQuote(file));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(runCli("create " + shellQuote(db)).exitCode, 0);

        r = runCli("import " + shellQuote(db) + " " + shellQuote(file));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The family tables have no place for an occupation, nor for a vital
        // event known only to have happened ("1 DEAT Y" without a date or
        // place): the import reports those, and nothing else may be lost.
        EXPECT_TRUE(onlyExpectedLosses(r.err)) << r.err;
        std::string expected = "imported " + std::to_string(c.individuals) + " individuals, ";
        EXPECT_EQ(r.out.rfind(expected, 0), 0u) << r.out;

        r = runCli("check " + shellQuote(db));
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "ok\n");
        r = runCli("stats " + shellQuote(db));
        EXPECT_EQ(r.out.rfind("IndiviDB " + std::to_string(c.individuals) + "\n", 0), 0u) << r.out;
        if (c.individuals >= 250) {
            // Marriages, children and further events came through.
            for (const char* table : {"RelatiDB 0\n", "SpouseDB 0\n", "MscDtaDB 0\n"})
                EXPECT_EQ(r.out.find(table), std::string::npos) << r.out;
        }
    }
}

TEST(CliGenerate, UsageErrors)
{
    for (const char* args :
         {"generate", "generate x", "generate 10 --seed", "generate 10 --seed -1",
          "generate 10 --seed 1 --seed 2", "generate 10 11", "generate -5", "generate 1e3"}) {
        SCOPED_TRACE(args);
        auto r = runCli(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("usage: kinfold-cli generate N [--seed S]"), std::string::npos) << r.err;
    }
    EXPECT_NE(runCli("--help").out.find("generate N [--seed S]"), std::string::npos);
}

TEST(CliGenerate, AFullDiskIsAFailure)
{
    auto r = runCli("generate 2000 >/dev/full");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
}
