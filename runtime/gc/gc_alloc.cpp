/* Collector allocation: the general path, freeing, resizing, object queries,
   areas, the command word and the clearing of dead stack. */
#include "runtime/gc/gc_internal.h"
#include "runtime/exc/log.h"
#include "runtime/lst/lst.h"

const char *const _gc_kind_names[GC_KINDS] = {"ATOM      ", "ATOM NO GC", "COMP      ",
                                              "COMP NO GC", "LINK      ", "LINK NO GC"};

static const uint32_t AREA_RELEASED = 0xFFFFFFFFu;
static const uint32_t MAX_REQUEST = 0x7F000000u;

/* Bytes of the area link an allocation of kind takes now. */
static inline uint32_t areaLink(const gcStTy *g, int kind)
{
    // The link is a word in front of the object that chains it into the current area's list; area
    // 0 and LINK_NO_GC objects never carry one.
    return g->cfg->areas && _mem_area_cur > 0 && kind != MEM_LINK_NO_GC ? 4 : 0;
}

static void trace(const char *what, int kind, uint32_t p, uint32_t len)
{
    _gcLog("%s\t %s\t: %08X - %08X len %d\n", what, _gc_kind_names[kind], p, p + len - 1, (int)len);
}

/* ---- the general path ---- */

/* A new segment of kind cut into objects of w words on the free list; -1 without one. */
static int newSmallSeg(gcStTy *g, int kind, uint32_t w)
{
    // The list is built from the end: the last object points to the old free-list head and each
    // earlier one to its successor, so the new objects come first in address order. With w = 4, n
    // = 1024 / 4 = 256 objects, each 16 bytes apart.
    gcSegTy *h = _gcSegTake(g, 1);
    if (!h) return -1;
    _gcSegSetUp(g, h, kind, w, 0);
    char *base = (char *)(uintptr_t)h->addr;
    uint32_t n = GC_SEG_WORDS / w, step = w * 4;
    if (g->kinds[kind].zero && !g->dbgOn) memset(base, 0, n * step);
    void **fl = &g->kinds[kind].fl[w];
    *(void **)(base + (n - 1) * step) = *fl;
    for (uint32_t i = n - 1; i > 0; i--) *(void **)(base + (i - 1) * step) = base + i * step;
    *fl = base;
    return 0;
}

/* Sweeps segments waiting for kind and w until its free list has objects. */
static int sweepFor(gcStTy *g, int kind, uint32_t w)
{
    gcKindTy *k = &g->kinds[kind];
    // Sweeping is lazy: segments queued for this kind and size are swept one at a time, and only
    // until the free list gains an object.
    while (!k->fl[w] && k->sweep[w]) {
        gcSegTy *h = k->sweep[w];
        k->sweep[w] = h->link;
        h->link = NULL;
        _gcSweepSeg(g, h);
    }
    return k->fl[w] != NULL;
}

/* The automatic collector collects before growing when enough was allocated. */
static int collectDue(gcStTy *g)
{
    if (!g->cfg->autoGc || !g->autoOn) return 0;
    // Uncollectable words are subtracted from the words allocated since the last collection,
    // clamped at 0, and then raised to at least an eighth of those words. For example, 8000 words
    // allocated with 40000 uncollectable bytes gives 0, which is raised to 1000 and then compared
    // with _gcMinAllocWords.
    uint32_t a = g->wordsAllocd - (g->uncollBytes / 4 < g->wordsAllocd ? g->uncollBytes / 4 : g->wordsAllocd);
    if (a < g->wordsAllocd / 8) a = g->wordsAllocd / 8;
    return a >= _gcMinAllocWords(g);
}

static void *allocSmall(gcStTy *g, int kind, uint32_t w)
{
    if (!_gcMap(g, w)) return NULL;
    void **fl = &g->kinds[kind].fl[w];
    // The order is: free list, lazy sweep, a new segment from the existing heap, one collection at
    // most, then growth. After growth the loop retries; failure to grow gives NULL.
    for (int collected = 0;;) {
        if (*fl || sweepFor(g, kind, w)) {
            void *p = *fl;
            *fl = *(void **)p;
            *(void **)p = NULL;
            return p;
        }
        if (newSmallSeg(g, kind, w) == 0) continue;
        if (!collected && collectDue(g)) {
            _gcFullGc(g);
            collected = 1;
            continue;
        }
        if (_gcGrow(g, 1, 0) != 0) return NULL;
    }
}

