/* Inside the collectors: one state record per collector, passed to every
   operation; the plain and the automatic collector differ only in their settings. */
#ifndef GC_INTERNAL_H
#define GC_INTERNAL_H

#include "runtime/gc/gc.h"

#include <stdarg.h>
#include <string.h>

enum {
    GC_SEG = 4096,              /* segment bytes */
    GC_SEG_WORDS = 1024,
    GC_SMALL_WORDS = 512,       /* largest small object, words */
    GC_KINDS = 6,
    GC_NO_OBJ = 0x7FFF,         /* object map: no object starts here */
    GC_MIN_SECTION_SEGS = 16,
    GC_MAX_TAKINGS = 256,       /* sections and internal-store chunks together */
    GC_MAX_SECTIONS = 256,
    GC_STORE_CHUNK = 0x10000,
    GC_MAX_ROOTS = 512,
    GC_MAX_EXCL = 128,
    GC_MARK_STK0 = 4096,        /* mark-stack entries at first */
    GC_SCAN_WORDS = 127,        /* words scanned per step of one entry */
    GC_MAX_COUNT = 4095,        /* segment-table count: segments after a group's first */
    GC_SIZE_MAP = 2049,         /* request bytes looked up in the size map */
    GC_DBG_EXTRA = 20,          /* debugging prefix and end tag */
    GC_DBG_PREFIX = 16
};

/* Segment flags. */
enum { GC_NEAR_START = 0x01 };

/* Marking states. */
enum { GC_MS_NONE, GC_MS_PUSH_UNCOLL, GC_MS_ROOTS_PUSHED, GC_MS_PARTLY_INVALID, GC_MS_INVALID };

static const uint32_t GC_DBG_START_XOR = 0xFEDCEDCBu;
static const uint32_t GC_DBG_END_XOR = 0xBCDECDEFu;
static const uint8_t GC_FREE_KIND = 0xFF;

/* Header of a segment or segment group, in the internal store. */
typedef struct gcSegTy {
    struct gcSegTy *link;       /* next free group, or next segment waiting to be swept */
    uint32_t size;              /* object words; bytes for a free group */
    uint32_t descr;             /* bytes of an object to scan; 0 = holds no pointers */
    const uint16_t *map;        /* word offset -> words from its object's start, GC_NO_OBJ */
    uint32_t marks[GC_SEG_WORDS / 32];  /* set for the first word of a marked object */
    uint8_t kind;               /* object kind; GC_FREE_KIND for a free group */
    uint8_t flags;              /* GC_NEAR_START */
    uint16_t gcNo;              /* collection at which it was last swept */
    uint32_t addr;              /* address of the segment (group) */
    struct gcSegTy *prev;       /* previous free group (free groups only) */
} gcSegTy;

/* Index block: the segments of 4 MiB. An entry is 0, a header, or a count 1..4095
   (the segment lies that many segments after its group's first). */
typedef struct gcIdxTy {
    uintptr_t e[1024];
    struct gcIdxTy *link;       /* next real block, increasing index */
    uint32_t index;             /* address >> 22 */
} gcIdxTy;

typedef struct gcKindTy {
    void *fl[GC_SMALL_WORDS + 1];           /* free objects per size in words */
    gcSegTy *sweep[GC_SMALL_WORDS + 1];     /* segments waiting to be swept */
    int32_t descr;              /* mark descriptor base */
    uint8_t addSize;            /* the object's bytes are added to descr */
    uint8_t zero;               /* new objects are zeroed */
} gcKindTy;

typedef struct gcRootTy {
    uint32_t lo, hi;
    uint8_t temp;               /* dropped at every collection */
} gcRootTy;

typedef struct gcRangeTy {
    uint32_t lo, hi;
} gcRangeTy;

typedef struct gcMarkEntTy {
    uint32_t start;
    uint32_t bytes;
} gcMarkEntTy;

typedef struct gcRelocTy {
    uint32_t oldAddr, newAddr;
    uint32_t pos;               /* place in the image: the last of equal old addresses wins */
} gcRelocTy;

/* What tells the two collectors apart. */
typedef struct gcCfgTy {
    const char *name;           /* "gc" or "gca": the prefix of the names in the texts */
    uint8_t extra;              /* bytes added to a collectable request */
    uint8_t areas;              /* allocations carry an area link while an area >= 1 is current */
    uint8_t autoGc;             /* collects before growing when enough was allocated */
    uint8_t keepMarkStk;        /* the mark stack stays in the internal store */
    uint8_t lowerOnGrowth;      /* a section below the last lowers the range start by the slop */
    uint8_t exclMemInfo;        /* mem_info is kept out of the roots */
    int32_t compDescr;          /* descriptor base of COMP and LINK */
    uint32_t smallMax;          /* largest request (with area link) of the size classes */
} gcCfgTy;

