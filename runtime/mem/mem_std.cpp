/* The standard manager: C runtime heap blocks with a size header, grouped in areas. */
#include "runtime/mem/mem_internal.h"
#include "runtime/exc/err.h"
#include "platform/plat_vm.h"

#include <stdlib.h>
#include <string.h>

uint32_t *_mem_area;
int _mem_area_cur;
int _mem_area_cnt;

static const uint32_t RELEASED = 0xFFFFFFFFu;

static inline size_t hdrLen(uint32_t area) { return area ? sizeof(memStdLinkTy) + sizeof(memStdHdrTy) : sizeof(memStdHdrTy); }
static inline memStdHdrTy *hdrOf(void *block) { return (memStdHdrTy *)block - 1; }
static inline memStdLinkTy *linkOf(memStdHdrTy *h) { return (memStdLinkTy *)h - 1; }
static inline int live(const memStdHdrTy *h) { return (h->tag & ~MEM_STD_AREA_MASK) == MEM_STD_LIVE; }

static inline void prepare()
{
    if (_mem_area_cnt == 0) _memStdInit();
}

/* Blocks of the plain heap (area 0) of up to STD_SMALL bytes come from slabs in
   8-byte size classes and go back to a free list of their class, per thread. The
   class follows from the size in the header: every live area-0 block of at most
   STD_SMALL bytes is a slab block of class cls(size). */
enum { STD_SMALL = 256, STD_SLAB = 32 * 1024 };

typedef struct stdCacheTy {
    memStdHdrTy *free[STD_SMALL / 8 + 1];   /* linked through the first data word */
    char *bump, *bumpEnd;                   /* uncut rest of the newest slab */
} stdCacheTy;

static __thread stdCacheTy std_cache __attribute__((tls_model("initial-exec")));

static inline uint32_t cls(size_t n) { return n ? (uint32_t)((n + 7) >> 3) : 1u; }

/* Under the address sanitizer every block is the C library's, watched one by one. */
#ifdef __SANITIZE_ADDRESS__
static inline bool small(size_t) { return false; }
#else
static inline bool small(size_t n) { return n <= STD_SMALL; }
#endif

static __attribute__((noinline)) memStdHdrTy *carve(uint32_t k)
{
    stdCacheTy *c = &std_cache;
    size_t need = sizeof(memStdHdrTy) + (size_t)k * 8;
    if ((size_t)(c->bumpEnd - c->bump) < need) {
        /* the rest of the old slab goes to the lists of the classes it fits */
        while ((size_t)(c->bumpEnd - c->bump) >= sizeof(memStdHdrTy) + 8) {
            size_t room = (size_t)(c->bumpEnd - c->bump) - sizeof(memStdHdrTy);
            uint32_t j = room / 8 > STD_SMALL / 8 ? STD_SMALL / 8 : (uint32_t)(room / 8);
            memStdHdrTy *h = (memStdHdrTy *)c->bump;
            h->size = 0;
            h->tag = MEM_STD_DEAD;
            *(memStdHdrTy **)(h + 1) = c->free[j];
            c->free[j] = h;
            c->bump += sizeof(memStdHdrTy) + (size_t)j * 8;
        }
        char *slab = (char *)malloc(STD_SLAB);
        if (!slab) return NULL;
        c->bump = slab;
        c->bumpEnd = slab + STD_SLAB;
    }
    memStdHdrTy *h = (memStdHdrTy *)c->bump;
    c->bump += need;
    return h;
}

static inline void *smallAlloc(size_t size)
{
    uint32_t k = cls(size);
    memStdHdrTy *h = std_cache.free[k];
    if (h) std_cache.free[k] = *(memStdHdrTy **)(h + 1);
    else if (!(h = carve(k))) return NULL;
    h->size = (uint32_t)size;
    h->tag = MEM_STD_LIVE;
    return h + 1;
}

static inline void smallFree(memStdHdrTy *h)
{
    uint32_t k = cls(h->size);
    h->tag = MEM_STD_DEAD;
    *(memStdHdrTy **)(h + 1) = std_cache.free[k];
    std_cache.free[k] = h;
}

/* An area that can hold blocks: 0, or a created index below the count. */
static inline int usable(int area)
{
    return area == 0 || (area > 0 && area < _mem_area_cnt && _mem_area[area] != RELEASED);
}

static void linkFront(uint32_t area, memStdLinkTy *l)
{
    l->prev = NULL;
    l->next = (memStdLinkTy *)(uintptr_t)_mem_area[area];
    if (l->next) l->next->prev = l;
    _mem_area[area] = (uint32_t)(uintptr_t)l;
}

