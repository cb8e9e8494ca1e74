// The relationship queries on a small family:
//   John Smith (0, M) married Mary Jones (1, F) in 1900; Mary later married
//   Carl Brown (4, M).  John and Mary's children Ann (2, CHILDPOS 1) and Bob
//   (3, CHILDPOS 0); John's daughter Eve (5) has no mother on record.
//   zed smith (6) shows that name order ignores case; Tim Young (10) has no
//   family.
#include "genealogy_fixture.h"

#include "genealogy/familycheck.h"
#include "genealogy/queries.h"

using namespace kinfold::genealogy;
using namespace kinfold::test;
namespace isam = kinfold::isam;

namespace {

class Queries : public FamilyTest {
protected:
    void SetUp() override
    {
        FamilyTest::SetUp();
        b = std::make_unique<FamilyBuilder>(dir());
        ASSERT_TRUE(b->open());
        ASSERT_TRUE(b->individual(0, "Smith", "John", "M"));
        ASSERT_TRUE(b->individual(1, "Jones", "Mary", "F"));
        ASSERT_TRUE(b->individual(2, "Smith", "Ann", "F"));
        ASSERT_TRUE(b->individual(3, "Smith", "Bob", "M"));
        ASSERT_TRUE(b->individual(4, "Brown", "Carl", "M"));
        ASSERT_TRUE(b->individual(5, "Smith", "Eve", "F"));
        ASSERT_TRUE(b->individual(6, "smith", "zed", "M"));
        ASSERT_TRUE(b->individual(10, "Young", "Tim", "M"));
        ASSERT_TRUE(b->parents(2, 0, 1, 1));
        ASSERT_TRUE(b->parents(3, 0, 1, 0));
        ASSERT_TRUE(b->parents(5, 0, std::nullopt));
        ASSERT_TRUE(b->marriage(0, 1, "1900", "London", 0, 1));
        ASSERT_TRUE(b->marriage(1, 4, "1910", "Paris", 0, 0));
        ASSERT_TRUE(b->event(0, "OCCU", "1890", "Farm"));
        ASSERT_TRUE(b->event(0, "BAPM", "1880", "Church"));
        ASSERT_TRUE(b->event(1, "RESI", "1920", "Leeds"));
    }
    void TearDown() override
    {
        b->close();
        auto problems = CheckFamilyDatabase(dir());
        EXPECT_TRUE(problems.empty()) << problems[0];
        FamilyTest::TearDown();
    }
    std::unique_ptr<FamilyBuilder> b;
};

std::vector<std::string> childIds(const std::vector<ChildLink>& v)
{
    std::vector<std::string> out;
    for (const auto& c : v)
        out.push_back(c.childId);
    return out;
}

}  // namespace

TEST_F(Queries, IndividualById)
{
    ASSERT_EQ(FindIndividual(4, family().lookupIndividual), 2);
    EXPECT_EQ(family().lookupIndividual.field(kName), "Carl");
    EXPECT_EQ(FindIndividual(7, family().lookupIndividual), 3);
    EXPECT_EQ(FindIndividual(99, family().lookupIndividual), 3);
    EXPECT_EQ(family().lookupIndividual.field(kName), "Carl");
}

TEST_F(Queries, FatherAndMother)
{
    struct Case {
        IndividualId child;
        int result;
        const char* father;
        const char* mother;
    } cases[] = {
        {2, 2, "       0", "       1"},
        {5, 2, "       0", ""},
        {0, 3, "", ""},
        {10, 3, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.child);
        Parents p;
        EXPECT_EQ(FindParents(idText(c.child), p), c.result);
        EXPECT_EQ(p.fatherId, c.father);
        EXPECT_EQ(p.motherId, c.mother);
    }
}

TEST_F(Queries, ChildrenThroughTheIndexOfTheParentsSex)
{
    struct Case {
        IndividualId parent;
        bool male;
        std::vector<std::string> children;  // in id order
    } cases[] = {
        {0, true, {idText(2), idText(3), idText(5)}},
        {1, false, {idText(2), idText(3)}},
        {0, false, {}},  // John is nobody's mother
        {1, true, {}},
        {10, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parent);
        std::vector<ChildLink> kids;
        ASSERT_EQ(ChildrenOf(idText(c.parent), c.male, kids), 1);
        EXPECT_EQ(childIds(kids), c.children);
    }
    std::vector<ChildLink> kids;
    ASSERT_EQ(ChildrenOf(idText(1), false, kids), 1);
    EXPECT_EQ(kids[0].childPos, "       1");
    EXPECT_EQ(kids[1].childPos, "       0");
}

