/* Dispatch: choosing the manager, the raising and raw allocation forms, and the
   queries about pages, the stack and pointers. */
#include "runtime/mem/mem_internal.h"
#include "runtime/exc/exc.h"
#include "platform/plat_vm.h"

#include <string.h>

// lowBlk starts at the maximum and highBlk at 0, so the first memDbg* allocation sets both; lowApp
// 0 means memInfoInit has not filled the fields yet.
memInfoTy mem_info = {0xFFFFFFFFu, 0, 0, 0, 0, 0, 0};

/* ---- selection and information ---- */

int memInit(const memMgrTy *descriptor)
{
    // Only the first call with a descriptor acts: it runs the manager's Init, copies the whole
    // descriptor into mem_vars so every later call dispatches through the copy, and then fills
    // mem_info. Later calls and NULL calls change nothing, and every call returns 1.
    static int done;
    if (!done && descriptor) {
        done = 1;
        descriptor->Init();
        memcpy(&mem_vars, descriptor, sizeof mem_vars);
        memInfoInit();
    }
    return 1;
}

uint32_t memInfoInit(void)
{
    // A non-zero lowApp means the fields are already filled, so the call returns lowApp at once.
    // The first call instead resets the recorded block range and returns memStkBase(), which also
    // caches stkBase.
    if (mem_info.lowApp) return mem_info.lowApp;
    uintptr_t lo, hi;
    platVmAppRange(&lo, &hi);
    mem_info.pgLen = platVmPageSize();
    mem_info.granularity = platVmGranularity();
    mem_info.lowApp = (uint32_t)lo;
    mem_info.highApp = (uint32_t)hi;
    mem_info.lowBlk = 0xFFFFFFFFu;
    mem_info.highBlk = 0;
    return memStkBase();
}

uint32_t memPgLen(void)
{
    if (!mem_info.pgLen) mem_info.pgLen = platVmPageSize();
    return mem_info.pgLen;
}

uint32_t memStkBase(void)
{
    if (!mem_info.stkBase) {
        volatile int local = 0;
        platVmRegionTy r;
        // The default base is the page holding a local, and memPgLen() must be a power of two for
        // this mask; with 4096-byte pages, a local at 0x0012F3A8 gives 0x0012F000. When the
        // platform reports the local's region as committed and writable, the region's end is used
        // instead.
        uintptr_t page = (uintptr_t)&local & ~(uintptr_t)(memPgLen() - 1);
        uint32_t base = (uint32_t)page;
        if (platVmQuery((const void *)&local, &r) == 0 && r.state == PLAT_VM_COMMITTED && (r.prot & PLAT_VM_WRITE))
            base = (uint32_t)(r.base + r.size);
        mem_info.stkBase = base;
    }
    return mem_info.stkBase;
}

int memStkNBytes(void)
{
    volatile int local = 0;
    return (int)((uint32_t)(uintptr_t)&local - memStkBase() - 8);
}

int memStkAvail(void) { return 0xFFFF; }

int memIsStkP(const void *p)
{
    volatile int local = 0;
    uintptr_t a = (uintptr_t)p;
    // Counts addresses from this call's own local up to the cached base, which covers the callers'
    // frames on a stack that grows toward lower addresses.
    return a >= (uintptr_t)&local && a < memStkBase() ? 1 : 0;
}

void *memPtr(void *p)
{
    // Rejects NULL and addresses not on a 4-byte boundary before asking the platform whether 4
    // bytes at that address can be read.
    if (!p || ((uintptr_t)p & 3)) return NULL;
    return platReadable(p, 4) ? p : NULL;
}

void *memHeapPtr(void *p)
{
    uintptr_t a = (uintptr_t)p;
    // Judged only by the range recorded by dbgDone; before any memDbg* allocation lowBlk exceeds
    // highBlk, so every pointer gives NULL.
    return !(a & 3) && a >= mem_info.lowBlk && a < mem_info.highBlk ? p : NULL;
}

/* ---- calls through the current manager ---- */

static inline size_t fix(size_t size) { return size ? size : 1; }

static inline void *noMem(void *p)
{
    if (!p) _excRaise(ERR_NO_MEM);
    return p;
}

// A debugging manager's slot takes a file and line after the normal arguments, so the slot is cast
// to the debugging signature and given NULL and 0; otherwise the plain signature is called.
#define DBG_CALL(slot, type, ...) (_memVarsDbg() ? ((type)mem_vars.slot)(__VA_ARGS__, NULL, 0) : mem_vars.slot(__VA_ARGS__))


static inline void *callAllocAtom(size_t n) { return DBG_CALL(AllocAtom, memDbgAllocFn, n); }
static inline void *callCAlloc(size_t c, size_t n) { return DBG_CALL(CAlloc, memDbgCAllocFn, c, n); }

/* count*size of memCAlloc is never 0: an empty request still gets a block */
static inline size_t cSize(size_t count, size_t size) { return count * size != 0 ? size : size + 1; }

/* ---- raising forms ---- */

