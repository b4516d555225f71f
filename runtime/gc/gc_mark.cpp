/* Collection: root sets and exclusions, marking on an explicit stack in bounded
   steps, the finish that frees empty segments, and lazy sweeping. */
#include "runtime/gc/gc_internal.h"
#include "platform/plat_gc.h"
#include "platform/plat_clock.h"

/* ---- root sets and exclusions ---- */

static void recount(gcStTy *g)
{
    // Sums the lengths of the root sets. When the running total disagrees, it logs the sum and
    // adopts it, so every change to the sets ends with the count checked.
    uint32_t n = 0;
    for (int i = 0; i < g->nRoots; i++) n += g->roots[i].hi - g->roots[i].lo;
    if (n != g->rootsBytes) {
        _gcLog("%s_roots_n_bytes incorrect: %lu!\n", g->cfg->name, (unsigned long)n);
        g->rootsBytes = n;
    }
}

// Rounds lo up and hi down to multiples of 4, so 0x1001..0x2003 becomes 0x1004..0x2000. A range
// that overlaps or touches an existing set is merged into it, and the widened set then absorbs any
// later sets it now meets, so the sets stay disjoint. A merged set stays temporary only while
// every range merged into it was temporary.
void _gcAddRoots(gcStTy *g, uint32_t lo, uint32_t hi, int temp)
{
    lo = (lo + 3) & ~3u;
    hi &= ~3u;
    // A range that holds no whole aligned word is ignored.
    if (lo >= hi) return;
    int i = 0;
    while (i < g->nRoots && !(g->roots[i].lo <= hi && lo <= g->roots[i].hi)) i++;
    if (i == g->nRoots) {
        if (g->nRoots >= GC_MAX_ROOTS) _gcAbort(g, "Too many root sets\n");
        gcRootTy *r = &g->roots[g->nRoots++];
        r->lo = lo;
        r->hi = hi;
        r->temp = (uint8_t)(temp != 0);
        g->rootsBytes += hi - lo;
        recount(g);
        return;
    }
    gcRootTy *r = &g->roots[i];
    // The old length comes out here and the merged length goes back in at the end, so rootsBytes
    // follows the widening.
    g->rootsBytes -= r->hi - r->lo;
    if (lo < r->lo) r->lo = lo;
    if (hi > r->hi) r->hi = hi;
    r->temp &= (uint8_t)(temp != 0);
    for (int j = i + 1; j < g->nRoots;) {
        gcRootTy *s = &g->roots[j];
        if (s->lo <= r->hi && r->lo <= s->hi) {
            g->rootsBytes -= s->hi - s->lo;
            if (s->lo < r->lo) r->lo = s->lo;
            if (s->hi > r->hi) r->hi = s->hi;
            r->temp &= s->temp;
            // Removing s shifts the later sets down, so j is not advanced and the set that moved
            // into slot j is tested next.
            memmove(s, s + 1, (size_t)(g->nRoots - j - 1) * sizeof *s);
            g->nRoots--;
        } else {
            j++;
        }
    }
    g->rootsBytes += r->hi - r->lo;
    recount(g);
}

void _gcClrRoots(gcStTy *g)
{
    g->nRoots = 0;
    g->rootsBytes = 0;
    recount(g);
}

static void dropTempRoots(gcStTy *g)
{
    // Compacts the array in place, keeping the permanent sets in their order, and then rebuilds
    // rootsBytes from scratch. pushRoots calls this before adding the platform's data ranges again
    // as temporary sets, so ranges from an earlier collection do not pile up.
    int n = 0;
    for (int i = 0; i < g->nRoots; i++)
        if (!g->roots[i].temp) g->roots[n++] = g->roots[i];
    g->nRoots = n;
    g->rootsBytes = 0;
    for (int i = 0; i < n; i++) g->rootsBytes += g->roots[i].hi - g->roots[i].lo;
}

