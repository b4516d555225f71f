/*
 * Checks the engine's one-cell integer, pointer and string words against C references on int32_t
 * and uint32_t. The binary table and operands() drive every ordered pair through apply. An edge
 * table covers the division raises, shifts, range tests and one-operand words. The address forms
 * are compared with the plain words, with a static cell serving as their memory. One test builds a
 * C word and hand-assembled words whose processor divide faults must surface as the divide code,
 * and the last checks that pointer and string names resolve to the same words as the unsigned and
 * equality integer words.
 */
#include "jov/fth/fth_num_test.h"

#include "platform/plat_sig_faults.h"

#include <climits>

using namespace fthnum;
using fthtest::xt;

namespace {

class FthInt : public NumTest {};

/* The C reference of a binary word: r l -> result, or false when it raises -71. */
using Ref = bool (*)(int32_t l, int32_t r, int32_t *y);

struct BinCase {
    const char *word;
    Ref ref;
};

// The comparison references give one cell, -1 for true and 0 for false, and return true to mark
// that nothing was raised.
bool flag(bool b, int32_t *y) { return *y = b ? -1 : 0, true; }

// The division references return false for a zero divisor and for INT_MIN by -1, so those pairs
// are skipped here and their raise is checked in EdgeCases. The shift references take the count
// modulo 32, so 33 shifts by 1. The pointer words scale the integer by 4: pointer 1000 plus 3
// gives 1012. $I_LAND is a flag of the bitwise and, so 2 and 1 give false.
const BinCase kBinary[] = {
    { "$ISGT", [](int32_t l, int32_t r, int32_t *y) { return flag(l > r, y); } },
    { "$IUGT", [](int32_t l, int32_t r, int32_t *y) { return flag((uint32_t)l > (uint32_t)r, y); } },
    { "$ISGE", [](int32_t l, int32_t r, int32_t *y) { return flag(l >= r, y); } },
    { "$IUGE", [](int32_t l, int32_t r, int32_t *y) { return flag((uint32_t)l >= (uint32_t)r, y); } },
    { "$ISLE", [](int32_t l, int32_t r, int32_t *y) { return flag(l <= r, y); } },
    { "$IULE", [](int32_t l, int32_t r, int32_t *y) { return flag((uint32_t)l <= (uint32_t)r, y); } },
    { "$ISLT", [](int32_t l, int32_t r, int32_t *y) { return flag(l < r, y); } },
    { "$IULT", [](int32_t l, int32_t r, int32_t *y) { return flag((uint32_t)l < (uint32_t)r, y); } },
    { "$I_EQ", [](int32_t l, int32_t r, int32_t *y) { return flag(l == r, y); } },
    { "$I_NE", [](int32_t l, int32_t r, int32_t *y) { return flag(l != r, y); } },
    { "$I_ADD", [](int32_t l, int32_t r, int32_t *y) { return *y = (int32_t)((uint32_t)l + (uint32_t)r), true; } },
    { "$I_SUB", [](int32_t l, int32_t r, int32_t *y) { return *y = (int32_t)((uint32_t)l - (uint32_t)r), true; } },
    { "$I_MUL", [](int32_t l, int32_t r, int32_t *y) { return *y = (int32_t)((uint32_t)l * (uint32_t)r), true; } },
    { "$I_BAND", [](int32_t l, int32_t r, int32_t *y) { return *y = l & r, true; } },
    { "$I_BOR", [](int32_t l, int32_t r, int32_t *y) { return *y = l | r, true; } },
    { "$I_BXOR", [](int32_t l, int32_t r, int32_t *y) { return *y = l ^ r, true; } },
    { "$I_LAND", [](int32_t l, int32_t r, int32_t *y) { return flag((l & r) != 0, y); } },
    { "$I_LOR", [](int32_t l, int32_t r, int32_t *y) { return flag(l || r, y); } },
    { "$ISDIV", [](int32_t l, int32_t r, int32_t *y) { return r && !(l == INT_MIN && r == -1) && (*y = l / r, true); } },
    { "$ISMOD", [](int32_t l, int32_t r, int32_t *y) { return r && !(l == INT_MIN && r == -1) && (*y = l % r, true); } },
    { "$IUDIV", [](int32_t l, int32_t r, int32_t *y) { return r && (*y = (int32_t)((uint32_t)l / (uint32_t)r), true); } },
    { "$IUMOD", [](int32_t l, int32_t r, int32_t *y) { return r && (*y = (int32_t)((uint32_t)l % (uint32_t)r), true); } },
    { "$I_SHL", [](int32_t l, int32_t r, int32_t *y) { return *y = (int32_t)((uint32_t)l << (r & 31)), true; } },
    { "$ISSHR", [](int32_t l, int32_t r, int32_t *y) { return *y = l >> (r & 31), true; } },
    { "$IUSHR", [](int32_t l, int32_t r, int32_t *y) { return *y = (int32_t)((uint32_t)l >> (r & 31)), true; } },
    { "$P_ADDPI", [](int32_t p, int32_t i, int32_t *y) { return *y = (int32_t)((uint32_t)p + 4u * (uint32_t)i), true; } },
    { "$P_SUBPI", [](int32_t p, int32_t i, int32_t *y) { return *y = (int32_t)((uint32_t)p - 4u * (uint32_t)i), true; } },
    { "$P_ADDIP", [](int32_t i, int32_t p, int32_t *y) { return *y = (int32_t)((uint32_t)p + 4u * (uint32_t)i), true; } },
    { "$P_SUBIP", [](int32_t i, int32_t p, int32_t *y) { return *y = (int32_t)(4u * (uint32_t)i - (uint32_t)p), true; } },
    { "Max", [](int32_t a, int32_t b, int32_t *y) { return *y = a < b ? a : b, true; } },
    { "Min", [](int32_t a, int32_t b, int32_t *y) { return *y = a > b ? a : b, true; } },
};

/* Operands: the edges, then random ones of every width. */
std::vector<int32_t> operands(size_t n)
{
    // 31, 32 and 33 sit around the point where the shift count wraps, and INT_MIN with -1 reaches
    // the signed-division exclusion.
    std::vector<int32_t> v = { 0, 1, -1, 2, -2, 7, -7, 31, 32, 33, INT_MAX, INT_MIN, INT_MIN + 1, 0x10000 };
    Rnd rnd;
    while (v.size() < n)
        v.push_back(rnd.s32());
    return v;
}

} // namespace

