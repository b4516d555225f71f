#include "jov/fth/fth_test_env.h"

#include <gtest/gtest.h>

using namespace fthtest;
using Stack = std::vector<int32_t>;

namespace {

const uint32_t kTypeInt = 0x5000;       /* the run time's default exception type, as a test stands it */
const uint32_t kTypeA = 0x6100;
const uint32_t kTypeCarry = 0x6200;     /* a type that carries an extra cell */

/* What a probe word saw: the locals frame and the 12 machine-stack words on either
   side of it, the task's words, the data stack, the exception. */
struct Seen {
    uint32_t ebp, func, tmps;
    int nest;
    Stack stack;
    uint32_t excType, excValue, excExtra;
    uint32_t tryFrame;
    uint32_t around[24];
    uint32_t at(int i) const { return around[12 + i]; }     /* the word at EBP + 4i */
};
std::vector<Seen> g_seen;

void probe()
{
    tskCTy *t = fth_glob.currTask;
    Seen s{ fth_glob.fp, t->func, (uint32_t)t->tmps, (int8_t)t->nest, stack(), fth_glob.excType,
            fth_glob.excValue, fth_glob.excExtra, t->tryFrame, {} };
    memcpy(s.around, (const uint32_t *)fth_glob.fp - 12, sizeof s.around);
    g_seen.push_back(s);
}

uint32_t g_uncaughtType, g_uncaughtValue;

class FthFrame : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(start(), 0);
        g_seen.clear();
        fthHeaderCreate("probe", FTH_KIND(0x7f), (uint32_t)(intptr_t)probe, 0, 0);
        fth_rt.excTypeChk = []() -> uint32_t {
            if (fth_glob.excType == 0)
                fth_glob.excType = kTypeInt;
            return fth_glob.excType == kTypeCarry ? 8 : 0;
        };
        fth_rt.excUncaught = [](uint32_t type, uint32_t value) { g_uncaughtType = type, g_uncaughtValue = value; };
        fthHeaderCreate("TA", FTH_KIND(0x70), kTypeA, 0, 0);
        fthHeaderCreate("TC", FTH_KIND(0x70), kTypeCarry, 0, 0);
    }
    void TearDown() override { stop(); }

    /* A block frame of level, locals and arguments (the compiler's B8 B9 BE call). */
    static void blockEnter(uint32_t level, uint32_t locals, uint32_t args)
    {
        emitMov(0xB8, level);
        emitMov(0xB9, locals);
        emitMov(0xBE, args);
        emitCall((uint32_t)fthBlkEnter);
    }
    /* try: returns where the handler's address goes */
    static uint32_t tryBegin()
    {
        emitMov(0xB9, 1);
        uint32_t h = emitMov(0xB8, 0);
        emitCall((uint32_t)fthTry);
        return h;
    }
    /* end try: returns where the continuation goes */
    static uint32_t tryEnd()
    {
        uint32_t c = emitMov(0xB8, 0);
        emitCall((uint32_t)fthTryEnd);
        return c;
    }
};

} // namespace

TEST_F(FthFrame, ArgumentsLocalsAndFrameWordsLieAtTheirOffsets)
{
    /* fn2x3 ( a b -- ): 2 arguments, 3 locals; its caller has a function frame too */
    fthDicEntry *fn = beginFn("fn2x3", 2, 3);
    ASSERT_EQ(compile("probe"), 0);
    fthDefEnd();
    fthDicEntry *caller = beginFn("caller", 0, 0);
    ASSERT_EQ(compile("probe 11 22 fn2x3 probe"), 0);
    fthDefEnd();

    tskCTy *t = fth_glob.currTask;
    t->func = 0x77;
    t->tmps = (void *)0x88;
    t->nest = 0;
    ASSERT_EQ(fthExecute(xt("caller")), 0);
    ASSERT_EQ(g_seen.size(), 3u);
    const Seen &out = g_seen[0], &in = g_seen[1], &back = g_seen[2];
    /* the argument that was on top lowest, then the other, then three zeroed locals */
    EXPECT_EQ(in.at(0), 22u);
    EXPECT_EQ(in.at(1), 11u);
    EXPECT_EQ(in.at(2), 0u);
    EXPECT_EQ(in.at(3), 0u);
    EXPECT_EQ(in.at(4), 0u);
    /* the five frame words below: size, caller's EBP as a distance, nesting byte,
       function being run and temporaries of the caller */
    EXPECT_EQ(in.at(-5), 20u + 4 * 5);
    EXPECT_EQ(in.ebp - 16 + in.at(-4), out.ebp);
    EXPECT_EQ(in.at(-3), 0u);
    EXPECT_EQ(in.at(-2), (uint32_t)caller);
    EXPECT_EQ(in.at(-1), 0u);
    EXPECT_EQ(in.func, (uint32_t)fn);
    EXPECT_EQ(in.tmps, 0u);
    EXPECT_TRUE(in.stack.empty());                     /* the arguments left the data stack */
    EXPECT_EQ(back.ebp, out.ebp);
    EXPECT_EQ(back.func, (uint32_t)caller);
    EXPECT_EQ(t->func, 0x77u);
    EXPECT_EQ(t->tmps, (void *)0x88);
}

