/* The packer. The compressor's choices (hash, complete chains, nearest of the
   longest matches, token costs) are fixed so that packed data comes out byte for
   byte the same everywhere. */
#include "runtime/pk/pk_internal.h"
#include "runtime/mem/mem.h"
#include "runtime/exc/exc.h"

#include <stddef.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

enum {
    PK_WIN = 8192,                  /* window size */
    PK_MASK = PK_WIN - 1,
    PK_MAXMATCH = 253,              /* longest copy */
    PK_LIVE = PK_WIN - PK_MAXMATCH, /* farthest position still in the chains */
    PK_BUF = 16384,                 /* input kept in the work area */
    PK_H3BITS = 13,                 /* heads of the three-byte chains */
    PK_H4BITS = 13,                 /* heads of the four-byte chains */
    PK_WORD_ROOM = 2 + 16 * 3       /* a flag word and the data of the tokens it ends */
};

/* Positions are kept as times: the input's byte i has time first + i, so a
   position's window slot is its time modulo PK_WIN and the chains need no
   unlinking (a time more than PK_LIVE behind the current one is dead). The
   input is read into a buffer in large blocks; the byte of time t is at
   base + t. The stream's window is a ring whose slots are refilled only while
   input remains: past the input's end it still holds the bytes of PK_WIN
   earlier (zeros before the start), and matches compare with those, so the
   buffer carries the same bytes behind the input's end.

   Match finding gives what a walk of the complete 4096-entry hash chains
   gives, faster. A candidate of length 4 or more shares the first four bytes,
   so only chains of four-byte keys are walked whole; failing a match there,
   the nearest position with the same three bytes (the first exact one of its
   chain) is the answer, then the nearest with the same two bytes; a length of
   1 or less always makes a literal, so it needs no search. */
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
    int inEnd;                      /* no more input: it ends at fillT */
    uint8_t *out;
    uint32_t outLeft;
    uint32_t total;
    int err;
    uint8_t *slot;                  /* the open flag word's place in the output, or NULL:
                                       then it and its data wait in pend */
    uint8_t pend[64];
    uint32_t first;                 /* time of the first position */
    uint32_t bufT;                  /* time of buf[0] */
    uint32_t fillT;                 /* time after the last input byte in buf */
    uint8_t head2[0x10000];         /* latest time of each two-byte key, low 8 bits: never
                                       cleared, a copy that short is only taken from near by */
    uint32_t head3[1 << PK_H3BITS]; /* latest time of each three-byte hash */
    uint32_t head4[1 << PK_H4BITS]; /* latest time of each four-byte hash */
    uint32_t next3[PK_WIN];         /* per window slot: the time before it in its chains */
    uint32_t next4[PK_WIN];
    uint8_t buf[PK_BUF + PK_MAXMATCH + 3];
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

/* Opens a flag word: in place when the output has room for it and all the
   data it can carry, else in pend. Where its data bytes go. */
static uint8_t *pkWordOpen(pkWorkTy *w)
{
    if (w->outLeft >= PK_WORD_ROOM) {
        w->slot = w->out;
        return w->out + 2;
    }
    w->slot = NULL;
    return w->pend;
}

/* Writes the open flag word (the low 16 bits of flag) whose data ends at o. */
static void pkWordClose(pkWorkTy *w, uint32_t flag, uint8_t *o)
{
    if (w->slot) {
        uint32_t n = (uint32_t)(o - w->slot);
        w->slot[0] = (uint8_t)flag;
        w->slot[1] = (uint8_t)(flag >> 8);
        w->out = o;
        w->outLeft -= n;
        w->total += n;
        return;
    }
    pkOutByte(w, (uint8_t)flag);
    pkOutByte(w, (uint8_t)(flag >> 8));
    for (const uint8_t *p = w->pend; p < o; p++)
        pkOutByte(w, *p);
}

/* A full flag word: written, the next one opened; NULL once the output has
   run out. */
