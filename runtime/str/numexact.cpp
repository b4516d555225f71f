/* Exact binary <-> decimal conversion on small big integers: digits of a double
   for the printer, and the correctly rounded double of a decimal for the parser. */
#include "runtime/str/num_internal.h"

#include <float.h>
#include <string.h>

namespace {

/* Enough for 10^310, for 5^1125 and for an 801-digit mantissa, with room to shift. */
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

/* a -= b, a >= b */
void bigSub(Big &a, const Big &b)
{
    uint32_t borrow = 0;
    int i = 0;
    for (; i < b.n; i++) {
        uint64_t t = (uint64_t)a.w[i] - b.w[i] - borrow;
        a.w[i] = (uint32_t)t;
        borrow = (uint32_t)(t >> 32) & 1;
    }
    for (; borrow && i < a.n; i++)
        borrow = a.w[i]-- == 0;
    while (a.n && !a.w[a.n - 1])
        a.n--;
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

/* The double nearest to q * 2^x (q has its top bit set; sticky: the true value is a
   little above), ties to even; subnormals rounded at their own last place. */
double makeDbl(uint64_t q, int x, bool sticky, int *range)
{
    int top = x + 63; /* exponent of q's leading bit */
    if (top > 1023) {
        *range = 1;
        return __builtin_inf();
    }
    int keep = top >= -1022 ? 53 : top + 1075;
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
    uint64_t bits = keep == 53 ? ((uint64_t)(top + 1022) << 52) + mant : mant;
    if ((bits >> 52) >= 0x7FF) {
        *range = 1;
        return __builtin_inf();
    }
    if (!bits)
        *range = -1;
    double d;
    memcpy(&d, &bits, 8);
    return d;
}

} // namespace

double numDecToDbl(const char *dig, int nd, int e10, int *range)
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
#if defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ == 0
    if (nd <= 15) {
        /* exact operands and one correctly rounded operation */
        uint64_t d = 0;
        for (int i = 0; i < nd; i++)
            d = d * 10 + (uint64_t)(dig[i] - '0');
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
    Big a;
    a.n = 0;
    int i = 0, head = nd % 9 ? nd % 9 : 9;
    /* nine digits per step */
    for (int len = head; i < nd; len = 9) {
        uint32_t c = 0;
        for (int j = 0; j < len; j++)
            c = c * 10 + (uint32_t)(dig[i + j] - '0');
        static const uint32_t p10[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
                                         100000000, 1000000000};
        bigMulAdd(a, p10[len], c);
        i += len;
    }

    uint64_t q;
    int x;
    bool sticky = false;
    if (e10 >= 0) {
        bigMulPow5(a, e10);
        int bl = bigBits(a);
        Big t = a;
        if (bl <= 64) {
            uint64_t v = t.w[0] | (t.n > 1 ? (uint64_t)t.w[1] << 32 : 0);
            q = v << (64 - bl);
        } else {
            int sh = bl - 64, ws = sh >> 5, bs = sh & 31;
            for (int k = 0; k < ws && !sticky; k++)
                sticky = t.w[k] != 0;
            if (bs && (t.w[ws] & ((1u << bs) - 1)))
                sticky = true;
            uint64_t lo = t.w[ws] | ((uint64_t)t.w[ws + 1] << 32);
            uint64_t hi = ws + 2 < t.n ? t.w[ws + 2] : 0;
            q = bs ? (lo >> bs) | (hi << (64 - bs)) : lo;
        }
        x = e10 + bl - 64;
    } else {
        Big b;
        bigSet(b, 1);
        bigMulPow5(b, -e10);
        int la = bigBits(a), lb = bigBits(b);
        x = e10;
        if (la < lb) {
            bigShl(a, lb - la);
            x -= lb - la;
        } else {
            bigShl(b, la - lb);
            x += la - lb;
        }
        if (bigCmp(a, b) < 0) {
            bigShl(a, 1);
            x--;
        }
        q = 0;
        for (int k = 63; k >= 0; k--) {
            if (bigCmp(a, b) >= 0) {
                bigSub(a, b);
                q |= 1ULL << k;
            }
            bigShl(a, 1);
        }
        sticky = a.n != 0;
        x -= 63;
    }
    return makeDbl(q, x, sticky, range);
}
