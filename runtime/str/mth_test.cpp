#include "runtime/str/mth.h"

#include <gtest/gtest.h>

#include <fenv.h>
#include <math.h>

#include <complex>
#include <random>

namespace {

const int64_t kMin64 = INT64_MIN;

} // namespace

TEST(Mth, Int64DivRem) {
    struct Case { const char *name; int64_t a, b, q, r; };
    const Case kCases[] = {
        {"-7/2", -7, 2, -3, -1},
        {"7/-2", 7, -2, -3, 1},
        {"-7/-2", -7, -2, 3, -1},
        {"big/small", 1LL << 40, 3, (1LL << 40) / 3, (1LL << 40) % 3},
        {"big/big", -(5LL << 50) - 17, 3LL << 45, -((5LL << 50) + 17) / (3LL << 45), -(((5LL << 50) + 17) % (3LL << 45))},
        {"min/-1 wraps", kMin64, -1, kMin64, 0},
        {"min/min", kMin64, kMin64, 1, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        int64_t q = c.a, r = c.a;
        int64Div(&q, &c.b);
        int64Rem(&r, &c.b);
        EXPECT_EQ(c.q, q);
        EXPECT_EQ(c.r, r);
    }
    uint64_t u = (1ULL << 40) + 5, d = 1ULL << 33, v = u;
    wo64Rem(&u, &d);
    EXPECT_EQ(5u, u);
    wo64Div(&v, &d);
    EXPECT_EQ(128u, v);
}

TEST(Mth, Int64DivByWord) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 2000; i++) {
        uint64_t a = rng() >> (rng() % 64);
        uint32_t v = (uint32_t)(rng() >> (rng() % 32 + 32));
        if (v == 0) v = 1;
        uint64_t q = a;
        uint32_t r = wo64DivWo32(&q, v);
        ASSERT_EQ(a / v, q) << a << " / " << v;
        ASSERT_EQ(a % v, r) << a << " / " << v;

        int64_t sa = (int64_t)(a >> 1) * (i % 2 ? -1 : 1);
        int32_t sv = (int32_t)(v >> 1) * (i % 3 ? 1 : -1);
        if (sv == 0) sv = 1;
        int64_t sq = sa;
        int32_t sr = int64DivInt32(&sq, sv);
        ASSERT_EQ(sa / sv, sq) << sa << " / " << sv;
        ASSERT_EQ(sa % sv, sr) << sa << " / " << sv;
    }
}

TEST(Mth, Int64InPlace) {
    struct Case { const char *name; void (*fn)(int64_t *, uint32_t); int64_t a; uint32_t n; int64_t want; };
    const Case kCases[] = {
        {"sar -1 by 100", int64Sar, -1, 100, -1},
        {"sar min by 64", int64Sar, kMin64, 64, -1},
        {"sar 5 by 64", int64Sar, 5, 64, 0},
        {"sar -8 by 1", int64Sar, -8, 1, -4},
        {"shl 1 by 63", int64Shl, 1, 63, kMin64},
        {"shl 1 by 64", int64Shl, 1, 64, 0},
        {"shl uses the low byte", int64Shl, 1, 0x103, 8},
        {"shr -1 by 60", int64Shr, -1, 60, 15},
        {"shr -1 by 200", int64Shr, -1, 200, 0},
        {"addwo32", int64AddWo32, -1, 0xFFFFFFFF, 0xFFFFFFFE},
        {"subwo32", int64SubWo32, 0, 1, -1},
        {"mulwo32", int64MulWo32, -3, 0x80000000u, -3LL * 0x80000000LL},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        int64_t a = c.a;
        c.fn(&a, c.n);
        EXPECT_EQ(c.want, a);
    }
    int64_t a = -5, b = 5, m = kMin64;
    int64Abs(&a);
    int64Abs(&b);
    int64Abs(&m);
    EXPECT_EQ(5, a);
    EXPECT_EQ(5, b);
    EXPECT_EQ(kMin64, m);
    int64_t x = 0x7FFFFFFFFFFFFFFF, one = 1;
    int64Add(&x, &one);
    EXPECT_EQ(kMin64, x);
    int64Sub(&x, &one);
    EXPECT_EQ(INT64_MAX, x);
    int64_t p = 1LL << 33, q = -(1LL << 31);
    int64Mul(&p, &q);
    EXPECT_EQ(0, p);   /* -2^64: the low 64 bits */
    int64_t r = 3, t = -5;
    int64Mul(&r, &t);
    EXPECT_EQ(-15, r);
    int64Neg(&x);
    EXPECT_EQ(-INT64_MAX, x);

    struct From { const char *name; int64_t got, want; };
    int64_t v[6];
    int64FromInt8(&v[0], -5);
    int64FromInt16(&v[1], -300);
    int64FromInt32(&v[2], INT32_MIN);
    int64FromWo8(&v[3], 0xFB);
    int64FromWo16(&v[4], 0xFED4);
    int64FromWo32(&v[5], 0x80000000u);
    const From kFrom[] = {{"i8", v[0], -5}, {"i16", v[1], -300}, {"i32", v[2], INT32_MIN},
                          {"w8", v[3], 0xFB}, {"w16", v[4], 0xFED4}, {"w32", v[5], 0x80000000LL}};
    for (const auto &f : kFrom) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.want, f.got);
    }
}