static __attribute__((noinline)) uint8_t *pkWordNext(pkWorkTy *w, uint32_t flag, uint8_t *o)
{
    pkWordClose(w, flag, o);
    return w->err ? NULL : pkWordOpen(w);
}

/* ---- input ---- */

/* Copies n bytes from src to dst, which lies before src or apart from it.
   The C library copies a byte a step under emulation. */
static void pkCopy(void *dst, const void *src, size_t n)
{
    uint8_t *d = (uint8_t *)dst;
    const uint8_t *s = (const uint8_t *)src;
#if defined(__SSE2__)
    if ((uintptr_t)s - (uintptr_t)d >= 64) {
        for (; n >= 64; n -= 64, d += 64, s += 64) {
            __m128i a = _mm_loadu_si128((const __m128i *)s), b = _mm_loadu_si128((const __m128i *)(s + 16));
            __m128i c = _mm_loadu_si128((const __m128i *)(s + 32)), e = _mm_loadu_si128((const __m128i *)(s + 48));
            _mm_storeu_si128((__m128i *)d, a);
            _mm_storeu_si128((__m128i *)(d + 16), b);
            _mm_storeu_si128((__m128i *)(d + 32), c);
            _mm_storeu_si128((__m128i *)(d + 48), e);
        }
    }
#endif
    memmove(d, s, n);
}

/* Pulls every time back by PK_SHIFT; times that far back were long dead. */
static void pkRenorm(pkWorkTy *w)
{
    struct {
        uint32_t *v;
        size_t n;
    } const kTbls[] = {{w->head3, 1 << PK_H3BITS}, {w->head4, 1 << PK_H4BITS}, {w->next3, PK_WIN}, {w->next4, PK_WIN}};
    for (const auto &t : kTbls)
        for (size_t i = 0; i < t.n; i++)
            t.v[i] = t.v[i] >= PK_SHIFT ? t.v[i] - PK_SHIFT : PK_NOTIME;
    /* the low 8 bits of head2 stay as they are */
    w->first = w->first >= PK_SHIFT ? w->first - PK_SHIFT : 0;
    w->bufT -= PK_SHIFT;
    w->fillT -= PK_SHIFT;
}

/* Refills the buffer for the position at time p: drops what no match can
   reach any more, reads input up to the buffer's end and, once the input
   ends, adds the window's bytes behind it. The amount every time moved back. */
static __attribute__((noinline)) uint32_t pkFill(pkWorkTy *w, uint32_t p)
{
    uint32_t shift = 0;
    if (p >= PK_RENORM) {
        pkRenorm(w);
        shift = PK_SHIFT;
        p -= PK_SHIFT;
    }
    if (p - w->bufT > PK_WIN) {
        uint32_t keep = p - PK_WIN;
        pkCopy(w->buf, w->buf + (keep - w->bufT), w->fillT - keep);
        w->bufT = keep;
    }
    while (!w->inEnd && w->fillT - w->bufT < PK_BUF) {
        if (w->inLeft == 0) {
            uint32_t got = w->io->refill ? w->io->refill(w->io->user) : 0;
            if (got == 0) {
                w->inEnd = 1;
                break;
            }
            w->in = w->io->in;
            w->inLeft = got;
        }
        uint32_t k = PK_BUF - (w->fillT - w->bufT);
        if (k > w->inLeft)
            k = w->inLeft;
        pkCopy(w->buf + (w->fillT - w->bufT), w->in, k);
        w->in += k;
        w->inLeft -= k;
        w->fillT += k;
    }
    if (w->inEnd) {
        /* the ring's slot of time t keeps the byte of t - PK_WIN */
        for (uint32_t t = w->fillT; t < w->fillT + PK_MAXMATCH + 3; t++)
            w->buf[t - w->bufT] = t - w->first >= PK_WIN ? w->buf[t - PK_WIN - w->bufT] : 0;
    }
    return shift;
}

/* ---- chains ---- */

/* Hashes of the first three and four bytes of a little-endian word. */
static constexpr uint32_t PK_K3 = 2654435761u, PK_K4 = 2246822519u;

