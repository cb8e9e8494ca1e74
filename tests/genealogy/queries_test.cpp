// The relationship queries on a small family:
//   John Smith (0, M) married Mary Jones (1, F) in 1900; Mary later married
//   Carl Brown (4, M).  John and Mary's children Ann (2, CHILDPOS 1) and Bob
//   (3, CHILDPOS 0); John's daughter Eve (5) has no mother on record.
//   zed smith (6) shows that name order ignores case; Tim Young (10) has no
//   family.
#include "genealogy_fixture.h"

#include "genealogy/familycheck.h"
#include "genealogy/queries.h"
#include "isam/isamtools.h"

#include <functional>
#include <tuple>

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

namespace {

using NameLine = std::tuple<std::string, std::string, std::string>;

// What the record-by-record walk and the walk in data-file order see: the
// lines visited, the result and isamerrno.
struct NameWalk {
    std::vector<NameLine> lines;
    int result = 0;
    int error = 0;
    bool operator==(const NameWalk&) const = default;
};

NameWalk byRecord()
{
    NameWalk w;
    w.result = ForEachIndividualByName([&](const RecordBuffer& r) {
        w.lines.emplace_back(r.field(kIndividualId), r.field(kSurname), r.field(kName));
        return true;
    });
    w.error = isam::isamerrno;
    return w;
}

NameWalk byDataFileOrder()
{
    NameWalk w;
    w.result = ForEachIndividualNameByName(
        [&](std::string_view id, std::string_view surname, std::string_view name) {
            w.lines.emplace_back(id, surname, name);
            return true;
        });
    w.error = isam::isamerrno;
    return w;
}

class NamesInNameOrder : public FamilyTest {
protected:
    // `count` individuals whose names repeat and do not follow their ids,
    // each with a note of noteLength(i) bytes.
    static void addPeople(FamilyBuilder& b, int count, size_t (*noteLength)(int))
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(b.individual(i, "Name" + std::to_string((i * 37) % 101), "Given" + std::to_string(i % 7),
                                     i % 2 ? "M" : "F", std::string(noteLength(i), 'n')));
    }
};

}  // namespace

// The walk that reads the records in the order of the data file sees what the
// record-by-record walk sees, in the same order: records written in another
// order than their names, odd ids and texts, equal names; and on a family
// whose name index names a record the data file no longer holds, the same
// records before it and the same failure.
TEST_F(NamesInNameOrder, DataFileOrderWalkSeesWhatTheRecordWalkSees)
{
    {
        FamilyBuilder b(dir());
        ASSERT_TRUE(b.open());
        ASSERT_NO_FATAL_FAILURE(addPeople(b, 300, [](int i) { return size_t(i % 50); }));
        ASSERT_TRUE(b.individualText("  x12", "Tab\there", "Back\\slash", "M"));
        ASSERT_TRUE(b.individualText("9", "Caf\xe9", "Line\nbreak", "F"));
        ASSERT_TRUE(b.individualText("00000042", "", "", "M"));
        b.close();
    }
    ASSERT_EQ(OpenFamilyTables(TableOpen::ReadOnly), 1);
    NameWalk sound = byRecord();
    ASSERT_EQ(sound.result, 1);
    ASSERT_EQ(sound.lines.size(), 303u);
    EXPECT_EQ(byDataFileOrder(), sound);
    int seen = 0;
    EXPECT_EQ(ForEachIndividualNameByName([&](auto, auto, auto) { return ++seen < 3; }), 1);
    EXPECT_EQ(seen, 3);

    // The record 100th in name order is freed behind the index's back.
    isam::ISAMDB* db = family().individuals();
    ASSERT_EQ(isam::isamfirst(db, family().indiviNM), 1);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(isam::isamnext(db, family().indiviNM), 1);
    uint32_t address = 0;
    ASSERT_EQ(isam::isamrecaddr(db, family().indiviNM, &address), 1);
    CloseFamily();
    std::string data = readBytes(base("INDIVIDB.DB"));
    int16_t word = int16_t(uint8_t(data[address]) | uint8_t(data[address + 1]) << 8);
    ASSERT_GT(word, 0);
    data[address] = char(uint16_t(-word) & 0xFF);
    data[address + 1] = char(uint16_t(-word) >> 8);
    writeBytes(base("INDIVIDB.DB"), data);

    ASSERT_EQ(OpenFamilyTables(TableOpen::ReadOnly), 1);
    NameWalk damaged = byRecord();
    EXPECT_EQ(damaged.result, -1);
    EXPECT_EQ(damaged.lines.size(), 100u);
    EXPECT_EQ(byDataFileOrder(), damaged);
    CloseFamily();
    // Put back, so the family the fixture leaves is sound.
    data[address] = char(uint16_t(word) & 0xFF);
    data[address + 1] = char(uint16_t(word) >> 8);
    writeBytes(base("INDIVIDB.DB"), data);
}

