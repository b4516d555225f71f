/*
 * Checks the engine's float and double words against C: comparisons against an outcome table,
 * arithmetic bit for bit (including address forms that store into memory), functions within
 * tolerances, sign words on raw bits, and single edge cases. The helpers build input cells, with
 * one cell per float and two per double, and list the right operand before the left. apply runs a
 * word on such cells and gives back the cells it leaves. Each loop reports at most five failures
 * per word, so one broken word does not flood the output.
 */
#include "jov/fth/fth_num_test.h"

#include <cmath>
#include <limits>

using namespace fthnum;
using fthtest::xt;

namespace {

class FthFloat : public NumTest {};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A float takes one cell holding its bit pattern; a double takes two, and the sign-word table
// below shows that the first of them carries the sign bit.
Cells fcells(float f) { return { bitsOf(f) }; }
Cells dcells(double d) { return cellsOf(bitsOf(d)); }
Cells cat(std::initializer_list<Cells> parts)
{
    Cells c;
    for (const Cells &p : parts)
        c.insert(c.end(), p.begin(), p.end());
    return c;
}

/* The outcome of each comparison for l < r, l = r, l > r and unordered operands. */
struct CmpRow {
    const char *op;
    // -1 is true and 0 is false, the engine's flag values.
    int32_t lt, eq, gt, unordered;
};
// Unordered operands give true for LE, LT and EQ and false for GT, GE and NE; EdgeCases checks the
// same outcomes with NaN against 1.
const CmpRow kCmp[] = {
    { "GT", 0, 0, -1, 0 },  { "GE", 0, -1, -1, 0 }, { "LE", -1, -1, 0, -1 },
    { "LT", -1, 0, 0, -1 }, { "EQ", 0, -1, 0, -1 }, { "NE", -1, 0, -1, 0 },
};

// Picks the column the operands fall into: GE with l = 1, r = 2 is the lt case, so 0; any NaN
// operand takes the unordered column.
int32_t expectCmp(const CmpRow &row, double l, double r)
{
    if (std::isnan(l) || std::isnan(r))
        return row.unordered;
    return l < r ? row.lt : l == r ? row.eq : row.gt;
}

// Twelve fixed values (signed zeros, infinities, a NaN, tiny and huge magnitudes) come first, then
// random doubles until there are n, so 40 gives 28 random ones.
std::vector<double> operands(size_t n)
{
    std::vector<double> v = { 0.0, -0.0, 1.0, -1.0, 0.5, 3.0, 1e30, -1e-30, kInf, -kInf, kNaN, 2.0 / 3.0 };
    Rnd rnd;
    while (v.size() < n)
        v.push_back(rnd.dbl());
    return v;
}

} // namespace

// Every comparison is run as a float word and a double word on every ordered pair of operands,
// 1600 pairs per row.
TEST_F(FthFloat, ComparisonsFollowTheOutcomeTable)
{
    const std::vector<double> ops = operands(40);
    for (const CmpRow &row : kCmp) {
        SCOPED_TRACE(row.op);
        uint32_t f = xt((std::string("$F_") + row.op).c_str()), d = xt((std::string("$D_") + row.op).c_str());
        // A zero xt fails the row before any apply is attempted.
        ASSERT_NE(f, 0u);
        ASSERT_NE(d, 0u);
        int bad = 0;
        EXPECT_EQ(inEntry([&] {
                      for (double l : ops)
                          for (double r : ops) {
                              // The float expectation is computed from the narrowed operands, so
                              // the float word is judged on the same inputs it received.
                              float lf = (float)l, rf = (float)r;
                              Cells gf = apply(f, cat({ fcells(rf), fcells(lf) }));
                              Cells gd = apply(d, cat({ dcells(r), dcells(l) }));
                              // bad counts every mismatch, but only the first five (bad 0 to 4)
                              // are reported.
                              if ((gf != Cells{ (uint32_t)expectCmp(row, lf, rf) } ||
                                   gd != Cells{ (uint32_t)expectCmp(row, l, r) }) &&
                                  bad++ < 5)
                                  ADD_FAILURE() << l << " " << r;
                          }
                  }),
                  0);
    }
}

