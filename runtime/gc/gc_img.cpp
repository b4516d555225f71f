/* The heap image: the whole collected heap written to a stream after a collection,
   and read back at other addresses with the pointers inside its objects relocated. */
#include "runtime/gc/gc_internal.h"

#include <stdlib.h>

// Bytes of a segment's mark bitmap, one bit per word: 1024 / 8 = 128, written and read whole.
enum { MARK_BYTES = GC_SEG_WORDS / 8 };

/* ---- saving ---- */

static void countSeg(gcStTy *, gcSegTy *, void *arg) { ++*(uint32_t *)arg; }

// The value is written in the machine's byte order, so images are read back on machines with the
// same order.
static void put32(FILE *f, uint32_t v) { fwrite(&v, 4, 1, f); }

// Record layout, read back in the same order by loadSeg: old address, object words, kind byte,
// flags byte, the data of every object slot (for 6-word objects 170 × 6 = 1020 words, for one
// large object of 1500 words 1500 words), then the mark bitmap.
static void writeSeg(gcStTy *, gcSegTy *h, FILE *f)
{
    put32(f, h->addr);
    put32(f, h->size);
    fputc(h->kind, f);
    fputc(h->flags, f);
    fwrite((const void *)(uintptr_t)h->addr, 4, _gcObjsPerSeg(h->size) * h->size, f);
    fwrite(h->marks, 1, MARK_BYTES, f);
}

// A full collection first makes the mark bits tell which objects were reachable at the time of the
// save; the loader relocates only those. The header is the low and high block bounds from
// mem_info, then the group count, then one record per group. Entries that hold counts (a group's
// later segments) and free groups are skipped, and the address test writes a header only at the
// entry of its group's first segment.
int _gcSaveImage(gcStTy *g, FILE *f)
{
    _gcFullGc(g);
    uint32_t count = 0;
    _gcEachSeg(g, countSeg, &count);
    put32(f, mem_info.lowBlk);
    put32(f, mem_info.highBlk);
    put32(f, count);
    /* index blocks in address order, each from its highest segment down */
    for (gcIdxTy *b = g->idxList; b; b = b->link)
        for (int j = 1023; j >= 0; j--) {
            uintptr_t e = b->e[j];
            if (e <= GC_MAX_COUNT) continue;
            gcSegTy *h = (gcSegTy *)e;
            if (!_gcIsFree(h) && h->addr == (b->index << 22 | (uint32_t)j << 12)) writeSeg(g, h, f);
        }
    // Flushing makes the image reach the file before a caller appends more words, such as the root
    // stored after it.
    fflush(f);
    return 0;
}

/* ---- loading ---- */

static int get32(FILE *f, uint32_t *v) { return fread(v, 4, 1, f) == 1 ? 0 : -1; }

// gcObjFnTy takes a va_list, so this wrapper builds an empty one around the four fixed arguments.
static int callFn(gcObjFnTy fn, void *obj, int kind, int marked, uint32_t words, ...)
{
    va_list ap;
    va_start(ap, words);
    int r = fn(obj, kind, marked, words, ap);
    va_end(ap);
    return r;
}

// Every object slot, marked or not, is offered to fn with its kind, mark bit and word size before
// the group is freed; a large group has one slot.
static void releaseSeg(gcStTy *g, gcSegTy *h, void *arg)
{
    gcObjFnTy fn = (gcObjFnTy)arg;
    if (fn) {
        uint32_t w = h->size, n = _gcObjsPerSeg(w);
        for (uint32_t i = 0; i < n; i++)
            callFn(fn, (void *)(uintptr_t)(h->addr + i * w * 4), h->kind, _gcMarked(h, i * w), w);
    }
    _gcSegFree(g, h);
}

// Ties are ordered by stream position, so among records with the same old address the last one
// read sorts last, which is the one relocate finds.
static int byOld(const void *a, const void *b)
{
    const gcRelocTy *x = (const gcRelocTy *)a, *y = (const gcRelocTy *)b;
    if (x->oldAddr != y->oldAddr) return x->oldAddr < y->oldAddr ? -1 : 1;
    return x->pos < y->pos ? -1 : x->pos > y->pos;
}

/* The relocation of word w by the last load; w itself when it names no loaded segment. */
static uint32_t relocate(const gcStTy *g, uint32_t w)
{
    // Words outside the saved range [relocLow, relocHigh), below the first segment, or with low
    // bits 01 or 10 stay as they are; low bits 00 and 11 are relocated.
    if (w < g->relocLow || w >= g->relocHigh || w <= GC_SEG - 1 || (w & 3) == 1 || (w & 3) == 2) return w;
    uint32_t seg = w & ~(uint32_t)(GC_SEG - 1);
    /* the last entry of that old address */
    uint32_t lo = 0, hi = g->nReloc;
    // Upper-bound search: lo ends one past the last entry whose old address is at most seg.
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (g->reloc[mid].oldAddr <= seg) lo = mid + 1;
        else hi = mid;
    }
    if (lo == 0 || g->reloc[lo - 1].oldAddr != seg) return w;
    // The offset within the segment is kept, e.g. w = 0x00A01238 with old 0x00A01000 and new
    // 0x00C05000 gives 0x00C05238.
    uint32_t nw = g->reloc[lo - 1].newAddr + (w - seg);
    gcSegTy *h = (gcSegTy *)_gcEntry(g, g->reloc[lo - 1].newAddr);
    // A word that falls on spare words of the new segment (map GC_NO_OBJ) names no object and
    // stays unchanged.
    return h->map[(w - seg) >> 2] == GC_NO_OBJ ? w : nw;
}

