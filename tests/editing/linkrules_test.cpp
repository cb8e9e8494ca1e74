// The link rules: what placing an individual into each box does to the
// tables, the checks that refuse it and their messages, the removals, the
// two questions, and the checks that refuse the deletion of an individual.
#include "editing_fixture.h"

#include "editing/tablechanges.h"

using namespace kinfold;
using namespace kinfold::editing;
using namespace kinfold::test;
using genealogy::FormatIndividualId;
using genealogy::kRelationshipTable;
using genealogy::kSpouseTable;

namespace {

// John Smith (0, M), son of Adam (6) and Beth (7), married Mary Jones (1);
// their children Ann (2) and Bob (3).  Kate Hill (4, F) and Pat Blank (5,
// no sex) are unlinked.  Carl Free (11, M) married Dora (12, F); Carl is
// the father of Gus (13), whose mother is not recorded.  Hal Ross (15, M)
// is the father of Jan (16), mother not recorded; Ida Ross (14, F) and Zoe
// Park (19, F) are unlinked.
class Rules : public EditingTest {
protected:
    void SetUp() override
    {
        EditingTest::SetUp();
        ASSERT_TRUE(b->individual(0, "Smith", "John", "M"));
        ASSERT_TRUE(b->individual(1, "Jones", "Mary", "F"));
        ASSERT_TRUE(b->individual(2, "Smith", "Ann", "F"));
        ASSERT_TRUE(b->individual(3, "Smith", "Bob", "M"));
        ASSERT_TRUE(b->individual(4, "Hill", "Kate", "F"));
        ASSERT_TRUE(b->individual(5, "Blank", "Pat", ""));
        ASSERT_TRUE(b->individual(6, "Smith", "Adam", "M"));
        ASSERT_TRUE(b->individual(7, "Ray", "Beth", "F"));
        ASSERT_TRUE(b->individual(11, "Free", "Carl", "M"));
        ASSERT_TRUE(b->individual(12, "Free", "Dora", "F"));
        ASSERT_TRUE(b->individual(13, "Free", "Gus", "M"));
        ASSERT_TRUE(b->individual(14, "Ross", "Ida", "F"));
        ASSERT_TRUE(b->individual(15, "Ross", "Hal", "M"));
        ASSERT_TRUE(b->individual(16, "Ross", "Jan", "F"));
        ASSERT_TRUE(b->individual(19, "Park", "Zoe", "F"));
        ASSERT_TRUE(b->parents(0, 6, 7));
        ASSERT_TRUE(b->parents(2, 0, 1, 1));
        ASSERT_TRUE(b->parents(3, 0, 1, 0));
        ASSERT_TRUE(b->parents(13, 11, std::nullopt));
        ASSERT_TRUE(b->parents(16, 15, std::nullopt));
        ASSERT_TRUE(b->marriage(0, 1, "1900", "London", 0, 0));
        ASSERT_TRUE(b->marriage(11, 12, "1930", "Leeds", 0, 0));
    }

    // Everything the rules may change.
    std::pair<Records, Records> links() { return {records(kRelationshipTable), records(kSpouseTable)}; }

    static std::vector<std::string> rec(const char* father, const char* mother, const char* pos = "")
    {
        return {father, mother, pos};
    }
    static std::string id(IndividualId i) { return FormatIndividualId(i); }
};

}  // namespace