void *memAlloc(size_t size) { return noMem(_memVarsAlloc(fix(size))); }

void *memAllocAtom(size_t size) { return noMem(callAllocAtom(fix(size))); }

void *memAllocAtomClr(size_t size)
{
    // The AllocAtom slot does not promise zeroed memory, so the fixed size is cleared here after
    // the allocation.
    size = fix(size);
    void *p = noMem(callAllocAtom(size));
    if (p) memset(p, 0, size);
    return p;
}

void *memAllocAtomNoGc(size_t size) { return noMem(DBG_CALL(AllocAtomNoGc, memDbgAllocFn, fix(size))); }

void *memAllocNoGc(size_t size) { return noMem(DBG_CALL(AllocNoGc, memDbgAllocFn, fix(size))); }

// Uses the CAlloc slot with count = size and element size 1, which makes the manager zero the
// block.
void *memAllocClr(size_t size) { return noMem(callCAlloc(fix(size), 1)); }

void *memCAlloc(size_t count, size_t size) { return noMem(callCAlloc(count, cSize(count, size))); }

void *memReAlloc(void *block, size_t size) { return noMem(_memVarsReAlloc(block, fix(size))); }

void *memAreaAlloc(int area, size_t size) { return noMem(DBG_CALL(AreaAlloc, memDbgAreaAllocFn, area, fix(size))); }

void *memAreaReAlloc(int area, void *block, size_t size)
{
    return noMem(_memVarsAreaReAlloc(area, block, fix(size)));
}

int memAreaCreate(void)
{
    // AreaCreate reports a lack of memory through its result, so only ERR_NO_MEM becomes a raise;
    // other indices and 0 pass through.
    int r = mem_vars.AreaCreate();
    if (r == ERR_NO_MEM) _excRaise(ERR_NO_MEM);
    return r;
}

int memAreaSet(int area) { return mem_vars.AreaSet(area); }

void memAreaFreeAll(int area) { mem_vars.AreaFreeAll(area); }

void memFreeP(void *var)
{
    void **v = (void **)var;
    // Ignores a NULL variable and a NULL block; because *v is cleared afterward, a second memFreeP
    // on the same variable does nothing.
    if (v && *v) {
        _memVarsFree(*v);
        *v = NULL;
    }
}

/* ---- debugging forms ---- */

static void *dbgDone(void *p, size_t size, const char *file, int line)
{
    if (!p) {
        _excDbgRaise(ERR_NO_MEM, file, line);
        return NULL;
    }
    // Widens the range that memHeapPtr tests: a 24-byte block at 0x1000 lowers lowBlk to 0x1000 if
    // that is smaller and raises highBlk to 0x1018 if that is larger.
    uint32_t a = (uint32_t)(uintptr_t)p;
    if (a < mem_info.lowBlk) mem_info.lowBlk = a;
    if (a + size > mem_info.highBlk) mem_info.highBlk = a + (uint32_t)size;
    return p;
}

#define DBG_FILE_CALL(slot, type, ...) \
    (_memVarsDbg() ? ((type)mem_vars.slot)(__VA_ARGS__, file, line) : mem_vars.slot(__VA_ARGS__))

void *memDbgAlloc(size_t size, const char *file, int line)
{
    size = fix(size);
    return dbgDone(DBG_FILE_CALL(Alloc, memDbgAllocFn, size), size, file, line);
}

void *memDbgAllocAtom(size_t size, const char *file, int line)
{
    size = fix(size);
    return dbgDone(DBG_FILE_CALL(AllocAtom, memDbgAllocFn, size), size, file, line);
}

void *memDbgAllocAtomClr(size_t size, const char *file, int line)
{
    size = fix(size);
    void *p = dbgDone(DBG_FILE_CALL(AllocAtom, memDbgAllocFn, size), size, file, line);
    if (p) memset(p, 0, size);
    return p;
}

void *memDbgAllocClr(size_t size, const char *file, int line)
{
    size = fix(size);
    return dbgDone(DBG_FILE_CALL(CAlloc, memDbgCAllocFn, size, 1), size, file, line);
}

void *memDbgCAlloc(size_t count, size_t size, const char *file, int line)
{
    size = cSize(count, size);
    return dbgDone(DBG_FILE_CALL(CAlloc, memDbgCAllocFn, count, size), count * size, file, line);
}

void *memDbgAreaAlloc(int area, size_t size, const char *file, int line)
{
    size = fix(size);
    return dbgDone(DBG_FILE_CALL(AreaAlloc, memDbgAreaAllocFn, area, size), size, file, line);
}

void *memDbgAreaReAlloc(int area, void *block, size_t size, const char *file, int line)
{
    size = fix(size);
    return dbgDone(DBG_FILE_CALL(AreaReAlloc, memDbgAreaReAllocFn, area, block, size), size, file, line);
}

void memDbgFreeP(void *var, const char *file, int line)
{
    void **v = (void **)var;
    if (v && *v) {
        // A debugging manager receives the caller's file and line along with the block.
        DBG_FILE_CALL(Free, memDbgFreeFn, *v);
        *v = NULL;
    }
}