void _gcExclRoots(gcStTy *g, uint32_t lo, uint32_t hi)
{
    // Keeps the exclusions sorted by address and disjoint. The scan stops at the first exclusion
    // that ends after lo, and any overlap with it aborts the process. A range ending exactly where
    // that exclusion starts extends it downward and takes no slot, so [0x100,0x200) added before
    // [0x200,0x300) gives [0x100,0x300).
    if (lo >= hi) return;
    int i = 0;
    while (i < g->nExcl && g->excl[i].hi <= lo) i++;
    if (i < g->nExcl && g->excl[i].lo < hi) _gcAbort(g, "exclusion ranges overlap");
    if (i < g->nExcl && g->excl[i].lo == hi) {
        g->excl[i].lo = lo;
        return;
    }
    if (g->nExcl >= GC_MAX_EXCL) _gcAbort(g, "%sExclRoots: Too many exclusions", g->cfg->name);
    memmove(&g->excl[i + 1], &g->excl[i], (size_t)(g->nExcl - i) * sizeof g->excl[0]);
    g->excl[i].lo = lo;
    g->excl[i].hi = hi;
    g->nExcl++;
}

/* ---- the mark stack ---- */

/* Runs a call of the standard manager outside any area. */
#define STD_CALL(expr)                  \
    do {                                \
        int area_ = _mem_area_cur;      \
        _mem_area_cur = 0;              \
        expr;                           \
        _mem_area_cur = area_;          \
    } while (0)

int _gcMarkStkInit(gcStTy *g)
{
    // A length left from an earlier collection is kept, so a stack grown by growMarkStk starts at
    // its grown size. With keepMarkStk the stack comes from the collector's store and lives on.
    // Otherwise it comes from the standard manager outside any area, and tryGcInner frees it after
    // each collection.
    if (!g->mstkLen) g->mstkLen = GC_MARK_STK0;
    if (g->cfg->keepMarkStk) g->mstk = (gcMarkEntTy *)_gcStoreAlloc(g, g->mstkLen * sizeof(gcMarkEntTy));
    else STD_CALL(g->mstk = (gcMarkEntTy *)_memStdReAlloc(NULL, g->mstkLen * sizeof(gcMarkEntTy)));
    g->mtop = 0;
    return g->mstk ? 0 : -1;
}

static void growMarkStk(gcStTy *g)
{
    // Doubles the stack. A failure is only logged: the old stack stays, and marking keeps handling
    // overflow by rescanning.
    uint32_t n = g->mstkLen * 2;
    if (g->cfg->keepMarkStk) {
        gcMarkEntTy *p = (gcMarkEntTy *)_gcStoreAlloc(g, n * sizeof(gcMarkEntTy));
        if (!p) {
            _gcLog("%sAllocMarkStk: failed to grow mark stack to %lu frames\n_words", g->cfg->name, (unsigned long)n);
            return;
        }
        // The old stack's bounds are read before mstk is replaced. Its memory then goes to the
        // heap as free segments instead of staying in the store unused.
        uint32_t lo = (uint32_t)(uintptr_t)g->mstk, hi = lo + g->mstkLen * (uint32_t)sizeof(gcMarkEntTy);
        memcpy(p, g->mstk, g->mtop * sizeof *p);
        g->mstk = p;
        g->mstkLen = n;
        _gcLog("%sAllocMarkStk: grew mark stack to %lu frames\n_words", g->cfg->name, (unsigned long)n);
        _gcGiveToHeap(g, lo, hi);
        return;
    }
    gcMarkEntTy *p;
    STD_CALL(p = (gcMarkEntTy *)_memStdReAlloc(g->mstk, n * sizeof(gcMarkEntTy)));
    if (!p) {
        _gcLog("%sMarkStkAlloc: failed to grow mark stack to %lu frames\n_words", g->cfg->name, (unsigned long)n);
        return;
    }
    g->mstk = p;
    g->mstkLen = n;
}