TEST_F(FthInt, BinaryWordsMatchC)
{
    const std::vector<int32_t> ops = operands(48);
    for (const BinCase &c : kBinary) {
        SCOPED_TRACE(c.word);
        uint32_t w = xt(c.word);
        ASSERT_NE(w, 0u);
        int bad = 0;
        int rc = inEntry([&] {
            for (int32_t l : ops)
                for (int32_t r : ops) {
                    int32_t want;
                    if (!c.ref(l, r, &want))
                        continue;
                    // The operands go in as r then l, so l is on top. A correct word leaves
                    // exactly one cell, so a result with zero or two cells also counts as a
                    // mismatch, and the report shows the cell count.
                    Cells got = apply(w, { (uint32_t)r, (uint32_t)l });
                    if (got != Cells{ (uint32_t)want } && bad++ < 5)
                        ADD_FAILURE() << "l=" << l << " r=" << r << " want " << want << " got "
                                      << (got.empty() ? 0 : (int32_t)got[0]) << " cells " << got.size();
                }
        });
        EXPECT_EQ(rc, 0);
    }
}

TEST_F(FthInt, EdgeCases)
{
    struct Case {
        const char *word;
        Cells in, out;
        int rc;
    };
    // Rows list r first and l second, so $I_SUB of 10 and 3 computes 3 - 10 = -7. The $ISIN and
    // $IUIN rows are hi, lo, then x, and x equal to either bound counts as inside. Signed INT_MIN
    // by -1 raises the divide code, while unsigned division of 0x80000000 by 0xFFFFFFFF simply
    // gives 0.
    const Case kCases[] = {
        { "$I_SUB", { 10, 3 }, { (uint32_t)-7 }, 0 },
        { "$ISGT", { 10, 3 }, { 0 }, 0 },
        { "$ISDIV", { 2, (uint32_t)-7 }, { (uint32_t)-3 }, 0 },
        { "$ISMOD", { 2, (uint32_t)-7 }, { (uint32_t)-1 }, 0 },
        { "$ISDIV", { (uint32_t)-2, 7 }, { (uint32_t)-3 }, 0 },
        { "$ISMOD", { (uint32_t)-2, 7 }, { 1 }, 0 },
        { "$IUDIV", { 2, 0xFFFFFFFF }, { 0x7FFFFFFF }, 0 },
        { "$IUMOD", { 2, 0xFFFFFFFF }, { 1 }, 0 },
        { "$PUDIV", { 2, 0xFFFFFFFF }, { 0x7FFFFFFF }, 0 },
        { "$I_SHL", { 0, 5 }, { 5 }, 0 },
        { "$I_SHL", { 31, 1 }, { 0x80000000 }, 0 },
        { "$I_SHL", { 32, 5 }, { 5 }, 0 },
        { "$I_SHL", { 33, 5 }, { 10 }, 0 },
        { "$ISSHR", { 31, 0x80000000 }, { 0xFFFFFFFF }, 0 },
        { "$IUSHR", { 31, 0x80000000 }, { 1 }, 0 },
        { "$ISSHR", { 32, 0x80000000 }, { 0x80000000 }, 0 },
        { "$IUSHR", { 33, 0x80000000 }, { 0x40000000 }, 0 },
        { "$ISABS", { 0x80000000 }, { 0x80000000 }, 0 },
        { "$ISABS", { (uint32_t)-5 }, { 5 }, 0 },
        { "$I_NEG", { 0x80000000 }, { 0x80000000 }, 0 },
        { "$ISIN", { 5, 9, 7 }, { 0 }, 0 },                 /* lo above hi */
        { "$ISIN", { 9, 5, 5 }, { 0xFFFFFFFF }, 0 },
        { "$ISIN", { 9, 5, 9 }, { 0xFFFFFFFF }, 0 },
        { "$ISIN", { 9, 5, 10 }, { 0 }, 0 },
        { "$ISIN", { 9, (uint32_t)-5, (uint32_t)-6 }, { 0 }, 0 },
        { "$IUIN", { 0xFFFFFFFF, 5, 0xFFFFFFFF }, { 0xFFFFFFFF }, 0 },  /* -1 the largest */
        { "$IUIN", { 9, 5, 0xFFFFFFFF }, { 0 }, 0 },
        { "$PUIN", { 9, 5, 6 }, { 0xFFFFFFFF }, 0 },
        { "$I_LAND", { 2, 1 }, { 0 }, 0 },
        { "$I_LAND", { 2, 3 }, { 0xFFFFFFFF }, 0 },
        { "$I_LOR", { 5, 0 }, { 0xFFFFFFFF }, 0 },
        { "$I_LOR", { 0, 0 }, { 0 }, 0 },
        { "$I_LNOT", { 0 }, { 0xFFFFFFFF }, 0 },
        { "$I_LNOT", { 4 }, { 0 }, 0 },
        { "Max", { 5, 3 }, { 3 }, 0 },
        { "max", { 3, 5 }, { 3 }, 0 },
        { "Min", { 5, 3 }, { 5 }, 0 },
        { "MIN", { 3, 5 }, { 5 }, 0 },
        { "$P_ADDPI", { 3, 1000 }, { 1012 }, 0 },
        { "$P_SUBIP", { 4, 3 }, { 8 }, 0 },
        { "$S_EQ", { 7, 7 }, { 0xFFFFFFFF }, 0 },
        { "$PULT", { 0xFFFFFFFF, 1 }, { 0xFFFFFFFF }, 0 },
        /* division: a zero divisor and the most negative cell by -1 raise */
        { "$ISDIV", { 0, 5 }, {}, FTH_E_DIV0 },
        { "$ISMOD", { 0, 5 }, {}, FTH_E_DIV0 },
        { "$IUDIV", { 0, 5 }, {}, FTH_E_DIV0 },
        { "$IUMOD", { 0, 5 }, {}, FTH_E_DIV0 },
        { "$PUDIV", { 0, 5 }, {}, FTH_E_DIV0 },
        { "$PUMOD", { 0, 5 }, {}, FTH_E_DIV0 },
        { "$ISDIV", { (uint32_t)-1, 0x80000000 }, {}, FTH_E_DIV0 },
        { "$ISMOD", { (uint32_t)-1, 0x80000000 }, {}, FTH_E_DIV0 },
        { "$IUDIV", { (uint32_t)-1, 0x80000000 }, { 0 }, 0 },
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.word);
        Cells out;
        EXPECT_EQ(run(c.word, c.in, &out), c.rc);
        // A row that raises must leave no cells, and the engine must stay usable.
        if (c.rc == 0) {
            EXPECT_EQ(out, c.out);
        } else {
            EXPECT_TRUE(out.empty());
            expectUsable();
        }
    }
}

