/*
 * Checks the engine allocator from outside. Each block must hold the bytes asked for and be
 * aligned for them, and no two live blocks may share bytes. Blocks must survive being allocated on
 * one thread and freed on another. Outside AddressSanitizer, freed small blocks must come back
 * first, and global new and delete must use the same free lists. fill and intact write and then
 * verify a seeded byte pattern, which is how every test here detects overlap or corruption.
 */
#include "engine/core/mem.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <random>
#include <string.h>
#include <thread>
#include <vector>

namespace {

/* Fills a block with a pattern of its own. */
void fill(void *p, unsigned n, uint8_t seed)
{
    // Byte i gets seed + 7*i modulo 256, e.g. seed 3 gives 3, 10, 17. Since 7 is odd, the pattern
    // repeats only every 256 bytes.
    for (unsigned i = 0; i < n; i++)
        ((uint8_t *)p)[i] = (uint8_t)(seed + i * 7);
}

// Verifies the pattern that fill wrote with the same seed and length; a length of 0 always passes.
bool intact(const void *p, unsigned n, uint8_t seed)
{
    for (unsigned i = 0; i < n; i++)
        if (((const uint8_t *)p)[i] != (uint8_t)(seed + i * 7))
            return false;
    return true;
}

TEST(EngineMem, BlocksHoldTheirSizeAndAreAlignedForIt)
{
    // Sizes on both sides of the 8-byte class steps, of the 512-byte small-block limit, and large
    // heap sizes; 0 is included because mem_alloc returns a block for it too.
    const unsigned sizes[] = {0, 1, 4, 7, 8, 9, 12, 16, 24, 32, 48, 100, 256, 496, 511, 512, 513, 1000, 65536, 1u << 20};
    std::vector<void *> held;
    for (unsigned s : sizes) {
        SCOPED_TRACE(s);
        // Three blocks of each size, so neighbouring blocks of one size class are also checked
        // against each other.
        for (int k = 0; k < 3; k++) {
            void *p = zelt::mem_alloc(s);
            ASSERT_NE(p, nullptr);
            uintptr_t a = (uintptr_t)p;
            EXPECT_EQ(a % 8, 0u);
            // A nonzero multiple of 16 can hold an object of 16-byte alignment, so such a block
            // must be 16-aligned; every other block need only be 8-aligned.
            if (s && s % 16 == 0) {
                EXPECT_EQ(a % 16, 0u) << "an object of 16-byte alignment fits";
            }
            // The seed is the size cut to a byte, e.g. 513 gives 1 and 65536 gives 0.
            fill(p, s, (uint8_t)s);
            held.push_back(p);
        }
    }
    // Patterns are checked only once every block is live, so a later block written over an earlier
    // one shows up here; i walks held in push order.
    size_t i = 0;
    for (unsigned s : sizes)
        for (int k = 0; k < 3; k++, i++)
            EXPECT_TRUE(intact(held[i], s, (uint8_t)s)) << s;
    for (void *p : held)
        zelt::mem_free(p);
    zelt::mem_free(nullptr);
}

/* Random allocations and frees of mixed sizes; every live block keeps its
   pattern, so no two live blocks overlap. */
TEST(EngineMem, LiveBlocksNeverOverlap)
{
    // A fixed seed makes any failure repeat run after run.
    std::mt19937 rng(3);
    struct Live {
        void *p;
        unsigned n;
        uint8_t seed;
    };
    std::vector<Live> live;
    for (int step = 0; step < 20000; step++) {
        // Allocates two times in three, and always when nothing is live; once 2000 blocks are live
        // it only frees.
        if (live.size() < 2000 && (live.empty() || rng() % 3 != 0)) {
            // One draw in eight asks for up to 2999 bytes, reaching the C heap above 512; the rest
            // ask for 0 to 519, crossing the last small classes.
            unsigned n = rng() % 8 == 0 ? rng() % 3000 : rng() % 520;
            void *p = zelt::mem_alloc(n);
            ASSERT_NE(p, nullptr);
            uint8_t seed = (uint8_t)rng();
            fill(p, n, seed);
            live.push_back({p, n, seed});
        } else {
            size_t k = rng() % live.size();
            // The pattern is checked just before the free, while the block is still owned.
            ASSERT_TRUE(intact(live[k].p, live[k].n, live[k].seed)) << "step " << step;
            zelt::mem_free(live[k].p);
            // Swap-and-pop removal keeps each free O(1); the order of live doesn't matter.
            live[k] = live.back();
            live.pop_back();
        }
    }
    for (Live &l : live) {
        EXPECT_TRUE(intact(l.p, l.n, l.seed));
        zelt::mem_free(l.p);
    }
}

// Blocks made on one thread are freed on another. The freeing thread then allocates and frees on
// its own before it ends, and the main thread must still allocate normally afterwards.
TEST(EngineMem, BlocksMoveBetweenThreads)
{
    const int n = 5000;
    std::vector<void *> made(n);
    std::thread maker([&] {
        for (int i = 0; i < n; i++) {
            // Sizes run from 24 to 87 across several classes, but only the first 24 bytes are
            // patterned.
            made[i] = zelt::mem_alloc(24 + i % 64);
            fill(made[i], 24, (uint8_t)i);
        }
    });
    maker.join();
    for (int i = 0; i < n; i++) {
        ASSERT_TRUE(intact(made[i], 24, (uint8_t)i));
        zelt::mem_free(made[i]);
    }
    std::vector<void *> mine(n);
    for (int i = 0; i < n; i++) {
        mine[i] = zelt::mem_alloc(40);
        fill(mine[i], 40, (uint8_t)i);
    }
    // Another thread frees them, keeps blocks of its own and ends holding them.
    std::thread freer([&] {
        for (int i = 0; i < n; i++) {
            EXPECT_TRUE(intact(mine[i], 40, (uint8_t)i));
            zelt::mem_free(mine[i]);
        }
        for (int i = 0; i < n; i++)
            zelt::mem_free(zelt::mem_alloc(40));
    });
    freer.join();
    std::vector<void *> again(n);
    for (int i = 0; i < n; i++) {
        again[i] = zelt::mem_alloc(40);
        fill(again[i], 40, 1);
    }
    for (int i = 0; i < n; i++) {
        EXPECT_TRUE(intact(again[i], 40, 1));
        zelt::mem_free(again[i]);
    }
}

#ifndef __SANITIZE_ADDRESS__
// These checks depend on the exact order in which blocks are reused, which AddressSanitizer
// changes, so they are compiled out under it.
TEST(EngineMem, FreedSmallBlocksAreReusedFirstAndNewGoesThroughThem)
{
    void *a = zelt::mem_alloc(20);
    zelt::mem_free(a);
    // With 8-byte classes, 20 rounds up to 24, so the freed block is the first one handed out for
    // 24.
    EXPECT_EQ(zelt::mem_alloc(24), a) << "20 and 24 bytes share the 24-byte class";
    zelt::mem_free(a);
    int *q = new int(5);
    uintptr_t was = (uintptr_t)q;
    delete q;
    void *r = zelt::mem_alloc(4);
    // A 4-byte int from new and a 4-byte mem_alloc land in the same 8-byte class, so the block
    // freed by delete comes back.
    EXPECT_EQ((uintptr_t)r, was) << "delete put the block on the 8-byte list";
    zelt::mem_free(r);
}

TEST(EngineMem, ExhaustionGivesNull)
{
    // A request near the top of the unsigned range can't be met and must give null rather than a
    // short block.
    EXPECT_EQ(zelt::mem_alloc(0xFFFFFFF0u), nullptr);
}
#endif

}  // namespace
