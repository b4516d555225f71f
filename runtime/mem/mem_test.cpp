/*
 * Exercises the memory runtime through its internal entry points: the block manager's size classes
 * and areas, the area contract shared by the standard, system and block managers, the standard
 * manager's per-area lists, the system manager's heap release, the _sbrk break, the dispatch table
 * installed by memInit, pointer and stack queries, and the byte helpers. Tests that depend on
 * manager or break state run inside otest::inFreshProcess so they start from unprepared globals.
 * The spy managers record which table slot was called and with which arguments, so the dispatch
 * tests can check the size and error rules of the public wrappers without allocating.
 */
#include "runtime/mem/mem_internal.h"
#include "runtime/exc/exc.h"
#include "runtime/exc/log.h"
#include "platform/plat_vm.h"

#include "test/orvex_test.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>

namespace {

// Fills n bytes with 0xA5 and reads them back, so memory that cannot hold writes fails; n of 0
// passes trivially.
bool writable(void *p, size_t n)
{
    memset(p, 0xA5, n);
    for (size_t i = 0; i < n; i++)
        if (((unsigned char *)p)[i] != 0xA5) return false;
    return true;
}

}  // namespace

/* ================= block manager ================= */

TEST(MemBlk, SizeClassesAndCapacities)
{
    // Each case pairs a request size with its class; e.g. 9 bytes is class 2, which NBytes reports
    // as 8 << 2 = 32 with a capacity of 24.
    struct Case { size_t n; uint32_t cls; };
    static const Case kCases[] = {
        {0, 0}, {1, 1}, {8, 1}, {9, 2}, {24, 2}, {25, 3}, {56, 3}, {57, 4}, {120, 4}, {248, 5}, {504, 6},
        {1016, 7}, {1017, 8}, {2040, 8}, {2041, 9}, {4088, 9}, {4089, 9}, {8184, 9}, {8185, 10},
        {12280, 10}, {12281, 11}, {20472, 11}, {20473, 12},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(_memBlkClass(c.n), c.cls);
        void *p = _memBlkAlloc(c.n);
        ASSERT_NE(p, nullptr);
        const memBlkHdrTy *h = (const memBlkHdrTy *)p - 1;
        EXPECT_EQ(h->magic, MEM_BLK_MAGIC);
        EXPECT_EQ(h->cls, c.cls);
        // NBytes reports 8 << cls whatever the capacity, so from class 9 on it is below the
        // capacity (class 9: 4096 reported, 8184 usable).
        EXPECT_EQ(_memBlkNBytes(p), (int)(8u << c.cls));
        EXPECT_GE(_memBlkCap(c.cls), c.n);
        EXPECT_TRUE(writable(p, _memBlkCap(c.cls)));
        _memBlkFree(p);
    }
    // Capacities are (8 << k) - 8 through class 8; classes 9, 10 and 11 hold 8184, 12280 and
    // 20472.
    static const size_t kCaps[] = {0, 8, 24, 56, 120, 248, 504, 1016, 2040, 8184, 12280, 20472};
    for (uint32_t k = 0; k < sizeof kCaps / sizeof kCaps[0]; k++) EXPECT_EQ(_memBlkCap(k), kCaps[k]) << k;
    // The class scale goes on past 1 GiB; 4089 bytes over 0x40000000 has no class and gives
    // MEM_BLK_CLASSES, and a 2 GiB request fails.
    EXPECT_EQ(_memBlkClass(0x40000000u + 4088), 27u);
    EXPECT_EQ(_memBlkClass(0x40000000u + 4089), (uint32_t)MEM_BLK_CLASSES);
    EXPECT_EQ(_memBlkAlloc(0x80000000u), nullptr);
}

TEST(MemBlk, FreeAndAllocAreOneListStep)
{
    // 40 and 33 bytes both fall in class 3 (25 to 56), so the 33-byte request can take back the
    // block just freed.
    void *a = _memBlkAlloc(40), *b = _memBlkAlloc(40);
    ASSERT_NE(a, b);
    _memBlkFree(a);
    _memBlkFree(a);                     /* a second free is ignored */
    EXPECT_EQ(_memBlkAlloc(33), a);     /* same class: the block just freed */
    // With a taken again, c must come from elsewhere in the class.
    void *c = _memBlkAlloc(40);
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    _memBlkFree(a);
    _memBlkFree(b);
    _memBlkFree(c);
    _memBlkFree(NULL);
}

TEST(MemBlk, ReAllocKeepsOrMovesByClass)
{
    // 100 bytes is class 4, whose 120-byte capacity still fits 110, so that resize stays in place.
    char *p = (char *)_memBlkAlloc(100);
    ASSERT_NE(p, nullptr);
    strcpy(p, "block contents");
    EXPECT_EQ(_memBlkReAlloc(p, 110), p);
    // Shrinking to class 2 moves the block and copies the string with its terminator, 15 bytes.
    char *q = (char *)_memBlkReAlloc(p, 20);
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    EXPECT_EQ(((memBlkHdrTy *)q - 1)->cls, 2);
    EXPECT_EQ(0, memcmp(q, "block contents", 15));
    // 5000 bytes lands in class 9, which NBytes reports as 4096.
    char *r = (char *)_memBlkReAlloc(q, 5000);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(0, memcmp(r, "block contents", 15));
    EXPECT_EQ(_memBlkNBytes(r), 4096);
    _memBlkFree(r);

    // A NULL block acts as an allocation: 60 bytes is class 4, reported as 128.
    void *n = _memBlkReAlloc(NULL, 60);
    EXPECT_EQ(_memBlkNBytes(n), 128);
    _memBlkFree(n);
}

