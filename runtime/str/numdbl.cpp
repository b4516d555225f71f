/* Floating-point text: the double printer of the printing engine and the parser. */
#include "runtime/str/num.h"
#include "runtime/exc/err.h"
#include "runtime/str/num_internal.h"
#include "runtime/str/pr_internal.h"
#include "runtime/str/str.h"

#include <float.h>
#include <string.h>

namespace {

// kFmtError is returned to the printing engine; kNoDigits and kOverflow are stored in mth_vars.
enum { kFmtError = ERR_FORMAT, kNoDigits = ERR_OUT_OF_RANGE, kOverflow = ERR_NUM_OVERFLOW };

/* Text of one conversion: exact digits may run to ~1,400 characters; any zeros
   beyond the exact expansion travel as the field's zero run. */
enum { kTextMax = 1600 };
// Holds one conversion's text. Long results are passed on as f->text pointing here, so the text is
// valid only until the next conversion.
char dbl_text[kTextMax];

// Builds the text. At most one run of zeros is deferred; zeroPos and zeroCnt mark where it
// belongs, and the caller either expands it or hands it on as the field's zero run.
struct Text {
    char *p;
    int n;
    int zeroPos, zeroCnt;
    void ch(char c) { p[n++] = c; }
    void zeros(int k)
    {
        memset(p + n, '0', k);
        n += k;
    }
    /* digits [from, to) of a digit string whose digits from nd on are zeros;
       trailing: the zeros past nd may become the zero run */
    void digits(const char *d, int nd, int from, int to, bool trailing)
    {
        if (from >= to)
            return;
        // With nd = 3, from = 1 and to = 6, digits 1 and 2 are copied and z = 3 zeros follow. When
        // from is at or past nd, all to - from places are zeros.
        int real = nd < to ? nd : to;
        if (from < real) {
            memcpy(p + n, d + from, real - from);
            n += real - from;
        }
        int z = to - (real > from ? real : from);
        if (z <= 0)
            return;
        // Only the first trailing run is deferred; any later run, or a run that is not trailing,
        // is written out.
        if (trailing && !zeroCnt) {
            zeroPos = n;
            zeroCnt = z;
        } else {
            zeros(z);
        }
    }
};

// Indexed by classify's result. Normal and zero have empty names because they print digits
// instead.
const char kNames[6][5] = {"nans", "nan", "inf", "", "subn", ""};

/* 0 sNaN, 1 qNaN, 2 inf, 3 normal, 4 subnormal, 5 zero */
int classify(uint64_t frac, uint32_t expo, uint32_t expMax, uint64_t quiet)
{
    // An all-ones exponent means infinity if the fraction is zero, otherwise a NaN, which is quiet
    // when the quiet bit is set. A zero exponent means zero or a subnormal.
    if (expo == expMax)
        return !frac ? 2 : (frac & quiet) ? 1 : 0;
    if (!expo)
        return frac ? 4 : 5;
    return 3;
}

/* Drops trailing zeros after the point, then a bare point (from position from on). */
void stripZeros(Text &t, int from)
{
    // The deferred zeros can only trail the fraction, so they are dropped first.
    t.zeroCnt = 0;
    int point = -1;
    for (int i = from; i < t.n; i++)
        if (t.p[i] == '.') {
            point = i;
            break;
        }
    if (point < 0)
        return;
    // 1.2300 becomes 1.23 and 100.000 becomes 100. Text without a point keeps its integer zeros.
    while (t.n > point + 1 && t.p[t.n - 1] == '0')
        t.n--;
    if (t.n == point + 1)
        t.n--;
}

} // namespace

