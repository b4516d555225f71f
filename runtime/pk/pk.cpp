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
    PK_LIVE = PK_WIN - PK_MAXMATCH, /* farthest position still in the chains */
    PK_HBITS = 14,
    PK_HEADS = 1 << PK_HBITS        /* heads of the three- and four-byte chains */
};

/* Match finding gives what a walk of the complete 4096-entry hash chains gives,
   faster. A position stays in the chains while it is at most PK_LIVE behind the
   current one (its window byte is refilled then), so positions are kept as
   times (a counter advanced with the current position) and the chains need no
   unlinking. A candidate of length 4 or more shares the first four bytes, so
   only chains of four-byte keys are walked whole; failing a match there, the
   nearest position with the same three bytes (the first exact one of its
   chain) is the answer, then the nearest with the same two bytes; a length
   of 1 or less always makes a literal, so it needs no search. */
enum {
    PK_RENORM = 0xF0000000u,        /* times are pulled back by PK_SHIFT here */
    PK_SHIFT = 0x80000000u,
    PK_NOTIME = 0                   /* an empty head: never live */
};

/* The compressor's one allocation. */
typedef struct pkWorkTy {
    pkIoTy *io;
    const uint8_t *in;
    uint32_t inLeft;
    int inEnd;
    uint8_t *out;
    uint32_t outLeft;
    uint32_t total;
    int err;
    uint32_t flag, nBits;           /* flag bits not yet written, first in bit 0 */
    uint32_t nPend;
    uint8_t pend[64];
    uint32_t now;                   /* time of the current position */
    uint32_t first;                 /* time of the first position entered */
    uint16_t head2[0x10000];        /* latest time of each two-byte key, low 16 bits */
    uint32_t head3[PK_HEADS];       /* latest time of each three-byte hash */
    uint32_t head4[PK_HEADS];       /* latest time of each four-byte hash */
    uint32_t next3[PK_WIN];         /* per window position: the time before it in its chains */
    uint32_t next4[PK_WIN];
    uint8_t win[PK_WIN + PK_MIRROR];
} pkWorkTy;

/* ---- output ---- */

