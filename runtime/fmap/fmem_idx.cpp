/* The in-memory index of a memory-file heap's free blocks: a treap by offset whose
   nodes carry the largest block size of their subtree. A lookup keeps its path
   from the root, so the change that follows it touches only that path. */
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

/* Deeper than any treap of random priorities gets. */
enum { PATH_MAX_DEPTH = 512 };

}  // namespace

struct fmemIdxTy {
    fmapPrivTy priv;        /* first: fmapClose releases through it */
    platHeapTy *heap;
    Node *n;                /* n[0] is the empty node (max 0) */
    uint32_t cap, top;      /* nodes allocated, nodes used (with n[0]) */
    uint32_t spare;         /* chain of unused nodes through l; 0 = none */
    uint32_t root;
    uint32_t seed;
    int depth;              /* nodes on the path of the last lookup */
    int at[FMEM_IDX_SLOTS]; /* positions on the path of what it found; -1 none */
    uint32_t path[PATH_MAX_DEPTH];
};

static void release(fmapPrivTy *p) { platHeapDestroy(((fmemIdxTy *)p)->heap); }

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
    uint32_t m = n[t].size, a = n[n[t].l].max, b = n[n[t].r].max;
    n[t].max = m > a ? (m > b ? m : b) : (a > b ? a : b);
}

/* Recomputes the maxima on the path from position i up to the root. */
static void pullUp(fmemIdxTy *x, int i)
{
    for (; i >= 0; i--) pull(x->n, x->path[i]);
}

static bool give(fmemIdxTy *x, int pos, uint32_t *off, uint32_t *size)
{
    if (pos < 0)
        return false;
    const Node &k = x->n[x->path[pos]];
    if (off)
        *off = k.off;
    if (size)
        *size = k.size;
    return true;
}

/* Walks towards key, keeping the path: FMEM_IDX_BEFORE and FMEM_IDX_AFTER get the
   nearest nodes below and above, FMEM_IDX_HIT the node of key itself. */
static void walk(fmemIdxTy *x, uint32_t key)
{
    const Node *n = x->n;
    x->depth = 0;
    x->at[FMEM_IDX_BEFORE] = x->at[FMEM_IDX_AFTER] = x->at[FMEM_IDX_HIT] = -1;
    for (uint32_t t = x->root; t && x->depth < PATH_MAX_DEPTH;) {
        x->path[x->depth] = t;
        if (n[t].off < key) {
            x->at[FMEM_IDX_BEFORE] = x->depth++;
            t = n[t].r;
        } else if (n[t].off > key) {
            x->at[FMEM_IDX_AFTER] = x->depth++;
            t = n[t].l;
        } else {
            x->at[FMEM_IDX_HIT] = x->depth++;
            break;
        }
    }
}

int _fmemIdxNear(fmemIdxTy *x, uint32_t key, uint32_t *before, uint32_t *beforeSize, uint32_t *after,
                 uint32_t *afterSize)
{
    walk(x, key);
    return (give(x, x->at[FMEM_IDX_BEFORE], before, beforeSize) ? 1 : 0) |
           (give(x, x->at[FMEM_IDX_AFTER], after, afterSize) ? 2 : 0);
}

/* The nearest node below the one at position i: the last of its left subtree, or
   the nearest below on the path. Sets the FMEM_IDX_BEFORE slot only when it lies
   on the path. */
static bool before(fmemIdxTy *x, int i, uint32_t *off)
{
    const Node *n = x->n;
    uint32_t t = n[x->path[i]].l;
    if (t) {
        while (n[t].r) t = n[t].r;
        *off = n[t].off;
        x->at[FMEM_IDX_BEFORE] = -1;
        return true;
    }
    return give(x, x->at[FMEM_IDX_BEFORE], off, NULL);
}

int _fmemIdxAt(fmemIdxTy *x, uint32_t key, uint32_t *size, uint32_t *beforeOff, int *hasBefore)
{
    walk(x, key);
    if (!give(x, x->at[FMEM_IDX_HIT], NULL, size))
        return 0;
    *hasBefore = before(x, x->at[FMEM_IDX_HIT], beforeOff);
    return 1;
}

