/* The collector heap: memory from the system, the internal store, the segment
   table, free segment groups, object maps, the size map and preparation. */
#include "runtime/gc/gc_internal.h"
#include "runtime/exc/log.h"
#include "platform/plat_gc.h"
#include "platform/plat_vm.h"

#include <stdlib.h>

/* ---- memory from the system ---- */

static void noteTaking(gcStTy *g, uint32_t lo, uint32_t len)
{
    // take checks nTaken against GC_MAX_TAKINGS before calling this.
    g->taken[g->nTaken].lo = lo;
    g->taken[g->nTaken].hi = lo + len;
    g->nTaken++;
    g->takenBytes += len;
}

/* Where sections go first: high enough that small integers, text, floats and code
   addresses rarely look like their addresses, and clear of the top of the low
   half, where bit 31 masked off turns small negative numbers. */
static const uintptr_t QUIET_LO = 0x10000000u, QUIET_HI = 0x20000000u;

/* len bytes of read-write memory below 2 GiB; NULL when the system has none. */
static void *take(gcStTy *g, uint32_t len)
{
    if (g->nTaken >= GC_MAX_TAKINGS) _gcAbort(g, "Too many heap sections");
    // Tries the quiet window first and falls back to any low reservation.
    void *p = platVmReserveIn(len, QUIET_LO, QUIET_HI);
    if (!p) p = platVmReserveLow(len);
    if (!p) return NULL;
    // A reservation that cannot be committed is released, so nothing is kept without backing
    // memory.
    if (platVmCommit(p, len) != 0) {
        platVmRelease(p, len);
        return NULL;
    }
    // Segment table entries assume each taking starts on a segment boundary.
    if ((uintptr_t)p & (GC_SEG - 1)) _gcAbort(g, "Bad VirtualAlloc result");
    noteTaking(g, (uint32_t)(uintptr_t)p, len);
    return p;
}

static uint32_t pageUp(size_t n) { return (uint32_t)((n + GC_SEG - 1) & ~(size_t)(GC_SEG - 1)); }

void *_gcStoreAlloc(gcStTy *g, size_t n)
{
    // A bump allocator with no free. Oversized requests are refused before rounding, so the sizes
    // stay within 32 bits. Requests are rounded up to 8 bytes.
    if (n > 0x40000000u) return NULL;
    n = (n + 7) & ~(size_t)7;
    if (n > GC_STORE_CHUNK / 2) return take(g, pageUp(n));     /* a taking of its own */
    // When the chunk is short, its remainder is abandoned. A new chunk of GC_STORE_CHUNK bytes is
    // taken, or, failing that, one just large enough for this request.
    if ((size_t)(g->storeEnd - g->storeCur) < n) {
        uint32_t len = GC_STORE_CHUNK;
        char *p = (char *)take(g, len);
        if (!p) {
            _gcLog("Out of memory - trying to allocate less\n");
            len = pageUp(n);
            if (!(p = (char *)take(g, len))) return NULL;
        }
        g->storeCur = p;
        g->storeEnd = p + len;
    }
    void *r = g->storeCur;
    g->storeCur += n;
    return r;
}

/* ---- the segment table ---- */

/* Makes the index blocks of [lo, hi) real; -1 when the store has no room. */
static int realBlocks(gcStTy *g, uint32_t lo, uint32_t hi)
{
    // Slots still pointing at the shared empty block get a zeroed block of their own. Each one is
    // linked into idxList in index order, so scans visit segments by rising address. [0x00400000,
    // 0x00C00000) touches slots 1 and 2.
    for (uint32_t i = lo >> 22; i <= (hi - 1) >> 22; i++) {
        if (g->top[i] != g->emptyIdx) continue;
        gcIdxTy *b = (gcIdxTy *)_gcStoreAlloc(g, sizeof(gcIdxTy));
        if (!b) return -1;
        memset(b, 0, sizeof *b);
        b->index = i;
        gcIdxTy **pp = &g->idxList;
        while (*pp && (*pp)->index < i) pp = &(*pp)->link;
        b->link = *pp;
        *pp = b;
        g->top[i] = b;
    }
    return 0;
}