static void pkOutByte(pkWorkTy *w, uint8_t b)
{
    if (w->err)
        return;
    if (w->outLeft == 0) {
        if (!w->io->flush || w->io->flush(w->io->user, w->io->outCap) != 0) {
            w->err = ERR_ARRAY_OVERFLOW;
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
    if (!w->err && w->outLeft >= 2 + w->nPend) {
        uint8_t *o = w->out;
        o[0] = (uint8_t)w->flag;
        o[1] = (uint8_t)(w->flag >> 8);
        memcpy(o + 2, w->pend, w->nPend);
        w->out = o + 2 + w->nPend;
        w->outLeft -= 2 + w->nPend;
        w->total += 2 + w->nPend;
        w->flag >>= 16;
        w->nBits = w->nBits > 16 ? w->nBits - 16 : 0;
        w->nPend = 0;
        return;
    }
    pkOutByte(w, (uint8_t)w->flag);
    pkOutByte(w, (uint8_t)(w->flag >> 8));
    for (uint32_t i = 0; i < w->nPend; i++)
        pkOutByte(w, w->pend[i]);
    w->flag >>= 16;
    w->nBits = w->nBits > 16 ? w->nBits - 16 : 0;
    w->nPend = 0;
}

/* Adds n (at most 4) flag bits, the first in bit 0; a full word goes out with
   the data bytes before it, the bits beyond it start the next. */
static inline void pkBits(pkWorkTy *w, uint32_t bits, uint32_t n)
{
    w->flag |= bits << w->nBits;
    w->nBits += n;
    if (w->nBits >= 16)
        pkFlushWord(w);
}

static inline void pkData(pkWorkTy *w, uint8_t b)
{
    w->pend[w->nPend++] = b;
}

/* ---- chains ---- */

static inline uint32_t pkPos(uint32_t t)
{
    return t & PK_MASK;     /* times run in step with window positions */
}

/* Hashes of the first three and four bytes of a little-endian word. */
static inline uint32_t pkHash3(uint32_t v)
{
    return ((v & 0xFFFFFF) * 2654435761u) >> (32 - PK_HBITS);
}

static inline uint32_t pkHash4(uint32_t v)
{
    return (v * 2246822519u) >> (32 - PK_HBITS);
}

/* Enters position p (at time now) into its chains. */
static inline void pkInsert(pkWorkTy *w, uint32_t p, uint32_t now)
{
    uint32_t v;
    memcpy(&v, w->win + p, 4);
    uint32_t h3 = pkHash3(v), h4 = pkHash4(v);
    w->head2[v & 0xFFFF] = (uint16_t)now;
    w->next3[p] = w->head3[h3];
    w->head3[h3] = now;
    w->next4[p] = w->head4[h4];
    w->head4[h4] = now;
}

/* Enters the n positions from p on at times from now on. */
static void pkInsertRun(pkWorkTy *w, uint32_t p, uint32_t now, uint32_t n)
{
    if (p + n > PK_WIN) {
        for (uint32_t i = 0; i < n; i++)
            pkInsert(w, (p + i) & PK_MASK, now + i);
        return;
    }
    const uint8_t *at = w->win + p;
    uint32_t *next3 = w->next3 + p, *next4 = w->next4 + p;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t v;
        memcpy(&v, at + i, 4);
        uint32_t h3 = pkHash3(v), h4 = pkHash4(v);
        w->head2[v & 0xFFFF] = (uint16_t)(now + i);
        next3[i] = w->head3[h3];
        w->head3[h3] = now + i;
        next4[i] = w->head4[h4];
        w->head4[h4] = now + i;
    }
}

/* Pulls every time back by PK_SHIFT; times that far back were long dead. */
static void pkRenorm(pkWorkTy *w)
{
    struct {
        uint32_t *v;
        size_t n;
    } const kTbls[] = {{w->head3, PK_HEADS}, {w->head4, PK_HEADS}, {w->next3, PK_WIN}, {w->next4, PK_WIN}};
    for (const auto &t : kTbls)
        for (size_t i = 0; i < t.n; i++)
            t.v[i] = t.v[i] >= PK_SHIFT ? t.v[i] - PK_SHIFT : PK_NOTIME;
    /* the low 16 bits of head2 stay as they are */
    w->first = w->first >= PK_SHIFT ? w->first - PK_SHIFT : 0;
    w->now -= PK_SHIFT;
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

/* The nearest live time from t on in a chain whose window bytes under mask
   equal key's, or a dead time. */
static inline uint32_t pkFirst(const pkWorkTy *w, const uint32_t *next, uint32_t t, uint32_t old,
                               uint32_t key, uint32_t mask)
{
    for (; t >= old; t = next[pkPos(t)]) {
        uint32_t v;
        memcpy(&v, w->win + pkPos(t), 4);
        if (((v ^ key) & mask) == 0)
            break;
    }
    return t;
}

/* The next time after t in a chain whose four bytes at at + its position are
   want, or a dead time: the walk's inner loop, kept small so that it lives in
   registers. */
static uint32_t pkSkip(const uint32_t *next, const uint8_t *at, uint32_t want, uint32_t t, uint32_t old)
{
    uint32_t x = pkPos(t);
    for (;;) {
        t = next[x];
        if (t < old)
            return t;
        x = pkPos(t);
        uint32_t v;
        memcpy(&v, at + x, 4);
        if (v == want)
            return t;
    }
}

/* Longest match at p, the nearest among equals (length 1 + the equal bytes
   after the first, 253 at most); enters p. A result below 2 stands for "no
   copy" whatever its exact value. */
static inline __attribute__((always_inline)) uint32_t pkFind(pkWorkTy *w, uint32_t p, uint32_t *dist)
{
    const uint8_t *win = w->win, *wp = win + p;
    const uint32_t *next4 = w->next4;
    uint32_t now = w->now, best = 0, bestT = now;
    uint32_t old = now - PK_LIVE;   /* times at or after this are live */
    uint32_t key, v;
    memcpy(&key, wp, 4);    /* the window is followed by its mirror: 4 bytes are there */
    uint32_t t = pkFirst(w, next4, w->head4[pkHash4(key)], old, key, 0xFFFFFFFF);
    if (t >= old) {
        /* every longer candidate is further down this chain; it agrees up to
           offset best: the four bytes ending there are checked first */
        best = 1 + pkCommon(win + pkPos(t) + 1, wp + 1);
        bestT = t;
        uint32_t want = 0;
        if (best < PK_MAXMATCH)
            memcpy(&want, wp + best - 3, 4);
        while (best < PK_MAXMATCH) {
            t = pkSkip(next4, win + best - 3, want, t, old);
            if (t < old)
                break;
            const uint8_t *wc = win + pkPos(t);
            memcpy(&v, wc, 4);
            if (v != key)
                continue;
            uint32_t len = 1 + pkCommon(wc + 1, wp + 1);
            if (len > best) {
                best = len;
                bestT = t;
                if (best < PK_MAXMATCH)
                    memcpy(&want, wp + best - 3, 4);
            }
        }
    } else if ((t = pkFirst(w, w->next3, w->head3[pkHash3(key)], old, key, 0xFFFFFF)) >= old) {
        /* no four equal bytes anywhere: the nearest three are the answer */
        best = 3;
        bestT = t;
    } else {
        /* the latest entry of the key, if the low bits name a time in reach
           whose position holds the key: any such position was entered with
           it, so a stale or aliased entry cannot pass */
        t = now - (uint16_t)(now - w->head2[key & 0xFFFF]);
        uint16_t at;
        memcpy(&at, win + pkPos(t), 2);
        if (t >= old && t < now && t >= w->first && at == (uint16_t)key) {
            best = 2;
            bestT = t;
        }
    }
    *dist = now - bestT;
    pkInsert(w, p, now);
    return best;
}

/* Moves up to n input bytes into the window at q and its mirror; the number
   moved (fewer only at the end of the input). */
static uint32_t pkFill(pkWorkTy *w, uint32_t q, uint32_t n)
{
    uint32_t done = 0;
    while (done < n) {
        if (w->inLeft == 0) {
            if (w->inEnd || !w->io->refill) {
                w->inEnd = 1;
                break;
            }
            uint32_t got = w->io->refill(w->io->user);
            if (got == 0) {
                w->inEnd = 1;
                break;
            }
            w->in = w->io->in;
            w->inLeft = got;
        }
        uint32_t k = n - done;
        if (k > w->inLeft)
            k = w->inLeft;
        if (k > PK_WIN - q)
            k = PK_WIN - q;
        memcpy(w->win + q, w->in, k);
        if (q < PK_MIRROR)
            memcpy(w->win + PK_WIN + q, w->in, q + k <= PK_MIRROR ? k : PK_MIRROR - q);
        w->in += k;
        w->inLeft -= k;
        done += k;
        q = (q + k) & PK_MASK;
    }
    return done;
}

/* ---- the engine ---- */

static void pkPackWork(pkWorkTy *w)
{
    /* times start 1 MB before the renormalisation, so that long inputs go
       through it and short ones don't pay for it; the time of the first
       position is congruent to it modulo PK_WIN */
    w->now = PK_RENORM - (1u << 20) - PK_MAXMATCH;
    w->first = w->now;
    memset(w->head2, 0, sizeof w->head2);
    memset(w->head3, 0, sizeof w->head3);
    memset(w->head4, 0, sizeof w->head4);
    memset(w->win, 0, sizeof w->win);
    w->flag = 0;
    w->nBits = 0;
    w->nPend = 0;

    uint32_t la = pkFill(w, PK_START, PK_MAXMATCH);
    uint32_t p = PK_START, q = 0, dist;
    uint32_t match = pkFind(w, p, &dist);

    while (la > 0 && !w->err) {
        uint32_t len = match < la ? match : la;
        if (len < 2 || (len == 2 && dist >= 256)) {
            pkBits(w, 1, 1);
            pkData(w, w->win[p]);
            len = 1;
        } else {
            if (len <= 5 && dist < 256) {
                /* 0 0, then the length - 2 high bit first */
                pkBits(w, ((len - 2) >> 1 & 1) << 2 | ((len - 2) & 1) << 3, 4);
                pkData(w, (uint8_t)(256 - dist));
            } else {
                uint32_t off = (uint32_t)-(int32_t)dist & 0xFFFF;
                pkBits(w, 2, 2);    /* 0 1 */
                pkData(w, (uint8_t)off);
                if (len <= 9) {
                    pkData(w, (uint8_t)(((off >> 8) << 3) | (len - 2)));
                } else {
                    pkData(w, (uint8_t)((off >> 8) << 3));
                    pkData(w, (uint8_t)(len - 1));
                }
            }
        }
        /* the new bytes land 253 ahead of p: none is read by the entries below */
        if (len <= w->inLeft && q >= PK_MIRROR && q + len <= PK_WIN) {
            uint8_t *to = w->win + q;
            const uint8_t *from = w->in;
            uint32_t i = 0;
            for (; i + 4 <= len; i += 4) {
                uint32_t v;
                memcpy(&v, from + i, 4);
                memcpy(to + i, &v, 4);
            }
            if (len & 2) {
                uint16_t h;
                memcpy(&h, from + i, 2);
                memcpy(to + i, &h, 2);
                i += 2;
            }
            if (len & 1)
                to[i] = from[i];
            w->in += len;
            w->inLeft -= len;
        } else {
            la -= len - pkFill(w, q, len);
        }
        q = (q + len) & PK_MASK;
        uint32_t now = w->now;
        if (PK_RENORM - now > len) {
            if (len > 1)
                pkInsertRun(w, (p + 1) & PK_MASK, now + 1, len - 1);
            now += len;
        } else {
            for (uint32_t i = 1; i <= len; i++) {
                if (++now == PK_RENORM) {
                    w->now = now;
                    pkRenorm(w);
                    now = w->now;
                }
                if (i < len)
                    pkInsert(w, (p + i) & PK_MASK, now);
            }
        }
        p = (p + len) & PK_MASK;
        w->now = now;
        match = pkFind(w, p, &dist);
    }
    if (w->err)
        return;
    pkBits(w, 2, 2);
    pkData(w, 0x00);
    pkData(w, 0xF0);
    pkData(w, 0x00);
    pkFlushWord(w);
}

int pkPackRun(pkIoTy *io)
{
    pkWorkTy *w = (pkWorkTy *)_memAlloc(sizeof(pkWorkTy));
    if (!w)
        return ERR_NO_MEM;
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
            r = ERR_ARRAY_OVERFLOW;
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

int pkUnPackMemToMemN(const void *src, uint32_t srcLen, void *dst, uint32_t dstCap)
{
    const uint8_t *s = (const uint8_t *)src, *se = s + srcLen;
    uint8_t *d0 = (uint8_t *)dst, *d = d0, *de = d0 + dstCap;
    uint32_t flags;
    int left = 16;
    if (srcLen < 2)
        return _excRaise(ERR_DATA);
    flags = s[0] | (uint32_t)s[1] << 8;
    s += 2;
#define PK_BIT(b)                                       \
    do {                                                \
        (b) = flags & 1;                                \
        flags >>= 1;                                    \
        if (--left == 0) {                              \
            if (se - s < 2)                             \
                return _excRaise(ERR_DATA);                   \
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
                return _excRaise(ERR_DATA);
            *d++ = *s++;
            continue;
        }
        PK_BIT(b);
        if (b) {
            if (se - s < 2)
                return _excRaise(ERR_DATA);
            uint32_t lo = s[0], hi = s[1];
            s += 2;
            back = 8192 - ((hi >> 3) << 8) - lo;
            len = hi & 7;
            if (len) {
                len += 2;
            } else {
                if (s == se)
                    return _excRaise(ERR_DATA);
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
                return _excRaise(ERR_DATA);
            back = 256 - *s++;
        }
        if (back > (uint32_t)(d - d0) || len > (uint32_t)(de - d))
            return _excRaise(ERR_DATA);
        const uint8_t *from = d - back;
        while (len--)
            *d++ = *from++;
    }
#undef PK_BIT
    return (int)(d - d0);
}

/* The unsized form trusts the stream: it is the sized one with limits as far as the
   address space (and the int result) allows; a copy from before the destination is
   still refused. */
static uint32_t pkRoom(const void *p)
{
    uintptr_t room = UINTPTR_MAX - (uintptr_t)p;
    return room < (uintptr_t)INT32_MAX ? (uint32_t)room : (uint32_t)INT32_MAX;
}

int pkUnPackMemToMem(const void *src, void *dst)
{
    return pkUnPackMemToMemN(src, pkRoom(src), dst, pkRoom(dst));
}
