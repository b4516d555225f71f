/*
 * Tests the interpreter engine through its C entry points. Each test starts a fresh engine in
 * SetUp and stops it in TearDown, then either feeds text to fthInterpret or runs words with
 * fthExecute, and checks the data stack through stack(), deepest cell first. Hooks in fth_rt are
 * replaced by lambdas without captures, which record what they see in static variables. Some tests
 * assemble word bodies by hand at fth_glob.here and close them with fthDefEnd. The code-area tests
 * restart the engine with a 0x800-byte area so that definitions run past the end of one area into
 * new ones.
 */
#include "jov/fth/fth_test_env.h"
#include "runtime/exc/err.h"

#include <gtest/gtest.h>
#include <string>

using namespace fthtest;
using Stack = std::vector<int32_t>;

namespace {

// SetUp aborts the test when start() fails; TearDown calls stop() after every test.
class FthInterp : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(start(), 0); }
    void TearDown() override { stop(); }
};

// Treats the argument of the last raised error as a NUL-terminated name, which is how the
// FTH_E_FORWARD tests read the missing word.
const char *errName() { return (const char *)fth_glob.errArg; }

} // namespace

// Both the empty text and the whitespace-only text return 0 and leave the 5 pushed beforehand
// untouched.
TEST_F(FthInterp, EmptyTextLeavesTheStack)
{
    fthPush(5);
    EXPECT_EQ(fthInterpret(""), 0);
    EXPECT_EQ(fthInterpret("   \t\n "), 0);
    EXPECT_EQ(stack(), Stack{ 5 });
}

TEST_F(FthInterp, DefinesWordsCallsThemAndLeavesTheStack)
{
    ASSERT_EQ(define("sq", "StkDup $I_MUL"), 0);
    ASSERT_EQ(define("sumsq", "sq StkSwap sq $I_ADD"), 0);
    ASSERT_EQ(define("k1000", "1,000"), 0);
    // Traced: 3 4 sumsq gives 3*3 + 4*4 = 25, then 2 sq gives 4, and k1000 pushes 1,000 read as
    // 1000, so the stack is {25, 4, 1000}.
    ASSERT_EQ(fthInterpret("3 4 sumsq 2 sq k1000"), 0);
    EXPECT_EQ(stack(), (Stack{ 25, 4, 1000 }));
    /* the committed words survive an error and the next run */
    EXPECT_EQ(fthInterpret("1 2 nosuchword"), FTH_E_FORWARD);
    // The error empties the whole stack, including the 1 and 2 pushed before the unknown word.
    EXPECT_TRUE(stack().empty());
    // sq was committed before the failed run, so 5 sq still works and gives 25.
    ASSERT_EQ(fthInterpret("5 sq"), 0);
    EXPECT_EQ(stack(), Stack{ 25 });
}

TEST_F(FthInterp, ForwardPlaceholderRaisesUntilDefinedThenRedirects)
{
    ASSERT_EQ(define("caller", "later 1 $I_ADD"), 0);
    // caller was compiled with a reference to later before later existed, so running it raises
    // FTH_E_FORWARD with later as the error name.
    EXPECT_EQ(fthInterpret("caller"), FTH_E_FORWARD);
    EXPECT_STREQ(errName(), "later");
    ASSERT_EQ(define("later", "41"), 0);
    // Once later is defined, the already compiled caller reaches it: 41 + 1 = 42.
    ASSERT_EQ(fthInterpret("caller"), 0);
    EXPECT_EQ(stack(), Stack{ 42 });
}

