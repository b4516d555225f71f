/* The memory-file heap: first fit with splitting and address-ordered merging,
   blocks named by offsets in a mapped file, a root record, and the heap check. */
#include "runtime/fmap/fmem.h"
#include "runtime/fmap/fmap_internal.h"
#include "runtime/exc/exc.h"

#include <string.h>

/* Largest request: a block must leave the tail its header below FMEM_END. */
#define FMEM_MAX_REQ (FMEM_END - FMEM_HDR - 16)

/* The word at a file offset the caller knows to lie inside the view. */
static inline uint32_t &W(fmapTy *r, uint32_t off) { return *(uint32_t *)(r->view + off); }

/* The free-block index of a writable, mapped heap; NULL otherwise. */
static fmemIdxTy *heapIdx(fmapTy *r)
{
    return r && r->view && (r->flags & FMAP_F_WRITABLE) ? _fmemIdxOf(r->priv) : NULL;
}

/* Raises the reason why r cannot be changed and gives FMEM_FAIL. */
static uint32_t refuse(fmapTy *r)
{
    _excRaise(r && r->view ? FMAP_E_DENIED : FMAP_E_UNMAPPED);
    return FMEM_FAIL;
}

static uint32_t needOf(uint32_t n)
{
    uint32_t need = (n + 7) & ~3u;
    return need < 8 ? 8 : need;
}

/* Offset of the link word of the free block at off, or of the header's
   first-free word when there is none. */
static inline uint32_t linkOf(bool has, uint32_t off) { return has ? off + 4 : FMEM_O_FREE; }

/* The data offset p of a used block inside the heap, with its size in *size. */
static bool usedBlock(fmapTy *r, uint32_t p, uint32_t *size)
{
    if (p < FMEM_HDR + 4 || p >= r->used || (p & 3))
        return false;
    uint32_t b = p - 4, w = W(r, b), s = w & ~3u;
    if ((w & 3) != FMEM_USED_BIT || s < 8 || s > r->used - 8 - b)
        return false;
    *size = s;
    return true;
}

/* ---- heap check ---- */

/* Walks every block of the view: see fmemChk. */
static int walk(fmapTy *r)
{
    uint32_t used = r->used, lim = used < r->mapped ? used : r->mapped;
    if (r->mapped < FMEM_HDR)
        return FMEM_CHK_BAD;
    uint32_t nextFree = W(r, FMEM_O_FREE), b = FMEM_HDR;
    for (;;) {
        if (b > lim || lim - b < 8)
            return FMEM_CHK_BAD;
        uint32_t w = W(r, b), size = w & ~3u;
        if (w < 8 || w > FMEM_END || size > FMEM_END - b)
            return FMEM_CHK_BAD;
        bool isFree = b == nextFree;
        if (isFree) {
            uint32_t link = W(r, b + 4);
            if ((w & 3) || (link && link <= b + size))
                return FMEM_CHK_BAD;
            nextFree = link;
        } else if ((nextFree && nextFree < b) || (w & 3) != FMEM_USED_BIT) {
            return FMEM_CHK_BAD;
        }
        if (b + size == FMEM_END)
            return isFree && !nextFree && b + 8 == used ? 0 : FMEM_CHK_BAD;
        b += size;
    }
}

int fmemChk(fmapTy *rec)
{
    if (!rec || !rec->view)
        return FMAP_E_UNMAPPED;
    return walk(rec);
}

/* ---- opening and closing ---- */

/* Checks a heap just mapped and takes its header; writable heaps are walked whole
   and get their index. NULL (raised -5, or -2) after closing the file. */
