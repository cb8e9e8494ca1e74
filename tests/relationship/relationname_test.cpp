// The relationship of B to A in words, from the generations each lies below
// the common ancestor.
#include "relationship/relationname.h"

#include <gtest/gtest.h>

using namespace kinfold::relationship;

// The two distances choose the kind of relation: 0 on one side is direct descent, 1 and 1 are
// siblings, 1 against more is an uncle or nephew, and 2 or more on both sides are cousins.
TEST(RelationName, NamesWhatBIsToA)
{
    constexpr Sex M = Sex::Male, F = Sex::Female, U = Sex::Unknown;
    // Direct lines and uncles count their greats as the larger distance less 2: 4 gives
    // "great-great-", and from three greats on a number is used, so 5 gives "3rd great-". A
    // cousin's degree is the smaller distance less 1, and the removal is the difference: 11 and 12
    // give 10 and 1, "tenth cousin once removed". Degrees are in words up to tenth and in figures
    // from 11th, where 11 to 13 take "th" but 22 takes "nd". The half flag changes the words for
    // siblings and leaves an uncle as he is.
    struct Case {
        int a, b;  // generations of A and of B below the ancestor
        Sex sexB;
        bool half;
        const char* name;
    } cases[] = {
        // clang-format off
        {0, 0, M, false, "self"},
        {0, 0, U, false, "self"},
        // B above A.
        {1, 0, M, false, "father"},
        {1, 0, F, false, "mother"},
        {1, 0, U, false, "parent"},
        {2, 0, F, false, "grandmother"},
        {2, 0, U, false, "grandparent"},
        {3, 0, M, false, "great-grandfather"},
        {4, 0, F, false, "great-great-grandmother"},
        {5, 0, M, false, "3rd great-grandfather"},
        {30, 0, U, false, "28th great-grandparent"},
        // B below A.
        {0, 1, M, false, "son"},
        {0, 1, F, false, "daughter"},
        {0, 1, U, false, "child"},
        {0, 2, U, false, "grandchild"},
        {0, 3, F, false, "great-granddaughter"},
        {0, 4, M, false, "great-great-grandson"},
        {0, 23, M, false, "21st great-grandson"},
        // Siblings; half only when they share one parent.
        {1, 1, M, false, "brother"},
        {1, 1, F, false, "sister"},
        {1, 1, U, false, "sibling"},
        {1, 1, F, true, "half-sister"},
        {1, 1, M, true, "half-brother"},
        {1, 1, U, true, "half-sibling"},
        // B a sibling of A's ancestor, and the other way round.
        {2, 1, M, false, "uncle"},
        {2, 1, F, false, "aunt"},
        {2, 1, U, false, "uncle or aunt"},
        {2, 1, M, true, "uncle"},
        {3, 1, F, false, "great-aunt"},
        {3, 1, M, false, "great-uncle"},
        {4, 1, M, false, "great-great-uncle"},
        {6, 1, U, false, "4th great-uncle or 4th great-aunt"},
        {1, 2, M, false, "nephew"},
        {1, 2, F, false, "niece"},
        {1, 2, U, false, "nephew or niece"},
        {1, 3, M, false, "great-nephew"},
        {1, 4, F, false, "great-great-niece"},
        // Cousins of degrees 1 to 3, removed 0 to 2 times, both ways; the
        // sex does not change the word.
        {2, 2, F, false, "first cousin"},
        {2, 3, M, false, "first cousin once removed"},
        {3, 2, U, false, "first cousin once removed"},
        {2, 4, F, false, "first cousin twice removed"},
        {4, 2, M, false, "first cousin twice removed"},
        {3, 3, M, false, "second cousin"},
        {3, 4, F, false, "second cousin once removed"},
        {4, 3, F, false, "second cousin once removed"},
        {3, 5, U, false, "second cousin twice removed"},
        {5, 3, M, false, "second cousin twice removed"},
        {4, 4, F, false, "third cousin"},
        {4, 5, M, false, "third cousin once removed"},
        {5, 4, M, false, "third cousin once removed"},
        {4, 6, F, false, "third cousin twice removed"},
        {6, 4, U, false, "third cousin twice removed"},
        // Far apart.
        {2, 5, M, false, "first cousin three times removed"},
        {11, 12, M, false, "tenth cousin once removed"},
        {12, 12, M, false, "11th cousin"},
        {13, 13, M, false, "12th cousin"},
        {14, 14, M, false, "13th cousin"},
        {23, 23, M, false, "22nd cousin"},
        {30, 30, F, false, "29th cousin"},
        {2, 13, F, false, "first cousin 11 times removed"},
        // Nothing to name.
        {-1, 0, M, false, ""},
        {0, -1, M, false, ""},
        // clang-format on
    };
    for (const Case& c : cases) {
        // The rows have no title, so the inputs themselves identify a failing one. The sex is cast
        // because a scoped enumeration has no stream output of its own.
        SCOPED_TRACE(testing::Message()
                     << c.a << ", " << c.b << " " << int(c.sexB) << (c.half ? " half" : ""));
        EXPECT_EQ(RelationName(c.a, c.b, c.sexB, c.half), c.name);
    }
}

// The field is free text from the records, so anything that does not begin with M or F, in either
// case, has to end as Unknown.
TEST(RelationName, SexIsReadFromTheFirstLetter)
{
    // Leading blanks are not skipped: " M" begins with a space and is therefore Unknown, while
    // "male" is decided by its "m" alone.
    struct Case {
        const char* field;
        Sex sex;
    } cases[] = {
        {"M", Sex::Male},   {"male", Sex::Male},  {"F", Sex::Female},  {"f", Sex::Female},
        {"", Sex::Unknown}, {" M", Sex::Unknown}, {"U", Sex::Unknown}, {"?", Sex::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(SexFromField(c.field), c.sex);
    }
}
