/*
 * Exercises the virtual-memory layer against the running process: page and range sizes, the
 * reserve, commit, decommit and release cycle as platVmQuery sees it, reserving at an address,
 * inside bounds and below the low limit, running committed code, and readability probes that must
 * not fault, also in a forked child.
 */
#include "platform/plat_vm.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// Owns a reservation and releases it when it goes out of scope, unless p has been cleared.
struct Region {
    char *p;
    size_t len;
    // len keeps the size as asked; platVmRelease rounds it up to pages itself.
    explicit Region(size_t n) : p((char *)platVmReserve(NULL, n)), len(n) {}
    ~Region() { if (p) platVmRelease(p, len); }
};

// A failed query is recorded as a test failure, but r is still returned.
platVmRegionTy query(const void *p)
{
    platVmRegionTy r;
    EXPECT_EQ(platVmQuery(p, &r), 0);
    return r;
}

}  // namespace

TEST(PlatVm, Sizes)
{
    uint32_t pg = platVmPageSize();
    EXPECT_GE(pg, 4096u);
    // A power of two shares no bit with the number one below it.
    EXPECT_EQ(pg & (pg - 1), 0u);
    EXPECT_EQ(platVmGranularity(), 0x10000u);
    uintptr_t lo = 0, hi = 0;
    int local = 0;
    platVmAppRange(&lo, &hi);
    EXPECT_GT(lo, 0u);
    // The stack lies inside the program's range, so a local's address bounds both ends.
    EXPECT_GT(hi, (uintptr_t)&local);
    EXPECT_LT(lo, (uintptr_t)&local);
}

TEST(PlatVm, ReserveCommitDecommitRelease)
{
    const size_t pg = platVmPageSize();
    Region r(3 * pg);
    ASSERT_NE(r.p, nullptr);
    EXPECT_EQ((uintptr_t)r.p % pg, 0u);

    platVmRegionTy q = query(r.p + 5);
    EXPECT_EQ(q.state, PLAT_VM_RESERVED);
    EXPECT_EQ(q.base, (uintptr_t)r.p);
    EXPECT_EQ(q.allocBase, (uintptr_t)r.p);
    EXPECT_GE(q.size, 3 * pg);     /* a neighbouring mapping of the same kind may continue the run */
    EXPECT_EQ(platReadable(r.p, 4), 0);

    /* commit the middle page only: three runs */
    ASSERT_EQ(platVmCommit(r.p + pg + 10, 4), 0);
    // Committing four bytes inside the second page covered exactly that page, so the first page
    // alone forms a reserved run of one page.
    q = query(r.p);
    EXPECT_EQ(q.state, PLAT_VM_RESERVED);
    EXPECT_EQ(q.size, pg);
    q = query(r.p + pg + 100);
    EXPECT_EQ(q.state, PLAT_VM_COMMITTED);
    EXPECT_EQ(q.prot, PLAT_VM_READ | PLAT_VM_WRITE);
    EXPECT_EQ(q.base, (uintptr_t)r.p + pg);
    EXPECT_EQ(q.size, pg);
    r.p[pg] = 42;
    EXPECT_EQ(platReadable(r.p + pg, pg), 1);
    EXPECT_EQ(platReadable(r.p + pg + pg - 2, 4), 0);   /* runs into the reserved page */

    /* committing again keeps the contents; decommitting drops them */
    ASSERT_EQ(platVmCommit(r.p, 3 * pg), 0);
    EXPECT_EQ(r.p[pg], 42);
    EXPECT_GE(query(r.p).size, 3 * pg);
    ASSERT_EQ(platVmDecommit(r.p + pg, pg), 0);
    EXPECT_EQ(query(r.p + pg).state, PLAT_VM_RESERVED);
    ASSERT_EQ(platVmCommit(r.p + pg, pg), 0);
    // Decommitting replaced the page, so the recommitted page reads zero instead of 42.
    EXPECT_EQ(r.p[pg], 0);

    ASSERT_EQ(platVmRelease(r.p, r.len), 0);
    // After release the address lies in a hole, so the query reports it free.
    EXPECT_EQ(query(r.p).state, PLAT_VM_FREE);
    r.p = nullptr;
}

TEST(PlatVm, ReserveAtAddress)
{
    const size_t len = 4 * platVmPageSize();
    char *p = (char *)platVmReserve(NULL, 2 * len);
    ASSERT_NE(p, nullptr);
    /* the upper half is free again: it can be had exactly there, and only once */
    ASSERT_EQ(platVmRelease(p + len, len), 0);
    EXPECT_EQ(platVmReserve(p + len, len), p + len);
    // A second reservation at the same place finds the range taken and gets NULL, not some other
    // address.
    EXPECT_EQ(platVmReserve(p + len, len), nullptr);
    // An address that is not page-aligned is refused.
    EXPECT_EQ(platVmReserve(p + 1, len), nullptr);
    platVmRelease(p, 2 * len);
}

