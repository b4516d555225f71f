/*
 * Tests the engine's C entry points: nested evaluation and its saved input position, the no-swap
 * mode, errors inside nested entries, and task suspension, resumption and abort, including
 * suspension from inside a C function and saved stack images that are too long or would land on
 * the entry's frames. Each test starts a fresh engine and defines a probe word that snapshots the
 * data stack into g_seen. externWord routes a word's call through a C thunk, and runAt makes an
 * entry from deeper C frames, so the tests can check where a saved image goes back.
 */
#include "jov/fth/fth_test_env.h"

#include <gtest/gtest.h>
#include <string>

using namespace fthtest;
using Stack = std::vector<int32_t>;

namespace {

// Snapshots taken by probe, one per call, in call order; SetUp clears it.
std::vector<Stack> g_seen;
void probe() { g_seen.push_back(stack()); }

/* An extern word calling fn through the 32-bit thunk of one argument. */
uint32_t externWord(const char *name, uint32_t fn, int entry = 1)
{
    EXPECT_EQ(fthHeaderCreate(name, FTH_KIND(0x80), fn, 0, 0), 0);
    // The header's call is rewritten to go to the thunk entry fth_ccall_tbl[7 + entry], with the
    // displacement counted from the end of the 5-byte call; the function address stays in the
    // parameter cell.
    uint32_t code = ((fthDicEntry *)fth_glob.latest)->code;
    *(uint32_t *)(code + 1) = fth_ccall_tbl[7 + entry] - (code + 5);
    return code;
}

/* Runs code in the current task from depth frames of 256 bytes below the caller. */
__attribute__((noinline)) int runAt(int depth, uint32_t code)
{
    // The volatile pad keeps each level's 256-byte frame on the stack; using pad[0] in the result
    // stops the frame from being optimized away, and the result still equals rc.
    volatile uint8_t pad[256];
    pad[0] = 1;
    int rc = depth ? runAt(depth - 1, code) : fthTskRun(code);
    return rc + pad[0] - 1;
}

class FthEntry : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(start(0x10000, 0x1000, 0x4000), 0);
        g_seen.clear();
        // probe is a C function word, so Forth text can record the stack at any point.
        fthHeaderCreate("probe", FTH_KIND(0x7f), (uint32_t)(uintptr_t)probe, 0, 0);
    }
    void TearDown() override { stop(); }
    tskCTy *task() { return fth_glob.currTask; }
};

struct InPos {
    uint32_t buf, pos, chain;
};
std::vector<InPos> g_in;
// Records the input buffer, position and chain of saved input blocks at the moment inRec runs.
void inRec() { g_in.push_back({ (uint32_t)(uintptr_t)fth_glob.inBuf, (uint32_t)fth_glob.inPos, fth_glob.inChain }); }

} // namespace

// Records: 0 and 5 are outer before and after middle, 1 and 4 are middle before and after inner, 2
// and 3 are inside inner; the stack shows the order in which the texts ran.
TEST_F(FthEntry, NestedEvaluationsKeepEachOuterInputPosition)
{
    static int s_rc[2];
    fthHeaderCreate("inRec", FTH_KIND(0x7f), (uint32_t)(uintptr_t)inRec, 0, 0);
    fthHeaderCreate("inner", FTH_KIND(0x7f), (uint32_t)(intptr_t) + [] { s_rc[1] = fthEvaluate("inRec 3 inRec"); }, 0, 0);
    fthHeaderCreate("middle", FTH_KIND(0x7f), (uint32_t)(intptr_t) + [] { s_rc[0] = fthEvaluate("2 inRec inner inRec 9"); }, 0, 0);
    g_in.clear();
    const char *text = "1 inRec middle inRec 4";
    ASSERT_EQ(fthInterpret(text), 0);
    EXPECT_EQ(s_rc[0], 0);
    EXPECT_EQ(s_rc[1], 0);
    EXPECT_EQ(stack(), (Stack{ 1, 2, 3, 9, 4 }));
    ASSERT_EQ(g_in.size(), 6u);
    /* outer before and after: the same text, the position moved only past "middle inRec" */
    EXPECT_EQ(g_in[0].buf, (uint32_t)(uintptr_t)text);
    EXPECT_EQ(g_in[5].buf, (uint32_t)(uintptr_t)text);
    // The difference is exactly the outer text consumed between the two records.
    EXPECT_EQ(g_in[5].pos - g_in[0].pos, strlen(" middle inRec"));
    EXPECT_EQ(g_in[4].buf, g_in[1].buf);                 /* the middle text around the inner one */
    EXPECT_EQ(g_in[4].pos - g_in[1].pos, strlen(" inner inRec"));
    EXPECT_EQ(g_in[5].chain, g_in[0].chain);
    EXPECT_NE(g_in[1].chain, g_in[0].chain);            /* each evaluation pushed a block */
}