static inline uint32_t pkHash3(uint32_t v)
{
    return ((v << 8) * PK_K3) >> (32 - PK_H3BITS);
}

static inline uint32_t pkHash4(uint32_t v)
{
    return (v * PK_K4) >> (32 - PK_H4BITS);
}

static inline uint32_t pkLoad4(uintptr_t at)
{
    uint32_t v;
    memcpy(&v, (const void *)at, 4);
    return v;
}

/* Enters the n positions from time t on; base + t is t's byte (the byte
   before it is readable too). */
static void pkInsertRun(pkWorkTy *w, uintptr_t base, uint32_t t, uint32_t n)
{
    static_assert(offsetof(pkWorkTy, next4) == offsetof(pkWorkTy, next3) + 4 * PK_WIN, "next4 follows next3");
    while (n) {
        uint32_t x = t & PK_MASK, k = PK_WIN - x;
        if (k > n)
            k = n;
        uint32_t end = t + k;
#if defined(__i386__) && !defined(__SANITIZE_ADDRESS__)
        /* in C the compiler spills: six registers suffice when the keys are
           read from memory each time */
        uintptr_t nb = (uintptr_t)(w->next3 + x) - 4 * t;   /* nb + 4 * t is t's slot */
        uint32_t h, y;
        __asm__ volatile("1:\n\t"
                         "movzwl (%[base],%[t]), %[h]\n\t"
                         "movb %b[t], %c[o2](%[w],%[h])\n\t"
                         "imull %[k4], (%[base],%[t]), %[h]\n\t"
                         "shrl %[sh4], %[h]\n\t"
                         "movl %c[o4](%[w],%[h],4), %[y]\n\t"
                         "movl %[y], %c[n4](%[nb],%[t],4)\n\t"
                         "movl %[t], %c[o4](%[w],%[h],4)\n\t"
                         "movl -1(%[base],%[t]), %[h]\n\t"
                         "andl $-256, %[h]\n\t"
                         "imull %[k3], %[h], %[h]\n\t"
                         "shrl %[sh3], %[h]\n\t"
                         "movl %c[o3](%[w],%[h],4), %[y]\n\t"
                         "movl %[y], (%[nb],%[t],4)\n\t"
                         "movl %[t], %c[o3](%[w],%[h],4)\n\t"
                         "incl %[t]\n\t"
                         "cmpl %[end], %[t]\n\t"
                         "jne 1b"
                         : [t] "+q"(t), [h] "=&r"(h), [y] "=&r"(y)
                         : [base] "r"(base), [w] "r"(w), [nb] "r"(nb), [end] "g"(end),
                                   [k3] "i"(PK_K3), [k4] "i"(PK_K4), [sh3] "i"(32 - PK_H3BITS), [sh4] "i"(32 - PK_H4BITS),
                         [o2] "i"(offsetof(pkWorkTy, head2)), [o3] "i"(offsetof(pkWorkTy, head3)),
                         [o4] "i"(offsetof(pkWorkTy, head4)), [n4] "i"(4 * PK_WIN)
                         : "cc", "memory");
#else
        const uint8_t *at = (const uint8_t *)(base + t);
        uint32_t *next3 = w->next3 + x, *next4 = w->next4 + x;
        for (uint32_t i = 0; i < k; i++) {
            uint32_t v;
            memcpy(&v, at + i, 4);
            uint32_t h3 = pkHash3(v), h4 = pkHash4(v);
            w->head2[v & 0xFFFF] = (uint8_t)(t + i);
            next3[i] = w->head3[h3];
            w->head3[h3] = t + i;
            next4[i] = w->head4[h4];
            w->head4[h4] = t + i;
        }
        t = end;
#endif
        n -= k;
    }
}

