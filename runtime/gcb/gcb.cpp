/* The adapter of libgc: most operations are its entry points; the allocation by
   object kind, the zeroing ones and the command word are the adapter's own. */
#include "runtime/gcb/gcb.h"
#include "platform/plat_file.h"

#include <gc/gc.h>
#include <gc/gc_mark.h>

#include <stdio.h>
#include <string.h>

int gcb_heap_dont_expand, gcb_dont_degarb, gcb_quiet;

/* libgc's kinds that exist from its start: pointer-free, normal, uncollectable,
   pointer-free uncollectable. */
enum { GCB_LIBGC_KINDS = 4 };

static const size_t MAX_REQUEST = 0x7F000000u;

/* The collector's warnings: appended to "gcb.log" unless gcb_quiet. */
static void GC_CALLBACK warn(char *msg, GC_word arg)
{
    if (gcb_quiet) return;
    char text[512];
    snprintf(text, sizeof text, msg, (unsigned long)arg);
    FILE *f = platFOpen("gcb.log", "a");
    if (!f) return;
    fputs(text, f);
    platFClose(f);
}

/* The switches as the client last set them. */
static inline void apply(void)
{
    static int ready;
    if (!ready) {
        ready = 1;
        GC_set_warn_proc(warn);
    }
    GC_set_dont_expand(gcb_heap_dont_expand);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    GC_dont_gc = gcb_dont_degarb;
#pragma GCC diagnostic pop
}

int _gcbInit(void)
{
    apply();
    GC_init();
    return 0;
}

int _gcbSetCmd(uint32_t cmd, void *p, void *q)
{
    if (cmd & 0x01) gcb_heap_dont_expand = 0;
    if (cmd & 0x02) gcb_heap_dont_expand = 1;
    if (cmd & 0x04) gcb_dont_degarb = 0;
    if (cmd & 0x08) gcb_dont_degarb = 1;
    if (cmd & 0x10) gcb_quiet = 0;
    if (cmd & 0x20) gcb_quiet = 1;
    apply();
    if (cmd & 0x100) gcbClrRoots();
    if (cmd & 0x40) return 0;
    if (cmd & 0x80) gcbAddRoots(p, q);
    return 0;
}

void *gcbAllocComp(size_t size)
{
    apply();
    return GC_malloc(size);
}

void *gcbCAlloc(size_t count, size_t size)
{
    if (size && count > MAX_REQUEST / size) return NULL;
    apply();
    return GC_malloc(count * size);     /* cleared by the collector */
}

void *gcbReAlloc(void *block, size_t size)
{
    apply();
    return GC_realloc(block, size);
}

void gcbFree(void *block) { GC_free(block); }

void *gcbAllocAtom(size_t size)
{
    apply();
    return GC_malloc_atomic(size);
}

void *gcbAllocCompNoGc(size_t size)
{
    apply();
    return GC_malloc_uncollectable(size);
}

void *gcbAllocAtomNoGc(size_t size)
{
    apply();
    return GC_malloc_atomic_uncollectable(size);
}

void *gcbAllocAtomLarge(size_t size)
{
    apply();
    return GC_malloc_atomic_ignore_off_page(size);
}

void *gcbAllocCompLarge(size_t size)
{
    apply();
    return GC_malloc_ignore_off_page(size);
}

void *gcbAllocGen(size_t size, int kind)
{
    /* a kind the collector never made would index past its kind table */
    if (kind < 0 || kind >= GCB_LIBGC_KINDS) return NULL;
    apply();
    return GC_generic_malloc(size, kind);
}

void *gcbAllocKind(size_t size, int kind)
{
    int large = kind & MEM_KIND_LARGE;
    void *p;
    switch (kind & 0xFF) {
    case MEM_ATOM: p = large ? gcbAllocAtomLarge(size) : gcbAllocAtom(size); break;
    case MEM_ATOM_NO_GC: p = gcbAllocAtomNoGc(size); break;
    case MEM_COMP: return large ? gcbAllocCompLarge(size) : gcbAllocComp(size);
    case MEM_COMP_NO_GC:
    case MEM_LINK_NO_GC: return gcbAllocCompNoGc(size);
    case MEM_LINK: return gcbAllocComp(size);
    default: return gcbAllocGen(size, kind & 0xFF);
    }
    if (p && (kind & MEM_KIND_CLR)) memset(p, 0, size);
    return p;
}

void gcbFullGc(void)
{
    apply();
    GC_gcollect();
}

void gcbAddRoots(void *low, void *high)
{
    if ((uintptr_t)low < (uintptr_t)high) GC_add_roots(low, high);
}

void gcbClrRoots(void) { GC_clear_roots(); }

void *_gcbDbgAllocComp(size_t size, const char *file, int line)
{
    apply();
    return GC_debug_malloc(size, file, line);
}

void *_gcbDbgCAlloc(size_t count, size_t size, const char *file, int line)
{
    if (size && count > MAX_REQUEST / size) return NULL;
    return _gcbDbgAllocComp(count * size, file, line);
}

/* Kept for callers of the original interface: there is nothing to set. */
void _gcbDbgSetAddrOffs(void) {}

memMgrTy mem_gcb_vars = {
    0x40, _gcbInit, _gcbSetCmd, gcbAllocComp, gcbCAlloc, gcbReAlloc, gcbFree, gcbAllocAtom, gcbAllocCompNoGc,
    gcbAllocAtomNoGc, gcbAllocKind, gcbFullGc, gcbAddRoots, _memDummyChk, _memDummyAreaCreate, _memDummyAreaSet,
    _memDummyAreaFreeAll, _memDummyAreaAlloc, _memDummyAreaReAlloc, _memDummyAreaFree, _memDummyNBytes,
    _memDummyExit,
};
