/* The in-memory index of a memory-file heap's free blocks: a treap by offset whose
   nodes carry the largest block size of their subtree. */
#include "runtime/fmap/fmap_internal.h"
#include "platform/plat_heap.h"

#include <string.h>

namespace {

struct Node {
    uint32_t off, size;
    uint32_t max;           /* largest size in the subtree */
    uint32_t prio;
    uint32_t l, r;          /* children; 0 = none */
};

}  // namespace

struct fmemIdxTy {
    fmapPrivTy priv;        /* first: fmapClose releases through it */
    platHeapTy *heap;
    Node *n;                /* n[0] is the empty node (max 0) */
    uint32_t cap, top;      /* nodes allocated, nodes used (with n[0]) */
    uint32_t spare;         /* chain of unused nodes through l; 0 = none */
    uint32_t root;
    uint32_t seed;
};

static void release(fmapPrivTy *p)
{
    fmemIdxTy *x = (fmemIdxTy *)p;
    platHeapDestroy(x->heap);
}

fmemIdxTy *_fmemIdxNew(void)
{
    platHeapTy *h = platHeapCreate(0x10000, 0);
    if (!h)
        return NULL;
    fmemIdxTy *x = (fmemIdxTy *)platHeapAlloc(h, sizeof(fmemIdxTy));
    Node *n = (Node *)platHeapAlloc(h, 64 * sizeof(Node));
    if (!x || !n) {
        platHeapDestroy(h);
        return NULL;
    }
    memset(x, 0, sizeof *x);
    memset(&n[0], 0, sizeof n[0]);
    x->priv.release = release;
    x->heap = h;
    x->n = n;
    x->cap = 64;
    x->top = 1;
    x->seed = 0x9E3779B9u;
    return x;
}

fmapPrivTy *_fmemIdxPriv(fmemIdxTy *x) { return &x->priv; }

fmemIdxTy *_fmemIdxOf(fmapPrivTy *priv) { return priv && priv->release == release ? (fmemIdxTy *)priv : NULL; }

static inline void pull(Node *n, uint32_t t)
{
    uint32_t m = n[t].size;
    if (n[n[t].l].max > m) m = n[n[t].l].max;
    if (n[n[t].r].max > m) m = n[n[t].r].max;
    n[t].max = m;
}

/* Keys below key go to *a, the rest to *b. */
static void split(Node *n, uint32_t t, uint32_t key, uint32_t *a, uint32_t *b)
{
    if (!t) {
        *a = *b = 0;
        return;
    }
    if (n[t].off < key) {
        split(n, n[t].r, key, &n[t].r, b);
        *a = t;
    } else {
        split(n, n[t].l, key, a, &n[t].l);
        *b = t;
    }
    pull(n, t);
}

/* Every key of a lies below every key of b. */
static uint32_t merge(Node *n, uint32_t a, uint32_t b)
{
    if (!a || !b)
        return a | b;
    if (n[a].prio > n[b].prio) {
        n[a].r = merge(n, n[a].r, b);
        pull(n, a);
        return a;
    }
    n[b].l = merge(n, a, n[b].l);
    pull(n, b);
    return b;
}

int _fmemIdxAdd(fmemIdxTy *x, uint32_t off, uint32_t size)
{
    uint32_t k = x->spare;
    if (k) {
        x->spare = x->n[k].l;
    } else {
        if (x->top == x->cap) {
            Node *g = (Node *)platHeapReAlloc(x->heap, x->n, (size_t)x->cap * 2 * sizeof(Node));
            if (!g)
                return -1;
            x->n = g;
            x->cap *= 2;
        }
        k = x->top++;
    }
    Node *n = x->n;
    x->seed ^= x->seed << 13;
    x->seed ^= x->seed >> 17;
    x->seed ^= x->seed << 5;
    n[k].off = off;
    n[k].size = n[k].max = size;
    n[k].prio = x->seed;
    n[k].l = n[k].r = 0;
    uint32_t a, b;
    split(n, x->root, off, &a, &b);
    x->root = merge(n, merge(n, a, k), b);
    return 0;
}

void _fmemIdxDel(fmemIdxTy *x, uint32_t off)
{
    Node *n = x->n;
    uint32_t a, b, m, c;
    split(n, x->root, off, &a, &b);
    split(n, b, off + 1, &m, &c);
    if (m) {
        n[m].l = x->spare;
        x->spare = m;
    }
    x->root = merge(n, a, c);
}

static void setIn(Node *n, uint32_t t, uint32_t off, uint32_t newOff, uint32_t newSize)
{
    if (!t)
        return;
    if (off < n[t].off)
        setIn(n, n[t].l, off, newOff, newSize);
    else if (off > n[t].off)
        setIn(n, n[t].r, off, newOff, newSize);
    else
        n[t].off = newOff, n[t].size = newSize;
    pull(n, t);
}

void _fmemIdxSet(fmemIdxTy *x, uint32_t off, uint32_t newOff, uint32_t newSize)
{
    setIn(x->n, x->root, off, newOff, newSize);
}

static int give(const Node *n, uint32_t t, uint32_t *off, uint32_t *size)
{
    if (!t)
        return 0;
    *off = n[t].off;
    if (size)
        *size = n[t].size;
    return 1;
}

int _fmemIdxFirstFit(fmemIdxTy *x, uint32_t need, uint32_t *off, uint32_t *size)
{
    const Node *n = x->n;
    uint32_t t = x->root;
    if (n[t].max < need)
        return 0;
    for (;;) {
        if (n[n[t].l].max >= need)
            t = n[t].l;
        else if (n[t].size >= need)
            return give(n, t, off, size);
        else
            t = n[t].r;
    }
}

int _fmemIdxBefore(fmemIdxTy *x, uint32_t at, uint32_t *off, uint32_t *size)
{
    const Node *n = x->n;
    uint32_t t = x->root, best = 0;
    while (t) {
        if (n[t].off < at)
            best = t, t = n[t].r;
        else
            t = n[t].l;
    }
    return give(n, best, off, size);
}

int _fmemIdxAfter(fmemIdxTy *x, uint32_t at, uint32_t *off, uint32_t *size)
{
    const Node *n = x->n;
    uint32_t t = x->root, best = 0;
    while (t) {
        if (n[t].off > at)
            best = t, t = n[t].l;
        else
            t = n[t].r;
    }
    return give(n, best, off, size);
}

int _fmemIdxAt(fmemIdxTy *x, uint32_t at, uint32_t *size)
{
    const Node *n = x->n;
    uint32_t t = x->root;
    while (t && n[t].off != at)
        t = at < n[t].off ? n[t].l : n[t].r;
    uint32_t off;
    return give(n, t, &off, size);
}