TEST_F(FthEntry, NoSwapModeNeitherSavesNorRestoresTheInput)
{
    fthHeaderCreate("inRec", FTH_KIND(0x7f), (uint32_t)(uintptr_t)inRec, 0, 0);
    static const char outer[] = "outer text";
    struct Case {
        int off;
        bool swapped;
    };
    // off 0 turns the no-swap mode on and off 1 turns it off; only in the second case is the input
    // saved and restored.
    for (Case c : { Case{ 0, false }, Case{ 1, true } }) {
        SCOPED_TRACE(c.off);
        EXPECT_EQ(fthModeSet(c.off), c.off ? 0 : 1);    /* 1 when the mode was off before */
        fth_glob.inBuf = (char *)outer;
        fth_glob.inPos = 3;
        uint32_t chain = fth_glob.inChain;
        g_in.clear();
        const char *text = "5 inRec";
        ASSERT_EQ(fthInterpret(text), 0);
        ASSERT_EQ(g_in.size(), 1u);
        EXPECT_EQ(g_in[0].buf, (uint32_t)(uintptr_t)text);
        // The chain changes only when the evaluation saved the outer input.
        EXPECT_EQ(g_in[0].chain != chain, c.swapped);
        if (c.swapped) {
            EXPECT_EQ(fth_glob.inBuf, outer);
            EXPECT_EQ(fth_glob.inPos, 3);
        } else {
            EXPECT_EQ((uint32_t)(uintptr_t)fth_glob.inBuf, (uint32_t)(uintptr_t)text);
        }
        fthStkReset();
    }
}

TEST_F(FthEntry, ErrorInANestedEntryLeavesOnlyThatEntry)
{
    static int s_rc;
    fthHeaderCreate("nest", FTH_KIND(0x7f), (uint32_t)(intptr_t) + [] {
        // The unknown word makes this nested evaluation fail; clearing lastErr keeps the error
        // from reaching the outer entry.
        s_rc = fthEvaluate("4 nosuchword 5");
        fth_glob.lastErr = 0;
    }, 0, 0);
    /* a try frame in the outer function does not catch the inner error */
    beginFn("guard", 0, 0);
    // Hand-built try frame: the immediates loaded before fthTry and fthTryEnd are patched to the
    // handler start and to the code after the handler.
    emitMov(0xB9, 1);
    uint32_t h = emitMov(0xB8, 0);
    emitCall((uint32_t)fthTry);
    ASSERT_EQ(compile("1 2 nest probe 3"), 0);
    uint32_t c = emitMov(0xB8, 0);
    emitCall((uint32_t)fthTryEnd);
    patchHere(h);
    ASSERT_EQ(compile("666"), 0);
    patchHere(c);
    fthDefEnd();
    s_rc = 0;
    ASSERT_EQ(fthInterpret("guard"), 0);
    EXPECT_EQ(s_rc, FTH_E_FORWARD);
    // probe saw an empty stack, and 666 never ran: the nested error reset the stack without
    // reaching the outer handler, and the outer code went on to push 3.
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_TRUE(g_seen[0].empty());                    /* the reset emptied the data stack */
    EXPECT_EQ(stack(), Stack{ 3 });
    /* the outer entry's own exit still takes its own errors, and JOV leaves only the inner text */
    fthStkReset();
    // An error in the outer text itself is still reported by the outer entry.
    EXPECT_EQ(fthInterpret("1 nest 2 alsomissing 3"), FTH_E_FORWARD);
    fthHeaderCreate("jovIn", FTH_KIND(0x7f), (uint32_t)(intptr_t) + [] { s_rc = fthEvaluate("7 JOV 8"); }, 0, 0);
    fthStkReset();
    ASSERT_EQ(fthInterpret("1 jovIn 2"), 0);
    EXPECT_EQ(s_rc, 0);
    EXPECT_EQ(stack(), (Stack{ 1, 7, 2 }));
}