TEST_F(FthInt, AddressFormsUpdateTheCellAsThePlainWords)
{
    struct Case {
        const char *aword, *word;
    };
    const Case kCases[] = {
        { "$I_ADDA", "$I_ADD" },   { "$I_SUBA", "$I_SUB" },   { "$I_MULA", "$I_MUL" },   { "$I_BANDA", "$I_BAND" },
        { "$I_BORA", "$I_BOR" },   { "$I_BXORA", "$I_BXOR" }, { "$I_SHLA", "$I_SHL" },   { "$ISSHRA", "$ISSHR" },
        { "$IUSHRA", "$IUSHR" },   { "$ISDIVA", "$ISDIV" },   { "$ISMODA", "$ISMOD" },   { "$IUDIVA", "$IUDIV" },
        { "$IUMODA", "$IUMOD" },
    };
    const std::vector<int32_t> ops = operands(24);
    // The static cell is the memory the address forms update, and a is its address as a cell.
    static uint32_t cell;
    const uint32_t a = (uint32_t)(uintptr_t)&cell;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.aword);
        for (int32_t l : ops)
            for (int32_t r : ops) {
                Cells plain;
                // The plain word gives the expected cell and return code from the same operands.
                int rc = run(c.word, { (uint32_t)r, (uint32_t)l }, &plain);
                cell = (uint32_t)l;
                Cells out;
                // The address form takes r and then the address on top, must return the same code,
                // and leaves nothing on the stack.
                ASSERT_EQ(run(c.aword, { (uint32_t)r, a }, &out), rc);
                if (rc == 0) {
                    EXPECT_TRUE(out.empty());
                    EXPECT_EQ(Cells{ cell }, plain) << l << " " << r;
                } else {
                    EXPECT_EQ(cell, (uint32_t)l);            /* nothing stored */
                }
            }
        /* the address is tested first, the divisor after it */
        Cells out;
        // 0x10000 is refused just as address 0 is in the next call.
        EXPECT_EQ(run(c.aword, { 0, 0x10000 }, &out), FTH_E_NULL);
        EXPECT_EQ(run(c.aword, { 1, 0 }, &out), FTH_E_NULL);
    }
    // Starting from 0xFFFFFFFF shows the unsigned forms read the cell as unsigned: dividing by 2
    // gives 0x7FFFFFFF with remainder 1, where signed division would give 0 and -1.
    cell = 0xFFFFFFFF;
    Cells out;
    ASSERT_EQ(run("$IUDIVA", { 2, a }, &out), 0);
    EXPECT_EQ(cell, 0x7FFFFFFFu);
    cell = 0xFFFFFFFF;
    ASSERT_EQ(run("$IUMODA", { 2, a }, &out), 0);
    EXPECT_EQ(cell, 1u);
    expectUsable();
}

