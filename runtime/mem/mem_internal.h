/* Inside the memory module (and the collectors that share its area table). */
#ifndef MEM_INTERNAL_H
#define MEM_INTERNAL_H

#include "runtime/mem/mem.h"

/* Standard-manager block header, in front of every block. Blocks of an area >= 1
   carry a link record in front of it; the table word of an area points at the
   link record of its first block. */
typedef struct memStdHdrTy {
    uint32_t size;          /* bytes asked for */
    uint32_t tag;           /* MEM_STD_LIVE | area; MEM_STD_DEAD once freed */
} memStdHdrTy;

typedef struct memStdLinkTy {
    struct memStdLinkTy *next;  /* next block of the area; NULL ends */
    struct memStdLinkTy *prev;  /* NULL for the first */
} memStdLinkTy;

static_assert(sizeof(memStdHdrTy) == 8 && sizeof(memStdLinkTy) == 8, "standard block headers");

/* MEM_STD_ORPHAN: area field of a block whose area list went with _memStdExit;
   it keeps its link record but belongs to no list. Never an area index. */
enum : uint32_t {
    MEM_STD_LIVE = 0x5D000000u, MEM_STD_DEAD = 0xDE000000u, MEM_STD_AREA_MASK = 0x00FFFFFFu,
    MEM_STD_ORPHAN = MEM_STD_AREA_MASK
};

/* Block-manager block header. */
typedef struct memBlkHdrTy {
    uint32_t link;          /* next block of a free list */
    uint8_t magic;          /* MEM_BLK_MAGIC */
    uint8_t cls;            /* size class */
    uint16_t area;          /* owning area; MEM_BLK_FREE while on a free list */
} memBlkHdrTy;

static_assert(sizeof(memBlkHdrTy) == 8, "block header is 8 bytes");

enum { MEM_BLK_MAGIC = 0xEF, MEM_BLK_FREE = 0xFFFF, MEM_BLK_CLASSES = 28 };

/* Size class of a block-manager request; MEM_BLK_CLASSES when too large. */
static inline uint32_t _memBlkClass(size_t n)
{
    if (n <= 2040) return n ? 32 - (uint32_t)__builtin_clz((uint32_t)(n + 7)) - 3 : 0;
    if (n <= 8184) return 9;
    if (n - 4088 > 0x40000000u) return MEM_BLK_CLASSES;
    return 32 - (uint32_t)__builtin_clz((uint32_t)(n - 4088 - 1)) - 3;
}

/* Data bytes of a block of class k. */
static inline size_t _memBlkCap(uint32_t k)
{
    return k <= 8 ? ((size_t)8 << k) - 8 : ((size_t)8 << k) + 4088;
}

/* The heap check behind the debugging standard manager's Chk: -1 empty, -2 sound,
   -3 bad block begin, -4 bad block, -6 bad pointer. */
extern "C" int _memStdHeapChk(void);

/* Reports a memory error found by a heap check (codes -1 and -2 are no error)
   and ends the program. */
extern "C" void _memErrMem(const char *name, int code, const char *file, int line);

/* Zeroed count * size bytes from an area allocator given area -1 (the manager's
   own heap); NULL when the product overflows or the allocator fails. */
extern "C" void *_memCAllocBy(void *(*areaAlloc)(int area, size_t size), size_t count, size_t size);

/* Prints a line of the memory module's log. */
extern "C" void _memLogPr(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* Calls through mem_vars; a debugging descriptor gets no source file, line 0. */
typedef void *(*memDbgAllocFn)(size_t, const char *, int);
typedef void *(*memDbgCAllocFn)(size_t, size_t, const char *, int);
typedef void *(*memDbgReAllocFn)(void *, size_t, const char *, int);
typedef void (*memDbgFreeFn)(void *, const char *, int);
typedef void *(*memDbgAreaAllocFn)(int, size_t, const char *, int);
typedef void *(*memDbgAreaReAllocFn)(int, void *, size_t, const char *, int);

static inline int _memVarsDbg(void) { return mem_vars.kind & 1; }

static inline void *_memVarsAlloc(size_t n)
{
    return _memVarsDbg() ? ((memDbgAllocFn)mem_vars.Alloc)(n, NULL, 0) : mem_vars.Alloc(n);
}

static inline void *_memVarsReAlloc(void *p, size_t n)
{
    return _memVarsDbg() ? ((memDbgReAllocFn)mem_vars.ReAlloc)(p, n, NULL, 0) : mem_vars.ReAlloc(p, n);
}

static inline void _memVarsFree(void *p)
{
    if (_memVarsDbg()) ((memDbgFreeFn)mem_vars.Free)(p, NULL, 0);
    else mem_vars.Free(p);
}

static inline void *_memVarsAreaReAlloc(int area, void *p, size_t n)
{
    return _memVarsDbg() ? ((memDbgAreaReAllocFn)mem_vars.AreaReAlloc)(area, p, n, NULL, 0)
                         : mem_vars.AreaReAlloc(area, p, n);
}

#endif