/* The stack overflowed: the newest entries go, and marking rescans the heap. */
static void overflow(gcStTy *g)
{
    _gcLog("%sMarkStkSetOvl\t: mark stack overflow; curr_obj_p size = %lu entries\n", g->cfg->name,
           (unsigned long)g->mstkLen);
    // Dropping an eighth of the capacity, 128 of 1024 entries for example, makes room for the
    // pushes that follow. The lost ranges are found again because the invalid state makes markSome
    // rescan marked objects and roots.
    uint32_t drop = g->mstkLen / 8;
    g->mtop = g->mtop > drop ? g->mtop - drop : 0;
    g->markState = GC_MS_INVALID;
    // Asks the end of marking to double the stack for the next collection.
    g->stkTooSmall = 1;
}

static inline void push(gcStTy *g, uint32_t start, uint32_t bytes)
{
    // A push onto a full stack stores nothing; overflow discards more entries and forces a rescan.
    if (g->mtop >= g->mstkLen) {
        overflow(g);
        return;
    }
    g->mstk[g->mtop].start = start;
    g->mstk[g->mtop].bytes = bytes;
    g->mtop++;
}

/* A range of roots: it must fit. */
static void pushRange(gcStTy *g, uint32_t lo, uint32_t hi)
{
    lo = (lo + 3) & ~3u;
    hi &= ~3u;
    if (lo >= hi) return;
    // Root ranges cannot be recovered by rescanning marked objects, so a full stack here aborts
    // the process instead of losing them.
    if (g->mtop >= g->mstkLen) _gcAbort(g, "unexpected mark stack overflow");
    g->mstk[g->mtop].start = lo;
    g->mstk[g->mtop].bytes = hi - lo;
    g->mtop++;
}

/* ---- marking ---- */

/* Marks the object w may point to (bit 31 and the low two bits ignored). */
static inline void markWord(gcStTy *g, uint32_t w, uint32_t lo, uint32_t hi)
{
    // The mask turns 0x80001237 into 0x00001234. Words outside the plausible heap range [lo, hi)
    // are dropped before any table lookup.
    uint32_t p = w & 0x7FFFFFFCu;
    if (p < lo || p >= hi) return;
    uintptr_t e = _gcEntry(g, p);
    if (!e) return;
    gcSegTy *h;
    uint32_t off;
    // An entry no greater than GC_MAX_COUNT gives a distance in segments back toward the group's
    // first segment. Counts are capped, so the walk may take several hops to reach the header.
    if (e <= GC_MAX_COUNT) {
        /* a later segment of a group: only a large object's body counts */
        uint32_t s = p & ~(uint32_t)(GC_SEG - 1);
        do {
            s -= (uint32_t)e * GC_SEG;
            e = _gcEntry(g, s);
        } while (e && e <= GC_MAX_COUNT);
        h = (gcSegTy *)e;
        // A pointer into a later segment counts only for a group without GC_NEAR_START, and only
        // within the object's size.
        if (!h || _gcIsFree(h) || (h->flags & GC_NEAR_START) || p - h->addr >= h->size * 4) return;
        off = 0;
    } else {
        h = (gcSegTy *)e;
        if (_gcIsFree(h)) return;
        if (_gcIsLarge(h)) {
            if (p - h->addr >= h->size * 4) return;
            off = 0;
        } else {
            // The object map gives each word's distance from the start of its object. With 3-word
            // objects, word 7 maps to 1, so the object starts at word 6.
            uint32_t wo = (p >> 2) & (GC_SEG_WORDS - 1);
            uint32_t m = h->map[wo];
            if (m == GC_NO_OBJ) return;
            off = wo - m;
        }
    }
    // The object's first word indexes the mark bits: off 37 is bit 5 of marks[1]. Testing the bit
    // before setting it makes each object get pushed once per marking.
    uint32_t bit = 1u << (off & 31);
    if (h->marks[off >> 5] & bit) return;
    h->marks[off >> 5] |= bit;
    // descr is the number of bytes to scan from the object's start. Objects without one hold no
    // pointers and are only counted.
    if (h->descr) {
        push(g, h->addr + off * 4, h->descr);
        g->markedCompBytes += h->size * 4;
    } else {
        g->markedAtomBytes += h->size * 4;
    }
}

