// kinfold-cli import, export and relationship from end to end.
#include "../support/cli_run.h"
#include "../support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using kinfold::test::runCli;
using kinfold::test::shellQuote;
using kinfold::test::TempDir;

namespace {

// Import numbers the individuals in file order from 0, so I1 to I5 become ids 0 to 4 in the tests
// below. Eve belongs to no family, which makes her the person without a common ancestor. The DIV
// event stands under John, not under the family.
const char* const kSmallFile =
    "0 HEAD\r\n1 CHAR UTF-8\r\n"
    "0 @I1@ INDI\r\n1 NAME John /Smith/\r\n1 SEX M\r\n1 DIV\r\n2 DATE 1930\r\n"
    "0 @I2@ INDI\r\n1 NAME Mary /Jones/\r\n1 SEX F\r\n"
    "0 @I3@ INDI\r\n1 NAME Ann /Smith/\r\n1 SEX F\r\n"
    "0 @I4@ INDI\r\n1 NAME Bob /Smith/\r\n1 SEX M\r\n"
    "0 @I5@ INDI\r\n1 NAME Eve /Stray/\r\n1 SEX F\r\n"
    "0 @F1@ FAM\r\n1 HUSB @I1@\r\n1 WIFE @I2@\r\n1 CHIL @I3@\r\n1 CHIL @I4@\r\n"
    "0 TRLR\r\n";

// GoogleTest builds a new fixture object for each test, so each one starts with its own directory
// and an empty family made by the create command. Nothing imported in one test is seen by another.
class CliGedcomTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = m_tmp.path();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no command runs on a
        // family that was not created.
        ASSERT_FALSE(m_dir.empty()) << "no temporary directory";
        m_db = m_dir + "/family";
        auto r = runCli("create " + shellQuote(m_db));
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // Binary mode keeps the line ends as given, CRLF or LF. The path is returned so that the call
    // can stand inside a command line.
    std::string write(const std::string& name, const std::string& text)
    {
        std::string path = m_dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    }
    // Reads in blocks and appends the count fread returned, so a short last block adds no stray
    // bytes. A file that cannot be opened gives an empty string, which then fails the text
    // comparisons.
    std::string read(const std::string& path)
    {
        std::string s;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                s.append(buf, n);
            std::fclose(f);
        }
        return s;
    }
    kinfold::test::CliResult cli(const std::string& args) { return runCli(args); }

    TempDir m_tmp;
    std::string m_dir, m_db;
};

}  // namespace

TEST_F(CliGedcomTest, ImportExportAndRelationship)
{
    auto r = cli("import " + shellQuote(m_db) + " " + shellQuote(write("in.ged", kSmallFile)));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "imported 5 individuals, 1 families\n");
    // Quiet on stderr when it is not a terminal.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(cli("check " + shellQuote(m_db)).exitCode, 0);

    std::string out = m_dir + "/out.ged";
    r = cli("export " + shellQuote(m_db) + " " + shellQuote(out));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "exported 5 individuals, 1 families\n");
    std::string text = read(out);
    // The submitter is named after the family's directory.
    EXPECT_EQ(text.rfind("0 HEAD\r\n1 SOUR KINFOLD3.0\r\n1 DEST ANSTFILE\r\n1 SUBM @SUBM@\r\n1 GEDC\r\n"
                         "2 VERS 5.5.1\r\n2 FORM LINEAGE-LINKED\r\n1 CHAR UTF-8\r\n0 @SUBM@ SUBM\r\n"
                         "1 NAME family\r\n",
                         0),
              0u)
        << text;
    // The exported pointers come from the database ids, so the I1 of the imported file is now 0.
    // The DIV event must come back with its date.
    EXPECT_NE(text.find("0 @0@ INDI\r\n1 NAME John /Smith/\r\n1 SEX M\r\n1 DIV\r\n2 DATE 1930\r\n"),
              std::string::npos)
        << text;
    // The family pointer joins the ids of husband and wife. Having TRLR directly after the last
    // child also shows that no further family follows.
    EXPECT_NE(text.find("0 @0-1@ FAM\r\n1 HUSB @0@\r\n1 WIFE @1@\r\n1 CHIL @2@\r\n1 CHIL @3@\r\n0 TRLR\r\n"),
              std::string::npos)
        << text;

    // Ann's tree one generation back: Ann, her brother, nobody else.
    r = cli("export " + shellQuote(m_db) + " " + shellQuote(out) + " --from 2 --generations 1");
    // The output path is the one used before, so this also shows that export replaces an existing
    // file.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "exported 2 individuals, 1 families\n");

    // The relation says what the second person is to the first: Bob is Ann's brother, John's son,
    // and Mary is Bob's mother. The common ancestor may be one of the two people, as in the last
    // two queries.
    r = cli("relationship " + shellQuote(m_db) + " 2 3");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "ancestor 0 Smith, John\nrelation brother\n");
    r = cli("relationship " + shellQuote(m_db) + " 0 3");
    EXPECT_EQ(r.out, "ancestor 0 Smith, John\nrelation son\n");
    r = cli("relationship " + shellQuote(m_db) + " 3 1");
    EXPECT_EQ(r.out, "ancestor 1 Jones, Mary\nrelation mother\n");
    r = cli("relationship " + shellQuote(m_db) + " 2 4");
    // Finding no relationship is a failure with its message on stderr, and stdout stays empty for
    // a script that reads it.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "No common ancestor was found.\n");
}

