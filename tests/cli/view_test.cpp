// kinfold-cli view, link, unlink and move: the view agrees with show on
// every individual, and each change made through the view's gestures is
// seen by view afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "../support/cli_run.h"
#include "../support/family_fixture.h"
#include "../support/recording_messages.h"

using namespace kinfold::genealogy;
using namespace kinfold::test;
namespace isam = kinfold::isam;

namespace {

std::string q(const std::string& s)
{
    return shellQuote(s);
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

// John Smith (0, M), son of Adam (7) and Beth (8), married Mary Jones (1,
// daughter of Tom 11) and Kate Hill (9); Mary is second in his list.
// Children Ann (2) and Bob (3) with Mary, Eve (5) without a mother.  Carl
// (12, M), Dora (13, F) and Pat (14, no sex) are unlinked.
void buildFamily(const std::string& dir)
{
    RecordingMessages messages;
    ScopedUserMessages scope(messages);
    FamilyBuilder b(dir);
    ASSERT_TRUE(b.open());
    ASSERT_TRUE(b.individual(0, "Smith", "John", "M"));
    ASSERT_TRUE(b.individual(1, "Jones", "Mary", "F"));
    ASSERT_TRUE(b.individual(2, "Smith", "Ann", "F"));
    ASSERT_TRUE(b.individual(3, "Smith", "Bob", "M"));
    ASSERT_TRUE(b.individual(5, "Smith", "Eve", "F"));
    ASSERT_TRUE(b.individual(7, "Smith", "Adam", "M"));
    ASSERT_TRUE(b.individual(8, "Ray", "Beth", "F"));
    ASSERT_TRUE(b.individual(9, "Hill", "Kate", "F"));
    ASSERT_TRUE(b.individual(11, "Jones", "Tom", "M"));
    ASSERT_TRUE(b.individual(12, "Free", "Carl", "M"));
    ASSERT_TRUE(b.individual(13, "Free", "Dora", "F"));
    ASSERT_TRUE(b.individual(14, "Blank", "Pat", ""));
    ASSERT_TRUE(b.parents(0, 7, 8));
    ASSERT_TRUE(b.parents(1, 11, std::nullopt));
    ASSERT_TRUE(b.parents(2, 0, 1, 1));
    ASSERT_TRUE(b.parents(3, 0, 1, 0));
    ASSERT_TRUE(b.parents(5, 0, std::nullopt, 2));
    ASSERT_TRUE(b.marriage(0, 1, "1900", "London", 1, 0));
    ASSERT_TRUE(b.marriage(0, 9, "1920", "York", 0, 0));
    b.close();
    ASSERT_EQ(isam::isamexit(), 1);
}

class CliView : public ::testing::Test {
protected:
    void SetUp() override { buildFamily(dir()); }
    std::string dir() const { return t.dir(); }
    std::vector<std::string> view(int id)
    {
        auto r = runCli("view " + q(dir()) + " " + std::to_string(id));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return lines(r.out);
    }
    // "COMMAND ARGS" run on the test's family: "COMMAND DIR ARGS".
    CliResult cli(const std::string& args)
    {
        size_t space = args.find(' ');
        return runCli(args.substr(0, space) + " " + q(dir()) + args.substr(space));
    }
    TempDir t;
};

// The lines of `view` that `show` also prints, in show's words: the
// Individual line from its fields, Father, Mother, Child and Spouse lines
// (the spouse's without date and place), and the selected spouse's parents
// from show of that spouse.
std::vector<std::string> viewFromShow(const std::string& dir, const std::string& id)
{
    auto shown = lines(runCli("show " + q(dir) + " " + id).out);
    std::map<std::string, std::string> fields;
    std::vector<std::string> out, children, spouses;
    std::string father, mother, firstSpouse;
    for (const std::string& l : shown) {
        size_t colon = l.find(": ");
        if (colon == std::string::npos)
            continue;
        std::string key = l.substr(0, colon), value = l.substr(colon + 2);
        if (key == "Father")
            father = "Father\t" + value;
        else if (key == "Mother")
            mother = "Mother\t" + value;
        else if (key == "Child")
            children.push_back("Child\t" + value);
        else if (key == "Spouse") {
            std::string idAndName = value.substr(0, value.find('\t', value.find('\t') + 1));
            spouses.push_back("Spouse\t" + idAndName);
            if (firstSpouse.empty())
                firstSpouse = value.substr(0, value.find('\t'));
        } else
            fields[key] = value;
    }
    out.push_back("Individual\t" + fields["INDIVIDUALID"] + "\t" + fields["SURNAME"] + ", " + fields["NAME"]);
    for (const std::string* s : {&father, &mother})
        if (!s->empty())
            out.push_back(*s);
    out.insert(out.end(), children.begin(), children.end());
    out.insert(out.end(), spouses.begin(), spouses.end());
    if (!firstSpouse.empty())
        for (const std::string& l : lines(runCli("show " + q(dir) + " " + firstSpouse).out))
            for (const char* role : {"Father", "Mother"})
                if (l.starts_with(std::string(role) + ": "))
                    out.push_back(std::string("Spouse") + role + "\t" + l.substr(std::strlen(role) + 2));
    return out;
}

}  // namespace

TEST_F(CliView, ViewAgreesWithShowOnEveryIndividual)
{
    auto everyone = lines(runCli("list " + q(dir())).out);
    ASSERT_EQ(everyone.size(), 12u);
    for (const std::string& l : everyone) {
        std::string id = l.substr(0, l.find('\t'));
        SCOPED_TRACE(id);
        EXPECT_EQ(view(std::stoi(id)), viewFromShow(dir(), id));
    }
    EXPECT_EQ(view(0), (std::vector<std::string>{"Individual\t0\tSmith, John", "Father\t7\tSmith, Adam",
                                                 "Mother\t8\tRay, Beth", "Child\t3\tSmith, Bob",
                                                 "Child\t2\tSmith, Ann", "Child\t5\tSmith, Eve",
                                                 "Spouse\t9\tHill, Kate", "Spouse\t1\tJones, Mary"}));
}

TEST_F(CliView, ViewOfAGeneratedFamilyAgreesWithShow)
{
    TempDir other;
    // The GEDCOM fixture of the exchange tests: families, second marriages,
    // children in several orders.
    std::string ged = std::string(KINFOLD_GEDCOM_FIXTURES) + "/generated.ged";
    ASSERT_EQ(runCli("create " + q(other.dir() + "fam")).exitCode, 0);
    ASSERT_EQ(runCli("import " + q(other.dir() + "fam") + " " + q(ged)).exitCode, 0);
    for (const std::string& l : lines(runCli("list " + q(other.dir() + "fam")).out)) {
        std::string id = l.substr(0, l.find('\t'));
        SCOPED_TRACE(id);
        auto r = runCli("view " + q(other.dir() + "fam") + " " + id);
        EXPECT_EQ(lines(r.out), viewFromShow(other.dir() + "fam", id));
    }
}

TEST_F(CliView, LinkUnlinkAndMoveRoundTripThroughView)
{
    // Carl dropped on John's Children list: the child of John and of the
    // spouse selected first, Kate.
    auto r = cli("link 0 child 12");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto v = view(0);
    EXPECT_EQ(std::count(v.begin(), v.end(), "Child\t12\tFree, Carl"), 1);
    EXPECT_EQ(view(12)[1], "Father\t0\tSmith, John");
    EXPECT_EQ(view(12)[2], "Mother\t9\tHill, Kate");

    // Right drag: Carl (last) to the top.
    r = cli("move 0 children 3 0");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    v = view(0);
    EXPECT_EQ(v[3], "Child\t12\tFree, Carl");
    EXPECT_EQ(v[4], "Child\t3\tSmith, Bob");

    // Clear on his line: he loses both parents.
    r = cli("unlink 0 child 12");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(view(12), std::vector<std::string>{"Individual\t12\tFree, Carl"});
    EXPECT_EQ(view(0)[3], "Child\t3\tSmith, Bob");

    // A new spouse with the date and place asked for.
    r = cli("link 12 spouse 13 --date 1950 --place Hull");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Marriage Data"), std::string::npos);
    EXPECT_EQ(view(12)[1], "Spouse\t13\tFree, Dora");
    auto shown = runCli("show " + q(dir()) + " 13").out;
    EXPECT_NE(shown.find("Spouse: 12\tFree, Carl\t1950\tHull"), std::string::npos);

    // A father whose marriage the user takes as the mother (--yes).
    r = cli("link 14 father 12 --yes");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("existing marriages for Free, Carl"), std::string::npos);
    v = view(14);
    EXPECT_EQ(v[1], "Father\t12\tFree, Carl");
    EXPECT_EQ(v[2], "Mother\t13\tFree, Dora");
    // Without --yes the question is answered Cancel.
    r = cli("link 9 father 12");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(view(9), (std::vector<std::string>{"Individual\t9\tHill, Kate", "Father\t12\tFree, Carl",
                                                 "Spouse\t0\tSmith, John", "SpouseFather\t7\tSmith, Adam",
                                                 "SpouseMother\t8\tRay, Beth"}));