/* Scans entries of the stack until about budget bytes were read. Reads stacks and
   data that a sanitiser keeps poisoned: every word is only a candidate. */
__attribute__((no_sanitize("address"))) static void drain(gcStTy *g, uint32_t budget)
{
    uint32_t lo = mem_info.lowBlk, hi = mem_info.highBlk;
    // The budget counts bytes read. It saturates at zero, so one step can overshoot by at most one
    // chunk.
    while (g->mtop && budget) {
        gcMarkEntTy ent = g->mstk[--g->mtop];
        uint32_t n = ent.bytes / 4;
        // An entry longer than GC_SCAN_WORDS words is split. The rest goes back into the slot just
        // popped, so it cannot overflow, and only the first chunk is read now.
        if (n > GC_SCAN_WORDS) {
            g->mstk[g->mtop].start = ent.start + GC_SCAN_WORDS * 4;
            g->mstk[g->mtop].bytes = ent.bytes - GC_SCAN_WORDS * 4;
            g->mtop++;
            n = GC_SCAN_WORDS;
        }
        const uint32_t *q = (const uint32_t *)(uintptr_t)ent.start;
        for (uint32_t i = 0; i < n; i++) markWord(g, q[i], lo, hi);
        budget = budget > n * 4 ? budget - n * 4 : 0;
    }
}

static void pushMarkedObjs(gcStTy *g, gcSegTy *h)
{
    // Pushes one entry per marked object. After an overflow this recovers the contents of objects
    // whose entries were dropped.
    if (!h->descr) return;
    uint32_t w = h->size, n = _gcObjsPerSeg(w);
    for (uint32_t i = 0; i < n; i++)
        if (_gcMarked(h, i * w)) push(g, h->addr + i * w * 4, h->descr);
}

// Uncollectable kinds have every mark set at setup and never cleared, so pushMarkedObjs pushes
// every object in these segments.
static int isUncollPtrSeg(const gcSegTy *h) { return h->kind == MEM_COMP_NO_GC || h->kind == MEM_LINK_NO_GC; }

static int hasMarkedPtrs(const gcSegTy *h)
{
    if (!h->descr) return 0;
    for (int i = 0; i < GC_SEG_WORDS / 32; i++)
        if (h->marks[i]) return 1;
    return 0;
}

static void scanReset(gcStTy *g)
{
    g->scanBlk = g->idxList;
    g->scanIdx = 0;
}

/* The next group in use that passes the test, continuing the scan. */
static gcSegTy *nextSeg(gcStTy *g, int (*test)(const gcSegTy *))
{
    // The position is kept in scanBlk and scanIdx, so each markSome step handles one segment and
    // the next step continues from there. An entry counts only when it holds a header whose
    // address equals the entry's own address, so count entries and other entries pointing at a
    // header are skipped.
    for (; g->scanBlk; g->scanBlk = g->scanBlk->link, g->scanIdx = 0)
        while (g->scanIdx < 1024) {
            uint32_t j = g->scanIdx++;
            uintptr_t e = g->scanBlk->e[j];
            if (e <= GC_MAX_COUNT) continue;
            gcSegTy *h = (gcSegTy *)e;
            if (!_gcIsFree(h) && h->addr == (g->scanBlk->index << 22 | j << 12) && test(h)) return h;
        }
    return NULL;
}

static int addDataRange(void *ctx, uintptr_t lo, uintptr_t hi)
{
    // Each data range the platform reports becomes a temporary root set.
    _gcAddRoots((gcStTy *)ctx, (uint32_t)lo, (uint32_t)hi, 1);
    return 0;
}

