// The common-ancestor search: the ancestor found and the two lines of
// descent, on one family that holds every case.
#include "../support/gedcom_fixture.h"

#include "genealogy/family.h"
#include "genealogy/strings.h"
#include "relationship/commonancestor.h"

#include <gtest/gtest.h>

using namespace kinfold;
using namespace kinfold::relationship;

namespace {

// 1 + 2 -> 3, 4 (siblings); 3 + 5 -> 6; 4 + 7 -> 8 (6 and 8 are first
// cousins through their fathers); 6 -> 9 (grandchild of 3).
// 20 and 21 are strangers married to each other: no common ancestor.
// 30 -> 31 and 30 -> 32, whose children 33 and 34 marry: their child 35 has
// 30 on both sides; 36 is another son of 30.
// 40 and 41 form a loop in the data: each is recorded as the other's father.
// 50 has children by two wives, 51 and 52, and one with no mother recorded:
// 53 (sex blank), 54 (F) and 55 (sex "?").
class CommonAncestorTest : public test::GedcomFamilyFixture {
protected:
    // Every test starts from this family, built anew on top of the base fixture.
    void SetUp() override
    {
        GedcomFamilyFixture::SetUp();
        // A fatal failure inside the base SetUp returns from that call alone, so it has to be
        // asked for here; otherwise the records below would be added to a family that was never
        // set up.
        if (HasFatalFailure())
            return;
        for (int n : {1, 3, 4, 6, 9, 20, 30, 31, 33, 36, 40, 41})
            person(n, "M" + std::to_string(n), "man", "M");
        for (int n : {2, 5, 7, 8, 21, 32, 34, 35})
            person(n, "F" + std::to_string(n), "woman", "F");
        // The arguments are child, father, mother, and -1 stands for a parent who is not recorded.
        // Parents are linked after the persons they name have been added.
        parents(3, 1, 2);
        parents(4, 1, 2);
        parents(6, 3, 5);
        parents(8, 4, 7);
        parents(9, 6, -1);
        marry(1, 2);
        marry(20, 21);
        parents(31, 30, -1);
        parents(32, 30, -1);
        parents(33, 31, -1);
        parents(34, -1, 32);
        parents(35, 33, 34);
        parents(36, 30, -1);
        marry(33, 34);
        // Each of the two is one generation above the other, so a walk up the fathers that did not
        // remember whom it had visited would go round for ever.
        parents(40, 41, -1);
        parents(41, 40, -1);
        person(50, "Half", "father", "M");
        person(51, "Half", "first wife", "F");
        person(52, "Half", "second wife", "F");
        person(53, "Half", "blank", "");
        person(54, "Half", "daughter", "F");
        person(55, "Half", "odd", "?");
        parents(53, 50, 51);
        parents(54, 50, 52);
        parents(55, 50, -1);
    }

    // Turns the plain numbers used in the tables into the id form that the result's lines hold,
    // keeping their order.
    static std::vector<std::string> ids(std::initializer_list<int> ns)
    {
        std::vector<std::string> v;
        for (int n : ns)
            v.push_back(id(n));
        return v;
    }
};

}  // namespace

