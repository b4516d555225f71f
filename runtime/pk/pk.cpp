/* The packer. The compressor's choices (hash, complete chains, nearest of the
   longest matches, token costs) are fixed so that packed data comes out byte for
   byte the same everywhere. */
#include "runtime/pk/pk_internal.h"
#include "runtime/mem/mem.h"
#include "runtime/exc/exc.h"

#include <string.h>

enum {
    PK_WIN = 8192,                  /* window size */
    PK_MASK = PK_WIN - 1,
    PK_MAXMATCH = 253,              /* longest copy */
    PK_MIRROR = PK_MAXMATCH - 1,    /* bytes of the window repeated behind it */
    PK_START = PK_WIN - PK_MAXMATCH,
    PK_HASHES = 4096,
    PK_NONE = 0xFFFF
};

/* The compressor's one allocation. link[0..8191] are the next links of window
   positions, link[8192..] the chain heads, so that a previous link may name a
   head slot. */
typedef struct pkWorkTy {
    pkIoTy *io;
    const uint8_t *in;
    uint32_t inLeft;
    int inEnd;
    uint8_t *out;
    uint32_t outLeft;
    uint32_t total;
    int err;
    uint32_t flag, mask;
    uint32_t nPend;
    uint8_t pend[64];
    uint16_t link[PK_WIN + PK_HASHES];
    uint16_t prev[PK_WIN];
    uint8_t win[PK_WIN + PK_MIRROR];
} pkWorkTy;

/* ---- output ---- */

static void pkOutByte(pkWorkTy *w, uint8_t b)
{
    if (w->err)
        return;
    if (w->outLeft == 0) {
        if (!w->io->flush || w->io->flush(w->io->user, w->io->outCap) != 0) {
            w->err = -9;
            return;
        }
        w->out = w->io->out;
        w->outLeft = w->io->outCap;
    }
    *w->out++ = b;
    w->outLeft--;
    w->total++;
}

static void pkFlushWord(pkWorkTy *w)
{
    pkOutByte(w, (uint8_t)w->flag);
    pkOutByte(w, (uint8_t)(w->flag >> 8));
    for (uint32_t i = 0; i < w->nPend; i++)
        pkOutByte(w, w->pend[i]);
    w->flag = 0;
    w->mask = 1;
    w->nPend = 0;
}

static inline void pkBit(pkWorkTy *w, uint32_t b)
{
    if (b)
        w->flag |= w->mask;
    w->mask <<= 1;
    if (w->mask == 0x10000)
        pkFlushWord(w);
}

static inline void pkData(pkWorkTy *w, uint8_t b)
{
    w->pend[w->nPend++] = b;
}

/* ---- input ---- */

static int pkInByte(pkWorkTy *w, uint8_t *b)
{
    if (w->inLeft == 0) {
        if (w->inEnd || !w->io->refill) {
            w->inEnd = 1;
            return 0;
        }
        uint32_t n = w->io->refill(w->io->user);
        if (n == 0) {
            w->inEnd = 1;
            return 0;
        }
        w->in = w->io->in;
        w->inLeft = n;
    }
    *b = *w->in++;
    w->inLeft--;
    return 1;
}

/* ---- chains ---- */

static inline uint32_t pkHash(const pkWorkTy *w, uint32_t p)
{
    return w->win[p] | (uint32_t)(w->win[p + 1] & 0x0F) << 8;
}

static inline void pkInsert(pkWorkTy *w, uint32_t p)
{
    uint32_t head = PK_WIN + pkHash(w, p);
    uint16_t old = w->link[head];
    w->link[p] = old;
    if (old != PK_NONE)
        w->prev[old] = (uint16_t)p;
    w->prev[p] = (uint16_t)head;
    w->link[head] = (uint16_t)p;
}

/* The oldest window position is always the tail of its chain. */
static inline void pkUnlink(pkWorkTy *w, uint32_t q)
{
    uint16_t pr = w->prev[q];
    if (pr != PK_NONE) {
        w->link[pr] = PK_NONE;
        w->prev[q] = PK_NONE;
    }
}