int _fmemIdxFirstFit(fmemIdxTy *x, uint32_t need, uint32_t *off, uint32_t *size, uint32_t *beforeOff,
                     int *hasBefore)
{
    const Node *n = x->n;
    uint32_t t = x->root;
    x->depth = 0;
    x->at[FMEM_IDX_BEFORE] = x->at[FMEM_IDX_AFTER] = x->at[FMEM_IDX_HIT] = -1;
    if (n[t].max < need)
        return 0;
    while (x->depth < PATH_MAX_DEPTH) {
        x->path[x->depth] = t;
        if (n[n[t].l].max >= need) {
            x->depth++;
            t = n[t].l;
        } else if (n[t].size >= need) {
            x->at[FMEM_IDX_HIT] = x->depth++;
            give(x, x->at[FMEM_IDX_HIT], off, size);
            *hasBefore = before(x, x->at[FMEM_IDX_HIT], beforeOff);
            return 1;
        } else {
            x->at[FMEM_IDX_BEFORE] = x->depth++;
            t = n[t].r;
        }
    }
    return 0;
}

void _fmemIdxSet(fmemIdxTy *x, int slot, uint32_t newOff, uint32_t newSize)
{
    int i = x->at[slot];
    Node &k = x->n[x->path[i]];
    k.off = newOff;
    k.size = newSize;
    pullUp(x, i);
}

void _fmemIdxDel(fmemIdxTy *x, int slot)
{
    int i = x->at[slot];
    Node *n = x->n;
    uint32_t t = x->path[i];
    /* the node's place goes to its two subtrees joined, the one of higher priority on top */
    uint32_t joined = 0, *link = &joined, a = n[t].l, b = n[t].r;
    uint32_t stack[PATH_MAX_DEPTH];
    int sp = 0;
    while (a && b) {
        if (n[a].prio > n[b].prio) {
            *link = a;
            link = &n[a].r;
            stack[sp++] = a;
            a = n[a].r;
        } else {
            *link = b;
            link = &n[b].l;
            stack[sp++] = b;
            b = n[b].l;
        }
    }
    *link = a ? a : b;
    while (sp) pull(n, stack[--sp]);
    if (i == 0) {
        x->root = joined;
    } else {
        uint32_t p = x->path[i - 1];
        (n[p].l == t ? n[p].l : n[p].r) = joined;
    }
    n[t].l = x->spare;
    x->spare = t;
    x->at[FMEM_IDX_HIT] = x->at[FMEM_IDX_BEFORE] = x->at[FMEM_IDX_AFTER] = -1;
    pullUp(x, i - 1);
}

int _fmemIdxInsert(fmemIdxTy *x, uint32_t off, uint32_t size)
{
    if (x->depth >= PATH_MAX_DEPTH)
        return -1;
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
    /* hang it below the path's end, then rotate it up while it outranks its parent */
    int i = x->depth;
    if (i == 0) {
        x->root = k;
        return 0;
    }
    uint32_t p = x->path[i - 1];
    (off < n[p].off ? n[p].l : n[p].r) = k;
    while (i > 0 && n[k].prio > n[x->path[i - 1]].prio) {
        p = x->path[i - 1];
        if (n[p].l == k) {
            n[p].l = n[k].r;
            n[k].r = p;
        } else {
            n[p].r = n[k].l;
            n[k].l = p;
        }
        pull(n, p);
        if (i == 1) {
            x->root = k;
        } else {
            uint32_t g = x->path[i - 2];
            (n[g].l == p ? n[g].l : n[g].r) = k;
        }
        i--;
    }
    pull(n, k);
    x->at[FMEM_IDX_HIT] = x->at[FMEM_IDX_BEFORE] = x->at[FMEM_IDX_AFTER] = -1;
    pullUp(x, i - 1);
    return 0;
}

int _fmemIdxAdd(fmemIdxTy *x, uint32_t off, uint32_t size)
{
    walk(x, off);
    return x->at[FMEM_IDX_HIT] >= 0 || x->depth == PATH_MAX_DEPTH ? -1 : _fmemIdxInsert(x, off, size);
}