TEST(Mth, Conversions) {
    EXPECT_EQ(-2, rToInt32(-2.7f));
    EXPECT_EQ(2, dToInt32(2.999));
    EXPECT_EQ(INT32_MIN, dToInt32(1e10));   /* the processor's indefinite */
    struct Rnd { double d; int32_t nearest, down; };
    const Rnd kRnd[] = {{2.5, 2, 2}, {3.5, 4, 3}, {-2.5, -2, -3}, {-0.4, 0, -1}};
    for (const auto &c : kRnd) {
        SCOPED_TRACE(c.d);
        EXPECT_EQ(c.nearest, dRndToInt32(c.d));
        fesetround(FE_DOWNWARD);
        EXPECT_EQ(c.down, dRndToInt32(c.d));
        fesetround(FE_TONEAREST);
    }
    int64_t v;
    dToInt64(&v, -1e15 - 0.75);
    EXPECT_EQ(-1000000000000000LL, v);
    double d = -123456789012.75;
    dToInt64P(&v, &d);
    EXPECT_EQ(-123456789012LL, v);
    dToInt64(&v, 1e30);
    EXPECT_EQ(kMin64, v);
    rToInt64(&v, -3.9f);
    EXPECT_EQ(-3, v);
    v = -(1LL << 53) - 1;
    EXPECT_EQ(-9007199254740992.0, dFromInt64(&v));
    double out;
    dFromInt64P(&v, &out);
    EXPECT_EQ(-9007199254740992.0, out);
    EXPECT_EQ(10000000, iMulDiv(100000, 100000, 1000));
    EXPECT_EQ(-10000000, iMulDiv(-100000, 100000, 1000));
    EXPECT_EQ(4000000000u, wMulDiv(4000000000u, 4000000000u, 4000000000u));
}

TEST(Mth, FloatPrimitives) {
    EXPECT_EQ(2.5, dAbs(-2.5));
    EXPECT_EQ(2.5f, rAbs(-2.5f));
    EXPECT_EQ(2.5L, ldAbs(-2.5L));
    EXPECT_EQ(6.25, dSqr(-2.5));
    EXPECT_EQ(-2.0, dTrunc(-2.5));
    EXPECT_EQ(-3.0, dFloor(-2.5));
    EXPECT_EQ(-0.5, dFrac(-2.5));
    EXPECT_EQ(2.0, dMax(1, 2));
    EXPECT_EQ(1.0, dMin(1, 2));
    EXPECT_EQ(-3.0, dSign(3, 0));
    EXPECT_EQ(3.0, dSign(-3, 1));
    EXPECT_EQ(-3.0f, rSign(-3, -1));
    EXPECT_EQ(1.0, dOne(7));
    EXPECT_EQ(0.0, dZero(7));
    EXPECT_EQ(7.0, dLinear(7));
    double a = 1, b = 2;
    dSwap(&a, &b);
    EXPECT_EQ(2.0, a);
    EXPECT_EQ(1.0, b);
    float fa = 1, fb = 2;
    rSwap(&fa, &fb);
    EXPECT_EQ(2.0f, fa);
}

