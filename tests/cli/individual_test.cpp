// kinfold-cli add, set, delete and event: what they store is what show
// prints afterwards, and the Work Sheet's refusals end with exit status 1
// and the program's message.
#include <gtest/gtest.h>

#include <sstream>

#include "../support/cli_run.h"
#include "../support/family_fixture.h"
#include "../support/recording_messages.h"

using namespace kinfold::genealogy;
using namespace kinfold::test;
namespace isam = kinfold::isam;

namespace {

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline drops the newline and yields no extra empty line after the last one; empty text
    // gives an empty vector.
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// GoogleTest makes a new fixture for each test, so each starts with an empty family of its own and
// ids count from 0 again.
class CliIndividual : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running against a family that was not
        // created.
        auto r = runCli("create " + shellQuote(t.dir()));
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // "COMMAND ARGS" run on the test's family: "COMMAND DIR ARGS".
    CliResult cli(const std::string& args)
    {
        // "show 1" becomes "show DIR 1" with DIR quoted; "stats", having no space, becomes "stats
        // DIR". The rest is passed on as written, so a test must put its own shell quotes around
        // values with spaces.
        size_t space = args.find(' ');
        return runCli(args.substr(0, space) + " " + shellQuote(t.dir()) +
                      (space == std::string::npos ? "" : args.substr(space)));
    }
    // The lines of show that are not empty fields.
    std::vector<std::string> show(int id)
    {
        auto r = cli("show " + std::to_string(id));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> out;
        // An empty field ends in a colon and a space. An event without date and place ends in
        // tabs, so it is kept.
        for (const std::string& l : lines(r.out))
            if (!l.ends_with(": "))
                out.push_back(l);
        return out;
    }
    TempDir t;
};

}  // namespace

