/* The automatically collecting collector: collects before its heap grows when
   enough was allocated, clears dead stack, and has no extra byte and no areas.
   Its collections always run to completion. */
#include "runtime/gc/gc_internal.h"

/* The descriptor of COMP and LINK covers the whole object: without the extra
   byte the last word may hold a pointer. */
const gcCfgTy _gca_cfg = {
    .name = "gca", .extra = 0, .areas = 0, .autoGc = 1, .keepMarkStk = 1, .lowerOnGrowth = 1,
    .exclMemInfo = 0, .compDescr = 0, .smallMax = 2048,
};

gcStTy _gca_st = {.cfg = &_gca_cfg, .autoOn = 1, .expandOn = 1};

#define GC_PFX gca
#define GC_PFX_STR "gca"
#define GC_ST _gca_st
#include "runtime/gc/gc_inst.inc"

void gcaFullGc(void) { _gcFullGc(&_gca_st); }

int gcaSetAutoGc(int on)
{
    _gca_st.autoOn = on != 0;
    return !on;
}

/* Recorded for the command word; growth does not depend on it. */
int gcaHeapSetExpand(int on)
{
    _gca_st.expandOn = on != 0;
    return !on;
}

memMgrTy mem_gca_vars = {
    0x20, _gcaInit, _gcaSetCmd, GC_SLOTS, gcaFullGc, gcaAddRoots, _memDummyChk, GC_DUMMY_AREAS, _memDummyExit,
};

memMgrTy mem_dbg_gca_vars = {
    0x21, _gcaInit, _gcaSetCmd, GC_DBG_SLOTS, gcaFullGc, gcaAddRoots, _memDummyChk, GC_DUMMY_AREAS, _memDummyExit,
};
