/*
 * Checks the engine's 64-bit long words, each long held as two 32-bit cells, against plain C
 * arithmetic on int64_t and uint64_t. A table pairs each binary word's name with a C reference,
 * and operands() supplies edge values followed by random longs. Every ordered pair of those values
 * is run through the word with the NumTest fixture's apply or run. Further tests cover the
 * division words on random pairs by writing the data stack directly, the shift and one-operand
 * words, a table of fixed edge cases including the divide-by-zero raise, and the address forms
 * that update a long in memory.
 */
#include "jov/fth/fth_num_test.h"

#include <climits>

using namespace fthnum;
using fthtest::xt;

namespace {

class FthLong : public NumTest {};

/* The C reference of a binary long word: result cells, or false when it raises -71. */
using Ref = bool (*)(int64_t l, int64_t r, Cells *y);

// A true flag is one cell with all bits set and false is one zero cell, so the comparison
// references yield a single cell while the arithmetic ones yield the two cells of a long;
// returning true marks that the reference did not raise.
bool flag(bool b, Cells *y) { return *y = { b ? 0xFFFFFFFFu : 0u }, true; }
bool lng(uint64_t v, Cells *y) { return *y = cellsOf(v), true; }
// Casting to unsigned keeps add, subtract, multiply and negate in C's defined wraparound
// arithmetic, which is the result the words are held to.
uint64_t u(int64_t v) { return (uint64_t)v; }

struct BinCase {
    const char *word;
    Ref ref;
};

// The division references return false for a zero divisor, so that pair is skipped and its raise
// is checked in EdgeCases instead. A divisor of -1 is answered by a wrapping negation (remainder
// 0), because INT64_MIN / -1 overflows in C; INT64_MIN by -1 therefore gives INT64_MIN again.
// Signed quotients truncate toward zero as C's do.
const BinCase kBinary[] = {
    { "$LSGT", [](int64_t l, int64_t r, Cells *y) { return flag(l > r, y); } },
    { "$LUGT", [](int64_t l, int64_t r, Cells *y) { return flag(u(l) > u(r), y); } },
    { "$LSGE", [](int64_t l, int64_t r, Cells *y) { return flag(l >= r, y); } },
    { "$LUGE", [](int64_t l, int64_t r, Cells *y) { return flag(u(l) >= u(r), y); } },
    { "$LSLE", [](int64_t l, int64_t r, Cells *y) { return flag(l <= r, y); } },
    { "$LULE", [](int64_t l, int64_t r, Cells *y) { return flag(u(l) <= u(r), y); } },
    { "$LSLT", [](int64_t l, int64_t r, Cells *y) { return flag(l < r, y); } },
    { "$LULT", [](int64_t l, int64_t r, Cells *y) { return flag(u(l) < u(r), y); } },
    { "$L_EQ", [](int64_t l, int64_t r, Cells *y) { return flag(l == r, y); } },
    { "$L_NE", [](int64_t l, int64_t r, Cells *y) { return flag(l != r, y); } },
    { "$L_ADD", [](int64_t l, int64_t r, Cells *y) { return lng(u(l) + u(r), y); } },
    { "$L_SUB", [](int64_t l, int64_t r, Cells *y) { return lng(u(l) - u(r), y); } },
    { "$L_MUL", [](int64_t l, int64_t r, Cells *y) { return lng(u(l) * u(r), y); } },
    { "$L_BAND", [](int64_t l, int64_t r, Cells *y) { return lng(u(l & r), y); } },
    { "$L_BOR", [](int64_t l, int64_t r, Cells *y) { return lng(u(l | r), y); } },
    { "$L_BXOR", [](int64_t l, int64_t r, Cells *y) { return lng(u(l ^ r), y); } },
    { "$LSDIV", [](int64_t l, int64_t r, Cells *y) { return r && lng(r == -1 ? 0 - u(l) : u(l / r), y); } },
    { "$LSMOD", [](int64_t l, int64_t r, Cells *y) { return r && lng(r == -1 ? 0 : u(l % r), y); } },
    { "$LUDIV", [](int64_t l, int64_t r, Cells *y) { return r && lng(u(l) / u(r), y); } },
    { "$LUMOD", [](int64_t l, int64_t r, Cells *y) { return r && lng(u(l) % u(r), y); } },
};

/* The edges of both halves, then random longs of every width. */
std::vector<int64_t> operands(size_t n)
{
    // The fixed values sit on the boundary between the low and high cells (0xFFFFFFFF, 2^32,
    // 2^32+1, -2^32) and at the signed extremes, where a carry, borrow or sign crossing the halves
    // shows up.
    std::vector<int64_t> v = { 0, 1, -1, 2, -2, 7, -7, 0xFFFFFFFFll, 0x100000000ll, 0x100000001ll, -0x100000000ll,
                               0x7FFFFFFFll, INT64_MAX, INT64_MIN, INT64_MIN + 1, INT64_MIN + 0x7FFFFFFF };
    Rnd rnd;
    // Random longs only fill the list up to n after the sixteen fixed values, so a smaller n still
    // returns all sixteen.
    while (v.size() < n)
        v.push_back(rnd.s64());
    return v;
}

/* One long operation from C: r l -> result cells; false when it raised. */
bool applyBinary(uint32_t w, int64_t l, int64_t r, Cells *out)
{
    // r's two cells go in first and l's after them, so l ends nearest the top of the stack. This
    // matches the memory order written by hand in RandomDivisionMatchesC, where l's low cell is at
    // the lowest address.
    Cells in = cellsOf(u(r));
    Cells lc = cellsOf(u(l));
    in.insert(in.end(), lc.begin(), lc.end());
    *out = NumTest::apply(w, in);
    return true;
}

} // namespace

