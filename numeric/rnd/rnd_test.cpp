/* The linear congruential generator: its load-time state and its sequences. */
#include "numeric/rnd/rnd.h"
#include "test/orvex_test.h"

TEST(Rnd, StartsFromOneAtLoadTime)
{
    // Other tests here call rndInit, so the load-time value of the shared state word is checked
    // inside otest::inFreshProcess.
    otest::inFreshProcess([] {
        EXPECT_EQ(rndGetSeed(), 1u);
        // From 1, the first draw is 1 * 1664525 + 1013904223 = 1015568748, and the next draw feeds
        // that back in.
        EXPECT_EQ(rndNext(), 1015568748u);
        EXPECT_EQ(rndNext(), 1586005467u);
        EXPECT_EQ(rndGetSeed(), 1586005467u);
    });
}

TEST(Rnd, DrawsAdvanceOneStateWord)
{
    rndInit(0);
    // From seed 0 the state becomes 1013904223, whose low 23 bits are 7271263; divided by 2^23,
    // that is the draw.
    EXPECT_EQ(rndNextR(), 7271263.0f / 8388608.0f);
    struct Case { uint32_t seed; uint32_t n; };
    // Seeds at both ends of the range make the reference product wrap, and n = 1 always draws 0.
    static const Case kCases[] = {{0, 1}, {1, 7}, {0xFFFFFFFFu, 100000}, {0x80000000u, 0xFFFFFFFFu}, {12345, 2}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.seed);
        uint32_t s = c.seed;
        rndInit(c.seed);
        for (int i = 0; i < 20; i++) {
            // The reference is computed in 64 bits and then truncated, which must match the
            // generator's 32-bit wraparound.
            s = (uint32_t)((uint64_t)s * 1664525u + 1013904223u);
            // The three draw kinds take turns, showing that each one advances the state word
            // exactly once.
            switch (i % 3) {
            case 0: ASSERT_EQ(rndNext(), s); break;
            case 1: ASSERT_EQ(rndNextN(c.n), s % c.n); break;
            default: {
                float r = rndNextR();
                ASSERT_EQ(r, (float)(s & 0x7FFFFF) / 8388608.0f);
                ASSERT_GE(r, 0.0f);
                ASSERT_LT(r, 1.0f);
            }
            }
            ASSERT_EQ(rndGetSeed(), s);
        }
    }
}
