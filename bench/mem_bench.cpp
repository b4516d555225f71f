// Allocation patterns through the standard, block and system managers beside glibc malloc.
#include "bench/alloc_patterns.h"
#include "runtime/mem/mem.h"

int main()
{
    using bench::AllocPatterns;
    // Each row names one manager and gives its allocate, resize and free entry points, so every
    // pattern runs unchanged through glibc and the three managers.
    const bench::AllocOps ops[] = {
        {"glibc malloc", malloc, realloc, free},
        {"mem_std_vars", mem_std_vars.Alloc, mem_std_vars.ReAlloc, mem_std_vars.Free},
        {"mem_blk_vars", mem_blk_vars.Alloc, mem_blk_vars.ReAlloc, mem_blk_vars.Free},
        {"mem_sys_vars", mem_sys_vars.Alloc, mem_sys_vars.ReAlloc, mem_sys_vars.Free},
    };
    const AllocPatterns::Pattern pats[] = {
        {"small fixed (32 bytes)", &AllocPatterns::smallFixed},
        {"mixed sizes (8..2048)", &AllocPatterns::mixed},
        {"realloc growth (to 64 KiB)", &AllocPatterns::reallocGrowth},
    };
    static AllocPatterns patterns({400, 0, 300, 2000000});
    // The counts 3 and 4 must match the lengths of pats and ops, because report receives bare
    // arrays and has no other way to know their sizes.
    patterns.report(pats, 3, ops, 4);
    return 0;
}