/* The second line: a divide fault of the processor inside a run (a C word, or code
   compiled by hand) arrives as the divide code through the engine's raise, caught by
   a try frame like any engine error, and the engine goes on. */
TEST_F(FthInt, DivideFaultsArriveAsTheDivideCode)
{
    using namespace fthtest;
    // cdiv0 is a C word whose body divides 1 by 0 through the platform's faults helper, so the
    // fault arises inside C code called by the engine.
    fthHeaderCreate("cdiv0", FTH_KIND(0x7f), (uint32_t)(uintptr_t) + [] { faults::idiv(1, 0); }, 0, 0);
    struct Raw {
        const char *name;
        std::vector<uint8_t> code;
    };
    const Raw kRaw[] = {
        { "hdiv0", { 0x31, 0xC9, 0xB8, 1, 0, 0, 0, 0x99, 0xF7, 0xF9 } },                 /* 1 / 0 */
        { "hovf", { 0xB9, 0xFF, 0xFF, 0xFF, 0xFF, 0xB8, 0, 0, 0, 0x80, 0x99, 0xF7, 0xF9 } },  /* INT_MIN / -1 */
    };
    // Each raw word is a definition built from the listed machine bytes, emitted one at a time, so
    // its fault arises inside code compiled into the engine's area.
    for (const Raw &r : kRaw) {
        beginFn(r.name, 0, 0);
        for (uint8_t b : r.code)
            emit({ b });
        fthDefEnd();
    }
    /* caught ( -- code ): try { hdiv0 } handler: the thrown value stays */
    beginFn("caught", 0, 0);
    emitMov(0xB9, 1);
    // h and c record the two moves emitted around the protected body; both are patched with
    // patchHere once the code after fthTryEnd is reached.
    uint32_t h = emitMov(0xB8, 0);
    emitCall((uint32_t)(uintptr_t)fthTry);
    // The protected body pushes 5, faults in hdiv0, and never reaches 6. The expected stack of "7
    // caught" shows the 5 dropped and the divide code left above the 7.
    ASSERT_EQ(compile("5 hdiv0 6"), 0);
    uint32_t c = emitMov(0xB8, 0);
    emitCall((uint32_t)(uintptr_t)fthTryEnd);
    patchHere(h);
    patchHere(c);
    fthDefEnd();
    struct Case {
        const char *text;
        int rc;
        std::vector<int32_t> stack;
    };
    // An uncaught raise leaves an empty stack: nothing of 1 and 2 remains, and 3 never runs.
    const Case kCases[] = {
        { "1 2 cdiv0 3", FTH_E_DIV0, {} },
        { "hdiv0", FTH_E_DIV0, {} },
        { "hovf", FTH_E_DIV0, {} },
        { "cdiv0", FTH_E_DIV0, {} },
        { "7 caught", 0, { 7, FTH_E_DIV0 } },
    };
    for (const Case &k : kCases) {
        SCOPED_TRACE(k.text);
        // After every case, the running flag must be clear and the engine usable, so a fault
        // cannot leave the engine marked as running.
        fthStkReset();
        EXPECT_EQ(fthInterpret(k.text), k.rc);
        EXPECT_EQ(stack(), k.stack);
        EXPECT_EQ(fth_glob.flags & FTH_F_RUNNING, 0u);
        expectUsable();
    }
}

