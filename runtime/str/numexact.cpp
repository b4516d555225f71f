/* Exact binary <-> decimal conversion on small big integers: digits of a double
   for the printer, and the correctly rounded double of a decimal for the parser. */
#include "runtime/str/num_internal.h"

#include <float.h>
#include <string.h>

namespace {

/* Enough for 10^310, and for an 801-digit mantissa or 5^1125 times a midpoint, with
   room to shift. */
enum { kLimbs = 100 };

struct Big {
    int n;              /* limbs in use, the top one non-zero; 0 for zero */
    uint32_t w[kLimbs]; /* little-endian */
};

inline uint32_t div64(uint32_t hi, uint32_t lo, uint32_t d, uint32_t *rem)
{
    /* hi < d, so the quotient fits 32 bits: one divl instead of a library call */
    uint32_t q, r;
    __asm__("divl %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d));
    *rem = r;
    return q;
}

inline int clz64(uint64_t v) { return __builtin_clzll(v); }

void bigSet(Big &b, uint64_t v)
{
    b.n = 0;
    while (v) {
        b.w[b.n++] = (uint32_t)v;
        v >>= 32;
    }
}

void bigMulAdd(Big &b, uint32_t m, uint32_t add)
{
    uint32_t carry = add;
    for (int i = 0; i < b.n; i++) {
        uint64_t t = (uint64_t)b.w[i] * m + carry;
        b.w[i] = (uint32_t)t;
        carry = (uint32_t)(t >> 32);
    }
    if (carry)
        b.w[b.n++] = carry;
}

const uint32_t kPow5[14] = {1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125,
                            9765625, 48828125, 244140625, 1220703125};

void bigMulPow5(Big &b, int k)
{
    for (; k >= 13; k -= 13)
        bigMulAdd(b, kPow5[13], 0);
    if (k)
        bigMulAdd(b, kPow5[k], 0);
}

uint32_t bigDivSmall(Big &b, uint32_t d)
{
    uint32_t r = 0;
    for (int i = b.n - 1; i >= 0; i--)
        b.w[i] = div64(r, b.w[i], d, &r);
    while (b.n && !b.w[b.n - 1])
        b.n--;
    return r;
}

int bigBits(const Big &b)
{
    return b.n ? 32 * b.n - __builtin_clz(b.w[b.n - 1]) : 0;
}

void bigShl(Big &b, int bits)
{
    if (!b.n || !bits)
        return;
    int ws = bits >> 5, bs = bits & 31;
    if (bs) {
        uint32_t top = b.w[b.n - 1] >> (32 - bs);
        for (int i = b.n - 1; i > 0; i--)
            b.w[i + ws] = (b.w[i] << bs) | (b.w[i - 1] >> (32 - bs));
        b.w[ws] = b.w[0] << bs;
        b.n += ws;
        if (top)
            b.w[b.n++] = top;
    } else {
        memmove(b.w + ws, b.w, b.n * 4);
        b.n += ws;
    }
    memset(b.w, 0, ws * 4);
}

int bigCmp(const Big &a, const Big &b)
{
    if (a.n != b.n)
        return a.n < b.n ? -1 : 1;
    for (int i = a.n - 1; i >= 0; i--)
        if (a.w[i] != b.w[i])
            return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
}

/* ---- digits ---- */

const char kPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

/* Nine digits of c < 10^9, leading zeros included. */
void put9(char *p, uint32_t c)
{
    uint32_t hi = c / 10000000, lo = c % 10000000;
    p[0] = (char)('0' + hi / 10);
    p[1] = (char)('0' + hi % 10);
    uint32_t a = lo / 100000, b = lo % 100000;
    memcpy(p + 2, kPairs + 2 * a, 2);
    uint32_t c2 = b / 1000, d = b % 1000;
    memcpy(p + 4, kPairs + 2 * c2, 2);
    p[6] = (char)('0' + d / 100);
    memcpy(p + 7, kPairs + 2 * (d % 100), 2);
}

/* Decimal digits of a 32-bit value; returns their number. */
int put32(char *p, uint32_t v)
{
    char tmp[10];
    int i = 10;
    while (v >= 100) {
        uint32_t r = v % 100;
        v /= 100;
        i -= 2;
        memcpy(tmp + i, kPairs + 2 * r, 2);
    }
    if (v >= 10) {
        i -= 2;
        memcpy(tmp + i, kPairs + 2 * v, 2);
    } else {
        tmp[--i] = (char)('0' + v);
    }
    memcpy(p, tmp + i, 10 - i);
    return 10 - i;
}

/* Decimal digits of a big integer > 0 (destroyed); returns their number. */
int bigDigits(Big &b, char *out)
{
    uint32_t chunk[40];
    int nc = 0;
    while (b.n)
        chunk[nc++] = bigDivSmall(b, 1000000000);
    int cnt = put32(out, chunk[--nc]);
    while (nc) {
        put9(out + cnt, chunk[--nc]);
        cnt += 9;
    }
    return cnt;
}

/* The fraction f / 2^s, f < 2^s: nine more digits of its expansion. */
uint32_t fracNext9(Big &f, int &s)
{
    bigMulAdd(f, kPow5[9], 0); /* f * 10^9 / 2^s == f * 5^9 / 2^(s-9) */
    if (s < 9) {
        bigShl(f, 9 - s);
        uint32_t c = f.n ? f.w[0] : 0;
        f.n = 0;
        s = 0;
        return c;
    }
    s -= 9;
    int wi = s >> 5, bi = s & 31;
    uint64_t top = 0;
    if (wi < f.n)
        top = f.w[wi];
    if (wi + 1 < f.n)
        top |= (uint64_t)f.w[wi + 1] << 32;
    uint32_t c = (uint32_t)(top >> bi);
    /* keep the bits below s */
    if (wi < f.n) {
        f.w[wi] &= bi ? (1u << bi) - 1 : 0;
        f.n = wi + 1;
        while (f.n && !f.w[f.n - 1])
            f.n--;
    }
    return c;
}

} // namespace

int numDblDigits(double v, int mode, int n, char *out, int *dexp)
{
    uint64_t bits;
    memcpy(&bits, &v, 8);
    int be = (int)(bits >> 52) & 0x7FF;
    uint64_t m = bits & ((1ULL << 52) - 1);
    if (be)
        m |= 1ULL << 52;
    else
        be = 1;
    be -= 1075;
    int tz = __builtin_ctzll(m);
    m >>= tz;
    be += tz;
    int bl = 64 - clz64(m);

    Big f;
    f.n = 0;
    int s = 0, cnt = 0;
    if (be >= 0) {
        Big ip;
        bigSet(ip, m);
        bigShl(ip, be);
        if (ip.n == 1)
            cnt = put32(out, ip.w[0]);
        else
            cnt = bigDigits(ip, out);
    } else {
        s = -be;
        uint64_t ip = s < 64 ? m >> s : 0;
        bigSet(f, s < 64 ? m & ((1ULL << s) - 1) : m);
        if (ip) {
            Big b;
            bigSet(b, ip);
            cnt = b.n == 1 ? put32(out, b.w[0]) : bigDigits(b, out);
        }
    }

    int e, need;
    if (cnt) {
        e = cnt;
        need = (mode == NUM_DIG_E ? n : e + n) + 1;
        if (cnt > need)
            cnt = need;
    } else {
        /* v < 2^(be + bl) = 10^((be + bl) log10 2): far below half a unit of the
           last place means zero without generating the leading zeros */
        if (mode == NUM_DIG_F && (double)(be + bl) * 0.30103 < -(double)n - 2.0) {
            *dexp = -n;
            return 0;
        }
        int z = 0;
        for (;;) {
            uint32_t c = fracNext9(f, s);
            if (!c) {
                z += 9;
                if (mode == NUM_DIG_F && z > n) {
                    *dexp = -n;
                    return 0;
                }
                continue;
            }
            char d[9];
            put9(d, c);
            int lz = 0;
            while (d[lz] == '0')
                lz++;
            z += lz;
            cnt = 9 - lz;
            memcpy(out, d + lz, cnt);
            break;
        }
        e = -z;
        int k = mode == NUM_DIG_E ? n : e + n;
        if (k < 0) {
            *dexp = -n;
            return 0;
        }
        need = k + 1;
        if (cnt > need)
            cnt = need;
    }
    while (cnt < need && f.n) {
        char d[9];
        put9(d, fracNext9(f, s));
        int take = need - cnt < 9 ? need - cnt : 9;
        memcpy(out + cnt, d, take);
        cnt += take;
    }

    int k = need - 1;
    if (cnt > k) {
        char r = out[k];
        cnt = k;
        if (r >= '5') {
            int i = k - 1;
            while (i >= 0 && out[i] == '9')
                i--;
            if (i < 0) {
                out[0] = '1';
                cnt = 1;
                e++;
            } else {
                out[i]++;
                cnt = i + 1;
            }
        }
    }
    while (cnt && out[cnt - 1] == '0')
        cnt--;
    *dexp = e;
    return cnt;
}

namespace {

const double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

/* A binary format: significant bits, exponent range of normal values. */
struct BinFmt {
    int p;
    int emin, emax;
};
const BinFmt kDbl = {53, -1022, 1023};
const BinFmt kFlt = {24, -126, 127};

/* The value nearest to q * 2^x (q has its top bit set; sticky: the true value is a
   little above), ties to even; subnormals rounded at their own last place. */
double makeBin(uint64_t q, int x, bool sticky, const BinFmt &f, int *range)
{
    int top = x + 63; /* exponent of q's leading bit */
    if (top > f.emax) {
        *range = 1;
        return __builtin_inf();
    }
    int keep = top >= f.emin ? f.p : top - f.emin + f.p;
    if (keep < 0) {
        *range = -1;
        return 0.0;
    }
    int drop = 64 - keep;
    uint64_t mant = drop < 64 ? q >> drop : 0;
    uint64_t rem = drop < 64 ? q & ((1ULL << drop) - 1) : q;
    uint64_t half = 1ULL << (drop - 1);
    if (rem > half || (rem == half && (sticky || (mant & 1))))
        mant++;
    int mb = f.p - 1;
    /* the hidden bit of a normal mantissa adds the last 1 to the exponent field */
    uint64_t bits = keep == f.p ? ((uint64_t)(top - f.emin) << mb) + mant : mant;
    if ((bits >> mb) >= (uint64_t)(2 * f.emax + 1)) {
        *range = 1;
        return __builtin_inf();
    }
    if (!bits)
        *range = -1;
    if (f.p == 53) {
        double d;
        memcpy(&d, &bits, 8);
        return d;
    }
    uint32_t b32 = (uint32_t)bits;
    float fl;
    memcpy(&fl, &b32, 4);
    return fl;
}

/* The 128-bit product a * b. */
inline void mul128(uint64_t a, uint64_t b, uint64_t *hi, uint64_t *lo)
{
    uint64_t al = (uint32_t)a, ah = a >> 32, bl = (uint32_t)b, bh = b >> 32;
    uint64_t ll = al * bl, lh = al * bh, hl = ah * bl, hh = ah * bh;
    uint64_t mid = (ll >> 32) + (uint32_t)lh + (uint32_t)hl;
    *lo = (mid << 32) | (uint32_t)ll;
    *hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
}

/* The exact value m * 2^x (sticky-free), or 0 for m = 0. */
double fromMant(uint64_t m, int x, const BinFmt &f, int *range)
{
    if (!m) {
        *range = -1;
        return 0.0;
    }
    int lz = clz64(m);
    return makeBin(m << lz, x - lz, false, f, range);
}

/* Sign of dig[0..nd) * 10^e10 - h * 2^e, exactly. */
int cmpHalfway(const char *dig, int nd, int e10, uint64_t h, int e)
{
    static const uint32_t p10[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                     1000000000};
    Big a, b;
    a.n = 0;
    /* nine digits per step */
    for (int i = 0, len = nd % 9 ? nd % 9 : 9; i < nd; i += len, len = 9) {
        uint32_t c = 0;
        for (int j = 0; j < len; j++)
            c = c * 10 + (uint32_t)(dig[i + j] - '0');
        bigMulAdd(a, p10[len], c);
    }
    bigSet(b, h);
    /* a * 5^e10 * 2^e10 against b * 2^e: the 5s and the 2s go to the side where
       their exponent is positive */
    if (e10 >= 0)
        bigMulPow5(a, e10);
    else
        bigMulPow5(b, -e10);
    int s = e10 - e;
    if (s >= 0)
        bigShl(a, s);
    else
        bigShl(b, -s);
    return bigCmp(a, b);
}

double decToBin(const char *dig, int nd, int e10, const BinFmt &f, int *range)
{
    *range = 0;
    while (nd > 0 && dig[nd - 1] == '0') {
        nd--;
        e10++;
    }
    while (nd > 0 && dig[0] == '0') {
        dig++;
        nd--;
    }
    if (nd == 0)
        return 0.0;
    int mag = nd + e10; /* 10^(mag-1) <= value < 10^mag */
    if (mag > 310) {
        *range = 1;
        return __builtin_inf();
    }
    if (mag < -324) {
        *range = -1;
        return 0.0;
    }
    int nw = nd < 19 ? nd : 19;
    uint64_t w = 0;
    for (int i = 0; i < nw; i++)
        w = w * 10 + (uint64_t)(dig[i] - '0');
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 0
    if (f.p == 53 && nd <= 15) {
        /* exact operands and one correctly rounded operation */
        uint64_t d = w;
        int e = e10;
        if (e > 22 && e <= 22 + 15 - nd) {
            for (; e > 22; e--)
                d *= 10;
        }
        if (e >= 0 && e <= 22)
            return (double)(int64_t)d * kPow10[e];
        if (e < 0 && e >= -22)
            return (double)(int64_t)d / kPow10[-e];
    }
#endif

    /* X = the top 128 bits of w * 10^q from the table (q is in its range after the
       magnitude checks).  The true value lies in [X, X + gap): below 2 units from
       the truncated power and product, plus 2^(64 + lz) units when digits past the
       19th (the tail) were left out of w. */
    int q = e10 + nd - nw;
    const numPow10Ty &t = num_pow10[q - NUM_POW10_MIN];
    int lz = clz64(w);
    w <<= lz;
    uint64_t h, m, h2, m2;
    mul128(w, t.hi, &h, &m);
    mul128(w, t.lo, &h2, &m2);
    m += h2;
    h += m < h2;
    int n = (int)(h >> 63) ? 127 : 126; /* top bit of X = (h:m) */
    int x0 = 64 + t.e2 - lz;             /* weight of X's bit 0 */
    int top = n + x0;
    if (top > f.emax) {
        *range = 1;
        return __builtin_inf();
    }
    int keep = top >= f.emin ? f.p : top - f.emin + f.p;
    if (keep < -1) {
        *range = -1;
        return 0.0;
    }
    /* Rounding at bit r of X (the round bit; 73..128): mantissa mx above it, the
       rest below. */
    int r = n - keep, hb = r - 64;
    uint64_t mx = hb + 1 < 64 ? h >> (hb + 1) : 0;
    int rho = hb < 64 ? (int)(h >> hb & 1) : 0;
    uint64_t mask = hb < 64 ? (1ULL << hb) - 1 : ~0ULL, below = h & mask;
    uint64_t k = nd > nw ? 1ULL << lz : 0;
    uint64_t mant;
    if (rho && (below | m))
        mant = mx + 1; /* above the midpoint; the gap cannot reach the next one */
    else if (!rho && (below < mask - k || (below == mask - k && m <= ~0ULL - 2)))
        mant = mx; /* below the midpoint even with the whole gap */
    else {
        /* too close to the midpoint (2 mx + 1) 2^(r + x0) to tell */
        int c = cmpHalfway(dig, nd, e10, 2 * mx + 1, r + x0);
        mant = c > 0 || (c == 0 && (mx & 1)) ? mx + 1 : mx;
    }
    return fromMant(mant, r + 1 + x0, f, range);
}

} // namespace

double numDecToDbl(const char *dig, int nd, int e10, int *range) { return decToBin(dig, nd, e10, kDbl, range); }

double numDecToFlt(const char *dig, int nd, int e10, int *range) { return decToBin(dig, nd, e10, kFlt, range); }