TEST_F(FthFloat, ArithmeticRoundsOnceAsC)
{
    struct Case {
        const char *op;
        double (*d)(double, double);
        float (*f)(float, float);
    };
    const Case kCases[] = {
        { "ADD", [](double l, double r) { return l + r; }, [](float l, float r) { return l + r; } },
        { "SUB", [](double l, double r) { return l - r; }, [](float l, float r) { return l - r; } },
        { "MUL", [](double l, double r) { return l * r; }, [](float l, float r) { return l * r; } },
        { "DIV", [](double l, double r) { return l / r; }, [](float l, float r) { return l / r; } },
    };
    const std::vector<double> ops = operands(36);
    // Equality is by bits, so -0.0 and 0.0 differ and the result must be C's single rounding
    // exactly; any two NaNs match whatever their payloads.
    auto same = [](double a, double b) { return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b)); };
    auto samef = [](float a, float b) { return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b)); };
    // The address forms receive these variables' addresses as one 32-bit cell and write the result
    // into them.
    static double mem;
    static float memf;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.op);
        std::string op = c.op;
        uint32_t f = xt(("$F_" + op).c_str()), d = xt(("$D_" + op).c_str()), fa = xt(("$F_" + op + "A").c_str()),
                 da = xt(("$D_" + op + "A").c_str());
        int bad = 0;
        EXPECT_EQ(inEntry([&] {
                      for (double l : ops)
                          for (double r : ops) {
                              float lf = (float)l, rf = (float)r;
                              Cells gf = apply(f, cat({ fcells(rf), fcells(lf) }));
                              Cells gd = apply(d, cat({ dcells(r), dcells(l) }));
                              // Reset before each call so that the in-place result must equal l op
                              // r.
                              mem = l;
                              memf = lf;
                              // An address form takes the right operand and an address, and must
                              // leave nothing on the data stack.
                              Cells none1 = apply(da, cat({ dcells(r), { (uint32_t)(uintptr_t)&mem } }));
                              Cells none2 = apply(fa, cat({ fcells(rf), { (uint32_t)(uintptr_t)&memf } }));
                              bool ok = gf.size() == 1 && samef(fltOf(gf[0]), c.f(lf, rf)) && gd.size() == 2 &&
                                        same(dblOf(longOf(gd)), c.d(l, r)) && same(mem, c.d(l, r)) &&
                                        samef(memf, c.f(lf, rf)) && none1.empty() && none2.empty();
                              if (!ok && bad++ < 5)
                                  ADD_FAILURE() << l << " " << r;
                          }
                  }),
                  0);
    }
}

// The functions are checked against std:: functions on fixed and random arguments, and the sign
// words on exact bit patterns.
TEST_F(FthFloat, FunctionsAndSignWords)
{
    struct Case {
        const char *op;
        double (*ref)(double);
        double tol;                 /* relative; 0 exact */
    };
    const Case kCases[] = {
        { "SIN", [](double x) { return std::sin(x); }, 1e-14 },
        { "COS", [](double x) { return std::cos(x); }, 1e-14 },
        { "TAN", [](double x) { return std::tan(x); }, 1e-13 },
        { "ATAN", [](double x) { return std::atan(x); }, 1e-15 },
        { "SQRT", [](double x) { return std::sqrt(x); }, 0 },
    };
    Rnd rnd;
    std::vector<double> xs = { 0.0, 1.0, -1.0, 0.5, 2.0, 100.0, -3.0 };
    // The shifted value divided by 2^52 is scaled to plus or minus 100: 2^51 gives 0.5, times 200
    // is 100, minus 100 is 0.0.
    for (int i = 0; i < 200; i++)
        xs.push_back((double)(int64_t)(rnd.g() >> 12) / (double)(1ull << 52) * 200.0 - 100.0);
    // A relative error bound with a floor of 1, so near zero it is absolute: wanting 0.001 with
    // tol 1e-14 allows an error of 1e-14. A tol of 0 demands identical bits.
    auto close = [](double got, double want, double tol) {
        if (std::isnan(want))
            return std::isnan(got);
        if (tol == 0)
            return bitsOf(got) == bitsOf(want);
        return std::fabs(got - want) <= tol * std::fmax(1.0, std::fabs(want));
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.op);
        std::string op = c.op;
        uint32_t f = xt(("$F_" + op).c_str()), d = xt(("$D_" + op).c_str());
        int bad = 0;
        EXPECT_EQ(inEntry([&] {
                      for (double x : xs) {
                          float xf = (float)x;
                          Cells gd = apply(d, dcells(x)), gf = apply(f, fcells(xf));
                          // The float reference runs the double function on the float argument and
                          // rounds once to float.
                          float wf = (float)c.ref(xf);
                          // Float results are allowed 2e-7 relative error, on the same floor of 1,
                          // unless the case demands exact bits.
                          bool okf = gf.size() == 1 &&
                                     (c.tol == 0 ? bitsOf(fltOf(gf[0])) == bitsOf(wf) || std::isnan(wf)
                                                 : std::fabs(fltOf(gf[0]) - wf) <= 2e-7f * std::fmax(1.0f, std::fabs(wf)));
                          if ((gd.size() != 2 || !close(dblOf(longOf(gd)), c.ref(x), c.tol) || !okf) && bad++ < 5)
                              ADD_FAILURE() << x;
                      }
                  }),
                  0);
    }
    /* the sign words flip or clear the sign bit only, NaN payloads and zeros alike */
    const uint32_t fnan = 0x7FA00001;
    struct Bits {
        const char *word;
        Cells in, out;
    };
    // For the double words the sign is bit 31 of the first cell, and the second cell passes
    // through: {0xFFF00000, 1} keeps its 1.
    const Bits kBits[] = {
        { "$F_NEG", { 0 }, { 0x80000000 } },
        { "$F_NEG", { fnan }, { fnan | 0x80000000 } },
        { "$F_ABS", { 0x80000000 | fnan }, { fnan } },
        { "$D_NEG", { 0, 0 }, { 0x80000000, 0 } },
        { "$D_ABS", { 0xFFF00000, 1 }, { 0x7FF00000, 1 } },
        { "$D_NEG", dcells(2.5), dcells(-2.5) },
    };
    for (const Bits &b : kBits) {
        SCOPED_TRACE(b.word);
        Cells out;
        ASSERT_EQ(run(b.word, b.in, &out), 0);
        EXPECT_EQ(out, b.out);
    }
}