// Formats one E, F or G conversion. The argument is read by address and classified from its bits.
// NaN, infinity and subnormals print as names. Other values get exact digits from numDblDigits.
// Short text goes into f->buffer; long text stays in dbl_text.
int _prDbl(prFldTy *f)
{
    unsigned char letter = (unsigned char)f->conv;
    // Upper-cases by ASCII offset; upper is set when the letter was already capital.
    unsigned char up = letter >= 'a' && letter <= 'z' ? letter - 32 : letter;
    if (up != 'E' && up != 'F' && up != 'G')
        return kFmtError;
    bool upper = letter == up;
    int n = f->flags & PR_PREC ? f->precision : 6;
    if (n < 0)
        n = 0;
    // Only size 4 is read as a float; every other size is rewritten to 8 so vaNextArg fetches a
    // double.
    bool isFloat = (f->flags & PR_SIZE) == 4;
    if (!isFloat)
        f->flags = (f->flags & ~PR_SIZE) | 8;
    f->text = f->buffer;
    f->length = 0;
    // PR_ADDR yields the argument's address, so the bits are copied, never loaded as a double.
    const void *arg = (const void *)vaNextArg(f->flags | PR_ADDR);
    if (!arg)
        return 0;

    double v;
    bool neg;
    int cls;
    if (isFloat) {
        float fv;
        uint32_t b;
        memcpy(&fv, arg, 4);
        memcpy(&b, arg, 4);
        v = fv;
        neg = b >> 31;
        // The float layout: a 23-bit fraction, an 8-bit exponent and quiet bit 22.
        cls = classify(b & 0x7FFFFF, (b >> 23) & 0xFF, 0xFF, 0x400000);
    } else {
        uint64_t b;
        memcpy(&v, arg, 8);
        memcpy(&b, arg, 8);
        neg = b >> 63;
        cls = classify(b & ((1ULL << 52) - 1), (uint32_t)(b >> 52) & 0x7FF, 0x7FF, 1ULL << 51);
    }
    // The sign is carried in neg, so -0.0 still prints its minus sign.
    if (v < 0)
        v = -v;

    // Zero fill and the alternate flag are dropped, so infinity pads with blanks ("   inf"). Names
    // are upper-cased for capital letters.
    if (cls != 3 && cls != 5) {
        int s = _prGetSign(neg, f->flags & ~(PR_ZERO | PR_ALT));
        f->flags &= ~(PR_ZERO | PR_ALT);
        if (s)
            f->prefix[0] = (char)s;
        const char *name = kNames[cls];
        int len = (int)strlen(name);
        for (int i = 0; i < len; i++)
            f->buffer[i] = upper ? name[i] - 32 : name[i];
        f->buffer[len] = 0;
        f->length = len;
        return 0;
    }

    int s = _prGetSign(neg, f->flags);
    if (s)
        f->prefix[0] = (char)s;
    bool alt = f->flags & PR_ALT;
    bool strip = up == 'G' && !alt;
    char dig[NUM_DIG_MAX];
    int nd = 0, e = 0;
    bool eStyle = up == 'E';
    int nf = n; /* F style: places after the point */
    // E and G first take n + 1 significant digits. G then chooses by e, the number of digits
    // before the point: 0.0001 has e = -3 and stays in F style, while 0.00001 has e = -4 and goes
    // to E. %.2g of 999.9 rounds to 100 with e = 4 > 2, giving 1e+003. Subtracting 2 turns g into
    // e.
    if (up != 'F') {
        if (cls == 3)
            nd = numDblDigits(v, NUM_DIG_E, n + 1, dig, &e);
        if (up == 'G') {
            if (e < -3 || e > n) {
                eStyle = true;
                letter -= 2;
            } else {
                nf = n - e;
            }
        }
    }
    Text t = {dbl_text, 0, 0, 0};
    // For zero, nd is 0, so it prints 0 with exponent +000; x is printed as three digits.
    if (eStyle) {
        t.ch(nd ? dig[0] : '0');
        if (n > 0 || alt)
            t.ch('.');
        t.digits(dig, nd, 1, n + 1, true);
        if (strip)
            stripZeros(t, 0);
        int x = cls == 3 ? e - 1 : 0;
        t.ch((char)letter);
        t.ch(x < 0 ? '-' : '+');
        if (x < 0)
            x = -x;
        t.ch((char)('0' + x / 100));
        t.ch((char)('0' + x / 10 % 10));
        t.ch((char)('0' + x % 10));
    } else {
        // F style generates new digits rounded at nf places, because the E pass rounded at a count
        // of significant digits. For example, %.3f of 0.05 has e = -1, one leading zero after the
        // point, then digits giving 0.050.
        nd = 0;
        e = 0;
        if (cls == 3)
            nd = numDblDigits(v, NUM_DIG_F, nf, dig, &e);
        if (e <= 0)
            t.ch('0');
        else
            t.digits(dig, nd, 0, e, false);
        if (nf > 0 || alt)
            t.ch('.');
        int lead = 0;
        if (e < 0) {
            lead = -e < nf ? -e : nf;
            t.zeros(lead);
        }
        int from = e > 0 ? e : 0;
        t.digits(dig, nd, from, from + nf - lead, true);
        if (strip)
            stripZeros(t, 0);
    }
    // Results up to 127 characters are copied into f->buffer, with the zero run expanded in place.
    // Longer ones stay in dbl_text, and the run is registered with prFldZeros. The length counts
    // the zeros either way.
    if (t.n + t.zeroCnt <= 127) {
        int zp = t.zeroCnt ? t.zeroPos : t.n;
        memcpy(f->buffer, t.p, zp);
        memset(f->buffer + zp, '0', t.zeroCnt);
        memcpy(f->buffer + zp + t.zeroCnt, t.p + zp, t.n - zp);
        f->buffer[t.n + t.zeroCnt] = 0;
    } else {
        f->text = t.p;
        if (t.zeroCnt)
            prFldZeros(t.zeroPos, t.zeroCnt);
    }
    f->length = t.n + t.zeroCnt;
    return 0;
}

