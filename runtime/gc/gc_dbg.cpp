/* The collectors' debugging layer: a prefix with the allocating source file, line
   and size and a start tag before the caller's data, end tags behind it, and the
   checks of these on free, resize and after every marking. */
#include "runtime/gc/gc_internal.h"

/* Layout from the prefix start: file, line, size, start tag, then the data. */
enum { DBG_FILE, DBG_LINE, DBG_SIZE, DBG_TAG };

static inline uint32_t startTag(uint32_t data) { return data ^ GC_DBG_START_XOR; }
static inline uint32_t endTag(uint32_t data) { return data ^ GC_DBG_END_XOR; }
static inline uint32_t roundUp4(uint32_t n) { return (n + 3) & ~3u; }

/* The object behind a block as the layer sees it: prefix start and the length
   from there to the object's end (an area link before it does not count). */
typedef struct dbgObjTy {
    uint32_t base;          /* object start; 0: not inside an object */
    uint32_t start;         /* prefix start (0 when the block carries no prefix) */
    uint32_t len;
    int kind;
} dbgObjTy;

static dbgObjTy find(gcStTy *g, const void *block)
{
    dbgObjTy o = {0, 0, 0, 0};
    gcSegTy *h;
    uint32_t a = (uint32_t)(uintptr_t)block;
    o.base = _gcBase(g, a, &h);
    if (!o.base) return o;
    o.kind = h->kind;
    uint32_t objLen = h->size * 4;
    uint32_t link = g->cfg->areas && a == o.base + 4 + GC_DBG_PREFIX ? 4 : 0;
    if (a == o.base + link + GC_DBG_PREFIX && objLen >= link + GC_DBG_PREFIX) {
        o.start = o.base + link;
        o.len = objLen - link;
    }
    return o;
}

/* Address of the first fault of a prefixed object, or 0 when it is sound. */
static uint32_t fault(uint32_t start, uint32_t len)
{
    const uint32_t *w = (const uint32_t *)(uintptr_t)start;
    uint32_t data = start + GC_DBG_PREFIX, size = w[DBG_SIZE];
    if (len < GC_DBG_EXTRA || size > len - GC_DBG_EXTRA) return start + 4 * DBG_SIZE;
    if (w[DBG_TAG] != startTag(data)) return start + 4 * DBG_TAG;
    uint32_t end = data + roundUp4(size);
    if (*(const uint32_t *)(uintptr_t)end != endTag(data) &&
        *(const uint32_t *)(uintptr_t)(start + len - 4) != endTag(data))
        return end;
    return 0;
}

static void describe(gcStTy *g, uint32_t at, uint32_t start, uint32_t len)
{
    const uint32_t *w = (const uint32_t *)(uintptr_t)start;
    uint32_t data = start + GC_DBG_PREFIX;
    const char *file = (const char *)(uintptr_t)w[DBG_FILE];
    _gcErrPr(g, "%08lX \n\t\t  in object %08lX (", (unsigned long)at, (unsigned long)data);
    if (at >= data && file)
        _gcErrPr(g, "%s:%lu, len = %lu)\n", *file ? file : "empty (destructed?)", (unsigned long)w[DBG_LINE],
                 (unsigned long)w[DBG_SIZE]);
    else
        _gcErrPr(g, "destructed, approx. len = %lu)\n", (unsigned long)(len - GC_DBG_EXTRA));
}

void *_gcDbgAlloc(gcStTy *g, const char *fnName, size_t size, int kind, const char *file, int line)
{
    g->dbgOn = 1;
    char *p = size <= 0x7F000000u ? (char *)_gcAllocKind(g, size + GC_DBG_EXTRA, kind) : NULL;
    if (!p) {
        _gcErrPr(g, "%s(%lu) returning NULL (%s:%lu)\n", fnName, (unsigned long)size, file ? file : "",
                 (unsigned long)line);
        return NULL;
    }
    uint32_t start = (uint32_t)(uintptr_t)p, data = start + GC_DBG_PREFIX;
    dbgObjTy o = find(g, p + GC_DBG_PREFIX);
    uint32_t *w = (uint32_t *)p;
    w[DBG_FILE] = (uint32_t)(uintptr_t)file;
    w[DBG_LINE] = (uint32_t)line;
    w[DBG_SIZE] = (uint32_t)size;
    w[DBG_TAG] = startTag(data);
    *(uint32_t *)(uintptr_t)(data + roundUp4((uint32_t)size)) = endTag(data);
    *(uint32_t *)(uintptr_t)(start + o.len - 4) = endTag(data);
    return (void *)(uintptr_t)data;
}

