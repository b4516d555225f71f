/* Exact digit generation and decimal-to-double rounding against glibc, whose
   printf prints exact expansions and whose strtod rounds correctly. */
#include "runtime/str/num_internal.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <random>
#include <string>

namespace {

/* Digits by the definition: glibc's exact expansion, rounded half away from zero. */
int oracleDigits(double v, int mode, int n, char *out, int *dexp)
{
    // The buffer must hold a full expansion: glibc prints the exact binary value, so every digit
    // in "%.1099e" is true and the 1100 significant digits stand in for the whole tail, with zeros
    // past its real end.
    static char buf[1200];
    snprintf(buf, sizeof buf, "%.1099e", v);
    char dig[1200];
    int nd = 0;
    // The first digit sits before the point; the loop starts after it, at buf + 2, and stops at
    // the exponent.
    dig[nd++] = buf[0];
    for (const char *p = buf + 2; *p != 'e'; p++)
        dig[nd++] = *p;
    // The +1 turns d.ddd·10^x into 0.ddd·10^e, so e counts integer digits like numDblDigits' dexp:
    // 123.4 prints as 1.234e+02, giving e = 3.
    int e = atoi(strchr(buf, 'e') + 1) + 1;
    // k digits are kept: n significant ones in E mode, or every digit up to n places after the
    // point in F mode (123.4 with n = 2 keeps 5).
    int k = mode == NUM_DIG_E ? n : e + n;
    // The last kept place lies left of the first digit, so even a carry cannot reach it: zero,
    // reported with dexp -n as numDblDigits does.
    if (k < 0) {
        *dexp = -n;
        return 0;
    }
    // Only the first dropped digit decides. A 5 there rounds up whatever follows, which is half
    // away from zero on the exact expansion.
    char r = k < nd ? dig[k] : '0';
    int cnt = k < nd ? k : nd;
    memcpy(out, dig, cnt);
    if (r >= '5') {
        // A carry runs left through nines. With none left, the result is "1" one place higher:
        // 9.96 at two digits becomes "1" with dexp 2, and 0.5 at n = 0 has k = 0 and becomes "1"
        // with e = 1.
        int i = k - 1;
        while (i >= 0 && out[i] == '9')
            i--;
        if (i < 0) {
            out[0] = '1';
            cnt = 1;
            e++;
        } else {
            out[i]++;
            cnt = i + 1;
        }
    }
    // Trailing zeros are trimmed so both sides yield the shortest digit string.
    while (cnt && out[cnt - 1] == '0')
        cnt--;
    *dexp = e;
    return cnt;
}

double randomDouble(std::mt19937_64 &rng, int i)
{
    uint64_t b = rng();
    double v;
    // Four kinds by i % 4: raw bit patterns, wide binary scalings, short decimals and exact binary
    // ties.
    switch (i % 4) {
    case 0: /* any finite positive bit pattern, subnormals included */
        b &= ~(1ULL << 63);
        memcpy(&v, &b, 8);
        // Raw patterns that are NaN, infinity or zero are replaced by 1.5.
        return isfinite(v) && v != 0 ? v : 1.5;
    case 1:
        return ldexp((double)(b >> 11), (int)(rng() % 200) - 150);
    case 2:
        // The added 1e-300 only changes a zero draw, which becomes 1e-300.
        return (double)(rng() % 1000000) / pow(10.0, (double)(rng() % 10)) + 1e-300;
    default:
        // Few significant bits and at most 13 fraction bits, so a short cut often drops exactly 5
        // followed by zeros.
        return ldexp((double)(rng() % 4096 + 1), -(int)(rng() % 14)); /* exact ties */
    }
}

TEST(NumExact, DigitsMatchExactExpansion)
{
    std::mt19937_64 rng(7);
    int bad = 0;
    for (int i = 0; i < 20000; i++) {
        double v = randomDouble(rng, i);
        int mode = i & 1 ? NUM_DIG_F : NUM_DIG_E;
        // Most n stay below 25, but every ninth draw reaches 400 to run deep into long fractions.
        // E mode adds 1 so it never asks for zero digits.
        int n = (int)(rng() % (i % 9 == 0 ? 400 : 25)) + (mode == NUM_DIG_E);
        char a[NUM_DIG_MAX], o[1200];
        int ea = 0, eo = 0;
        int na = numDblDigits(v, mode, n, a, &ea);
        int no = oracleDigits(v, mode, n, o, &eo);
        // The exponents are compared only when digits were produced, since both sides return no
        // digits for a zero result.
        bool same = na == no && (na == 0 || ea == eo) && !memcmp(a, o, na);
        // Only the first ten mismatches are printed; bad still counts them all.
        if (!same && ++bad <= 10)
            ADD_FAILURE() << std::hexfloat << v << " mode " << mode << " n " << n << ": got "
                          << std::string(a, na) << " e" << ea << ", want " << std::string(o, no) << " e" << eo;
    }
    EXPECT_EQ(bad, 0);
}

TEST(NumExact, DigitEdges)
{
    struct Case {
        const char *name;
        double v;
        int mode, n;
        const char *digits;
        int dexp;
    };
    const Case kCases[] = {
        {"half rounds up", 0.5, NUM_DIG_F, 0, "1", 1},
        {"carry out of nines", 9.96, NUM_DIG_E, 2, "1", 2},
        {"tiny to zero", 1e-300, NUM_DIG_F, 6, "", -6},
        {"just below half a place", 0.00049, NUM_DIG_F, 3, "", -3},
        {"smallest subnormal", 4.9406564584124654e-324, NUM_DIG_E, 3, "494", -323},
        {"largest", 1.7976931348623157e308, NUM_DIG_E, 17, "17976931348623157", 309},
        {"integer exact", 9007199254740993.0, NUM_DIG_E, 20, "9007199254740992", 16},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        char d[NUM_DIG_MAX];
        int e = 0;
        int n = numDblDigits(c.v, c.mode, c.n, d, &e);
        EXPECT_EQ(std::string(d, n), c.digits);
        EXPECT_EQ(e, c.dexp);
    }
}

double parseRef(const char *dig, int nd, int e10)
{
    static char t[2000];
    // %.*s reads nd characters, since the digit arrays are not NUL-terminated.
    snprintf(t, sizeof t, "%.*se%d", nd, dig, e10);
    return strtod(t, nullptr);
}

TEST(NumExact, DecimalRoundsLikeStrtod)
{
    std::mt19937_64 rng(11);
    int bad = 0;
    char s[NUM_DEC_MAX + 1];
    for (int i = 0; i < 30000; i++) {
        // Every tenth string runs up to NUM_DEC_MAX digits; the rest have at most 20.
        int nd = 1 + (int)(rng() % (i % 10 == 0 ? NUM_DEC_MAX : 20));
        for (int k = 0; k < nd; k++)
            s[k] = (char)('0' + rng() % 10);
        if (i % 5 == 0) /* long runs of 0 or 9: close to representable values */
            for (int k = 1; k < nd - 1; k++)
                s[k] = i % 2 ? '0' : '9';
        // e10 spans -380..319, shifted down by nd on every fourth draw so that many values land
        // near the subnormal end.
        int e10 = (int)(rng() % 700) - 380 - (i % 4 == 0 ? nd : 0);
        int range;
        double d = numDecToDbl(s, nd, e10, &range);
        double r = parseRef(s, nd, e10);
        // A bitwise compare also tells different NaN or zero encodings apart.
        if (memcmp(&d, &r, 8) && ++bad <= 10)
            ADD_FAILURE() << std::string(s, nd) << "e" << e10 << ": got " << std::hexfloat << d << " want " << r;
        /* floats: the same digits nearer their own range */
        e10 = (int)(rng() % 90) - 50 - (i % 4 == 0 ? nd : 0);
        float f = (float)numDecToFlt(s, nd, e10, &range);
        static char t[2000];
        snprintf(t, sizeof t, "%.*se%d", nd, s, e10);
        float rf = strtof(t, nullptr);
        if (memcmp(&f, &rf, 4) && ++bad <= 10)
            ADD_FAILURE() << t << " (float): got " << std::hexfloat << f << " want " << rf;
    }
    EXPECT_EQ(bad, 0);
}

/* The midpoint of two neighbours, then just below and just above it: its exact
   expansion cut to k digits, and the cut with its last digit raised.  These are the
   inputs where a truncated product cannot tell the rounding on its own. */
TEST(NumExact, NearMidpointsRoundLikeStrtod)
{
    std::mt19937_64 rng(17);
    int bad = 0;
    for (int i = 0; i < 4000; i++) {
        bool flt = i & 1;
        long double lo, hi;
        if (flt) {
            uint32_t b = (uint32_t)rng() & 0x7F7FFFFF;
            // Every sixth draw of each kind clears the exponent, so lo and hi are subnormal
            // neighbours.
            if (i % 6 == 1)
                b &= 0x007FFFFF;
            float l;
            memcpy(&l, &b, 4);
            lo = l;
            hi = nextafterf(l, INFINITY);
        } else {
            uint64_t b = rng() & 0x7FEFFFFFFFFFFFFFULL;
            if (i % 6 == 0)
                b &= 0x000FFFFFFFFFFFFFULL;
            double l;
            memcpy(&l, &b, 8);
            lo = l;
            hi = nextafter(l, INFINITY);
        }
        static char t[1400];
        snprintf(t, sizeof t, "%.1100Le", (lo + hi) / 2);
        char dig[1200];
        int nd = 0;
        // The digits are copied without the point, trailing zeros are dropped, and e10 scales them
        // as an integer.
        for (const char *p = t; *p != 'e'; p++)
            if (*p != '.')
                dig[nd++] = *p;
        while (nd > 1 && dig[nd - 1] == '0')
            nd--;
        int e10 = atoi(strchr(t, 'e') + 1) - (nd - 1);
        // up -1 tests the midpoint itself, up 0 its cut to k digits (just below), and up 1 the cut
        // with its last digit raised (just above).
        for (int up = -1; up < 2; up++) {
            /* -1: the midpoint itself (ties to even) */
            int k = up < 0 ? nd : 10 + (int)(rng() % 40);
            // A cut as long as the expansion would equal the midpoint, so only the midpoint pass
            // uses k == nd.
            if (k > nd || (up >= 0 && k == nd))
                continue;
            char cut[1200];
            memcpy(cut, dig, k);
            if (up > 0) {
                // Raising a 9 would need a carry, so such cuts are skipped.
                if (cut[k - 1] == '9')
                    continue;
                cut[k - 1]++;
            }
            char ref[1300];
            // The exponent e10 + nd - k keeps the cut at the midpoint's scale.
            snprintf(ref, sizeof ref, "%.*se%d", k, cut, e10 + nd - k);
            int range;
            if (flt) {
                float got = (float)numDecToFlt(cut, k, e10 + nd - k, &range), want = strtof(ref, nullptr);
                if (memcmp(&got, &want, 4) && ++bad <= 10)
                    ADD_FAILURE() << ref << " (float): got " << std::hexfloat << got << " want " << want;
            } else {
                double got = numDecToDbl(cut, k, e10 + nd - k, &range), want = strtod(ref, nullptr);
                if (memcmp(&got, &want, 8) && ++bad <= 10)
                    ADD_FAILURE() << ref << ": got " << std::hexfloat << got << " want " << want;
            }
        }
    }
    EXPECT_EQ(bad, 0);
}

TEST(NumExact, HalfwayPointsTieToEven)
{
    /* the exact midpoint between two neighbouring doubles, written out in full */
    std::mt19937_64 rng(13);
    int bad = 0;
    for (int i = 0; i < 3000; i++) {
        uint64_t b = rng() & 0x7FEFFFFFFFFFFFFFULL;
        if (i % 3 == 0)
            b &= 0x000FFFFFFFFFFFFFULL; /* subnormal neighbours */
        double lo;
        memcpy(&lo, &b, 8);
        long double mid = ((long double)lo + (long double)nextafter(lo, INFINITY)) / 2;
        static char t[1400];
        snprintf(t, sizeof t, "%.1100Le", mid);
        char dig[1200];
        int nd = 0;
        for (const char *p = t; *p != 'e'; p++)
            if (*p != '.')
                dig[nd++] = *p;
        int e10 = atoi(strchr(t, 'e') + 1) - (nd - 1);
        int range;
        // Digits past NUM_DEC_MAX are dropped and the exponent raised to match, while strtod still
        // reads the full text; both must agree.
        double d = numDecToDbl(dig, nd > NUM_DEC_MAX ? NUM_DEC_MAX : nd, e10 + (nd > NUM_DEC_MAX ? nd - NUM_DEC_MAX : 0), &range);
        double r = strtod(t, nullptr);
        if (memcmp(&d, &r, 8) && ++bad <= 10)
            ADD_FAILURE() << t << ": got " << std::hexfloat << d << " want " << r;
    }
    EXPECT_EQ(bad, 0);
}

TEST(NumExact, Range)
{
    struct Case {
        const char *name;
        const char *dig;
        int e10;
        int range;
        double want;
    };
    const Case kCases[] = {
        {"largest", "17976931348623157", 292, 0, 1.7976931348623157e308},
        {"rounds down to largest", "1797693134862315807", 290, 0, 1.7976931348623157e308},
        {"rounds up past largest", "1797693134862315808", 290, 1, INFINITY},
        {"huge", "1", 400, 1, INFINITY},
        {"smallest subnormal", "5", -324, 0, 4.9406564584124654e-324},
        {"just below half the smallest", "2470328229206232720882538", -348, -1, 0.0},
        {"tiny", "1", -400, -1, 0.0},
        {"zero digits", "000", 5, 0, 0.0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // 99 is not a valid range code, so a call that leaves range unset fails.
        int range = 99;
        double d = numDecToDbl(c.dig, (int)strlen(c.dig), c.e10, &range);
        EXPECT_EQ(range, c.range);
        EXPECT_EQ(d, c.want);
    }
}

} // namespace
