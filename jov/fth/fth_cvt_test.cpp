/*
 * Checks the engine's numeric conversion words against C reference conversions. EveryWordMatchesC
 * runs each word in kCases over fixed edge values plus random ones and compares its output cells
 * with the reference lambda's. EdgeCases pins exact results for hand-picked inputs.
 * FloatThroughDoubleKeepsItsBits round-trips sampled finite floats through FLT>DBL and DBL>FLT.
 * Words whose names start with FLT or DBL take their inputs from the double list, and all others
 * take the integer list.
 */
#include "jov/fth/fth_num_test.h"

#include <climits>
#include <cmath>
#include <limits>

using namespace fthnum;
using fthtest::xt;

namespace {

class FthConvert : public NumTest {};

/* Truncation toward zero; NaN, infinities and values beyond the range give the most
   negative value of the width. */
int64_t trunc64(double d)
{
    // The lower bound rounds to -2^63 in double, so -2^63 itself takes the out-of-range path,
    // which yields the same INT64_MIN. The negated test also sends NaN there.
    if (!(d > -9223372036854775808.0 - 1.0 && d < 9223372036854775808.0))
        return INT64_MIN;
    return (int64_t)d;
}
int32_t trunc32(double d)
{
    // Both bounds are exact in double, so -2147483648.5 stays in range and truncates to INT32_MIN.
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return INT32_MIN;
    return (int32_t)d;
}

/* One word's C reference: the cells in, the cells out. */
struct Case {
    const char *word;
    // When set, the 64-bit x is split into two cells by cellsOf; otherwise only its low 32 bits
    // are pushed.
    bool longIn;                            /* the input is two cells */
    Cells (*ref)(uint64_t x);               /* x: the cell, or the long */
};

Cells one(uint32_t c) { return { c }; }
Cells two(uint64_t v) { return cellsOf(v); }

// W32>FLT, W32>DBL and W64>* treat the source as signed, so 0xFFFFFFFF gives -1.0. DBL>W32
// truncates to 64 bits and keeps the low cell, so 3.0e9 gives 0xB2D05E00, whereas FLT>W32
// saturates to 0x80000000.
const Case kCases[] = {
    { "W08>W32", false, [](uint64_t x) { return one((uint8_t)x); } },
    { "I08>I32", false, [](uint64_t x) { return one((uint32_t)(int8_t)x); } },
    { "W16>W32", false, [](uint64_t x) { return one((uint16_t)x); } },
    { "I16>I32", false, [](uint64_t x) { return one((uint32_t)(int16_t)x); } },
    { "W32>W08", false, [](uint64_t x) { return one((uint8_t)x); } },
    { "W32>W16", false, [](uint64_t x) { return one((uint16_t)x); } },
    { "W08>W64", false, [](uint64_t x) { return two((uint8_t)x); } },
    { "I08>I64", false, [](uint64_t x) { return two((uint64_t)(int8_t)x); } },
    { "W16>W64", false, [](uint64_t x) { return two((uint16_t)x); } },
    { "I16>I64", false, [](uint64_t x) { return two((uint64_t)(int16_t)x); } },
    { "W32>W64", false, [](uint64_t x) { return two((uint32_t)x); } },
    { "I32>I64", false, [](uint64_t x) { return two((uint64_t)(int32_t)x); } },
    { "W64>W32", true, [](uint64_t x) { return one((uint32_t)x); } },
    { "W08>FLT", false, [](uint64_t x) { return one(bitsOf((float)(uint8_t)x)); } },
    { "W16>FLT", false, [](uint64_t x) { return one(bitsOf((float)(uint16_t)x)); } },
    { "W08>DBL", false, [](uint64_t x) { return two(bitsOf((double)(uint8_t)x)); } },
    { "W16>DBL", false, [](uint64_t x) { return two(bitsOf((double)(uint16_t)x)); } },
    { "W32>FLT", false, [](uint64_t x) { return one(bitsOf((float)(int32_t)x)); } },
    { "W32>DBL", false, [](uint64_t x) { return two(bitsOf((double)(int32_t)x)); } },
    { "W64>FLT", true, [](uint64_t x) { return one(bitsOf((float)(int64_t)x)); } },
    { "W64>DBL", true, [](uint64_t x) { return two(bitsOf((double)(int64_t)x)); } },
    { "FLT>DBL", false, [](uint64_t x) { return two(bitsOf((double)fltOf((uint32_t)x))); } },
    { "DBL>FLT", true, [](uint64_t x) { return one(bitsOf((float)dblOf(x))); } },
    { "FLT>W32", false, [](uint64_t x) { return one((uint32_t)trunc32(fltOf((uint32_t)x))); } },
    { "FLT>W64", false, [](uint64_t x) { return two((uint64_t)trunc64(fltOf((uint32_t)x))); } },
    { "DBL>W64", true, [](uint64_t x) { return two((uint64_t)trunc64(dblOf(x))); } },
    { "DBL>W32", true, [](uint64_t x) { return one((uint32_t)trunc64(dblOf(x))); } },
};

} // namespace

