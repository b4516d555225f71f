/* The Boehm-Demers-Weiser collector (libgc, a dependency) as a memory manager:
   its entry points under the library's gcb names, its switches and the
   descriptor mem_gcb_vars. */
#ifndef GCB_H
#define GCB_H

#include "runtime/orvex.h"
#include "runtime/mem/mem.h"

ORVEX_BEGIN_DECLS

extern memMgrTy mem_gcb_vars;

/* The collector's switches, applied before every allocation and collection:
   do not grow the heap, do not collect, keep its warnings out of "gcb.log". */
extern int gcb_heap_dont_expand, gcb_dont_degarb, gcb_quiet;

int _gcbInit(void);
int _gcbSetCmd(uint32_t cmd, void *p, void *q);
void *gcbAllocComp(size_t size);
void *gcbCAlloc(size_t count, size_t size);
void *gcbReAlloc(void *block, size_t size);
void gcbFree(void *block);
void *gcbAllocAtom(size_t size);
void *gcbAllocCompNoGc(size_t size);
void *gcbAllocAtomNoGc(size_t size);
void *gcbAllocKind(size_t size, int kind);
void *gcbAllocAtomLarge(size_t size);
void *gcbAllocCompLarge(size_t size);
void *gcbAllocGen(size_t size, int kind);     /* kind: one of the collector's own kind numbers */
void gcbFullGc(void);
void gcbAddRoots(void *low, void *high);
void gcbClrRoots(void);
void *_gcbDbgAllocComp(size_t size, const char *file, int line);
void *_gcbDbgCAlloc(size_t count, size_t size, const char *file, int line);
void _gcbDbgSetAddrOffs(void);

ORVEX_END_DECLS

#endif