/* Segments of sections always have real blocks. */
static inline void setEntry(gcStTy *g, uint32_t a, uintptr_t v) { g->top[a >> 22]->e[(a >> 12) & 1023] = v; }

uint32_t _gcBase(const gcStTy *g, uint32_t p, gcSegTy **hp)
{
    // Maps an interior address to its object's start and returns 0 for free or unused space. p =
    // h->addr + 30 with 3-word objects is word 7, whose map value is 1, giving h->addr + 24.
    if (!g->ready || p < GC_SEG) return 0;
    gcSegTy *h = _gcSegOf(g, p);
    if (!h || _gcIsFree(h)) return 0;
    if (hp) *hp = h;
    if (_gcIsLarge(h)) return p - h->addr < h->size * 4 ? h->addr : 0;
    uint32_t off = (p >> 2) & (GC_SEG_WORDS - 1);
    uint32_t m = h->map[off];
    return m == GC_NO_OBJ ? 0 : (p & ~(uint32_t)3) - m * 4;
}

/* ---- headers ---- */

static gcSegTy *newHdr(gcStTy *g)
{
    // A header comes from the recycled list when there is one, otherwise from the store. It is
    // always zeroed.
    gcSegTy *h = g->hdrFree;
    if (h) g->hdrFree = h->link;
    else if (!(h = (gcSegTy *)_gcStoreAlloc(g, sizeof(gcSegTy)))) return NULL;
    memset(h, 0, sizeof *h);
    return h;
}

static void dropHdr(gcStTy *g, gcSegTy *h)
{
    // The cursor and the hint are moved off the header, so neither is left pointing at a recycled
    // one.
    if (g->cursor == h) g->cursor = h->link;
    if (g->insHint == h) g->insHint = NULL;
    h->kind = 0;
    h->link = g->hdrFree;
    g->hdrFree = h;
}

/* ---- free segment groups: address-ordered, entered at their first and last segment ---- */

static void unlinkFree(gcStTy *g, gcSegTy *h)
{
    // The cursor moves to the next group and the hint to the previous one, so both stay in the
    // list.
    if (g->cursor == h) g->cursor = h->link;
    if (g->insHint == h) g->insHint = h->prev;
    if (h->prev) h->prev->link = h->link;
    else g->freeSegs = h->link;
    if (h->link) h->link->prev = h->prev;
}

static void insertFree(gcStTy *g, gcSegTy *h)
{
    // The walk starts at insHint when that group lies below h, which keeps inserts at rising
    // addresses short. The list stays sorted by address.
    gcSegTy *prev = g->insHint && g->insHint->addr < h->addr ? g->insHint : NULL;
    gcSegTy *next = prev ? prev->link : g->freeSegs;
    while (next && next->addr < h->addr) {
        prev = next;
        next = next->link;
    }
    h->prev = prev;
    h->link = next;
    if (prev) prev->link = h;
    else g->freeSegs = h;
    if (next) next->prev = h;
    g->insHint = h;
}

static void markFree(gcStTy *g, gcSegTy *h, uint32_t addr, uint32_t bytes)
{
    // Entering the header at both ends lets enterFree find a free neighbour from either side. A
    // one-segment group sets the same entry twice.
    h->kind = GC_FREE_KIND;
    h->addr = addr;
    h->size = bytes;
    h->map = g->freeMap;
    h->flags = 0;
    setEntry(g, addr, (uintptr_t)h);
    setEntry(g, addr + bytes - GC_SEG, (uintptr_t)h);
}

