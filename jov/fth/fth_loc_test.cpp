/*
 * Tests the compile step of the local-variable words against function frames built by hand. A
 * std::map stands in for the compiler's lookup: findLocal reads the name token on top of the data
 * stack and answers with its recorded index, or -1. The fixture builds functions with beginFn,
 * emits fetches and address calls of locals directly, compiles the local words from text, and runs
 * the result through NumTest::run. Each T word is checked against its plain word on random
 * operands, on chosen edge cases, on division by zero inside a try, on its compiled bytes, and on
 * names that are not locals.
 */
#include "jov/fth/fth_num_test.h"

#include <climits>
#include <map>
#include <string>

using namespace fthnum;
using namespace fthtest;

namespace {

/* A stand-in for the compiler's local lookup: the locals of the function being
   compiled by name. */
std::map<std::string, int32_t> g_locals;

// Follows fthLocComp's protocol: the hook runs with the name token on top of the stack and leaves
// the stack as it is. The length is in cell 0 under FTH_N_LEN, and the characters follow.
int32_t findLocal()
{
    const uint32_t *tok = (const uint32_t *)(uintptr_t)fthTop();
    auto it = g_locals.find(std::string((const char *)(tok + 1), tok[0] & FTH_N_LEN));
    return it == g_locals.end() ? -1 : it->second;
}

class FthLocal : public NumTest {
protected:
    void SetUp() override
    {
        NumTest::SetUp();
        // Every test starts with findLocal installed and an empty map, and then sets its own
        // locals.
        fth_rt.locFind = findLocal;
        g_locals.clear();
    }

    /* Code that pushes local i (one cell) or locals i + 1 and i (two cells). */
    static void fetch(int32_t i, int cells = 1)
    {
        // For one cell, the index is loaded by emitMov before a call of fthLocRt. For two cells,
        // fthLoc2Rt reads the index as an inline cell after its call, the same layout the compiled
        // local words use.
        if (cells == 1) {
            emitMov(0xB8, (uint32_t)i);
            emitCall((uint32_t)(uintptr_t)fthLocRt);
        } else {
            emitCall((uint32_t)(uintptr_t)fthLoc2Rt);
            emit32((uint32_t)i);
        }
    }
    // Loads the index the same way, then calls fthLocAdrRt to push the local's address.
    static void address(int32_t i)
    {
        emitMov(0xB8, (uint32_t)i);
        emitCall((uint32_t)(uintptr_t)fthLocAdrRt);
    }

    /* A function of the local x (1 or 2 cells, its arguments) that runs "tword x" on the
       operand beneath and leaves x. */
    static std::string updater(const char *tword, int cells)
    {
        // The function is named from tword alone, so a later request with the same word finds and
        // reuses the first one.
        std::string name = std::string("upd") + tword;
        if (xt(name.c_str()))
            return name;
        // x is index 0, the function's argument, one or two cells wide; the function has no other
        // locals.
        g_locals = { { "x", 0 } };
        beginFn(name.c_str(), (uint32_t)cells, 0);
        // Compiling "tword x" makes the word update x with the operand that lies below the
        // argument on the stack.
        EXPECT_EQ(compile((std::string(tword) + " x").c_str()), 0);
        fetch(0, cells);
        fthDefEnd();
        return name;
    }

