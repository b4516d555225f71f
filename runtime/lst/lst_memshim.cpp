// Interim allocation family over the C heap, used until the memory module
// lands; weak, so the real definitions take over. Remove then.
#include "runtime/mem/mem.h"
#include "runtime/exc/exc.h"

#include <stdlib.h>
#include <string.h>

#define WEAK __attribute__((weak))

extern "C" {
WEAK void *_memAlloc(size_t size) { return malloc(size ? size : 1); }
WEAK void *_memAllocAtom(size_t size) { return malloc(size ? size : 1); }
WEAK void *_memAllocClr(size_t size) { return calloc(1, size ? size : 1); }
WEAK void *_memReAlloc(void *block, size_t size) { return realloc(block, size ? size : 1); }
WEAK void _memFree(void *block) { free(block); }
static void *chk(void *p)
{
    if (!p) _excRaise(-2);
    return p;
}
WEAK void *memAlloc(size_t size) { return chk(_memAlloc(size)); }
WEAK void *memAllocAtom(size_t size) { return chk(_memAllocAtom(size)); }
WEAK void *memAllocClr(size_t size) { return chk(_memAllocClr(size)); }
WEAK void *memReAlloc(void *block, size_t size) { return chk(_memReAlloc(block, size)); }
WEAK void memFreeP(void *var)
{
    void **v = (void **)var;
    _memFree(*v);
    *v = NULL;
}
}