/* Enters [addr, addr + bytes) as free, merged with the free groups around it. */
static void enterFree(gcStTy *g, gcSegTy *h, uint32_t addr, uint32_t bytes)
{
    // The entry just below addr belongs to a free group's last segment when that group ends here.
    uintptr_t eb = addr >= GC_SEG ? _gcEntry(g, addr - GC_SEG) : 0;
    gcSegTy *before = eb > GC_MAX_COUNT && _gcIsFree((gcSegTy *)eb) ? (gcSegTy *)eb : NULL;
    // addr + bytes wraps to 0 at the top of the address space, where no group can follow.
    uintptr_t ea = addr + bytes ? _gcEntry(g, addr + bytes) : 0;
    gcSegTy *after = ea > GC_MAX_COUNT && _gcIsFree((gcSegTy *)ea) && ((gcSegTy *)ea)->addr == addr + bytes
                         ? (gcSegTy *)ea : NULL;
    int listed = 0;
    // Merging down keeps before's header and its place in the list, recycles h, and clears the
    // entries that are now inner. Freeing 2 segments after a 3-segment free group leaves a single
    // group of 5 entered only at its ends.
    if (before) {
        setEntry(g, addr, 0);
        if (bytes > GC_SEG) setEntry(g, addr + bytes - GC_SEG, 0);
        if (before->size > GC_SEG) setEntry(g, before->addr + before->size - GC_SEG, 0);
        dropHdr(g, h);
        h = before;
        addr = before->addr;
        bytes += before->size;
        listed = 1;
    }
    if (after) {
        setEntry(g, after->addr, 0);
        bytes += after->size;
        if (listed) {
            unlinkFree(g, after);
        } else {
            /* h takes after's place in the list */
            h->prev = after->prev;
            h->link = after->link;
            if (h->prev) h->prev->link = h;
            else g->freeSegs = h;
            if (h->link) h->link->prev = h;
            if (g->cursor == after) g->cursor = h;
            if (g->insHint == after) g->insHint = h;
            listed = 1;
        }
        dropHdr(g, after);
    }
    markFree(g, h, addr, bytes);
    if (!listed) insertFree(g, h);
}

gcSegTy *_gcSegTake(gcStTy *g, uint32_t nSegs)
{
    uint32_t want = nSegs * GC_SEG;
    // Next fit: the search starts at cursor and wraps around the list once. An exact fit leaves
    // the list. A larger group hands its low end to a new header and keeps its own header and list
    // place for the rest: taking 2 segments from a 5-segment group at A returns A and leaves 3
    // free segments at A plus 2 segments.
    gcSegTy *start = g->cursor ? g->cursor : g->freeSegs, *h = start;
    if (!h) return NULL;
    for (;;) {
        if (h->size >= want) break;
        h = h->link ? h->link : g->freeSegs;
        if (h == start) return NULL;
    }
    if (h->size == want) {
        unlinkFree(g, h);
        g->cursor = h->link;
        h->link = h->prev = NULL;
        h->kind = 0;
        return h;
    }
    gcSegTy *used = newHdr(g);
    if (!used) return NULL;
    /* the rest keeps h and its place in the list */
    uint32_t addr = h->addr;
    h->addr += want;
    h->size -= want;
    setEntry(g, h->addr, (uintptr_t)h);
    g->cursor = h;
    used->addr = addr;
    setEntry(g, addr, (uintptr_t)used);
    if (nSegs > 1) setEntry(g, addr + want - GC_SEG, 0);
    return used;
}

