/* The block manager: power-of-two size classes carved from the break, one free list
   per class and area. Allocation and free are one list pop or push. */
#include "runtime/mem/mem_internal.h"
#include "runtime/exc/err.h"

#include <string.h>

enum { AREA_HEADS = 30, AREA_MAX = 0xFFFE };

typedef struct chunkTy {
    uint32_t addr;          /* memory an area took from the break */
    uint32_t cls;           /* the class it was cut for */
} chunkTy;

typedef struct chunkLstTy {
    uint32_t n;             /* chunks recorded; the array fills the rest of the block */
    chunkTy at[1];
} chunkLstTy;

static uint32_t blk_heads0[32];     /* free lists of area 0 */
/* Pieces of the break given back by freed areas, linked through their first word:
   slot 0 the 4096-byte pieces of classes 0-8, slot k >= 9 the pieces of class k. */
static uint32_t blk_pool[MEM_BLK_CLASSES];
static uint32_t *blk_heads;         /* per area: its AREA_HEADS free lists (a block of area 0); NULL = free index */
static uint32_t *blk_chunks;        /* per area: its chunkLstTy (a block of area 0) */
static int blk_cur, blk_cnt;

static inline void prepare()
{
    if (blk_cnt == 0) _memBlkInit();
}

static inline uint32_t *headsOf(int area)
{
    if (area == 0) return blk_heads0;
    if (area < 0 || area >= blk_cnt) return NULL;
    return (uint32_t *)(uintptr_t)blk_heads[area];
}

static inline memBlkHdrTy *hdrOf(void *block) { return (memBlkHdrTy *)block - 1; }

static inline uint32_t blockLen(uint32_t k) { return k < 9 ? 8u << k : (8u << k) + 4096u; }

/* Links the blocks of a chunk of class k into the free list at head. */
static void cut(uint32_t *head, char *p, uint32_t k)
{
    uint32_t len = blockLen(k), n = k < 9 ? 4096 / len : 1;
    for (uint32_t i = n; i-- > 0;) {
        memBlkHdrTy *b = (memBlkHdrTy *)(p + i * len);
        b->link = *head;
        b->magic = MEM_BLK_MAGIC;
        b->cls = (uint8_t)k;
        b->area = MEM_BLK_FREE;
        *head = (uint32_t)(uintptr_t)b;
    }
}

/* Room for one more chunk record of an area; 0 or -1. */
static int chunkRoom(int area)
{
    chunkLstTy *l = (chunkLstTy *)(uintptr_t)blk_chunks[area];
    size_t need = l ? sizeof(uint32_t) + (l->n + 1) * sizeof(chunkTy) : 0;
    if (l && need <= _memBlkCap(hdrOf(l)->cls)) return 0;
    size_t grow = l ? sizeof(uint32_t) + 2 * l->n * sizeof(chunkTy) : sizeof(uint32_t) + 8 * sizeof(chunkTy);
    chunkLstTy *m = (chunkLstTy *)_memBlkAreaReAlloc(0, l, grow);
    if (!m) return -1;
    if (!l) m->n = 0;
    blk_chunks[area] = (uint32_t)(uintptr_t)m;
    return 0;
}

static inline uint32_t poolSlot(uint32_t k) { return k < 9 ? 0 : k; }

/* A piece for class k: one an area gave back, else new break. */
static void *piece(uint32_t k)
{
    uint32_t *pool = &blk_pool[poolSlot(k)];
    if (*pool) {
        void *p = (void *)(uintptr_t)*pool;
        *pool = *(uint32_t *)p;
        return p;
    }
    uint32_t s = 8u << k, take = s < 4096 ? 4096 : s + 4096;
    /* whoever else moved the break may have left it unaligned; a moved break starts aligned */
    uint32_t pad = (0u - (uint32_t)(uintptr_t)_sbrk(0)) & 7;
    uintptr_t p = (uintptr_t)_sbrk((int)(take + pad));
    return p == (uintptr_t)-1 ? NULL : (void *)((p + 7) & ~(uintptr_t)7);
}

static void refill(int area, uint32_t *heads, uint32_t k)
{
    if (area && chunkRoom(area) != 0) return;
    void *p = piece(k);
    if (!p) return;
    if (area) {
        chunkLstTy *l = (chunkLstTy *)(uintptr_t)blk_chunks[area];
        l->at[l->n].addr = (uint32_t)(uintptr_t)p;
        l->at[l->n].cls = k;
        l->n++;
    }
    cut(&heads[k], (char *)p, k);
}

int _memBlkInit(void)
{
    if (blk_cnt == 0) {
        blk_cur = 0;
        blk_cnt = 1;
    }
    return 1;
}

void *_memBlkAreaAlloc(int area, size_t size)
{
    prepare();
    if (area == -1) area = blk_cur;
    uint32_t *heads = headsOf(area);
    uint32_t k = _memBlkClass(size);
    if (!heads || k >= MEM_BLK_CLASSES) return NULL;
    if (!heads[k]) {
        refill(area, heads, k);
        if (!heads[k]) return NULL;
    }
    memBlkHdrTy *b = (memBlkHdrTy *)(uintptr_t)heads[k];
    heads[k] = b->link;
    b->link = 0;
    b->magic = MEM_BLK_MAGIC;
    b->cls = (uint8_t)k;
    b->area = (uint16_t)area;
    return b + 1;
}

