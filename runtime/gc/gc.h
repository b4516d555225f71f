/* The library's two conservative mark-and-sweep collectors: the plain one (gc*),
   which collects when asked, and the automatically collecting one (gca*), each with
   its own heap of 4096-byte segments, its descriptors and a debugging layer. */
#ifndef ORVEX_GC_H
#define ORVEX_GC_H

#include "runtime/orvex.h"
#include "runtime/mem/mem.h"

#include <stdio.h>

ORVEX_BEGIN_DECLS

/* Called for each object position by gcForAllSegObjs (with its further arguments)
   and gcLoadImage (args unused); a non-zero result stops gcForAllSegObjs. */
typedef int (*gcObjFnTy)(void *obj, int kind, int marked, uint32_t words, va_list args);

/* Results of gcLoadImage. */
enum { GC_IMG_OK = 0, GC_IMG_SHORT = 5, GC_IMG_NO_MEM = 12 };

/* Manager tables for the two collectors and their debugging variants; the gca pair shares init,
   command, collect and root entries and differs only in id (0x20, 0x21) and in which slot set it
   carries. */
extern memMgrTy mem_gc_vars, mem_dbg_gc_vars, mem_gca_vars, mem_dbg_gca_vars;

/* ---- the plain collector ---- */

void *gcAllocAtom(size_t size);
/* The NoGc kinds have odd numbers; their bytes are counted as uncollectable, and that count lowers
   how soon the automatic collector decides a collection is due. */
void *gcAllocAtomNoGc(size_t size);
void *gcAllocComp(size_t size);
void *gcAllocCompNoGc(size_t size);
void *gcAllocLink(size_t size);
void *gcAllocLinkNoGc(size_t size);
/* The low byte of kind selects the kind; a value of GC_KINDS or above gives NULL. MEM_KIND_LARGE
   places ATOM or COMP requests over one segment near the heap start. MEM_KIND_CLR zeroes the block
   only for the two ATOM kinds. */
void *gcAllocKind(size_t size, int kind);
/* Yields NULL when count times size exceeds the largest allowed request; otherwise allocates a
   COMP object of count times size bytes. */
void *gcCAlloc(size_t count, size_t size);
/* A NULL block allocates COMP; a pointer that is not the start of an object yields NULL. */
void *gcReAlloc(void *block, size_t size);
void gcFree(void *block);
/* 0 for NULL, -1 for an address inside no object, otherwise the object's rounded size, which can
   exceed the size asked for. */
int gcNBytes(void *block);
void *gcObjBase(const void *p);
uint32_t gcObjLen(const void *p);
uint32_t gcBytesToObjWords(size_t bytes);
uint32_t gcHeapNBytes(void);
uint32_t gcHeapTotalNBytes(void);
uint32_t gcUsedNBytes(void);
uint32_t gcHeapSetMaxLen(uint32_t bytes);
int gcHeapExpand(uint32_t bytes);
/* Calls fn once for each object position of the segment holding the address, giving each call its
   own copy of the extra arguments, and returns the first non-zero result. */
int gcForAllSegObjs(void *segment, gcObjFnTy fn, ...);
int _gcInit(void);
int _gcSetCmd(uint32_t cmd, void *p, void *q);
void gcDeGarb(void);
void gcAddRoots(void *start, void *end);
void gcClrRoots(void);
void gcPrRoots(void);
void gcPrAllSegs(void);
void gcPrObjNotSame(const void *p, const void *q);
int gcSaveImage(FILE *file);
int gcLoadImage(FILE *file, gcObjFnTy fn);
uint32_t gcLoadP(FILE *file);
void gcEndLoad(void);
/* Reuses a released slot before growing the table; index 0 is never returned, and -2 reports
   failure. */
int gcAreaCreate(void);
/* -1 only reads the current area; the previous area is returned. */
int gcAreaSet(int area);
void gcAreaFreeAll(int area);
void *gcAreaAlloc(int area, size_t size);
void *gcAreaReAlloc(int area, void *block, size_t size);
void gcAreaFree(int area, void *block);

void *_gcDbgAllocAtom(size_t size, const char *file, int line);
void *_gcDbgAllocAtomNoGc(size_t size, const char *file, int line);
void *_gcDbgAllocComp(size_t size, const char *file, int line);
void *_gcDbgAllocCompNoGc(size_t size, const char *file, int line);
void *_gcDbgAllocLink(size_t size, const char *file, int line);
void *_gcDbgAllocLinkNoGc(size_t size, const char *file, int line);
void *_gcDbgAllocKind(size_t size, int kind, const char *file, int line);
void *_gcDbgCAlloc(size_t count, size_t size, const char *file, int line);
void _gcDbgFree(void *block, const char *file, int line);
void *_gcDbgReAlloc(void *block, size_t size, const char *file, int line);
/* Both do nothing. */
void _gcDbgSetAddrOffs(void);
void _gcaDbgSetAddrOffs(void);

/* ---- the automatically collecting collector ---- */

void *gcaAllocAtom(size_t size);
void *gcaAllocAtomNoGc(size_t size);
void *gcaAllocComp(size_t size);
void *gcaAllocCompNoGc(size_t size);
void *gcaAllocLink(size_t size);
void *gcaAllocLinkNoGc(size_t size);
void *gcaAllocKind(size_t size, int kind);
void *gcaCAlloc(size_t count, size_t size);
void *gcaReAlloc(void *block, size_t size);
void gcaFree(void *block);
int gcaNBytes(void *block);
void *gcaObjBase(const void *p);
uint32_t gcaObjLen(const void *p);
uint32_t gcaBytesToObjWords(size_t bytes);
uint32_t gcaHeapNBytes(void);
uint32_t gcaHeapTotalNBytes(void);
uint32_t gcaUsedNBytes(void);
uint32_t gcaHeapSetMaxLen(uint32_t bytes);
int gcaHeapExpand(uint32_t bytes);
int gcaForAllSegObjs(void *segment, gcObjFnTy fn, ...);
int _gcaInit(void);
/* The bits 0x01, 0x02, 0x04 and 0x08 act only on the automatic collector; 0x20 switches info
   printing off. */
int _gcaSetCmd(uint32_t cmd, void *p, void *q);
void gcaFullGc(void);
void gcaAddRoots(void *start, void *end);
void gcaClrRoots(void);
void gcaPrRoots(void);
void gcaPrAllSegs(void);
void gcaPrObjNotSame(const void *p, const void *q);
int gcaSaveImage(FILE *file);
int gcaLoadImage(FILE *file, gcObjFnTy fn);
uint32_t gcaLoadP(FILE *file);
void gcaEndLoad(void);
/* Returns non-zero when automatic collection is switched off. */
int gcaSetAutoGc(int on);
int gcaHeapSetExpand(int on);

void *_gcaDbgAllocAtom(size_t size, const char *file, int line);
void *_gcaDbgAllocAtomNoGc(size_t size, const char *file, int line);
void *_gcaDbgAllocComp(size_t size, const char *file, int line);
void *_gcaDbgAllocCompNoGc(size_t size, const char *file, int line);
void *_gcaDbgAllocLink(size_t size, const char *file, int line);
void *_gcaDbgAllocLinkNoGc(size_t size, const char *file, int line);
void *_gcaDbgAllocKind(size_t size, int kind, const char *file, int line);
void *_gcaDbgCAlloc(size_t count, size_t size, const char *file, int line);
void _gcaDbgFree(void *block, const char *file, int line);
void *_gcaDbgReAlloc(void *block, size_t size, const char *file, int line);

ORVEX_END_DECLS

#endif