/* Number of equal bytes of a and b, at most PK_MAXMATCH - 1. */
static inline uint32_t pkCommon(const uint8_t *a, const uint8_t *b)
{
    uint32_t n = 0;
    while (n + 4 <= PK_MAXMATCH - 1) {
        uint32_t x, y;
        memcpy(&x, a + n, 4);
        memcpy(&y, b + n, 4);
        if (x != y)
            return n + (__builtin_ctz(x ^ y) >> 3);
        n += 4;
    }
    while (n < PK_MAXMATCH - 1 && a[n] == b[n])
        n++;
    return n;
}

/* The nearest live time from t on in a chain whose bytes under mask equal
   key's, or a dead time. */
static inline uint32_t pkFirst(const uint32_t *next, uintptr_t base, uint32_t t, uint32_t old, uint32_t key,
                               uint32_t mask)
{
    for (; t >= old; t = next[t & PK_MASK])
        if (((pkLoad4(base + t) ^ key) & mask) == 0)
            break;
    return t;
}

/* The next time after t in a chain whose four bytes at at + its time are
   want, or a dead time: the walk's inner loop, kept small so that it lives in
   registers. */
static inline uint32_t pkSkip(const pkWorkTy *w, uintptr_t at, uint32_t want, uint32_t t, uint32_t old)
{
#if defined(__i386__) && !defined(__SANITIZE_ADDRESS__)
    /* the compiler spills some of the six values this loop keeps */
    uint32_t x;
    __asm__ volatile("1:\n\t"
                     "movl %[t], %[x]\n\t"
                     "andl %[m], %[x]\n\t"
                     "movl (%[next],%[x],4), %[t]\n\t"
                     "cmpl %[old], %[t]\n\t"
                     "jb 2f\n\t"
                     "cmpl %[want], (%[at],%[t])\n\t"
                     "jne 1b\n"
                     "2:"
                     : [t] "+r"(t), [x] "=&r"(x)
                     : [next] "r"(w->next4), [at] "r"(at), [want] "r"(want), [old] "r"(old), [m] "i"(PK_MASK)
                     : "cc", "memory");
    return t;
#else
    for (;;) {
        t = w->next4[t & PK_MASK];
        if (t < old || pkLoad4(at + t) == want)
            return t;
    }
#endif
}

/* Longest match at time now, the nearest among equals (length 1 + the equal
   bytes after the first, 253 at most); enters now. A result below 2 stands for
   "no copy" whatever its exact value. */
static inline __attribute__((always_inline)) uint32_t pkFind(pkWorkTy *w, uintptr_t base, uint32_t now,
                                                             uint32_t *dist)
{
    const uint32_t *next4 = w->next4;
    const uint8_t *wp = (const uint8_t *)(base + now);
    uint32_t best = 0, bestT = now;
    uint32_t old = now - PK_LIVE;   /* times at or after this are live */
    uint32_t key = pkLoad4(base + now);
    uint32_t h4 = pkHash4(key), t4 = w->head4[h4];
    uint32_t t = pkFirst(next4, base, t4, old, key, 0xFFFFFFFF);
    uint32_t h3 = pkHash3(key);
    if (t >= old) {
        /* every longer candidate is further down this chain; it agrees up to
           offset best: the four bytes ending there are checked first */
        best = 1 + pkCommon((const uint8_t *)(base + t) + 1, wp + 1);
        bestT = t;
        while (best < PK_MAXMATCH) {
            t = pkSkip(w, base + best - 3, pkLoad4((uintptr_t)wp + best - 3), t, old);
            if (t < old)
                break;
            if (pkLoad4(base + t) != key)
                continue;
            uint32_t len = 1 + pkCommon((const uint8_t *)(base + t) + 1, wp + 1);
            if (len > best) {
                best = len;
                bestT = t;
            }
        }
    } else if ((t = pkFirst(w->next3, base, w->head3[h3], old, key, 0xFFFFFF)) >= old) {
        /* no four equal bytes anywhere: the nearest three are the answer */
        best = 3;
        bestT = t;
    } else {
        /* a copy of two bytes needs a distance below 256: the latest entry of
           the key, if the low bits name a position that near which holds the
           key (any such position was entered with it, so an old or
           uninitialised entry cannot pass) */
        t = now - 1 - (uint8_t)(now - 1 - w->head2[key & 0xFFFF]);
        if (t >= w->first) {
            uint16_t at;
            memcpy(&at, (const void *)(base + t), 2);
            if (at == (uint16_t)key) {
                best = 2;
                bestT = t;
            }
        }
    }
    *dist = now - bestT;
    uint32_t x = now & PK_MASK;
    w->head2[key & 0xFFFF] = (uint8_t)now;
    w->next3[x] = w->head3[h3];
    w->head3[h3] = now;
    w->next4[x] = t4;
    w->head4[h4] = now;
    return best;
}

