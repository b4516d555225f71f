/*
 * Tests private heaps and the C runtime heap hooks. Most cases use a fixture heap with 4 MiB of
 * initial space and no limit, destroyed after each test. The others create heaps with a maximum,
 * or check that destroy unmaps every segment and every large mapping. Block contents are filled
 * with a byte pattern and checked later, so overlapping blocks, or blocks overwritten by free-list
 * links, show up as mismatches. The C runtime part drives the scripted heap and compares the real
 * totals before and after a malloc.
 */
#include "platform/plat_heap.h"
#include "platform/plat_vm.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

namespace {

struct HeapTest : testing::Test {
    platHeapTy *h = nullptr;
    void SetUp() override { ASSERT_NE(h = platHeapCreate(4u << 20, 0), nullptr); }
    void TearDown() override { platHeapDestroy(h); }
};

bool filled(const void *p, size_t n, unsigned char v)
{
    for (size_t i = 0; i < n; i++)
        if (((const unsigned char *)p)[i] != v) return false;
    return true;
}

// Reports the virtual memory state at p; used to see that destroyed heap memory is back to
// PLAT_VM_FREE.
int stateOf(const void *p)
{
    platVmRegionTy r;
    EXPECT_EQ(platVmQuery(p, &r), 0);
    return r.state;
}

}  // namespace

TEST_F(HeapTest, SizesAreExactAndBlocksUsable)
{
    // The sizes sit on class edges. 512 is the last 8-byte class. 640 fills class 65 exactly: 639
    // lies in [512,1024) and (639>>7)&3 = 0, so the capacity is 512+128. 641 moves to the next
    // class, with capacity 768. 256 KiB is the largest small block; one byte more gets a mapping
    // of its own, and so does 3 MiB.
    static const size_t kSizes[] = {0, 1, 7, 8, 9, 100, 512, 513, 640, 641, 4000, 65536, 256 * 1024, 256 * 1024 + 1, 3u << 20};
    std::vector<void *> got;
    for (size_t n : kSizes) {
        SCOPED_TRACE(n);
        void *p = platHeapAlloc(h, n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((uintptr_t)p % 8, 0u);
        EXPECT_EQ(platHeapSize(h, p), n);
        // Each block gets its own fill byte, so the later check finds any write that spilled into
        // a neighbour.
        memset(p, (int)(n & 0xFF), n);
        got.push_back(p);
    }
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE(kSizes[i]);
        EXPECT_TRUE(filled(got[i], kSizes[i], (unsigned char)(kSizes[i] & 0xFF)));
        platHeapFree(h, got[i]);
        if (kSizes[i] <= 256 * 1024) {   /* large ones are unmapped */
            EXPECT_EQ(platHeapSize(h, got[i]), (size_t)-1);
        }
    }
}

TEST_F(HeapTest, FreedBlocksAreReusedAndDoubleFreeIgnored)
{
    void *a = platHeapAlloc(h, 40), *b = platHeapAlloc(h, 40);
    ASSERT_NE(a, b);
    platHeapFree(h, a);
    // The second free finds the tag already marked dead and does nothing, so a is on its free list
    // only once.
    platHeapFree(h, a);
    // 33 and 40 both round to the 40-byte class, so c takes a from the head of that list. d finds
    // the list empty and is cut fresh.
    void *c = platHeapAlloc(h, 33), *d = platHeapAlloc(h, 40);
    EXPECT_EQ(c, a);
    EXPECT_NE(d, a);
    EXPECT_NE(d, b);
    platHeapFree(h, NULL);
}

TEST_F(HeapTest, ReAllocKeepsContents)
{
    struct Case { const char *name; size_t from, to; bool same; };
    // These follow the realloc rule. 100 and 104 share the 104-byte class. 1000 has capacity 1024,
    // and 900 is over half of it. 64 to 0 stays because a capacity of 64 or less keeps any size
    // that fits. Growing past the capacity moves the block, and so does a large block shrinking to
    // 10.
    static const Case kCases[] = {
        {"within class", 100, 104, true},
        {"shrink a little", 1000, 900, true},
        {"grow small", 24, 3000, false},
        {"small to large", 5000, 600000, false},
        {"large to larger", 600000, 2000000, false},
        {"large to small", 600000, 10, false},
        {"to zero", 64, 0, true},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        unsigned char *p = (unsigned char *)platHeapAlloc(h, c.from);
        ASSERT_NE(p, nullptr);
        for (size_t i = 0; i < c.from; i++) p[i] = (unsigned char)(i * 7);
        unsigned char *q = (unsigned char *)platHeapReAlloc(h, p, c.to);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q == p, c.same);
        EXPECT_EQ(platHeapSize(h, q), c.to);
        size_t keep = c.from < c.to ? c.from : c.to;
        bool ok = true;
        for (size_t i = 0; i < keep; i++) ok = ok && q[i] == (unsigned char)(i * 7);
        EXPECT_TRUE(ok);
        // Writing the whole new size checks that all of it is usable.
        memset(q, 1, c.to);
        platHeapFree(h, q);
    }
    void *n = platHeapReAlloc(h, NULL, 12);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(platHeapSize(h, n), 12u);
}

