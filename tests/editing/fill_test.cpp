// Filling the family view from the tables, the dependants of a selected
// line, and the gestures that walk the tree (a box or line made the centre,
// Clear on the Individual box, the right drag).
#include "editing_fixture.h"

using namespace kinfold;
using namespace kinfold::editing;
using namespace kinfold::test;
using genealogy::kRelationshipTable;
using genealogy::kSpouseTable;

namespace {

// John Smith (0, M) is the son of Adam (6) and Beth (7).  He married Mary
// Jones (1, daughter of Tom 8 and Sue 9) and Kate Hill (4, no parents on
// record); Kate is first in his list.  Children: Ann (2, CHILDPOS 2) and
// Bob (3, CHILDPOS 0) with Mary, Eve (5, CHILDPOS 1, no mother), Gus (10)
// whose record has no position.
class Fill : public EditingTest {
protected:
    void SetUp() override
    {
        EditingTest::SetUp();
        ASSERT_TRUE(b->individual(0, "Smith", "John", "M"));
        ASSERT_TRUE(b->individual(1, "Jones", "Mary", "F"));
        ASSERT_TRUE(b->individual(2, "Smith", "Ann", "F"));
        ASSERT_TRUE(b->individual(3, "Smith", "Bob", "M"));
        ASSERT_TRUE(b->individual(4, "Hill", "Kate", "F"));
        ASSERT_TRUE(b->individual(5, "Smith", "Eve", "F"));
        ASSERT_TRUE(b->individual(6, "Smith", "Adam", "M"));
        ASSERT_TRUE(b->individual(7, "Ray", "Beth", "F"));
        ASSERT_TRUE(b->individual(8, "Jones", "Tom", "M"));
        ASSERT_TRUE(b->individual(9, "Jones", "Sue", "F"));
        ASSERT_TRUE(b->individual(10, "Smith", "Gus", "M"));
        ASSERT_TRUE(b->parents(0, 6, 7));
        ASSERT_TRUE(b->parents(1, 8, 9));
        ASSERT_TRUE(b->parents(2, 0, 1, 2));
        ASSERT_TRUE(b->parents(3, 0, 1, 0));
        ASSERT_TRUE(b->parents(5, 0, std::nullopt, 1));
        ASSERT_TRUE(b->parents(10, 0, std::nullopt));
        ASSERT_TRUE(b->marriage(0, 1, "1900", "London", 1, 0));
        ASSERT_TRUE(b->marriage(0, 4, "1920", "York", 0, 0));
    }
};

}  // namespace

