/* Inside the mapped-file module: growth without a raise, placing a view in a
   reserved range, and the platform's error numbers as library codes. */
#ifndef FMAP_INTERNAL_H
#define FMAP_INTERNAL_H

#include "runtime/fmap/fmap.h"

/* The opening of fmapOpen (how PLAT_MAP_READ), fmapCreate (PLAT_MAP_CREATE,
   mapping len bytes) and fmapAppend (PLAT_MAP_UPDATE, mapping the size + step):
   the record, or NULL with *code set and nothing raised or left open. */
fmapTy *_fmapOpenCode(fmapTy *rec, const char *name, int how, uint32_t len, uint32_t step, int *code);

/* Makes the view reach end (growing by at least the growth step); 0, or the
   code, not raised. The view may move. */
int _fmapReach(fmapTy *rec, uint32_t end);

/* Maps the view of an open record again at base, the start of a range from
   platMapReserve, where later growth keeps it; 0, or the code, not raised. */
int _fmapPlace(fmapTy *rec, void *base);

/* The library code of a platform error number (FMAP_E_UNKNOWN for none). */
int _fmapErrCode(int err);

/* The free blocks of a writable memory-file heap, by offset, in process memory:
   a treap whose nodes know the largest block below them, so that the first fit,
   the neighbours of a block and the changes stay logarithmic. It mirrors the
   file's free list exactly; the file stays the record that is saved. */
typedef struct fmemIdxTy fmemIdxTy;

/* A new empty index, or NULL. Its priv record releases it (fmapClose). */
fmemIdxTy *_fmemIdxNew(void);
/* Adds a free block; 0, or -1 when memory runs out (nothing changed). */
int _fmemIdxAdd(fmemIdxTy *x, uint32_t off, uint32_t size);
void _fmemIdxDel(fmemIdxTy *x, uint32_t off);
/* Moves the block at off to newOff with newSize; no other block may lie between. */
void _fmemIdxSet(fmemIdxTy *x, uint32_t off, uint32_t newOff, uint32_t newSize);
/* Lookups: 1 when found, with *off and *size set. */
int _fmemIdxFirstFit(fmemIdxTy *x, uint32_t need, uint32_t *off, uint32_t *size);
int _fmemIdxBefore(fmemIdxTy *x, uint32_t at, uint32_t *off, uint32_t *size);
int _fmemIdxAfter(fmemIdxTy *x, uint32_t at, uint32_t *off, uint32_t *size);
int _fmemIdxAt(fmemIdxTy *x, uint32_t at, uint32_t *size);
fmapPrivTy *_fmemIdxPriv(fmemIdxTy *x);
fmemIdxTy *_fmemIdxOf(fmapPrivTy *priv);

/* The heap behind the file-backed manager; NULL until memInit chose it and after exit. */
fmapTy *_fmmHeap(void);

#endif