void _gcSegSetUp(gcStTy *g, gcSegTy *h, int kind, uint32_t words, int flags)
{
    const gcKindTy *k = &g->kinds[kind];
    // A large object spans its byte size rounded up to whole segments.
    uint32_t n = words > GC_SMALL_WORDS ? (words * 4 + GC_SEG - 1) / GC_SEG : 1;
    h->kind = (uint8_t)kind;
    h->size = words;
    h->flags = (uint8_t)flags;
    h->gcNo = (uint16_t)g->gcNo;
    h->link = h->prev = NULL;
    h->map = g->maps[words > GC_SMALL_WORDS ? 0 : words];
    // Kinds with addSize add the object size to the base. A result of zero or less means nothing
    // is scanned.
    int32_t d = k->descr + (k->addSize ? (int32_t)(words * 4) : 0);
    h->descr = d > 0 ? (uint32_t)d : 0;
    // Odd kinds start with every mark set, so their objects are never swept.
    memset(h->marks, (kind & 1) ? 0xFF : 0, sizeof h->marks);
    setEntry(g, h->addr, (uintptr_t)h);
    // Each later segment holds its distance back to the first segment, capped at GC_MAX_COUNT.
    // markWord follows these to the header.
    for (uint32_t i = 1; i < n; i++) setEntry(g, h->addr + i * GC_SEG, i < GC_MAX_COUNT ? i : GC_MAX_COUNT);
    g->failedGrowths = 0;
    if ((words > GC_SMALL_WORDS && k->zero) || g->dbgOn) memset((void *)(uintptr_t)h->addr, 0, n * GC_SEG);
}

void _gcSegFree(gcStTy *g, gcSegTy *h)
{
    // A group that is already free is reported and left alone.
    if (_gcIsFree(h)) {
        gcSegTy *p = h->prev, *n = h->link;
        _gcErrPr(g, "%sSegFree\t: duplicate segment deallocation of: 0x%08lX\n", g->cfg->name, (unsigned long)h->addr);
        _gcErrPr(g, "\t\t: surrounding free segments are    : 0x%08lX and 0x%08lX\n",
                 (unsigned long)(p ? p->addr : 0), (unsigned long)(n ? n->addr : 0));
        return;
    }
    uint32_t n = _gcGroupSegs(h);
    // Inner entries are cleared before merging, so only the ends of the resulting free group stay
    // entered.
    for (uint32_t i = 1; i < n; i++) setEntry(g, h->addr + i * GC_SEG, 0);
    enterFree(g, h, h->addr, n * GC_SEG);
}

void _gcEachSeg(gcStTy *g, void (*fn)(gcStTy *, gcSegTy *, void *), void *arg)
{
    // Uses the same header-address test as nextSeg and runs in address order.
    for (gcIdxTy *b = g->idxList; b; b = b->link)
        for (uint32_t j = 0; j < 1024; j++) {
            uintptr_t e = b->e[j];
            if (e <= GC_MAX_COUNT) continue;
            gcSegTy *h = (gcSegTy *)e;
            if (!_gcIsFree(h) && h->addr == (b->index << 22 | j << 12)) fn(g, h, arg);
        }
}

/* ---- sections ---- */

uint32_t _gcMinAllocWords(gcStTy *g)
{
    volatile int local = 0;
    // The stack depth is measured from this frame. A 4 MiB heap, 64 KiB of roots and 32 KiB of
    // stack give (4194304 + 65536 + 65536) / 16 = 270336.
    uint32_t depth = g->stkHi > (uint32_t)(uintptr_t)&local ? g->stkHi - (uint32_t)(uintptr_t)&local : 0;
    return (g->heapBytes + g->rootsBytes + 2 * depth) / 16;
}