    /* x := x op v through the word; the result code and x after it. */
    static int update(const char *tword, const Cells &x, const Cells &v, Cells *after)
    {
        // v goes deepest and x on top, so x becomes the argument and v stays beneath it. run then
        // returns what the function leaves, which is the updated x.
        std::string fn = updater(tword, (int)x.size());
        Cells in = v;
        in.insert(in.end(), x.begin(), x.end());
        return run(fn.c_str(), in, after);
    }
};

/* The T words against their plain words: x op= v equals "v x word". */
struct Pair {
    // xCells and vCells are the widths of the local and of the operand; the long shifts take a
    // one-cell count. A null word marks the plain stores, whose expected result is simply v.
    const char *tword, *word;
    int xCells, vCells;
};
const Pair kPairs[] = {
    { "$I_TO", nullptr, 1, 1 },        { "$P_TO", nullptr, 1, 1 },        { "$F_TO", nullptr, 1, 1 },
    { "$L_TO", nullptr, 2, 2 },        { "$D_TO", nullptr, 2, 2 },        { "$I_ADDT", "$I_ADD", 1, 1 },
    { "$I_SUBT", "$I_SUB", 1, 1 },     { "$I_MULT", "$I_MUL", 1, 1 },     { "$ISDIVT", "$ISDIV", 1, 1 },
    { "$ISMODT", "$ISMOD", 1, 1 },     { "$IUDIVT", "$IUDIV", 1, 1 },     { "$IUMODT", "$IUMOD", 1, 1 },
    { "$I_SHLT", "$I_SHL", 1, 1 },     { "$ISSHRT", "$ISSHR", 1, 1 },     { "$IUSHRT", "$IUSHR", 1, 1 },
    { "$I_ORT", "$I_BOR", 1, 1 },      { "$I_ANDT", "$I_BAND", 1, 1 },    { "$I_XORT", "$I_BXOR", 1, 1 },
    { "$L_ADDT", "$L_ADD", 2, 2 },     { "$L_SUBT", "$L_SUB", 2, 2 },     { "$L_MULT", "$L_MUL", 2, 2 },
    { "$LSDIVT", "$LSDIV", 2, 2 },     { "$LSMODT", "$LSMOD", 2, 2 },     { "$LUDIVT", "$LUDIV", 2, 2 },
    { "$LUMODT", "$LUMOD", 2, 2 },     { "$L_SHLT", "$L_SHL", 2, 1 },     { "$LSSHRT", "$LSSHR", 2, 1 },
    { "$LUSHRT", "$LUSHR", 2, 1 },     { "$L_ORT", "$L_BOR", 2, 2 },      { "$L_ANDT", "$L_BAND", 2, 2 },
    { "$L_XORT", "$L_BXOR", 2, 2 },    { "$F_ADDT", "$F_ADD", 1, 1 },     { "$F_SUBT", "$F_SUB", 1, 1 },
    { "$F_MULT", "$F_MUL", 1, 1 },     { "$F_DIVT", "$F_DIV", 1, 1 },     { "$D_ADDT", "$D_ADD", 2, 2 },
    { "$D_SUBT", "$D_SUB", 2, 2 },     { "$D_MULT", "$D_MUL", 2, 2 },     { "$D_DIVT", "$D_DIV", 2, 2 },
    { "$P_ADDTPI", "$P_ADDPI", 1, 1 }, { "$P_SUBTPI", "$P_SUBPI", 1, 1 }, { "$P_ADDTIP", "$P_ADDIP", 1, 1 },
    { "$P_SUBTIP", "$P_SUBIP", 1, 1 },
};

// A float becomes one cell of its bits; a double becomes two cells through cellsOf, the high half
// deeper.
Cells fcells(float f) { return { bitsOf(f) }; }
Cells dcells(double d) { return cellsOf(bitsOf(d)); }

} // namespace

