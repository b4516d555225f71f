/*
 * Checks that a C word can leave running engine code by long jump: the test saves the trap and
 * sets its jump context, interprets text that reaches jump, and jump calls fthTrapUnwind before
 * longjmp returns 77. Afterwards the input chain, input buffer and position, entry words and flags
 * must match what they were before the trap.
 */
#include "jov/fth/fth_test_env.h"

#include <gtest/gtest.h>
#include <setjmp.h>
#include <vector>

using namespace fthtest;

namespace {

class FthTrap : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(start(), 0); }
    void TearDown() override { stop(); }
};

fthTrapTy g_trap;
const char *g_text;

/* C words: jump leaves through the trap with code 77; nest evaluates g_text, nest2
   evaluates "7 jump". */
void jump(void)
{
    fthTrapUnwind(&g_trap);
    longjmp(g_trap.jb, 77);
}
void nest(void) { fthEvaluate(g_text); }
void nest2(void) { fthEvaluate("7 jump"); }

} // namespace

TEST_F(FthTrap, ALongJumpOutOfEngineCodeLeavesTheEngineAsTheEntriesWould)
{
    ASSERT_EQ(fthHeaderCreate("jump", FTH_KIND(0x7f), (uint32_t)jump, 0, 0), 0);
    ASSERT_EQ(fthHeaderCreate("nest", FTH_KIND(0x7f), (uint32_t)nest, 0, 0), 0);
    ASSERT_EQ(fthHeaderCreate("nest2", FTH_KIND(0x7f), (uint32_t)nest2, 0, 0), 0);
    // Rows reach jump directly, one evaluation deep through nest, and two deep through nest and
    // nest2, so zero, one or two saved input blocks are undone.
    struct Case {
        const char *text, *inner;
    } cases[] = { { "1 jump", "" }, { "1 nest 2", "3 jump" }, { "nest", "4 nest2" } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        g_text = c.inner;
        uint32_t chain = fth_glob.inChain, thunk = fth_glob.thunkSp, fp = fth_glob.fp;
        char *buf = fth_glob.inBuf;
        int32_t pos = fth_glob.inPos;
        // Saved right before setjmp in this frame, so every input block saved during the
        // interpretation lies below the recorded position.
        fthTrapSave(&g_trap);
        int code = setjmp(g_trap.jb);
        if (code == 0) {
            fthInterpret(c.text);
            ADD_FAILURE() << "the trap was not reached";
        }
        EXPECT_EQ(code, 77);
        EXPECT_EQ(fth_glob.flags & (FTH_F_RUNNING | FTH_F_KEEP_IN), 0u);
        EXPECT_EQ(fth_glob.inChain, chain);
        EXPECT_EQ(fth_glob.inBuf, buf);
        EXPECT_EQ(fth_glob.inPos, pos);
        EXPECT_EQ(fth_glob.thunkSp, thunk);
        EXPECT_EQ(fth_glob.fp, fp);
        EXPECT_EQ(fth_glob.currTask->tryFrame, 0u);
        fthReset();
        ASSERT_EQ(fthInterpret("2 3 $I_ADD"), 0);
        EXPECT_EQ(stack(), std::vector<int32_t>{ 5 });
        fthStkReset();
    }
}

TEST_F(FthTrap, TheInputOfAnOuterEvaluationComesBack)
{
    /* the trap is set inside engine code: only the entries after it are undone */
    static const char *outerText = "nest 42";
    // Here the trap is set inside nest, so only the inner evaluation is undone; nest then returns
    // and the outer text pushes 42 after 9.
    ASSERT_EQ(fthHeaderCreate("nest", FTH_KIND(0x7f), (uint32_t)+[] {
        fthTrapSave(&g_trap);
        if (setjmp(g_trap.jb) == 0)
            fthEvaluate("9 jump");
    }, 0, 0), 0);
    ASSERT_EQ(fthHeaderCreate("jump", FTH_KIND(0x7f), (uint32_t)jump, 0, 0), 0);
    ASSERT_EQ(fthInterpret(outerText), 0);
    EXPECT_EQ(stack(), (std::vector<int32_t>{ 9, 42 })) << "the outer text read on after nest";
}