TEST(MemBlk, ForeignBlocksAreLeftAlone)
{
    uint32_t fake[4] = {0, 0x00000012u, 0x1234, 0};     /* header without the magic byte */
    void *p = &fake[2];
    // Without the magic the block is not this manager's: NBytes gives -1, ReAlloc refuses it, and
    // Free leaves the data word as it was.
    EXPECT_EQ(_memBlkNBytes(p), -1);
    EXPECT_EQ(_memBlkReAlloc(p, 10), nullptr);
    _memBlkFree(p);
    EXPECT_EQ(fake[2], 0x1234u);
    EXPECT_EQ(_memBlkNBytes(NULL), 0);
}

TEST(MemBlk, FreedAreasGiveTheirPiecesBack)
{
    otest::inFreshProcess([&] {
        // Eight pairs of 300-byte blocks; the second of each pair is freed before the whole area
        // goes, so freed and live blocks must both come back.
        int a = _memBlkAreaCreate();
        ASSERT_GE(a, 1);
        void *used[8], *freed[8];
        for (int i = 0; i < 8; i++) {
            used[i] = _memBlkAreaAlloc(a, 300);
            freed[i] = _memBlkAreaAlloc(a, 300);
            ASSERT_NE(used[i], nullptr);
        }
        for (auto f : freed) _memBlkAreaFree(a, f);
        _memBlkAreaFree(a, used[0]);
        _memBlkAreaFreeAll(a);
        _memBlkAreaFree(a, used[1]);        /* stale: already returned with its area */
        /* every block of the area, used or free, now feeds area 0 without new break */
        void *brk = _sbrk(0);
        // All 16 area-0 requests must land on the 16 blocks of the released area.
        int hits = 0;
        void *got[16];
        for (int i = 0; i < 16; i++) {
            got[i] = _memBlkAreaAlloc(0, 300);
            for (int j = 0; j < 8; j++) hits += got[i] == used[j] || got[i] == freed[j];
        }
        EXPECT_EQ(hits, 16);
        EXPECT_EQ(_sbrk(0), brk);
        for (auto g : got) _memBlkFree(g);

        /* areas made and freed over and over live on the same memory */
        static const size_t kSizes[] = {0, 100, 300, 2000, 5000, 20000};
        // Round 0 may raise the break while the pieces are first made; every later round must
        // reuse them, so the break recorded after round 0 holds to the end.
        for (int round = 0; round < 20; round++) {
            int b = _memBlkAreaCreate();
            ASSERT_GE(b, 1);
            for (size_t n : kSizes)
                for (int i = 0; i < 10; i++) ASSERT_TRUE(writable(_memBlkAreaAlloc(b, n), n));
            _memBlkAreaFreeAll(b);
            if (round == 0) brk = _sbrk(0);
        }
        EXPECT_EQ(_sbrk(0), brk);
    });
}

TEST(MemBlk, BlocksStayAlignedAfterForeignBreakUse)
{
    otest::inFreshProcess([&] {
        // Moving the break by 3 and then 5 bytes leaves it unaligned before each request, yet the
        // blocks still start on 8-byte boundaries.
        _sbrk(3);
        void *p = _memBlkAlloc(100);
        int a = _memBlkAreaCreate();
        _sbrk(5);
        void *q = _memBlkAreaAlloc(a, 5000);
        ASSERT_TRUE(p && q);
        EXPECT_EQ((uintptr_t)p & 7, 0u);
        EXPECT_EQ((uintptr_t)q & 7, 0u);
        // The full class 9 capacity of 8184 bytes is written.
        EXPECT_TRUE(writable(q, _memBlkCap(9)));
    });
}

/* ================= areas of all three managers ================= */

struct AreaMgr {
    const char *name;
    const memMgrTy *d;
    bool emptyKeepsIndex;   /* AreaFreeAll of an area without blocks keeps its index */
};

// The area contract is checked against each manager's dispatch table; only the standard manager
// keeps the index of an area freed while empty.
static const AreaMgr kAreaMgrs[] = {
    {"standard", &mem_std_vars, true},
    {"system", &mem_sys_vars, false},
    {"block", &mem_blk_vars, false},
};

TEST(MemArea, CreateSetFreeAllReuseIndices)
{
    for (const auto &m : kAreaMgrs) {
        SCOPED_TRACE(m.name);
        const memMgrTy *d = m.d;
        otest::inFreshProcess([&] {
            // Indices start at 1, area 0 being the default, and AreaSet returns the area that was
            // current before.
            d->Init();
            EXPECT_EQ(d->AreaCreate(), 1);
            EXPECT_EQ(d->AreaCreate(), 2);
            EXPECT_EQ(d->AreaSet(1), 0);
            // With area 1 current, the plain Alloc lands there; the resize to 5000 must keep its
            // contents.
            char *p = (char *)d->Alloc(10);
            char *q = (char *)d->AreaAlloc(1, 20);
            char *r = (char *)d->AreaAlloc(2, 30);
            ASSERT_TRUE(p && q && r);
            strcpy(p, "area one");
            p = (char *)d->ReAlloc(p, 5000);
            ASSERT_NE(p, nullptr);
            EXPECT_STREQ(p, "area one");
            d->AreaFree(2, r);
            d->AreaFreeAll(-1);                     /* area 1, the current one */
            EXPECT_EQ(d->AreaSet(0), 0);            /* freeing the current area made 0 current */
            EXPECT_EQ(d->AreaCreate(), 1);
            d->AreaFreeAll(2);                      /* area 2 holds no block */
            // The standard manager keeps index 2 taken, so the next area is 3; the others release
            // it and give 2 again.
            EXPECT_EQ(d->AreaCreate(), m.emptyKeepsIndex ? 3 : 2);
            // An unknown index and area 0 are both ignored, so area 0 still serves allocations
            // afterwards.
            d->AreaFreeAll(99);
            d->AreaFreeAll(0);
            void *z = d->AreaAlloc(0, 8);
            EXPECT_NE(z, nullptr);
            d->Free(z);
        });
    }
}