TEST(PlatVm, ReserveLowStaysBelowTwoGiB)
{
    void *got[4];
    for (auto &g : got) {
        g = platVmReserveLow(0x100000);
        ASSERT_NE(g, nullptr);
        EXPECT_LE((uintptr_t)g + 0x100000, (uintptr_t)PLAT_VM_LOW_LIMIT);
        EXPECT_EQ((uintptr_t)g % 0x10000, 0u);
        EXPECT_EQ(query(g).state, PLAT_VM_RESERVED);
    }
    for (int i = 0; i < 4; i++)
        for (int j = i + 1; j < 4; j++) EXPECT_NE(got[i], got[j]);
    for (auto g : got) platVmRelease(g, 0x100000);
    EXPECT_EQ(platVmReserveLow(0), nullptr);
}

TEST(PlatVm, ReserveInTakesTheLowestFreeRangeInsideTheBounds)
{
    const uintptr_t lo = 0x10000000, hi = 0x20000000;
    char *a = (char *)platVmReserveIn(0x30000, lo, hi);
    ASSERT_NE(a, nullptr);
    char *b = (char *)platVmReserveIn(0x10000, lo, hi);
    ASSERT_NE(b, nullptr);
    EXPECT_GE((uintptr_t)a, lo);
    EXPECT_LE((uintptr_t)a + 0x30000, hi);
    EXPECT_EQ((uintptr_t)a % 0x10000, 0u);
    EXPECT_EQ(query(a).state, PLAT_VM_RESERVED);
    /* the lowest free range: right behind the first when that was free */
    EXPECT_TRUE(b == a + 0x30000 || b < a) << (void *)a << " " << (void *)b;
    // b may also lie below a when a free 64 KiB gap exists there.
    platVmRelease(b, 0x10000);
    // Bounds lying wholly inside a's reservation leave no free gap.
    EXPECT_EQ(platVmReserveIn(0x10000, (uintptr_t)a, (uintptr_t)a + 0x30000), nullptr) << "taken range";
    EXPECT_EQ(platVmReserveIn(0x40000, lo, lo + 0x30000), nullptr) << "larger than the bounds";
    EXPECT_EQ(platVmReserveIn(0, lo, hi), nullptr);
    platVmRelease(a, 0x30000);
}

TEST(PlatVm, CommitExecRunsCode)
{
    char *p = (char *)platVmReserveLow(0x10000);
    ASSERT_NE(p, nullptr);
    // Only 16 bytes are asked for, yet the whole page containing them becomes read-write-execute.
    ASSERT_EQ(platVmCommitExec(p, 16), 0);
    EXPECT_EQ(query(p).prot, PLAT_VM_READ | PLAT_VM_WRITE | PLAT_VM_EXEC);
    static const unsigned char code[] = {0xB8, 0x2A, 0, 0, 0, 0xC3};   /* mov eax, 42; ret */
    memcpy(p, code, sizeof code);
    int (*fn)(void) = (int (*)(void))(void *)p;
    EXPECT_EQ(fn(), 42);
    platVmRelease(p, 0x10000);
}

TEST(PlatVm, StackIsCommittedAndWritable)
{
    int local = 1;
    platVmRegionTy q = query(&local);
    EXPECT_EQ(q.state, PLAT_VM_COMMITTED);
    EXPECT_EQ(q.prot & (PLAT_VM_READ | PLAT_VM_WRITE), PLAT_VM_READ | PLAT_VM_WRITE);
    // The run extends past the local, since base lies on its page or below it.
    EXPECT_GT(q.base + q.size, (uintptr_t)&local);
}

TEST(PlatVm, ReadableRefusesWithoutFaulting)
{
    int local = 7;
    static const char text[] = "constant";
    EXPECT_EQ(platReadable(&local, sizeof local), 1);
    EXPECT_EQ(platReadable(text, sizeof text), 1);
    EXPECT_EQ(platReadable(NULL, 4), 0);
    EXPECT_EQ(platReadable((void *)16, 4), 0);
    // UINTPTR_MAX plus 4 wraps, so this is refused before any probe.
    EXPECT_EQ(platReadable((void *)UINTPTR_MAX, 4), 0);
    // Zero bytes count as readable without any probe.
    EXPECT_EQ(platReadable(&local, 0), 1);
    /* a forked child probes through its own pipe */
    EXPECT_EXIT(exit(platReadable(&local, 4) == 1 && platReadable((void *)16, 4) == 0 ? 0 : 1),
                testing::ExitedWithCode(0), "");
}