TEST_F(FthFloat, EdgeCases)
{
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    const Cells kTrue = { 0xFFFFFFFF }, kFalse = { 0 };
    struct Case {
        const char *name, *word;
        Cells in, out;
    };
    // $D_IN and $F_IN take the upper bound, the lower bound, then the value, and both bounds are
    // inclusive. A NaN value is outside, but a NaN upper bound still leaves 2 inside.
    const Case kCases[] = {
        { "3 - 1", "$F_SUB", cat({ fcells(1.0f), fcells(3.0f) }), fcells(2.0f) },
        { "3 / 1", "$F_DIV", cat({ fcells(1.0f), fcells(3.0f) }), fcells(3.0f) },
        { "NaN = 1", "$F_EQ", cat({ fcells(1.0f), fcells(fnan) }), kTrue },
        { "NaN <> 1", "$F_NE", cat({ fcells(1.0f), fcells(fnan) }), kFalse },
        { "NaN > 1", "$F_GT", cat({ fcells(1.0f), fcells(fnan) }), kFalse },
        { "NaN >= 1", "$F_GE", cat({ fcells(1.0f), fcells(fnan) }), kFalse },
        { "NaN < 1", "$F_LT", cat({ fcells(1.0f), fcells(fnan) }), kTrue },
        { "NaN <= 1", "$F_LE", cat({ fcells(1.0f), fcells(fnan) }), kTrue },
        { "2 in [1, 2]", "$D_IN", cat({ dcells(2.0), dcells(1.0), dcells(2.0) }), kTrue },
        { "NaN in [1, 2]", "$D_IN", cat({ dcells(2.0), dcells(1.0), dcells(kNaN) }), kFalse },
        { "2 in [1, NaN]", "$D_IN", cat({ dcells(kNaN), dcells(1.0), dcells(2.0) }), kTrue },
        { "3 in [1, 2]", "$D_IN", cat({ dcells(2.0), dcells(1.0), dcells(3.0) }), kFalse },
        { "1 in [1, 2] float", "$F_IN", cat({ fcells(2.0f), fcells(1.0f), fcells(1.0f) }), kTrue },
        { "0.5 in [1, 2] float", "$F_IN", cat({ fcells(2.0f), fcells(1.0f), fcells(0.5f) }), kFalse },
        { "1 / 0", "$F_DIV", cat({ fcells(0.0f), fcells(1.0f) }), fcells((float)kInf) },
        { "atan 1", "$D_ATAN", dcells(1.0), dcells(M_PI / 4) },
        { "atan of a huge float", "$F_ATAN", fcells(1e30f), fcells((float)(M_PI / 2)) },
        { "PI", "PI", {}, { 0x400921FB, 0x54442D18 } },
        { "pi", "pi", {}, dcells(M_PI) },
        /* beyond 2^63 the processor's sine leaves its argument */
        { "sin 2^64", "$D_SIN", dcells(18446744073709551616.0), dcells(18446744073709551616.0) },
        { "tan 2^64", "$D_TAN", dcells(18446744073709551616.0), dcells(18446744073709551616.0) },
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Cells out;
        ASSERT_EQ(run(c.word, c.in, &out), 0);
        EXPECT_EQ(out, c.out);
    }
    // Only NaN-ness is checked here, since the payload of a produced NaN is not fixed.
    Cells out;
    ASSERT_EQ(run("$D_SQRT", dcells(-1.0), &out), 0);
    EXPECT_TRUE(std::isnan(dblOf(longOf(out))));
    ASSERT_EQ(run("$F_DIV", cat({ fcells(0.0f), fcells(0.0f) }), &out), 0);
    EXPECT_TRUE(std::isnan(fltOf(out[0])));
    /* the address forms refuse a null address before touching memory */
    for (const char *w : { "$F_ADDA", "$F_SUBA", "$F_MULA", "$F_DIVA", "$D_ADDA", "$D_SUBA", "$D_MULA", "$D_DIVA" }) {
        SCOPED_TRACE(w);
        // Index 1 is the type letter, so "$D_ADDA" gets a two-cell double operand.
        Cells in = w[1] == 'D' ? dcells(1.0) : fcells(1.0f);
        // The address 0x10000 must also be refused, so the null check covers more than address
        // zero.
        in.push_back(0x10000);
        EXPECT_EQ(run(w, in, &out), FTH_E_NULL);
    }
    // After the refused calls the engine must still interpret text as usual.
    expectUsable();
    /* each word leaves the unit's register stack empty, as it found it */
    uint16_t sw;
    // Bits 11 to 13 of the x87 status word hold the top-of-stack index, which is 0 here when every
    // load was matched by a pop.
    __asm__ volatile("fnstsw %0" : "=m"(sw));
    EXPECT_EQ((sw >> 11) & 7, 0);
}
