/* Memory-file heap: a first-fit heap of blocks named by their offsets inside a
   mapped file ("QZFM"), saved by closing the file and opened again later, with
   one root record; and the memory manager mem_fmm_vars that keeps such a heap in
   a temporary file. */
#ifndef FMEM_H
#define FMEM_H

#include "runtime/fmap/fmap.h"
#include "runtime/mem/mem.h"

ORVEX_BEGIN_DECLS

/* The file: a 32-byte header, then blocks up to FMEM_END. */
enum {
    FMEM_MAGIC = 0x4D465A51,        /* "QZFM" */
    FMEM_VERSION = 0x0101,
    FMEM_HDR = 32,                  /* first block */
    FMEM_NEW_LEN = 40,              /* a new heap: the header and the tail's header */
    FMEM_CHK_BAD = 8                /* fmemChk: the heap is damaged */
};
#define FMEM_END 0x40000000u        /* the tail block stretches to here */
#define FMEM_FAIL 0xFFFFFFFFu       /* offset result of a failure */

/* Header offsets. */
enum {
    FMEM_O_MAGIC = 0, FMEM_O_VERSION = 4, FMEM_O_USED = 8, FMEM_O_FREE = 12, FMEM_O_POS = 16,
    FMEM_O_ROOT = 20, FMEM_O_ROOT_LEN = 24
};

/* A block: a size word (bytes with itself, a multiple of 4, at least 8; bit 0
   set while used), then the data (used) or the next free block's offset (free). */
#define FMEM_USED_BIT 1u

fmapTy *fmemCreate(fmapTy *rec, const char *name, uint32_t initLen, uint32_t step, int arg);
fmapTy *fmemOpen(fmapTy *rec, const char *name);
fmapTy *fmemAppend(fmapTy *rec, const char *name, uint32_t step, int arg);
void fmemClose(fmapTy *rec);

/* Blocks, by data offset; FMEM_FAIL on failure. */
uint32_t fmemAlloc(fmapTy *rec, uint32_t n);
void fmemFree(fmapTy *rec, uint32_t offset);
uint32_t fmemReAlloc(fmapTy *rec, uint32_t offset, uint32_t n);
uint32_t fmemStrAlloc(fmapTy *rec, const char *text);
/* offset 1: a new block of n bytes. */
uint32_t fmemWrRec(fmapTy *rec, uint32_t offset, const void *src, uint32_t n);
uint32_t fmemRdRec(fmapTy *rec, uint32_t offset, void *dst, uint32_t n);

/* The root record. */
uint32_t fmemSysWr(fmapTy *rec, const void *src, uint32_t n);
int fmemSysRd(fmapTy *rec, void *dst);
uint32_t fmemSysLen(fmapTy *rec);

char *fmemName(fmapTy *rec);

/* 0 for a sound heap, FMEM_CHK_BAD for a damaged one, FMAP_E_UNMAPPED without a view. */
int fmemChk(fmapTy *rec);

/* The file-backed memory manager: its descriptor and operations. */
extern memMgrTy mem_fmm_vars;
int _memFmmInit(void);
void *_memFmmAlloc(size_t size);
void *_memFmmCAlloc(size_t count, size_t size);
void *_memFmmReAlloc(void *block, size_t size);
void _memFmmFree(void *block);
void *_memFmmAllocKind(size_t size, int kind);
void *_memDbgFmmAlloc(size_t size, const char *file, int line);
void *_memDbgFmmCAlloc(size_t count, size_t size, const char *file, int line);
void *_memDbgFmmAllocKind(size_t size, int kind, const char *file, int line);
void *_memDbgFmmReAlloc(void *block, size_t size, const char *file, int line);
void _memDbgFmmFree(void *block, const char *file, int line);

ORVEX_END_DECLS

#endif
