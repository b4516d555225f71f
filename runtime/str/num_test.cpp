/*
 * Exercises the number text routines: the double printer through _prStrA and the string printers,
 * the double parser through the strToDbl family and _strToDbl, the 32- and 64-bit integer parsers,
 * and the fixed-width formatters. Table-driven cases pin down edge behaviour. Two randomized tests
 * compare against strtod and the strtol family, with the parser's own rules listed where they
 * differ. Tests share global state: exc_vars.code, mth_vars and the string buffer returned by
 * strBufP. Each test therefore resets the error it checks before the call. mthInit installs the
 * double printer, and it must run before any E, F or G formatting.
 */
#include "runtime/str/num.h"
#include "runtime/str/pr.h"
#include "runtime/str/pr_internal.h"
#include "runtime/str/str.h"
#include "runtime/exc/exc.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <random>
#include <string>
#include <vector>

namespace {

// Formats through _prStrA with kind 0 into a static buffer and returns a copy, so later calls
// cannot change an earlier result. It checks that no error code was left and that the returned
// count equals the text length, so truncated or miscounted output fails here.
std::string prDbl(const char *fmt, ...)
{
    static char buf[4096];
    mthInit();
    va_list ap;
    va_start(ap, fmt);
    // Cleared so that a code left by an earlier test cannot fail the check below.
    exc_vars.code = 0;
    int n = _prStrA(buf, sizeof buf, fmt, 0, ap);
    va_end(ap);
    EXPECT_EQ(exc_vars.code, 0);
    EXPECT_EQ(n, (int)strlen(buf));
    return buf;
}

// Pins down the printer's own rules. Exponents always have three digits. Infinity and NaN ignore
// zero fill but keep a requested sign. A subnormal prints as the word subn. Ties round away from
// zero on the exact binary value, so 1.125 to two places gives 1.13, and 0.1 to twenty places
// shows its exact expansion.
TEST(NumPrDbl, EdgeCases)
{
    struct Case {
        const char *name;
        const char *fmt;
        double v;
        const char *want;
    };
    const Case kCases[] = {
        {"f", "%f", 1.5, "1.500000"},
        {"f half carries", "%.0f", 0.5, "1"},
        {"f tie away from zero", "%.2f", 1.125, "1.13"},
        {"e", "%e", 12345.678, "1.234568e+004"},
        {"E zero", "%E", 0.0, "0.000000E+000"},
        {"g small", "%g", 0.0001, "0.0001"},
        {"g smaller", "%g", 0.00001, "1e-005"},
        {"g integer", "%g", 123456.0, "123456"},
        {"g seven digits in E style", "%g", 1234567.0, "1.234567e+006"},
        {"g alt", "%#g", 1.0, "1.00000"},
        {"g zero", "%g", 0.0, "0"},
        {"G upper", "%G", 1e-10, "1E-010"},
        {"inf", "%f", INFINITY, "inf"},
        {"minus INF", "%E", -INFINITY, "-INF"},
        {"subnormal", "%e", 4.9406564584124654e-324, "subn"},
        {"inf no zero fill", "%06f", INFINITY, "   inf"},
        {"nan", "%g", NAN, "nan"},
        {"plus nan", "%+f", NAN, "+nan"},
        {"negative zero", "%.1f", -0.0, "-0.0"},
        {"rounds to negative zero", "%.2f", -0.001, "-0.00"},
        {"alt point", "%#.0f", 3.0, "3."},
        {"alt point e", "%#.0e", 3.0, "3.e+000"},
        {"zero fill after sign", "%+012.3f", -2.5, "-0000002.500"},
        {"exponent 3 digits", "%.3e", 1e-300, "1.000e-300"},
        {"largest", "%.16e", DBL_MAX, "1.7976931348623157e+308"},
        {"f large exact", "%.0f", 1e23, "99999999999999991611392"},
        {"f big integer", "%.0f", 9007199254740993.0, "9007199254740992"},
        {"f fraction exact", "%.20f", 0.1, "0.10000000000000000555"},
        {"g carries into e style", "%.2g", 999.9, "1e+003"},
        {"g strips to integer", "%g", 100.0, "100"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(prDbl(c.fmt, c.v), c.want);
    }
}

// Each pair of 32-bit slots is a double given low word first. Both have an all-ones exponent, a
// fraction of 1 and the quiet bit clear, so they are signalling NaNs; the second also has the sign
// bit set. %G upper-cases the name.
TEST(NumPrDbl, SignallingNan)
{
    /* through the list's bits: loading it as a double could quiet it */
    uint32_t slots[4] = {1, 0x7FF00000, 1, 0xFFF00000};
    static char buf[64];
    mthInit();
    _prStrA(buf, sizeof buf, "%G %e", 0, (va_list)slots);
    EXPECT_STREQ(buf, "NANS -nans");
}

// 0.1f widened and shown to ten places gives 0.1000000015, and %d then reads the next slot, 7.
// With r, %g prints the same slot as 0.1. A float with only its lowest fraction bit set is a float
// subnormal. With &, the slot holds the double's address, and 2.25 rounds away from zero to 2.3.
TEST(NumPrDbl, FloatArguments)
{
    float f = 0.1f;
    uint32_t fb;
    memcpy(&fb, &f, 4);
    /* l and r read a 4-byte float from the list, then the next argument */
    uint32_t slots[4] = {fb, 7, 0, 0};
    static char buf[64];
    mthInit();
    _prStrA(buf, sizeof buf, "%.10lf %d", 0, (va_list)slots);
    EXPECT_STREQ(buf, "0.1000000015 7");
    _prStrA(buf, sizeof buf, "%rg", 0, (va_list)slots);
    EXPECT_STREQ(buf, "0.1");
    /* a float subnormal is classified as a float */
    uint32_t sub[2] = {1, 0};
    _prStrA(buf, sizeof buf, "%lf", 0, (va_list)sub);
    EXPECT_STREQ(buf, "subn");
    /* by address */
    double d = 2.25;
    uint32_t ref[2] = {(uint32_t)&d, 0};
    _prStrA(buf, sizeof buf, "%&.1f", 0, (va_list)ref);
    EXPECT_STREQ(buf, "2.3");
}

// These outputs run to thousands of characters, so they reach the deferred zero run and the path
// that leaves text in the printer's own buffer. The host snprintf serves as the reference.
TEST(NumPrDbl, LongTextsAreExact)
{
    static char want[8192];
    struct Case {
        const char *fmt;
        double v;
    };
    const Case kCases[] = {
        {"%.0f", DBL_MAX},          {"%.3000f", 1e300},          {"%.1100f", 2.2250738585072014e-308},
        {"%.1500e", 0.1},           {"%.800e", 3.0e-308},
        {"%400.300f", -1.0 / 3.0},  {"%-.200e", 2.0 / 3.0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.fmt);
        snprintf(want, sizeof want, c.fmt, c.v);
        std::string got = prDbl(c.fmt, c.v);
        /* exponents differ only by the three-digit form */
        std::string w = want;
        // The host writes at least two exponent digits. When the text from 'e' to the end is four
        // characters, as in e+05, a zero goes in after the sign to give e+005. Three-digit
        // exponents are left alone.
        size_t e = w.find('e');
        if (e != std::string::npos && w.size() - e == 4)
            w.insert(e + 2, "0");
        EXPECT_EQ(got, w);
    }
}

// A letter other than e, f or g is rejected before any argument is read. With no argument list,
// _prDbl returns 0 with an empty field, and the missing argument is reported only through
// exc_vars.code.
TEST(NumPrDbl, WrongLetterAndNoArguments)
{
    prFldTy f = {};
    f.conv = 'q';
    f.text = f.buffer;
    EXPECT_EQ(_prDbl(&f), ERR_FORMAT);
    exc_vars.code = 0;
    vaInit(nullptr);
    f.conv = 'f';
    EXPECT_EQ(_prDbl(&f), 0);
    EXPECT_EQ(f.length, 0);
    EXPECT_EQ(exc_vars.code, ERR_UNEXPECTED_END);
    exc_vars.code = 0;
}

// prDblSet(nullptr) removes the installed printer, which shows that the string printers install it
// themselves. With PR_KIND_CR, "\n" becomes "\r\n", so the end is buf + 6. strNPrDbl keeps "1.0"
// in four bytes but returns the full length of 1.000e+000. With a null buffer, the 300-wide
// zero-filled field is cut at 259 characters, all of them fill zeros.
TEST(NumPrDbl, StringPrinters)
{
    prDblSet(nullptr);
    char buf[32];
    EXPECT_EQ(strPrDbl(buf, "%.2f\n", 2.5), buf + 6);
    EXPECT_STREQ(buf, "2.50\r\n");
    prDblSet(nullptr);
    EXPECT_EQ(strNPrDbl(buf, 4, "%.3e", 1.0), 10);
    EXPECT_STREQ(buf, "1.0");
    /* the shared buffer is never overrun */
    char *end = strPrDbl(nullptr, "%0300.1f", 1.0);
    EXPECT_EQ(end, strBufP() + 259);
    EXPECT_EQ(*end, 0);
    EXPECT_EQ(strBufP()[258], '0');
}

/* ---- the double parser ---- */

TEST(NumStrToDbl, EdgeCases)
{
    struct Case {
        const char *name;
        const char *s;
        double want;
        int end;
        int flagsSet;
        int err;
    };
    // The end index stops at the character that ended the scan, but steps past a line feed. An
    // exponent letter without digits is an error with value 0. Anything below DBL_MIN, subnormals
    // included, becomes 0 without error. The 55-digit string is exactly 1 + 2^-53, halfway between
    // 1 and the next double, so it ties to the even 1.0; one more digit lifts it above the
    // midpoint.
    const Case kCases[] = {
        {"sign exponent junk", "-1.5e3x", -1500.0, 6, NUM_FL_MINUS | NUM_FL_FRAC | NUM_FL_POINT | NUM_FL_EXP | NUM_FL_END_CH, 0},
        {"exponent without digits", "1e", 0.0, 2, NUM_FL_ERR | NUM_FL_END_LN, ERR_OUT_OF_RANGE},
        {"overflow", "1e309", DBL_MAX, 5, NUM_FL_OVF | NUM_FL_END_LN, ERR_NUM_OVERFLOW},
        {"underflow to zero", "1e-400", 0.0, 6, NUM_FL_EXP_MINUS, 0},
        {"leading point", ".5", 0.5, 2, NUM_FL_POINT, 0},
        {"empty", "", 0.0, 0, NUM_FL_ERR | NUM_FL_END_LN, ERR_OUT_OF_RANGE},
        {"blanks only", " \t", 0.0, 2, NUM_FL_ERR | NUM_FL_END_LN, ERR_OUT_OF_RANGE},
        {"line feed end", "2.5\nx", 2.5, 4, NUM_FL_END_LN, 0},
        {"blank end", "7 x", 7.0, 1, 0, 0},
        {"plus", "+3", 3.0, 2, NUM_FL_PLUS, 0},
        {"point only", ".", 0.0, 1, NUM_FL_ERR, ERR_OUT_OF_RANGE},
        {"largest exact is no overflow", "1.7976931348623157e308", DBL_MAX, 22, 0, 0},
        {"below the normal range", "1e-308", 0.0, 6, NUM_FL_EXP_MINUS, 0},
        {"subnormal", "4.9406564584124654e-324", 0.0, 23, 0, 0},
        {"smallest normal", "2.2250738585072014e-308", DBL_MIN, 23, 0, 0},
        {"rounds up to the smallest normal", "2.2250738585072012e-308", DBL_MIN, 23, 0, 0},
        {"rounds to the largest subnormal", "2.2250738585072011e-308", 0.0, 23, 0, 0},
        {"small mantissa, large exponent", "1000e-310", 1e-307, 9, 0, 0},
        {"exponent of a small mantissa", "0.001e309", 1e306, 9, 0, 0},
        {"midpoint ties to even", "1.00000000000000011102230246251565404236316680908203125", 1.0, 55, 0, 0},
        {"just above the midpoint", "1.000000000000000111022302462515654042363166809082031251", 1.0000000000000002, 56, 0, 0},
        {"second point ends", "1.2.3", 1.2, 3, NUM_FL_END_CH, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // NUM_FL_SIGN lets a sign be read. NUM_FL_INT is cleared by the parser once a point or an
        // exponent appears, which the check on INT against FRAC relies on.
        int pos = 0, fl = NUM_FL_SIGN | NUM_FL_INT;
        // Seeded with a value no outcome produces, so the check proves the parser always writes
        // mth_vars, with 0 on success.
        mth_vars = 99;
        double v = strToDblFl(c.s, &pos, &fl);
        EXPECT_EQ(v, c.want);
        EXPECT_EQ(pos, c.end);
        EXPECT_EQ(fl & c.flagsSet, c.flagsSet);
        EXPECT_EQ(mth_vars, c.err);
        EXPECT_EQ(!(fl & NUM_FL_INT), !!(fl & NUM_FL_FRAC));
        pos = 0;
        // strToDbl sets NUM_FL_SIGN itself, so it must agree on both the value and the end.
        EXPECT_EQ(strToDbl(c.s, &pos), c.want);
        EXPECT_EQ(pos, c.end);
    }
}

// Without NUM_FL_SIGN a minus sign ends the scan at once: no digits, an error, and end 0. strToDbl
// starting at index 2 skips the blank, accepts the sign and ends at the string's end, 7.
TEST(NumStrToDbl, SignOnlyWhenAccepted)
{
    int pos = 0, fl = 0;
    EXPECT_EQ(strToDblFl("-2", &pos, &fl), 0.0);
    EXPECT_TRUE(fl & NUM_FL_ERR);
    EXPECT_EQ(pos, 0);
    pos = 2;
    EXPECT_EQ(strToDbl("x -25.5", &pos), -25.5);
    EXPECT_EQ(pos, 7);
}

// A callback source; ungot records the character the parser hands back.
struct CharSrc {
    const char *s;
    int i;
    int ungot;
};

int srcGet(void *p)
{
    CharSrc *c = (CharSrc *)p;
    // -1 at the terminator is the end of input as the parser sees it; the index does not move past
    // the terminator.
    return c->s[c->i] ? (unsigned char)c->s[c->i++] : -1;
}

int srcUnget(void *p, int ch)
{
    ((CharSrc *)p)->ungot = ch;
    return 0;
}

// Leading blanks are skipped and 12.5e1 gives 125. The ';' that ended the number is handed back
// through ungetCh, and because it is above 0x20 it sets NUM_FL_END_CH.
TEST(NumStrToDbl, CallbackSourceGetsEndingCharBack)
{
    CharSrc src = {"  12.5e1;", 0, 0};
    int fl = 0;
    EXPECT_EQ(_strToDbl(&src, srcGet, srcUnget, &fl), 125.0);
    EXPECT_EQ(src.ungot, ';');
    EXPECT_TRUE(fl & NUM_FL_END_CH);
}

/* Exponents of any length keep their value: they meet the mantissa's own exponent,
   however long the mantissa. */
TEST(NumStrToDbl, LongExponentsKeepTheirValue)
{
    struct Case {
        const char *name;
        std::string s;
        double want;
        int err;
    };
    const std::string manyZeros(999700, '0');
    // One followed by 999,700 zeros is 10^999700; the parser keeps only the first digits and
    // raises the exponent for each further one, so with e-1000000 the result is 10^-300.
    // Twenty-digit exponents stop accumulating at kExpSat but are still consumed. A zero mantissa
    // ignores its exponent.
    const Case kCases[] = {
        {"long integer, long negative exponent", "1" + manyZeros + "e-1000000", 1e-300, 0},
        {"long fraction, long exponent", "0." + std::string(999999, '0') + "1e1000000", 1.0, 0},
        {"long fraction, exponent just short", "0." + std::string(999999, '0') + "1e999999", 0.1, 0},
        {"twenty-digit exponent", "1e99999999999999999999", DBL_MAX, -70},
        {"twenty-digit negative exponent", "1e-99999999999999999999", 0.0, 0},
        {"zero with a huge exponent", "0e999999999999", 0.0, 0},
        {"long integer overflows", "1" + manyZeros, DBL_MAX, -70},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        int pos = 0;
        mth_vars = 99;
        EXPECT_EQ(strToDbl(c.s.c_str(), &pos), c.want);
        EXPECT_EQ(mth_vars, c.err);
        // The end equals the length: every digit is consumed, including exponent digits read after
        // saturation.
        EXPECT_EQ(pos, (int)c.s.size());
    }
}

/* strtod on generated numbers.  Exceptions, from the parser's rules: a result below
   the smallest normal double is 0 (strtod: the subnormal value); an overflow
   gives the largest double with -70 (strtod: infinity); an exponent letter needs
   digits (not generated here; see the edge cases); no inf, nan or hexadecimal
   forms. */
TEST(NumStrToDbl, AgainstStrtod)
{
    // A fixed seed keeps the generated strings the same on every run.
    std::mt19937 rng(99);
    auto u = [&](uint32_t n) { return rng() % n; };
    int bad = 0;
    for (int i = 0; i < 20000; i++) {
        std::string s;
        for (uint32_t k = u(3); k; k--)
            s += u(2) ? ' ' : '\t';
        if (u(3) == 0)
            s += u(2) ? '-' : '+';
        // One iteration in 50 gets up to 399 integer digits, and the next up to 399 fraction
        // digits; other iterations get fewer than 20.
        int nint = (int)u(i % 50 == 0 ? 400 : 20), nfrac = (int)u(i % 50 == 1 ? 400 : 20);
        for (int k = 0; k < nint; k++)
            s += (char)('0' + u(10));
        if (u(2))
            s += '.';
        // Fraction digits follow only when a point was appended.
        for (int k = 0; k < nfrac && (s.back() == '.' || s.find('.') != std::string::npos); k++)
            s += (char)('0' + u(10));
        if (u(2)) {
            s += u(2) ? 'e' : 'E';
            if (u(2))
                s += u(2) ? '-' : '+';
            // Every third case takes exponents up to 699, so both overflow and underflow are
            // reached.
            s += std::to_string(u(i % 3 == 0 ? 700 : 40));
        }
        // The tails end the number with a letter, a blank, a visible character, or a second point.
        static const char *const kTails[] = {"", "x", " 1", ";", ".5"};
        s += kTails[u(5)];

        char *endp;
        errno = 0;
        double want = strtod(s.c_str(), &endp);
        // strtod leaves endp at the start when it converts nothing.
        bool digits = endp != s.c_str();
        int pos = 0, fl = NUM_FL_SIGN;
        mth_vars = 0;
        double got = strToDblFl(s.c_str(), &pos, &fl);
        bool ok;
        if (!digits) {
            ok = got == 0 && (fl & NUM_FL_ERR) && mth_vars == ERR_OUT_OF_RANGE;
        } else if (fabs(want) < DBL_MIN) {
            ok = got == 0 && signbit(got) == signbit(want) && pos == endp - s.c_str() &&
                 !(fl & (NUM_FL_ERR | NUM_FL_OVF)) && mth_vars == 0;
        } else if (isinf(want)) {
            ok = fabs(got) == DBL_MAX && (fl & NUM_FL_OVF) && mth_vars == ERR_NUM_OVERFLOW && signbit(got) == signbit(want) &&
                 pos == endp - s.c_str();
        } else {
            // Compares bit patterns, so the two zero signs are told apart and no tolerance is
            // allowed.
            ok = !memcmp(&got, &want, 8) && pos == endp - s.c_str() && !(fl & (NUM_FL_ERR | NUM_FL_OVF)) &&
                 mth_vars == 0;
        }
        // Every mismatch is counted; only the first ten are reported in detail.
        if (!ok && ++bad <= 10)
            ADD_FAILURE() << '"' << s << "\": got " << got << " end " << pos << " flags " << std::hex << fl
                          << std::dec << " want " << want << " end " << endp - s.c_str();
    }
    EXPECT_EQ(bad, 0);
}

/* ---- integers ---- */

TEST(NumStrToInt, EdgeCases)
{
    // The default radix follows prefixes, so 017 is octal 15 and 0x1F is 31. "0xg" has no hex
    // digit and gives 0.
    EXPECT_EQ(strToInt("0x1F"), 31);
    EXPECT_EQ(strToInt("017"), 15);
    EXPECT_EQ(strToInt("19"), 19);
    EXPECT_EQ(strToInt(" \t-12"), -12);
    EXPECT_EQ(strToInt("0xg"), 0);

    struct Case {
        const char *name;
        const char *s;
        int radix;
        bool sign;
        uint32_t want;
        int end;
        int flagsSet;
        int err;
    };
    // On overflow the parser keeps the digits before the overflowing one, so 4294967296 leaves
    // 429496729. Signed parsers wrap without error up to the unsigned range. In "0x10" with radix
    // 16, the scan stops at the x, giving end 1. A bare prefix ends after its 0. Octal stops at
    // the 8 in "0789", giving 7. Radix 36 still stops at g.
    const Case kCases[] = {
        {"junk end", "12ab", 10, true, 12, 2, NUM_FL_END_CH, 0},
        {"line feed end", "12\n", 10, true, 12, 3, NUM_FL_END_LN, 0},
        {"carriage return end", "12\r\n", 10, true, 12, 3, NUM_FL_END_LN, 0},
        {"empty", "", 10, true, 0, 0, NUM_FL_ERR | NUM_FL_END_LN, ERR_OUT_OF_RANGE},
        {"unsigned overflow", "4294967296", 10, false, 429496729, 10, NUM_FL_ERR | NUM_FL_END_LN, ERR_NUM_OVERFLOW},
        {"unsigned max", "4294967295", 10, false, 4294967295u, 10, NUM_FL_END_LN, 0},
        {"signed wraps past int max", "3000000000", 10, true, 3000000000u, 10, 0, 0},
        {"minus", "-5", 10, true, (uint32_t)-5, 2, NUM_FL_MINUS, 0},
        {"no sign for unsigned", "-5", 10, false, 0, 0, NUM_FL_ERR | NUM_FL_END_CH, ERR_OUT_OF_RANGE},
        {"hex radix", "fF", 16, false, 255, 2, 0, 0},
        {"radix 16 no prefix", "0x10", 16, false, 0, 1, NUM_FL_END_CH, 0},
        {"binary", "1012", 2, false, 5, 3, 0, 0},
        {"prefix then junk", "0xz", 0, false, 0, 1, NUM_FL_END_CH, 0},
        {"prefix at end", "0x", 0, false, 0, 1, NUM_FL_END_CH, 0},
        {"octal stops at 8", "0789", 0, false, 7, 2, NUM_FL_END_CH, 0},
        {"no letters past F", "1g", 36, false, 1, 1, NUM_FL_END_CH, 0},
        {"blank end", "5 6", 10, false, 5, 1, 0, 0},
        {"plus", "+7", 0, true, 7, 2, NUM_FL_PLUS, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        int pos = 0, fl = 0;
        mth_vars = 0;
        // Signed results are compared as uint32, so -5 matches its two's-complement pattern.
        uint32_t v = c.sign ? (uint32_t)strToInt32Fl(c.s, c.radix, &pos, &fl) : strToWo32Fl(c.s, c.radix, &pos, &fl);
        EXPECT_EQ(v, c.want);
        EXPECT_EQ(pos, c.end);
        EXPECT_EQ(fl & c.flagsSet, c.flagsSet);
        EXPECT_EQ(mth_vars, c.err);
        if (!c.err) {
            EXPECT_FALSE(fl & NUM_FL_ERR);
        }
        pos = 0;
        EXPECT_EQ(c.sign ? (uint32_t)strToInt32(c.s, c.radix, &pos) : strToWo32(c.s, c.radix, &pos), c.want);
        EXPECT_EQ(pos, c.end);
    }
}

// The 64-bit parsers return the address of the result slot. The magnitude of INT64_MIN is accepted
// with a minus sign. Overflowing by one keeps the first 19 digits. With radix 0, _strToBin64 reads
// the 0x prefix and hands the ',' back.
TEST(NumStrToInt, SixtyFour)
{
    int64_t r;
    uint64_t w;
    int pos = 0, fl = 0;
    EXPECT_EQ(*strToInt64Fl("-9223372036854775808", 0, &pos, &fl, &r), INT64_MIN);
    EXPECT_EQ(pos, 20);
    pos = 0;
    fl = 0;
    EXPECT_EQ(*strToWo64Fl("18446744073709551615", 10, &pos, &fl, &w), UINT64_MAX);
    EXPECT_FALSE(fl & NUM_FL_ERR);
    pos = 0;
    fl = 0;
    mth_vars = 0;
    strToWo64Fl("18446744073709551616", 10, &pos, &fl, &w);
    EXPECT_EQ(w, 1844674407370955161ULL);
    EXPECT_EQ(mth_vars, ERR_NUM_OVERFLOW);
    CharSrc src = {" 0x7fffffffffffffff,", 0, 0};
    fl = 0;
    uint64_t out = 5;
    EXPECT_EQ(_strToBin64(&src, srcGet, srcUnget, 0, &fl, &out), &out);
    EXPECT_EQ(out, 0x7fffffffffffffffULL);
    EXPECT_EQ(src.ungot, ',');
}

// The light parsers stop at the first non-digit: G after 0x1 gives end s + 3. They wrap modulo
// 2^32, so 4294967297 gives 1. They skip no blanks, so " 5" yields 0 with the end left at s. The
// 64-bit one accepts a null end pointer.
TEST(NumStrToInt, LightParsers)
{
    char *end;
    const char *s = "0x1G";
    EXPECT_EQ(_strToWo32(s, 0, &end), 1u);
    EXPECT_EQ(end, s + 3);
    s = "4294967297z";
    EXPECT_EQ(_strToWo32(s, 10, &end), 1u); /* wraps */
    EXPECT_EQ(*end, 'z');
    s = " 5";
    EXPECT_EQ(_strToWo32(s, 10, &end), 0u);
    EXPECT_EQ(end, s);
    uint64_t r;
    EXPECT_EQ(*_strToWo64("0777", 0, nullptr, &r), 0777u);
}

// unCh of -1 means nothing is pushed back. After 42 is parsed, the ';' it handed back is read
// first, then '9', then -1 on every later read.
TEST(NumStrToInt, StringCursor)
{
    _str_vars.inCur = (char *)"42;9";
    _str_vars.unCh = -1;
    int fl = NUM_FL_SIGN;
    EXPECT_EQ(_strToBin32(nullptr, _strGetCh, _strUnGetCh, 10, &fl), 42u);
    EXPECT_EQ(_strGetCh(nullptr), ';');
    EXPECT_EQ(_strGetCh(nullptr), '9');
    EXPECT_EQ(_strGetCh(nullptr), -1);
    EXPECT_EQ(_strGetCh(nullptr), -1);
}

/* strtol, strtoul and strtoll on generated numbers.  Exceptions, from the parser's
   rules: signed parsers overflow only past the unsigned range (values in between
   wrap) and then keep the value of the digits before; unsigned parsers take no
   sign; blanks are 0x01-0x20 (only blank and tab generated); a 0x prefix only
   with radix 0; no digits leave the end at the character that ended the scan. */
TEST(NumStrToInt, AgainstStrtol)
{
    std::mt19937 rng(5);
    auto u = [&](uint32_t n) { return rng() % n; };
    // Radix 0 and radix 10 appear twice, so they are drawn more often.
    static const int kRadix[] = {0, 0, 10, 10, 16, 8, 2};
    int bad = 0;
    for (int i = 0; i < 20000; i++) {
        int radix = kRadix[u(7)];
        int kind = (int)u(4); /* 0 int32, 1 wo32, 2 int64, 3 wo64 */
        bool sign = kind == 0 || kind == 2, wide = kind >= 2;
        std::string s;
        for (uint32_t k = u(3); k; k--)
            s += u(2) ? ' ' : '\t';
        if (sign && u(3) == 0)
            s += u(2) ? '-' : '+';
        if (radix == 0 && u(3) == 0)
            s += u(2) ? "0x" : "0";
        static const char kDig[] = "0123456789abcdefABCDEF";
        // One case in eight gets up to 29 digits, enough to overflow 64 bits. The digit alphabet
        // includes hex letters in every radix, so a letter can end the scan.
        int nd = (int)u(u(8) == 0 ? 30 : 12);
        for (int k = 0; k < nd; k++)
            s += kDig[u(22)];
        static const char *const kTails[] = {"", "z", " 1", "-", "g"};
        s += kTails[u(5)];

        const char *cs = s.c_str();
        char *endp;
        errno = 0;
        /* the magnitude, without sign, tells wrap and overflow apart */
        const char *m = cs + strspn(cs, " \t");
        bool neg = *m == '-';
        if (*m == '-' || *m == '+')
            m++;
        unsigned long long mag = strtoull(m, &endp, radix);
        // Overflow means past 64 bits (ERANGE), or past 0xFFFFFFFF for the 32-bit kinds.
        bool range = errno == ERANGE || (!wide && mag > 0xFFFFFFFFull);
        // strtoull would skip blanks or a second sign after the stripped one itself, so such
        // starts count as having no digits.
        bool digits = endp != m && *m != ' ' && *m != '\t' && *m != '+' && *m != '-';
        int endIdx = (int)(endp - cs);
        // The parser counts the lone 0 of a prefix as a digit and ends right after it.
        if (!digits && radix == 0 && m[0] == '0') { /* "0x" with no digit after */
            digits = true;
            endIdx = (int)(m - cs) + 1;
        }
        // A minus gives the two's complement of the magnitude.
        unsigned long long want = neg ? 0 - mag : mag;
        if (!range) {
            /* in range the C library's own parser of the width agrees */
            errno = 0;
            if (kind == 0) {
                // Values outside long's range stay as the wrapped magnitude, since the parser
                // wraps instead of failing.
                if ((long long)want == (long)want)
                    want = (unsigned long long)(long long)strtol(cs, &endp, radix);
            } else if (kind == 1)
                want = strtoul(cs, &endp, radix);
            else if (kind == 2 && (neg ? mag <= 0x8000000000000000ULL : mag <= 0x7FFFFFFFFFFFFFFFULL))
                want = (unsigned long long)strtoll(cs, &endp, radix);
        } else {
            /* the digits before the one that overflowed */
            std::string dig(m, endp - m);
            unsigned long long lim = wide ? ~0ULL : 0xFFFFFFFFull;
            while (!dig.empty()) {
                errno = 0;
                unsigned long long p = strtoull(dig.c_str(), nullptr, radix);
                if (errno != ERANGE && p <= lim && !(radix == 0 && dig.size() > 1 && dig[0] == '0' &&
                                                      (dig[1] == 'x' || dig[1] == 'X') && dig.size() == 2)) {
                    want = neg ? 0 - p : p;
                    break;
                }
                dig.pop_back();
            }
        }
        // 32-bit kinds compare only the low 32 bits.
        if (!wide)
            want = (uint32_t)want;
        int pos = 0, fl = 0;
        mth_vars = 0;
        unsigned long long got;
        int64_t r64;
        uint64_t w64;
        switch (kind) {
        case 0: got = (uint32_t)strToInt32Fl(cs, radix, &pos, &fl); break;
        case 1: got = strToWo32Fl(cs, radix, &pos, &fl); break;
        case 2: got = (uint64_t)*strToInt64Fl(cs, radix, &pos, &fl, &r64); break;
        default: got = *strToWo64Fl(cs, radix, &pos, &fl, &w64); break;
        }
        bool ok;
        if (!digits)
            ok = (fl & NUM_FL_ERR) && mth_vars == ERR_OUT_OF_RANGE && got == 0;
        else if (range)
            ok = (fl & NUM_FL_ERR) && mth_vars == ERR_NUM_OVERFLOW && got == want && pos == endIdx;
        else
            ok = !(fl & NUM_FL_ERR) && mth_vars == 0 && got == want && pos == endIdx;
        if (!ok && ++bad <= 10)
            ADD_FAILURE() << "kind " << kind << " radix " << radix << " \"" << s << "\": got " << got << " end "
                          << pos << " flags " << std::hex << fl << std::dec << " want " << want << " end " << endIdx
                          << " range " << range;
    }
    EXPECT_EQ(bad, 0);
}

// The formatters return right-aligned text inside the shared string buffer, padded with blanks to
// the width; a width of 0 means no padding. With a width beyond the buffer, the text fills the
// whole buffer: it starts at strBufP and is 260 characters long.
TEST(NumFormat, Formatters)
{
    struct Case {
        const char *name;
        char *(*fn)();
        const char *want;
    };
    const Case kCases[] = {
        {"LtoS", [] { return LtoS(-42, 5); }, "  -42"},
        {"LtoS min", [] { return LtoS(INT32_MIN, 0); }, "-2147483648"},
        {"ItoS", [] { return ItoS(7, 3); }, "  7"},
        {"strDecInt16", [] { return strDecInt16(-32768, 8); }, "  -32768"},
        {"strDecWo16", [] { return strDecWo16(65535, 0); }, "65535"},
        {"strDecWo32", [] { return strDecWo32(4294967295u, 12); }, "  4294967295"},
        {"LWtoS", [] { return LWtoS(0, 2); }, " 0"},
        {"strDecInt32", [] { return strDecInt32(INT32_MAX, 1); }, "2147483647"},
        {"_strFrom32", [] { return _strFrom32(42, 5, 10, 0); }, "  42"},
        {"_strFrom32 signed hex", [] { return _strFrom32((uint32_t)-255, 0, 16, PR_PLUS | PR_UPPER); }, "-FF"},
        {"_strFrom32 segofs", [] { return _strFrom32(0xABCD, 0, 16, PR_SEGOFS); }, "0000:0000abcd"},
        {"_strFrom64", [] {
             // Static, so a lambda without captures can pass its address and the value outlives
             // the call.
             static const uint64_t v = 1ULL << 40;
             return _strFrom64(&v, 16, 10, 0);
         }, "  1099511627776"},
        {"strWo32Hex", [] { return strWo32Hex(0x1F); }, "0000001F"},
        {"BtoH", [] { return BtoH(10); }, "0A"},
        {"WtoH", [] { return WtoH(0xBEEF); }, "BEEF"},
        {"strHexByte", [] { return strHexByte(255); }, "FF"},
        {"strHexWo16", [] { return strHexWo16(0x12); }, "0012"},
        {"width past buffer", [] { return LtoS(1, 10000); }, nullptr},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        char *s = c.fn();
        if (c.want) {
            EXPECT_STREQ(s, c.want);
        } else {
            EXPECT_EQ(s, strBufP());
            EXPECT_EQ(strlen(s), 260u);
        }
        EXPECT_GE(s, strBufP());
    }
    /* right-aligned texts end at the buffer's end */
    char *s = LtoS(5, 0);
    EXPECT_EQ(s + 1, strBufP() + 260);
    s = _strFrom32(5, 0, 10, 0);
    EXPECT_EQ(s + 1, strBufP() + 259);
}

} // namespace