TEST_F(CliIndividual, AddSetAndEventRoundTripThroughShow)
{
    // stdout carries just the new id, so a script can read it; the "Save Successful" message goes
    // to stderr.
    auto r = cli("add SURNAME=Smith NAME=John SEX=M");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "0\n");
    // The field name in lower case is accepted, and the newline inside the shell quotes reaches
    // the notes as a real one, which show prints as a backslash and an n.
    r = cli("add SURNAME=Jones name=Mary SEX=F 'DATEBORN=1 JAN 1900' 'NOTES=line one\nline two'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "1\n");
    EXPECT_NE(r.err.find("Save Successful"), std::string::npos);

    ASSERT_EQ(cli("set 1 PLACEBORN=Leeds NAME='Mary Ann'").exitCode, 0);
    r = cli("event 1 add BAPM --date 1900 --place 'St Mary, Hull'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(cli("event 1 add div --date 1950").exitCode, 0);
    ASSERT_EQ(cli("event 1 add BAPL").exitCode, 0);
    // Events come out by tag, not in the order added (BAPM, div, BAPL). The tag is printed in
    // upper case and padded to four characters, hence "DIV " before the tab.
    EXPECT_EQ(show(1), (std::vector<std::string>{
                           "INDIVIDUALID: 1",
                           "SURNAME: Jones",
                           "NAME: Mary Ann",
                           "DATEBORN: 1 JAN 1900",
                           "PLACEBORN: Leeds",
                           "NOTES: line one\\nline two",
                           "SEX: F",
                           "Event: BAPL\t\t",
                           "Event: BAPM\t1900\tSt Mary, Hull",
                           "Event: DIV \t1950\t",
                       }));
    // No --date is needed while the person has a single event of this kind.
    r = cli("event 1 delete BAPM");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto after = show(1);
    EXPECT_EQ(std::vector<std::string>(after.end() - 2, after.end()),
              (std::vector<std::string>{"Event: BAPL\t\t", "Event: DIV \t1950\t"}));
    // The changes to person 1 must leave person 0 alone; element 0 is the id line, element 1 the
    // surname.
    EXPECT_EQ(show(0)[1], "SURNAME: Smith");
}

TEST_F(CliIndividual, RefusalsEndWithTheProgramsMessage)
{
    {
        // The builder writes straight into the family that SetUp created. The block closes it and
        // ends the record manager before the first command opens the same directory.
        RecordingMessages messages;
        ScopedUserMessages scope(messages);
        FamilyBuilder b(t.dir());
        ASSERT_TRUE(b.open());
        ASSERT_TRUE(b.individual(0, "Smith", "John", "M"));
        ASSERT_TRUE(b.individual(1, "Jones", "Mary", "F"));
        ASSERT_TRUE(b.marriage(0, 1, "1900", "London"));
        // Two events of one kind, told apart by date alone, make a delete without --date
        // ambiguous.
        ASSERT_TRUE(b.event(0, "GRAD", "1920", ""));
        ASSERT_TRUE(b.event(0, "GRAD", "1924", ""));
        b.close();
        ASSERT_EQ(isam::isamexit(), 1);
    }
    // Taken before the refused commands, to be compared with the same two listings after all of
    // them have run.
    const auto before = std::pair{show(0), show(1)};
    // Status 1 is for a well-formed request that the family's data or a missing confirmation
    // stops; status 2 is for arguments that cannot be understood, such as SEX=X or an unknown tag.
    struct Case {
        const char* args;
        int exitCode;
        const char* message;
    } cases[] = {
        {"event 0 add GRAD", 1, "The event already exists."},
        {"event 0 delete GRAD", 1, "0 has 2 Graduation events; give --date to say which."},
        {"event 0 delete BAPM", 1, "No Baptism event of 0."},
        {"delete 0 --yes", 1, "Unable to remove. Individual is a spouse of Jones, Mary"},
        {"delete 1", 1, "Are you sure?"},
        {"set 7 NAME=X", 1, "No individual has the id 7."},
        {"set 0 INDIVIDUALID=9", 2, "is not FIELD=VALUE"},
        {"add SEX=X", 2, "SEX is M or F"},
        {"event 0 add XYZW", 2, "is not an event tag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = cli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Nothing changed; one of the two graduations goes by its date.
    EXPECT_EQ((std::pair{show(0), show(1)}), before);
    ASSERT_EQ(cli("event 0 delete GRAD --date 1924").exitCode, 0);
    // Events are listed last, so the graduation of 1920 that remains is the final line and the
    // marriage stands just before it.
    auto shown = show(0);
    EXPECT_EQ(shown.back(), "Event: GRAD\t1920\t");
    EXPECT_EQ(shown[shown.size() - 2], "Spouse: 1\tJones, Mary\t1900\tLondon");
}

TEST_F(CliIndividual, DeleteTakesTheEventsAlongAndTheIdIsGivenAgain)
{
    ASSERT_EQ(cli("add SURNAME=Smith").out, "0\n");
    ASSERT_EQ(cli("add SURNAME=Jones").out, "1\n");
    // Gives person 1 a record outside the individual table, which the delete below has to remove
    // as well.
    ASSERT_EQ(cli("event 1 add GRAD --date 1950").exitCode, 0);
    auto r = cli("delete 1 --yes");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Delete Successful"), std::string::npos);
    EXPECT_EQ(cli("show 1").exitCode, 1);
    ASSERT_EQ(cli("add SURNAME=Park").out, "1\n");
    // Park gets the freed id 1, so a leftover graduation of Jones would show up here as Park's.
    // SEX is M because add was given none.
    EXPECT_EQ(show(1), (std::vector<std::string>{"INDIVIDUALID: 1", "SURNAME: Park", "SEX: M"}));
    // Smith and Park are the two individuals; the 0 for MscDtaDB shows that the event's record
    // went with Jones.
    EXPECT_EQ(cli("stats").out, "IndiviDB 2\nRelatiDB 0\nSpouseDB 0\nMscDtaDB 0\n");
}