static void pushRoots(gcStTy *g)
{
    // The seven registers saved by _gcFullGc are treated like any other candidate word.
    for (int i = 0; i < 7; i++) markWord(g, g->regs[i], mem_info.lowBlk, mem_info.highBlk);
    dropTempRoots(g);
    platGcDataRanges(addDataRange, g);
    for (int i = 0; i < g->nRoots; i++) {
        uint32_t lo = g->roots[i].lo, hi = g->roots[i].hi;
        // Because the exclusions are sorted, one pass cuts each set into the pieces between them.
        // Roots [0x1000,0x3000) with the exclusion [0x1800,0x2000) push [0x1000,0x1800) and
        // [0x2000,0x3000).
        for (int x = 0; x < g->nExcl && lo < hi; x++) {
            if (g->excl[x].hi <= lo) continue;
            if (g->excl[x].lo >= hi) break;
            pushRange(g, lo, g->excl[x].lo);
            lo = g->excl[x].hi;
        }
        pushRange(g, lo, hi);
    }
    // The stack from below _gcFullGc's frame up to the platform's stack top.
    pushRange(g, g->stkLo, g->stkHi);
    g->markState = GC_MS_ROOTS_PUSHED;
}

enum { STEP_BYTES = 4096, UNCOLL_DRAIN = 1024 };

/* One bounded step of marking; 1 when marking is complete. */
static int markSome(gcStTy *g)
{
    switch (g->markState) {
    case GC_MS_NONE:
        return 1;
    case GC_MS_PUSH_UNCOLL: {
        // The stack is drained to at most UNCOLL_DRAIN entries before each uncollectable segment
        // is pushed. This leaves room for that segment's objects.
        if (g->mtop > UNCOLL_DRAIN) {
            drain(g, STEP_BYTES);
            return 0;
        }
        gcSegTy *h = nextSeg(g, isUncollPtrSeg);
        if (h) pushMarkedObjs(g, h);
        else pushRoots(g);
        return 0;
    }
    case GC_MS_ROOTS_PUSHED:
        if (g->mtop) {
            drain(g, STEP_BYTES);
            return 0;
        }
        g->markState = GC_MS_NONE;
        // Marking finished, but an overflow happened along the way, so the stack is doubled for
        // the next collection.
        if (g->stkTooSmall) {
            growMarkStk(g);
            g->stkTooSmall = 0;
        }
        return 1;
    case GC_MS_INVALID:
    case GC_MS_PARTLY_INVALID: {
        // The first pass after tryGcInner goes through GC_MS_PUSH_UNCOLL, which pushes the
        // uncollectable objects and then the roots. A later overflow lands back here with
        // uncollPushed set and rescans every segment that has marks.
        if (!g->uncollPushed) {
            g->uncollPushed = 1;
            g->markState = GC_MS_PUSH_UNCOLL;
            scanReset(g);
            return 0;
        }
        if (g->mtop) {
            drain(g, STEP_BYTES);
            return 0;
        }
        // Only the change from INVALID grows the stack and restarts the scan. A new overflow
        // during the rescan sets INVALID again and starts it over. When the scan runs out of
        // segments, pushRoots leads to GC_MS_ROOTS_PUSHED.
        if (g->markState == GC_MS_INVALID) {
            growMarkStk(g);
            g->stkTooSmall = 0;
            g->markState = GC_MS_PARTLY_INVALID;
            scanReset(g);
        }
        gcSegTy *h = nextSeg(g, hasMarkedPtrs);
        if (h) pushMarkedObjs(g, h);
        else pushRoots(g);
        return 0;
    }
    default:
        _gcAbort(g, "%sMarkSome: bad state", g->cfg->name);
    }
}

/* ---- sweeping and the finish ---- */

void _gcSweepSeg(gcStTy *g, gcSegTy *h)
{
    // Threads each unmarked object onto the free list for its kind and size, in address order. The
    // batch goes ahead of the existing list. Kinds that zero get each freed object cleared before
    // its first word becomes the link.
    uint32_t w = h->size, n = GC_SEG_WORDS / w, step = w * 4;
    int zero = g->kinds[h->kind].zero;
    void *head = NULL, **tail = &head;
    for (uint32_t i = 0; i < n; i++) {
        if (_gcMarked(h, i * w)) continue;
        char *obj = (char *)(uintptr_t)h->addr + i * step;
        if (zero) memset(obj, 0, step);
        *tail = obj;
        tail = (void **)obj;
        g->reclaimedWords += w;
        if (mem_pr_flags & 0x04) _gcLog("Reclaim\t\t: %08x len %d\n", (uint32_t)(uintptr_t)obj, (int)step);
    }
    void **fl = &g->kinds[h->kind].fl[w];
    *tail = *fl;
    *fl = head;
    h->gcNo = (uint16_t)g->gcNo;
    // Odd kinds get every mark set again, so their objects never count as garbage.
    if (h->kind & 1) memset(h->marks, 0xFF, sizeof h->marks);
}

