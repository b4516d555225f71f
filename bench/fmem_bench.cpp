// Allocation patterns through the memory-file heap (the file-backed manager's
// operations) beside glibc malloc.
#include "bench/alloc_patterns.h"
#include "runtime/fmap/fmem.h"

int main()
{
    using bench::AllocPatterns;
    // the manager's heap without making it current: its operations are called directly
    if (_memFmmInit() != 0) {
        std::fprintf(stderr, "fmem_bench: cannot create the heap file\n");
        return 1;
    }
    const bench::AllocOps ops[] = {
        {"glibc malloc", malloc, realloc, free},
        {"mem_fmm_vars", _memFmmAlloc, _memFmmReAlloc, _memFmmFree},
    };
    const AllocPatterns::Pattern pats[] = {
        {"small fixed (32 bytes)", &AllocPatterns::smallFixed},
        {"lifo (8..263)", &AllocPatterns::lifo},
        {"mixed sizes (8..2048)", &AllocPatterns::mixed},
        {"realloc growth (to 64 KiB)", &AllocPatterns::reallocGrowth},
    };
    static AllocPatterns patterns({100, 100, 60, 400000});
    patterns.report(pats, 4, ops, 2);
    return 0;
}
