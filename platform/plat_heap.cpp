#include "platform/plat_heap.h"
#include "platform/plat_vm.h"

#include <malloc.h>
#include <stdint.h>
#include <string.h>

/* Blocks up to SMALL_MAX bytes come in size classes, carved from segments and kept
   on one free list per class; larger ones get a mapping of their own. Every block
   has an 8-byte header holding the exact size asked for. */

enum {
    SMALL_MAX = 256 * 1024,
    NCLS = 65 + 4 * 9,              /* 8-byte steps to 512, then four classes per power of two */
    SEG_MIN = 1024 * 1024,
    GRAN = 0x10000,
};

static const uint32_t LIVE = 0x48500000u, DEAD = 0x48D00000u, MAGIC_MASK = 0xFFF00000u;
static const uint32_t LARGE = 0xFFu;       /* class field of a large block */

typedef struct hdrTy {
    uint32_t size;      /* bytes asked for */
    uint32_t tag;       /* LIVE or DEAD | class */
} hdrTy;

typedef struct segTy {
    struct segTy *next;
    size_t len;
    uint32_t pad[2];
} segTy;

typedef struct largeTy {
    struct largeTy *next, *prev;
    size_t mapLen;
    uint32_t pad;
} largeTy;

struct platHeapTy {
    void *free[NCLS];       /* free lists, linked through the first data word */
    char *bump, *bumpEnd;   /* uncut rest of the newest segment */
    segTy *segs;            /* the first one holds this record and goes last */
    largeTy *large;
    size_t total, maximum, growth;
};

static_assert(sizeof(hdrTy) == 8 && sizeof(segTy) == 16 && sizeof(largeTy) == 16, "heap headers keep 8-byte alignment");

static inline uint32_t clsOf(size_t n)
{
    if (n <= 512) return n ? (uint32_t)((n + 7) >> 3) : 1u;
    uint32_t b = 31 - (uint32_t)__builtin_clz((uint32_t)(n - 1));   /* n - 1 in [2^b, 2^(b+1)) */
    return 65 + (b - 9) * 4 + (uint32_t)(((n - 1) >> (b - 2)) & 3);
}

static inline size_t capOf(uint32_t c)
{
    if (c <= 64) return (size_t)c << 3;
    uint32_t b = 9 + (c - 65) / 4, sub = (c - 65) % 4;
    return ((size_t)1 << b) + (size_t)(sub + 1) * ((size_t)1 << (b - 2));
}

static inline size_t roundUp(size_t n, size_t to) { return (n + to - 1) & ~(to - 1); }

static inline hdrTy *hdrOf(const void *p) { return (hdrTy *)((char *)p - sizeof(hdrTy)); }

static segTy *segNew(platHeapTy *h, size_t len)
{
    if (h && h->maximum && (len > h->maximum || h->total > h->maximum - len)) return NULL;
    segTy *s = (segTy *)platVmReserve(NULL, len);
    if (!s) return NULL;
    if (platVmCommit(s, len) != 0) {
        platVmRelease(s, len);
        return NULL;
    }
    s->len = len;
    return s;
}

platHeapTy *platHeapCreate(size_t initial, size_t maximum)
{
    size_t len = roundUp(initial < GRAN ? GRAN : initial, GRAN);
    if (len < initial || (maximum && len > maximum)) return NULL;
    segTy *s = segNew(NULL, len);
    if (!s) return NULL;
    platHeapTy *h = (platHeapTy *)(s + 1);
    memset(h, 0, sizeof *h);
    s->next = NULL;
    h->segs = s;
    h->total = len;
    h->maximum = maximum;
    h->growth = len < SEG_MIN ? SEG_MIN : len;
    h->bump = (char *)s + roundUp(sizeof(segTy) + sizeof(platHeapTy), 8);
    h->bumpEnd = (char *)s + len;
    return h;
}

/* A fresh segment for a block of need bytes; the rest of the old one is cut into
   blocks of the largest classes that fit, so little is lost. */
static int grow(platHeapTy *h, size_t need)
{
    while ((size_t)(h->bumpEnd - h->bump) >= sizeof(hdrTy) + 8) {
        size_t room = (size_t)(h->bumpEnd - h->bump) - sizeof(hdrTy);
        uint32_t c = clsOf(room);
        if (capOf(c) > room) c--;
        hdrTy *b = (hdrTy *)h->bump;
        b->size = 0;
        b->tag = DEAD | c;
        *(void **)(b + 1) = h->free[c];
        h->free[c] = b + 1;
        h->bump += sizeof(hdrTy) + capOf(c);
    }
    size_t len = h->growth;
    if (len < need * 4) len = roundUp(need * 4, GRAN);
    segTy *s = segNew(h, len);
    if (!s && len > need + sizeof(segTy)) s = segNew(h, len = roundUp(need + sizeof(segTy), GRAN));
    if (!s) return -1;
    s->next = h->segs->next;          /* the first segment stays first */
    h->segs->next = s;
    h->total += len;
    h->bump = (char *)(s + 1);
    h->bumpEnd = (char *)s + len;
    return 0;
}