TEST_F(FthLong, BinaryWordsMatchC)
{
    const std::vector<int64_t> ops = operands(36);
    for (const BinCase &c : kBinary) {
        SCOPED_TRACE(c.word);
        uint32_t w = xt(c.word);
        // A zero execution token means no word of that name was found; the ASSERT stops the test
        // before anything runs.
        ASSERT_NE(w, 0u);
        int bad = 0;
        // All pairs for one word run inside a single inEntry call, whose result must be 0.
        EXPECT_EQ(inEntry([&] {
                      for (int64_t l : ops)
                          for (int64_t r : ops) {
                              Cells want, got;
                              if (!c.ref(l, r, &want))
                                  continue;
                              applyBinary(w, l, r, &got);
                              // ADD_FAILURE already fails the test; the counter only silences the
                              // messages after five mismatches per word.
                              if (got != want && bad++ < 5)
                                  ADD_FAILURE() << "l=" << l << " r=" << r;
                          }
                  }),
                  0);
    }
}

/* Many random quotients and remainders, signed and unsigned, of every pair of widths:
   both paths of the division (divisor within 32 bits or beyond) and the estimate's
   correction are reached. */
TEST_F(FthLong, RandomDivisionMatchesC)
{
    const uint32_t sdiv = xt("$LSDIV"), smod = xt("$LSMOD"), udiv = xt("$LUDIV"), umod = xt("$LUMOD");
    Rnd rnd;
    int bad = 0;
    const int kPairs = 100000;
    const uint32_t words[4] = { sdiv, smod, udiv, umod };
    EXPECT_EQ(inEntry([&] {
                  for (int i = 0; i < kPairs; i++) {
                      int64_t l = rnd.s64(), r = rnd.s64();
                      // Every third pair sets l to r shifted left by 0 to 31 bits, plus -1, 0 or
                      // 1, so the quotient lies at or next to a power of two. For example, r = 3
                      // with a shift of 4 and an offset of -1 gives l = 47 and a quotient of 15.
                      if (i % 3 == 0)                       /* a quotient close to a power of two */
                          l = (int64_t)(u(r) << (rnd.g() % 32)) + (int64_t)(rnd.g() % 3) - 1;
                      // A zero divisor would raise instead of giving a result, so it is replaced
                      // by 3. A -1 divisor is kept and answered by wrapping negation, as in
                      // kBinary.
                      if (r == 0)
                          r = 3;
                      const uint64_t want[4] = { r == -1 ? 0 - u(l) : u(l / r), r == -1 ? 0 : u(l % r), u(l) / u(r),
                                                 u(l) % u(r) };
                      for (int k = 0; k < 4; k++) {
                          /* r l on the data stack as they lie in memory: l low, l high, r low, r high */
                          uint32_t *sp = (uint32_t *)(uintptr_t)(fth_glob.sp -= 16);
                          sp[0] = (uint32_t)u(l), sp[1] = (uint32_t)(u(l) >> 32);
                          sp[2] = (uint32_t)u(r), sp[3] = (uint32_t)(u(r) >> 32);
                          fthExecCode(words[k]);
                          sp = (uint32_t *)(uintptr_t)fth_glob.sp;
                          // The word leaves one long of two cells, with the high cell above the
                          // low one in memory. Adding 8 drops it, so the stack depth is back where
                          // it started before the next word runs.
                          uint64_t got = (uint64_t)sp[1] << 32 | sp[0];
                          fth_glob.sp += 8;
                          if (got != want[k] && bad++ < 5)
                              ADD_FAILURE() << "word " << k << " l=" << l << " r=" << r;
                      }
                  }
              }),
              0);
    EXPECT_EQ(bad, 0);
}