typedef struct gcStTy {
    const gcCfgTy *cfg;
    int ready;

    /* segments */
    gcIdxTy *top[1024];
    gcIdxTy *idxList;
    gcIdxTy *emptyIdx;
    gcSegTy *freeSegs;          /* free groups by address */
    gcSegTy *cursor;            /* where the next search starts */
    gcSegTy *insHint;           /* last free group inserted */
    gcSegTy *hdrFree;           /* recycled headers */
    const uint16_t *maps[GC_SMALL_WORDS + 1];   /* [0]: large objects */
    const uint16_t *freeMap;    /* all GC_NO_OBJ */
    gcKindTy kinds[GC_KINDS];
    uint16_t sizeMap[GC_SIZE_MAP];

    /* memory taken from the system */
    char *storeCur, *storeEnd;
    gcRangeTy sect[GC_MAX_SECTIONS];
    int nSect;
    gcRangeTy taken[GC_MAX_TAKINGS];
    int nTaken;

    /* counters */
    uint32_t gcNo;
    uint32_t heapBytes;
    uint32_t takenBytes;
    uint32_t inUseBytes;        /* bytes in use after the last collection */
    uint32_t reclaimedWords;
    uint32_t wordsAllocd;       /* since the last collection */
    uint32_t uncollBytes;       /* uncollectable bytes allocated since then */
    uint32_t liveUncollBytes;
    uint32_t maxHeap;
    uint32_t lastSect[2];
    uint32_t failedGrowths;

    /* marking */
    int markState;
    int uncollPushed;
    int stkTooSmall;
    uint32_t scanIdx;           /* next segment position of a heap scan: block index << 10 | entry */
    gcIdxTy *scanBlk;
    gcMarkEntTy *mstk;
    uint32_t mstkLen, mtop;
    uint32_t markedAtomBytes, markedCompBytes;
    uint32_t regs[7];
    uint32_t stkLo, stkHi;      /* the stack of the collecting thread */

    gcRootTy roots[GC_MAX_ROOTS];
    int nRoots;
    uint32_t rootsBytes;
    gcRangeTy excl[GC_MAX_EXCL];
    int nExcl;

    int dbgOn;                  /* a debugging allocation happened */

    /* the relocation table of the last load */
    gcRelocTy *reloc;
    uint32_t nReloc, relocCap;
    uint32_t relocLow, relocHigh;

    /* automatic collection */
    int autoOn;
    int expandOn;
    struct {
        uint32_t hwm, lowCleared, gcNo, wordsAt;
        int started;
    } clr;
} gcStTy;

extern gcStTy _gc_st, _gca_st;
extern const gcCfgTy _gc_cfg, _gca_cfg;

/* ---- segment table ---- */

static inline uintptr_t _gcEntry(const gcStTy *g, uint32_t a) { return g->top[a >> 22]->e[(a >> 12) & 1023]; }

/* Header of the group that holds address a (in use or free), or NULL. */
static inline gcSegTy *_gcSegOf(const gcStTy *g, uint32_t a)
{
    uint32_t s = a & ~(uint32_t)(GC_SEG - 1);
    uintptr_t e = _gcEntry(g, s);
    while (e && e <= GC_MAX_COUNT) {
        s -= (uint32_t)e * GC_SEG;
        e = _gcEntry(g, s);
    }
    return (gcSegTy *)e;
}

static inline int _gcIsFree(const gcSegTy *h) { return h->kind == GC_FREE_KIND; }
static inline int _gcIsLarge(const gcSegTy *h) { return h->size > GC_SMALL_WORDS; }
static inline uint32_t _gcGroupSegs(const gcSegTy *h)
{
    return _gcIsFree(h) ? h->size / GC_SEG : _gcIsLarge(h) ? (h->size * 4 + GC_SEG - 1) / GC_SEG : 1;
}
static inline uint32_t _gcObjsPerSeg(uint32_t words) { return words > GC_SMALL_WORDS ? 1 : GC_SEG_WORDS / words; }
static inline int _gcMarked(const gcSegTy *h, uint32_t off) { return (h->marks[off >> 5] >> (off & 31)) & 1; }
static inline void _gcSetMark(gcSegTy *h, uint32_t off) { h->marks[off >> 5] |= 1u << (off & 31); }
static inline void _gcClrMark(gcSegTy *h, uint32_t off) { h->marks[off >> 5] &= ~(1u << (off & 31)); }

/* Start of the object that holds p, or 0 (free segments, spare words, past a
   large object's end); *hp gets its header. */
uint32_t _gcBase(const gcStTy *g, uint32_t p, gcSegTy **hp);

/* ---- heap and segments (gc_seg.cpp) ---- */

