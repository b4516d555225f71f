#include "runtime/str/fix.h"

#include <gtest/gtest.h>

#include <math.h>

#include <random>

TEST(Fix, Edges) {
    struct Case { const char *name; long long got, want; };
    const Case kCases[] = {
        {"atan 1,1", fixAtan(1, 1), 256}, {"prec atan -1,0", fixPrecAtan(-1, 0), 32768},
        {"atan 0,-5", fixAtan(0, -5), 1536}, {"atan 0,0", fixAtan(0, 0), 0}, {"prec atan 0,0", fixPrecAtan(0, 0), 0},
        {"atan 5,0", fixAtan(5, 0), 0}, {"atan 0,5", fixAtan(0, 5), 512}, {"atan -5,-5", fixAtan(-5, -5), 1280},
        {"atan min", fixPrecAtan(INT32_MIN, INT32_MIN), 40960},
        {"sqrt 4", fixSqrtWo32(4), 2 * 65536}, {"sqrt 2^30", fixSqrtWo32(1u << 30), 1LL << 31},
        {"sqrt 0", fixSqrtWo32(0), 0}, {"sqrt 1", fixSqrtWo32(1), 65536},
        {"sqrt max", fixSqrtWo32(0xFFFFFFFF), (long long)floor(sqrt(4095.0) * 67108864.0)},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.want, c.got);
    }
}

TEST(Fix, TablesFollowTheirFormulas) {
    for (int i = 0; i <= 2048; i++) {
        double v = atan(i / 2048.0) * 32768 / M_PI;
        if (fabs(v - floor(v) - 0.5) > 1e-6) {
            ASSERT_EQ(lround(v), fix_atan_tbl[i]) << i;
        }
    }
    for (int i = 0; i < 2560; i++) {
        double v = 32767 * sin(2 * M_PI * i / 2048);
        if (fabs(fabs(v - trunc(v)) - 0.5) > 1e-6) {
            ASSERT_EQ(lround(v), fix_sin_tbl[i]) << i;
        }
    }
    EXPECT_EQ(8192, fix_atan_tbl[2048]);
    EXPECT_EQ(32767, fix_sin_tbl[512]);
    EXPECT_EQ(-32767, fix_sin_tbl[1536]);
    EXPECT_EQ(0, fix_sin_tbl[2048]);
    EXPECT_EQ(fix_sin_tbl[513], fix_sin_tbl[2047 + 512]);   /* cos(2047) = cos(1) */
    EXPECT_EQ(0, fix_sin_tbl[1024]);
}

TEST(Fix, AtanAgreesWithLibm) {
    std::mt19937 rng(9);
    for (int i = 0; i < 20000; i++) {
        int shift = rng() % 31;
        int32_t x = (int32_t)rng() >> shift, y = (int32_t)rng() >> (rng() % 31);
        if (!x && !y) continue;
        double turn = atan2((double)y, (double)x) / (2 * M_PI);
        if (turn < 0) turn += 1;
        /* the table index drops up to 1/2048 of the ratio: at most 5.1 units and rounding */
        double d = fixPrecAtan(x, y) - turn * 65536;
        d -= 65536 * round(d / 65536);
        ASSERT_LE(fabs(d), 5.7) << x << "," << y;
        double d11 = fixAtan(x, y) - turn * 2048;
        d11 -= 2048 * round(d11 / 2048);
        ASSERT_LE(fabs(d11), 1.2) << x << "," << y;
    }
}

TEST(Fix, SqrtAgreesWithLibm) {
    for (uint32_t a = 1; a < 4096; a++) {   /* small values keep all their bits */
        double want = sqrt((double)a) * 65536;
        ASSERT_NEAR(want, fixSqrtWo32(a), 1.0) << a;
    }
    std::mt19937 rng(4);
    for (int i = 0; i < 20000; i++) {
        uint32_t a = rng() >> (rng() % 32);
        if (!a) continue;
        double want = sqrt((double)a) * 65536;   /* 11 bits kept: relative 2^-11 at worst */
        ASSERT_LE(fixSqrtWo32(a), want + 1) << a;
        ASSERT_GE(fixSqrtWo32(a), want * (1 - 1.0 / 2048) - 1) << a;
    }
}