static void clrEvenMarks(gcStTy *, gcSegTy *h, void *)
{
    // Odd kinds keep all their marks set, so only collectable segments start marking clear.
    if (!(h->kind & 1)) memset(h->marks, 0, sizeof h->marks);
}

static void finishSeg(gcStTy *g, gcSegTy *h, void *)
{
    // An unmarked large object frees its whole group at once.
    if (_gcIsLarge(h)) {
        if (_gcMarked(h, 0)) return;
        g->reclaimedWords += h->size;
        if (mem_pr_flags & 0x04) _gcLog("Reclaim\t\t: %08x len %d\n", h->addr, (int)(h->size * 4));
        _gcSegFree(g, h);
        return;
    }
    // A small segment with any mark goes on the sweep list of its kind and size for later
    // sweeping. A segment with no marks is freed whole.
    for (int i = 0; i < GC_SEG_WORDS / 32; i++)
        if (h->marks[i]) {
            gcSegTy **q = &g->kinds[h->kind].sweep[h->size];
            h->link = *q;
            *q = h;
            return;
        }
    g->reclaimedWords += GC_SEG_WORDS;
    if (mem_pr_flags & 0x04) _gcLog("Reclaim\t\t: %08x len %d\n", h->addr, GC_SEG);
    _gcSegFree(g, h);
}

static void finish(gcStTy *g)
{
    /* objects on the free lists count as free, whatever pointed at them */
    for (int k = 0; k < GC_KINDS; k++)
        for (uint32_t w = 1; w <= GC_SMALL_WORDS; w++)
            for (void *p = g->kinds[k].fl[w]; p; p = *(void **)p) {
                // A conservative pointer may have marked an object that sits on a free list.
                // Clearing the mark lets sweeping put it back on the rebuilt lists.
                uint32_t a = (uint32_t)(uintptr_t)p;
                gcSegTy *h = (gcSegTy *)_gcEntry(g, a);
                _gcClrMark(h, (a - h->addr) / 4);
            }
    for (int k = 0; k < GC_KINDS; k++) {
        // The lists can start empty because every free object is unmarked now and gets threaded
        // again when its segment is swept. finishSeg rebuilds the sweep lists.
        memset(g->kinds[k].fl, 0, sizeof g->kinds[k].fl);
        memset(g->kinds[k].sweep, 0, sizeof g->kinds[k].sweep);
    }
    g->reclaimedWords = 0;
    _gcEachSeg(g, finishSeg, NULL);
    _gcLog("%sFinishGc\t: reclaimed %lu bytes in heap of %lu K\n", g->cfg->name,
           (unsigned long)g->reclaimedWords * 4, (unsigned long)(g->heapBytes / 1024));
    _gcLog("\t\t  %lu(atoms) + %lu(comps) collectable bytes in use\n", (unsigned long)g->markedAtomBytes,
           (unsigned long)g->markedCompBytes);
    // Atoms, compound objects and the live uncollectable bytes together.
    g->inUseBytes = g->markedAtomBytes + g->markedCompBytes + g->liveUncollBytes;
    g->wordsAllocd = 0;
    g->uncollBytes = 0;
}

/* ---- the full collection ---- */

static uint32_t ms(void) { return (uint32_t)(platClockCount() / (PLAT_CLOCK_FREQ / 1000)); }

