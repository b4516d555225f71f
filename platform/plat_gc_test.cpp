/*
 * Checks the collector helpers against this test binary's own globals and stacks. The data walk
 * must cover its initialised and zeroed globals but not its constants or its stack, and must stop
 * at the first non-zero callback answer. Scripted ranges must be able to replace the walk. The
 * stack top must lie just above the caller's frame and must differ from one thread to another.
 */
#include "platform/plat_gc.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <vector>
#include <utility>

namespace {

int g_data = 1;         /* initialised data */
int g_bss[64];          /* bss */
const int g_const = 3;  /* read-only: in no range */

// Collects every range the walk reports. The callback returns 0 each time, so the walk runs to the
// end.
std::vector<std::pair<uintptr_t, uintptr_t>> ranges()
{
    std::vector<std::pair<uintptr_t, uintptr_t>> out;
    platGcDataRanges([](void *ctx, uintptr_t lo, uintptr_t hi) {
        ((std::vector<std::pair<uintptr_t, uintptr_t>> *)ctx)->push_back({lo, hi});
        return 0;
    }, &out);
    return out;
}

bool covered(const std::vector<std::pair<uintptr_t, uintptr_t>> &rs, const void *p, size_t n)
{
    for (auto &r : rs)
        if ((uintptr_t)p >= r.first && (uintptr_t)p + n <= r.second) return true;
    return false;
}

}  // namespace

TEST(PlatGc, DataRangesCoverTheProgramsDataAndBssButNotItsConstants)
{
    auto rs = ranges();
    ASSERT_FALSE(rs.empty());
    EXPECT_TRUE(covered(rs, &g_data, sizeof g_data));
    EXPECT_TRUE(covered(rs, g_bss, sizeof g_bss));
    EXPECT_FALSE(covered(rs, &g_const, sizeof g_const));
    int local = 0;
    EXPECT_FALSE(covered(rs, &local, sizeof local));
    for (auto &r : rs) EXPECT_LT(r.first, r.second);
}

TEST(PlatGc, WalkStopsAtTheFirstNonZeroAnswer)
{
    int calls = 0;
    // The callback returns 7 on its second call, so the walk must end there. This needs at least
    // two writable ranges.
    int rc = platGcDataRanges([](void *ctx, uintptr_t, uintptr_t) { return ++*(int *)ctx == 2 ? 7 : 0; }, &calls);
    EXPECT_EQ(rc, 7);
    EXPECT_EQ(calls, 2);
}

TEST(PlatGc, ScriptedRangesStandForTheModules)
{
    const uintptr_t pairs[] = {0x1000, 0x2000, 0x5000, 0x5008};
    platGcScriptRanges(pairs, 2);
    auto rs = ranges();
    // Resets before the assertions, so a failure cannot leave the script in place for later tests.
    platGcScriptRanges(nullptr, -1);
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[0], std::make_pair((uintptr_t)0x1000, (uintptr_t)0x2000));
    EXPECT_EQ(rs[1], std::make_pair((uintptr_t)0x5000, (uintptr_t)0x5008));
    // After the reset, the real module walk is back.
    EXPECT_TRUE(covered(ranges(), &g_data, sizeof g_data));
}

TEST(PlatGc, StackTopLiesAboveEveryFrameOfTheThread)
{
    int local = 0;
    uintptr_t top = platGcStackTop();
    EXPECT_GT(top, (uintptr_t)&local);
    // The top should be within 64 MiB of a local, a bound for one thread's stack.
    EXPECT_LT(top - (uintptr_t)&local, (uintptr_t)64 << 20);
    EXPECT_EQ(platGcStackTop(), top);
    /* another thread has a stack of its own */
    uintptr_t other = 0;
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, nullptr, [](void *out) -> void * {
        int l = 0;
        uintptr_t tp = platGcStackTop();
        *(uintptr_t *)out = tp > (uintptr_t)&l ? tp : 0;
        return nullptr;
    }, &other), 0);
    pthread_join(t, nullptr);
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, top);
}