TEST_F(FthLocal, UpdatesMatchThePlainWords)
{
    // Rnd uses a fixed seed, so a failing run repeats with the same operands.
    Rnd rnd;
    for (const Pair &p : kPairs) {
        SCOPED_TRACE(p.tword);
        // A second character of F or D marks the float and double words, which get random finite
        // values instead of integers.
        bool flt = p.tword[1] == 'F' || p.tword[1] == 'D';
        for (int i = 0; i < 40; i++) {
            Cells x, v;
            if (flt) {
                x = p.xCells == 1 ? fcells(rnd.flt()) : dcells(rnd.dbl());
                v = p.vCells == 1 ? fcells(rnd.flt()) : dcells(rnd.dbl());
            } else {
                x = p.xCells == 1 ? Cells{ (uint32_t)rnd.s32() } : cellsOf((uint64_t)rnd.s64());
                // Every fourth integer operand is below 70, so in-range shift counts and small
                // divisors occur; the other operands are random signed values of any width.
                v = p.vCells == 1 ? Cells{ i % 4 ? (uint32_t)rnd.s32() : (uint32_t)(rnd.g() % 70) }
                                  : cellsOf((uint64_t)rnd.s64());
            }
            // For the stores the expected result stays v. For the others it is what the plain word
            // leaves on "v x", and rc is that word's result code.
            Cells want = v;
            int rc = 0;
            if (p.word) {
                Cells in = v;
                in.insert(in.end(), x.begin(), x.end());
                rc = run(p.word, in, &want);
            }
            Cells after;
            ASSERT_EQ(update(p.tword, x, v, &after), rc);    /* a zero divisor raises alike */
            if (rc == 0) {
                EXPECT_EQ(after, want);
            }
        }
    }
}

TEST_F(FthLocal, EdgeCases)
{
    struct Case {
        const char *name, *tword;
        Cells x, v, after;
    };
    // Worked values: -7 by 2 truncates toward zero to -3 with remainder -1. Pointer plus 3 adds 3
    // cells of 4 bytes, 1000 + 12. $P_SUBTIP gives 4*3 - 4 = 8. An arithmetic long shift of -5 by
    // 64 leaves all ones. A cell shifted by 33 acts as a shift by 1, so 5 becomes 10.
    const Case kCases[] = {
        { "10 - 3", "$I_SUBT", { 10 }, { 3 }, { 7 } },
        { "10.0 - 3.0", "$F_SUBT", fcells(10.0f), fcells(3.0f), fcells(7.0f) },
        { "10.0 - 3.0 double", "$D_SUBT", dcells(10.0), dcells(3.0), dcells(7.0) },
        { "0xFFFFFFFF by 2", "$IUDIVT", { 0xFFFFFFFF }, { 2 }, { 0x7FFFFFFF } },
        { "-7 by 2", "$ISDIVT", { (uint32_t)-7 }, { 2 }, { (uint32_t)-3 } },
        { "-7 mod 2", "$ISMODT", { (uint32_t)-7 }, { 2 }, { (uint32_t)-1 } },
        { "pointer + 3 cells", "$P_ADDTPI", { 1000 }, { 3 }, { 1012 } },
        { "integer local, pointer operand", "$P_ADDTIP", { 3 }, { 1000 }, { 1012 } },
        { "4x - v", "$P_SUBTIP", { 3 }, { 4 }, { 8 } },
        { "negative long by 64", "$LSSHRT", cellsOf((uint64_t)-5), { 64 }, cellsOf(~0ull) },
        { "shift count 33", "$I_SHLT", { 5 }, { 33 }, { 10 } },
        { "long carry", "$L_ADDT", cellsOf(0xFFFFFFFFull), cellsOf(1), cellsOf(0x100000000ull) },
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Cells after;
        ASSERT_EQ(update(c.tword, c.x, c.v, &after), 0);
        EXPECT_EQ(after, c.after);
    }
}