TEST_F(FthInterp, UnknownWordWhileInterpretingGoesToSystem)
{
    uint32_t registered = 0;
    static uint32_t s_reg;
    // forwAdd is called with the placeholder entry made for an unknown name; its address is kept
    // in s_reg as a 32-bit value.
    fth_rt.forwAdd = [](fthDicEntry *e) { s_reg = (uint32_t)e; };
    EXPECT_EQ(fthInterpret("zork"), FTH_E_FORWARD);
    EXPECT_STREQ(errName(), "zork");
    registered = s_reg;
    ASSERT_NE(registered, 0u);
    fthDicEntry *e = (fthDicEntry *)registered;
    // The placeholder becomes the newest entry of the SYSTEM vocabulary.
    EXPECT_EQ(fth_voc_system.latest, e);
    // Its name cell holds the length of zork, 4, with FTH_N_FORWARD set.
    EXPECT_EQ(e->nameW, 4u | FTH_N_FORWARD);
    EXPECT_EQ(((uint32_t *)e->code)[-1], 0u);          /* made at top level */
    /* a later header of the same name takes the placeholder over */
    fthInterpret("SYSTEM definitions");
    // With SYSTEM as the definitions vocabulary, creating the constant zork with value 3 clears
    // the forward flag on the placeholder e, and running e's code then pushes 3.
    ASSERT_EQ(fthHeaderCreate("zork", FTH_KIND(FTH_K_CONST), 3, 0, 0), 0);
    EXPECT_EQ(e->nameW & FTH_N_FORWARD, 0u);
    fthStkReset();
    ASSERT_EQ(fthExecute(e->code), 0);
    EXPECT_EQ(stack(), Stack{ 3 });
}

TEST_F(FthInterp, RunTimePlaceholderIsReused)
{
    static uint32_t s_code;
    s_code = 0;
    ASSERT_EQ(define("early", "$EXT 2 $I_ADD"), 0);
    // forwFind answers only for $EXT, giving the code address that forwAdd last recorded; 0 means
    // no placeholder is known.
    fth_rt.forwFind = [](const uint32_t *name) -> uint32_t {
        return fthNameEqStr(name, "$EXT") ? s_code : 0;
    };
    fth_rt.forwAdd = [](fthDicEntry *e) { s_code = e->code; };
    // $EXT already has the placeholder made while defining early, so no new one is made and
    // forwAdd is not called.
    ASSERT_EQ(define("early2", "$EXT 3 $I_ADD"), 0);
    EXPECT_EQ(s_code, 0u);     /* the first placeholder was made before the hooks */
    // $EXT2 is a new unknown name, so a placeholder is made for it and forwAdd records its code
    // address.
    ASSERT_EQ(define("early3", "$EXT2 $EXT2"), 0);
    ASSERT_NE(s_code, 0u);
}

TEST_F(FthInterp, StackChecks)
{
    EXPECT_EQ(fthInterpret("Drop"), FTH_E_STK_EMPTY);
    std::string many;
    // 0x4000 / 4 = 4096 literals of one cell each; the test expects this count to overflow the
    // data stack.
    for (int i = 0; i < 0x4000 / 4; i++)
        many += "1 ";
    EXPECT_EQ(fthInterpret(many.c_str()), FTH_E_STK_FULL);
    // The overflow error empties the stack, like any other raised error.
    EXPECT_TRUE(stack().empty());
}

TEST_F(FthInterp, EvaluateFromInsideAWordKeepsTheOuterInput)
{
    static int s_rc;
    // The C word evaluates a second text while the outer text is halfway read. The outer run then
    // goes on with 2, so the stack holds 1, then 10 + 20 = 30, then 2.
    fthHeaderCreate("inner", FTH_KIND(FTH_K_CODE), (uint32_t)(intptr_t) + [] { s_rc = fthEvaluate("10 20 $I_ADD"); }, 0, 0);
    ASSERT_EQ(fthInterpret("1 inner 2"), 0);
    EXPECT_EQ(s_rc, 0);
    EXPECT_EQ(stack(), (Stack{ 1, 30, 2 }));
}

TEST_F(FthInterp, CWordErrorIsRaised)
{
    // The C word reports failure only through fth_glob.lastErr. The interpreter ends the run with
    // that code, and the stack is left empty.
    fthHeaderCreate("failing", FTH_KIND(FTH_K_CODE), (uint32_t)(intptr_t) + [] { fth_glob.lastErr = ERR_DIV_ZERO; }, 0, 0);
    EXPECT_EQ(fthInterpret("1 failing 2"), ERR_DIV_ZERO);
    EXPECT_TRUE(stack().empty());
}