void _gcPrepare(gcStTy *g);
void *_gcStoreAlloc(gcStTy *g, size_t n);
gcSegTy *_gcSegTake(gcStTy *g, uint32_t nSegs);
void _gcSegSetUp(gcStTy *g, gcSegTy *h, int kind, uint32_t words, int flags);
void _gcSegFree(gcStTy *g, gcSegTy *h);
int _gcAddSection(gcStTy *g, uint32_t segs, uint32_t need);
int _gcGrow(gcStTy *g, uint32_t need, int flags);
/* Whole segments of [lo, hi) that the store no longer needs join the heap. */
void _gcGiveToHeap(gcStTy *g, uint32_t lo, uint32_t hi);
const uint16_t *_gcMap(gcStTy *g, uint32_t words);
uint32_t _gcSizeWords(gcStTy *g, uint32_t bytes);
uint32_t _gcMinAllocWords(gcStTy *g);
/* Calls fn(g, header, arg) for every group in use, in address order; fn may free it. */
void _gcEachSeg(gcStTy *g, void (*fn)(gcStTy *, gcSegTy *, void *), void *arg);

/* ---- allocation (gc_alloc.cpp) ---- */

void *_gcAllocSlow(gcStTy *g, size_t size, int kind, int flags);
void *_gcAllocKind(gcStTy *g, size_t size, int kind);
void *_gcCAlloc(gcStTy *g, size_t count, size_t size);
void _gcFree(gcStTy *g, void *block);
void *_gcReAlloc(gcStTy *g, void *block, size_t size);
int _gcNBytes(gcStTy *g, void *block);
void *_gcObjBase(gcStTy *g, const void *p);
uint32_t _gcObjLen(gcStTy *g, const void *p);
uint32_t _gcUsedNBytes(gcStTy *g);
uint32_t _gcHeapSetMaxLen(gcStTy *g, uint32_t bytes);
int _gcHeapExpand(gcStTy *g, uint32_t bytes);
int _gcForAllSegObjsA(gcStTy *g, void *segment, gcObjFnTy fn, va_list args);
int _gcSetCmd(gcStTy *g, uint32_t cmd, void *p, void *q);
void _gcClearStack(gcStTy *g);
int _gcAreaCreate(gcStTy *g);
int _gcAreaSet(gcStTy *g, int area);
void _gcAreaFreeAll(gcStTy *g, int area);
void *_gcAreaAlloc(gcStTy *g, int area, size_t size);
void *_gcAreaReAlloc(gcStTy *g, int area, void *block, size_t size);
void _gcAreaFree(gcStTy *g, int area, void *block);
extern const char *const _gc_kind_names[GC_KINDS];

/* ---- marking and roots (gc_mark.cpp) ---- */

void _gcFullGc(gcStTy *g);
void _gcAddRoots(gcStTy *g, uint32_t lo, uint32_t hi, int temp);
void _gcClrRoots(gcStTy *g);
void _gcExclRoots(gcStTy *g, uint32_t lo, uint32_t hi);
void _gcSweepSeg(gcStTy *g, gcSegTy *h);
int _gcMarkStkInit(gcStTy *g);

/* ---- heap image (gc_img.cpp) ---- */

int _gcSaveImage(gcStTy *g, FILE *f);
int _gcLoadImage(gcStTy *g, FILE *f, gcObjFnTy fn);
uint32_t _gcLoadP(gcStTy *g, FILE *f);
void _gcEndLoad(gcStTy *g);

/* ---- debugging layer (gc_dbg.cpp) ---- */

void *_gcDbgAlloc(gcStTy *g, const char *fnName, size_t size, int kind, const char *file, int line);
void _gcDbgFreeIn(gcStTy *g, void *block, const char *file, int line);
void *_gcDbgReAllocIn(gcStTy *g, void *block, size_t size, const char *file, int line);
void _gcDbgChkMarked(gcStTy *g);

/* ---- reports and the error output (gc_pr.cpp) ---- */

void _gcErrPr(gcStTy *g, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void _gcLog(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void _gcAbort(gcStTy *g, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void _gcDie(gcStTy *g, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void _gcPrRoots(gcStTy *g);
void _gcPrAllSegs(gcStTy *g);
[[noreturn]] void _gcPrObjNotSame(gcStTy *g, const void *p, const void *q);

/* ---- the fast path ---- */

/* Bytes looked up for a request: the uncollectable kinds need no extra byte. */
static inline uint32_t _gcLookupBytes(const gcStTy *g, uint32_t n, int kind)
{
    return (kind & 1) && g->cfg->extra && n ? n - 1 : n;
}

/* A small object popped from its free list, or the general path. */
static inline void *_gcAlloc(gcStTy *g, size_t size, int kind)
{
    if (__builtin_expect(g->ready && size <= g->cfg->smallMax && (!(mem_pr_flags & 1) || kind >= MEM_LINK) &&
                             (!g->cfg->areas || _mem_area_cur <= 0 || kind == MEM_LINK_NO_GC), 1)) {
        uint32_t w = g->sizeMap[_gcLookupBytes(g, (uint32_t)size, kind)];
        void **fl = &g->kinds[kind].fl[w];
        void *p = *fl;
        if (p) {
            *fl = *(void **)p;
            *(void **)p = NULL;
            g->wordsAllocd += w;
            if (kind & 1) {
                g->uncollBytes += w * 4;
                g->liveUncollBytes += w * 4;
            }
            return p;
        }
    }
    return _gcAllocSlow(g, size, kind, 0);
}

#endif