/* Number of equal bytes of a and b, at most PK_MIRROR. */
static inline uint32_t pkCommon(const uint8_t *a, const uint8_t *b)
{
    uint32_t n = 0;
    while (n + 4 <= PK_MIRROR) {
        uint32_t x, y;
        memcpy(&x, a + n, 4);
        memcpy(&y, b + n, 4);
        if (x != y)
            return n + (__builtin_ctz(x ^ y) >> 3);
        n += 4;
    }
    while (n < PK_MIRROR && a[n] == b[n])
        n++;
    return n;
}

/* Longest match at p over its whole chain, the nearest among equals; enters p. */
static uint32_t pkFind(pkWorkTy *w, uint32_t p, uint32_t *dist)
{
    uint32_t best = 0, bestC = p;
    for (uint32_t c = w->link[PK_WIN + pkHash(w, p)]; c != PK_NONE; c = w->link[c]) {
        uint32_t len = 1 + pkCommon(w->win + c + 1, w->win + p + 1);
        if (len > best) {
            best = len;
            bestC = c;
            if (len == PK_MAXMATCH)
                break;
        }
    }
    *dist = (p - bestC) & PK_MASK;
    pkInsert(w, p);
    return best;
}

/* ---- the engine ---- */

static void pkPackWork(pkWorkTy *w)
{
    memset(w->link, 0xFF, sizeof w->link);
    memset(w->prev, 0xFF, sizeof w->prev);
    memset(w->win, 0, sizeof w->win);
    w->flag = 0;
    w->mask = 1;
    w->nPend = 0;

    uint32_t la = 0;
    while (la < PK_MAXMATCH && pkInByte(w, &w->win[PK_START + la]))
        la++;
    uint32_t p = PK_START, q = 0, dist;
    uint32_t match = pkFind(w, p, &dist);

    while (la > 0 && !w->err) {
        uint32_t len = match < la ? match : la;
        if (len < 2 || (len == 2 && dist >= 256)) {
            pkBit(w, 1);
            pkData(w, w->win[p]);
            len = 1;
        } else {
            pkBit(w, 0);
            if (len <= 5 && dist < 256) {
                pkBit(w, 0);
                pkBit(w, ((len - 2) >> 1) & 1);
                pkBit(w, (len - 2) & 1);
                pkData(w, (uint8_t)(256 - dist));
            } else {
                uint32_t off = (uint32_t)-(int32_t)dist & 0xFFFF;
                pkBit(w, 1);
                pkData(w, (uint8_t)off);
                if (len <= 9) {
                    pkData(w, (uint8_t)(((off >> 8) << 3) | (len - 2)));
                } else {
                    pkData(w, (uint8_t)((off >> 8) << 3));
                    pkData(w, (uint8_t)(len - 1));
                }
            }
        }
        for (uint32_t i = 0; i < len; i++) {
            pkUnlink(w, q);
            uint8_t b;
            if (pkInByte(w, &b)) {
                w->win[q] = b;
                if (q < PK_MIRROR)
                    w->win[PK_WIN + q] = b;
            } else {
                la--;
            }
            p = (p + 1) & PK_MASK;
            q = (q + 1) & PK_MASK;
            if (i + 1 < len)
                pkInsert(w, p);
        }
        match = pkFind(w, p, &dist);
    }
    if (w->err)
        return;
    pkBit(w, 0);
    pkBit(w, 1);
    pkData(w, 0x00);
    pkData(w, 0xF0);
    pkData(w, 0x00);
    pkFlushWord(w);
}

int pkPackRun(pkIoTy *io)
{
    pkWorkTy *w = (pkWorkTy *)_memAlloc(sizeof(pkWorkTy));
    if (!w)
        return -2;
    w->io = io;
    w->in = io->in;
    w->inLeft = io->inLen;
    w->inEnd = 0;
    w->out = io->out;
    w->outLeft = io->outCap;
    w->total = 0;
    w->err = 0;
    pkPackWork(w);
    int r = w->err;
    if (!r && io->flush) {
        uint32_t n = io->outCap - w->outLeft;
        if (n && io->flush(io->user, n) != 0)
            r = -9;
    }
    if (!r)
        r = (int)w->total;
    _memFree(w);
    return r;
}

