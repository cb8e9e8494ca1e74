// The pick list's lines: everyone in name order with their ids, read a
// block at a time, counted in slices, and the search typed into the list.
#include "editing_fixture.h"

#include "editing/picklist.h"

using namespace kinfold;
using namespace kinfold::editing;
using namespace kinfold::test;

namespace {

class Picks : public EditingTest {
protected:
    // n individuals "S0007, N0007" ... in id order, the name order shuffled
    // by a step that visits every number once.
    void manyIndividuals(int n)
    {
        for (int i = 0; i < n; ++i) {
            int k = (i * 37) % n;
            char surname[16], name[16];
            std::snprintf(surname, sizeof surname, "S%04d", k / 3);
            std::snprintf(name, sizeof name, "N%04d", k);
            ASSERT_TRUE(b->individual(i, surname, name, i % 2 ? "F" : "M"));
        }
    }
    static std::string lineText(int k)
    {
        char text[32];
        std::snprintf(text, sizeof text, "S%04d, N%04d", k / 3, k);
        return text;
    }
    // The id whose name is number k.
    static IndividualId idOf(int k, int n)
    {
        for (int i = 0; i < n; ++i)
            if ((i * 37) % n == k)
                return i;
        return -1;
    }
};

}  // namespace

TEST_F(Picks, EveryoneInNameOrderAcrossBlocksAndSlices)
{
    const int n = 3 * PickList::kStride + 5;
    manyIndividuals(n);
    PickList list;
    ASSERT_EQ(list.open(PickList::kStride), 1);
    // The first slice stops at a checkpoint; the rest arrive on asking.
    EXPECT_FALSE(list.complete());
    EXPECT_EQ(list.count(), PickList::kStride + 1);
    ASSERT_TRUE(list.line(PickList::kStride).has_value());
    EXPECT_FALSE(list.line(PickList::kStride + 1).has_value());
    // Another user of the name index between slices does not disturb them.
    isam::isamlast(genealogy::family().individuals(), genealogy::family().indiviNM);
    while (!list.indexMore(50)) {
    }
    ASSERT_EQ(list.count(), n);
    // Read backwards, so blocks are found again by their checkpoints.
    for (int row = n - 1; row >= 0; --row) {
        auto l = list.line(row);
        ASSERT_TRUE(l) << row;
        EXPECT_EQ(l->text, lineText(row)) << row;
        EXPECT_EQ(l->id, idOf(row, n)) << row;
    }
    EXPECT_FALSE(list.line(n).has_value());
    EXPECT_FALSE(list.line(-1).has_value());
}

TEST_F(Picks, TypingFindsTheFirstNameThatBeginsWithIt)
{
    const int n = 2 * PickList::kStride + 41;
    manyIndividuals(n);
    ASSERT_TRUE(b->individual(n, "smith", "al", "M"));
    ASSERT_TRUE(b->individual(n + 1, "Smith", "Bea", "F"));
    ASSERT_TRUE(b->individual(n + 2, "Smithers", "Cy", "M"));
    PickList list;
    ASSERT_EQ(list.open(8), 1);
    struct Case {
        const char* typed;
        std::string expected;  // the text of the line found, empty: none
    } cases[] = {
        {"S0", lineText(0)},    {"s0090", lineText(270)},   {"S0090, N0271", lineText(271)},
        {"Smith", "smith, al"}, {"SMITH, B", "Smith, Bea"}, {"Smithe", "Smithers, Cy"},
        {"Smith, Cy", ""},      {"S0050, N9", ""},          {"Z", ""},
        {"", lineText(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        int row = list.findPrefix(c.typed);
        if (c.expected.empty()) {
            EXPECT_EQ(row, -1);
            continue;
        }
        ASSERT_GE(row, 0);
        EXPECT_EQ(list.line(row)->text, c.expected);
        // No earlier line begins with it.
        std::string typed = c.typed;
        for (int r = 0; r < row; ++r) {
            std::string head = list.line(r)->text.substr(0, typed.size());
            EXPECT_FALSE(std::equal(head.begin(), head.end(), typed.begin(), typed.end(), [](char x, char y) {
                return std::tolower(x) == std::tolower(y);
            })) << r;
        }
    }
}

TEST_F(Picks, AnEmptyFamilyHasNoLines)
{
    PickList list;
    ASSERT_EQ(list.open(), 1);
    EXPECT_TRUE(list.complete());
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.findPrefix("A"), -1);
    EXPECT_FALSE(list.line(0).has_value());
}