TEST_F(FthLong, ShiftsAndOneOperandWords)
{
    const std::vector<int64_t> ops = operands(40);
    // Values whose low byte differs from the whole check that only the count's low eight bits are
    // used: 256 acts as 0 and 0xFFFFFF20 as 32. Counts of 64 or more within that byte move every
    // bit out.
    const uint32_t counts[] = { 0, 1, 31, 32, 33, 63, 64, 65, 100, 255, 256, 257, 0xFFFFFF20 };
    const uint32_t shl = xt("$L_SHL"), sar = xt("$LSSHR"), shr = xt("$LUSHR"), neg = xt("$L_NEG"),
                   abs = xt("$LSABS"), bnot = xt("$L_BNOT"), lnot = xt("$L_LNOT");
    int bad = 0;
    auto check = [&](const Cells &got, const Cells &want, int64_t x, uint32_t n) {
        if (got != want && bad++ < 5)
            ADD_FAILURE() << "x=" << x << " n=" << n;
    };
    EXPECT_EQ(inEntry([&] {
                  for (int64_t x : ops) {
                      for (uint32_t n : counts) {
                          uint32_t k = n & 0xFF;
                          // The count is a single cell pushed before the long, so the long's two
                          // cells sit above it.
                          Cells in = { n };
                          Cells xc = cellsOf(u(x));
                          in.insert(in.end(), xc.begin(), xc.end());
                          // The C expectations guard k >= 64 because shifting a 64-bit value by 64
                          // or more is undefined in C. The words give 0 for the left and logical
                          // right shifts and all sign bits for the arithmetic shift; for example,
                          // a count of 65 on -7 gives -1.
                          check(apply(shl, in), cellsOf(k >= 64 ? 0 : u(x) << k), x, n);
                          check(apply(shr, in), cellsOf(k >= 64 ? 0 : u(x) >> k), x, n);
                          check(apply(sar, in), cellsOf(u(k >= 64 ? (x < 0 ? -1 : 0) : x >> k)), x, n);
                      }
                      // Negation and absolute value wrap, so INT64_MIN maps to itself. $L_LNOT
                      // yields a one-cell flag that is true only when both halves are zero.
                      check(apply(neg, cellsOf(u(x))), cellsOf(0 - u(x)), x, 0);
                      check(apply(abs, cellsOf(u(x))), cellsOf(x < 0 ? 0 - u(x) : u(x)), x, 0);
                      check(apply(bnot, cellsOf(u(x))), cellsOf(~u(x)), x, 0);
                      check(apply(lnot, cellsOf(u(x))), Cells{ x ? 0u : 0xFFFFFFFFu }, x, 0);
                  }
              }),
              0);
}

