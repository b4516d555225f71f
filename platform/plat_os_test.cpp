#include "platform/plat_os.h"

#include <gtest/gtest.h>

TEST(PlatOs, ReportsTheSetVersion)
{
    EXPECT_EQ(platOsVersion(), (uint32_t)PLAT_OS_DEFAULT_VERSION);
    EXPECT_EQ(platOsVersion() & 0x80000000u, 0u);
    EXPECT_EQ(platOsSetVersion(0xC0000A04u), (uint32_t)PLAT_OS_DEFAULT_VERSION);
    EXPECT_EQ(platOsVersion(), 0xC0000A04u);
    platOsSetVersion(PLAT_OS_DEFAULT_VERSION);
}

#include <stdlib.h>

TEST(PlatOs, ScriptedHeapIsWalkedAndChecked)
{
    static const size_t kSizes[] = {3, 4, 100};
    platHeapScript(kSizes, 3, -4);
    EXPECT_EQ(platHeapChk(), -4);
    size_t total = 0;
    EXPECT_EQ(platHeapWalk([](void *ctx, size_t size, int used) { if (used) *(size_t *)ctx += size; }, &total), 0);
    EXPECT_EQ(total, 107u);
    size_t used;
    platHeapTotals(&used, nullptr);
    EXPECT_EQ(used, 107u);
    platHeapScript(nullptr, -1, 0);
    EXPECT_EQ(platHeapChk(), PLAT_HEAP_OK);
    EXPECT_EQ(platHeapWalk([](void *, size_t, int) {}, nullptr), -64);
}

TEST(PlatOs, RealHeapTotalsGrowWithABlock)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
#endif
    size_t before, after;
    platHeapTotals(&before, nullptr);
    void *volatile p = malloc(1 << 16);
    platHeapTotals(&after, nullptr);
    EXPECT_GE(after, before + (1 << 16));
    free(p);
}
