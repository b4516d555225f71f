/* The plain collector: collects when asked, keeps an extra byte per object and
   shares the standard manager's areas. */
#include "runtime/gc/gc_internal.h"

// The compound kinds' descriptor is -4 plus the object size, so they scan all but their last word:
// 16 of 20 bytes for 5-word objects. Requests up to 2047 bytes go through the size map. No
// collection runs on its own, and the mark stack is freed after each collection.
const gcCfgTy _gc_cfg = {
    .name = "gc", .extra = 1, .areas = 1, .autoGc = 0, .keepMarkStk = 0, .lowerOnGrowth = 0,
    .exclMemInfo = 1, .compDescr = -4, .smallMax = 2047,
};

gcStTy _gc_st = {.cfg = &_gc_cfg};

#define GC_PFX gc
#define GC_PFX_STR "gc"
#define GC_ST _gc_st
#include "runtime/gc/gc_inst.inc"

// Each full collection of the plain collector goes through this entry, which is also the one the
// manager tables name.
void gcDeGarb(void) { _gcFullGc(&_gc_st); }

int gcAreaCreate(void) { return _gcAreaCreate(&_gc_st); }
int gcAreaSet(int area) { return _gcAreaSet(&_gc_st, area); }
void gcAreaFreeAll(int area) { _gcAreaFreeAll(&_gc_st, area); }
void *gcAreaAlloc(int area, size_t size) { return _gcAreaAlloc(&_gc_st, area, size); }
void *gcAreaReAlloc(int area, void *block, size_t size) { return _gcAreaReAlloc(&_gc_st, area, block, size); }
void gcAreaFree(int area, void *block) { _gcAreaFree(&_gc_st, area, block); }

memMgrTy mem_gc_vars = {
    0x10, _gcInit, _gcSetCmd, GC_SLOTS, gcDeGarb, gcAddRoots, _memDummyChk,
    gcAreaCreate, gcAreaSet, gcAreaFreeAll, gcAreaAlloc, gcAreaReAlloc, gcAreaFree, gcNBytes, _memDummyExit,
};

memMgrTy mem_dbg_gc_vars = {
    0x11, _gcInit, _gcSetCmd, GC_DBG_SLOTS, gcDeGarb, gcAddRoots, _memDummyChk, GC_DUMMY_AREAS, _memDummyExit,
};
