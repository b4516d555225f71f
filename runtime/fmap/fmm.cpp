/* The file-backed memory manager: a memory-file heap in a temporary file whose view
   sits at the start of an address range reserved up front, so that it never
   moves while the file grows and block addresses stay valid. */
#include "runtime/fmap/fmem.h"
#include "runtime/fmap/fmap_internal.h"
#include "runtime/io/io.h"
#include "platform/plat_file.h"
#include "platform/plat_map.h"
#include "platform/plat_proc.h"

#include <stdlib.h>
#include <string.h>

enum {
    FMM_INIT_LEN = 0x400000,    /* 4 MiB */
    FMM_STEP = 0x100000,        /* 1 MiB */
    FMM_MIN_SPAN = 0x1000000    /* the least address range worth a heap: 16 MiB */
};

static fmapTy fmm_heap;
static fmapTy *fmm;                 /* &fmm_heap while the heap lives */
static memMgrTy fmm_saved;          /* the manager that was current before */
static char *fmm_name;              /* the temporary file (C runtime's memory) */
static void *fmm_span;              /* the reserved range */

fmapTy *_fmmHeap(void) { return fmm; }

static void fmmExit(void)
{
    if (!fmm)
        return;
    memcpy(&mem_vars, &fmm_saved, sizeof mem_vars);
    fmemClose(fmm);
    fmm = NULL;
    platRemove(fmm_name);
    free(fmm_name);
    fmm_name = NULL;
    platMapRelease(fmm_span);
    fmm_span = NULL;
}

int _memFmmInit(void)
{
    if (fmm)
        return 0;
    memcpy(&fmm_saved, &mem_vars, sizeof fmm_saved);
    /* the whole heap's range when the address space has room, else less; below
       2 GiB before anywhere else */
    uint32_t span = FMEM_END;
    int low = 1;
    while (!(fmm_span = platMapReserve(span, low))) {
        if (span > FMM_MIN_SPAN)
            span /= 2;
        else if (low)
            low = 0, span = FMEM_END;
        else
            break;
    }
    if (!fmm_span || !(fmm_name = platMapTempName(ioTmpDir(NULL), "fmm"))) {
        if (fmm_span)
            platMapRelease(fmm_span);
        fmm_span = NULL;
        return -1;
    }
    if (!fmemCreate(&fmm_heap, fmm_name, FMM_INIT_LEN, FMM_STEP, 0) || _fmapPlace(&fmm_heap, fmm_span) != 0) {
        if (fmm_heap.fd >= 0 && fmm_heap.name)
            fmemClose(&fmm_heap);
        platRemove(fmm_name);
        free(fmm_name);
        fmm_name = NULL;
        platMapRelease(fmm_span);
        fmm_span = NULL;
        return -1;
    }
    fmm = &fmm_heap;
    static bool registered;
    if (!registered)
        registered = platAtExit(fmmExit) == 0;
    return 0;
}

/* Blocks are the view's addresses of the heap's data offsets. */
static void *addr(uint32_t off) { return off == FMEM_FAIL ? NULL : fmm->view + off; }

static uint32_t offOf(void *block)
{
    uintptr_t p = (uintptr_t)block, base = (uintptr_t)fmm->view;
    return p > base && p - base < fmm->used ? (uint32_t)(p - base) : FMEM_FAIL;
}

void *_memFmmAlloc(size_t size)
{
    if (!fmm || size > 0xFFFFFFFFu)
        return NULL;
    return addr(fmemAlloc(fmm, (uint32_t)size));
}

void *_memFmmCAlloc(size_t count, size_t size)
{
    if (size && count > 0xFFFFFFFFu / size)
        return NULL;
    void *p = _memFmmAlloc(count * size);
    if (p)
        memset(p, 0, count * size);
    return p;
}

void *_memFmmAllocKind(size_t size, int kind)
{
    void *p = _memFmmAlloc(size);
    if (p && (kind & MEM_KIND_CLR))
        memset(p, 0, size);
    return p;
}

void *_memFmmReAlloc(void *block, size_t size)
{
    if (!block)
        return _memFmmAlloc(size);
    if (!fmm || size > 0xFFFFFFFFu)
        return NULL;
    uint32_t off = offOf(block);
    if (off == FMEM_FAIL)
        return NULL;
    return addr(fmemReAlloc(fmm, off, (uint32_t)size));
}

void _memFmmFree(void *block)
{
    if (!block || !fmm)
        return;
    uint32_t off = offOf(block);
    if (off != FMEM_FAIL)
        fmemFree(fmm, off);
}

void *_memDbgFmmAlloc(size_t size, const char *, int) { return _memFmmAlloc(size); }
void *_memDbgFmmCAlloc(size_t count, size_t size, const char *, int) { return _memFmmCAlloc(count, size); }
void *_memDbgFmmAllocKind(size_t size, int kind, const char *, int) { return _memFmmAllocKind(size, kind); }
void *_memDbgFmmReAlloc(void *block, size_t size, const char *, int) { return _memFmmReAlloc(block, size); }
void _memDbgFmmFree(void *block, const char *, int) { _memFmmFree(block); }

memMgrTy mem_fmm_vars = {
    0x80, _memFmmInit, _memFmmSetCmd, _memFmmAlloc, _memFmmCAlloc, _memFmmReAlloc,
    _memFmmFree, _memFmmAlloc, _memFmmAlloc, _memFmmAlloc, _memFmmAllocKind, _memFmmDeGarb,
    _memDummyAddRoots, _memFmmChk, _memDummyAreaCreate, _memDummyAreaSet, _memDummyAreaFreeAll,
    _memDummyAreaAlloc, _memDummyAreaReAlloc, _memDummyAreaFree, _memDummyNBytes, _memDummyExit,
};
