/*
 * Tests of the libgc adapter: how it maps the library's kinds onto libgc's, its zeroing and
 * overflow checks, collection, the command word's switches and roots, the warning log and the
 * descriptor. Tests whose outcome depends on stale stack words run in fresh processes. They make
 * their objects several frames down, then zero that stack region before collecting, so only the
 * intended roots keep anything alive. Reclamation of whole sets is counted through finalizers.
 */
#include "runtime/gcb/gcb.h"
#include "test/orvex_test.h"

#include <gc/gc.h>
#include <gc/gc_mark.h>

#include <vector>

namespace {

/* libgc's own kind numbers. */
enum { LIBGC_PTRFREE = 0, LIBGC_NORMAL = 1, LIBGC_UNCOLLECTABLE = 2, LIBGC_AUNCOLLECTABLE = 3 };

// A global lies in data that libgc scans as a root, so the kept block stays reachable once the
// local pointer is cleared; volatile keeps the stores.
volatile uintptr_t g_kept;

// Passing sizeof s lets libgc fill just the fields this struct version has.
struct GC_prof_stats_s stats()
{
    struct GC_prof_stats_s s;
    GC_get_prof_stats(&s, sizeof s);
    return s;
}

/* Made and dropped a few frames down, where the scrub reaches every slot. */
__attribute__((noinline)) void dropBlock(size_t n, int depth)
{
    char pad[256];
    __asm__ volatile("" : : "r"(pad) : "memory");     /* a frame of some size */
    // Recursing depth times puts the allocating frame well below the test's own, inside the 64 KiB
    // that scrubStack later zeroes; p dies with the return.
    if (depth) {
        dropBlock(n, depth - 1);
        return;
    }
    char *p = (char *)gcbAllocAtom(n);
    memset(p, 0x11, n);
}

// Zeroes 64 KiB below the caller, over the dead frames of dropBlock and fillSet; volatile keeps
// the stores from being dropped.
__attribute__((noinline)) void scrubStack()
{
    volatile char junk[65536];
    memset((void *)junk, 0, sizeof junk);
}


}  // namespace

TEST(Gcb, AllocKindMapsTheLibrarysKindsOntoTheCollectors)
{
    _gcbInit();
    struct Case {
        int kind;
        int libgc;
    };
    static const Case kCases[] = {
        {MEM_ATOM, LIBGC_PTRFREE},          {MEM_ATOM | MEM_KIND_LARGE, LIBGC_PTRFREE},
        {MEM_ATOM_NO_GC, LIBGC_AUNCOLLECTABLE}, {MEM_COMP, LIBGC_NORMAL},
        {MEM_COMP | MEM_KIND_LARGE, LIBGC_NORMAL}, {MEM_COMP_NO_GC, LIBGC_UNCOLLECTABLE},
        {MEM_LINK, LIBGC_NORMAL},           {MEM_LINK_NO_GC, LIBGC_UNCOLLECTABLE},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.kind);
        // Large kinds get 200000 bytes, more than a page, so the ignore-off-page calls are the
        // ones used.
        void *p = gcbAllocKind(c.kind & MEM_KIND_LARGE ? 200000 : 10, c.kind);
        ASSERT_NE(p, nullptr);
        size_t size = 0;
        EXPECT_EQ(GC_get_kind_and_size(p, &size), c.libgc);
        EXPECT_GE(size, c.kind & MEM_KIND_LARGE ? 200000u : 10u);
        // Only the uncollectable kinds need an explicit free.
        if (c.libgc >= LIBGC_UNCOLLECTABLE) gcbFree(p);
    }
    /* the collector's own kinds pass; numbers it never made are refused */
    void *gen = gcbAllocKind(16, 6);
    // Kind 6 falls to the default branch, and gcbAllocGen refuses it because libgc made only kinds
    // 0 to 3.
    EXPECT_EQ(gen, nullptr);
    EXPECT_EQ(gcbAllocGen(16, 200), nullptr);
    EXPECT_EQ(gcbAllocGen(16, -1), nullptr);
    void *normal = gcbAllocGen(16, LIBGC_NORMAL);
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(GC_get_kind_and_size(normal, nullptr), LIBGC_NORMAL);
}

