#include "runtime/gc/gc_test_util.h"

using namespace gctest;

namespace {

enum { LIVE = 4096, LIVE_BYTES = 256 };    /* 1 MiB live */

/* The heap the automatic collector keeps under churn with 1 MiB live: the
   collections start when a quarter of heap and roots was allocated again, so
   the roots count too (about 2 MiB seen, 6 MiB with a sanitiser's data). */
const uint32_t kBound = 8u << 20;

volatile uintptr_t g_live[LIVE];

uint32_t next(uint32_t *s)
{
    *s ^= *s << 13;
    *s ^= *s >> 17;
    *s ^= *s << 5;
    return *s;
}

__attribute__((noinline)) void replaceLive(uint32_t i)
{
    uint32_t *p = (uint32_t *)gcaAllocComp(LIVE_BYTES);
    for (uint32_t k = 0; k < LIVE_BYTES / 4; k++) p[k] = (i * 7 + k) & 0xFFF;
    g_live[i] = (uintptr_t)p;
}

/* Allocates about bytes in objects of 16..1040 bytes that die at once, now and
   then replacing a live one; the largest heap seen. */
__attribute__((noinline)) uint32_t churn(uint64_t bytes, uint32_t seed)
{
    uint32_t peak = 0;
    uint64_t done = 0;
    for (uint32_t n = 0; done < bytes; n++) {
        uint32_t size = 16 + next(&seed) % 1024;
        uint32_t *p = (uint32_t *)(n % 3 ? gcaAllocComp(size) : gcaAllocAtom(size));
        if (!p) return 0;
        p[0] = n & 0xFFF;
        done += size;
        if (n % 64 == 0) replaceLive(next(&seed) % LIVE);
        if (n % 1024 == 0 && gcaHeapNBytes() > peak) peak = gcaHeapNBytes();
    }
    return peak > gcaHeapNBytes() ? peak : gcaHeapNBytes();
}

__attribute__((noinline)) bool liveIntact()
{
    for (uint32_t i = 0; i < LIVE; i++) {
        const uint32_t *p = (const uint32_t *)g_live[i];
        for (uint32_t k = 0; k < LIVE_BYTES / 4; k++)
            if (p[k] != ((i * 7 + k) & 0xFFF)) return false;
    }
    return true;
}

}  // namespace

TEST(GcAuto, HeapStaysBoundedUnderChurnWhileItCollectsByItself)
{
    otest::inFreshProcess([] {
        _gcaSetCmd(0x20, nullptr, nullptr);
        for (uint32_t i = 0; i < LIVE; i++) replaceLive(i);
        uint32_t peak = churn(200ull << 20, 1);
        ASSERT_NE(peak, 0u) << "an allocation failed";
        printf("gca peak heap under churn: %u bytes\n", peak);
        EXPECT_LE(peak, kBound);
        EXPECT_TRUE(liveIntact());
    });
}

TEST(GcAuto, HeapGrowsWithTheAllocationsWhenAutomaticCollectionIsOff)
{
    otest::inFreshProcess([] {
        _gcaSetCmd(0x20, nullptr, nullptr);
        EXPECT_NE(gcaSetAutoGc(0), 0);
        for (uint32_t i = 0; i < LIVE; i++) replaceLive(i);
        uint32_t peak = churn(40ull << 20, 2);
        ASSERT_NE(peak, 0u);
        EXPECT_GE(peak, 40u << 20);
        EXPECT_TRUE(liveIntact());
        /* switched on again through the command word, a collection comes before growth */
        _gcaSetCmd(0x04, nullptr, nullptr);
        uint32_t before = gcaHeapNBytes();
        churn(80ull << 20, 3);
        EXPECT_EQ(gcaHeapNBytes(), before);
    });
}