TEST_F(Rules, SexDecidesWhereAnIndividualMayGo)
{
    struct Case {
        const char* name;
        IndividualId centre;
        IndividualId placed;
        int box;
        int result;
        std::vector<std::string> messages;
    } cases[] = {
        {"a woman as father", 0, 4, kFatherBox, 0, {msg(genealogy::kMsgWrongSex)}},
        {"a man as mother", 0, 6, kMotherBox, 0, {msg(genealogy::kMsgWrongSex)}},
        {"a man as the spouse of a man", 0, 3, kSpouseList, 0, {msg(genealogy::kMsgWrongSex)}},
        {"no sex as father", 19, 5, kFatherBox, 0, {}},
        {"no sex as mother", 19, 5, kMotherBox, 0, {}},
        {"no sex as spouse", 0, 5, kSpouseList, 0, {}},
        {"the spouses' boxes take nobody", 0, 4, kSpouseMotherBox, 0, {}},
        {"nor does a control id outside the view", 0, 4, 7, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        centre(c.centre);
        auto before = links();
        messages.clear();
        EXPECT_EQ(place(c.placed, c.box), c.result);
        EXPECT_EQ(messages.texts(), c.messages);
        EXPECT_EQ(links(), before);
    }
}

TEST_F(Rules, DropsThatAreNotOnTheViewPlaceNobody)
{
    centre(0);
    auto before = links();
    // Not a family-view window, though its control id is 5.
    EXPECT_EQ(PlaceIndividual(picked(19), DropTarget::elsewhere(kChildrenList)), 0);
    // No line selected in the pick list.
    EXPECT_EQ(PlaceIndividual(std::nullopt, DropTarget::box(kChildrenList)), 0);
    // A line whose individual is gone.
    EXPECT_EQ(PlaceIndividual(PickedLine{88, "Gone, Who"}, DropTarget::box(kChildrenList)), 0);
    // No centre: only the Individual box takes an individual.
    view().reset();
    EXPECT_EQ(place(19, kChildrenList), 0);
    EXPECT_EQ(links(), before);
    EXPECT_EQ(place(19, kIndividualBox), 1);
    EXPECT_EQ(view().centreIndividualId, 19);
    EXPECT_EQ(view().box(kIndividualBox).text, "Park, Zoe");
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(Rules, AChildWithoutSexIsAddedAndAParentWithoutSexCountsAsMother)
{
    centre(0);
    ASSERT_EQ(place(5, kChildrenList), 1);
    // Linked to John and to the selected spouse, Mary.
    EXPECT_EQ(parentsOf(5), rec(id(0).c_str(), id(1).c_str(), id(2).c_str()));
    EXPECT_EQ(ids(view().children), (std::vector<IndividualId>{3, 2, 5}));
    EXPECT_EQ(view().children.selected, 2);

    centre(5);
    ASSERT_EQ(place(19, kChildrenList), 1);
    EXPECT_EQ(parentsOf(19), rec("", id(5).c_str(), id(0).c_str()));
}

TEST_F(Rules, ANewFatherReplacesTheOldOneWithoutAQuestion)
{
    centre(2);
    dialogs.marriageAnswers.push_back(ScriptedDialogs::Marriage{"1940", "Ely"});
    ASSERT_EQ(place(11, kFatherBox), 1);
    EXPECT_EQ(parentsOf(2), rec(id(11).c_str(), id(1).c_str(), id(1).c_str()));
    EXPECT_EQ(boxId(kFatherBox), 11);
    EXPECT_EQ(view().box(kFatherBox).text, "Free, Carl");
    // The mother box shows Mary, so Carl and Mary are married now.
    EXPECT_EQ(dialogs.marriageQuestions, 1);
    EXPECT_EQ(marriageRecord(11, 1), rec("1940", "Ely"));
    EXPECT_EQ(marriageRecord(1, 11), rec("1940", "Ely"));
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(Rules, AChildWithAnotherParentIsRefusedFromAParentsList)
{
    struct Case {
        const char* name;
        IndividualId centre;
        int message;
    } cases[] = {
        {"another father", 11, genealogy::kMsgOtherFather},
        {"another mother", 12, genealogy::kMsgOtherMother},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        centre(c.centre);
        auto before = links();
        messages.clear();
        // Ann is John and Mary's.
        EXPECT_EQ(place(2, kChildrenList), 0);
        EXPECT_EQ(messages.texts(), std::vector<std::string>{msg(c.message)});
        EXPECT_EQ(links(), before);
        for (const auto& l : view().children.lines)
            EXPECT_NE(l.id, 2);
    }
}

TEST_F(Rules, ARefusalForTheSpouseStillAddsTheChildForTheCentre)
{
    centre(1);  // Mary, married to John
    ASSERT_EQ(place(13, kChildrenList), 1);
    // Gus's father is Carl: John is refused, Mary is his mother now.
    EXPECT_EQ(messages.texts(), std::vector<std::string>{msg(genealogy::kMsgOtherFather)});
    EXPECT_EQ(parentsOf(13), rec(id(11).c_str(), id(1).c_str(), id(2).c_str()));
    EXPECT_EQ(ids(view().children), (std::vector<IndividualId>{3, 2, 13}));
}

TEST_F(Rules, AChildPlacedTwiceKeepsOneLine)
{
    centre(0);
    ASSERT_EQ(place(2, kChildrenList), 1);
    EXPECT_EQ(ids(view().children), (std::vector<IndividualId>{3, 2}));
    EXPECT_EQ(view().children.selected, 1);
    EXPECT_EQ((*parentsOf(2))[2], genealogy::FormatPosition(1));
    ASSERT_EQ(place(1, kSpouseList), 1);
    EXPECT_EQ(ids(view().spouses), (std::vector<IndividualId>{1}));
    EXPECT_EQ(dialogs.marriageQuestions, 0);
}

TEST_F(Rules, TheFirstSpouseBecomesTheMissingParentOfTheChildrenAndTheSecondDoesNot)
{
    ASSERT_TRUE(b->individual(17, "Ross", "Kim", "M"));
    centre(15);  // Hal, father of Jan, no spouse
    ASSERT_EQ(place(14, kSpouseList), 1);
    EXPECT_EQ(parentsOf(16), rec(id(15).c_str(), id(14).c_str()));
    // Gus, Carl's son, is no child of Hal's: he stays as he is.
    EXPECT_EQ(parentsOf(13), rec(id(11).c_str(), ""));

    ASSERT_TRUE(b->parents(17, 15, std::nullopt, 1));
    centre(15);
    ASSERT_EQ(ids(view().children), (std::vector<IndividualId>{16, 17}));
    ASSERT_EQ(place(12, kSpouseList), 1);
    EXPECT_EQ(ids(view().spouses), (std::vector<IndividualId>{14, 12}));
    EXPECT_EQ(parentsOf(17), rec(id(15).c_str(), "", id(1).c_str()));
    EXPECT_EQ(parentsOf(16), rec(id(15).c_str(), id(14).c_str()));
    // Both marriages were recorded, each asked for.
    EXPECT_EQ(dialogs.marriageQuestions, 2);
    EXPECT_EQ(marriageRecord(15, 12), rec("", "", id(1).c_str()));
    EXPECT_EQ(marriageRecord(12, 15), rec("", ""));
    EXPECT_EQ(boxId(kSpouseFatherBox), -1);  // Dora has no parents on record
}

TEST_F(Rules, MarriageDataIsAskedOnceForANewMarriageAndCancelStillRecordsIt)
{
    centre(16);                           // Jan: father Hal, no mother
    ASSERT_EQ(place(14, kMotherBox), 1);  // Ida: Cancel in Marriage Data
    EXPECT_EQ(dialogs.marriageQuestions, 1);
    EXPECT_EQ(parentsOf(16), rec(id(15).c_str(), id(14).c_str()));
    EXPECT_EQ(marriageRecord(14, 15), rec("", "", ""));
    EXPECT_EQ(marriageRecord(15, 14), rec("", "", ""));
    EXPECT_EQ(boxId(kMotherBox), 14);

    // The marriage exists now: placing her again asks nothing.
    ASSERT_EQ(place(14, kMotherBox), 1);
    EXPECT_EQ(dialogs.marriageQuestions, 1);

    // OK fills the date and place of both records, cut to 70 characters.
    centre(2);
    clearBox(kFatherBox);
    dialogs.marriageAnswers.push_back(ScriptedDialogs::Marriage{"1 Jan 1950", std::string(80, 'p')});
    ASSERT_EQ(place(15, kFatherBox), 1);
    EXPECT_EQ(marriageRecord(15, 1), rec("1 Jan 1950", std::string(70, 'p').c_str()));
    EXPECT_EQ(marriageRecord(1, 15), rec("1 Jan 1950", std::string(70, 'p').c_str()));
}

TEST_F(Rules, SpouseListOffersTheNewParentsMarriagesAsTheOtherParent)
{
    centre(19);  // Zoe: no parents
    dialogs.spouseChoices.push_back(0);
    ASSERT_EQ(place(0, kFatherBox), 1);
    EXPECT_EQ(dialogs.spouseListNames, std::vector<std::string>{"Smith, John"});
    EXPECT_EQ(dialogs.spouseListLinesSeen, std::vector<std::vector<std::string>>{{"Jones, Mary"}});
    EXPECT_EQ(parentsOf(19), rec(id(0).c_str(), id(1).c_str()));
    EXPECT_EQ(boxId(kMotherBox), 1);
    EXPECT_EQ(view().box(kMotherBox).text, "Jones, Mary");
    EXPECT_EQ(dialogs.marriageQuestions, 0);

    // Cancel: the father alone.
    centre(4);
    ASSERT_EQ(place(11, kFatherBox), 1);
    EXPECT_EQ(parentsOf(4), rec(id(11).c_str(), ""));
    EXPECT_FALSE(view().box(kMotherBox).hasText());

    // A parent without marriages asks nothing.
    centre(5);
    ASSERT_EQ(place(15, kFatherBox), 1);
    EXPECT_EQ(dialogs.spouseListNames.size(), 2u);
}

TEST_F(Rules, NobodyBecomesHisOwnAncestor)
{
    ASSERT_TRUE(b->individual(20, "Smith", "Cy", "M"));
    ASSERT_TRUE(b->parents(20, 3, std::nullopt));  // John's grandson
    struct Case {
        const char* name;
        IndividualId centre;
        IndividualId placed;
        int box;
    } cases[] = {
        {"his own father", 0, 0, kFatherBox},          {"his son as father", 0, 3, kFatherBox},
        {"his grandson as father", 0, 20, kFatherBox}, {"his own child", 0, 0, kChildrenList},
        {"his father as child", 0, 6, kChildrenList},  {"his grandmother as child", 3, 7, kChildrenList},
        {"himself as spouse", 0, 0, kSpouseList},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        centre(c.centre);
        auto before = links();
        messages.clear();
        EXPECT_EQ(place(c.placed, c.box), 0);
        EXPECT_EQ(messages.texts(), std::vector<std::string>{msg(genealogy::kMsgWrongSex)});
        EXPECT_EQ(links(), before);
    }
    EXPECT_TRUE(isSelfOrAncestor(id(6), id(20)));
    EXPECT_FALSE(isSelfOrAncestor(id(20), id(6)));
}

TEST_F(Rules, AnAncestorLoopInDamagedTablesEndsTheWalk)
{
    // 11 and 13 are each other's father: a loop only a damaged table holds.
    ASSERT_TRUE(b->parents(11, 13, std::nullopt));
    EXPECT_TRUE(isSelfOrAncestor(id(13), id(11)));
    EXPECT_FALSE(isSelfOrAncestor(id(0), id(13)));
    checkAtEnd = false;
}

TEST_F(Rules, ClearingAParentBoxDeletesARecordWithNoParentLeft)
{
    centre(2);
    clearBox(kFatherBox);
    EXPECT_EQ(parentsOf(2), rec("", id(1).c_str(), id(1).c_str()));
    EXPECT_FALSE(view().box(kFatherBox).hasText());
    clearBox(kMotherBox);
    EXPECT_EQ(parentsOf(2), std::nullopt);
    // John still has Bob.
    EXPECT_EQ(parentsOf(3), rec(id(0).c_str(), id(1).c_str(), id(0).c_str()));
    EXPECT_TRUE(messages.boxes.empty());
    // The spouses' boxes never take Clear.
    centre(0);
    selectListLine(kSpouseList, 0);
    auto before = links();
    clearBox(kSpouseFatherBox);
    EXPECT_EQ(links(), before);
}

TEST_F(Rules, RemovingASpouseLineKeepsTheChildrensRecords)
{
    centre(0);
    ASSERT_EQ(ids(view().spouses), (std::vector<IndividualId>{1}));
    selectListLine(kSpouseList, 0);
    clearListLine(kSpouseList);
    EXPECT_EQ(marriageRecord(0, 1), std::nullopt);
    EXPECT_EQ(marriageRecord(1, 0), std::nullopt);
    EXPECT_EQ(parentsOf(2), rec(id(0).c_str(), "", id(1).c_str()));
    EXPECT_EQ(parentsOf(3), rec(id(0).c_str(), "", id(0).c_str()));
    EXPECT_EQ(view().spouses.count(), 0);
    EXPECT_FALSE(view().box(kSpouseFatherBox).hasText());
    EXPECT_EQ(marriageRecord(11, 12), rec("1930", "Leeds", id(0).c_str()));
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(Rules, RemovingAChildLineRemovesBothParents)
{
    centre(0);
    ASSERT_EQ(ids(view().children), (std::vector<IndividualId>{3, 2}));
    selectListLine(kChildrenList, 0);
    clearListLine(kChildrenList);
    EXPECT_EQ(parentsOf(3), std::nullopt);
    EXPECT_EQ(ids(view().children), (std::vector<IndividualId>{2}));
    // Ann moved up to the first place.
    EXPECT_EQ(parentsOf(2), rec(id(0).c_str(), id(1).c_str(), id(0).c_str()));
    // Without a selection Clear does nothing.
    auto before = links();
    clearListLine(kChildrenList);
    EXPECT_EQ(links(), before);
}

TEST_F(Rules, ChangesActOnlyOnTheRecordAnExactSearchFound)
{
    // No RelatiDB record has the key 4; the index stops on John's son's
    // neighbour, which must stay as it is.
    auto before = links();
    auto& rel = genealogy::family().currentRelationship;
    genealogy::Parents bob;
    ASSERT_EQ(genealogy::FindParents(id(3), bob), 2);
    genealogy::SetRecordField(genealogy::family().relationships(), rel, genealogy::kFatherId, id(11));
    EXPECT_EQ(replaceFoundRecord(kRelationshipTable, genealogy::family().relatiID, id(4), rel), 0);
    EXPECT_EQ(deleteFoundRecord(kRelationshipTable, genealogy::family().relatiID, id(4)), 0);
    const std::string bobId = id(3);
    EXPECT_EQ(deleteFoundRecord(kSpouseTable, genealogy::family().idvSpous, id(0), &bobId), 0);
    EXPECT_EQ(messages.texts(),
              (std::vector<std::string>{msg(genealogy::kMsgEnterFailed), msg(genealogy::kMsgDeleteFailed),
                                        msg(genealogy::kMsgDeleteFailed)}));
    EXPECT_EQ(links(), before);
}

TEST_F(Rules, CheckRemovableRefusesAnyoneWithALinkAndSaysWhy)
{
    ASSERT_TRUE(b->individual(21, "Lost", "Child", "F"));
    ASSERT_TRUE(b->parents(21, 98, 97));  // parents that do not exist
    ASSERT_TRUE(b->individual(22, "Free", "Lia", "F"));
    ASSERT_TRUE(b->parents(22, std::nullopt, 12));
    ASSERT_TRUE(b->marriage(15, 14, "", ""));
    const std::string unable = msg(genealogy::kMsgUnableToRemove);
    struct Case {
        const char* name;
        IndividualId who;
        int result;
        std::string message;
    } cases[] = {
        {"a child names the father", 2, 0, unable + "child of Smith, John"},
        {"a child without a father names the mother", 22, 0, unable + "child of Free, Dora"},
        {"a father", 6, 0, unable + "father of Smith, John"},
        {"a mother", 7, 0, unable + "mother of Smith, John"},
        {"a spouse", 14, 0, unable + "spouse of Ross, Hal"},
        {"a child of nobody who exists", 21, 0, msg(genealogy::kMsgItemInUse)},
        {"nobody's anything", 19, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        EXPECT_EQ(CheckRemovable(id(c.who)), c.result);
        if (c.message.empty()) {
            EXPECT_TRUE(messages.boxes.empty());
            continue;
        }
        ASSERT_EQ(messages.boxes.size(), 1u);
        EXPECT_EQ(messages.boxes[0].text, c.message);
        EXPECT_EQ(messages.boxes[0].caption, msg(genealogy::kMsgCaptionWarning));
        EXPECT_EQ(messages.boxes[0].style.icon, genealogy::Icon::Stop);
    }
    checkAtEnd = false;  // 21's parents do not exist
}
