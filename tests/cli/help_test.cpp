// The command-line front end: help and usage errors.
#include "../support/cli_run.h"

#include <gtest/gtest.h>

using kinfold::test::runCli;

TEST(CliHelp, ListsCommandsAndExitsZero)
{
    auto r = runCli("--help");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("usage: kinfold-cli COMMAND"), std::string::npos);
}

TEST(CliHelp, UnknownCommandIsAUsageError)
{
    auto r = runCli("no-such-command");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("unknown command"), std::string::npos);
}

TEST(CliHelp, NoArgumentsIsAUsageError)
{
    EXPECT_EQ(runCli("").exitCode, 2);
}

// Every command is in the program's image and registered before main runs:
// --help lists each one, and each called without its arguments answers with
// its own usage line and exit status 2.
TEST(CliHelp, EveryCommandIsListedAndAnswersWithItsOwnUsage)
{
    const char* const names[] = {"dump",   "table-check",  "table-dump", "idx-dump", "create",  "stats",
                                 "list",   "show",         "check",      "reindex",  "convert", "import",
                                 "export", "relationship", "generate",   "view",     "link",    "unlink",
                                 "move",   "add",          "print",      "set",      "delete",  "event"};
    std::string help = runCli("--help").out;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_NE(help.find(std::string("\n  ") + name + " "), std::string::npos);
        auto r = runCli(name);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind(std::string("usage: kinfold-cli ") + name + " ", 0), 0u) << r.err;
    }
}