// The list gathers the name index's addresses in one pass along the leaves;
// an index whose leaf chain that pass refuses (here a leaf that names the
// wrong previous leaf, which the walk from entry to entry never reads) is
// walked record by record instead, and lists what the record walk lists.
TEST_F(NamesInNameOrder, LeafChainTheGatherRefusesIsWalkedRecordByRecord)
{
    {
        FamilyBuilder b(dir());
        ASSERT_TRUE(b.open());
        ASSERT_NO_FATAL_FAILURE(addPeople(b, 300, [](int i) { return size_t(i % 50); }));
        b.close();
    }
    ASSERT_EQ(OpenFamilyTables(TableOpen::ReadOnly), 1);
    const NameWalk sound = byRecord();
    ASSERT_EQ(sound.lines.size(), 300u);
    std::vector<uint32_t> addresses;
    ASSERT_EQ(isam::isamindexaddresses(family().individuals(), family().indiviNM, addresses), 1);
    EXPECT_EQ(addresses.size(), 300u);
    CloseFamily();

    // The last leaf of the file that has a previous leaf gets a wrong one.
    constexpr size_t kBlock = 512;
    std::string index = readBytes(base("INDIVIDB.IDX"));
    size_t changed = 0;
    for (size_t at = kBlock; at + kBlock <= index.size(); at += kBlock) {
        auto word = [&](size_t o) {
            return uint32_t(uint8_t(index[at + o])) | uint32_t(uint8_t(index[at + o + 1])) << 8 |
                   uint32_t(uint8_t(index[at + o + 2])) << 16 | uint32_t(uint8_t(index[at + o + 3])) << 24;
        };
        if (word(0) == 0xFFFFFFFFu && word(4) != 0)
            changed = at;
    }
    ASSERT_NE(changed, 0u);
    index[changed + 4] = char(uint8_t(index[changed + 4]) ^ 0x40);
    writeBytes(base("INDIVIDB.IDX"), index);

    ASSERT_EQ(OpenFamilyTables(TableOpen::ReadOnly), 1);
    EXPECT_EQ(isam::isamindexaddresses(family().individuals(), family().indiviNM, addresses), -1);
    EXPECT_EQ(isam::isamerrno, isam::kIsamCbtError);
    EXPECT_TRUE(addresses.empty());
    EXPECT_EQ(byRecord(), sound);
    EXPECT_EQ(byDataFileOrder(), sound);
    // The "Physical Index" has no leaves to gather.
    EXPECT_EQ(isam::isamindexaddresses(family().individuals(),
                                       isam::isamindex(family().individuals(), "Physical Index"), addresses),
              -1);
    EXPECT_EQ(isam::isamerrno, isam::kIsamNotAllowed);
    CloseFamily();
    // Put back, so the family the fixture leaves is sound.
    index[changed + 4] = char(uint8_t(index[changed + 4]) ^ 0x40);
    writeBytes(base("INDIVIDB.IDX"), index);
}

// The list reads the records straight from the data file in large pieces;
// on a family whose data file spans several pieces, sound or damaged in the
// ways the pieces meet them, it sees what the record-by-record walk sees: the
// same records before a failure, the same failure, the same texts.
TEST_F(NamesInNameOrder, PieceReadsSeeWhatTheRecordWalkSees)
{
    {
        FamilyBuilder b(dir());
        ASSERT_TRUE(b.open());
        ASSERT_NO_FATAL_FAILURE(addPeople(b, 300, [](int i) { return size_t(i * 53 % 3000); }));
        b.close();
    }
    const std::string file = base("INDIVIDB.DB");
    const std::string sound = readBytes(file);
    ASSERT_GT(sound.size(), 400'000u) << "the data file spans several pieces";
    // The address of the record at `place` in name order.
    auto addressAt = [&](int place) {
        isam::ISAMDB* db = family().individuals();
        EXPECT_EQ(isam::isamfirst(db, family().indiviNM), 1);
        for (int i = 0; i < place; ++i)
            EXPECT_EQ(isam::isamnext(db, family().indiviNM), 1);
        uint32_t a = 0;
        EXPECT_EQ(isam::isamrecaddr(db, family().indiviNM, &a), 1);
        return size_t(a);
    };
    ASSERT_EQ(OpenFamilyTables(TableOpen::ReadOnly), 1);
    const size_t at40 = addressAt(40), at150 = addressAt(150);
    CloseFamily();

    struct Case {
        const char* name;
        std::function<void(std::string&)> damage;
        bool fails;
    } cases[] = {
        {"sound", [](std::string&) {}, false},
        {"cut inside the last record", [](std::string& d) { d.resize(d.size() - 3); }, true},
        {"a length word of zero", [&](std::string& d) { d[at40] = d[at40 + 1] = 0; }, true},
        {"a length word past the end of the file",
         [&](std::string& d) {
             d[at150] = char(0xFF);
             d[at150 + 1] = char(0x7F);
             d.resize(at150 + 20000);
         },
         true},
        // The id's zero is overwritten: the id runs on into the surname and
        // the name takes the place of the surname.
        {"a string without its end", [&](std::string& d) { d[at40 + 2 + 8] = 'x'; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string data = sound;
        c.damage(data);
        writeBytes(file, data);
        ASSERT_EQ(OpenFamilyTables(TableOpen::ReadOnly), 1);
        NameWalk expected = byRecord();
        EXPECT_EQ(expected.result, c.fails ? -1 : 1);
        EXPECT_EQ(byDataFileOrder(), expected);
        CloseFamily();
    }
    writeBytes(file, sound);
}