TEST_F(FthEntry, SuspendWithoutOwnerReturnsOneAndResumesAfterIt)
{
    /* a function with two arguments keeps them (EBP) across its suspensions */
    beginFn("susp", 2, 0);
    // Each TskSuspend leaves the entry, and the next run resumes after it.
    ASSERT_EQ(compile("TskSuspend"), 0);
    emit({ 0x8B, 0x45, 0x00, 0x83, 0xEB, 0x04, 0x89, 0x03 });      /* push local 0 */
    ASSERT_EQ(compile("TskSuspend"), 0);
    emit({ 0x8B, 0x45, 0x04, 0x83, 0xEB, 0x04, 0x89, 0x03 });      /* push local 1 */
    fthDefEnd();
    ASSERT_EQ(define("top", "10 11 susp 12"), 0);
    tskCTy *t = task();
    // The first suspension holds an image, and the data stack is saved with it and comes back on
    // resume.
    ASSERT_EQ(fthTskRun(xt("top")), FTH_R_SUSPENDED);
    EXPECT_NE(t->imgLen, 0u);
    EXPECT_TRUE(stack().empty());
    EXPECT_EQ(fthInterpret("TskCurr TskSuspended"), FTH_R_SUSPENDED);   /* resumes, the text is not read */
    EXPECT_EQ(stack(), Stack{ 11 });
    // fthTskRun(0) continues the held image instead of starting new code.
    ASSERT_EQ(fthTskRun(0), 0);
    EXPECT_EQ(stack(), (Stack{ 11, 10, 12 }));
    EXPECT_EQ(t->imgLen, 0u);
    EXPECT_EQ(t->tryFrame, 0u);
    fthStkReset();
    // After the run ends, the current task reads as neither suspended nor terminated.
    ASSERT_EQ(fthInterpret("TskCurr TskSuspended TskCurr TskTerminated"), 0);
    EXPECT_EQ(stack(), (Stack{ 0, 0 }));
}

TEST_F(FthEntry, CallingAWordFromCLeavesAHeldImageAlone)
{
    ASSERT_EQ(define("s1", "1 TskSuspend 2"), 0);
    ASSERT_EQ(define("five", "5"), 0);
    ASSERT_EQ(runAt(0, xt("s1")), FTH_R_SUSPENDED);
    tskCTy *t = task();
    uint32_t len = t->imgLen;
    // Owner and the terminated flag get values the calls below must leave as they are.
    t->owner = (tskCTy *)0x12345678;
    t->flags |= TSK_F_TERMINATED;
    // Both ways of calling a word from C run it in place without touching the held image.
    ASSERT_EQ(fthExecute(xt("five")), 0);
    EXPECT_EQ(fthExecCode(xt("five")), 0u);
    EXPECT_EQ(stack(), (Stack{ 1, 5, 5 }));
    EXPECT_EQ(t->imgLen, len);
    EXPECT_EQ(t->owner, (tskCTy *)0x12345678);
    EXPECT_TRUE(t->flags & TSK_F_TERMINATED);
    // The owner is cleared before resuming the held image.
    t->owner = nullptr;
    ASSERT_EQ(runAt(0, 0), 0);                          /* the run goes on where it stopped */
    EXPECT_EQ(stack(), (Stack{ 1, 5, 5, 2 }));
}

TEST_F(FthEntry, SuspendedAndTerminatedWordsReadTheTask)
{
    static tskObjTy other;
    struct Case {
        uint32_t imgLen, flags;
        Stack result;
        uint32_t flagsAfter;
    };
    // Each case gives the task's image length and flags, the two flags the words push, and the
    // flags they leave.
    const Case kCases[] = {
        { 8, 0, { -1, 0 }, TSK_F_SUSPENDED },
        { 0, 0, { 0, 0 }, 0 },
        { 0, TSK_F_TERMINATED, { 0, -1 }, TSK_F_TERMINATED },
    };
    for (const Case &c : kCases) {
        memset(&other, 0, sizeof other);
        other.body.imgLen = c.imgLen;
        other.body.flags = c.flags;
        fthStkReset();
        // The task handle is passed to the text as a decimal address.
        std::string text = std::to_string((uint32_t)(uintptr_t)&other.body);
        text = text + " TskSuspended " + text + " TskTerminated";
        SCOPED_TRACE(text);
        ASSERT_EQ(fthInterpret(text.c_str()), 0);
        EXPECT_EQ(stack(), c.result);
        EXPECT_EQ(other.body.flags, c.flagsAfter);
    }
}