TEST_F(Fill, ShowFillsEveryPartWithTextsAndIds)
{
    centre(0);
    EXPECT_EQ(view().box(kIndividualBox).text, "Smith, John");
    EXPECT_EQ(view().box(kIndividualBox).idText, "       0");
    EXPECT_EQ(view().box(kFatherBox).text, "Smith, Adam");
    EXPECT_EQ(view().box(kFatherBox).idText, "       6");
    EXPECT_EQ(view().box(kMotherBox).text, "Ray, Beth");
    // Gus has no position and counts as 0; Bob (0) was read before him, so
    // Gus comes first.
    EXPECT_EQ(ids(view().children), (std::vector<IndividualId>{10, 3, 5, 2}));
    EXPECT_EQ(view().children.lines[0].text, "Smith, Gus");
    EXPECT_EQ(ids(view().spouses), (std::vector<IndividualId>{4, 1}));
    // The first spouse is selected; Kate has no parents on record.
    EXPECT_EQ(view().spouses.selected, 0);
    EXPECT_EQ(view().children.selected, -1);
    EXPECT_FALSE(view().box(kSpouseFatherBox).hasText());
    EXPECT_FALSE(view().box(kSpouseMotherBox).hasText());
    EXPECT_EQ(view().centreIndividualId, 0);
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(Fill, InsertAtPositionKeepsTheStoredOrder)
{
    struct Case {
        const char* name;
        std::vector<int> positions;
        std::vector<std::string> expected;  // texts named after the read order
    } cases[] = {
        {"distinct", {0, 2, 1}, {"r0", "r2", "r1"}},
        {"gap", {5, 0}, {"r1", "r0"}},
        {"equal positions: later first, later placed by index", {0, 0, 1}, {"r1", "r2", "r0"}},
        {"damaged negative position goes last", {-1, 0}, {"r1", "r0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FamilyList list;
        for (size_t i = 0; i < c.positions.size(); ++i) {
            int at = InsertAtPosition(list, c.positions[i], "r" + std::to_string(i));
            EXPECT_EQ(list.lines[size_t(at)].text, "r" + std::to_string(i));
        }
        CompactList(list);
        std::vector<std::string> texts;
        for (const auto& l : list.lines)
            texts.push_back(l.text);
        EXPECT_EQ(texts, c.expected);
    }
}

TEST_F(Fill, SpousesWithEqualPositionsListTheLaterRecordFirst)
{
    ASSERT_TRUE(b->individual(20, "Moss", "Walt", "M"));
    ASSERT_TRUE(b->individual(21, "Lee", "Ada", "F"));
    ASSERT_TRUE(b->individual(22, "Lee", "Bea", "F"));
    ASSERT_TRUE(b->marriage(20, 21, "", "", 0, 0));
    ASSERT_TRUE(b->marriage(20, 22, "", "", 0, 0));
    centre(20);
    EXPECT_EQ(ids(view().spouses), (std::vector<IndividualId>{22, 21}));
}

TEST_F(Fill, SelectingAChildSelectsItsOtherParentAmongTheSpouses)
{
    centre(0);
    ASSERT_EQ(view().spouses.selected, 0);  // Kate
    // Ann's mother is Mary: she is selected, with her parents.
    selectListLine(kChildrenList, 3);
    EXPECT_EQ(view().children.selected, 3);
    EXPECT_EQ(view().spouses.selected, 1);
    EXPECT_EQ(boxId(kSpouseFatherBox), 8);
    EXPECT_EQ(boxId(kSpouseMotherBox), 9);
    // Eve has no mother on record: no spouse stays selected, boxes empty.
    selectListLine(kChildrenList, 2);
    EXPECT_EQ(view().spouses.selected, -1);
    EXPECT_FALSE(view().box(kSpouseFatherBox).holdsIndividual());
    EXPECT_FALSE(view().box(kSpouseMotherBox).holdsIndividual());
    // Selecting a spouse removes the child's selection.
    selectListLine(kChildrenList, 1);
    selectListLine(kSpouseList, 1);
    EXPECT_EQ(view().children.selected, -1);
    EXPECT_EQ(boxId(kSpouseFatherBox), 8);
    EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(Fill, AChildWithoutARecordEmptiesTheSpouseParents)
{
    centre(0);
    selectListLine(kSpouseList, 1);
    ASSERT_EQ(boxId(kSpouseFatherBox), 8);
    // Bob's record disappears behind the view's back.
    genealogy::Parents bob;
    ASSERT_EQ(genealogy::FindParents(idText(3), bob), 2);
    ASSERT_EQ(isam::isamdelete(genealogy::family().relationships(), genealogy::family().relatiID), 1);
    selectListLine(kChildrenList, 1);
    EXPECT_FALSE(view().box(kSpouseFatherBox).holdsIndividual());
    EXPECT_FALSE(view().box(kSpouseMotherBox).holdsIndividual());
}

TEST_F(Fill, ACentreFromABoxOrLineBringsItsOwnFamily)
{
    centre(0);
    // The Father box dragged onto the Individual box.
    centreOnBox(kFatherBox);
    EXPECT_EQ(view().centreIndividualId, 6);
    EXPECT_EQ(view().box(kIndividualBox).text, "Smith, Adam");
    EXPECT_EQ(ids(view().children), (std::vector<IndividualId>{0}));
    EXPECT_FALSE(view().box(kFatherBox).holdsIndividual());
    // His son's line dragged back.
    centreOnLine(kChildrenList, 0);
    EXPECT_EQ(view().centreIndividualId, 0);
    EXPECT_EQ(ids(view().spouses), (std::vector<IndividualId>{4, 1}));
    // An empty box makes nobody the centre.
    centreOnBox(kSpouseFatherBox);
    EXPECT_EQ(view().centreIndividualId, 0);
}

TEST_F(Fill, ShowBringsBackTheLastCentreAndNothingForAMissingOne)
{
    view().centreIndividualId = 1;
    ShowCentreAgain();
    EXPECT_EQ(boxId(kIndividualBox), 1);
    EXPECT_EQ(boxId(kFatherBox), 8);
    // Mary's children are listed by MothrIdv.
    EXPECT_EQ(ids(view().children), (std::vector<IndividualId>{3, 2}));

    view().reset();
    view().centreIndividualId = 99;
    ShowCentreAgain();
    EXPECT_FALSE(view().box(kIndividualBox).hasText());
    EXPECT_EQ(view().centreIndividualId, 99);
}

TEST_F(Fill, ClearOnTheIndividualBoxEmptiesTheViewAndDeletesNothing)
{
    centre(0);
    Records before = records(kRelationshipTable);
    Records spousesBefore = records(kSpouseTable);
    clearBox(kIndividualBox);
    for (int b = kIndividualBox; b <= kSpouseMotherBox; ++b)
        EXPECT_FALSE(view().box(b).hasText()) << b;
    EXPECT_EQ(view().children.count(), 0);
    EXPECT_EQ(view().spouses.count(), 0);
    EXPECT_EQ(records(kRelationshipTable), before);
    EXPECT_EQ(records(kSpouseTable), spousesBefore);
    // Show brings the same centre back.
    ShowCentreAgain();
    EXPECT_EQ(boxId(kIndividualBox), 0);
}

TEST_F(Fill, RightDragMovesALineAndRenumbersTheList)
{
    centre(0);
    ASSERT_EQ(ids(view().children), (std::vector<IndividualId>{10, 3, 5, 2}));
    // The first child onto the last line.
    EXPECT_TRUE(moveListLine(kChildrenList, 0, 3));
    EXPECT_EQ(ids(view().children), (std::vector<IndividualId>{3, 5, 2, 10}));
    EXPECT_EQ(view().children.selected, 3);
    EXPECT_EQ((*parentsOf(3))[2], genealogy::FormatPosition(0));
    EXPECT_EQ((*parentsOf(5))[2], genealogy::FormatPosition(1));
    EXPECT_EQ((*parentsOf(2))[2], genealogy::FormatPosition(2));
    EXPECT_EQ((*parentsOf(10))[2], genealogy::FormatPosition(3));
    // Filled again, the stored order holds.
    centre(0);
    EXPECT_EQ(ids(view().children), (std::vector<IndividualId>{3, 5, 2, 10}));

    // A line onto itself, or out of range, changes nothing.
    Records before = records(kRelationshipTable);
    EXPECT_FALSE(moveListLine(kChildrenList, 1, 1));
    EXPECT_FALSE(moveListLine(kChildrenList, 4, 0));
    EXPECT_FALSE(moveListLine(kChildrenList, 0, 4));
    EXPECT_EQ(records(kRelationshipTable), before);

    // Spouses are renumbered as seen from the centre.
    EXPECT_TRUE(moveListLine(kSpouseList, 1, 0));
    EXPECT_EQ(ids(view().spouses), (std::vector<IndividualId>{1, 4}));
    EXPECT_EQ((*marriageRecord(0, 1))[2], genealogy::FormatPosition(0));
    EXPECT_EQ((*marriageRecord(0, 4))[2], genealogy::FormatPosition(1));
    // Mary's own list is left alone.
    EXPECT_EQ((*marriageRecord(1, 0))[2], genealogy::FormatPosition(0));
    EXPECT_EQ(boxId(kSpouseFatherBox), 8);  // the moved line is selected
}

TEST_F(Fill, AGestureLeavesNothingUnwritten)
{
    // A drop flushes every table it changed: closing the family afterwards
    // writes not one byte more.
    ASSERT_TRUE(b->individual(30, "Ford", "Lia", "F"));
    for (isam::ISAMDB* db : genealogy::family().tables) {
        if (db) {
            ASSERT_EQ(isam::isamflush(db), 1);
        }
    }
    centre(0);
    ASSERT_EQ(place(4, kFatherBox), 0);  // refused: nothing to write
    dialogs.marriageAnswers.push_back(ScriptedDialogs::Marriage{"1950", "Hull"});
    ASSERT_EQ(place(30, kSpouseList), 1);
    ASSERT_TRUE(moveListLine(kChildrenList, 0, 2));
    auto onDisk = snapshot(dir());
    b->close();
    auto closed = snapshot(dir());
    ASSERT_EQ(closed.size(), onDisk.size());
    for (const auto& [name, bytes] : closed) {
        const std::string& seen = onDisk[name];
        size_t at = 0;
        while (at < bytes.size() && at < seen.size() && bytes[at] == seen[at])
            ++at;
        EXPECT_TRUE(bytes == seen) << name << " differs from byte " << at << " of " << bytes.size();
    }
}

TEST_F(Fill, LoadSelectedIndividualReadsTheLineOrNothing)
{
    centre(0);
    auto& current = genealogy::family().currentIndividual;
    EXPECT_EQ(LoadSelectedIndividual(view().children), 0);  // no selection
    EXPECT_EQ(current.field(genealogy::kName), "John");
    selectListLine(kChildrenList, 3);
    EXPECT_EQ(LoadSelectedIndividual(view().children), 1);
    EXPECT_EQ(current.field(genealogy::kName), "Ann");
    EXPECT_EQ(LoadSelectedIndividual(IndividualId(77)), 0);
    EXPECT_EQ(current.field(genealogy::kName), "Ann");
}