TEST(MemArea, NBytesOfEachManager)
{
    struct Case { const char *name; const memMgrTy *d; size_t n; int want; };
    // Standard and system report the requested size; block reports 8 << class, e.g. 13 bytes in
    // class 2 gives 32 and 5000 in class 9 gives 4096.
    static const Case kCases[] = {
        {"standard", &mem_std_vars, 13, 13}, {"standard", &mem_std_vars, 4000, 4000},
        {"system", &mem_sys_vars, 13, 13}, {"system", &mem_sys_vars, 300000, 300000},
        {"block", &mem_blk_vars, 13, 32}, {"block", &mem_blk_vars, 60, 128}, {"block", &mem_blk_vars, 5000, 4096},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.n);
        void *p = c.d->Alloc(c.n);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(c.d->NBytes(p), c.want);
        EXPECT_EQ(c.d->NBytes(NULL), 0);
        c.d->Free(p);
    }
}

/* ================= standard manager ================= */

static bool inAreaList(int area, void *block)
{
    // A standard area is a linked list whose head is the integer in _mem_area; each block is a
    // link, then the block header, then the user data, so the user pointer follows the header
    // after the link.
    for (memStdLinkTy *l = (memStdLinkTy *)(uintptr_t)_mem_area[area]; l; l = l->next)
        if ((memStdHdrTy *)(l + 1) + 1 == block) return true;
    return false;
}

TEST(MemStd, AreaBlocksAndTheirSizes)
{
    otest::inFreshProcess([&] {
        EXPECT_EQ(_memStdAreaCreate(), 1);
        EXPECT_EQ(_memStdAreaCreate(), 2);
        EXPECT_EQ(_memStdAreaSet(2), 0);
        void *a = _memStdAlloc(20), *b = _memStdAlloc(30), *c = _memStdAlloc(40);
        // Allocating while area 2 is current puts each block on area 2's list.
        EXPECT_TRUE(inAreaList(2, a) && inAreaList(2, b) && inAreaList(2, c));
        EXPECT_EQ(_memStdNBytes(b), 34);               /* counts the area link word */
        b = _memStdReAlloc(b, 100000);                 /* moves; the list follows */
        EXPECT_TRUE(inAreaList(2, b));
        // _memStdHeapChk is expected to give -2 while area 2 holds blocks and -1 once it is freed.
        EXPECT_EQ(_memStdHeapChk(), -2);
        _memStdFree(b);
        EXPECT_FALSE(inAreaList(2, b));
        EXPECT_TRUE(inAreaList(2, a) && inAreaList(2, c));
        EXPECT_EQ(_memStdHeapChk(), -2);
        _memStdAreaSet(0);
        void *z = _memStdAlloc(50);
        EXPECT_EQ(_memStdNBytes(z), 50);
        // Unlike the system manager, resizing to 0 here keeps a zero-byte block rather than
        // freeing it.
        z = _memStdAreaReAlloc(0, z, 0);
        ASSERT_NE(z, nullptr);
        EXPECT_EQ(_memStdNBytes(z), 0);
        _memStdFree(z);
        _memStdAreaFreeAll(2);
        // A freed area's head becomes 0xFFFFFFFF, not 0, which is the head of a live area with an
        // empty list.
        EXPECT_EQ(_mem_area[2], 0xFFFFFFFFu);
        EXPECT_EQ(_memStdHeapChk(), -1);
    });
}

TEST(MemStd, ExitKeepsAreaBlocksUsable)
{
    otest::inFreshProcess([&] {
        int a = _memStdAreaCreate();
        char *p = (char *)_memStdAreaAlloc(a, 40), *q = (char *)_memStdAreaAlloc(a, 40);
        ASSERT_TRUE(p && q);
        strcpy(p, "kept by p");
        strcpy(q, "kept by q");
        // Exit drops the area table but leaves the area blocks in place with their contents.
        _memStdExit();
        EXPECT_EQ(_mem_area, nullptr);
        EXPECT_STREQ(p, "kept by p");
        EXPECT_STREQ(q, "kept by q");
        EXPECT_EQ(_memStdAreaCreate(), 1);              /* prepared afresh */
        EXPECT_EQ(_memStdAreaSet(1), 0);
        void *n = _memStdAlloc(16);
        /* the blocks of the old area are on no list: freeing and resizing them leave the new one alone */
        _memStdFree(p);
        q = (char *)_memStdReAlloc(q, 100000);
        ASSERT_NE(q, nullptr);
        EXPECT_STREQ(q, "kept by q");
        // The moved block still counts the 4-byte link word (100000 asked, 100004 reported), yet
        // it joins no list.
        EXPECT_EQ(_memStdNBytes(q), 100004);
        EXPECT_TRUE(inAreaList(1, n));
        EXPECT_FALSE(inAreaList(1, q));
        EXPECT_EQ(_memStdHeapChk(), -2);
        _memStdFree(q);
        _memStdFree(n);
        // With n freed, area 1's list is empty and its head is back to 0.
        EXPECT_EQ(_mem_area[1], 0u);
    });
}