TEST(Mth, Directions) {
    struct Case { const char *name; int got, want; };
    const Case kCases[] = {
        {"angle 22", AngleToDir(22), 0}, {"angle 23", AngleToDir(23), 1}, {"angle 331", AngleToDir(331), 0},
        {"angle 330", AngleToDir(330), 7}, {"angle 111", AngleToDir(111), 3},
        {"quarter 0,0", iQuarter(0, 0), 0}, {"quarter 1,0", iQuarter(1, 0), 0}, {"quarter 0,1", iQuarter(0, 1), 1},
        {"quarter -1,0", iQuarter(-1, 0), 2}, {"quarter 0,-1", iQuarter(0, -1), 3},
        {"dir +x", tgTblDir(10, 0, 8), 0}, {"dir up", tgTblDir(0, -10, 8), 2}, {"dir -x", tgTblDir(-10, 0, 8), 4},
        {"dir down", tgTblDir(0, 10, 8), 6}, {"dir zero", tgTblDir(0, 0, 8), -1},
        {"dir 45 up-right", tgTblDir(10, -10, 8), 1}, {"dir just below +x", tgTblDir(100, 1, 32), 0},
        {"dir bad n", tgTblDir(1, 1, 12), -1},
        {"dir up, most negative y", tgTblDir(1, INT32_MIN, 8), 2},
        {"dir up-left, most negative y", tgTblDir(-1, INT32_MIN, 32), 8},
        {"dir down-left, most negative x", tgTblDir(INT32_MIN, 1, 8), 4},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.want, c.got);
    }
    /* away from sector borders the sector is the rounded angle, y pointing down */
    std::mt19937 rng(3);
    for (int n : {8, 16, 24, 32}) {
        for (int i = 0; i < 3000; i++) {
            int x = (int)(rng() % 2001) - 1000, y = (int)(rng() % 2001) - 1000;
            if (!x && !y) continue;
            double turns = atan2(-y, x) / (2 * M_PI) * n;
            if (turns < 0) turns += n;
            double frac = turns - floor(turns);
            if (fabs(frac - 0.5) < 1e-9) continue;
            int want = (int)floor(turns + 0.5) % n;
            ASSERT_EQ(want, tgTblDir(x, y, n)) << x << "," << y << " n=" << n;
        }
    }
}

TEST(Mth, Angles) {
    struct Case { double x, y, want; };
    const Case kCases[] = {
        {-1, -1, 5 * M_PI / 4}, {0, -2, 3 * M_PI / 2}, {0, 2, M_PI / 2}, {0, 0, 0}, {-3, 0, M_PI},
        {3, 0, 0}, {1, -1e-300, 2 * M_PI}, {1, 2, atan2(2, 1)}, {-2, 1, atan2(1, -2)},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_NEAR(c.want, dAngle(c.x, c.y), 1e-15);
    }
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-10, 10);
    for (int i = 0; i < 1000; i++) {
        double x = u(rng), y = u(rng), want = atan2(y, x);
        if (want < 0) want += 2 * M_PI;
        ASSERT_NEAR(want, dAngle(x, y), 1e-14) << x << "," << y;
    }
}