void _memBlkAreaFree(int, void *block)
{
    if (!block) return;
    memBlkHdrTy *b = hdrOf(block);
    if (b->magic != MEM_BLK_MAGIC || b->area == MEM_BLK_FREE) return;
    /* the block goes back to the area it came from */
    uint32_t *heads = headsOf(b->area);
    if (!heads) return;
    b->area = MEM_BLK_FREE;
    b->link = heads[b->cls];
    heads[b->cls] = (uint32_t)(uintptr_t)b;
}

void *_memBlkAreaReAlloc(int area, void *block, size_t size)
{
    if (!block) return _memBlkAreaAlloc(area, size);
    memBlkHdrTy *b = hdrOf(block);
    if (b->magic != MEM_BLK_MAGIC || b->area == MEM_BLK_FREE) return NULL;
    uint32_t k = b->cls;
    if (size <= _memBlkCap(k) && (k == 0 || size > _memBlkCap(k - 1))) return block;
    void *n = _memBlkAreaAlloc(b->area, size);
    if (!n) return NULL;
    size_t keep = _memBlkCap(k);
    memmove(n, block, size < keep ? size : keep);   /* a call, not an inline byte loop */
    _memBlkAreaFree(0, block);
    return n;
}

int _memBlkAreaCreate(void)
{
    prepare();
    int i = 1;
    while (i < blk_cnt && blk_heads[i]) i++;
    if (i == blk_cnt) {
        if (blk_cnt > AREA_MAX) return ERR_NO_MEM;
        size_t len = ((size_t)blk_cnt + 1) * sizeof(uint32_t);
        uint32_t *h = (uint32_t *)_memBlkAreaReAlloc(0, blk_heads, len);
        if (!h) return ERR_NO_MEM;
        blk_heads = h;
        uint32_t *c = (uint32_t *)_memBlkAreaReAlloc(0, blk_chunks, len);
        if (!c) return ERR_NO_MEM;
        blk_chunks = c;
        h[0] = c[0] = 0;
        h[blk_cnt] = c[blk_cnt] = 0;
    }
    uint32_t *heads = (uint32_t *)_memBlkAreaAlloc(0, AREA_HEADS * sizeof(uint32_t));
    if (!heads) return ERR_NO_MEM;
    memset(heads, 0, AREA_HEADS * sizeof(uint32_t));
    blk_heads[i] = (uint32_t)(uintptr_t)heads;
    blk_chunks[i] = 0;
    if (i == blk_cnt) blk_cnt++;
    return i;
}

void _memBlkAreaFreeAll(int area)
{
    if (area == -1) area = blk_cur;
    if (area < 1 || area >= blk_cnt || !blk_heads[area]) return;
    /* every piece the area took, in use or not, serves the next refill of any area */
    chunkLstTy *l = (chunkLstTy *)(uintptr_t)blk_chunks[area];
    if (l) {
        for (uint32_t i = 0; i < l->n; i++) {
            uint32_t *pool = &blk_pool[poolSlot(l->at[i].cls)];
            *(uint32_t *)(uintptr_t)l->at[i].addr = *pool;
            *pool = l->at[i].addr;
        }
        _memBlkAreaFree(0, l);
    }
    _memBlkAreaFree(0, (void *)(uintptr_t)blk_heads[area]);
    blk_heads[area] = 0;
    blk_chunks[area] = 0;
    if (blk_cur == area) blk_cur = 0;
}

int _memBlkAreaSet(int area)
{
    int prev = blk_cur;
    if (area != -1) blk_cur = area;
    return prev;
}

void *_memBlkAlloc(size_t size)
{
    uint32_t k = _memBlkClass(size);
    if (blk_cur != 0 || k >= MEM_BLK_CLASSES || !blk_heads0[k]) return _memBlkAreaAlloc(-1, size);
    memBlkHdrTy *b = (memBlkHdrTy *)(uintptr_t)blk_heads0[k];
    blk_heads0[k] = b->link;
    b->link = 0;
    b->area = 0;
    return b + 1;
}

void *_memBlkReAlloc(void *block, size_t size) { return _memBlkAreaReAlloc(-1, block, size); }

void _memBlkFree(void *block)
{
    if (!block) return;
    memBlkHdrTy *b = hdrOf(block);
    if (b->magic != MEM_BLK_MAGIC || b->area != 0) return _memBlkAreaFree(-1, block);
    b->area = MEM_BLK_FREE;
    b->link = blk_heads0[b->cls];
    blk_heads0[b->cls] = (uint32_t)(uintptr_t)b;
}

void *_memBlkCAlloc(size_t count, size_t size) { return _memCAllocBy(_memBlkAreaAlloc, count, size); }

void *_memBlkAllocKind(size_t size, int kind)
{
    void *p = _memBlkAreaAlloc(-1, size);
    if (p && (kind & MEM_KIND_CLR)) memset(p, 0, size);
    return p;
}

int _memBlkNBytes(void *block)
{
    if (!block) return 0;
    memBlkHdrTy *b = hdrOf(block);
    if (b->magic != MEM_BLK_MAGIC) return -1;
    return (int)(8u << b->cls);
}