__attribute__((noinline)) static uint32_t spBelow(void)
{
    // noinline keeps this frame below _gcFullGc's, so the scanned stack covers the caller's frame
    // and the registers saved in it.
    volatile uint32_t here = 0;
    return (uint32_t)(uintptr_t)&here;
}

static void tryGcInner(gcStTy *g)
{
    const char *nm = g->cfg->name;
    uint32_t t0 = ms();
    // Without keepMarkStk the stack exists only during a collection and is freed at its end.
    if (!g->cfg->keepMarkStk && _gcMarkStkInit(g) != 0) _gcAbort(g, "No space for mark stack");
    _gcLog("%sTryGcInner\t: init full collection %lu after %lu allocd bytes\n", nm, (unsigned long)g->gcNo + 1,
           (unsigned long)g->wordsAllocd * 4);

    // Starting from GC_MS_INVALID with uncollPushed clear sends markSome through the uncollectable
    // objects and roots first.
    g->markState = GC_MS_INVALID;
    g->uncollPushed = 0;
    g->mtop = 0;
    _gcEachSeg(g, clrEvenMarks, NULL);
    g->markedAtomBytes = g->markedCompBytes = 0;

    _gcLog("%sStopAndMark\t: marking for GC %lu after %lu allocd bytes\n", nm, (unsigned long)g->gcNo + 1,
           (unsigned long)g->wordsAllocd * 4);
    // Each markSome call is bounded, and the loop runs until one reports that marking is done.
    while (!markSome(g)) {}
    g->gcNo++;
    _gcLog("%sStopAndMark\t: collection %lu reclaimed %lu bytes,  heapsize = %lu K\n", nm, (unsigned long)g->gcNo - 1,
           (unsigned long)g->reclaimedWords * 4, (unsigned long)(g->heapBytes / 1024));
    _gcLog("\n");
    if (g->dbgOn) _gcDbgChkMarked(g);
    uint32_t t1 = ms();
    _gcLog("%sStopAndMark\t: full marking took %lu ms\n", nm, (unsigned long)(t1 - t0));

    // finish must follow marking, because it turns the marks into freed segments and sweep lists.
    finish(g);
    if (!g->cfg->keepMarkStk) {
        STD_CALL(_memStdFree(g->mstk));
        g->mstk = NULL;
    }
    uint32_t t2 = ms();
    _gcLog("%sTryGcInner\t: total GC time - %lu ms\n", nm, (unsigned long)(t2 - t0));
    _gcLog("%sTryGcInner\t: GC %lu found %lu bytes, heap %lu K, time %lu ms\n", nm, (unsigned long)g->gcNo,
           (unsigned long)g->reclaimedWords * 4, (unsigned long)(g->heapBytes / 1024), (unsigned long)(t2 - t0));
}

__attribute__((noinline)) void _gcFullGc(gcStTy *g)
{
    // The first call only prepares the heap. _gcPrepare sets ready and calls back here for the
    // first collection.
    if (!g->ready) {
        _gcPrepare(g);
        return;
    }
    /* the callers' registers, and the stack from below this frame */
    __builtin_unwind_init();
    // __builtin_unwind_init makes the compiler save the callee-saved registers in this frame. The
    // seven general registers are also copied into regs, so pointers held only in registers still
    // get marked.
    uint32_t *r = g->regs;
    __asm__ volatile("movl %%eax, 0(%0)\n\t"
                     "movl %%ebx, 4(%0)\n\t"
                     "movl %%ecx, 8(%0)\n\t"
                     "movl %%edx, 12(%0)\n\t"
                     "movl %%esi, 16(%0)\n\t"
                     "movl %%edi, 20(%0)\n\t"
                     "movl %%ebp, 24(%0)"
                     :
                     : "r"(r)
                     : "memory");
    g->stkHi = (uint32_t)platGcStackTop();
    // stkLo comes from a frame below this one, so this frame's saved registers fall inside the
    // scanned stack.
    g->stkLo = spBelow();
    tryGcInner(g);
    // The barrier after the call keeps this frame and its stores alive while tryGcInner runs.
    __asm__ volatile("" : : : "memory");
}