TEST(PlatHeap, MaximumLimitsGrowth)
{
    platHeapTy *h = platHeapCreate(0x10000, 0x100000);
    ASSERT_NE(h, nullptr);
    // 2 MiB exceeds the 1 MiB maximum, so the large mapping is refused.
    EXPECT_EQ(platHeapAlloc(h, 0x200000), nullptr);
    char *p = (char *)platHeapAlloc(h, 1000);
    ASSERT_NE(p, nullptr);
    strcpy(p, "kept");
    // A failed realloc leaves the old block, its contents and its recorded size untouched.
    EXPECT_EQ(platHeapReAlloc(h, p, 0x200000), nullptr);
    EXPECT_STREQ(p, "kept");
    EXPECT_EQ(platHeapSize(h, p), 1000u);
    size_t total = 0;
    while (platHeapAlloc(h, 4000)) total += 4000;
    EXPECT_GT(total, 0x80000u);
    EXPECT_LE(total, 0x100000u);
    platHeapDestroy(h);
    // An initial size above the maximum is refused at creation.
    EXPECT_EQ(platHeapCreate(0x200000, 0x100000), nullptr);
}

TEST(PlatHeap, DestroyReleasesEverything)
{
    platHeapTy *h = platHeapCreate(0x10000, 0);
    ASSERT_NE(h, nullptr);
    void *small = platHeapAlloc(h, 16), *large = platHeapAlloc(h, 1u << 20), *grown = nullptr;
    // 200 blocks of 20000 bytes, about 4 MB, fit neither the 64 KiB first segment nor one 1 MiB
    // growth segment.
    for (int i = 0; i < 200; i++) grown = platHeapAlloc(h, 20000);   /* spills into further segments */
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(grown, nullptr);
    platHeapDestroy(h);
    EXPECT_EQ(stateOf(small), PLAT_VM_FREE);
    EXPECT_EQ(stateOf(large), PLAT_VM_FREE);
    EXPECT_EQ(stateOf(grown), PLAT_VM_FREE);
}

TEST_F(HeapTest, RandomTraffic)
{
    struct Live { unsigned char *p; size_t n; unsigned char v; };
    std::vector<Live> live;
    // A fixed seed makes any failing step repeat exactly.
    std::mt19937 rng(12345);
    auto size = [&] {
        unsigned r = rng() % 100;
        // About 70% of sizes are under 200 bytes, 25% under 20000 and 5% under 700000, so some
        // cross the 256 KiB line into large mappings.
        return r < 70 ? rng() % 200 : r < 95 ? rng() % 20000 : rng() % 700000;
    };
    for (int step = 0; step < 20000; step++) {
        unsigned op = rng() % 3;
        // Allocation is forced when nothing is live, because free and realloc need a block to act
        // on.
        if (op == 0 || live.empty()) {
            size_t n = size();
            auto *p = (unsigned char *)platHeapAlloc(h, n);
            ASSERT_NE(p, nullptr);
            unsigned char v = (unsigned char)rng();
            memset(p, v, n);
            live.push_back({p, n, v});
        } else {
            size_t i = rng() % live.size();
            Live &l = live[i];
            ASSERT_TRUE(filled(l.p, l.n, l.v)) << "step " << step;
            ASSERT_EQ(platHeapSize(h, l.p), l.n);
            if (op == 1) {
                platHeapFree(h, l.p);
                // Moving the last entry into the gap removes an entry in constant time; the order
                // of live does not matter.
                live[i] = live.back();
                live.pop_back();
            } else {
                size_t n = size();
                auto *q = (unsigned char *)platHeapReAlloc(h, l.p, n);
                ASSERT_NE(q, nullptr);
                // The grown tail is filled with the same byte, so the whole block keeps one
                // pattern for later checks.
                if (n > l.n) memset(q + l.n, l.v, n - l.n);
                l.p = q;
                l.n = n;
            }
        }
    }
    for (auto &l : live) EXPECT_TRUE(filled(l.p, l.n, l.v));
}

/* ---- the C runtime heap ---- */

TEST(PlatCHeap, ScriptedHeapIsWalkedAndChecked)
{
    static const size_t kSizes[] = {3, 4, 100};
    // Three scripted blocks of 3, 4 and 100 bytes are walked and totalled to 107, and the check
    // returns the scripted -4 unchanged.
    platHeapScript(kSizes, 3, -4);
    EXPECT_EQ(platHeapChk(), -4);
    size_t total = 0;
    EXPECT_EQ(platHeapWalk([](void *ctx, size_t size, int used) { if (used) *(size_t *)ctx += size; }, &total), 0);
    EXPECT_EQ(total, 107u);
    size_t used;
    platHeapTotals(&used, nullptr);
    EXPECT_EQ(used, 107u);
    // With the script cleared, the check reports OK and the walk returns -64, the value for no
    // walk.
    platHeapScript(nullptr, -1, 0);
    EXPECT_EQ(platHeapChk(), PLAT_HEAP_OK);
    EXPECT_EQ(platHeapWalk([](void *, size_t, int) {}, nullptr), -64);
}

TEST(PlatCHeap, RealHeapTotalsGrowWithABlock)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
#endif
    size_t before, after;
    platHeapTotals(&before, nullptr);
    // volatile keeps the allocation from being dropped between the two totals. mallinfo2's counts
    // must grow by at least the 64 KiB block.
    void *volatile p = malloc(1 << 16);
    platHeapTotals(&after, nullptr);
    EXPECT_GE(after, before + (1 << 16));
    free(p);
}