TEST_F(FthEntry, TaskWordsRefuseNullHandles)
{
    struct Case {
        const char *text;
        int rc;
        Stack result;
    };
    // Each refused call raises FTH_E_NULL and leaves the stack empty; TskClear on 0 lets the text
    // go on.
    const Case kCases[] = {
        { "0 TskSuspended", FTH_E_NULL, {} },
        { "65536 TskTerminated", FTH_E_NULL, {} },
        { "1 0 TskSetOwner", FTH_E_NULL, {} },
        { "100 TskExec", FTH_E_NULL, {} },
        { "0 $EXEC_TSK", FTH_E_NULL, {} },
        { "0 5 TskStart", FTH_E_NULL, {} },
        { "0 TskClear 7", 0, { 7 } },
        { "TskCurrOwner", 0, { 0 } },
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.text);
        fthStkReset();
        EXPECT_EQ(fthInterpret(c.text), c.rc);
        EXPECT_EQ(stack(), c.result);
    }
}

TEST_F(FthEntry, ImageLongerThanAllowedRaisesAndTheTaskGoesOn)
{
    stop();
    // The engine is restarted with a smaller third setting, so the nested chain below runs over
    // the length allowed for a saved image.
    ASSERT_EQ(start(0x10000, 0x1000, 0x80), 0);
    fthHeaderCreate("probe", FTH_KIND(0x7f), (uint32_t)(uintptr_t)probe, 0, 0);
    ASSERT_EQ(define("d0", "TskSuspend 1"), 0);
    std::string prev = "d0";
    for (int i = 1; i < 8; i++) {
        std::string name = "d" + std::to_string(i);
        ASSERT_EQ(define(name.c_str(), prev.c_str()), 0);       /* 24 more bytes a level */
        prev = name;
    }
    EXPECT_EQ(fthTskRun(xt("d1")), FTH_R_SUSPENDED);           /* small enough */
    // Dropping the held image by hand lets the next run start fresh.
    fth_glob.currTask->imgLen = 0;
    fthStkReset();
    // The too-long image is refused with FTH_E_TSK_STK, nothing is held, and the data stack is
    // emptied.
    EXPECT_EQ(fthTskRun(xt("d7")), FTH_E_TSK_STK);
    EXPECT_EQ(fth_glob.currTask->imgLen, 0u);
    EXPECT_TRUE(stack().empty());
    /* inside a try the code goes on in the handler, not suspended */
    beginFn("guarded", 0, 0);
    emitMov(0xB9, 1);
    uint32_t h = emitMov(0xB8, 0);
    emitCall((uint32_t)fthTry);
    ASSERT_EQ(compile("d7"), 0);
    uint32_t c = emitMov(0xB8, 0);
    emitCall((uint32_t)fthTryEnd);
    patchHere(h);
    ASSERT_EQ(compile("probe"), 0);
    patchHere(c);
    fthDefEnd();
    // Inside a try the same error goes to the handler, whose probe sees the error code, and the
    // run ends normally.
    EXPECT_EQ(fthTskRun(xt("guarded")), 0);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], Stack{ FTH_E_TSK_STK });
    EXPECT_EQ(fth_glob.currTask->imgLen, 0u);
}

namespace {

uint32_t g_cflags;

uint32_t suspendingC(uint32_t x)
{
    // Canaries on the C stack show whether the frame is intact when the call resumes.
    volatile uint32_t canary[16];
    for (int i = 0; i < 16; i++)
        canary[i] = x * 100 + i;
    int r = fthTskSuspendC();
    g_cflags = fth_glob.currTask->flags;
    for (int i = 0; i < 16; i++)
        if (canary[i] != x * 100 + i)
            return 0xDEAD;
    // For x = 5 the expected 10 on the stack shows the resumed suspend returned 0.
    return x * 2 + (uint32_t)r;
}

} // namespace

