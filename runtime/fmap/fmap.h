/* Mapped files: a disk file seen through one view that grows when a write passes
   its end and is cut to the used length on close; lists kept in a file; text
   replacement from file to file; and the record stream fm over the same record. */
#ifndef FMAP_H
#define FMAP_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* Codes of the module (raised and returned). */
enum {
    FMAP_E_NO_MEM = -2,         /* no memory */
    FMAP_E_NONE = -4,           /* nothing found (no replacement made) */
    FMAP_E_DATA = -5,           /* damaged or foreign heap file */
    FMAP_E_OPEN = -17,          /* cannot open the file */
    FMAP_E_CREATE = -18,        /* cannot create the file */
    FMAP_E_EOF = -21,           /* read past the mapped length */
    FMAP_E_FULL = -25,          /* disk full */
    FMAP_E_DENIED = -28,        /* the heap is read-only */
    FMAP_E_RANGE = -62,         /* offset and length beyond 4 GiB */
    FMAP_E_ARG = -63,           /* bad argument */
    FMAP_E_UNMAPPED = -66,      /* the record has no view */
    FMAP_E_UNKNOWN = -252       /* the platform gave no reason */
};

/* Flag bits of fmapTy.flags. */
enum {
    FMAP_F_OWNED = 0x400000,    /* the record was allocated by the open call */
    FMAP_F_WRITABLE = 0x800000
};

/* The library's own extension of an open record: released by fmapClose. */
typedef struct fmapPrivTy {
    void (*release)(struct fmapPrivTy *priv);
} fmapPrivTy;

/* A mapped file (60 bytes). Words 4-11 form a 32-byte block that a memory-file
   heap overlays with the copy of its header: used and pos stay the file's. */
typedef struct fmapTy {
    fmapPrivTy *priv;       /* the library's own (free-block index of a heap); NULL none */
    char *name;             /* copy of the file name, owned */
    uint32_t flags;         /* FMAP_F_* */
    int32_t fd;             /* the open file; -1 none */
    uint32_t hdrMagic;      /* heap header: magic */
    uint32_t hdrVersion;    /* heap header: version */
    uint32_t used;          /* end of the furthest write (writable); the file size (read-only) */
    uint32_t hdrFree;       /* heap header: first free block (the live word is in the view) */
    uint32_t pos;           /* position after the last access */
    uint32_t hdrRootOff;    /* heap header: root record's offset */
    uint32_t hdrRootLen;    /* heap header: root record's length */
    uint32_t hdrResv;       /* heap header: 0 */
    uint8_t *view;          /* base of the view; NULL = not mapped (mapped is 0 then) */
    uint32_t mapped;        /* bytes the view covers */
    uint32_t step;          /* least growth of a writable view */
} ORVEX_PACKED fmapTy;

#ifdef __cplusplus
static_assert(sizeof(fmapTy) == 60, "fmapTy is 60 bytes");
static_assert(__builtin_offsetof(fmapTy, hdrMagic) == 16 && __builtin_offsetof(fmapTy, used) == 24 &&
                  __builtin_offsetof(fmapTy, pos) == 32 && __builtin_offsetof(fmapTy, view) == 48,
              "fmapTy layout");
#endif

/* Offset meaning "the current position". */
#define FMAP_POS 0xFFFFFFFFu

/* Opening: rec NULL allocates the record. NULL on failure (raised). */
fmapTy *fmapOpen(fmapTy *rec, const char *name);
fmapTy *fmapCreate(fmapTy *rec, const char *name, uint32_t initLen, uint32_t step, int unused);
fmapTy *fmapAppend(fmapTy *rec, const char *name, uint32_t step, int unused);
/* Unmaps, cuts a writable file to length (0: the used length), closes. */
void fmapClose(fmapTy *rec, uint32_t length);

/* Maps mapped + extra bytes afresh (the view may move); 0, or the code raised. */
int fmapChgLen(fmapTy *rec, uint32_t extra);

/* Access; offset FMAP_POS = the position. */
int fmapRdRec(fmapTy *rec, uint32_t offset, void *dst, uint32_t n);
uint8_t fmapRdByte(fmapTy *rec, uint32_t offset);
uint32_t fmapRdWo32(fmapTy *rec, uint32_t offset);
int _fmapRdByte(fmapTy *rec, uint32_t offset, uint8_t *out);
int _fmapRdWo16(fmapTy *rec, uint32_t offset, uint16_t *out);
int _fmapRdWo32(fmapTy *rec, uint32_t offset, uint32_t *out);
int fmapWrRec(fmapTy *rec, uint32_t offset, const void *src, uint32_t n);
int fmapWrByte(fmapTy *rec, uint32_t offset, int value);
int fmapWrWo32(fmapTy *rec, uint32_t offset, uint32_t value);
int _fmapWrByte(fmapTy *rec, uint32_t offset, int value);
int _fmapWrWo16(fmapTy *rec, uint32_t offset, uint32_t value);
int _fmapWrWo32(fmapTy *rec, uint32_t offset, uint32_t value);
/* Makes [offset, offset + n) part of the file without writing; FMAP_POS = the used length. */
int fmapUpdate(fmapTy *rec, uint32_t offset, uint32_t n);

void *fmapBase(fmapTy *rec);
uint32_t fmapLen(fmapTy *rec);
char *fmapName(fmapTy *rec);

/* Lists in a file: a node is an offset whose first word links the next (0 ends);
   head is the offset of the list's head word. (uint32_t)-1 after a raised error. */
uint32_t fmapLstIns(fmapTy *rec, uint32_t head, uint32_t node);
uint32_t fmapLstDel(fmapTy *rec, uint32_t head, uint32_t node);

/* Copies src to dst replacing every pattern (NULL-ended array) by its replacement
   (NULL = empty); each pattern's pass works on the previous pass's output.
   0 when something was replaced, FMAP_E_NONE when nothing, else a code. */
int fmapRplTxtAll(const char *dst, const char *src, const char *const *patterns,
                  const char *const *replacements);

/* The record stream. */
fmapTy *fmOpen(const char *name);
fmapTy *fmOpenMd(const char *name, int mode);
fmapTy *fmCreate(const char *name);
int fmRdRec(fmapTy *rec, void *buf, int n);
int fmWrRec(fmapTy *rec, const void *buf, int n);
long fmSeek(fmapTy *rec, long offset, int whence);
long fmTell(fmapTy *rec);
int fmClose(fmapTy *rec);

ORVEX_END_DECLS

#endif