static void *allocLarge(gcStTy *g, int kind, uint32_t words, int flags)
{
    // The object takes whole segments, rounded up: 1500 words are 6000 bytes, so 2 segments.
    uint32_t n = (words * 4 + GC_SEG - 1) / GC_SEG;
    for (int collected = 0;;) {
        gcSegTy *h = _gcSegTake(g, n);
        if (h) {
            _gcSegSetUp(g, h, kind, words, flags);
            return (void *)(uintptr_t)h->addr;
        }
        if (!collected && collectDue(g)) {
            _gcFullGc(g);
            collected = 1;
            continue;
        }
        if (_gcGrow(g, n, flags) != 0) return NULL;
    }
}

void *_gcAllocSlow(gcStTy *g, size_t size, int kind, int flags)
{
    if (!g->ready) _gcPrepare(g);
    uint32_t link = areaLink(g, kind);
    int area = _mem_area_cur;
    // An allocation that needs a link fails when the current area is out of range or already
    // released.
    if (link && (area >= _mem_area_cnt || !_mem_area || _mem_area[area] == AREA_RELEASED)) return NULL;
    if (size > MAX_REQUEST) return NULL;
    // The link word is part of the size looked up, so the caller's bytes still fit behind it.
    uint32_t w = _gcSizeWords(g, _gcLookupBytes(g, (uint32_t)size + link, kind));
    char *p = (char *)(w <= GC_SMALL_WORDS ? allocSmall(g, kind, w) : allocLarge(g, kind, w, flags));
    if (!p) return NULL;
    g->wordsAllocd += w;
    // Odd kinds are the NO GC kinds.
    if (kind & 1) {
        g->uncollBytes += w * 4;
        g->liveUncollBytes += w * 4;
    }
    if (mem_pr_flags & 0x01) trace("Alloc", kind, (uint32_t)(uintptr_t)p, w * 4);
    // The object becomes the new head of the area's list: its first word holds the old head, and
    // the caller gets the address just after that word.
    if (link) {
        *(uint32_t *)p = _mem_area[area];
        _mem_area[area] = (uint32_t)(uintptr_t)p;
        p += 4;
    }
    // Dead stack is cleared after every COMP or LINK allocation, and after ATOM allocations only
    // while automatic collection is on.
    if (g->cfg->autoGc && (kind == MEM_ATOM ? g->autoOn : kind == MEM_COMP || kind == MEM_LINK)) _gcClearStack(g);
    return p;
}

void *_gcAllocKind(gcStTy *g, size_t size, int kind)
{
    int k = kind & 0xFF;
    if (k >= GC_KINDS) return NULL;
    // Only flagged ATOM or COMP requests over one segment go straight to the slow path with
    // GC_NEAR_START.
    int flags = (kind & MEM_KIND_LARGE) && (k == MEM_ATOM || k == MEM_COMP) && size > GC_SEG ? GC_NEAR_START : 0;
    void *p = flags ? _gcAllocSlow(g, size, k, flags) : _gcAlloc(g, size, k);
    if (p && (kind & MEM_KIND_CLR) && k <= MEM_ATOM_NO_GC) memset(p, 0, size);
    return p;
}

void *_gcCAlloc(gcStTy *g, size_t count, size_t size)
{
    // Division avoids overflow; a zero size skips the check and asks for 0 bytes.
    if (size && count > MAX_REQUEST / size) return NULL;
    return _gcAlloc(g, count * size, MEM_COMP);
}

/* ---- freeing ---- */

static void dropCounters(gcStTy *g, int kind, uint32_t words)
{
    // Freed words beyond those allocated since the last collection come off inUseBytes instead.
    // With wordsAllocd 10 and 16 words freed, 24 bytes come off inUseBytes, and every counter is
    // clamped at 0.
    if (g->wordsAllocd >= words) g->wordsAllocd -= words;
    else {
        uint32_t rest = (words - g->wordsAllocd) * 4;
        g->inUseBytes -= rest < g->inUseBytes ? rest : g->inUseBytes;
        g->wordsAllocd = 0;
    }
    if (kind & 1) {
        uint32_t b = words * 4;
        g->uncollBytes -= b < g->uncollBytes ? b : g->uncollBytes;
        g->liveUncollBytes -= b < g->liveUncollBytes ? b : g->liveUncollBytes;
    }
}