static void unlink(uint32_t area, memStdLinkTy *l)
{
    if (l->prev) l->prev->next = l->next;
    else _mem_area[area] = (uint32_t)(uintptr_t)l->next;
    if (l->next) l->next->prev = l->prev;
}

int _memStdInit(void)
{
    if (_mem_area_cnt == 0) {
        _mem_area_cur = 0;
        _mem_area_cnt = 1;
    }
    return 1;
}

void *_memStdAreaAlloc(int area, size_t size)
{
    prepare();
    if (area == -1) area = _mem_area_cur;
    if (!usable(area)) return NULL;
    if (!area && small(size)) return smallAlloc(size);
    size_t hl = hdrLen((uint32_t)area);
    if (size > SIZE_MAX - hl) return NULL;
    char *raw = (char *)malloc(size + hl);
    if (!raw) return NULL;
    memStdHdrTy *h = (memStdHdrTy *)(raw + hl) - 1;
    h->size = (uint32_t)size;
    h->tag = MEM_STD_LIVE | (uint32_t)area;
    if (area) linkFront((uint32_t)area, (memStdLinkTy *)raw);
    return h + 1;
}

void *_memStdAreaReAlloc(int area, void *block, size_t size)
{
    if (!block) return _memStdAreaAlloc(area, size);
    prepare();
    memStdHdrTy *h = hdrOf(block);
    if (!live(h)) return NULL;
    /* a block stays in the area it was made in */
    uint32_t own = h->tag & MEM_STD_AREA_MASK;
    if (!own && (small(h->size) || small(size))) {
        /* to, from or within the slabs */
        if (small(h->size) && small(size) && cls(size) == cls(h->size)) {
            h->size = (uint32_t)size;
            return block;
        }
        void *n = small(size) ? smallAlloc(size) : _memStdAreaAlloc(0, size);
        if (!n) return NULL;
        memmove(n, block, h->size < size ? h->size : size);   /* a call, not an inline byte loop */
        _memStdAreaFree(0, block);
        return n;
    }
    size_t hl = hdrLen(own);
    if (size > SIZE_MAX - hl) return NULL;
    char *raw = (char *)realloc((char *)block - hl, size + hl);
    if (!raw) return NULL;
    h = (memStdHdrTy *)(raw + hl) - 1;
    h->size = (uint32_t)size;
    if (own && own != MEM_STD_ORPHAN) {
        /* the neighbours still point at the old place */
        memStdLinkTy *l = (memStdLinkTy *)raw;
        if (l->prev) l->prev->next = l;
        else _mem_area[own] = (uint32_t)(uintptr_t)l;
        if (l->next) l->next->prev = l;
    }
    return h + 1;
}

void _memStdAreaFree(int, void *block)
{
    if (!block) return;
    memStdHdrTy *h = hdrOf(block);
    if (!live(h)) return;
    uint32_t own = h->tag & MEM_STD_AREA_MASK;
    if (!own && small(h->size)) return smallFree(h);
    h->tag = MEM_STD_DEAD;
    if (own) {
        if (own != MEM_STD_ORPHAN) unlink(own, linkOf(h));
        free(linkOf(h));
    } else {
        free(h);
    }
}

int _memStdAreaCreate(void)
{
    prepare();
    for (int i = 1; i < _mem_area_cnt; i++)
        if (_mem_area[i] == RELEASED) {
            _mem_area[i] = 0;
            return i;
        }
    if (_mem_area_cnt >= (int)MEM_STD_AREA_MASK) return ERR_NO_MEM;
    uint32_t *t = (uint32_t *)_memVarsAreaReAlloc(0, _mem_area, ((size_t)_mem_area_cnt + 1) * sizeof(uint32_t));
    if (!t) return ERR_NO_MEM;
    _mem_area = t;
    t[0] = 0;
    t[_mem_area_cnt] = 0;
    return _mem_area_cnt++;
}

int _memStdAreaSet(int area)
{
    prepare();
    int prev = _mem_area_cur;
    if (area != -1) _mem_area_cur = area;
    return prev;
}

void _memStdAreaFreeAll(int area)
{
    if (area == -1) area = _mem_area_cur;
    if (area < 1 || area >= _mem_area_cnt) return;
    uint32_t w = _mem_area[area];
    if (w == 0 || w == RELEASED) return;
    for (memStdLinkTy *l = (memStdLinkTy *)(uintptr_t)w, *next; l; l = next) {
        next = l->next;
        ((memStdHdrTy *)(l + 1))->tag = MEM_STD_DEAD;
        free(l);
    }
    _mem_area[area] = RELEASED;
    if (_mem_area_cur == area) _mem_area_cur = 0;
}