TEST(MemStd, CAllocAndKind)
{
    // 10 × 10 bytes, all zero, and NBytes reports the product.
    unsigned char *p = (unsigned char *)_memStdCAlloc(10, 10);
    ASSERT_NE(p, nullptr);
    bool zero = true;
    for (int i = 0; i < 100; i++) zero = zero && p[i] == 0;
    EXPECT_TRUE(zero);
    EXPECT_EQ(_memStdNBytes(p), 100);
    _memStdFree(p);
    // 0x10000 × 0x10001 = 0x100010000 needs more than 32 bits; each manager's CAlloc must return
    // NULL for it.
    EXPECT_EQ(_memStdCAlloc(0x10000, 0x10001), nullptr);
    EXPECT_EQ(_memSysCAlloc(0x10000, 0x10001), nullptr);
    EXPECT_EQ(_memBlkCAlloc(0x10000, 0x10001), nullptr);
    // The MEM_KIND_CLR bit clears the block, checked at its last byte.
    p = (unsigned char *)_memStdAllocKind(64, MEM_COMP | MEM_KIND_CLR);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[63], 0);
    _memStdFree(p);
}

TEST(MemStd, DebugCheckReportsDamage)
{
    // A sound heap checks as 0.
    EXPECT_EQ(mem_dbg_std_vars.Chk("sound", __FILE__, __LINE__), 0);
    // In a child process, a damaged block header makes Chk print the caller's file, line and
    // message and exit with status 255.
    EXPECT_EXIT(
        {
            int a = _memStdAreaCreate();
            void *b = _memStdAreaAlloc(a, 16);
            ((memStdHdrTy *)b - 1)->tag = 0x12345678;   /* overwrite the header */
            mem_dbg_std_vars.Chk("after copy", "copy.c", 12);
            exit(0);
        },
        ::testing::ExitedWithCode(255), "File        : copy.c\nLine        : 12\nMemory Error: Bad Blockdbg_MEM_MESSafter copy");
}

/* ================= system manager ================= */

TEST(MemSys, ZeroSizesAndWholeAreaRelease)
{
    otest::inFreshProcess([&] {
        int a = _memSysAreaCreate();
        ASSERT_GE(a, 1);
        // A zero-size request still gives a block; NBytes looks only in the current area, so area
        // a is made current before it reports 1.
        void *p = _memSysAreaAlloc(a, 0);
        ASSERT_NE(p, nullptr);
        _memSysAreaSet(a);
        EXPECT_EQ(_memSysNBytes(p), 1);
        // Resizing to 0 frees the block and returns NULL.
        EXPECT_EQ(_memSysAreaReAlloc(a, p, 0), nullptr);
        void *big = _memSysAreaAlloc(a, 1 << 20);
        void *small = _memSysAreaAlloc(a, 100);
        ASSERT_TRUE(big && small);
        // Destroying the area's heap releases its pages, those of the 1 MiB block as well as the
        // small one's.
        _memSysAreaFreeAll(a);
        platVmRegionTy r;
        ASSERT_EQ(platVmQuery(big, &r), 0);
        EXPECT_EQ(r.state, PLAT_VM_FREE);
        ASSERT_EQ(platVmQuery(small, &r), 0);
        EXPECT_EQ(r.state, PLAT_VM_FREE);
        EXPECT_EQ(_memSysAreaAlloc(a, 10), nullptr);        /* released index */
        _memSysExit();
        EXPECT_NE(_memSysAlloc(10), nullptr);               /* prepared afresh */
    });
}

/* ================= break ================= */

TEST(MemBrk, FirstUseAndLowering)
{
    otest::inFreshProcess([&] {
        // The first call reserves the break region, whose base is reserved but not yet committed.
        char *base = (char *)_sbrk(0);
        ASSERT_NE(base, (char *)-1);
        platVmRegionTy r;
        ASSERT_EQ(platVmQuery(base, &r), 0);
        EXPECT_EQ(r.state, PLAT_VM_RESERVED);
        // A positive increment returns the old break and commits up to the new one.
        EXPECT_EQ(_sbrk(100), base);
        EXPECT_EQ(_sbrk(0), base + 100);
        base[99] = 1;                                       /* committed */
        EXPECT_EQ(_sbrk(-40), base + 60);                   /* the lowered break */
        EXPECT_EQ(_sbrk(-1000), base);                      /* never below the base */
        // After clamping the break is at base, so growing by 8 returns base.
        EXPECT_EQ(_sbrk(8), base);
        EXPECT_EQ(base[99], 1);                             /* pages stay committed */
    });
}

TEST(MemBrk, GrowsInPlaceWhenTheSpaceBehindIsFree)
{
    otest::inFreshProcess([&] {
        /* a spacer that the region will likely sit against, released to leave room */
        void *spacer = platVmReserve(NULL, 0x800000);
        char *base = (char *)_sbrk(0);
        char *end = base + 0x400000;
        // If the region sits right before the spacer, releasing the spacer frees 8 MiB behind the
        // region's 4 MiB end.
        if (end == spacer) platVmRelease(spacer, 0x800000);
        platVmRegionTy r;
        platVmQuery(end, &r);
        // Without that room the in-place case cannot arise, so the child exits with 0 and checks
        // nothing.
        if (r.state != PLAT_VM_FREE || r.size < 0x800000) {
            fprintf(stderr, "no free space behind the region; nothing to check\n");
            exit(0);
        }
        memPrStSet(8);
        // 0x3FF000 leaves one page before the 4 MiB end; the next 0x2000 bytes cross it.
        EXPECT_EQ(_sbrk(0x3FF000), base);
        char *old = (char *)_sbrk(0x2000);                  /* passes the end: +4 MiB behind */
        EXPECT_EQ(old, base + 0x3FF000);
        // The break is base + 0x3FF000 + 0x2000 = base + 0x401000.
        EXPECT_EQ(_sbrk(0), base + 0x401000);
        memset(old, 7, 0x2000);
        platVmRegionTy tail;
        // The region now spans 8 MiB from base, and its last page is still reserved.
        ASSERT_EQ(platVmQuery(base + 0x7FF000, &tail), 0);
        EXPECT_EQ(tail.state, PLAT_VM_RESERVED);            /* the last page of 8 MiB is the region's */
    });
}