TEST_F(FthEntry, SuspendFromInsideACFunctionResumesIntoIt)
{
    externWord("extSusp", (uint32_t)(uintptr_t)suspendingC);
    ASSERT_EQ(define("cs", "5 extSusp 1"), 0);
    EXPECT_EQ(fthTskSuspendC(), FTH_R_NOTHING);                 /* no engine code runs */
    tskCTy *t = task();
    ASSERT_EQ(runAt(0, xt("cs")), FTH_R_SUSPENDED);
    EXPECT_TRUE(t->flags & TSK_F_C_SUSPENDED);
    EXPECT_EQ(fth_glob.thunkSp, 0u);
    EXPECT_TRUE(stack().empty());
    // Preset so the test can see the flag already cleared when the C function reads it after
    // resuming.
    g_cflags = TSK_F_C_SUSPENDED;
    // Resuming goes back into suspendingC, which returns 10, and the word goes on to push 1.
    ASSERT_EQ(runAt(0, 0), 0);
    EXPECT_FALSE(g_cflags & TSK_F_C_SUSPENDED);
    EXPECT_EQ(stack(), (Stack{ 10, 1 }));
    EXPECT_EQ(fth_glob.thunkSp, 0u);
}

TEST_F(FthEntry, AnImageThatWouldReachTheEntryStaysSaved)
{
    externWord("extSusp", (uint32_t)(uintptr_t)suspendingC);
    ASSERT_EQ(define("cs", "6 extSusp"), 0);
    // The suspension happens inside the C function, so the image holds its C frames.
    ASSERT_EQ(runAt(0, xt("cs")), FTH_R_SUSPENDED);
    uint32_t len = task()->imgLen;
    /* from deeper down the image would overwrite the frames of the entry and its caller */
    EXPECT_EQ(runAt(8, 0), FTH_E_TSK_STK);
    EXPECT_EQ(task()->imgLen, len);
    // Resuming from the same depth as the first entry works, and 6 doubled gives 12.
    EXPECT_EQ(runAt(0, 0), 0);
    EXPECT_EQ(stack(), Stack{ 12 });
}

TEST_F(FthEntry, ImageMarkedForANewBaseMovesWithItsFrames)
{
    fthHeaderCreate("TA", FTH_KIND(0x70), 0x6100, 0, 0);
    /* rel ( a -- ): try { TskSuspend; push a; probe; 13 TA $THROW } handler: probe */
    beginFn("rel", 1, 1);
    // Hand-built try frame around the suspension, so the frame lies inside the saved image.
    emitMov(0xB9, 1);
    uint32_t h = emitMov(0xB8, 0);
    emitCall((uint32_t)fthTry);
    ASSERT_EQ(compile("TskSuspend"), 0);
    emit({ 0x8B, 0x45, 0x00, 0x83, 0xEB, 0x04, 0x89, 0x03 });      /* push local 0 */
    ASSERT_EQ(compile("probe 13 TA $THROW"), 0);
    uint32_t c = emitMov(0xB8, 0);
    emitCall((uint32_t)fthTryEnd);
    patchHere(h);
    ASSERT_EQ(compile("probe"), 0);
    patchHere(c);
    fthDefEnd();
    ASSERT_EQ(define("top", "40 41 rel"), 0);
    ASSERT_EQ(runAt(0, xt("top")), FTH_R_SUSPENDED);
    tskCTy *t = task();
    uint32_t oldBase = t->imgBase;
    // With this flag the image may be restored at a new base, here 8 frames deeper.
    t->flags |= TSK_F_RESTORE_NEW;
    ASSERT_EQ(runAt(8, 0), 0);
    EXPECT_LT(t->imgBase, oldBase);                             /* restored further down */
    EXPECT_FALSE(t->flags & TSK_F_RESTORE_NEW);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0], (Stack{ 40, 41 }));
    EXPECT_EQ(g_seen[1], (Stack{ 40, 13 }));                    /* the moved try frame caught it */
    EXPECT_EQ(t->tryFrame, 0u);
}

