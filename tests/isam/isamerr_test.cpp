// The ISAM error messages.
#include "isam/isamerr.h"

#include <gtest/gtest.h>

using namespace kinfold::isam;

TEST(IsamErrMsg, KnownNumbersGiveTheirTexts)
{
    struct Case {
        int number;
        const char* text;
    } cases[] = {
        {0, "No Isam error"},
        {3, "Database in use; cannot perform operation"},
        {7, "Error reading or writing file"},
        {9, "Error from cbt level"},
        {12, "Isam index file possibly corrupted"},
        {16, "Cannot construct name of file"},
        {22, "isaminit already called"},
        {23, "field longer than specified maximum length"},
        {25, "key number >= key count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_STREQ(isamerrmsg(c.number), c.text);
    }
}

TEST(IsamErrMsg, NumbersOutsideTheTableAreUnknown)
{
    // The list above ends at 25, so 26 is the first number past it; the others are a negative
    // number, a large one and the two ends of the 16-bit signed range.
    for (int n : {26, -1, 1000, -32768, 32767})
        EXPECT_STREQ(isamerrmsg(n), "Unknown isam error number") << n;
}

TEST(IsamErrMsg, DoesNotTouchIsamerrno)
{
    // The argument 3 differs from the stored 7, so a lookup that saved its argument would show up.
    isamerrno = 7;
    (void)isamerrmsg(3);
    EXPECT_EQ(isamerrno, 7);
    // The variable outlives this test, so it goes back to 0 for the tests that follow.
    isamerrno = 0;
}