TEST(MemBrk, MovesWhenTheSpaceBehindIsTaken)
{
    otest::inFreshProcess([&] {
        char *base = (char *)_sbrk(0);
        // Taking the 4 MiB right behind the region leaves it no room to grow in place.
        void *block = platVmReserve(base + 0x400000, 0x400000);     /* may already be taken */
        (void)block;
        EXPECT_EQ(_sbrk(0x300000), base);
        // 0x300000 + 0x900000 = 12 MiB exceeds the 4 MiB region, and the space behind is taken, so
        // the break moves to a new region.
        char *p = (char *)_sbrk(0x900000);
        ASSERT_NE(p, (char *)-1);
        EXPECT_NE(p, base + 0x300000);
        EXPECT_EQ(_sbrk(0), p + 0x900000);
        memset(p, 1, 0x900000);
        // Lowering by 16 MiB clamps to the new region's base.
        EXPECT_EQ(_sbrk(-0x1000000), p);                    /* the new region's base */
    });
}

TEST(MemBrk, ReportsTheReservedTotal)
{
    // The report goes to this log file, which is removed first so only this run's output is read.
    const char *log = "mem_brk_report.log";
    remove(log);
    otest::inFreshProcess([&] {
        logSetFName(log);
        // Switch 8 turns on the report; _sbrk(0) reserves the 4 MiB region that appears as 4096 K.
        memPrStSet(8);
        _sbrk(0);
        exit(0);                /* the total is reported on the way out */
    });
    EXPECT_EQ(otest::readFile(log), "_brk\t\t: heap total  4096 K\n");
    remove(log);
}

/* ================= dispatch ================= */

namespace spy {

// Holds the slot called, as its index in memMgrTy, with its arguments; the plain spies store no
// file and line -1, the debug spies store what they were passed.
struct Call { int slot; size_t a, b; const char *file; int line; };
Call last;
int inits;
// Returned by each spy allocation; the tests only compare it, until DebuggingForms points it at
// store.
void *result = (void *)0x1000;
// The value areaCreate returns, set by the tests to model failure or success.
int areaResult = 0;
// Real storage for the memHeapPtr range checks.
char store[64];

void *alloc(size_t n) { last = {3, n, 0, nullptr, -1}; return result; }
void *cAlloc(size_t c, size_t n) { last = {4, c, n, nullptr, -1}; return result; }
void *reAlloc(void *p, size_t n) { last = {5, (size_t)p, n, nullptr, -1}; return result; }
void free_(void *p) { last = {6, (size_t)p, 0, nullptr, -1}; }
void *allocKind(size_t n, int k) { last = {10, n, (size_t)k, nullptr, -1}; return result; }
int init() { return ++inits; }
int areaCreate() { return areaResult; }

void *dbgAlloc(size_t n, const char *f, int l) { last = {3, n, 0, f, l}; return result; }
void *dbgCAlloc(size_t c, size_t n, const char *f, int l) { last = {4, c, n, f, l}; return result; }
void *dbgReAlloc(void *p, size_t n, const char *f, int l) { last = {5, (size_t)p, n, f, l}; return result; }
void dbgFree(void *p, const char *f, int l) { last = {6, (size_t)p, 0, f, l}; }

// Kind 0x100 with spies in table order: slot 3 alloc, 4 cAlloc, 5 reAlloc, 6 free, slots 7 to 9
// alloc again, 10 allocKind; the area slots are the dummies.
memMgrTy plain = {
    0x100, init, _memStdSetCmd, alloc, cAlloc, reAlloc, free_, alloc, alloc, alloc, allocKind,
    _memStdDeGarb, _memDummyAddRoots, _memStdChk, areaCreate, _memDummyAreaSet, _memDummyAreaFreeAll,
    _memDummyAreaAlloc, _memDummyAreaReAlloc, _memDummyAreaFree, _memDummyNBytes, _memDummyExit,
};

// Kind 0x101 with the debug spies cast into the plain slot types; the tests expect the debug
// wrappers to reach them with a file and line, and the plain wrappers with nullptr and 0.
memMgrTy dbg = {
    0x101, init, _memStdSetCmd, (void *(*)(size_t))dbgAlloc, (void *(*)(size_t, size_t))dbgCAlloc,
    (void *(*)(void *, size_t))dbgReAlloc, (void (*)(void *))dbgFree, (void *(*)(size_t))dbgAlloc,
    (void *(*)(size_t))dbgAlloc, (void *(*)(size_t))dbgAlloc, allocKind, _memStdDeGarb, _memDummyAddRoots,
    _memStdChk, areaCreate, _memDummyAreaSet, _memDummyAreaFreeAll, _memDummyAreaAlloc, _memDummyAreaReAlloc,
    _memDummyAreaFree, _memDummyNBytes, _memDummyExit,
};

}  // namespace spy

