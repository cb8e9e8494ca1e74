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