TEST_F(CommonAncestorTest, FindsTheAncestorAndTheLineToEachIndividual)
{
    // A line runs from the individual upwards and leaves out both ends: from 9 to ancestor 1 it is
    // 6, 3, without 9 and without 1. An empty line therefore means that the individual is the
    // ancestor or the ancestor's child. The relation says what B is to A, so 3 and 9 give
    // "grandson" while 9 and 3 give "grandfather".
    struct Case {
        const char* name;
        int a, b;
        int ancestor;
        std::vector<std::string> lineA, lineB;
        const char* relation;
        // The ancestor's first child in the work table is on B's line.
        bool bFirst;
    } cases[] = {
        {"siblings: their father, empty lines", 3, 4, 1, {}, {}, "brother", false},
        {"siblings the other way: B's line is traced first", 4, 3, 1, {}, {}, "brother", true},
        {"grandparent and grandchild", 3, 9, 3, {}, ids({6}), "grandson", true},
        {"grandchild and grandparent", 9, 3, 3, ids({6}), {}, "grandfather", false},
        {"first cousins: the paternal grandfather", 6, 8, 1, ids({3}), ids({4}), "first cousin", false},
        {"first cousin and first cousin once removed", 9, 8, 1, ids({6, 3}), ids({4}),
         "first cousin once removed", false},
        {"self", 6, 6, 6, {}, {}, "self", false},
        {"child of cousins and a son of their grandfather",
         35,
         36,
         30,
         ids({33, 31}),
         {},
         "great-uncle",
         false},
        {"grandchild and paternal grandfather", 35, 31, 31, ids({33}), {}, "grandfather", false},
        {"cousin lines meet in the child's ancestry", 33, 35, 33, {}, {}, "daughter", true},
        {"mother's side", 34, 31, 30, ids({32}), {}, "uncle", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoProgress p;
        CommonAncestorResult r = FindCommonAncestor(genealogy::family(), id(c.a), id(c.b), p);
        // An assertion here ends the whole test, not just this case, since the fields compared
        // below mean little without an ancestor.
        ASSERT_EQ(r.result, 1);
        EXPECT_EQ(r.ancestor, id(c.ancestor));
        EXPECT_EQ(r.ancestorId, c.ancestor);
        EXPECT_TRUE(r.ancestorExists);
        EXPECT_EQ(r.lineA, c.lineA);
        EXPECT_EQ(r.lineB, c.lineB);
        // The words follow from the lengths of the lines. For 35 and 36 the path 35, 33, 31, 30
        // puts A three generations down and B one, and B is a man, hence "great-uncle".
        EXPECT_EQ(r.relation, c.relation);
        EXPECT_EQ(r.lineBTracedFirst, c.bFirst);
    }
}

TEST_F(CommonAncestorTest, SiblingsAreHalfWhenTheirParentsDoNotBothAgree)
{
    // The first three pairs share father 50 and differ in the mother. A mother recorded on one
    // side and absent on the other counts as a difference too, as 53 and 55 show; 3 and 4 have
    // both parents in common.
    struct Case {
        const char* name;
        int a, b;
        const char* relation;
    } cases[] = {
        {"other mothers; B a woman", 53, 54, "half-sister"},
        {"other mothers; B's sex blank", 54, 53, "half-sibling"},
        {"B's mother not recorded, A's is; B's sex not M or F", 53, 55, "half-sibling"},
        {"full siblings", 3, 4, "brother"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoProgress p;
        CommonAncestorResult r = FindCommonAncestor(genealogy::family(), id(c.a), id(c.b), p);
        ASSERT_EQ(r.result, 1);
        // Both distances are 1 in all four cases, so the generations cannot tell half from full
        // siblings; that takes the comparison of the parents.
        EXPECT_EQ(r.generationsA, 1);
        EXPECT_EQ(r.generationsB, 1);
        EXPECT_EQ(r.relation, c.relation);
    }
}

TEST_F(CommonAncestorTest, NoCommonAncestor)
{
    // 5 and 7 are the wives of the brothers 3 and 4, and neither has parents recorded. The last
    // two cases put an unusual ancestry on one side, where a search that merely met the same
    // person twice would wrongly report a match.
    struct Case {
        const char* name;
        int a, b;
    } cases[] = {
        {"married strangers", 20, 21},
        {"in-laws: a marriage is no descent", 5, 7},
        // 35's father's and mother's lines join at 30; that is no answer for
        // a stranger.
        {"pedigree collapse against a stranger", 20, 35},
        {"loop in the data against a stranger", 40, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoProgress p;
        CommonAncestorResult r = FindCommonAncestor(genealogy::family(), id(c.a), id(c.b), p);
        // Without an ancestor the message carries the reason, and the lines and the relation stay
        // empty rather than holding part of a search.
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.message, genealogy::kMsgNoCommonAncestor);
        EXPECT_TRUE(r.lineA.empty());
        EXPECT_TRUE(r.lineB.empty());
        EXPECT_EQ(r.relation, "");
    }
}

// 40 and 41 are each other's father, so either could be taken as the ancestor. The expected answer
// is B itself, one generation above A, which makes B the "father" and leaves both lines empty.
TEST_F(CommonAncestorTest, ALoopInTheDataEnds)
{
    NoProgress p;
    CommonAncestorResult r = FindCommonAncestor(genealogy::family(), id(40), id(41), p);
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.ancestor, id(41));
    EXPECT_TRUE(r.lineA.empty());
    EXPECT_TRUE(r.lineB.empty());
    EXPECT_EQ(r.relation, "father");
}

TEST_F(CommonAncestorTest, CancelStopsBothPasses)
{
    // 9 and 8 do have an ancestor in common, 1, as the first test shows. The result of 0 thus
    // comes from the cancelling, and the flag is what tells it from a true absence, because the
    // message is the same.
    CancelAfter cancel(2);
    CommonAncestorResult r = FindCommonAncestor(genealogy::family(), id(9), id(8), cancel);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.message, genealogy::kMsgNoCommonAncestor);
}

TEST_F(CommonAncestorTest, NothingIsSearchedWithoutTwoIds)
{
    // 3 is a recorded individual, so the empty second id alone prevents the search. Message 0 sets
    // this apart from a search that ran and found nobody.
    NoProgress p;
    CommonAncestorResult r = FindCommonAncestor(genealogy::family(), id(3), "", p);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.message, 0);
}