/* ---- raw forms ---- */

void *_memAlloc(size_t size) { return _memVarsAlloc(size); }
// The raw forms pass the size through unchanged and return NULL on failure instead of raising.
void *_memAllocAtom(size_t size) { return callAllocAtom(size); }
void *_memAllocAtomNoGc(size_t size) { return DBG_CALL(AllocAtomNoGc, memDbgAllocFn, size); }
void *_memAllocNoGc(size_t size) { return DBG_CALL(AllocNoGc, memDbgAllocFn, size); }
void *_memAllocClr(size_t size) { return callCAlloc(size, 1); }
void *_memReAlloc(void *block, size_t size) { return _memVarsReAlloc(block, size); }
void _memFree(void *block) { _memVarsFree(block); }

void *_memCAllocBy(void *(*areaAlloc)(int area, size_t size), size_t count, size_t size)
{
    // Rejects products that would overflow before multiplying: with a 32-bit size_t, count 0x10000
    // and size 0x10001 exceed SIZE_MAX / size and give NULL. The area -1 asks for the current
    // area.
    if (size && count > SIZE_MAX / size) return NULL;
    void *p = areaAlloc(-1, count * size);
    if (p) memset(p, 0, count * size);
    return p;
}

// Has the area-allocation signature but ignores the area and turns size 0 into 1, so _memCAlloc(0,
// n) still returns a block.
static void *curAlloc(int, size_t size) { return _memAlloc(size ? size : 1); }

void *_memCAlloc(size_t count, size_t size) { return _memCAllocBy(curAlloc, count, size); }

/* ---- byte operations ---- */

typedef uint16_t u16u __attribute__((aligned(1), may_alias));
typedef uint32_t u32u __attribute__((aligned(1), may_alias));

/* Stores the 32-bit pattern v over n bytes (a multiple of 4) at d, eight words a step. */
static inline void fillWords(uint8_t *d, size_t n, uint32_t v) {
    u32u *w = (u32u *)d;
    // Stores eight words per pass while at least 32 bytes remain, then one word at a time; n must
    // be a multiple of 4 for the countdown to reach exactly 0.
    for (; n >= 32; n -= 32, w += 8) w[0] = w[1] = w[2] = w[3] = w[4] = w[5] = w[6] = w[7] = v;
    for (; n; n -= 4) *w++ = v;
}

void *memFillWo16(void *p, size_t n, uint16_t v) {
    uint8_t *d = (uint8_t *)p;
    // When both bytes of v are equal, as in 0x4141, the fill is a plain byte memset over 2n bytes.
    if ((v & 0xFF) == (v >> 8)) return memset(d, v & 0xFF, n * 2), p;
    // Otherwise v is doubled into a 32-bit pattern covering pairs of words, and an odd count gets
    // its final word separately: n = 5 fills bytes 0-7 by pattern and then writes the word at
    // index 4.
    fillWords(d, (n & ~(size_t)1) * 2, v * 0x00010001u);
    if (n & 1) ((u16u *)d)[n - 1] = v;
    return p;
}

void *memFillWo32(void *p, size_t n, uint32_t v) {
    uint8_t *d = (uint8_t *)p;
    // A v whose four bytes are equal, such as 0x07070707, goes to a memset over 4n bytes.
    if (v == (v & 0xFF) * 0x01010101u)
        return memset(d, v & 0xFF, n * 4), p;
    fillWords(d, n * 4, v);
    return p;
}

int memIsZero(const void *p, size_t n) {
    const uint8_t *s = (const uint8_t *)p;
    // Tests single bytes until s is 4-byte aligned, then eight words at a time, then single words,
    // then the tail bytes; n = 0 returns 1.
    for (; n && ((uintptr_t)s & 3); s++, n--)
        if (*s) return 0;
    typedef uint32_t w32a __attribute__((may_alias));
    const w32a *w = (const w32a *)s;
    for (; n >= 32; n -= 32, w += 8)
        if (w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) return 0;
    for (; n >= 4; n -= 4)
        if (*w++) return 0;
    for (s = (const uint8_t *)w; n; n--)
        if (*s++) return 0;
    return 1;
}

void memSwap(void *a, void *b, size_t n) {
    // Swaps through a 256-byte stack buffer in chunks, so any n works without the heap; identical
    // pointers return at once.
    uint8_t tmp[256];
    uint8_t *x = (uint8_t *)a, *y = (uint8_t *)b;
    if (x == y) return;
    while (n) {
        size_t k = n < sizeof tmp ? n : sizeof tmp;
        memcpy(tmp, x, k);
        memmove(x, y, k);
        memcpy(y, tmp, k);
        x += k, y += k, n -= k;
    }
}

void *memCopyBack(void *dst, const void *src, size_t n) {
    // A NULL pointer or n = 0 copies nothing; dst is returned either way.
    if (dst && src && n) memmove(dst, src, n);
    return dst;
}
