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
   file's free list exactly; the file stays the record that is saved. A lookup
   keeps its path; _fmemIdxSet, _fmemIdxDel and _fmemIdxInsert act on the last
   lookup's findings, and only the first of them may follow it. */
typedef struct fmemIdxTy fmemIdxTy;

/* What a lookup found: the nearest block below, above, and the block itself. */
enum { FMEM_IDX_BEFORE, FMEM_IDX_AFTER, FMEM_IDX_HIT, FMEM_IDX_SLOTS };

/* A new empty index, or NULL. Its priv record releases it (fmapClose). */
fmemIdxTy *_fmemIdxNew(void);
fmapPrivTy *_fmemIdxPriv(fmemIdxTy *x);
fmemIdxTy *_fmemIdxOf(fmapPrivTy *priv);

/* Lookups. Near: the blocks around key (bit 1 one below, bit 2 one above). At:
   the block at key (1 when there is one) and the offset of the one below it.
   FirstFit: the lowest block of at least need bytes and the one below it. */
int _fmemIdxNear(fmemIdxTy *x, uint32_t key, uint32_t *before, uint32_t *beforeSize, uint32_t *after,
                 uint32_t *afterSize);
int _fmemIdxAt(fmemIdxTy *x, uint32_t key, uint32_t *size, uint32_t *beforeOff, int *hasBefore);
int _fmemIdxFirstFit(fmemIdxTy *x, uint32_t need, uint32_t *off, uint32_t *size, uint32_t *beforeOff,
                     int *hasBefore);

/* Changes after a lookup: a found block moved (with no other block passed) or
   resized; a found block taken out; a block added where Near looked for it (0,
   or -1 when memory runs out and nothing changed). */
void _fmemIdxSet(fmemIdxTy *x, int slot, uint32_t newOff, uint32_t newSize);
void _fmemIdxDel(fmemIdxTy *x, int slot);
int _fmemIdxInsert(fmemIdxTy *x, uint32_t off, uint32_t size);

/* Adds a block anywhere; 0, or -1. */
int _fmemIdxAdd(fmemIdxTy *x, uint32_t off, uint32_t size);

/* The heap behind the file-backed manager; NULL until memInit chose it and after exit. */
fmapTy *_fmmHeap(void);

#endif