TEST(Gcb, ZeroingAllocationsClearTheirBlocks)
{
    for (int kind : {MEM_ATOM | MEM_KIND_CLR, MEM_ATOM_NO_GC | MEM_KIND_CLR}) {
        SCOPED_TRACE(kind);
        /* a dirty block of the size goes back first, so the next may be it */
        char *d = (char *)gcbAllocAtomNoGc(10);
        memset(d, 0x77, 10);
        gcbFree(d);
        // libgc does not clear pointer-free blocks, so if the dirty block is reused, the zeros
        // prove that the MEM_KIND_CLR memset ran.
        char *p = (char *)gcbAllocKind(10, kind);
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 10; i++) EXPECT_EQ(p[i], 0) << i;
        if (kind & 1) gcbFree(p);
    }
    char *c = (char *)gcbCAlloc(5, 7);
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 35; i++) EXPECT_EQ(c[i], 0);
    // 0x10000 exceeds 0x7F000000 / 0x10001 (about 0x7EFF), so the product is refused before any
    // allocation.
    EXPECT_EQ(gcbCAlloc(0x10000, 0x10001), nullptr);
    EXPECT_EQ(_gcbDbgCAlloc(0x10000, 0x10001, "x.c", 1), nullptr);
    void *dbg = _gcbDbgCAlloc(3, 4, "dbg.c", 5);
    ASSERT_NE(dbg, nullptr);
    // The debug block lies inside a libgc object behind its debug header, so GC_base finds a start
    // for it.
    EXPECT_NE(GC_base(dbg), nullptr);
}

/* Fresh processes: an address of an earlier test's block left in a frame above
   this one could hold a new block that took its place. */
TEST(Gcb, ACollectionReclaimsAnUnreachableBlockAndKeepsAReachableOne)
{
    otest::inFreshProcess([] {
    _gcbInit();
    void *keep = gcbAllocComp(4096);
    memset(keep, 0x5C, 4096);
    // From here on, only the global holds the address.
    g_kept = (uintptr_t)keep;
    keep = nullptr;
    gcbFullGc();
    dropBlock(4 << 20, 8);
    scrubStack();
    gcbFullGc();
    struct GC_prof_stats_s s = stats();
    // The freed 4 MiB may show either as bytes reclaimed or as wholly free blocks; the sum covers
    // both.
    EXPECT_GE(s.bytes_reclaimed_since_gc + s.free_bytes_full, (GC_word)(4 << 20)) << "libgc's own statistics";
    EXPECT_GE(GC_get_free_bytes(), (size_t)(4 << 20));
    const unsigned char *k = (const unsigned char *)g_kept;
    for (int i = 0; i < 4096; i++) ASSERT_EQ(k[i], 0x5C) << i;
    });
}

TEST(Gcb, CommandWordSetsTheSwitchesAndTheRoots)
{
    _gcbInit();
    // 0x09 is 0x01 | 0x08: the heap may grow and collection is off.
    _gcbSetCmd(0x09, nullptr, nullptr);
    EXPECT_EQ(gcb_heap_dont_expand, 0);
    EXPECT_EQ(gcb_dont_degarb, 1);
    // The switches reach libgc only through apply(), which each allocation runs, so the checks
    // follow an allocation.
    gcbAllocComp(8);
    EXPECT_EQ(GC_get_dont_expand(), 0);
    EXPECT_TRUE(GC_is_disabled());
    // 0x06 is 0x02 | 0x04: the heap may not grow and collection is on again.
    _gcbSetCmd(0x06, nullptr, nullptr);
    EXPECT_EQ(gcb_heap_dont_expand, 1);
    EXPECT_EQ(gcb_dont_degarb, 0);
    gcbAllocComp(8);
    EXPECT_EQ(GC_get_dont_expand(), 1);
    EXPECT_FALSE(GC_is_disabled());
    _gcbSetCmd(0x05, nullptr, nullptr);
    EXPECT_EQ(gcb_heap_dont_expand, 0);
    _gcbSetCmd(0x20, nullptr, nullptr);
    EXPECT_EQ(gcb_quiet, 1);
    _gcbSetCmd(0x10, nullptr, nullptr);
    EXPECT_EQ(gcb_quiet, 0);

}