int pkPackMemToMem(const void *src, uint32_t srcLen, void *dst, uint32_t dstCap)
{
    pkIoTy io = {(const uint8_t *)src, srcLen, (uint8_t *)dst, dstCap, NULL, NULL, NULL};
    int r = pkPackRun(&io);
    if (r < 0)
        return _excRaise(r);
    return r;
}

/* ---- unpacking ---- */

int pkUnPackMemToMem(const void *src, void *dst)
{
    const uint8_t *s = (const uint8_t *)src;
    uint8_t *d = (uint8_t *)dst;
    uint32_t flags = s[0] | (uint32_t)s[1] << 8;
    int left = 16;
    s += 2;
#define PK_BIT(b)                                       \
    do {                                                \
        (b) = flags & 1;                                \
        flags >>= 1;                                    \
        if (--left == 0) {                              \
            flags = s[0] | (uint32_t)s[1] << 8;         \
            s += 2;                                     \
            left = 16;                                  \
        }                                               \
    } while (0)
    for (;;) {
        uint32_t b, len;
        int32_t off;
        PK_BIT(b);
        if (b) {
            *d++ = *s++;
            continue;
        }
        PK_BIT(b);
        if (b) {
            uint32_t lo = s[0], hi = s[1];
            s += 2;
            off = -8192 + (int32_t)((hi >> 3) << 8) + (int32_t)lo;
            len = hi & 7;
            if (len) {
                len += 2;
            } else {
                uint32_t n = *s++;
                if (n == 0)
                    break;
                if (n == 1)
                    continue;
                len = n + 1;
            }
        } else {
            uint32_t b1, b0;
            PK_BIT(b1);
            PK_BIT(b0);
            len = 2 + 2 * b1 + b0;
            off = (int32_t)*s++ - 256;
        }
        const uint8_t *from = d + off;
        while (len--)
            *d++ = *from++;
    }
#undef PK_BIT
    return (int)(d - (uint8_t *)dst);
}

int pkUnPackMemToMemN(const void *src, uint32_t srcLen, void *dst, uint32_t dstCap)
{
    const uint8_t *s = (const uint8_t *)src, *se = s + srcLen;
    uint8_t *d0 = (uint8_t *)dst, *d = d0, *de = d0 + dstCap;
    uint32_t flags;
    int left = 16;
    if (srcLen < 2)
        return _excRaise(-5);
    flags = s[0] | (uint32_t)s[1] << 8;
    s += 2;
#define PK_BIT(b)                                       \
    do {                                                \
        (b) = flags & 1;                                \
        flags >>= 1;                                    \
        if (--left == 0) {                              \
            if (se - s < 2)                             \
                return _excRaise(-5);                   \
            flags = s[0] | (uint32_t)s[1] << 8;         \
            s += 2;                                     \
            left = 16;                                  \
        }                                               \
    } while (0)
    for (;;) {
        uint32_t b, len, back;
        PK_BIT(b);
        if (b) {
            if (s == se || d == de)
                return _excRaise(-5);
            *d++ = *s++;
            continue;
        }
        PK_BIT(b);
        if (b) {
            if (se - s < 2)
                return _excRaise(-5);
            uint32_t lo = s[0], hi = s[1];
            s += 2;
            back = 8192 - ((hi >> 3) << 8) - lo;
            len = hi & 7;
            if (len) {
                len += 2;
            } else {
                if (s == se)
                    return _excRaise(-5);
                uint32_t n = *s++;
                if (n == 0)
                    break;
                if (n == 1)
                    continue;
                len = n + 1;
            }
        } else {
            uint32_t b1, b0;
            PK_BIT(b1);
            PK_BIT(b0);
            len = 2 + 2 * b1 + b0;
            if (s == se)
                return _excRaise(-5);
            back = 256 - *s++;
        }
        if (back > (uint32_t)(d - d0) || len > (uint32_t)(de - d))
            return _excRaise(-5);
        const uint8_t *from = d - back;
        while (len--)
            *d++ = *from++;
    }
#undef PK_BIT
    return (int)(d - d0);
}