/* Unlinks an object carrying an area link from the current area; 0 when it is in
   no list of the current area (it is then left to its own area). */
static int areaUnlink(uint32_t base)
{
    int area = _mem_area_cur;
    if (area < 1 || area >= _mem_area_cnt || !_mem_area || _mem_area[area] == AREA_RELEASED) return 0;
    return lstDel(&_mem_area[area], (void *)(uintptr_t)base);
}

void _gcFree(gcStTy *g, void *block)
{
    uint32_t a = (uint32_t)(uintptr_t)block;
    gcSegTy *h;
    uint32_t base = _gcBase(g, a, &h);
    if (!base) return;
    // A block just past a link word is freed only if it can be unlinked from the current area;
    // otherwise nothing happens.
    if (g->cfg->areas && a == base + 4 && !areaUnlink(base)) return;
    uint32_t words = h->size;
    dropCounters(g, h->kind, words);
    if (mem_pr_flags & 0x02) _gcLog("Free\t %s\t: %08X - %08X len %d\n", _gc_kind_names[h->kind], base, base + words * 4 - 1, (int)words * 4);
    // Large objects give their segments back; small ones go to the head of their size's free list.
    if (_gcIsLarge(h)) {
        _gcSegFree(g, h);
        return;
    }
    // The first word is skipped because the free-list link overwrites it next.
    if (g->kinds[h->kind].zero) memset((char *)(uintptr_t)base + 4, 0, words * 4 - 4);
    void **fl = &g->kinds[h->kind].fl[words];
    *(void **)(uintptr_t)base = *fl;
    *fl = (void *)(uintptr_t)base;
}

/* ---- resizing ---- */

void *_gcReAlloc(gcStTy *g, void *block, size_t size)
{
    if (!block) return _gcAlloc(g, size, MEM_COMP);
    uint32_t a = (uint32_t)(uintptr_t)block;
    gcSegTy *h;
    uint32_t base = _gcBase(g, a, &h);
    if (!base || size > MAX_REQUEST) return NULL;
    // A link is assumed only while the current area is above 0.
    uint32_t link = g->cfg->areas && _mem_area_cur > 0 && a == base + 4 ? 4 : 0;
    if (a != base + link) return NULL;
    int kind = h->kind, flags = h->flags & GC_NEAR_START;
    uint32_t u = h->size * 4;
    // The size is widened to the whole segment group, and the descriptor is recomputed for the new
    // length.
    if (_gcIsLarge(h)) {
        /* the whole group is the object's */
        u = _gcGroupSegs(h) * GC_SEG;
        h->size = u / 4;
        int32_t d = g->kinds[kind].descr + (g->kinds[kind].addSize ? (int32_t)u : 0);
        h->descr = d > 0 ? (uint32_t)d : 0;
    }
    void *p;
    // Three cases, with u = 64 and no link or extra byte. Size 80 allocates a new object and
    // copies the old bytes. Size 40, at least half, keeps the block and zeroes the tail. Size 20
    // moves to a smaller object and copies 20 bytes.
    if (size + link + g->cfg->extra > u) {
        p = flags ? _gcAllocSlow(g, size, kind, flags) : _gcAlloc(g, size, kind);
        if (!p) return NULL;
        memcpy(p, block, u - link);
    } else if (size >= u / 2) {
        // The object is unlinked and pushed again, which puts it at the head of the current area's
        // list.
        if (link && areaUnlink(base)) {
            *(uint32_t *)(uintptr_t)base = _mem_area[_mem_area_cur];
            _mem_area[_mem_area_cur] = base;
        }
        memset((char *)block + size, 0, u - link - size);
        if (mem_pr_flags & 0x01) trace("ReAlloc", kind, base, u);
        return block;
    } else {
        p = _gcAlloc(g, size, kind);
        if (!p) return NULL;
        memcpy(p, block, size);
    }
    // Freeing only after the copy keeps the old bytes readable during memcpy.
    _gcFree(g, block);
    return p;
}

/* ---- queries ---- */

int _gcNBytes(gcStTy *g, void *block)
{
    if (!block) return 0;
    gcSegTy *h;
    return _gcBase(g, (uint32_t)(uintptr_t)block, &h) ? (int)(h->size * 4) : -1;
}