TEST_F(FthInterp, UncaughtReportSeesCodeAndType)
{
    static uint32_t s_type, s_value;
    // excTypeChk sets the type 0x1234. excUncaught must then receive that type together with the
    // FTH_E_DIV0 raised by 5 0 /MOD.
    fth_rt.excTypeChk = []() -> uint32_t {
        fth_glob.excType = 0x1234;
        return 0;
    };
    fth_rt.excUncaught = [](uint32_t t, uint32_t v) { s_type = t, s_value = v; };
    EXPECT_EQ(fthInterpret("5 0 /MOD"), FTH_E_DIV0);
    EXPECT_EQ(s_type, 0x1234u);
    EXPECT_EQ(s_value, (uint32_t)FTH_E_DIV0);
}

TEST_F(FthInterp, JovLeavesTheTextAtOnce)
{
    // JOV ends the text at once with result 0, so 3 and 4 are never pushed.
    EXPECT_EQ(fthInterpret("1 2 JOV 3 4"), 0);
    EXPECT_EQ(stack(), (Stack{ 1, 2 }));
}

TEST_F(FthInterp, ExecuteAndTick)
{
    fthPush(6);
    ASSERT_EQ(fthExecute(xt("StkDup")), 0);
    EXPECT_EQ(stack(), (Stack{ 6, 6 }));
    fthStkReset();
    ASSERT_EQ(fthInterpret("7 StkDup"), 0);
    EXPECT_EQ(fthTskRun(0), -1);
    // Drop gives no body address: the result is 0, and FTH_E_NOT_DEFINED is left in lastErr.
    EXPECT_EQ(fthBodyOf(xt("Drop")), 0u);
    EXPECT_EQ(fth_glob.lastErr, FTH_E_NOT_DEFINED);
}