TEST_F(FthInt, PointerAndStringNamesShareTheUnsignedAndEqualityWords)
{
    const char *const kAliases[][2] = {
        { "$PUIN", "$IUIN" }, { "$PUGT", "$IUGT" }, { "$SUGT", "$IUGT" }, { "$PUGE", "$IUGE" }, { "$SUGE", "$IUGE" },
        { "$PULE", "$IULE" }, { "$SULE", "$IULE" }, { "$PULT", "$IULT" }, { "$SULT", "$IULT" }, { "$P_EQ", "$I_EQ" },
        { "$S_EQ", "$I_EQ" }, { "$P_NE", "$I_NE" }, { "$S_NE", "$I_NE" }, { "$PUDIV", "$IUDIV" },
        { "$PUMOD", "$IUMOD" }, { "$PUSHR", "$IUSHR" },
    };
    for (const auto &a : kAliases) {
        SCOPED_TRACE(a[0]);
        // Checking that the target exists first keeps two missing names from comparing equal as
        // zero.
        EXPECT_NE(xt(a[1]), 0u);
        EXPECT_EQ(xt(a[0]), xt(a[1]));
    }
    /* the operator words match their names exactly; Max and Min in any case */
    EXPECT_EQ(xt("$isgt"), 0u);
    EXPECT_EQ(xt("mAX"), xt("Max"));
}