void *_gcObjBase(gcStTy *g, const void *p) { return (void *)(uintptr_t)_gcBase(g, (uint32_t)(uintptr_t)p, NULL); }

uint32_t _gcObjLen(gcStTy *g, const void *p)
{
    uint32_t a = (uint32_t)(uintptr_t)p;
    if (!g->ready || a < GC_SEG) return 0;
    gcSegTy *h = _gcSegOf(g, a);
    return h && !_gcIsFree(h) ? h->size * 4 : 0;
}

uint32_t _gcUsedNBytes(gcStTy *g) { return g->inUseBytes + g->wordsAllocd * 4; }

uint32_t _gcHeapSetMaxLen(gcStTy *g, uint32_t bytes) { return g->maxHeap = bytes; }

int _gcHeapExpand(gcStTy *g, uint32_t bytes)
{
    if (!g->ready) _gcPrepare(g);
    // Rounds down to whole segments, then to at least GC_MIN_SECTION_SEGS: 10000 bytes gives 2
    // segments before that floor is applied.
    uint32_t segs = bytes / GC_SEG;
    return _gcAddSection(g, segs, segs < GC_MIN_SECTION_SEGS ? GC_MIN_SECTION_SEGS : segs) == 0 ? 0 : -1;
}

int _gcForAllSegObjsA(gcStTy *g, void *segment, gcObjFnTy fn, va_list args)
{
    uint32_t a = (uint32_t)(uintptr_t)segment;
    if (!g->ready || a < GC_SEG || !fn) return 0;
    gcSegTy *h = _gcSegOf(g, a);
    if (!h || _gcIsFree(h)) return 0;
    uint32_t w = h->size, n = _gcObjsPerSeg(w);
    for (uint32_t i = 0; i < n; i++) {
        va_list ap;
        va_copy(ap, args);
        // Mark bits are indexed by word offset, so object i is looked up at i * w.
        int r = fn((void *)(uintptr_t)(h->addr + i * w * 4), h->kind, _gcMarked(h, i * w), w, ap);
        va_end(ap);
        if (r) return r;
    }
    return 0;
}

int _gcSetCmd(gcStTy *g, uint32_t cmd, void *p, void *q)
{
    // The expand and auto bits are ignored unless the collector collects automatically.
    if (g->cfg->autoGc) {
        if (cmd & 0x01) g->expandOn = 1;
        if (cmd & 0x02) g->expandOn = 0;
        if (cmd & 0x04) g->autoOn = 1;
        if (cmd & 0x08) g->autoOn = 0;
    }
    if (cmd & 0x10) logSetPrInfo(1);
    if (cmd & 0x20) logSetPrInfo(0);
    // Roots are cleared before an add in the same word, and 0x40 suppresses the 0x80 root add.
    if (cmd & 0x100) _gcClrRoots(g);
    if (cmd & 0x40) return 0;
    if (cmd & 0x80) _gcAddRoots(g, (uint32_t)(uintptr_t)p, (uint32_t)(uintptr_t)q, 0);
    return 0;
}

/* ---- areas (the plain collector): the standard manager's table and current area ---- */

int _gcAreaCreate(gcStTy *g)
{
    if (!g->ready) _gcPrepare(g);
    for (int i = 1; i < _mem_area_cnt; i++)
        if (_mem_area[i] == AREA_RELEASED) {
            _mem_area[i] = 0;
            return i;
        }
    if (_mem_area_cnt >= 0xFFFFFF) return -2;
    // The area-table request passes area 0, so WITH_AREA makes the current area 0 and the table
    // gets no link of its own.
    uint32_t *t = (uint32_t *)_gcAreaReAlloc(g, 0, _mem_area, ((size_t)_mem_area_cnt + 1) * sizeof(uint32_t));
    if (!t) return -2;
    _mem_area = t;
    t[0] = 0;
    t[_mem_area_cnt] = 0;
    return _mem_area_cnt++;
}

int _gcAreaSet(gcStTy *g, int area)
{
    if (!g->ready) _gcPrepare(g);
    int prev = _mem_area_cur;
    if (area != -1) _mem_area_cur = area;
    return prev;
}

