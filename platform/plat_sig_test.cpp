/*
 * Tests the fault filter by causing real faults (an unmapped read, integer divisions, runaway
 * recursion) and catching them. jumpingFilter copies the record, counts the call and longjmps back
 * into faults(), which reports whether fn was cut short. The fixture installs jumpingFilter before
 * each test and restores the filter it replaced afterwards, so tests that switch filters leave
 * nothing behind. Further cases check the stack alignment the filter sees, an overflow on a
 * thread's alternate stack, the return of the previous filter, the default action, and the
 * hand-off to a handler installed earlier.
 */
#include "platform/plat_sig.h"
#include "platform/plat_sig_faults.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <string.h>

namespace {

jmp_buf g_jb;
platExcRecTy g_rec;
int g_calls;

int jumpingFilter(platExcRecTy *rec)
{
    g_rec = *rec;
    ++g_calls;
    // Leaves the signal handler by longjmp; onFault unblocks the signal before calling the filter,
    // so the next fault is still delivered.
    longjmp(g_jb, 1);
}

int searchingFilter(platExcRecTy *rec)
{
    g_rec = *rec;
    ++g_calls;
    // Declining sends the fault to the handler installed earlier, or else to the signal's default
    // action.
    return PLAT_EXC_CONTINUE_SEARCH;
}

// How far the filter's arguments stood from a 16-byte boundary (the i386 ABI says 0).
uintptr_t g_misalign;

int aligningFilter(platExcRecTy *rec)
{
    // The frame address plus 8 skips the saved frame pointer and the return address, which puts it
    // at the filter's first argument.
    g_misalign = ((uintptr_t)__builtin_frame_address(0) + 8) % 16;
    return jumpingFilter(rec);
}

using faults::readBad;
using faults::idiv;
using faults::recurse;

void readLow() { readBad(); }
void divZero() { idiv(7, 0); }
void divOverflow() { idiv(INT_MIN, -1); }
void overflowStack() { recurse(0); }

// Runs fn; true when the filter caught a fault on the way.
bool faults(void (*fn)())
{
    // setjmp returns 0 on the way in; a filter's longjmp comes back here with 1.
    if (setjmp(g_jb) == 0) {
        fn();
        return false;
    }
    return true;
}

class PlatSig : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls = 0;
        memset(&g_rec, 0, sizeof g_rec);
        prev_ = platSetExcFilter(jumpingFilter);
    }
    void TearDown() override { platSetExcFilter(prev_); }
    platExcFilterTy prev_ = nullptr;
};

TEST_F(PlatSig, FaultsReachTheFilterWithTheirCodes)
{
    struct Case {
        const char *name;
        void (*fn)();
        int32_t code;
        int sig;
    };
    const Case kCases[] = {
        {"access violation", readLow, PLAT_EXC_ACCESS_VIOLATION, SIGSEGV},
        {"again", readLow, PLAT_EXC_ACCESS_VIOLATION, SIGSEGV},
        {"division by zero", divZero, PLAT_EXC_INT_DIVIDE_BY_ZERO, SIGFPE},
        {"INT_MIN / -1", divOverflow, PLAT_EXC_INT_DIVIDE_BY_ZERO, SIGFPE},
        {"division by zero again", divZero, PLAT_EXC_INT_DIVIDE_BY_ZERO, SIGFPE},
        {"access violation after a division", readLow, PLAT_EXC_ACCESS_VIOLATION, SIGSEGV},
    };
    int n = 0;
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The repeated cases show the handler still fires after an earlier fault was left by
        // longjmp, including after a fault of a different signal.
        ASSERT_TRUE(faults(c.fn));
        EXPECT_EQ(++n, g_calls);
        EXPECT_EQ(c.code, g_rec.code);
        EXPECT_EQ(c.sig, g_rec.sig);
        EXPECT_NE(nullptr, g_rec.pc);
        if (c.sig == SIGSEGV) {
            // badAddr is 8, so an access violation must report exactly that address.
            EXPECT_EQ((void *)8, g_rec.addr);
        }
    }
}

TEST_F(PlatSig, FilterRunsOnAnAlignedStackWhoeverDeliversTheSignal)
{
    platSetExcFilter(aligningFilter);
    for (void (*fn)() : {readLow, divZero}) {
        // The value 99 can never be a remainder of 16, so a filter that never ran fails the check.
        g_misalign = 99;
        ASSERT_TRUE(faults(fn));
        EXPECT_EQ(g_misalign, 0u);
    }
}

void *overflowInThread(void *)
{
    // Static, so the pointer the thread returns is still valid when pthread_join reads it.
    static bool caught;
    caught = false;
    if (platSigThreadInit() == 0) {
        // Each frame of recurse holds 512 bytes, so it overruns the 256 KiB stack; the fault lands
        // near the stack pointer and is reported as a stack overflow.
        caught = faults(overflowStack);
        platSigThreadExit();
    }
    return &caught;
}

TEST_F(PlatSig, StackOverflowIsReportedFromTheAlternateStack)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    ASSERT_EQ(0, pthread_create(&t, &attr, overflowInThread, nullptr));
    pthread_attr_destroy(&attr);
    void *res = nullptr;
    pthread_join(t, &res);
    ASSERT_TRUE(*(bool *)res);
    EXPECT_EQ(PLAT_EXC_STACK_OVERFLOW, g_rec.code);
    EXPECT_EQ(SIGSEGV, g_rec.sig);
}

TEST_F(PlatSig, SetReturnsThePreviousFilter)
{
    EXPECT_EQ(jumpingFilter, platSetExcFilter(searchingFilter));
    EXPECT_EQ(searchingFilter, platSetExcFilter(jumpingFilter));
}

TEST_F(PlatSig, UnhandledFaultTakesTheDefaultAction)
{
    platSetExcFilter(searchingFilter);
    // EXPECT_EXIT runs the statement in a child process; the declining filter and the absence of
    // an earlier handler leave the default action, which kills the child.
    EXPECT_EXIT(readLow(), ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EXIT(divZero(), ::testing::KilledBySignal(SIGFPE), "");
}

jmp_buf g_oldJb;
int g_oldCalls;
void oldHandler(int, siginfo_t *, void *)
{
    ++g_oldCalls;
    longjmp(g_oldJb, 1);
}

TEST_F(PlatSig, UnhandledFaultGoesToTheEarlierHandlerWhichIsRestoredAfter)
{
    // The filter is removed first so that the sigaction call below installs a real earlier
    // handler, which the next platSetExcFilter saves as the one to pass faults on to.
    platSetExcFilter(nullptr);
    struct sigaction sa, orig, now;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = oldHandler;
    // SA_NODEFER keeps SIGSEGV unblocked inside oldHandler, so its longjmp does not leave the
    // signal masked.
    sa.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(0, sigaction(SIGSEGV, &sa, &orig));

    platSetExcFilter(searchingFilter);
    g_oldCalls = 0;
    if (setjmp(g_oldJb) == 0)
        readLow();
    EXPECT_EQ(1, g_calls);
    EXPECT_EQ(1, g_oldCalls);

    platSetExcFilter(nullptr);
    sigaction(SIGSEGV, nullptr, &now);
    // Removing the filter must put oldHandler back as the active SIGSEGV handler.
    EXPECT_EQ((void *)oldHandler, (void *)now.sa_sigaction);
    sigaction(SIGSEGV, &orig, nullptr);
}

} // namespace