TEST_F(FthConvert, EveryWordMatchesC)
{
    Rnd rnd;
    // The values straddle the sign limits of 8, 16, 32 and 64 bits. 0x0020000000000001 needs 54
    // bits and 0x1000001 needs 25, so they round when converted to double and to float
    // respectively.
    std::vector<uint64_t> ints = { 0, 1, 0x7F, 0x80, 0xFF, 0x180, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000,
                                   0xFFFFFFFF, 0x100000002ull, 0x8000000000000000ull, 0xFFFFFFFFFFFFFFFFull,
                                   0x0020000000000001ull, 0x0000000001000001ull };
    // 16777217.0 is 2^24 + 1, which float cannot hold exactly. 1e-40 becomes a float subnormal.
    // The remaining values cover truncation toward zero, the 32- and 64-bit limits, both
    // infinities and NaN.
    std::vector<double> dbls = { 0.0, -0.0, 3.9, -3.9, 0.5, -0.5, 2147483647.0, 2147483648.0, -2147483648.0,
                                 -2147483649.0, 3.0e9, -3.0e9, 1.0e19, -9.3e18, 9.2e18, 4294967296.5, 1e-40,
                                 std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(), 16777217.0, 0.1 };
    for (int i = 0; i < 300; i++) {
        ints.push_back(rnd.u64());
        ints.push_back((uint64_t)rnd.s64());
        // Scaling by 2 to a power from 0 to 79 pushes many draws past the 64-bit range.
        dbls.push_back(rnd.dbl() * std::ldexp(1.0, (int)(rnd.g() % 80)));
    }
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.word);
        uint32_t w = xt(c.word);
        ASSERT_NE(w, 0u);
        bool fromFlt = strncmp(c.word, "FLT", 3) == 0, fromDbl = strncmp(c.word, "DBL", 3) == 0;
        std::vector<uint64_t> xs;
        if (fromFlt)
            for (double d : dbls)
                xs.push_back(bitsOf((float)d));
        else if (fromDbl)
            for (double d : dbls)
                xs.push_back(bitsOf(d));
        else
            xs = ints;
        int bad = 0;
        // inEntry runs the loop inside an engine entry and returns the entry's last error, which
        // must be 0.
        EXPECT_EQ(inEntry([&] {
                      for (uint64_t x : xs) {
                          /* the one-cell input keeps its upper bits: the word ignores them */
                          Cells in = c.longIn ? cellsOf(x) : Cells{ (uint32_t)x };
                          Cells got = apply(w, in), want = c.ref(x);
                          // A NaN input converted to FLT or DBL is exempt from the comparison, so
                          // NaN bit patterns are not checked.
                          bool nan = (fromFlt || fromDbl) && (strstr(c.word, ">FLT") || strstr(c.word, ">DBL")) &&
                                     std::isnan(fromFlt ? fltOf((uint32_t)x) : dblOf(x));
                          // Reports at most five mismatching inputs per word.
                          if (got != want && !nan && bad++ < 5)
                              ADD_FAILURE() << std::hex << x;
                      }
                  }),
                  0);
    }
}

TEST_F(FthConvert, EdgeCases)
{
    struct Edge {
        const char *name, *word;
        Cells in, out;
    };
    // Cells list the high cell first: W32>W64 on 0xFFFFFFFF gives { 0, 0xFFFFFFFF }, and an
    // out-of-range 1.0e19 becomes INT64_MIN, which is { 0x80000000, 0 }.
    const Edge kEdges[] = {
        { "-128 unsigned", "W08>W32", { (uint32_t)-128 }, { 128 } },
        { "0x180 signed", "I08>I32", { 0x180 }, { (uint32_t)-128 } },
        { "0xFFFFFFFF widened", "W32>W64", { 0xFFFFFFFF }, { 0, 0xFFFFFFFF } },
        { "-1 widened", "I32>I64", { 0xFFFFFFFF }, { 0xFFFFFFFF, 0xFFFFFFFF } },
        { "0xFFFFFFFF to float", "W32>FLT", { 0xFFFFFFFF }, { bitsOf(-1.0f) } },
        { "0xFFFFFFFF to double", "W32>DBL", { 0xFFFFFFFF }, cellsOf(bitsOf(-1.0)) },
        { "low half", "W64>W32", { 1, 2 }, { 2 } },
        { "float 3.9", "FLT>W32", { bitsOf(3.9f) }, { 3 } },
        { "float -3.9", "FLT>W32", { bitsOf(-3.9f) }, { (uint32_t)-3 } },
        { "float 3.0e9", "FLT>W32", { bitsOf(3.0e9f) }, { 0x80000000 } },
        { "double 3.0e9", "DBL>W32", cellsOf(bitsOf(3.0e9)), { 0xB2D05E00 } },
        { "double 1.0e19", "DBL>W64", cellsOf(bitsOf(1.0e19)), { 0x80000000, 0 } },
        { "float 3.0e9 to long", "FLT>W64", { bitsOf(3.0e9f) }, cellsOf(3000000000ull) },
    };
    for (const Edge &e : kEdges) {
        SCOPED_TRACE(e.name);
        Cells out;
        // run executes the word on the given cells, returns 0 on success and fills out with the
        // resulting cells.
        ASSERT_EQ(run(e.word, e.in, &out), 0);
        EXPECT_EQ(out, e.out);
    }
}

/* Widening a float to double and back gives the same bits for every finite float
   (sampled: every exponent, many mantissas). */
TEST_F(FthConvert, FloatThroughDoubleKeepsItsBits)
{
    const uint32_t toD = xt("FLT>DBL"), toF = xt("DBL>FLT");
    int bad = 0;
    EXPECT_EQ(inEntry([&] {
                  // Stepping by 0x40013 visits every exponent and many mantissas; exponent 0xFF
                  // (infinities and NaN) is skipped.
                  for (uint64_t u = 0; u < 0x100000000ull; u += 0x40013) {
                      uint32_t f = (uint32_t)u;
                      if (((f >> 23) & 0xFF) == 0xFF)
                          continue;
                      Cells d = apply(toD, { f });
                      Cells back = apply(toF, d);
                      if (back != Cells{ f } && bad++ < 5)
                          ADD_FAILURE() << std::hex << f;
                  }
              }),
              0);
}