void _gcAreaFreeAll(gcStTy *g, int area)
{
    if (area == -1) area = _mem_area_cur;
    if (area < 1 || area >= _mem_area_cnt || !_mem_area || _mem_area[area] == AREA_RELEASED) return;
    // Each pass frees the list head until the list is empty.
    while (_mem_area[area]) {
        uint32_t first = _mem_area[area];
        _gcAreaFree(g, area, (void *)(uintptr_t)(first + 4));
        if (_mem_area[area] == first) _mem_area[area] = *(uint32_t *)(uintptr_t)first;   /* not ours: just unlinked */
    }
    // The released mark lets _gcAreaCreate reuse the slot; a current area that was released falls
    // back to 0.
    _mem_area[area] = AREA_RELEASED;
    if (_mem_area_cur == area) _mem_area_cur = 0;
}

// -1 keeps the current area. The previous area is restored afterwards, and since prev_ is declared
// here, this can be used only once per scope.
#define WITH_AREA(area, expr)                       \
    int prev_ = _mem_area_cur;                      \
    if ((area) != -1) _mem_area_cur = (area);       \
    expr;                                           \
    _mem_area_cur = prev_

void *_gcAreaAlloc(gcStTy *g, int area, size_t size)
{
    void *p;
    WITH_AREA(area, p = _gcAlloc(g, size, MEM_COMP));
    return p;
}

void *_gcAreaReAlloc(gcStTy *g, int area, void *block, size_t size)
{
    void *p;
    WITH_AREA(area, p = _gcReAlloc(g, block, size));
    return p;
}

void _gcAreaFree(gcStTy *g, int area, void *block)
{
    WITH_AREA(area, _gcFree(g, block));
}

/* ---- dead stack (the automatic collector) ---- */

enum { CLEAR_FRAME_WORDS = 213, CLEAR_SLOP = 400, DEGRADE = 4000, CLEAR_THRESHOLD = 100000 };

/* Zeroes frames of 852 bytes below the caller down past limit (uninstrumented:
   a sanitiser's red zones would stay as they were). */
__attribute__((noinline, no_sanitize("address"))) static void clearFrames(uint32_t limit)
{
    // Each level zeroes its own frame and recurses while that frame still lies above limit, so the
    // zeroing walks down the stack. The empty asm keeps the memset from being removed.
    volatile uint32_t frame[CLEAR_FRAME_WORDS];
    memset((void *)frame, 0, sizeof frame);
    if ((uint32_t)(uintptr_t)frame > limit) clearFrames(limit);
    __asm__ volatile("" : : "r"(frame) : "memory");
}

void _gcClearStack(gcStTy *g)
{
    volatile int local = 0;
    uint32_t sp = (uint32_t)(uintptr_t)&local;
    // On the first call, and after each new collection, the cleared low point restarts at the
    // high-water mark, and the words count is rebased.
    if (!g->clr.started || g->clr.gcNo != g->gcNo) {
        if (!g->clr.started) g->clr.hwm = g->stkHi;
        g->clr.lowCleared = g->clr.hwm;
        g->clr.started = 1;
        g->clr.gcNo = g->gcNo;
        g->clr.wordsAt = g->wordsAllocd;
    }
    // The mark rises by 4200 per call, capped at stkHi, then is pulled down to sp and lowered by
    // DEGRADE. For example, stkHi 0x10000, hwm 0xF000 and sp 0xE000 give hwm 0xE000 - 4000 =
    // 0xD060.
    g->clr.hwm = g->stkHi - g->clr.hwm > DEGRADE + 200 ? g->clr.hwm + DEGRADE + 200 : g->stkHi;
    if (sp < g->clr.hwm) g->clr.hwm = sp;
    g->clr.hwm -= DEGRADE;
    uint32_t limit = g->clr.lowCleared - CLEAR_SLOP;
    // Clearing happens only once sp is above 400 bytes below the cleared low point; it clears from
    // here down to that limit, aligned to 16.
    if (sp > limit) {
        g->clr.lowCleared = sp;
        clearFrames(limit & ~15u);
        return;
    }
    // After more than 25000 words allocated since the last rebase, the low point moves to sp -
    // 25000, but not below hwm, so a later call clears deeper.
    if ((int32_t)(g->wordsAllocd - g->clr.wordsAt) > CLEAR_THRESHOLD / 4) {
        g->clr.lowCleared = sp - CLEAR_THRESHOLD / 4;
        if (g->clr.lowCleared < g->clr.hwm) g->clr.lowCleared = g->clr.hwm;
        g->clr.wordsAt = g->wordsAllocd;
    }
}