static fmapTy *take(fmapTy *r)
{
    uint32_t ff = r->mapped >= FMEM_HDR ? W(r, FMEM_O_FREE) : 0;
    bool ok = r->mapped >= FMEM_HDR && W(r, FMEM_O_MAGIC) == FMEM_MAGIC &&
              *(uint16_t *)(r->view + FMEM_O_VERSION) == FMEM_VERSION && !(ff & 3) && ff <= r->mapped - 8 &&
              !(W(r, ff) & 3);
    int code = ok ? 0 : FMAP_E_DATA;
    fmemIdxTy *x = NULL;
    if (ok && (r->flags & FMAP_F_WRITABLE)) {
        /* the file ends with the tail's header, and every block must be sound */
        uint32_t size = r->used;
        r->used = W(r, FMEM_O_USED);
        if (r->used != size || walk(r) != 0)
            code = FMAP_E_DATA;
        else if (!(x = _fmemIdxNew()))
            code = FMAP_E_NO_MEM;
        for (uint32_t f = ff; !code && f; f = W(r, f + 4))
            if (_fmemIdxAdd(x, f, W(r, f)) != 0)
                code = FMAP_E_NO_MEM;
        r->used = size;
    }
    if (code) {
        if (x)
            _fmemIdxPriv(x)->release(_fmemIdxPriv(x));
        fmapClose(r, 0);
        _excRaise(code);
        return NULL;
    }
    memcpy(&r->hdrMagic, r->view, 32);
    r->priv = x ? _fmemIdxPriv(x) : NULL;
    return r;
}

fmapTy *fmemCreate(fmapTy *rec, const char *name, uint32_t initLen, uint32_t step, int arg)
{
    fmapTy *r = fmapCreate(rec, name, initLen > FMEM_NEW_LEN ? initLen : FMEM_NEW_LEN, step, arg);
    if (!r)
        return NULL;
    fmemIdxTy *x = _fmemIdxNew();
    if (!x || _fmemIdxAdd(x, FMEM_HDR, FMEM_END - FMEM_HDR) != 0) {
        if (x)
            _fmemIdxPriv(x)->release(_fmemIdxPriv(x));
        fmapClose(r, 0);
        _excRaise(FMAP_E_NO_MEM);
        return NULL;
    }
    memset(r->view, 0, FMEM_NEW_LEN);
    W(r, FMEM_O_MAGIC) = FMEM_MAGIC;
    W(r, FMEM_O_VERSION) = FMEM_VERSION;
    W(r, FMEM_O_USED) = FMEM_NEW_LEN;
    W(r, FMEM_O_FREE) = FMEM_HDR;
    W(r, FMEM_HDR) = FMEM_END - FMEM_HDR;
    memcpy(&r->hdrMagic, r->view, 32);
    r->priv = _fmemIdxPriv(x);
    return r;
}

fmapTy *fmemOpen(fmapTy *rec, const char *name)
{
    fmapTy *r = fmapOpen(rec, name);
    return r ? take(r) : NULL;
}

fmapTy *fmemAppend(fmapTy *rec, const char *name, uint32_t step, int arg)
{
    fmapTy *r = fmapAppend(rec, name, step, arg);
    return r ? take(r) : NULL;
}

void fmemClose(fmapTy *rec)
{
    if (!rec)
        return;
    if ((rec->flags & FMAP_F_WRITABLE) && rec->view && rec->mapped >= FMEM_HDR) {
        rec->hdrFree = W(rec, FMEM_O_FREE);
        memcpy(rec->view, &rec->hdrMagic, 32);
    }
    fmapClose(rec, 0);
}

/* ---- blocks ---- */

uint32_t fmemAlloc(fmapTy *rec, uint32_t n)
{
    if (n == 0)
        return FMEM_FAIL;
    fmemIdxTy *x = heapIdx(rec);
    if (!x)
        return refuse(rec);
    uint32_t need = n <= FMEM_MAX_REQ ? needOf(n) : 0, b, size, pv;
    int hasPv;
    bool found = need && _fmemIdxFirstFit(x, need, &b, &size, &pv, &hasPv);
    bool tail = found && b + 8 == rec->used;
    /* the tail is always split: the heap keeps a free last block */
    if (!found || (tail && size - need < 8)) {
        _excRaise(FMAP_E_NO_MEM);
        return FMEM_FAIL;
    }
    uint32_t link = linkOf(hasPv, pv);
    if (tail || size - need > 8) {
        uint32_t rest = b + need;
        if (tail) {
            int code = _fmapReach(rec, rest + 8);
            if (code) {
                _excRaise(code);
                return FMEM_FAIL;
            }
            rec->used = rest + 8;
        }
        W(rec, rest) = size - need;
        W(rec, rest + 4) = W(rec, b + 4);
        W(rec, link) = rest;
        _fmemIdxSet(x, FMEM_IDX_HIT, rest, size - need);
    } else {
        W(rec, link) = W(rec, b + 4);
        _fmemIdxDel(x, FMEM_IDX_HIT);
        need = size;
    }
    W(rec, b) = need | FMEM_USED_BIT;
    return b + 4;
}