static void relocateSeg(gcStTy *g, uint32_t addr)
{
    gcSegTy *h = (gcSegTy *)_gcEntry(g, addr);
    // Kinds below MEM_COMP are not scanned for pointers.
    if (h->kind < MEM_COMP) return;
    uint32_t w = h->size, n = _gcObjsPerSeg(w);
    for (uint32_t i = 0; i < n; i++) {
        // Unmarked objects were garbage at save time, so their words are left alone.
        if (!_gcMarked(h, i * w)) continue;
        uint32_t *p = (uint32_t *)(uintptr_t)(h->addr + i * w * 4);
        for (uint32_t k = 0; k < w; k++) p[k] = relocate(g, p[k]);
    }
}

/* One segment of the stream into a new segment; an image result code. */
static int loadSeg(gcStTy *g, FILE *f, gcRelocTy *r)
{
    uint32_t addr, size;
    int kind, flags;
    if (get32(f, &addr) || get32(f, &size) || (kind = fgetc(f)) == EOF || (flags = fgetc(f)) == EOF) return GC_IMG_SHORT;
    // A zero size would divide by zero in _gcObjsPerSeg; fgetc gives 0..255, so only the upper
    // bound of kind needs a check.
    if (size == 0 || kind >= GC_KINDS) return GC_IMG_SHORT;       /* damaged */
    // The bound keeps size * 4 within 32 bits before it is used as a byte count.
    if (size > 0x7F000000u / 4 || !_gcMap(g, size)) return GC_IMG_NO_MEM;
    // A large object takes whole segments, e.g. 1500 words = 6000 bytes, which takes 2 segments.
    uint32_t n = size > GC_SMALL_WORDS ? (size * 4 + GC_SEG - 1) / GC_SEG : 1;
    gcSegTy *h;
    while (!(h = _gcSegTake(g, n)))
        if (_gcGrow(g, n, flags & GC_NEAR_START) != 0) return GC_IMG_NO_MEM;
    _gcSegSetUp(g, h, kind, size, flags);
    // Set after _gcSegSetUp so the stored flags win over whatever set-up leaves there.
    h->flags = (uint8_t)flags;
    r->oldAddr = addr;
    r->newAddr = h->addr;
    size_t words = (size_t)_gcObjsPerSeg(size) * size;
    if (fread((void *)(uintptr_t)h->addr, 4, words, f) != words || fread(h->marks, 1, MARK_BYTES, f) != MARK_BYTES)
        return GC_IMG_SHORT;
    return GC_IMG_OK;
}

// The current heap is dropped first: each object is offered to fn, then its group is freed. Free
// lists and sweep lists are cleared because they would still point into the released segments. The
// relocation table stays after return for _gcLoadP until _gcEndLoad.
int _gcLoadImage(gcStTy *g, FILE *f, gcObjFnTy fn)
{
    if (!g->ready) _gcPrepare(g);
    _gcEachSeg(g, releaseSeg, (void *)fn);
    for (int k = 0; k < GC_KINDS; k++) {
        memset(g->kinds[k].fl, 0, sizeof g->kinds[k].fl);
        memset(g->kinds[k].sweep, 0, sizeof g->kinds[k].sweep);
    }
    // When the area table lies inside the released heap, it is dropped and the area state is
    // reset.
    if (g->cfg->areas && _mem_area && _gcBase(g, (uint32_t)(uintptr_t)_mem_area, NULL) == 0) {
        /* the area table went with the heap */
        _mem_area = NULL;
        _mem_area_cur = 0;
        _mem_area_cnt = 1;
    }
    g->liveUncollBytes = g->uncollBytes = g->inUseBytes = 0;
    _gcFullGc(g);
    g->wordsAllocd = 0;

    uint32_t low, high, count;
    if (get32(f, &low) || get32(f, &high) || get32(f, &count)) return GC_IMG_SHORT;
    // Drops the table of any earlier load before a new one is built.
    _gcEndLoad(g);
    g->relocLow = low;
    g->relocHigh = high;
    int rc = GC_IMG_OK;
    uint32_t loaded = 0;
    // Loading stops at the first record that does not give GC_IMG_OK, yet a record that took
    // memory is still kept in the table and relocated.
    for (uint32_t i = 0; i < count && rc == GC_IMG_OK; i++) {
        gcRelocTy r = {0, 0, i};
        rc = loadSeg(g, f, &r);
        if (!r.newAddr) continue;
        if (loaded == g->relocCap) {
            /* grown as segments come: a damaged count asks for nothing */
            uint32_t cap = g->relocCap ? g->relocCap * 2 : 256;
            // Capping cap keeps cap * sizeof(gcRelocTy) within 32 bits.
            gcRelocTy *t = cap < 0x10000000u ? (gcRelocTy *)realloc(g->reloc, cap * sizeof(gcRelocTy)) : NULL;
            if (!t) {
                rc = GC_IMG_NO_MEM;
                break;
            }
            g->reloc = t;
            g->relocCap = cap;
        }
        g->reloc[loaded++] = r;
    }
    g->nReloc = loaded;
    // relocate needs the table sorted by old address, so relocation runs only after every segment
    // is in.
    if (loaded) qsort(g->reloc, loaded, sizeof(gcRelocTy), byOld);
    for (uint32_t i = 0; i < loaded; i++) relocateSeg(g, g->reloc[i].newAddr);
    return rc;
}

// Reads one saved word after the image and relocates it; 0xFFFFFFFF at the end of the stream;
// unchanged when no table is held.
uint32_t _gcLoadP(gcStTy *g, FILE *f)
{
    uint32_t v;
    if (get32(f, &v)) return 0xFFFFFFFFu;
    return g->reloc ? relocate(g, v) : v;
}

void _gcEndLoad(gcStTy *g)
{
    free(g->reloc);
    g->reloc = NULL;
    g->nReloc = g->relocCap = 0;
}