TEST_F(FthFrame, BlockFramesNestAndUnwind)
{
    /* a block below its function: its argument lowest, its locals zeroed, EBP unchanged */
    beginFn("blk", 0, 1);
    ASSERT_EQ(compile("probe"), 0);
    blockEnter(1, 2, 1);
    ASSERT_EQ(compile("probe"), 0);
    blockEnter(1, 5, 0);                                /* not above the nesting byte: nothing */
    ASSERT_EQ(compile("probe"), 0);
    blockEnter(2, 0, 0);
    blockEnter(3, 1, 0);
    ASSERT_EQ(compile("probe"), 0);
    emitMov(0xB8, 1);
    emitCall((uint32_t)fthBlkExitTo);
    ASSERT_EQ(compile("probe"), 0);
    emitCall((uint32_t)fthBlkExit);
    emitCall((uint32_t)fthBlkExit);                     /* one more than is open: stays 0 */
    ASSERT_EQ(compile("probe"), 0);
    blockEnter(1, 0, 0);
    blockEnter(2, 0, 0);
    emitCall((uint32_t)fthBlkDropAll);
    ASSERT_EQ(compile("probe 1"), 0);
    fthDefEnd();
    ASSERT_EQ(define("callblk", "5 9 blk"), 0);

    ASSERT_EQ(fthExecute(xt("callblk")), 0);
    EXPECT_EQ(stack(), (Stack{ 5, 1 }));                /* 9 became the block's argument */
    ASSERT_EQ(g_seen.size(), 7u);
    std::vector<int> nests;
    for (const Seen &s : g_seen) {
        nests.push_back(s.nest);
        EXPECT_EQ(s.ebp, g_seen[0].ebp);
    }
    EXPECT_EQ(nests, (std::vector<int>{ 0, 1, 1, 3, 1, 0, 0 }));
    EXPECT_EQ(g_seen[1].stack, (Stack{ 5 }));
    /* the function's local at EBP and its 5 frame words, then the block: two zero
       locals, its argument, then the block's size word */
    const Seen &b = g_seen[1];
    EXPECT_EQ(b.at(-5), 24u);
    EXPECT_EQ(b.at(-6), 0u);
    EXPECT_EQ(b.at(-7), 0u);
    EXPECT_EQ(b.at(-8), 9u);
    EXPECT_EQ(b.at(-9), 16u);
}

TEST_F(FthFrame, ThrowInsideABlockInsideATryRestoresTheNestingByte)
{
    beginFn("thr", 0, 0);
    blockEnter(1, 1, 0);                                /* open before the try */
    ASSERT_EQ(compile("100 RTop"), 0);
    uint32_t h = tryBegin();
    ASSERT_EQ(compile("200"), 0);
    blockEnter(2, 2, 1);                                /* takes 200 */
    blockEnter(3, 0, 0);
    ASSERT_EQ(compile("probe 7 0 $THROW probe"), 0);
    uint32_t c = tryEnd();
    patchHere(h);
    ASSERT_EQ(compile("probe RTop"), 0);                /* the handler */
    patchHere(c);
    emitCall((uint32_t)fthBlkExit);
    ASSERT_EQ(compile("probe"), 0);
    fthDefEnd();

    ASSERT_EQ(fthExecute(xt("thr")), 0);
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].nest, 3);
    EXPECT_EQ(g_seen[1].nest, 1);                       /* as it was at the try */
    EXPECT_EQ(g_seen[2].nest, 0);
    EXPECT_EQ(g_seen[1].ebp, g_seen[0].ebp);
    EXPECT_EQ(g_seen[1].excType, kTypeInt);             /* type 0 became the default */
    EXPECT_EQ(g_seen[1].excValue, 7u);
    /* the handler got the data stack of the try plus the value; ESP as at the try */
    Stack s = stack();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0], 100);
    EXPECT_EQ(s[2], 7);
    EXPECT_EQ(s[1], s[3]);
    EXPECT_EQ(fth_glob.currTask->tryFrame, 0u);
}

TEST_F(FthFrame, RethrowReachesTheOuterTryWithTheSameException)
{
    /* inner: try { 5 TA $THROW } handler: rethrow with type -1 */
    beginFn("inner", 0, 0);
    uint32_t h = tryBegin();
    ASSERT_EQ(compile("5 TA $THROW"), 0);
    uint32_t c = tryEnd();
    patchHere(h);
    ASSERT_EQ(compile("probe 0 -1 $THROW"), 0);
    patchHere(c);
    fthDefEnd();
    fthDicEntry *outer = beginFn("outer", 0, 0);
    ASSERT_EQ(compile("1 2"), 0);
    h = tryBegin();
    ASSERT_EQ(compile("3 inner 4"), 0);
    c = tryEnd();
    patchHere(h);
    ASSERT_EQ(compile("probe"), 0);
    patchHere(c);
    fthDefEnd();

    ASSERT_EQ(fthExecute(xt("outer")), 0);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].stack, (Stack{ 1, 2, 3, 5 }));
    EXPECT_EQ(g_seen[1].excType, kTypeA);
    EXPECT_EQ(g_seen[1].excValue, 5u);
    EXPECT_EQ(g_seen[1].stack, (Stack{ 1, 2, 5 }));
    EXPECT_EQ(g_seen[1].func, (uint32_t)outer);
}

