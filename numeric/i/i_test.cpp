/* Small integer functions at the ends of the range. */
#include "numeric/i/i.h"

#include <gtest/gtest.h>

TEST(I, MinMaxAndSignOverTheWholeRange)
{
    struct Case { int32_t a, b, mn, mx; };
    // Cases include both ends of int32, where comparing by a - b would overflow, and equal inputs,
    // where either branch must give the same value.
    static const Case kCases[] = {
        {1, 2, 1, 2}, {2, 1, 1, 2}, {-5, -5, -5, -5}, {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX},
        {INT32_MAX, -1, -1, INT32_MAX}, {0, INT32_MIN, INT32_MIN, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        EXPECT_EQ(iMin(c.a, c.b), c.mn);
        EXPECT_EQ(iMax(c.a, c.b), c.mx);
    }
    // (x > 0) - (x < 0) never negates x, so INT32_MIN gives -1 like any other negative.
    EXPECT_EQ(iSign(INT32_MIN), -1);
    EXPECT_EQ(iSign(-1), -1);
    EXPECT_EQ(iSign(0), 0);
    EXPECT_EQ(iSign(INT32_MAX), 1);
}

TEST(I, BetweenEitherOrderOfTheBounds)
{
    // Bounds come in both orders, and an a equal to either bound counts as between.
    struct Bt { int a, b, c, want; } kBt[] = {
        {3, 5, 2, 1}, {6, 5, 2, 0}, {5, 5, 9, 1}, {9, 5, 9, 1}, {1, 5, 9, 0}, {-1, -2, 0, 1},
    };
    for (const auto &c : kBt)
        EXPECT_EQ(iBetween(c.a, c.b, c.c), c.want) << c.a << " " << c.b << " " << c.c;
}