void fmemFree(fmapTy *rec, uint32_t offset)
{
    fmemIdxTy *x = heapIdx(rec);
    uint32_t size;
    if (!x || !usedBlock(rec, offset, &size))
        return;
    uint32_t b = offset - 4, pv = 0, pvSize = 0, nx = 0, nxSize = 0;
    int near = _fmemIdxNear(x, b, &pv, &pvSize, &nx, &nxSize);
    bool hasPv = near & 1, hasNx = near & 2;
    bool mergePrev = hasPv && pv + pvSize == b;
    bool mergeNext = hasNx && nx == b + size;
    bool nxTail = mergeNext && nx + 8 == rec->used;
    if (mergePrev) {
        uint32_t total = pvSize + size + (mergeNext ? nxSize : 0);
        W(rec, pv) = total;
        _fmemIdxSet(x, FMEM_IDX_BEFORE, pv, total);
        if (mergeNext) {
            W(rec, pv + 4) = W(rec, nx + 4);
            _fmemIdxDel(x, FMEM_IDX_AFTER);
        }
        if (nxTail)
            rec->used = pv + 8;
    } else if (mergeNext) {
        W(rec, b) = size + nxSize;
        W(rec, b + 4) = W(rec, nx + 4);
        W(rec, linkOf(hasPv, pv)) = b;
        _fmemIdxSet(x, FMEM_IDX_AFTER, b, size + nxSize);
        if (nxTail)
            rec->used = b + 8;
    } else {
        if (_fmemIdxInsert(x, b, size) != 0) {
            _excRaise(FMAP_E_NO_MEM);   /* the block stays in use */
            return;
        }
        W(rec, b) = size;
        W(rec, b + 4) = hasNx ? nx : 0;
        W(rec, linkOf(hasPv, pv)) = b;
    }
}