void mthInit(void) { prDblSet(_prDbl); }

/* The string printers with the double printer installed: kind 2, a NULL buffer
   is the shared one (and the output is cut to fit it). */
char *strPrDblA(char *buf, const char *fmt, va_list args)
{
    mthInit();
    // A caller's buffer is given effectively unlimited room; the shared one only STR_BUF_LEN.
    int room = 0x7FFFFFFF;
    if (!buf) {
        buf = _str_vars.buf;
        room = STR_BUF_LEN;
    }
    int n = _prStrA(buf, room, fmt, PR_KIND_CR, args);
    // The end is clamped to room - 1, so it points at the terminator when the output was cut.
    return buf + (n < room - 1 ? n : room - 1);
}

char *strPrDbl(char *buf, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    char *r = strPrDblA(buf, fmt, ap);
    va_end(ap);
    return r;
}

int strNPrDblA(char *buf, size_t n, const char *fmt, va_list args)
{
    mthInit();
    return _prStrA(buf, n > 0x7FFFFFFF ? 0x7FFFFFFF : (int)n, fmt, PR_KIND_CR, args);
}

int strNPrDbl(char *buf, size_t n, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = strNPrDblA(buf, n, fmt, ap);
    va_end(ap);
    return r;
}

/* ---- parser ---- */

/* Exponents saturate far beyond any double's range; the sum stays inside an int. */
static const int64_t kExpSat = 1000000000;