TEST_F(FthLocal, DivisionByZeroRaisesAndKeepsTheLocal)
{
    const char *kWords[] = { "$ISDIVT", "$ISMODT", "$IUDIVT", "$IUMODT", "$LSDIVT", "$LUMODT" };
    for (const char *w : kWords) {
        SCOPED_TRACE(w);
        // A second character of L selects a two-cell x and a two-cell zero divisor.
        bool isLong = w[1] == 'L';
        /* try { 0 w x } handler: the thrown code, then x */
        std::string name = std::string("dz") + w;
        g_locals = { { "x", 0 } };
        beginFn(name.c_str(), isLong ? 2 : 1, 0);
        emitMov(0xB9, 1);
        // h and c are later patched with patchHere: h to the handler, placed after fthTryEnd, and
        // c to the code after the handler.
        uint32_t h = emitMov(0xB8, 0);
        emitCall((uint32_t)(uintptr_t)fthTry);
        // Pushes the zero divisor, one or two cells, so the next "w x" raises when it divides x.
        ASSERT_EQ(compile(isLong ? "0 0" : "0"), 0);
        ASSERT_EQ(compile((std::string(w) + " x").c_str()), 0);
        uint32_t c = emitMov(0xB8, 0);
        emitCall((uint32_t)(uintptr_t)fthTryEnd);
        patchHere(h);
        fetch(0, isLong ? 2 : 1);
        patchHere(c);
        fthDefEnd();
        // x is 9, or a long with both halves non-zero; either must come back unchanged.
        Cells x = isLong ? cellsOf(0x500000009ull) : Cells{ 9 }, out;
        ASSERT_EQ(run(name.c_str(), x, &out), 0);
        // The handler sees the thrown code and then fetches x, so the stack must read FTH_E_DIV0
        // followed by the unchanged x.
        Cells want = { (uint32_t)FTH_E_DIV0 };
        want.insert(want.end(), x.begin(), x.end());
        EXPECT_EQ(out, want);
    }
    /* the most negative cell by -1 raises too */
    Cells out;
    // 0x80000000 divided by -1 overflows a signed cell; the word raises FTH_E_DIV0 for it, as it
    // does for a zero divisor.
    EXPECT_EQ(update("$ISDIVT", { 0x80000000 }, { 0xFFFFFFFF }, &out), FTH_E_DIV0);
    // After the uncaught raise, the engine must still interpret ordinary text.
    expectUsable();
}

TEST_F(FthLocal, CompiledFormIsOneCallAndTheIndex)
{
    struct Case {
        const char *text;
        int32_t index;
    };
    const Case kCases[] = { { "$I_TO a", 2 }, { "$P_TO a", 2 }, { "$F_TO a", 2 }, { "$I_ADDT b", -7 },
                            { "$L_TO c", 0x12345 } };
    g_locals = { { "a", 2 }, { "b", -7 }, { "c", 0x12345 } };
    beginFn("form", 0, 0);
    std::map<std::string, uint32_t> targets;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.text);
        uint32_t at = fth_glob.here;
        ASSERT_EQ(compile(c.text), 0);
        // Each local word compiles to exactly 9 bytes: a 5-byte call followed by the 4-byte index,
        // the layout fthLocComp writes.
        ASSERT_EQ(fth_glob.here - at, 9u);
        const uint8_t *p = (const uint8_t *)(uintptr_t)at;
        EXPECT_EQ(p[0], 0xE8);
        int32_t rel, index;
        memcpy(&rel, p + 1, 4);
        memcpy(&index, p + 5, 4);
        EXPECT_EQ(index, c.index);
        // The target is the address after the call (at + 5) plus the 32-bit displacement. The key
        // is the first five characters of the text, so $I_ADDT b is stored under $I_AD.
        targets[std::string(c.text, 5)] = at + 5 + (uint32_t)rel;
    }
    fthDefEnd();
    /* the one-cell stores share their routine; the others have their own */
    EXPECT_EQ(targets["$I_TO"], targets["$P_TO"]);
    EXPECT_EQ(targets["$I_TO"], targets["$F_TO"]);
    EXPECT_NE(targets["$I_TO"], targets["$L_TO"]);
    EXPECT_NE(targets["$I_TO"], targets["$I_AD"]);
}

