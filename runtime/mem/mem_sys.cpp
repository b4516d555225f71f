/* The system manager: one private heap per area, destroyed whole by AreaFreeAll. */
#include "runtime/mem/mem_internal.h"
#include "runtime/exc/err.h"
#include "platform/plat_heap.h"
#include "platform/plat_proc.h"

#include <string.h>

// Keeps one platform heap per area index, with index 0 being the main heap that also holds the
// table of heaps, so an area is released whole by destroying its heap. The area functions prepare
// this state on first use through _memSysInit. _memSysExit is registered to run at process exit;
// it destroys the heaps and leaves the manager unprepared, so a later call starts afresh. Area -1
// means the current area picked by _memSysAreaSet, and the plain Alloc, ReAlloc and Free forms
// pass -1.
enum { SYS_HEAP_INITIAL = 4 << 20 };

static platHeapTy *sys_main;        /* NULL: not prepared */
static platHeapTy **sys_tbl;        /* heap per area index, in the main heap; entry 0 = sys_main */
static int sys_cur, sys_cnt;

static inline int prepare()
{
    // Tries _memSysInit when unprepared, then tests sys_main rather than the result of the call.
    return sys_main || (_memSysInit(), sys_main) ? 1 : 0;
}

static inline platHeapTy *heapOf(int area)
{
    if (area == -1) area = sys_cur;
    // Out-of-range and released indices both give NULL, so an allocation in them fails.
    return area >= 0 && area < sys_cnt ? sys_tbl[area] : NULL;
}

int _memSysInit(void)
{
    static int atExitDone;
    if (sys_main) return 1;
    platHeapTy *h = platHeapCreate(SYS_HEAP_INITIAL, 0);
    if (!h) return 0;
    platHeapTy **t = (platHeapTy **)platHeapAlloc(h, sizeof *t);
    if (!t) {
        platHeapDestroy(h);
        return 0;
    }
    t[0] = h;
    sys_main = h;
    sys_tbl = t;
    sys_cnt = 1;
    sys_cur = 0;
    // The hook is registered once, and only counts as done when platAtExit returns 0.
    if (!atExitDone) atExitDone = platAtExit(_memSysExit) == 0;
    return 1;
}

int _memSysAreaCreate(void)
{
    if (!prepare()) return ERR_NO_MEM;
    // Released slots from 1 up are reused first; e.g. with slot 2 released, the new area gets
    // index 2.
    int i = 1;
    while (i < sys_cnt && sys_tbl[i]) i++;
    if (i == sys_cnt) {
        // The table grows inside the main heap, but sys_cnt rises only once the new heap exists.
        platHeapTy **t = (platHeapTy **)platHeapReAlloc(sys_main, sys_tbl, ((size_t)sys_cnt + 1) * sizeof *t);
        if (!t) return ERR_NO_MEM;
        sys_tbl = t;
        t[sys_cnt] = NULL;
    }
    platHeapTy *h = platHeapCreate(SYS_HEAP_INITIAL, 0);
    if (!h) return ERR_NO_MEM;
    sys_tbl[i] = h;
    if (i == sys_cnt) sys_cnt++;
    return i;
}

int _memSysAreaSet(int area)
{
    prepare();
    int prev = sys_cur;
    if (area != -1) sys_cur = area;
    return prev;
}

void _memSysAreaFreeAll(int area)
{
    if (area == -1) area = sys_cur;
    // Area 0 holds the table itself and is never destroyed here.
    if (area < 1 || area >= sys_cnt || !sys_tbl[area]) return;
    platHeapDestroy(sys_tbl[area]);
    sys_tbl[area] = NULL;
    if (sys_cur == area) sys_cur = 0;
}

void *_memSysAreaAlloc(int area, size_t size)
{
    if (!prepare()) return NULL;
    platHeapTy *h = heapOf(area);
    // A size of 0 becomes 1, so a block is still returned.
    return h ? platHeapAlloc(h, size ? size : 1) : NULL;
}

void *_memSysAreaReAlloc(int area, void *block, size_t size)
{
    if (!block) return _memSysAreaAlloc(area, size);
    if (!prepare()) return NULL;
    platHeapTy *h = heapOf(area);
    if (!h) return NULL;
    // A size of 0 frees the block and returns NULL.
    if (size == 0) {
        platHeapFree(h, block);
        return NULL;
    }
    return platHeapReAlloc(h, block, size);
}

void _memSysAreaFree(int area, void *block)
{
    if (!block || !sys_main) return;
    platHeapTy *h = heapOf(area);
    if (h) platHeapFree(h, block);
}

void *_memSysAlloc(size_t size) { return _memSysAreaAlloc(-1, size); }

void *_memSysReAlloc(void *block, size_t size) { return _memSysAreaReAlloc(-1, block, size); }

void _memSysFree(void *block) { _memSysAreaFree(-1, block); }

void *_memSysCAlloc(size_t count, size_t size) { return _memCAllocBy(_memSysAreaAlloc, count, size); }

void *_memSysAllocKind(size_t size, int kind)
{
    void *p = _memSysAreaAlloc(-1, size);
    if (p && (kind & MEM_KIND_CLR)) memset(p, 0, size);
    return p;
}

int _memSysNBytes(void *block)
{
    if (!block) return 0;
    // Only the current area's heap is searched; -1 when unprepared or when that area has no heap.
    platHeapTy *h = sys_main ? heapOf(-1) : NULL;
    return h ? (int)platHeapSize(h, block) : -1;
}

void _memSysExit(void)
{
    if (!sys_main) return;
    // Area heaps go first, then the main heap that owns the table.
    for (int i = 1; i < sys_cnt; i++)
        if (sys_tbl[i]) platHeapDestroy(sys_tbl[i]);
    platHeapDestroy(sys_main);
    sys_main = NULL;
    sys_tbl = NULL;
    sys_cnt = 0;
    sys_cur = 0;
}