// Skips blanks, reads an optional sign when NUM_FL_SIGN is set, then digits with at most one point
// and an optional exponent, and converts with numDecToDbl. Overflow gives DBL_MAX with kOverflow;
// anything below DBL_MIN gives 0 without error; no digits gives 0 with kNoDigits. Finally it
// classifies the ending character and hands it back.
double numParseDbl(void *src, int (*getCh)(void *), int (*ungetCh)(void *, int), int *flags)
{
    int fl = flags ? *flags : 0;
    mth_vars = 0;
    double value = 0;
    bool neg = false;
    int c = getCh(src);
    // Starting at 1 keeps -1 (end of input) and 0 out of the blanks.
    while (c >= 1 && c <= 0x20)
        c = getCh(src);
    if (fl & NUM_FL_SIGN) {
        if (c == '+') {
            fl |= NUM_FL_PLUS;
            c = getCh(src);
        } else if (c == '-') {
            fl |= NUM_FL_MINUS;
            neg = true;
            c = getCh(src);
        }
    }
    char dig[NUM_DEC_MAX + 1];
    int nd = 0;
    int64_t e10 = 0;
    bool any = false, point = false, sticky = false;
    for (;; c = getCh(src)) {
        if (c >= '0' && c <= '9') {
            any = true;
            // Leading zeros are not stored; after the point they only lower the exponent, so 0.001
            // keeps the digit "1" with e10 = -3.
            if (nd == 0 && c == '0') {
                if (point)
                    e10--;
            } else if (nd < NUM_DEC_MAX) {
                dig[nd++] = (char)c;
                if (point)
                    e10--;
            } else {
                if (c != '0')
                    sticky = true;
                if (!point)
                    e10++;
            }
        } else if (c == '.' && !point) {
            point = true;
            fl = (fl | NUM_FL_FRAC | NUM_FL_POINT) & ~NUM_FL_INT;
        } else {
            break;
        }
    }
    if (!any)
        goto noDigits;
    if (c == 'e' || c == 'E') {
        fl = (fl | NUM_FL_FRAC | NUM_FL_EXP) & ~NUM_FL_INT;
        bool eneg = false;
        c = getCh(src);
        if (c == '+') {
            fl |= NUM_FL_EXP_PLUS;
            c = getCh(src);
        } else if (c == '-') {
            fl |= NUM_FL_EXP_MINUS;
            eneg = true;
            c = getCh(src);
        }
        // The exponent letter has been consumed, so "1e" fails with end 2.
        if (c < '0' || c > '9')
            goto noDigits;
        int64_t x = 0;
        // Accumulation stops once x reaches kExpSat, but every digit is still consumed; x stays
        // below 10^10.
        for (; c >= '0' && c <= '9'; c = getCh(src))
            if (x < kExpSat)
                x = x * 10 + (c - '0');
        e10 += eneg ? -x : x;
    }
    if (nd) {
        // The sticky '1' placed after the kept digits makes the value lie strictly above the
        // truncated string, so a cut-off tail cannot pass for an exact midpoint.
        if (sticky) {
            dig[nd++] = '1';
            e10--;
        }
        // The clamp lets e10 fit the int conversion; numDecToDbl reports the real range.
        if (e10 > kExpSat)
            e10 = kExpSat;
        else if (e10 < -kExpSat)
            e10 = -kExpSat;
        int range;
        value = numDecToDbl(dig, nd, (int)e10, &range);
        if (range > 0) {
            value = DBL_MAX;
            mth_vars = kOverflow;
            fl |= NUM_FL_OVF;
        } else if (value < DBL_MIN) {
            value = 0;      /* below the normal range: no error */
        }
    }
    // Negation comes last, so a tiny negative input gives -0.0.
    if (neg)
        value = -value;
    goto finish;
noDigits:
    value = 0;
    mth_vars = kNoDigits;
    fl |= NUM_FL_ERR;
finish:
    // End of input, LF or CR sets END_LN; a visible character sets END_CH; a blank sets neither.
    if (c <= 0 || c == '\n' || c == '\r')
        fl |= NUM_FL_END_LN;
    else if (c > 0x20)
        fl |= NUM_FL_END_CH;
    // The string parser passes no ungetCh and works out the end from the last character instead.
    if (ungetCh)
        ungetCh(src, c);
    if (flags)
        *flags = fl;
    return value;
}

double _strToDbl(void *src, numGetChTy getCh, numUnGetChTy ungetCh, int *flags)
{
    return numParseDbl(src, getCh, ungetCh, flags);
}

namespace {

/* A string read from an index on, the way _strGetCh reads it without push-back. */
struct StrSrc {
    // last holds the last value returned, -1 at the terminator.
    const unsigned char *s;
    int i;
    int last;
};

int strSrcGet(void *src)
{
    StrSrc *p = (StrSrc *)src;
    unsigned char c = p->s[p->i];
    // The terminator is not consumed, so repeated reads keep returning -1.
    if (!c)
        return p->last = -1;
    p->i++;
    return p->last = c;
}

/* The end index: at the ending character, after it for a line end. */
int strSrcEnd(const StrSrc &p)
{
    // A visible or blank ending character is stepped back over; after a line end or the end of
    // input the index stays. "2.5\nx" ends at 4, and "7 x" ends at 1.
    if (p.last <= 0 || p.last == '\n' || p.last == '\r')
        return p.i;
    return p.i - 1;
}

} // namespace

double strToDblFl(const char *s, int *pos, int *flags)
{
    StrSrc src = {(const unsigned char *)s, pos ? *pos : 0, -1};
    double v = _strToDbl(&src, strSrcGet, nullptr, flags);
    if (pos)
        *pos = strSrcEnd(src);
    return v;
}

double strToDbl(const char *s, int *pos)
{
    // strToDbl always accepts a sign and discards the flags.
    int fl = NUM_FL_SIGN;
    return strToDblFl(s, pos, &fl);
}
