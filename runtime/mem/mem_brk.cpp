/* The break: one growing region of address space, committed up to the break. */
#include "runtime/mem/mem_internal.h"
#include "platform/plat_vm.h"

#include <errno.h>

static const uint64_t STEP = 0x400000;     /* reservations grow in 4 MiB steps */

static uint32_t brk_base, brk_cur, brk_size;

static void report()
{
    if (mem_pr_flags & 0x08) _memLogPr("_brk\t\t: heap total %5lu K\n", (unsigned long)(brk_size / 1024));
}

static void *fail()
{
    errno = ENOMEM;
    return (void *)-1;
}

static uint64_t stepsOver(uint64_t n) { return (n + STEP - 1) / STEP * STEP; }

void *_sbrk(int increment)
{
    if (!brk_base) {
        void *p = platVmReserve(NULL, (size_t)STEP);
        if (!p) return fail();
        brk_base = brk_cur = (uint32_t)(uintptr_t)p;
        brk_size = (uint32_t)STEP;
        report();
    }
    if (increment == 0) return (void *)(uintptr_t)brk_cur;
    if (increment < 0) {
        uint32_t down = 0u - (uint32_t)increment;
        brk_cur = brk_cur - brk_base < down ? brk_base : brk_cur - down;
        return (void *)(uintptr_t)brk_cur;
    }
    uint64_t inc = (uint32_t)increment, end = (uint64_t)brk_base + brk_size, want = brk_cur + inc;
    if (want <= end) {
        if (platVmCommit((void *)(uintptr_t)brk_cur, (size_t)inc) != 0) return fail();
        uint32_t old = brk_cur;
        brk_cur += (uint32_t)inc;
        return (void *)(uintptr_t)old;
    }
    /* smallest multiple of 4 MiB that carries the region past the new break */
    uint64_t grow = (want - end) / STEP * STEP + STEP;
    if (end + grow <= 0x100000000ull && platVmReserve((void *)(uintptr_t)end, (size_t)grow)) {
        brk_size += (uint32_t)grow;
        report();
        if (platVmCommit((void *)(uintptr_t)brk_cur, (size_t)inc) != 0) return fail();
        uint32_t old = brk_cur;
        brk_cur += (uint32_t)inc;
        return (void *)(uintptr_t)old;
    }
    /* no room behind: a new region elsewhere; the rest of the old one is abandoned */
    if (grow < inc) grow += stepsOver(inc - grow);
    void *p = grow < 0x100000000ull ? platVmReserve(NULL, (size_t)grow) : NULL;
    if (!p) {
        report();
        return fail();
    }
    if (platVmCommit(p, (size_t)inc) != 0) {
        platVmRelease(p, (size_t)grow);
        report();
        return fail();
    }
    brk_base = (uint32_t)(uintptr_t)p;
    brk_cur = brk_base + (uint32_t)inc;
    brk_size = (uint32_t)grow;
    report();
    return p;
}