void *_memStdAlloc(size_t size)
{
    if (_mem_area_cur == 0 && small(size)) return smallAlloc(size);
    if (_mem_area_cur != 0 || size > SIZE_MAX - sizeof(memStdHdrTy)) return _memStdAreaAlloc(-1, size);
    /* the plain heap: no list to keep */
    memStdHdrTy *h = (memStdHdrTy *)malloc(size + sizeof *h);
    if (!h) return NULL;
    h->size = (uint32_t)size;
    h->tag = MEM_STD_LIVE;
    return h + 1;
}

void *_memStdReAlloc(void *block, size_t size) { return _memStdAreaReAlloc(-1, block, size); }

void _memStdFree(void *block)
{
    if (!block) return;
    memStdHdrTy *h = hdrOf(block);
    if (h->tag != MEM_STD_LIVE) return _memStdAreaFree(-1, block);
    if (small(h->size)) return smallFree(h);
    h->tag = MEM_STD_DEAD;
    free(h);
}

void *_memStdCAlloc(size_t count, size_t size) { return _memCAllocBy(_memStdAreaAlloc, count, size); }

void *_memStdAllocKind(size_t size, int kind)
{
    void *p = _memStdAreaAlloc(-1, size);
    if (p && (kind & MEM_KIND_CLR)) memset(p, 0, size);
    return p;
}

int _memStdNBytes(void *block)
{
    if (!block) return 0;
    memStdHdrTy *h = hdrOf(block);
    if (!live(h)) return -1;
    /* the size counts the area link word when an area is current */
    return (int)h->size + (_mem_area_cur >= 1 ? 4 : 0);
}

void _memStdExit(void)
{
    if (_mem_area_cnt <= 0) return;
    /* blocks of areas outlive the table: still usable, freed one by one */
    for (int a = 1; a < _mem_area_cnt; a++) {
        uint32_t w = _mem_area[a];
        if (w == RELEASED) continue;
        for (memStdLinkTy *l = (memStdLinkTy *)(uintptr_t)w, *next; l; l = next) {
            next = l->next;
            l->next = l->prev = NULL;
            ((memStdHdrTy *)(l + 1))->tag = MEM_STD_LIVE | MEM_STD_ORPHAN;
        }
    }
    if (_mem_area) mem_vars.AreaFree(0, _mem_area);
    _mem_area = NULL;
    _mem_area_cnt = 0;
    _mem_area_cur = 0;
}

/* ---- debugging forms: the source file and line are not used ---- */

void *_memDbgStdAlloc(size_t size, const char *, int) { return _memStdAreaAlloc(-1, size); }
void *_memDbgStdCAlloc(size_t count, size_t size, const char *, int) { return _memStdCAlloc(count, size); }
void *_memDbgStdReAlloc(void *block, size_t size, const char *, int) { return _memStdAreaReAlloc(-1, block, size); }
void _memDbgStdFree(void *block, const char *, int) { _memStdAreaFree(-1, block); }
void *_memDbgStdAllocKind(size_t size, int kind, const char *, int) { return _memStdAllocKind(size, kind); }
void *_memDbgStdAreaAlloc(int area, size_t size, const char *, int) { return _memStdAreaAlloc(area, size); }
void *_memDbgStdAreaReAlloc(int area, void *block, size_t size, const char *, int)
{
    return _memStdAreaReAlloc(area, block, size);
}
void _memDbgStdAreaFree(int area, void *block) { _memStdAreaFree(area, block); }

/* ---- heap check ---- */

int _memStdHeapChk(void)
{
    if (_mem_area_cnt <= 1) return -1;
    if (!platReadable(_mem_area, (size_t)_mem_area_cnt * sizeof(uint32_t))) return -6;
    int blocks = 0;
    for (int a = 1; a < _mem_area_cnt; a++) {
        uint32_t w = _mem_area[a];
        if (w == RELEASED) continue;
        memStdLinkTy *prev = NULL;
        for (memStdLinkTy *l = (memStdLinkTy *)(uintptr_t)w; l; prev = l, l = l->next) {
            if (((uintptr_t)l & 3) || !platReadable(l, sizeof *l + sizeof(memStdHdrTy))) return -6;
            if (l->prev != prev) return -3;
            memStdHdrTy *h = (memStdHdrTy *)(l + 1);
            if (h->tag != (MEM_STD_LIVE | (uint32_t)a)) return -4;
            blocks++;
        }
    }
    return blocks ? -2 : -1;
}