uint32_t fmemReAlloc(fmapTy *rec, uint32_t offset, uint32_t n)
{
    if (offset == 0)
        return fmemAlloc(rec, n);
    if (n == 0) {
        fmemFree(rec, offset);
        return FMEM_FAIL;
    }
    fmemIdxTy *x = heapIdx(rec);
    if (!x)
        return refuse(rec);
    uint32_t size;
    if (!usedBlock(rec, offset, &size)) {
        _excRaise(FMAP_E_ARG);
        return FMEM_FAIL;
    }
    if (n > FMEM_MAX_REQ) {
        _excRaise(FMAP_E_NO_MEM);
        return FMEM_FAIL;
    }
    uint32_t need = needOf(n), b = offset - 4, nx = b + size, nxSize = 0, pv = 0;
    int hasPv = 0;
    bool hasNx = _fmemIdxAt(x, nx, &nxSize, &pv, &hasPv);
    bool nxTail = hasNx && nx + 8 == rec->used;
    /* the free block behind joins when it makes the block big enough (the tail
       only when it keeps room for its header) */
    bool absorb = size < need && hasNx && (uint64_t)size + nxSize >= (uint64_t)need + (nxTail ? 8 : 0);
    uint32_t total = absorb ? size + nxSize : size;
    if (total >= need) {
        if (total - need >= 8) {
            /* cut: the rest is free and takes in the free block behind */
            uint32_t rest = b + need;
            if (hasNx) {
                uint32_t restSize = size + nxSize - need;
                if (nxTail) {
                    int code = _fmapReach(rec, rest + 8);
                    if (code) {
                        _excRaise(code);
                        return FMEM_FAIL;
                    }
                    rec->used = rest + 8;
                }
                W(rec, rest + 4) = W(rec, nx + 4);
                W(rec, rest) = restSize;
                W(rec, linkOf(hasPv, pv)) = rest;
                _fmemIdxSet(x, FMEM_IDX_HIT, rest, restSize);
                W(rec, b) = need | FMEM_USED_BIT;
            } else {
                uint32_t after = 0;
                int near = _fmemIdxNear(x, rest, &pv, NULL, &after, NULL);
                /* (without memory for the index the block simply stays whole) */
                if (_fmemIdxInsert(x, rest, total - need) == 0) {
                    W(rec, rest) = total - need;
                    W(rec, rest + 4) = near & 2 ? after : 0;
                    W(rec, linkOf(near & 1, pv)) = rest;
                    W(rec, b) = need | FMEM_USED_BIT;
                }
            }
        } else if (absorb) {
            W(rec, linkOf(hasPv, pv)) = W(rec, nx + 4);
            _fmemIdxDel(x, FMEM_IDX_HIT);
            W(rec, b) = total | FMEM_USED_BIT;
        }
        return offset;
    }
    uint32_t moved = fmemAlloc(rec, n);
    if (moved == FMEM_FAIL)
        return FMEM_FAIL;
    memcpy(rec->view + moved, rec->view + offset, size - 4 < n ? size - 4 : n);
    fmemFree(rec, offset);
    return moved;
}

uint32_t fmemStrAlloc(fmapTy *rec, const char *text)
{
    if (!text)
        return 0;
    uint32_t n = (uint32_t)strlen(text) + 1;
    uint32_t off = fmemAlloc(rec, n);
    if (off != FMEM_FAIL)
        memcpy(rec->view + off, text, n);
    return off;
}

uint32_t fmemWrRec(fmapTy *rec, uint32_t offset, const void *src, uint32_t n)
{
    uint32_t made = 0;
    if (offset == 1) {
        if ((offset = fmemAlloc(rec, n)) == FMEM_FAIL)
            return FMEM_FAIL;
        made = offset;
    }
    /* grow first so that the write itself cannot fail */
    int code = !rec || (!rec->view && rec->fd < 0) ? FMAP_E_UNMAPPED
               : n > 0xFFFFFFFFu - offset        ? FMAP_E_RANGE
               : (rec->flags & FMAP_F_WRITABLE)  ? _fmapReach(rec, offset + n)
                                                 : 0;
    if (code) {
        if (made)
            fmemFree(rec, made);
        _excRaise(code);
        return FMEM_FAIL;
    }
    fmapWrRec(rec, offset, src, n);
    return offset;
}

uint32_t fmemRdRec(fmapTy *rec, uint32_t offset, void *dst, uint32_t n)
{
    return fmapRdRec(rec, offset, dst, n) ? FMEM_FAIL : offset;
}

/* ---- the root record ---- */

uint32_t fmemSysWr(fmapTy *rec, const void *src, uint32_t n)
{
    if (!heapIdx(rec))
        return refuse(rec);
    uint32_t root = rec->hdrRootOff, size;
    if (root && !usedBlock(rec, root, &size))
        root = 0;
    if (!root || n > size - 4) {
        root = root ? fmemReAlloc(rec, root, n) : fmemAlloc(rec, n);
        if (root == FMEM_FAIL)
            return FMEM_FAIL;
    }
    if (n)
        memcpy(rec->view + root, src, n);
    rec->hdrRootOff = root;
    rec->hdrRootLen = n;
    return root;
}

int fmemSysRd(fmapTy *rec, void *dst)
{
    if (!rec || !rec->hdrRootOff)
        return 0;
    return fmapRdRec(rec, rec->hdrRootOff, dst, rec->hdrRootLen);
}

uint32_t fmemSysLen(fmapTy *rec) { return rec ? rec->hdrRootLen : 0; }