/* ---- the engine ---- */

/* Adds n flag bits (at most 4), the first in bit 0: a full word goes out
   before the data bytes of the token that filled it. */
#define PK_BITS(bits, n)                        \
    do {                                        \
        flag |= (uint32_t)(bits) << nBits;      \
        nBits += (n);                           \
        if (nBits >= 16) {                      \
            if (!(o = pkWordNext(w, flag, o)))  \
                return;                         \
            flag >>= 16;                        \
            nBits -= 16;                        \
        }                                       \
    } while (0)

static void pkPackWork(pkWorkTy *w)
{
    /* times start 1 MB before the renormalisation, so that long inputs go
       through it and short ones don't pay for it */
    uint32_t now = PK_RENORM - (1u << 20) - PK_MAXMATCH;
    w->first = w->bufT = w->fillT = now;
    memset(w->head3, 0, sizeof w->head3);
    memset(w->head4, 0, sizeof w->head4);

    now -= pkFill(w, now);
    /* refill once fewer than PK_MAXMATCH bytes are ahead; stop at the end */
    uint32_t refillAt = w->inEnd ? 0xFFFFFFFF : w->fillT - PK_MAXMATCH;
    uint32_t end = w->inEnd ? w->fillT : 0xFFFFFFFF;
    uintptr_t base = (uintptr_t)w->buf - w->bufT;
    uint32_t flag = 0, nBits = 0, dist;
    uint8_t *o = pkWordOpen(w);
    uint32_t match = pkFind(w, base, now, &dist);

    while (now < end) {
        uint32_t len = match < end - now ? match : end - now;
        if (len < 2 || (len == 2 && dist >= 256)) {
            PK_BITS(1, 1);
            *o++ = *(const uint8_t *)(base + now);
            len = 1;
        } else if (len <= 5 && dist < 256) {
            /* 0 0, then the length - 2 high bit first */
            PK_BITS(((len - 2) >> 1 & 1) << 2 | ((len - 2) & 1) << 3, 4);
            *o++ = (uint8_t)(256 - dist);
        } else {
            uint32_t off = (uint32_t)-(int32_t)dist & 0xFFFF;
            PK_BITS(2, 2);      /* 0 1 */
            o[0] = (uint8_t)off;
            if (len <= 9) {
                o[1] = (uint8_t)(((off >> 8) << 3) | (len - 2));
                o += 2;
            } else {
                o[1] = (uint8_t)((off >> 8) << 3);
                o[2] = (uint8_t)(len - 1);
                o += 3;
            }
        }
        /* the positions entered read the bytes up to the next one's keys */
        if (now + len > refillAt) {
            now -= pkFill(w, now);
            refillAt = w->inEnd ? 0xFFFFFFFF : w->fillT - PK_MAXMATCH;
            end = w->inEnd ? w->fillT : 0xFFFFFFFF;
            base = (uintptr_t)w->buf - w->bufT;
        }
        if (len > 1)
            pkInsertRun(w, base, now + 1, len - 1);
        now += len;
        match = pkFind(w, base, now, &dist);
    }
    /* the end marker: 0 1, then the word 0xF000 with length code 0 and N = 0 */
    PK_BITS(2, 2);
    o[0] = 0x00;
    o[1] = 0xF0;
    o[2] = 0x00;
    pkWordClose(w, flag, o + 3);
}

#undef PK_BITS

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