TEST_F(Queries, MarriagesFromEitherSide)
{
    std::vector<MarriageLink> m;
    ASSERT_EQ(MarriagesOf(idText(1), m), 1);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].spouseId, idText(0));
    EXPECT_EQ(m[0].dateMarried, "1900");
    EXPECT_EQ(m[0].placeMarried, "London");
    EXPECT_EQ(m[0].spousePos, "       1");
    EXPECT_EQ(m[1].spouseId, idText(4));
    EXPECT_EQ(m[1].placeMarried, "Paris");
    ASSERT_EQ(MarriagesOf(idText(2), m), 1);
    EXPECT_TRUE(m.empty());

    const RecordBuffer& r = family().currentSpouseRecord;
    ASSERT_EQ(FindMarriage(idText(0), idText(1)), 2);
    EXPECT_EQ(r.field(kSpsIndividualId), idText(0));
    EXPECT_EQ(r.field(kSpouseId), idText(1));
    EXPECT_EQ(r.field(kSpousePos), "       0");
    ASSERT_EQ(FindMarriageFromSpouse(idText(0), idText(1)), 2);
    EXPECT_EQ(r.field(kSpouseId), idText(0));
    EXPECT_EQ(r.field(kSpsIndividualId), idText(1));
    EXPECT_EQ(r.field(kSpousePos), "       1");
    EXPECT_EQ(FindMarriage(idText(0), idText(4)), 3);
    EXPECT_EQ(FindMarriageFromSpouse(idText(4), idText(0)), 3);
}

TEST_F(Queries, EventsInTagOrder)
{
    std::vector<EventEntry> e;
    ASSERT_EQ(EventsOf(idText(0), e), 1);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].tag, "BAPM");
    EXPECT_EQ(e[0].place, "Church");
    EXPECT_EQ(e[1].tag, "OCCU");
    EXPECT_EQ(e[1].date, "1890");
    ASSERT_EQ(EventsOf(idText(2), e), 1);
    EXPECT_TRUE(e.empty());
}

TEST_F(Queries, EveryoneInNameOrderWithoutRegardToCase)
{
    std::vector<std::string> names;
    ASSERT_EQ(ForEachIndividualByName([&](const RecordBuffer& r) {
                  names.push_back(std::string(r.field(kSurname)) + "," +
                                  std::string(r.field(kName)));
                  return true;
              }),
              1);
    EXPECT_EQ(names, (std::vector<std::string>{"Brown,Carl", "Jones,Mary", "Smith,Ann",
                                               "Smith,Bob", "Smith,Eve", "Smith,John",
                                               "smith,zed", "Young,Tim"}));
    int seen = 0;
    ASSERT_EQ(ForEachIndividualByName([&](const RecordBuffer&) { return ++seen < 3; }), 1);
    EXPECT_EQ(seen, 3);
}

TEST_F(Queries, HighestIdAndTheNextOne)
{
    IndividualId id = 0;
    ASSERT_EQ(HighestIndividualId(id), 1);
    EXPECT_EQ(id, 10);
    ASSERT_EQ(NewIndividualId(id), 1);
    EXPECT_EQ(id, 11);
}

TEST_F(Queries, QueriesNeedTheirIndex)
{
    // A table open without an index: the query fails with error 2, it does
    // not crash or answer wrongly.
    family().fathrIdv = nullptr;
    std::vector<ChildLink> kids;
    EXPECT_EQ(ChildrenOf(idText(0), true, kids), -1);
    EXPECT_EQ(isam::isamerrno, isam::kIsamBadIndex);
    EXPECT_TRUE(kids.empty());
}

TEST(QueriesEmpty, EmptyFamilyHasNoHighestIdAndStartsAtZero)
{
    TempDir tmp;
    RecordingMessages messages;
    ScopedUserMessages scope(messages);
    FamilyBuilder b(tmp.dir());
    ASSERT_TRUE(b.open());
    IndividualId id = 5;
    EXPECT_EQ(HighestIndividualId(id), isam::kIsamBeforeFirst);
    ASSERT_EQ(NewIndividualId(id), 1);
    EXPECT_EQ(id, 0);
    b.close();
    EXPECT_EQ(isam::isamexit(), 1);
}