TEST_F(FthInterp, ToNumber)
{
    struct Case {
        const char *text;
        int ok;
        int32_t value;
    };
    // ok is -1 for a number and 0 otherwise. '.' and ',' are skipped without scaling (12.5 gives
    // 125), '-' negates even after digits (0-7 gives -7), and hex digits are rejected. 4294967295
    // wraps to -1, and a lone '-' is a number 0.
    static const Case kCases[] = {
        { "12.5", -1, 125 }, { "-7", -1, -7 }, { "0-7", -1, -7 }, { "7-", 0, 0 }, { "1,000", -1, 1000 },
        { "1.5", -1, 15 }, { "--1", -1, -1 }, { "", 0, 0 }, { "1A", 0, 0 }, { "ff", 0, 0 },
        { "4294967295", -1, -1 }, { "-", -1, 0 }, { "12x", 0, 0 },
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        // Builds a counted token: the length goes in cell 0 and the characters follow. The longest
        // case has 10 characters, and the remaining zero-filled cells end the string with a zero
        // byte.
        uint32_t tok[8] = { (uint32_t)strlen(c.text) };
        memcpy(tok + 1, c.text, tok[0]);
        int32_t v = 0;
        EXPECT_EQ(fthToNumber(tok, &v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
        // fthNumber takes the token address from the stack. On success it leaves the value under a
        // -1 flag; on failure it leaves the token address under 0.
        fthPush((uint32_t)(intptr_t)tok);
        EXPECT_EQ(fthNumber(), c.ok);
        if (c.ok) {
            EXPECT_EQ((int32_t)fthPop(), -1);
            EXPECT_EQ((int32_t)fthPop(), c.value);
        } else {
            EXPECT_EQ(fthPop(), 0u);
            EXPECT_EQ(fthPop(), (uint32_t)(intptr_t)tok);
        }
    }
}

TEST_F(FthInterp, CodeAreaGrowthContinuesDefinitionsInANewArea)
{
    stop();
    // With a 0x800-byte area, a body of 300 repetitions must spread over several areas.
    ASSERT_EQ(start(0x800), 0);
    uint32_t first = fth_glob.chunkBase;
    std::string body;
    for (int i = 0; i < 300; i++)
        body += "1 $I_ADD ";            /* 17 bytes each: crosses several areas */
    ASSERT_EQ(define("long", body.c_str()), 0);
    EXPECT_GE(fth_glob.chunkCount, 3u);
    EXPECT_NE(fth_glob.chunkBase, first);
    // Cell 1 of an area's start holds the area size, 0x800.
    EXPECT_EQ(((uint32_t *)fth_glob.chunkBase)[1], 0x800u);
    EXPECT_LE(fth_glob.chunkHigh, 0x80000000u);
    // 0 long adds 1 three hundred times, across the area boundaries, and leaves 300.
    ASSERT_EQ(fthInterpret("0 long"), 0);
    EXPECT_EQ(stack(), Stack{ 300 });
}

TEST_F(FthInterp, CodeRoomEndsTheOldAreaWithAJump)
{
    stop();
    ASSERT_EQ(start(0x800), 0);
    uint32_t oldBase = fth_glob.chunkBase;
    // HERE is put 10 bytes before the end of the area, so a request for 20 bytes must open a new
    // area.
    fth_glob.here = oldBase + 0x800 - 10;
    uint32_t at = fth_glob.here;
    jovCodeRoom(20);
    EXPECT_EQ(fth_glob.chunkCount, 2u);
    // The new area starts with an 8-byte header whose first cell links back to oldBase. HERE
    // therefore starts at chunkBase + 8, with the commit mark moved along with it.
    EXPECT_EQ(fth_glob.here, fth_glob.chunkBase + 8);
    EXPECT_EQ(fth_glob.hereCommit, fth_glob.here);
    EXPECT_EQ(((uint32_t *)fth_glob.chunkBase)[0], oldBase);
    const uint8_t *j = (const uint8_t *)at;
    // The old area ends at the former HERE with a jump to the new HERE. It is either 2 bytes with
    // a signed 8-bit displacement counted from at + 2, or 5 bytes with a 32-bit displacement
    // counted from at + 5.
    if (j[0] == 0xEB) {
        EXPECT_EQ(at + 2 + (int8_t)j[1], fth_glob.here);
    } else {
        ASSERT_EQ(j[0], 0xE9);
        int32_t rel;
        memcpy(&rel, j + 1, 4);
        EXPECT_EQ(at + 5 + rel, fth_glob.here);
    }
    /* room below the minimum of 6 bytes is still asked as 6 */
    fth_glob.here = fth_glob.chunkBase + 0x800 - 6;
    // With 6 bytes left, a request for 1 byte still opens a third area.
    jovCodeRoom(1);
    EXPECT_EQ(fth_glob.chunkCount, 3u);
}

namespace {

// Writes raw bytes at HERE and advances it; it does not call jovCodeRoom.
void emitBytes(std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        *(uint8_t *)fth_glob.here++ = b;
}

void emitWord(uint32_t w)
{
    memcpy((void *)fth_glob.here, &w, 4);
    fth_glob.here += 4;
}

/* mov eax, [ebp + 4 * i]; push eax on the data stack */
void emitLocalFetch(int i) { emitBytes({ 0x8B, 0x45, (uint8_t)(4 * i), 0x83, 0xEB, 0x04, 0x89, 0x03 }); }

// Counts calls of the tmpFreeAll hook in the frame test; each case resets it.
int s_freed;

} // namespace

TEST_F(FthInterp, FunctionFramesHoldArgumentsAndLocalsAndRestoreTheCaller)
{
    /* a C word that leaves a temporary for the exit to free and counts one open block */
    fthHeaderCreate("tmpmake", FTH_KIND(FTH_K_CODE), (uint32_t)(intptr_t) + [] {
        fth_glob.currTask->tmps = (void *)0x1234;
        fth_glob.currTask->nest = 1;
    }, 0, 0);
    // The hook counts the call and clears tmps, so the test can check that the caller's tmps is
    // back afterwards.
    fth_rt.tmpFreeAll = [] {
        s_freed++;
        fth_glob.currTask->tmps = nullptr;
    };
    /* frm: 2 arguments and 3 locals, pushes its five cells back; with a non-zero
       argument on top it also opens a block frame of 8 bytes and makes a temporary */
    fthDicEntry *e = fthDefBeg("frm");
    emitBytes({ 0xB9, 3, 0, 0, 0, 0xBE, 2, 0, 0, 0, 0xE8 });
    // The call's 32-bit displacement is the target minus the address just past it, which is here +
    // 4 before emitWord writes it. The entry e follows the call as an inline cell.
    emitWord((uint32_t)fthFrameEnter - (fth_glob.here + 4));
    emitWord((uint32_t)e);
    // Pushes frame cells 0 to 4. The result shows that cell 0 is the top argument, cell 1 the
    // argument beneath it, and cells 2 to 4 the locals, which start at 0.
    for (int i = 0; i < 5; i++)
        emitLocalFetch(i);
    emitBytes({ 0x83, 0x7D, 0x00, 0x00, 0x74 });             /* cmp dword [ebp], 0; je over */
    // Reserves the one-byte displacement of the conditional jump. It is filled in once the skipped
    // code is emitted, as the distance from the byte after it to HERE.
    uint32_t skip = fth_glob.here++;
    emitBytes({ 0x6A, 0x00, 0x6A, 0x08 });                   /* push 0; push 8 */
    fthCompile(xt("tmpmake"));
    *(uint8_t *)skip = (uint8_t)(fth_glob.here - (skip + 1));
    fthDefEnd();
    // callfrm pushes 9 after frm, which shows that control comes back normally through the frame
    // exit.
    ASSERT_EQ(define("callfrm", "frm 9"), 0);

    struct Case {
        int32_t top;
        int freed;
    };
    // A top of 0 skips the block and tmpmake, so nothing is freed. A top of 6 makes a temporary,
    // which the exit frees once.
    for (const Case c : { Case{ 0, 0 }, Case{ 6, 1 } }) {
        SCOPED_TRACE(c.top);
        tskCTy *t = fth_glob.currTask;
        // Sentinel values that must be back in place after the call, proving the frame restored
        // the caller's func, tmps and nest.
        t->func = 0x55;
        t->tmps = (void *)0x66;
        t->nest = 0;
        s_freed = 0;
        fthStkReset();
        fthPush(7);
        fthPush((uint32_t)c.top);
        ASSERT_EQ(fthExecute(xt("callfrm")), 0);
        EXPECT_EQ(stack(), (Stack{ c.top, 7, 0, 0, 0, 9 }));
        EXPECT_EQ(s_freed, c.freed);
        EXPECT_EQ(t->func, 0x55u);
        EXPECT_EQ(t->tmps, (void *)0x66);
        EXPECT_EQ(t->nest, 0);
    }
}

/* An error in an evaluation while the task holds a machine-stack image leaves through
   the evaluation's own exit, not through the suspended run's base. */
TEST_F(FthInterp, ErrorInAnEvaluationWhileTheTaskHoldsAnImage)
{
    static int s_rc;
    fthHeaderCreate("evalbad", FTH_KIND(FTH_K_CODE), (uint32_t)(intptr_t) + [] {
        tskCTy *t = fth_glob.currTask;
        uint32_t base = t->runBase;
        t->imgLen = 16;
        t->runBase = 0x1000;               /* a base from another run */
        // The failing evaluation returns FTH_E_FORWARD to this C word instead of ending the outer
        // run.
        s_rc = fthEvaluate("1 nosuchword");
        t->runBase = base;
        fth_glob.lastErr = 0;               /* handled here */
    }, 0, 0);
    s_rc = 0;
    // The outer run goes on because the C word cleared lastErr. Only 6 remains, because the 5 went
    // with the reset the error caused.
    EXPECT_EQ(fthInterpret("5 evalbad 6"), 0);
    EXPECT_EQ(s_rc, FTH_E_FORWARD);
    EXPECT_EQ(fth_glob.currTask->imgLen, 0u);   /* the reset dropped the image */
    EXPECT_EQ(stack(), Stack{ 6 });             /* and emptied the stack */
}
