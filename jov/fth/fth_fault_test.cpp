#include "jov/fth/fth_test_env.h"
#include "platform/plat_sig.h"

#include <gtest/gtest.h>
#include <pthread.h>

using namespace fthtest;

namespace {

/* Runs body on a thread with a small machine stack (and a stack for faults), so that
   running out of it comes quickly. */
void onSmallStack(void (*body)())
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    ASSERT_EQ(pthread_create(
                  &t, &attr,
                  [](void *b) -> void * {
                      if (platSigThreadInit() != 0) {
                          ADD_FAILURE() << "no stack for faults";
                          return nullptr;
                      }
                      ((void (*)())b)();
                      platSigThreadExit();
                      return nullptr;
                  },
                  (void *)body),
              0);
    pthread_attr_destroy(&attr);
    pthread_join(t, nullptr);
}

} // namespace

/* Words that never stop calling themselves run out of the machine stack: the run
   ends with the stack-overflow code and the engine takes the next text as usual. */
TEST(FthFault, MachineStackOverflowRaisesAndTheEngineGoesOn)
{
    onSmallStack([] {
        ASSERT_EQ(start(), 0);
        /* a word used before it exists: the later definition takes its place */
        ASSERT_EQ(define("ping", "pong"), 0);
        ASSERT_EQ(define("pong", "ping"), 0);
        ASSERT_EQ(define("viaC1", "$DYN_CALL viaC2"), 0);
        ASSERT_EQ(define("viaC2", "viaC1"), 0);
        ASSERT_EQ(define("execs", "StkDup Execute"), 0);
        struct Case {
            const char *name, *text;
            uint32_t push;
        } const kCases[] = {
            {"two words calling each other", "ping", 0},
            {"calls C at every level", "viaC1", 0},
            {"executes itself", "execs", xt("execs")},
            {"again after a recovery", "pong", 0},
        };
        for (const auto &c : kCases) {
            SCOPED_TRACE(c.name);
            fthStkReset();
            if (c.push)
                fthPush(c.push);
            EXPECT_EQ(fthInterpret(c.text), -254);
            EXPECT_EQ(fth_glob.flags & FTH_F_RUNNING, 0u);
            fthStkReset();
            EXPECT_EQ(fthInterpret("40 2 $I_ADD"), 0);
            EXPECT_EQ(stack(), std::vector<int32_t>{42});
            EXPECT_EQ(fthEvaluate("5 6 $I_MUL"), 0);
            EXPECT_EQ(stack(), (std::vector<int32_t>{42, 30}));
        }
        stop();
    });
}