namespace {

enum { SET = 64 };

// Finalizer counts per set: index 0 for the rooted set, 1 for the loose one.
int g_finalized[2];

// The set index comes in as the finalizer's client data.
void GC_CALLBACK finalized(void *, void *which) { g_finalized[(uintptr_t)which]++; }

/* SET small objects referenced only from slots, each counting its end in set which. */
__attribute__((noinline)) void fillSet(void **slots, uintptr_t which, int depth)
{
    char pad[256];
    __asm__ volatile("" : : "r"(pad) : "memory");     /* a frame of some size */
    if (depth) {
        fillSet(slots, which, depth - 1);
        return;
    }
    for (int i = 0; i < SET; i++) {
        slots[i] = gcbAllocComp(24);
        GC_register_finalizer(slots[i], finalized, (void *)which, nullptr, nullptr);
    }
}

__attribute__((noinline)) void collectAndFinalize()
{
    // A collection only queues finalizers for unreachable objects; GC_invoke_finalizers runs them
    // and so updates the counts.
    scrubStack();
    gcbFullGc();
    GC_invoke_finalizers();
}

}  // namespace

TEST(Gcb, RangesAddedByTheCommandWordAreRootsUntilForgotten)
{
    otest::inFreshProcess([] {
        /* two sets referenced from the C heap, which is no root by itself */
        std::vector<void *> rooted(SET), loose(SET);
        // 0x80 passes the vector's storage to gcbAddRoots as a root range.
        _gcbSetCmd(0x80, rooted.data(), rooted.data() + SET);
        _gcbSetCmd(0xC0, loose.data(), loose.data() + SET);     /* 0x40 ends the command first */
        fillSet(rooted.data(), 0, 8);
        fillSet(loose.data(), 1, 8);
        collectAndFinalize();
        EXPECT_EQ(g_finalized[0], 0) << "kept by the added range";
        EXPECT_GE(g_finalized[1], SET - 4) << "nothing keeps these (a stray word may hold a few)";
        // 0x100 clears every added root range, so the rooted set becomes garbage.
        _gcbSetCmd(0x100, nullptr, nullptr);
        collectAndFinalize();
        EXPECT_GE(g_finalized[0], SET - 4) << "the range was forgotten";
    });
}

class GcbLog : public otest::ScratchTest {};

TEST_F(GcbLog, TheCollectorsWarningsGoToItsLogUnlessQuiet)
{
    _gcbInit();
    GC_warn_proc warn = GC_get_warn_proc();
    warn((char *)"GC Warning: test %lu\n", 7);
    EXPECT_EQ(otest::readFile("gcb.log"), "GC Warning: test 7\n");
    _gcbSetCmd(0x20, nullptr, nullptr);
    // With gcb_quiet set, warn returns before opening the file, so this line never reaches the
    // log.
    warn((char *)"GC Warning: quiet %lu\n", 8);
    _gcbSetCmd(0x10, nullptr, nullptr);
    warn((char *)"GC Warning: again %lu\n", 9);
    EXPECT_EQ(otest::readFile("gcb.log"), "GC Warning: test 7\nGC Warning: again 9\n");
}

TEST(Gcb, TheDescriptorServesTheAllocationFamily)
{
    otest::inFreshProcess([] {
        memInit(&mem_gcb_vars);
        // memInit installs the descriptor, whose first field is the kind 0x40.
        EXPECT_EQ(mem_vars.kind, 0x40u);
        char *p = (char *)memAlloc(100);
        EXPECT_EQ(GC_base(p), p);
        for (int i = 0; i < 100; i++) p[i] = (char)i;
        p = (char *)memReAlloc(p, 5000);
        for (int i = 0; i < 100; i++) ASSERT_EQ(p[i], (char)i);
        char *z = (char *)memAllocClr(64);
        for (int i = 0; i < 64; i++) ASSERT_EQ(z[i], 0);
        EXPECT_EQ(GC_get_kind_and_size(memAllocAtom(16), nullptr), LIBGC_PTRFREE);
        EXPECT_EQ(GC_get_kind_and_size(memAllocNoGc(16), nullptr), LIBGC_UNCOLLECTABLE);
        // Area operations go to the dummy entries; creation reports 0.
        EXPECT_EQ(memAreaCreate(), 0);
        // memFreeP frees the block and nulls the caller's pointer.
        memFreeP(&p);
        EXPECT_EQ(p, nullptr);
        mem_vars.DeGarb();
        // NBytes is the dummy entry, which reports -1 for any block.
        EXPECT_EQ(mem_vars.NBytes(z), -1);
    });
}