TEST_F(FthFrame, ValueCarryingExceptionHandsOverTwoCellsAndExceptDropsThem)
{
    struct Case {
        const char *thrown, *name;
        Stack atHandler;
        uint32_t type, extra;
    };
    const Case kCases[] = {
        { "77 66 TC $THROW", "carrying", { 1, 77, 66 }, kTypeCarry, 77 },
        { "77 66 TA $THROW", "plain", { 1, 66 }, kTypeA, 0 },
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        g_seen.clear();
        fth_glob.excExtra = 0;
        fthStkReset();
        beginFn(c.name, 0, 0);
        ASSERT_EQ(compile("1"), 0);
        uint32_t h = tryBegin();
        ASSERT_EQ(compile(c.thrown), 0);
        uint32_t cont = tryEnd();
        patchHere(h);
        ASSERT_EQ(compile("probe $EXCEPT probe"), 0);
        patchHere(cont);
        fthDefEnd();
        ASSERT_EQ(fthExecute(xt(c.name)), 0);
        ASSERT_EQ(g_seen.size(), 2u);
        /* the stack of the try, then for a carrying type the extra 77, then the value */
        EXPECT_EQ(g_seen[0].stack, c.atHandler);
        EXPECT_EQ(g_seen[0].excType, c.type);
        EXPECT_EQ(g_seen[0].excExtra, c.extra);
        EXPECT_EQ(g_seen[1].stack, Stack{ 1 });
    }
}

TEST_F(FthFrame, EndTryAndFrameReleaseDropTheirFrames)
{
    beginFn("norm", 0, 0);
    ASSERT_EQ(compile("RTop"), 0);
    uint32_t h = tryBegin();
    uint32_t c = tryEnd();                              /* continues at c */
    patchHere(h);
    ASSERT_EQ(compile("999"), 0);                       /* the handler: never reached */
    patchHere(c);
    ASSERT_EQ(compile("RTop"), 0);
    uint32_t h1 = tryBegin();
    uint32_t h2 = tryBegin();
    ASSERT_EQ(compile("probe"), 0);
    emitCall((uint32_t)fthFrameRelease);                /* both frames lie on top */
    ASSERT_EQ(compile("RTop"), 0);
    emitMov(0xB8, 0);
    emitCall((uint32_t)fthTryEnd);                      /* no frame left: goes on after the call */
    ASSERT_EQ(compile("probe"), 0);
    patchHere(h1);
    patchHere(h2);
    fthDefEnd();
    ASSERT_EQ(fthExecute(xt("norm")), 0);
    Stack s = stack();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], s[1]);
    EXPECT_EQ(s[1], s[2]);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_NE(g_seen[0].tryFrame, 0u);
    EXPECT_EQ(g_seen[1].tryFrame, 0u);
}

TEST_F(FthFrame, UncaughtThrowReportsAndLeavesWithTheValue)
{
    g_uncaughtType = g_uncaughtValue = 0;
    EXPECT_EQ(fthInterpret("1 2 -33 TA $THROW 3"), -33);
    EXPECT_EQ(g_uncaughtType, kTypeA);
    EXPECT_EQ(g_uncaughtValue, (uint32_t)-33);
    EXPECT_TRUE(stack().empty());
}

TEST_F(FthFrame, ThrowFromCUnwindsTheCFrames)
{
    static int s_after;
    s_after = 0;
    fthHeaderCreate("cthrow", FTH_KIND(0x7f), (uint32_t)(intptr_t) + [] {
        fthThrowC(kTypeA, 41);
        s_after = 1;
    }, 0, 0);
    beginFn("ct", 0, 0);
    uint32_t h = tryBegin();
    ASSERT_EQ(compile("cthrow 5"), 0);
    uint32_t c = tryEnd();
    patchHere(h);
    ASSERT_EQ(compile("probe"), 0);
    patchHere(c);
    fthDefEnd();
    ASSERT_EQ(fthExecute(xt("ct")), 0);
    EXPECT_EQ(s_after, 0);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].stack, Stack{ 41 });
    EXPECT_EQ(g_seen[0].excType, kTypeA);
    /* outside engine code the exception is only recorded */
    fthThrowC(kTypeCarry, 9);
    EXPECT_EQ(fth_glob.excType, kTypeCarry);
    EXPECT_EQ(fth_glob.excValue, 9u);
}