int _gcAddSection(gcStTy *g, uint32_t segs, uint32_t need)
{
    // The request is raised to at least GC_MIN_SECTION_SEGS and need, then capped by the room left
    // under maxHeap. The call fails when the cap leaves less than need.
    if (segs < GC_MIN_SECTION_SEGS) segs = GC_MIN_SECTION_SEGS;
    if (segs < need) segs = need;
    if (g->maxHeap) {
        uint32_t room = g->maxHeap > g->heapBytes ? (g->maxHeap - g->heapBytes) / GC_SEG : 0;
        if (segs > room) segs = room;
        if (segs < need || segs == 0) return -1;
    }
    if (segs > (PLAT_VM_LOW_LIMIT >> 12)) return -1;
    if (g->nSect >= GC_MAX_SECTIONS)
        _gcAbort(g, "%sHeapAddSegs\t: Too many heap sections: Increase %s_MAX_HEAP_INCR_SEGS or %s_MAX_HEAP_SEGS",
                 g->cfg->name, g->cfg->name, g->cfg->name);
    uint32_t len = segs * GC_SEG;
    gcSegTy *h = newHdr(g);
    if (!h) return -1;
    char *p = (char *)take(g, len);
    if (!p) {
        dropHdr(g, h);
        return -1;
    }
    uint32_t lo = (uint32_t)(uintptr_t)p;
    if (realBlocks(g, lo, lo + len) != 0) {
        /* the store is exhausted: the memory stays unused */
        dropHdr(g, h);
        return -1;
    }
    g->sect[g->nSect].lo = lo;
    g->sect[g->nSect].hi = lo + len;
    g->nSect++;
    g->heapBytes += len;

    /* the plausible heap range, with room to grow */
    uint64_t slop = (uint64_t)_gcMinAllocWords(g) * 32;
    // The range is widened beyond the new section by 32 times _gcMinAllocWords, with 10 MiB as the
    // floor, so nearby later sections are likely inside it already. A value of 270336 gives 8.25
    // MiB, which is raised to 10 MiB.
    if (slop < 10u << 20) slop = 10u << 20;
    // With lowerOnGrowth and a section placed below the last one, the heap counts as growing
    // downward, so the range widens below the section.
    if (g->cfg->lowerOnGrowth && g->lastSect[0] && lo < g->lastSect[0]) {
        uint32_t l = lo > slop ? lo - (uint32_t)slop : 0;
        if (l < mem_info.lowBlk) mem_info.lowBlk = l;
    } else {
        uint64_t hi = lo + (uint64_t)len + slop;
        if (lo - 4 < mem_info.lowBlk) mem_info.lowBlk = lo - 4;
        // The upper bound is clamped so the widening cannot wrap past 32 bits.
        if (hi > 0xFFFFFFFFu) hi = 0xFFFFFFFFu;
        if (hi > mem_info.highBlk) mem_info.highBlk = (uint32_t)hi;
    }
    if (lo + len > mem_info.highBlk) mem_info.highBlk = lo + len;
    g->lastSect[1] = g->lastSect[0];
    g->lastSect[0] = lo;

    if (mem_pr_flags & 0x08)
        _gcLog("%sHeapExpand\t: %08x incr heap by %5lu K, used %5lu K, total %5lu K\n", g->cfg->name, lo,
               (unsigned long)(len / 1024), (unsigned long)(g->heapBytes / 1024), (unsigned long)(g->takenBytes / 1024));
    enterFree(g, h, lo, len);
    return 0;
}

void _gcGiveToHeap(gcStTy *g, uint32_t lo, uint32_t hi)
{
    // Adds memory obtained elsewhere, such as an old mark stack, as a section. Only the whole
    // segments inside it are used. Nothing happens when none fit, when the range lies above
    // PLAT_VM_LOW_LIMIT, when the section table is full or when the store is out.
    lo = (lo + GC_SEG - 1) & ~(uint32_t)(GC_SEG - 1);
    hi &= ~(uint32_t)(GC_SEG - 1);
    if (hi <= lo || hi > PLAT_VM_LOW_LIMIT || g->nSect >= GC_MAX_SECTIONS) return;
    gcSegTy *h = newHdr(g);
    if (!h) return;
    if (realBlocks(g, lo, hi) != 0) {
        dropHdr(g, h);
        return;
    }
    g->sect[g->nSect].lo = lo;
    g->sect[g->nSect].hi = hi;
    g->nSect++;
    g->heapBytes += hi - lo;
    if (lo - 4 < mem_info.lowBlk) mem_info.lowBlk = lo - 4;
    if (hi > mem_info.highBlk) mem_info.highBlk = hi;
    enterFree(g, h, lo, hi - lo);
}