TEST_F(FthLong, EdgeCases)
{
    // cat joins the cell lists of several operands in order, deepest first.
    auto cat = [](std::initializer_list<Cells> parts) {
        Cells c;
        for (const Cells &p : parts)
            c.insert(c.end(), p.begin(), p.end());
        return c;
    };
    const Cells kTrue = { 0xFFFFFFFF }, kFalse = { 0 };
    struct Case {
        const char *name, *word;
        Cells in, out;
        int rc;
    };
    // In the $LSIN and $LUIN rows the operands are hi, lo, then x on top, and both bounds count as
    // inside. With hi 0x200000004 and x 0x200000005 the high cells are equal, so the low cells
    // alone make x fall outside. Signed division truncates: -7 by 2 is -3 with remainder -1, and 7
    // by -2 is -3 with remainder 1.
    const Case kCases[] = {
        { "signed less", "$LSLT", cat({ cellsOf(0), cellsOf(~0ull) }), kTrue, 0 },
        { "unsigned less", "$LULT", cat({ cellsOf(0), cellsOf(~0ull) }), kFalse, 0 },
        { "low halves decide against hi", "$LSIN",
          cat({ cellsOf(0x200000004ull), cellsOf(0x100000000ull), cellsOf(0x200000005ull) }), kFalse, 0 },
        { "x at hi", "$LSIN", cat({ cellsOf(0x200000005ull), cellsOf(0x100000000ull), cellsOf(0x200000005ull) }),
          kTrue, 0 },
        { "x below lo", "$LSIN", cat({ cellsOf(5), cellsOf(u(-3)), cellsOf(u(-4)) }), kFalse, 0 },
        { "unsigned -1 largest", "$LUIN", cat({ cellsOf(~0ull), cellsOf(5), cellsOf(~0ull) }), kTrue, 0 },
        { "2^64-1 by 2^32+1", "$LUDIV", cat({ cellsOf(0x100000001ull), cellsOf(~0ull) }), cellsOf(0xFFFFFFFFull), 0 },
        { "its remainder", "$LUMOD", cat({ cellsOf(0x100000001ull), cellsOf(~0ull) }), cellsOf(0), 0 },
        { "-7 mod 2", "$LSMOD", cat({ cellsOf(2), cellsOf(u(-7)) }), cellsOf(u(-1)), 0 },
        { "-7 by 2", "$LSDIV", cat({ cellsOf(2), cellsOf(u(-7)) }), cellsOf(u(-3)), 0 },
        { "7 by -2", "$LSDIV", cat({ cellsOf(u(-2)), cellsOf(7) }), cellsOf(u(-3)), 0 },
        { "7 mod -2", "$LSMOD", cat({ cellsOf(u(-2)), cellsOf(7) }), cellsOf(1), 0 },
        { "most negative by -1 wraps", "$LSDIV", cat({ cellsOf(u(-1)), cellsOf(u(INT64_MIN)) }),
          cellsOf(u(INT64_MIN)), 0 },
        { "shl 64", "$L_SHL", cat({ { 64 }, cellsOf(0x123456789ull) }), cellsOf(0), 0 },
        { "sar 100 of negative", "$LSSHR", cat({ { 100 }, cellsOf(u(-12345)) }), cellsOf(~0ull), 0 },
        { "shr 256 keeps", "$LUSHR", cat({ { 256 }, cellsOf(0x8000000012345678ull) }),
          cellsOf(0x8000000012345678ull), 0 },
        { "lnot of 0", "$L_LNOT", cellsOf(0), kTrue, 0 },
        { "lnot of 2^32", "$L_LNOT", cellsOf(0x100000000ull), kFalse, 0 },
        { "carry into high", "$L_ADD", cat({ cellsOf(1), cellsOf(0xFFFFFFFFull) }), cellsOf(0x100000000ull), 0 },
        { "abs of most negative", "$LSABS", cellsOf(u(INT64_MIN)), cellsOf(u(INT64_MIN)), 0 },
        { "div by 0", "$LSDIV", cat({ cellsOf(0), cellsOf(5) }), {}, FTH_E_DIV0 },
        { "mod by 0", "$LSMOD", cat({ cellsOf(0), cellsOf(5) }), {}, FTH_E_DIV0 },
        { "udiv by 0", "$LUDIV", cat({ cellsOf(0), cellsOf(5) }), {}, FTH_E_DIV0 },
        { "umod by 0", "$LUMOD", cat({ cellsOf(0), cellsOf(5) }), {}, FTH_E_DIV0 },
    };
    /* the long 2^32 pushed as cells: 0 on top, 1 beneath */
    EXPECT_EQ(cellsOf(0x100000000ull), (Cells{ 1, 0 }));
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Cells out;
        EXPECT_EQ(run(c.word, c.in, &out), c.rc);
        EXPECT_EQ(out, c.out);
        // A raising row must leave no cells, and expectUsable then confirms the engine still works
        // after the raise.
        if (c.rc)
            expectUsable();
    }
}