TEST(MemDispatch, FirstInitWins)
{
    otest::inFreshProcess([&] {
        // Before any memInit the table kind is 0x02.
        EXPECT_EQ(mem_vars.kind, 0x02u);
        EXPECT_NE(memInit(&spy::plain), 0);
        // A second memInit changes nothing and runs no second init, yet still returns non-zero.
        EXPECT_NE(memInit(&mem_blk_vars), 0);
        EXPECT_EQ(spy::inits, 1);
        EXPECT_EQ(0, memcmp(&mem_vars, &spy::plain, sizeof mem_vars));
        // Initialising also fills mem_info.
        EXPECT_NE(mem_info.pgLen, 0u);
        EXPECT_NE(mem_info.lowApp, 0u);
    });
}

TEST(MemDispatch, SizeRules)
{
    struct Case { const char *name; void (*call)(); int slot; size_t a, b; };
    // The public wrappers lift a zero size to 1 while the underscore forms pass it through; the
    // CAlloc cases record what each zero becomes, e.g. memCAlloc(5, 0) reaches CAlloc as (5, 1)
    // and memCAlloc(0, 4) as (0, 5).
    static const Case kCases[] = {
        {"memAlloc(0)", [] { memAlloc(0); }, 3, 1, 0},
        {"memAlloc(7)", [] { memAlloc(7); }, 3, 7, 0},
        {"_memAlloc(0)", [] { _memAlloc(0); }, 3, 0, 0},
        {"memAllocClr(0)", [] { memAllocClr(0); }, 4, 1, 1},
        {"memCAlloc(5, 0)", [] { memCAlloc(5, 0); }, 4, 5, 1},
        {"memCAlloc(0, 4)", [] { memCAlloc(0, 4); }, 4, 0, 5},
        {"memCAlloc(3, 4)", [] { memCAlloc(3, 4); }, 4, 3, 4},
        {"memReAlloc(p, 0)", [] { memReAlloc((void *)0x2000, 0); }, 5, 0x2000, 1},
        {"_memReAlloc(p, 0)", [] { _memReAlloc((void *)0x2000, 0); }, 5, 0x2000, 0},
        {"memAreaAlloc(3, 0) through the dummy", [] { memAreaAlloc(3, 0); }, 3, 1, 0},
        {"memAllocNoGc(0)", [] { memAllocNoGc(0); }, 3, 1, 0},
    };
    otest::inFreshProcess([&] {
        memInit(&spy::plain);
        for (const auto &c : kCases) {
            SCOPED_TRACE(c.name);
            spy::last = {};
            c.call();
            EXPECT_EQ(spy::last.slot, c.slot);
            EXPECT_EQ(spy::last.a, c.a);
            EXPECT_EQ(spy::last.b, c.b);
        }
        EXPECT_EQ(memAreaCreate(), 0);          /* no areas */
        void *v = (void *)0x3000;
        // memFreeP frees through slot 6 and clears the pointer; called again on the NULL it makes
        // no call.
        memFreeP(&v);
        EXPECT_EQ(spy::last.slot, 6);
        EXPECT_EQ(v, nullptr);
        spy::last = {};
        memFreeP(&v);
        EXPECT_EQ(spy::last.slot, 0);
    });
}

TEST(MemDispatch, FailuresRaiseNoMemory)
{
    otest::inFreshProcess([&] {
        memInit(&spy::plain);
        // With every spy returning NULL, the raising wrappers must raise ERR_NO_MEM while
        // _memAlloc returns without raising.
        spy::result = NULL;
        EXPECT_EQ(otest::raised([] { memAlloc(10); }), ERR_NO_MEM);
        EXPECT_EQ(otest::raised([] { memCAlloc(1, 1); }), ERR_NO_MEM);
        EXPECT_EQ(otest::raised([] { memReAlloc(NULL, 1); }), ERR_NO_MEM);
        EXPECT_EQ(otest::raised([] { _memAlloc(10); }), 0);
        // memAreaCreate raises only when AreaCreate returns ERR_NO_MEM; a real index such as 5
        // passes.
        spy::areaResult = ERR_NO_MEM;
        EXPECT_EQ(otest::raised([] { memAreaCreate(); }), ERR_NO_MEM);
        spy::areaResult = 5;
        EXPECT_EQ(otest::raised([] { memAreaCreate(); }), 0);
        // The debug form also leaves its source in exc_vars.
        EXPECT_EQ(otest::raised([] { memDbgAlloc(10, "here.c", 77); }), ERR_NO_MEM);
        EXPECT_STREQ(exc_vars.srcFile, "here.c");
        EXPECT_EQ(exc_vars.srcLine, 77);
    });
}

