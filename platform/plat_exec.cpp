/*
 * Hands out readable, writable and executable anonymous mappings whose end lies at or below
 * PLAT_EXEC_LIMIT. platExecAlloc first lets the kernel choose a place and keeps it when it is low
 * enough. Otherwise it probes fixed addresses one kStep apart, beginning where the last successful
 * probe left off. platExecFree unmaps the page-rounded size. platExecProtect restores full access
 * on the whole pages that cover a range.
 */
#include "platform/plat_exec.h"

#include <errno.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef MAP_FIXED_NOREPLACE
// Defined here when the headers lack it; a kernel that ignores the bit treats the address only as
// a hint, and tryMap checks for that.
#define MAP_FIXED_NOREPLACE 0x100000
#endif

static const int kProt = PROT_READ | PROT_WRITE | PROT_EXEC;
static const uintptr_t kFirstHint = 0x10000000u;  /* above the usual program image */
static const uintptr_t kStep = 0x00100000u;
// The next fixed-address search starts here and moves past each block it places, so later searches
// skip space already used.
static uintptr_t s_nextHint = kFirstHint;

static size_t pageRound(size_t n)
{
    size_t pg = (size_t)sysconf(_SC_PAGESIZE);
    // Rounds up to a whole number of pages, since the page size is a power of two; with 4096-byte
    // pages, 100 becomes 4096 and 4097 becomes 8192.
    return (n + pg - 1) & ~(pg - 1);
}

static bool below(void *p, size_t len)
{
    uintptr_t a = (uintptr_t)p;
    // The first test rejects an end that wraps past the top of the address space; the end is
    // exclusive, so it may equal the limit.
    return a + len > a && a + len <= PLAT_EXEC_LIMIT;
}

/* One try at addr (0: anywhere); the mapping when it lies below the limit. */
static void *tryMap(uintptr_t addr, size_t len)
{
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | (addr ? MAP_FIXED_NOREPLACE : 0);
    void *p = mmap((void *)addr, len, kProt, flags, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    /* Kernels without MAP_FIXED_NOREPLACE take the address as a hint only. */
    if ((addr && (uintptr_t)p != addr) || !below(p, len)) {
        munmap(p, len);
        return nullptr;
    }
    return p;
}

void *platExecAlloc(size_t size)
{
    if (size == 0 || size > PLAT_EXEC_LIMIT / 2)
        return nullptr;
    size_t len = pageRound(size);
    if (void *p = tryMap(0, len))
        return p;
    /* Walk the low half from where the last search ended, wrapping once. */
    uintptr_t start = s_nextHint;
    for (int pass = 0; pass < 2; pass++) {
        // The first pass runs from the hint to the limit and the second from kStep back up to the
        // hint, so each step-aligned address is tried at most once.
        uintptr_t a = pass ? kStep : start;
        uintptr_t end = pass ? start : PLAT_EXEC_LIMIT;
        for (; a + len <= end && a + len > a; a += kStep) {
            if (void *p = tryMap(a, len)) {
                // Block end rounded up to a step: a 0x3000-byte block at 0x10000000 moves the hint
                // to 0x10100000.
                s_nextHint = (a + len + kStep - 1) & ~(kStep - 1);
                return p;
            }
        }
    }
    return nullptr;
}

int platExecFree(void *block, size_t size)
{
    if (!block)
        return 0;
    return munmap(block, pageRound(size)) == 0 ? 0 : -1;
}

int platExecProtect(void *p, size_t size)
{
    size_t pg = (size_t)sysconf(_SC_PAGESIZE);
    uintptr_t a = (uintptr_t)p & ~(pg - 1);
    // Spans from the page start to the region's end: p at page offset 4100 with size 10 gives 14
    // bytes from 4096, which is one page.
    size_t len = pageRound((uintptr_t)p + size - a);
    return mprotect((void *)a, len, kProt) == 0 ? 0 : -1;
}