TEST_F(FthLong, AddressFormsUpdateTheLongAsThePlainWords)
{
    struct Case {
        const char *aword, *word;
        bool count;                     /* the operand is a one-cell shift count */
    };
    const Case kCases[] = {
        { "$L_ADDA", "$L_ADD", false },   { "$L_SUBA", "$L_SUB", false },   { "$L_MULA", "$L_MUL", false },
        { "$L_BANDA", "$L_BAND", false }, { "$L_BORA", "$L_BOR", false },   { "$L_BXORA", "$L_BXOR", false },
        { "$LSDIVA", "$LSDIV", false },   { "$LSMODA", "$LSMOD", false },   { "$LUDIVA", "$LUDIV", false },
        { "$LUMODA", "$LUMOD", false },   { "$L_SHLA", "$L_SHL", true },    { "$LSSHRA", "$LSSHR", true },
        { "$LUSHRA", "$LUSHR", true },
    };
    const std::vector<int64_t> ops = operands(20);
    // mem[1] is a guard long set to 0x5A5A before each call; finding it unchanged shows the
    // address form wrote only the eight bytes at the given address.
    static uint64_t mem[2];
    const uint32_t a = (uint32_t)(uintptr_t)&mem[0];
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.aword);
        for (int64_t l : ops)
            for (int64_t r : ops) {
                // For the shift forms the operand is one count cell masked to 0..127, which covers
                // counts below and above 64; the other forms take a full long.
                Cells operand = c.count ? Cells{ (uint32_t)r & 0x7F } : cellsOf(u(r));
                Cells in = operand, plain, out;
                Cells lc = cellsOf(u(l));
                in.insert(in.end(), lc.begin(), lc.end());
                // The plain word is run first on the same r and l, to give the expected long and
                // return code.
                int rc = run(c.word, in, &plain);
                mem[0] = u(l);
                mem[1] = 0x5A5A;
                in = operand;
                // In place of the long, the address form takes the operand and then the address on
                // top. On success it leaves nothing on the stack and stores its result in mem[0].
                in.push_back(a);
                ASSERT_EQ(run(c.aword, in, &out), rc);
                EXPECT_EQ(mem[1], 0x5A5Au);
                // When the plain word raises, only the matching code is required.
                if (rc == 0) {
                    EXPECT_TRUE(out.empty());
                    EXPECT_EQ(cellsOf(mem[0]), plain) << l << " " << r;
                }
            }
        /* an address of 0x10000 or less is refused as the other address forms refuse it */
        Cells in = c.count ? Cells{ 1 } : cellsOf(1), out;
        in.push_back(0x10000);
        EXPECT_EQ(run(c.aword, in, &out), FTH_E_NULL);
    }
    expectUsable();
}