static void *allocLarge(platHeapTy *h, size_t n, size_t room)
{
    size_t len = roundUp(sizeof(largeTy) + sizeof(hdrTy) + room, platVmPageSize());
    if (len < room) return NULL;
    if (h->maximum && (len > h->maximum || h->total > h->maximum - len)) return NULL;
    largeTy *l = (largeTy *)platVmReserve(NULL, len);
    if (!l) return NULL;
    if (platVmCommit(l, len) != 0) {
        platVmRelease(l, len);
        return NULL;
    }
    l->mapLen = len;
    l->prev = NULL;
    l->next = h->large;
    if (h->large) h->large->prev = l;
    h->large = l;
    h->total += len;
    hdrTy *b = (hdrTy *)(l + 1);
    b->size = (uint32_t)n;
    b->tag = LIVE | LARGE;
    return b + 1;
}

void *platHeapAlloc(platHeapTy *h, size_t n)
{
    if (n > SMALL_MAX) return allocLarge(h, n, n);
    uint32_t c = clsOf(n);
    hdrTy *b;
    void *p = h->free[c];
    if (p) {
        h->free[c] = *(void **)p;
        b = hdrOf(p);
    } else {
        size_t need = sizeof(hdrTy) + capOf(c);
        if ((size_t)(h->bumpEnd - h->bump) < need && grow(h, need) != 0) return NULL;
        b = (hdrTy *)h->bump;
        h->bump += need;
        p = b + 1;
    }
    b->size = (uint32_t)n;
    b->tag = LIVE | c;
    return p;
}

static void freeLarge(platHeapTy *h, hdrTy *b)
{
    largeTy *l = (largeTy *)b - 1;
    if (l->prev) l->prev->next = l->next;
    else h->large = l->next;
    if (l->next) l->next->prev = l->prev;
    h->total -= l->mapLen;
    platVmRelease(l, l->mapLen);
}

void platHeapFree(platHeapTy *h, void *p)
{
    if (!p) return;
    hdrTy *b = hdrOf(p);
    if ((b->tag & MAGIC_MASK) != LIVE) return;
    uint32_t c = b->tag & 0xFF;
    if (c == LARGE) {
        freeLarge(h, b);
        return;
    }
    b->tag = DEAD | c;
    *(void **)p = h->free[c];
    h->free[c] = p;
}

void *platHeapReAlloc(platHeapTy *h, void *p, size_t n)
{
    if (!p) return platHeapAlloc(h, n);
    hdrTy *b = hdrOf(p);
    if ((b->tag & MAGIC_MASK) != LIVE) return NULL;
    uint32_t c = b->tag & 0xFF;
    size_t cap = c == LARGE ? ((largeTy *)b - 1)->mapLen - sizeof(largeTy) - sizeof(hdrTy) : capOf(c);
    /* stay in place unless the block would be less than half used */
    if (n <= cap && (n >= cap / 2 || cap <= 64)) {
        b->size = (uint32_t)n;
        return p;
    }
    void *q;
    if (n > cap) {
        /* a growing block keeps room to grow: it is likely to grow again */
        size_t room = n <= SIZE_MAX / 4 ? 2 * n : n;
        q = c == LARGE || room > SMALL_MAX ? allocLarge(h, n, room) : platHeapAlloc(h, room);
        if (q) hdrOf(q)->size = (uint32_t)n;
        else q = platHeapAlloc(h, n);           /* no room for the room: the size alone */
    } else {
        q = platHeapAlloc(h, n);
    }
    if (!q) return NULL;
    /* memmove stays a call to the C library's word-wide copy; a memcpy of unknown
       length is inlined under i686 tuning as a byte-wise rep movsb */
    memmove(q, p, b->size < n ? b->size : n);
    platHeapFree(h, p);
    return q;
}

size_t platHeapSize(platHeapTy *, const void *p)
{
    if (!p) return (size_t)-1;
    const hdrTy *b = hdrOf(p);
    return (b->tag & MAGIC_MASK) == LIVE ? b->size : (size_t)-1;
}

void platHeapDestroy(platHeapTy *h)
{
    if (!h) return;
    for (largeTy *l = h->large, *next; l; l = next) {
        next = l->next;
        platVmRelease(l, l->mapLen);
    }
    segTy *first = h->segs;
    for (segTy *s = first->next, *next; s; s = next) {
        next = s->next;
        platVmRelease(s, s->len);
    }
    platVmRelease(first, first->len);
}

/* ---- the C runtime heap ---- */

static const size_t *heap_sizes;
static int heap_n = -1;
static int heap_chk = PLAT_HEAP_OK;

void platHeapScript(const size_t *sizes, int n, int chk)
{
    heap_sizes = sizes;
    heap_n = n;
    heap_chk = chk;
}

int platHeapChk(void)
{
    return heap_n >= 0 ? heap_chk : PLAT_HEAP_OK;
}

int platHeapWalk(void (*fn)(void *ctx, size_t size, int used), void *ctx)
{
    if (heap_n < 0)
        return -64;
    for (int i = 0; i < heap_n; i++)
        fn(ctx, heap_sizes[i], 1);
    return 0;
}

void platHeapTotals(size_t *used, size_t *free_)
{
    size_t u = 0, f = 0;
    if (heap_n >= 0) {
        for (int i = 0; i < heap_n; i++)
            u += heap_sizes[i];
    } else {
        struct mallinfo2 mi = mallinfo2();
        u = mi.uordblks + mi.hblkhd;
        f = mi.fordblks;
    }
    if (used) *used = u;
    if (free_) *free_ = f;
}