TEST(MemDispatch, DebuggingFormsPassTheSourceAndWidenTheRange)
{
    otest::inFreshProcess([&] {
        memInit(&spy::dbg);
        // Allocations now return store, so memHeapPtr can be checked on real addresses.
        spy::result = spy::store;
        EXPECT_EQ(memHeapPtr(spy::store), nullptr);         /* nothing handed out yet */
        memDbgAlloc(10, "a.c", 5);
        EXPECT_STREQ(spy::last.file, "a.c");
        EXPECT_EQ(spy::last.line, 5);
        // After 10 bytes at store, the handed-out range is [store, store + 10).
        EXPECT_EQ(mem_info.lowBlk, (uint32_t)(uintptr_t)spy::store);
        EXPECT_EQ(mem_info.highBlk, (uint32_t)(uintptr_t)spy::store + 10);
        memDbgCAlloc(0, 4, "b.c", 6);                       /* size rule: 0 * 5 bytes */
        EXPECT_EQ(spy::last.b, 5u);
        // store + 8 is 4-aligned and inside the range, so it is accepted.
        EXPECT_EQ(memHeapPtr(spy::store + 8), spy::store + 8);
        EXPECT_EQ(memHeapPtr(spy::store + 9), nullptr);     /* not 4-aligned */
        EXPECT_EQ(memHeapPtr(spy::store + 12), nullptr);    /* past the range */
        /* plain forms and the dummy area operations give no source */
        memAlloc(3);
        EXPECT_EQ(spy::last.file, nullptr);
        EXPECT_EQ(spy::last.line, 0);
        // memAreaReAlloc goes through the dummy area slot to the ReAlloc spy with no source.
        memAreaReAlloc(2, spy::store, 9);
        EXPECT_EQ(spy::last.slot, 5);
        EXPECT_EQ(spy::last.file, nullptr);
        void *v = spy::store;
        // The debug FreeP passes its source to Free and clears the pointer.
        memDbgFreeP(&v, "c.c", 9);
        EXPECT_EQ(spy::last.slot, 6);
        EXPECT_STREQ(spy::last.file, "c.c");
        EXPECT_EQ(v, nullptr);
    });
}

TEST(MemDispatch, StandardIsCurrentBeforeInit)
{
    // Without memInit the dispatch table is the standard manager's.
    EXPECT_EQ(mem_vars.Alloc, mem_std_vars.Alloc);
    char *p = (char *)memAlloc(0);
    // Two zero-size requests give two distinct blocks.
    char *q = (char *)memAlloc(0);
    ASSERT_TRUE(p && q);
    EXPECT_NE(p, q);
    p = (char *)memReAlloc(p, 100);
    memset(p, 1, 100);
    memFreeP(&p);
    EXPECT_EQ(p, nullptr);
    _memFree(q);
}

TEST(MemQuery, Pointers)
{
    int local = 0;
    char *reserved = (char *)platVmReserve(NULL, 4096);
    ASSERT_NE(reserved, nullptr);
    // memPtr returns p only for a usable address: a local passes, while NULL, one byte into the
    // int, reserved but uncommitted memory and address 64 all give NULL.
    EXPECT_EQ(memPtr(&local), &local);
    EXPECT_EQ(memPtr(NULL), nullptr);
    EXPECT_EQ(memPtr((char *)&local + 1), nullptr);
    EXPECT_EQ(memPtr(reserved), nullptr);
    EXPECT_EQ(memPtr((void *)64), nullptr);
    platVmRelease(reserved, 4096);
}

TEST(MemQuery, StackAndPages)
{
    int local = 0;
    void *heap = malloc(4);
    EXPECT_EQ(memPgLen(), platVmPageSize());
    // The stack base lies above a local, the base itself does not count as stack, and memStkNBytes
    // is negative but within 1 MiB.
    EXPECT_GT(memStkBase(), (uint32_t)(uintptr_t)&local);
    EXPECT_EQ(memIsStkP(&local), 1);
    EXPECT_EQ(memIsStkP(heap), 0);
    EXPECT_EQ(memIsStkP((void *)(uintptr_t)memStkBase()), 0);
    EXPECT_LT(memStkNBytes(), 0);
    EXPECT_GT(memStkNBytes(), -(1 << 20));
    // memStkAvail gives the fixed value 0xFFFF.
    EXPECT_EQ(memStkAvail(), 0xFFFF);
    free(heap);
    otest::inFreshProcess([&] {
        // The first memInfoInit returns the stack base and a repeat call returns lowApp; the
        // granularity is 64 KiB.
        uint32_t first = memInfoInit();
        EXPECT_EQ(first, mem_info.stkBase);
        EXPECT_EQ(memInfoInit(), mem_info.lowApp);
        EXPECT_EQ(mem_info.granularity, 0x10000u);
        EXPECT_GT(mem_info.highApp, mem_info.lowApp);
    });
}

TEST(MemQuery, PrintSwitches)
{
    // Set and Clr each return the switches as they were: 0, then 8, then 9 before clearing 8
    // leaves 1; the saved value is put back through mem_pr_flags.
    uint32_t was = memPrSt();
    memPrStClr(0xFFFFFFFFu);
    EXPECT_EQ(memPrStSet(8), 0u);
    EXPECT_EQ(memPrSt(), 8u);
    EXPECT_EQ(memPrStSet(1), 8u);
    EXPECT_EQ(memPrStClr(8), 9u);
    EXPECT_EQ(memPrSt(), 1u);
    mem_pr_flags = was;
}

/* ================= byte operations ================= */

