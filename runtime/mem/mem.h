/* Memory managers: the current manager mem_vars and the allocation family over it. */
#ifndef MEM_H
#define MEM_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* A manager descriptor: kind flags, then 21 operations in this order (an ABI).
   Debugging descriptors (kind bit 0x01) take a source file and line after the
   listed arguments of slots 3-10, 17 and 18, and after the pointer of slot 6. */
typedef struct memMgrTy {
    uint32_t kind;                                          /* 0x02 std, 0x04 sys, 0x08 blk, ...; 0x01 debugging */
    int   (*Init)(void);                                    /* prepares the manager; result ignored */
    int   (*SetCmd)(uint32_t cmd, void *p, void *q);         /* runs the command bits; 0 */
    void *(*Alloc)(size_t size);                            /* block of >= size bytes, or NULL */
    void *(*CAlloc)(size_t count, size_t size);             /* zeroed count*size bytes, or NULL */
    void *(*ReAlloc)(void *block, size_t size);             /* resized (may move); NULL block = Alloc; NULL on failure */
    void  (*Free)(void *block);                             /* releases; NULL ignored */
    void *(*AllocAtom)(size_t size);                        /* block holding no pointers */
    void *(*AllocNoGc)(size_t size);                        /* block never reclaimed by a collector */
    void *(*AllocAtomNoGc)(size_t size);                    /* no pointers, never reclaimed */
    void *(*AllocKind)(size_t size, int kind);              /* block of an object kind; 0x100 zeroes, 0x200 large */
    void  (*DeGarb)(void);                                  /* collect now */
    void  (*AddRoots)(void *low, void *high);               /* add [low, high) to the roots */
    int   (*Chk)(const char *text, const char *file, int line); /* 0 when the heap is sound */
    int   (*AreaCreate)(void);                              /* new area index >= 1, -2 no memory, 0 without areas */
    int   (*AreaSet)(int area);                             /* makes area current; previous one */
    void  (*AreaFreeAll)(int area);                         /* frees the area's blocks, releases its index */
    void *(*AreaAlloc)(int area, size_t size);              /* Alloc in the area (-1 current) */
    void *(*AreaReAlloc)(int area, void *block, size_t size); /* ReAlloc in the area */
    void  (*AreaFree)(int area, void *block);               /* Free of a block of the area */
    int   (*NBytes)(void *block);                           /* size as the manager knows it; 0 for NULL */
    void  (*Exit)(void);                                    /* releases what the manager holds */
} ORVEX_PACKED memMgrTy;

#ifdef __cplusplus
static_assert(sizeof(memMgrTy) == 88, "memMgrTy is 22 words");
#else
_Static_assert(sizeof(memMgrTy) == 88, "memMgrTy is 22 words");
#endif

/* Object kinds of AllocKind (low byte) and its bits. */
enum {
    MEM_ATOM = 0, MEM_ATOM_NO_GC = 1, MEM_COMP = 2, MEM_COMP_NO_GC = 3, MEM_LINK = 4, MEM_LINK_NO_GC = 5,
    MEM_KIND_CLR = 0x100, MEM_KIND_LARGE = 0x200
};

typedef struct memInfoTy {
    uint32_t lowBlk;        /* lowest block address from a memDbg* allocator (0xFFFFFFFF) */
    uint32_t highBlk;       /* highest block end from one (0) */
    uint32_t pgLen;         /* page size */
    uint32_t stkBase;       /* stack base, memStkBase */
    uint32_t granularity;   /* allocation granularity */
    uint32_t lowApp;        /* lowest application address */
    uint32_t highApp;       /* highest application address + 1 */
} memInfoTy;

#ifdef __cplusplus
static_assert(sizeof(memInfoTy) == 28, "mem_info is 7 words");
#else
_Static_assert(sizeof(memInfoTy) == 28, "mem_info is 7 words");
#endif

extern memMgrTy mem_vars;                       /* the current manager (a copy) */
extern memMgrTy mem_std_vars, mem_dbg_std_vars, mem_sys_vars, mem_blk_vars;
extern memMgrTy mem_fmm_vars;                   /* heap in a temporary memory file (runtime/fmap) */
extern memInfoTy mem_info;
extern uint32_t mem_pr_flags;

/* Selection and information. */
int memInit(const memMgrTy *descriptor);
uint32_t memInfoInit(void);
uint32_t memPgLen(void);
uint32_t memStkBase(void);
int memStkNBytes(void);
int memStkAvail(void);
int memIsStkP(const void *p);
void *memPtr(void *p);
void *memHeapPtr(void *p);
uint32_t memPrStSet(uint32_t bits);
uint32_t memPrStClr(uint32_t bits);
uint32_t memPrSt(void);

/* Raising forms: size 0 is taken as 1, failure raises -2. */
void *memAlloc(size_t size);
void *memAllocAtom(size_t size);
void *memAllocAtomClr(size_t size);
void *memAllocAtomNoGc(size_t size);
void *memAllocNoGc(size_t size);
void *memAllocClr(size_t size);
void *memCAlloc(size_t count, size_t size);
void *memReAlloc(void *block, size_t size);
void *memAreaAlloc(int area, size_t size);
void *memAreaReAlloc(int area, void *block, size_t size);
int memAreaCreate(void);
int memAreaSet(int area);
void memAreaFreeAll(int area);
void memFreeP(void *var);                       /* var: address of a block pointer; freed and set NULL */

/* Debugging forms: report the allocating source file and line. */
void *memDbgAlloc(size_t size, const char *file, int line);
void *memDbgAllocAtom(size_t size, const char *file, int line);
void *memDbgAllocAtomClr(size_t size, const char *file, int line);
void *memDbgAllocClr(size_t size, const char *file, int line);
void *memDbgCAlloc(size_t count, size_t size, const char *file, int line);
void *memDbgAreaAlloc(int area, size_t size, const char *file, int line);
void *memDbgAreaReAlloc(int area, void *block, size_t size, const char *file, int line);
void memDbgFreeP(void *var, const char *file, int line);