TEST(Mth, Complex) {
    EXPECT_EQ(0.0, _dCAbs(0, 0));
    EXPECT_EQ(5.0, _dCAbs(-3, 4));
    EXPECT_EQ(1e300, _dCAbs(1e300, 1e-300));
    double z[2] = {1e200, 1e200};
    EXPECT_DOUBLE_EQ(hypot(1e200, 1e200), dCAbs(z));
    float fz[2] = {3, -4};
    EXPECT_EQ(5.0f, rCAbs(fz));

    const std::complex<float> kPairs[][2] = {
        {{1, 2}, {3, 4}}, {{1, 2}, {4, 3}}, {{-5, 0.5f}, {0, 2}}, {{1e20f, 1}, {1e19f, -1e18f}},
    };
    for (const auto &p : kPairs) {
        SCOPED_TRACE(testing::Message() << p[0] << "/" << p[1]);
        float a[2] = {p[0].real(), p[0].imag()}, b[2] = {p[1].real(), p[1].imag()}, out[2];
        rCDiv(out, a, b);
        std::complex<double> want = std::complex<double>(p[0]) / std::complex<double>(p[1]);
        EXPECT_NEAR(want.real(), out[0], 1e-6 * std::abs(want));
        EXPECT_NEAR(want.imag(), out[1], 1e-6 * std::abs(want));
    }
    float a[2] = {1, 2}, b[2] = {3, 4};
    rCDiv(a, a, b);     /* the result may replace an operand */
    EXPECT_NEAR(0.44, a[0], 1e-6);
    EXPECT_NEAR(0.08, a[1], 1e-6);
}

TEST(Mth, Powers) {
    struct Case { int n; double x, want; };
    const Case kCases[] = {{-2, 4, 0.0625}, {0, 0, 1}, {10, 2, 1024}, {-1, -8, -0.125}, {3, -1.5, -3.375},
                           {31, 2, 2147483648.0}, {INT32_MIN, 1, 1}, {INT32_MIN, 2, 0}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.x << "^" << c.n);
        EXPECT_DOUBLE_EQ(c.want, dPowI(c.n, c.x));
    }
}

TEST(Mth, GammaEdges) {
    const double kSqrtPi = sqrt(M_PI);
    struct Case { const char *name; double got, want; };
    const Case kCases[] = {
        {"gamma 5", dGamma(5), 24}, {"gamma 0.5", dGamma(0.5), kSqrtPi}, {"gamma -0.5", dGamma(-0.5), -2 * kSqrtPi},
        {"gamma 1", dGamma(1), 1}, {"gamma 2", dGamma(2), 1},
        {"gamma -2", dGamma(-2), 7.3e306}, {"gamma 200", dGamma(200), 7.3e306}, {"gamma -200", dGamma(-200), 0},
        {"gamma 0", dGamma(0), 8.333333333333333e306}, {"gamma -0", dGamma(-1e-310), -8.333333333333333e306},
        {"gamma tiny", dGamma(1e-18), 1e18},
        {"lngamma 3", dLnGamma(3), M_LN2}, {"lngamma 100", dLnGamma(100), 359.13420536957540},
        {"lngamma -1", dLnGamma(-1), 0}, {"lngamma 0", dLnGamma(0), 0}, {"lngamma 1e-20", dLnGamma(1e-20), 20 * M_LN10},
        {"lngamma 1e9", dLnGamma(1e9), lgamma(1e9)}, {"lngamma 1e306", dLnGamma(1e306), 8.98e307},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.want, c.got, 1e-13 * fabs(c.want));
    }
}

/* Agreement with glibc to 1e-12 relative; where log-gamma crosses zero (x near 1
   and 2) the difference is bounded absolutely instead. */
TEST(Mth, GammaAgreesWithLibm) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> u(-171, 171);
    auto check = [](double x) {
        if (x < 0 && x == trunc(x)) return;
        double want = tgamma(x);
        ASSERT_NEAR(want, dGamma(x), fmax(1e-12 * fabs(want), 1e-322)) << "x=" << x;
    };
    for (int i = 0; i < 20000; i++) check(u(rng));
    for (double x = -170.95; x < 171; x += 0.37) check(x);
    for (double x = 1e-17; x < 2; x *= 1.7) check(x), check(-x);
    for (int k = 1; k <= 171; k++) check(k);

    auto checkLn = [](double x) {
        double want = lgamma(x);
        ASSERT_NEAR(want, dLnGamma(x), 1e-12 * fabs(want) + 1e-15) << "x=" << x;
    };
    std::uniform_real_distribution<double> e(-19, 300);
    for (int i = 0; i < 20000; i++) checkLn(pow(10, e(rng)));
    for (double x = 0.01; x < 40; x += 0.013) checkLn(x);
    for (int k = 1; k <= 20; k++) checkLn(k);
}