TEST_F(FthEntry, SuspendGlobLeavesEvenWithAnOwnerAndAnOwnerNotWaitingIsNone)
{
    static tskObjTy owner;
    static int s_switches;
    s_switches = 0;
    // The switch hook counts its calls; the final check expects none.
    fth_rt.tskSwitch = [](tskCTy *, uint32_t) -> tskCTy * {
        s_switches++;
        return nullptr;
    };
    memset(&owner, 0, sizeof owner);
    struct Case {
        const char *word;
        uint32_t ownerImg;
    };
    // Both suspend words leave to the entry even with an owner set, one with an owner holding an
    // image and one without.
    for (Case c : { Case{ "$SUSP_GLOB", 64 }, Case{ "TskSuspend", 0 } }) {
        SCOPED_TRACE(c.word);
        owner.body.imgLen = c.ownerImg;
        std::string body = std::string("1 ") + c.word + " 2";
        ASSERT_EQ(define("sg", body.c_str()), 0);
        fthStkReset();
        tskCTy *t = task();
        // No image is held at the start of each run.
        t->imgLen = 0;
        /* the owner is set after the fresh run began, as a switch would have set it */
        fthHeaderCreate("own", FTH_KIND(0x7f), (uint32_t)(intptr_t) + [] {
            fth_glob.currTask->owner = &owner.body;
        }, 0, 0);
        ASSERT_EQ(define("sg2", "own sg"), 0);
        EXPECT_EQ(fthTskRun(xt("sg2")), FTH_R_SUSPENDED);
        EXPECT_EQ(stack(), Stack{ 1 });
        EXPECT_EQ(fthTskRun(0), 0);
        EXPECT_EQ(stack(), (Stack{ 1, 2 }));
    }
    EXPECT_EQ(s_switches, 0);
}

TEST_F(FthEntry, AbortFromCLeavesTheEntryWithTheTaskCleared)
{
    static int s_after;
    s_after = 0;
    // The abort never returns into the C function, so s_after stays 0.
    externWord("extAbort", (uint32_t)(uintptr_t) + [](uint32_t) -> uint32_t {
        fthTskAbortC();
        s_after = 1;
        return 0;
    });
    tskCTy *t = task();
    // The entry still returns 0; the task is terminated and its data stack cleared.
    ASSERT_EQ(fthInterpret("1 2 3 extAbort 4"), 0);
    EXPECT_EQ(s_after, 0);
    EXPECT_TRUE(t->flags & TSK_F_TERMINATED);
    EXPECT_TRUE(stack().empty());
    /* outside engine code: only cleared */
    t->flags = 0;
    // Outside engine code the abort only terminates and clears the task.
    fthPush(5);
    fthTskAbortC();
    EXPECT_TRUE(t->flags & TSK_F_TERMINATED);
    EXPECT_TRUE(stack().empty());
}

TEST_F(FthEntry, PreparedArgumentsAndTaskDone)
{
    tskCTy *t = task();
    static uint32_t other[8];
    /* cells pushed on another stack move to the top of the task's own */
    fth_glob.sp = (uint32_t)(uintptr_t)(other + 8);
    // sp points into another array, so these pushes land outside the task's stack.
    fthPush(3);
    fthPush(4);
    t->imgLen = 12;
    t->func = 0x99;
    t->flags = TSK_F_TERMINATED | TSK_F_C_SUSPENDED | 0x100;
    fth_glob.lastErr = -5;
    // Moves the two top cells to the task's own stack and clears the image, func, the terminated
    // and C-suspended flags and lastErr, but keeps other flag bits.
    fthTskArgs(2);
    EXPECT_EQ(stack(), (Stack{ 3, 4 }));
    EXPECT_EQ(fth_glob.sp, t->dsTop - 8);
    EXPECT_EQ(t->imgLen, 0u);
    EXPECT_EQ(t->func, 0u);
    EXPECT_EQ(t->flags, 0x100u);
    EXPECT_EQ(fth_glob.lastErr, 0);
    /* already on the task's own stack: nothing moves */
    fthPush(5);
    // The cell is already on the task's own stack, so it stays where it is.
    fthTskArgs(1);
    EXPECT_EQ(stack(), (Stack{ 3, 4, 5 }));
    t->imgLen = 4;
    t->flags = TSK_F_C_SUSPENDED;
    // Done clears the image and flags, and terminates the task only when it is not the main task.
    fthTskDone();
    EXPECT_EQ(t->imgLen, 0u);
    EXPECT_EQ(t->flags, 0u);                    /* the main task is never terminated */
    fth_glob.mainTask = nullptr;
    fthTskDone();
    EXPECT_EQ(t->flags, (uint32_t)TSK_F_TERMINATED);
    fth_glob.mainTask = t;
}