/* Raw forms: no size fix, no raise. */
void *_memAlloc(size_t size);
void *_memAllocAtom(size_t size);
void *_memAllocAtomNoGc(size_t size);
void *_memAllocNoGc(size_t size);
void *_memAllocClr(size_t size);
void *_memReAlloc(void *block, size_t size);
void _memFree(void *block);
/* Zeroed count * size bytes (an empty request still gets a block); NULL when the
   product overflows or memory runs out. The compression code's allocator. */
void *_memCAlloc(size_t count, size_t size);

/* Byte operations. */
void *memFillWo16(void *p, size_t n, uint16_t v);      /* n 16-bit words; returns p */
void *memFillWo32(void *p, size_t n, uint32_t v);      /* n 32-bit words; returns p */
int memIsZero(const void *p, size_t n);                 /* 1 when all n bytes are 0 (also n = 0) */
void memSwap(void *a, void *b, size_t n);
void *memCopyBack(void *dst, const void *src, size_t n); /* overlapping moves are safe; NULL dst gives NULL */

/* The managers' operations, also reachable without the descriptors. */

/* Standard manager: the C runtime heap with areas. */
extern uint32_t *_mem_area;                     /* area table: -1 released, 0 empty, else the first block */
extern int _mem_area_cur;                       /* current area (shared with the plain collector) */
extern int _mem_area_cnt;                       /* 0 = not prepared, else 1 + area indices ever made */
int _memStdInit(void);
void *_memStdAlloc(size_t size);
void *_memStdCAlloc(size_t count, size_t size);
void *_memStdReAlloc(void *block, size_t size);
void _memStdFree(void *block);
void *_memStdAllocKind(size_t size, int kind);
int _memStdAreaCreate(void);
int _memStdAreaSet(int area);
void _memStdAreaFreeAll(int area);
void *_memStdAreaAlloc(int area, size_t size);
void *_memStdAreaReAlloc(int area, void *block, size_t size);
void _memStdAreaFree(int area, void *block);
int _memStdNBytes(void *block);
void _memStdExit(void);
void *_memDbgStdAlloc(size_t size, const char *file, int line);
void *_memDbgStdCAlloc(size_t count, size_t size, const char *file, int line);
void *_memDbgStdReAlloc(void *block, size_t size, const char *file, int line);
void _memDbgStdFree(void *block, const char *file, int line);
void *_memDbgStdAllocKind(size_t size, int kind, const char *file, int line);
void *_memDbgStdAreaAlloc(int area, size_t size, const char *file, int line);
void *_memDbgStdAreaReAlloc(int area, void *block, size_t size, const char *file, int line);
void _memDbgStdAreaFree(int area, void *block);

/* System manager: one private heap per area. */
int _memSysInit(void);
void *_memSysAlloc(size_t size);
void *_memSysCAlloc(size_t count, size_t size);
void *_memSysReAlloc(void *block, size_t size);
void _memSysFree(void *block);
void *_memSysAllocKind(size_t size, int kind);
int _memSysAreaCreate(void);
int _memSysAreaSet(int area);
void _memSysAreaFreeAll(int area);
void *_memSysAreaAlloc(int area, size_t size);
void *_memSysAreaReAlloc(int area, void *block, size_t size);
void _memSysAreaFree(int area, void *block);
int _memSysNBytes(void *block);
void _memSysExit(void);

/* Block manager: power-of-two size classes on the break. */
int _memBlkInit(void);
void *_memBlkAlloc(size_t size);
void *_memBlkCAlloc(size_t count, size_t size);
void *_memBlkReAlloc(void *block, size_t size);
void _memBlkFree(void *block);
void *_memBlkAllocKind(size_t size, int kind);
int _memBlkAreaCreate(void);
int _memBlkAreaSet(int area);
void _memBlkAreaFreeAll(int area);
void *_memBlkAreaAlloc(int area, size_t size);
void *_memBlkAreaReAlloc(int area, void *block, size_t size);
void _memBlkAreaFree(int area, void *block);
int _memBlkNBytes(void *block);

/* The break: previous break, or (void *)-1 with errno 12. A negative increment
   returns the lowered break. */
void *_sbrk(int increment);

/* Area operations of managers without areas: everything lives in area 0. */
int _memDummyAreaCreate(void);
int _memDummyAreaSet(int area);
void _memDummyAreaFreeAll(int area);
void *_memDummyAreaAlloc(int area, size_t size);
void *_memDummyAreaReAlloc(int area, void *block, size_t size);
void _memDummyAreaFree(int area, void *block);
int _memDummyNBytes(void *block);

/* Operations that do nothing or answer 0. */
void _memDummyDeGarb(void);
void _memDummyAddRoots(void *low, void *high);
void _memDummyExit(void);
int _memDummyChk(const char *text, const char *file, int line);
int _memStdSetCmd(uint32_t cmd, void *p, void *q);
int _memStdChk(const char *text, const char *file, int line);
void _memStdDeGarb(void);
int _memSysSetCmd(uint32_t cmd, void *p, void *q);
int _memSysChk(const char *text, const char *file, int line);
void _memSysDeGarb(void);
int _memBlkSetCmd(uint32_t cmd, void *p, void *q);
int _memBlkChk(const char *text, const char *file, int line);
void _memBlkDeGarb(void);
int _memFmmSetCmd(uint32_t cmd, void *p, void *q);
int _memFmmChk(const char *text, const char *file, int line);
void _memFmmDeGarb(void);

ORVEX_END_DECLS

#endif