TEST_F(FthLocal, NameThatIsNoLocalRaisesUnknownWithTheName)
{
    // glob is a dictionary entry rather than a local, so findLocal answers -1 for it.
    ASSERT_EQ(fthHeaderCreate("glob", FTH_KIND(0x72), 0, 0, 0), 0);
    g_locals = { { "x", 0 } };
    struct Case {
        const char *name, *text;
        bool lookup;
    };
    const Case kCases[] = {
        { "a global variable", "5 $I_ADDT glob", true },
        { "a function without locals", "5 $L_TO x", false },
        { "no name at all", "5 $I_TO", true },
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        // With locFind null, fthLocComp treats every name as unknown.
        fth_rt.locFind = c.lookup ? findLocal : nullptr;
        beginFn("bad", 0, 0);
        EXPECT_EQ(compile(c.text), FTH_E_UNKNOWN);
        const uint32_t *tok = (const uint32_t *)(uintptr_t)fth_glob.errArg;
        std::string arg((const char *)(tok + 1), tok[0] & FTH_N_LEN);
        const char *sp = strrchr(c.text, ' ');
        // The error argument is the token read after the word: the name when one follows, or an
        // empty token when the text ends with the word. The case without a name is recognised by
        // the '$' after its last blank.
        EXPECT_EQ(arg, strstr(sp, "$") ? "" : sp + 1);
        // fthReset abandons the failed definition before the next case.
        fthReset();
    }
    fth_rt.locFind = findLocal;
    expectUsable();
}

/* Locals of nested frames: a function's arguments and locals fetched, stored and
   reached through their addresses around a call of another function that uses the
   same indices, and a block's local below the function frame. */
TEST_F(FthLocal, NestedFramesKeepTheirOwnLocals)
{
    /* inner ( p -- q ): q := p + 7, and its own cell 0 overwritten */
    g_locals = { { "p", 0 }, { "q", 1 } };
    beginFn("inner", 1, 1);
    fetch(0);
    // Traced for p = 1000: q := p gives 1000, q += 7 gives 1007, and then p := 0. Fetching q
    // afterwards leaves 1007.
    ASSERT_EQ(compile("$I_TO q 7 $I_ADDT q 0 $I_TO p"), 0);
    fetch(1);
    fthDefEnd();

    /* outer ( a b -- ... ): b at 0, a at 1, locals l0 at 2, l1 at 3, block local k at -6 */
    g_locals = { { "b", 0 }, { "a", 1 }, { "l0", 2 }, { "l1", 3 }, { "k", -6 } };
    // The arguments are a = 11, deeper, and b = 22, on top; b is therefore index 0 and a index 1.
    beginFn("outer", 2, 2);
    ASSERT_EQ(compile("5 $I_TO l0"), 0);
    fetch(1);
    // l0 := 5, then l0 += a gives 16; the 77 pushed here is stored into l1 through its address.
    ASSERT_EQ(compile("$I_ADDT l0 77"), 0);
    address(3);
    // W32! stores 77 at l1's address. inner then runs on 1000 and overwrites its own cell 0, but
    // outer's b at the same index keeps 22.
    ASSERT_EQ(compile("W32! 1000 inner"), 0);
    emitMov(0xB8, 1);                                   /* block entry: level 1, one local */
    emitMov(0xB9, 1);
    emitMov(0xBE, 0);
    emitCall((uint32_t)(uintptr_t)fthBlkEnter);
    // k := 9 and then k *= 3 gives 27, which is read back through its address with @.
    ASSERT_EQ(compile("9 $I_TO k 3 $I_MULT k"), 0);
    address(-6);
    ASSERT_EQ(compile("@"), 0);
    emitCall((uint32_t)(uintptr_t)fthBlkExit);
    fetch(2);
    fetch(3);
    fetch(1);
    fetch(0);
    fetch(2, 2);                                        /* l1 beneath l0 */
    fthDefEnd();

    Cells out;
    ASSERT_EQ(run("outer", { 11, 22 }, &out), 0);
    /* inner's q, the block's k, l0 = 5 + a, l1 = 77, a, b, then l1 and l0 as a pair */
    EXPECT_EQ(out, (Cells{ 1007, 27, 16, 77, 11, 22, 77, 16 }));
}