int _gcGrow(gcStTy *g, uint32_t need, int flags)
{
    // Plans need plus a quarter of the heap's segment count. Beyond 512 segments this becomes need
    // plus a small slop, with 512 as the floor. need 10 with 2000 heap segments plans 510; with
    // 4000 it plans 512. If the planned size fails, exactly need is tried.
    uint32_t planned = need + g->heapBytes / (4 * GC_SEG);
    if (planned > 512) {
        uint32_t slop = (flags & GC_NEAR_START) ? 4 : (need < 32 ? need : 32);
        planned = need + slop < 512 ? 512 : need + slop;
    }
    if (_gcAddSection(g, planned, need) != 0 && _gcAddSection(g, need, need) != 0) {
        _gcErrPr(g, "%sGcOrExpand\t: No memory. Returning NULL!\n", g->cfg->name);
        g->failedGrowths++;
        return -1;
    }
    if (g->failedGrowths) _gcErrPr(g, "%sGcOrExpand\t: Memory available again ...\n", g->cfg->name);
    return 0;
}

/* ---- object maps and the size map ---- */

const uint16_t *_gcMap(gcStTy *g, uint32_t words)
{
    // Each map is built once. Index 0 serves large objects: each word maps to its own index, so
    // the offset is always the object's start. Words after the last whole object map to GC_NO_OBJ.
    if (words > GC_SMALL_WORDS) words = 0;
    if (g->maps[words]) return g->maps[words];
    uint16_t *m = (uint16_t *)_gcStoreAlloc(g, GC_SEG_WORDS * sizeof(uint16_t));
    if (!m) return NULL;
    uint32_t end = words ? GC_SEG_WORDS / words * words : GC_SEG_WORDS;
    for (uint32_t i = 0; i < GC_SEG_WORDS; i++) m[i] = i >= end ? GC_NO_OBJ : words ? (uint16_t)(i % words) : (uint16_t)i;
    g->maps[words] = m;
    return m;
}

/* Words of a request of b bytes by its own count (with the extra byte). */
static uint32_t ownWords(const gcStTy *g, uint32_t b)
{
    uint32_t w = (b + g->cfg->extra + 3) / 4;
    return w ? w : 1;
}

static void sizeMapInit(gcStTy *g)
{
    // Sizes up to 64 bytes get their own word count, rounded to even above 32 bytes. 40 bytes with
    // one extra byte need 11 words, mapped to 12.
    for (uint32_t b = 0; b <= 64; b++) {
        uint32_t w = ownWords(g, b);
        if (b > 32) w = (w + 1) & ~1u;
        g->sizeMap[b] = (uint16_t)w;
    }
}

/* Fills the run of sizes around b: about an eighth larger than the run below,
   then as large as still fits the same number of objects into a segment. */
static void sizeMapExtend(gcStTy *g, uint32_t b)
{
    // Filled on the first request of an unmapped size. Take b = 70 with one extra byte: lo is 65,
    // right above the mapped 64, so w = 18 + 18/8 = 20.
    uint32_t below = b - 1;
    while (!g->sizeMap[below]) below--;
    uint32_t lo = b - (b >> 3);
    if (lo <= below) lo = below + 1;
    uint32_t w = g->sizeMap[below], own = ownWords(g, b);
    w = lo == below + 1 ? w + (w >> 3) : own;
    if (w < own) w = own;
    if (w > GC_SMALL_WORDS) w = GC_SMALL_WORDS;
    // Dividing twice gives the largest size with the same number of objects per segment, using
    // space that would otherwise be left at the segment's end.
    w = GC_SEG_WORDS / (GC_SEG_WORDS / w);
    uint32_t hi = w * 4 - g->cfg->extra;
    if (hi > g->cfg->smallMax) hi = g->cfg->smallMax;
    for (uint32_t i = lo; i <= hi && !g->sizeMap[i]; i++) g->sizeMap[i] = (uint16_t)w;
}