    // Clear on a parent box.
    r = cli("unlink 14 mother");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(view(14)[1], "Father\t12\tFree, Carl");
    EXPECT_EQ(view(14).size(), 2u);

    // Clear on a spouse line removes the marriage both ways.
    r = cli("unlink 12 spouse 13");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const std::string& l : view(13))
        EXPECT_FALSE(l.starts_with("Spouse")) << l;
    EXPECT_EQ(runCli("check " + q(dir())).out, "ok\n");
}

TEST_F(CliView, RefusalsAndBadArgumentsExitNonZero)
{
    struct Case {
        const char* args;
        int exitCode;
        const char* err;  // part of stderr
    } cases[] = {
        {"link 0 father 13", 1, "Illegal assignment. Individual is the wrong sex"},
        {"link 12 child 2", 1, "The child is already assigned to a different father"},
        {"link 0 father 3", 1, "Illegal assignment"},
        {"link 0 father 14", 1, "Nothing was placed"},
        {"link 0 father 99", 1, "No individual has the id 99."},
        {"link 99 father 7", 1, "No individual has the id 99."},
        {"link 0 uncle 7", 2, "not a role"},
        {"link 0 father", 2, "usage: kinfold-cli link"},
        {"unlink 0 child", 2, "usage: kinfold-cli unlink"},
        {"unlink 0 child 12", 1, "12 is not listed among the children of 0."},
        {"unlink 12 father", 1, "The father box of 12 is empty."},
        {"move 0 children 0 3", 1, "has 3 lines"},
        {"move 0 cousins 0 1", 2, "usage: kinfold-cli move"},
        {"view x", 2, "not an individual id"},
    };
    auto before = snapshot(dir());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = cli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // A refused change leaves the tables as they were.
    for (const auto& [name, bytes] : snapshot(dir())) {
        if (name.ends_with(".DB")) {
            EXPECT_TRUE(bytes == before[name]) << name;
        }
    }
}

TEST(CliViewHelp, HelpListsTheViewCommands)
{
    auto r = runCli("--help");
    for (const char* usage : {"view DIR ID", "link DIR CENTRE ROLE ID [--date D] [--place P] [--yes|--no]",
                              "unlink DIR CENTRE ROLE [ID]", "move DIR CENTRE children|spouses FROM TO"})
        EXPECT_NE(r.out.find(usage), std::string::npos) << usage;
}