TEST_F(CliGedcomTest, AbortedAndRefusedImports)
{
    struct Case {
        const char* name;
        std::string text;
        std::string out;
        std::string errPart;
    } cases[] = {
        {"no TRLR", "0 HEAD\n0 @I1@ INDI\n", "imported 1 individuals, 0 families\n",
         "The file ends before its last record; 1 individuals were read.\n"},
        {"unreadable line", "0 HEAD\n0 @I1@ INDI\n0 @I2 INDI\n0 TRLR\n",
         "imported 1 individuals, 0 families\n", "Line 3 cannot be read; 1 individuals were read.\n"},
        {"not GEDCOM", "hello\n", "", "The file specified is not a GEDCOM data file.\nData import aborted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one family and are not undone in between, so the expected counts are
        // those of a single run and not totals.
        auto r = cli("import " + shellQuote(m_db) + " " + shellQuote(write("bad.ged", c.text)));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
        // "Data import aborted." is what a cancel says.
        if (!c.out.empty()) {
            EXPECT_EQ(r.err.find("Data import aborted."), std::string::npos) << r.err;
        }
    }
    auto r = cli("import " + shellQuote(m_db) + " " + shellQuote(m_dir + "/missing.ged"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Could not open the specified GEDCOM file."), std::string::npos) << r.err;
}

TEST_F(CliGedcomTest, WhatWasNotStoredFollowsTheCount)
{
    // Each loss is counted by kind: two OCCU lines, one SOUR record, and one WIFE pointer to an I9
    // that is not in the file. The SOUR line inside HEAD is not counted. With the wife missing and
    // no children, no family is counted either.
    auto r =
        cli("import " + shellQuote(m_db) + " " +
            shellQuote(write("other.ged", "0 HEAD\n1 SOUR OTHER\n"
                                          "0 @I1@ INDI\n1 NAME Ann /Lee/\n1 OCCU Baker\n1 OCCU Cook\n"
                                          "0 @F1@ FAM\n1 HUSB @I1@\n1 WIFE @I9@\n0 @S1@ SOUR\n0 TRLR\n")));
    // Leaving out data is reported on stderr but does not make the import fail.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "imported 1 individuals, 0 families\n");
    EXPECT_EQ(r.err,
              "Not stored: OCCU 2\nRecords not read: SOUR 1\nPointers to records not in the file: 1\n");
}

TEST_F(CliGedcomTest, AnExportThatCannotWriteItsFileSaysWhy)
{
    // A directory under the output's name makes opening it for writing fail even for a user whom
    // file permissions would not stop.
    std::filesystem::create_directory(m_dir + "/adir");
    auto r = cli("export " + shellQuote(m_db) + " " + shellQuote(m_dir + "/adir"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "cannot create " + m_dir + "/adir: Is a directory\n");
}

TEST_F(CliGedcomTest, UsageErrors)
{
    std::string db = shellQuote(m_db);
    // --generations is accepted only together with --from and needs a number above zero. Ids that
    // are not numbers are rejected as usage errors too.
    for (std::string args : {"import " + db, "export " + db, "export " + db + " f --generations 2",
                             "export " + db + " f --from x", "export " + db + " f --from 1 --generations 0",
                             "export " + db + " f --from 1 --generations many", "relationship " + db + " 1",
                             "relationship " + db + " 1 b"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(cli(args).exitCode, 2);
    }
    // These command lines are well formed but name people or a directory that do not exist, since
    // the family is still empty here. They give 1, in contrast to the 2 above.
    EXPECT_EQ(cli("relationship " + db + " 1 99").exitCode, 1);
    EXPECT_EQ(cli("export " + db + " " + shellQuote(m_dir + "/x.ged") + " --from 42").exitCode, 1);
    EXPECT_EQ(cli("import " + shellQuote(m_dir + "/nowhere") + " x.ged").exitCode, 1);
}

// A plain TEST, because the help text needs no family and so no fixture.
TEST(CliGedcomHelp, ListsTheGedcomCommands)
{
    auto r = runCli("--help");
    for (const char* name : {"import DIR FILE", "export DIR FILE", "relationship DIR ID_A ID_B"})
        EXPECT_NE(r.out.find(name), std::string::npos) << name;
}