TEST(MemBytes, Fill) {
    // Counts cover 0, odd counts and more than 1000 words, written at odd starting offsets.
    for (size_t n : {0u, 1u, 7u, 16u, 17u, 100u, 1001u}) {
        SCOPED_TRACE(n);
        // 6n + 8 bytes fit the 32-bit fill at offset 3 plus its guard byte.
        std::vector<uint8_t> buf(n * 6 + 8, 0xEE);
        EXPECT_EQ(buf.data() + 1, memFillWo16(buf.data() + 1, n, 0x1234));
        // Words are stored low byte first, and the byte right after the last word stays 0xEE.
        for (size_t i = 0; i < n; i++) ASSERT_EQ(0x1234, buf[1 + 2 * i] | buf[2 + 2 * i] << 8) << i;
        EXPECT_EQ(0xEE, buf[1 + 2 * n]);
        std::fill(buf.begin(), buf.end(), 0xEE);
        EXPECT_EQ(buf.data() + 3, memFillWo32(buf.data() + 3, n, 0xA1B2C3D4));
        for (size_t i = 0; i < n; i++) {
            uint32_t v;
            memcpy(&v, buf.data() + 3 + 4 * i, 4);
            ASSERT_EQ(0xA1B2C3D4u, v) << i;
        }
        EXPECT_EQ(0xEE, buf[3 + 4 * n]);
        // The byte before the 32-bit fill is untouched.
        EXPECT_EQ(0xEE, buf[2]);
        // Back-to-back fills give 2n bytes of 0x41, then 4n bytes of 7, all checked.
        memFillWo16(buf.data(), n, 0x4141);
        memFillWo32(buf.data() + 2 * n, n, 0x07070707);
        for (size_t i = 0; i < 2 * n; i++) ASSERT_EQ(0x41, buf[i]);
        for (size_t i = 2 * n; i < 6 * n; i++) ASSERT_EQ(7, buf[i]);
    }
}

TEST(MemBytes, IsZeroSwapCopyBack) {
    std::vector<uint8_t> z(300, 0);
    // A zero length counts as zero.
    EXPECT_EQ(1, memIsZero(z.data(), 0));
    EXPECT_EQ(1, memIsZero(z.data(), z.size()));
    for (size_t at : {0u, 1u, 150u, 299u}) {
        z[at] = 1;
        EXPECT_EQ(0, memIsZero(z.data(), z.size())) << at;
        z[at] = 0;
    }

    std::vector<uint8_t> a(700), b(700);
    for (size_t i = 0; i < a.size(); i++) a[i] = (uint8_t)i, b[i] = (uint8_t)(255 - i);
    auto a0 = a, b0 = b;
    memSwap(a.data(), b.data(), a.size());
    EXPECT_EQ(b0, a);
    EXPECT_EQ(a0, b);
    // Swapping a range with itself leaves it as it was.
    memSwap(a.data(), a.data(), a.size());
    EXPECT_EQ(b0, a);

    char s[] = "abcdef..";
    // An overlapping copy upwards: 6 bytes from s to s + 2 turn "abcdef.." into "ababcdef".
    EXPECT_EQ(s + 2, memCopyBack(s + 2, s, 6));
    EXPECT_STREQ("ababcdef", s);
    char t[] = "abcdef";
    memCopyBack(t, t + 2, 4);   /* a move down is safe too */
    EXPECT_STREQ("cdefef", t);
    // A NULL destination returns NULL, and a NULL source returns the destination unchanged.
    EXPECT_EQ(nullptr, memCopyBack(nullptr, s, 3));
    EXPECT_EQ(s, memCopyBack(s, nullptr, 3));
    EXPECT_STREQ("ababcdef", s);
}

/* The word loops of memIsZero: a set byte anywhere in the range, at any alignment
   and length, is seen, and one just outside it is not. */
TEST(MemBytes, IsZeroAtEveryAlignmentAndLength) {
    std::vector<uint8_t> buf(128, 0);
    for (size_t off = 0; off < 4; off++)
        for (size_t n = 1; n <= 70; n++) {
            // Trace key: offset × 1000 + length.
            SCOPED_TRACE(off * 1000 + n);
            uint8_t *p = buf.data() + 8 + off;
            // Guard bytes just outside the range are 0xFF, so counting either one would make the
            // result 0.
            p[-1] = p[n] = 0xFF;
            ASSERT_EQ(1, memIsZero(p, n));
            for (size_t at = 0; at < n; at++) {
                // 0x80 sets only the top bit of one byte.
                p[at] = 0x80;
                ASSERT_EQ(0, memIsZero(p, n)) << at;
                p[at] = 0;
            }
            p[-1] = p[n] = 0;
        }
}

/* Small blocks of the plain heap and the C library's larger ones trade places
   under ReAlloc with their contents and sizes; freed small blocks come back. */
TEST(MemStd, SmallAndLargeBlocksTradePlaces) {
    struct Case { size_t from, to; };
    // Cases grow and shrink, including 256 to 257 and back, and 1 to 100000.
    static const Case kCases[] = {
        {0, 8}, {8, 3}, {24, 30}, {30, 40}, {100, 256}, {256, 257}, {257, 256}, {300, 5000}, {5000, 12}, {1, 100000},
    };
    for (const auto &c : kCases) {
        // Trace key: from × 1000000 + to.
        SCOPED_TRACE(c.from * 1000000 + c.to);
        uint8_t *p = (uint8_t *)_memStdAlloc(c.from);
        ASSERT_NE(p, nullptr);
        // Area 0 blocks report exactly the size asked, 0 included.
        EXPECT_EQ(_memStdNBytes(p), (int)c.from);
        for (size_t i = 0; i < c.from; i++) p[i] = (uint8_t)(i * 13 + 1);
        uint8_t *q = (uint8_t *)_memStdReAlloc(p, c.to);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(_memStdNBytes(q), (int)c.to);
        // Contents up to the shorter size survive the move.
        for (size_t i = 0; i < std::min(c.from, c.to); i++) ASSERT_EQ(q[i], (uint8_t)(i * 13 + 1)) << i;
        memset(q, 0x5A, c.to);
        _memStdFree(q);
    }
    /* a freed block of a size is the next one given for that size */
    void *a = _memStdAlloc(40);
    _memStdFree(a);
    void *b = _memStdAlloc(37);
#ifndef __SANITIZE_ADDRESS__
    EXPECT_EQ(a, b);
#endif
    _memStdFree(b);
}