void _gcDbgFreeIn(gcStTy *g, void *block, const char *file, int line)
{
    if (!block) return;
    const char *nm = g->cfg->name;
    dbgObjTy o = find(g, block);
    if (!o.base) {
        _gcErrPr(g, "_%sDbgFree\t: ", nm);
        if (file) _gcErrPr(g, "file '%s', line %d\n\t\t  ", file, line);
        _gcErrPr(g, "Attempt to free invalid pointer %08lX\n", (unsigned long)(uintptr_t)block);
        _gcAbort(g, "free(invalid pointer)");
    }
    if (o.start) {
        uint32_t *w = (uint32_t *)(uintptr_t)o.start;
        uint32_t at = fault(o.start, o.len);
        if (at) {
            _gcErrPr(g, w[DBG_SIZE] == o.len ? "found deallocated object at " : "found destructed object at ");
            describe(g, at, o.start, o.len);
        }
        w[DBG_SIZE] = o.len;
    } else {
        _gcErrPr(g, "no debugging info for object %08lX \n", (unsigned long)(uintptr_t)block);
    }
    if (o.kind & 1) _gcFree(g, o.start ? (void *)(uintptr_t)o.start : block);
}

void *_gcDbgReAllocIn(gcStTy *g, void *block, size_t size, const char *file, int line)
{
    const char *nm = g->cfg->name;
    char fn[32];
    snprintf(fn, sizeof fn, "_%sDbgReAlloc", nm);
    if (!block) return _gcDbgAlloc(g, fn, size, MEM_COMP, file, line);
    dbgObjTy o = find(g, block);
    if (!o.base) {
        _gcErrPr(g, "Attempt to reallocate invalid pointer %08lX\n", (unsigned long)(uintptr_t)block);
        _gcAbort(g, "realloc(invalid pointer)");
    }
    if (!o.start) {
        _gcErrPr(g, "_%sDbgReAlloc called on pointer %08lX without debugging info\n", nm, (unsigned long)(uintptr_t)block);
        return _gcReAlloc(g, block, size);
    }
    if (o.kind < 0 || o.kind >= GC_KINDS) {
        _gcErrPr(g, "_%sDbgReAlloc: encountered bad kind\n", nm);
        _gcAbort(g, "bad kind");
    }
    void *p = _gcDbgAlloc(g, fn, size, o.kind, file, line);
    uint32_t at = fault(o.start, o.len);
    if (at) {
        _gcErrPr(g, "_%sDbgReAlloc: found smashed object at ", nm);
        describe(g, at, o.start, o.len);
    }
    if (!p) return NULL;
    uint32_t old = ((uint32_t *)(uintptr_t)o.start)[DBG_SIZE];
    if (old > o.len - GC_DBG_EXTRA) old = o.len - GC_DBG_EXTRA;
    memcpy(p, block, old < size ? old : size);
    _gcDbgFreeIn(g, block, file, line);
    return p;
}

/* ---- the check after marking ---- */

/* A marked object that carries a live prefix: checked. */
static void chkObj(gcStTy *g, uint32_t start, uint32_t len)
{
    if (len < GC_DBG_PREFIX) return;
    const uint32_t *w = (const uint32_t *)(uintptr_t)start;
    uint32_t data = start + GC_DBG_PREFIX, size = w[DBG_SIZE];
    if (size == len) return;                        /* freed */
    int tagged = w[DBG_TAG] == startTag(data) || *(const uint32_t *)(uintptr_t)(start + len - 4) == endTag(data);
    if (!tagged && len >= GC_DBG_EXTRA && size <= len - GC_DBG_EXTRA)
        tagged = *(const uint32_t *)(uintptr_t)(data + roundUp4(size)) == endTag(data);
    if (!tagged) return;
    uint32_t at = fault(start, len);
    if (!at) return;
    _gcErrPr(g, "%sDbgChkMarkedSeg: bad object at ", g->cfg->name);
    describe(g, at, start, len);
}

static void chkSeg(gcStTy *g, gcSegTy *h, void *)
{
    uint32_t w = h->size, n = _gcObjsPerSeg(w), len = w * 4;
    for (uint32_t i = 0; i < n; i++) {
        if (!_gcMarked(h, i * w)) continue;
        uint32_t base = h->addr + i * len;
        chkObj(g, base, len);
        if (g->cfg->areas && len >= 4 + GC_DBG_PREFIX) chkObj(g, base + 4, len - 4);
    }
}

void _gcDbgChkMarked(gcStTy *g) { _gcEachSeg(g, chkSeg, NULL); }

/* Kept for callers of the original interface: there is nothing to set. */
void _gcDbgSetAddrOffs(void) {}
void _gcaDbgSetAddrOffs(void) {}