uint32_t _gcSizeWords(gcStTy *g, uint32_t bytes)
{
    // Computed in 64 bits, so requests near 4 GiB do not wrap.
    if (bytes > g->cfg->smallMax) return (uint32_t)(((uint64_t)bytes + g->cfg->extra + 3) / 4);
    if (!g->sizeMap[bytes]) sizeMapExtend(g, bytes);
    return g->sizeMap[bytes];
}

/* ---- preparation ---- */

static void kindsInit(gcStTy *g)
{
    for (int k = 0; k < GC_KINDS; k++) {
        gcKindTy *d = &g->kinds[k];
        int ptrs = k >= MEM_COMP;
        // Kinds from MEM_COMP up hold pointers, are zeroed and add the object size to their
        // descriptor. Odd ones get base 0 and scan the whole object; even ones take compDescr.
        d->descr = !ptrs ? 0 : (k & 1) ? 0 : g->cfg->compDescr;
        d->addSize = (uint8_t)ptrs;
        d->zero = (uint8_t)ptrs;
    }
}

void _gcPrepare(gcStTy *g)
{
    if (g->ready) return;
    if (g->cfg->areas) {
        _mem_area = NULL;
        _mem_area_cur = 0;
        _mem_area_cnt = 1;
    }
    /* the system information first: its later first reading would reset the
       range of plausible heap addresses, which both collectors widen */
    memInfoInit();
    /* the collectors' own records: the other one's bounds may border this heap */
    _gcExclRoots(g, (uint32_t)(uintptr_t)&_gc_st, (uint32_t)(uintptr_t)(&_gc_st + 1));
    _gcExclRoots(g, (uint32_t)(uintptr_t)&_gca_st, (uint32_t)(uintptr_t)(&_gca_st + 1));
    if (g->cfg->exclMemInfo) _gcExclRoots(g, (uint32_t)(uintptr_t)&mem_info, (uint32_t)(uintptr_t)(&mem_info + 1));
    volatile int local = 0;
    g->stkHi = (uint32_t)platGcStackTop();
    // A top not above a local here contradicts the downward stack that automatic collection relies
    // on, so startup aborts.
    if (g->cfg->autoGc && g->stkHi <= (uint32_t)(uintptr_t)&local) {
        _gcLog("%s_STK_GROWS_DN is defd, but stack appears to grow up\n", g->cfg->name);
        _gcLog("sp = 0x%08lX, mem_info.stk_base = 0x%08lX\n", (unsigned long)(uintptr_t)&local, (unsigned long)g->stkHi);
        _gcAbort(g, "stack direction 3\n");
    }
    // Every top slot starts at one shared zeroed block, so looking up an unmapped address reads a
    // zero entry. realBlocks replaces the slot when a section arrives.
    g->emptyIdx = (gcIdxTy *)_gcStoreAlloc(g, sizeof(gcIdxTy));
    if (g->emptyIdx) {
        memset(g->emptyIdx, 0, sizeof(gcIdxTy));
        for (int i = 0; i < 1024; i++) g->top[i] = g->emptyIdx;
    }
    uint16_t *fm = (uint16_t *)_gcStoreAlloc(g, GC_SEG_WORDS * sizeof(uint16_t));
    if (!fm) _gcDie(g, "Cant initialize %s_obj_invalid_map: no memory\n", g->cfg->name);
    for (int i = 0; i < GC_SEG_WORDS; i++) fm[i] = GC_NO_OBJ;
    g->freeMap = fm;
    kindsInit(g);
    // The large-object map and the first section must exist before any allocation.
    if (!g->emptyIdx || !_gcMap(g, 0) || _gcAddSection(g, GC_MIN_SECTION_SEGS, GC_MIN_SECTION_SEGS) != 0)
        _gcDie(g, "Can't start up: not enough memory\n");
    sizeMapInit(g);
    if (g->cfg->keepMarkStk && _gcMarkStkInit(g) != 0) _gcDie(g, "No space for mark stack\n_words");
    g->ready = 1;
    // The first collection sets up the mark state through _gcFullGc.
    _gcFullGc(g);
}
