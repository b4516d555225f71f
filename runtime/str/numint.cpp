/* Integer text: the parsers over a character source and over strings, the light
   parsers and the formatters into the shared string buffer. */
#include "runtime/str/num.h"
#include "runtime/exc/err.h"
#include "runtime/str/pr_internal.h"
#include "runtime/str/str.h"

#include <string.h>

namespace {

// The two error codes the parser stores in mth_vars.
enum { kNoDigits = ERR_OUT_OF_RANGE, kOverflow = ERR_NUM_OVERFLOW };

// Maps each byte to its digit value at compile time; 99 is above every radix, so it ends every
// digit loop.
struct DigitTbl {
    uint8_t v[256];
    constexpr DigitTbl() : v()
    {
        for (int i = 0; i < 256; i++)
            v[i] = 99;
        for (int i = 0; i < 10; i++)
            v['0' + i] = (uint8_t)i;
        for (int i = 0; i < 6; i++)
            v['A' + i] = v['a' + i] = (uint8_t)(10 + i);
    }
};
constexpr DigitTbl kDigit;

/* 0-15 for 0-9, A-F, a-f; 99 otherwise (also for the end, c <= 0) */
inline int digitOf(int c) { return c > 0 ? kDigit.v[c & 0xFF] : 99; }

/* Accumulation with the overflow test of the width: the largest value that may
   still take a digit, and the largest digit it may take. */
template <class T>
struct Acc {
    // cut and cutDigit bound the running value v. For uint32_t in radix 10, cut is 429496729 and
    // cutDigit 5: 429496729 can still take 0 to 5 (up to 4294967295) but not 6.
    T v, cut;
    unsigned cutDigit;
    explicit Acc(unsigned radix) : v(0), cut((T)~(T)0 / radix), cutDigit((unsigned)((T)~(T)0 % radix)) {}
    bool add(unsigned radix, unsigned d)
    {
        // The test comes before the multiplication, so v never wraps.
        if (v > cut || (v == cut && d > cutDigit))
            return false;
        v = v * radix + d;
        return true;
    }
};

// What the string and callback wrappers need besides the value: the end character to push back or
// place, and the sign.
struct IntParse {
    int endCh;          /* the character that ended the number */
    bool endIsPrev;     /* it was read before the last character read ("0x" without digit) */
    bool neg;
};

/* The parser's rules over any source: get() gives the next character or <= 0. */
template <class T, class Get>
T parseInt(Get &get, int radix, int &fl, IntParse &r)
{
    r.endIsPrev = false;
    r.neg = false;
    T v = 0;
    int c = get();
    // Skips every byte from 1 to 0x20, so control characters count as blanks too; the end (c <= 0)
    // is not skipped.
    while (c >= 1 && c <= 0x20)
        c = get();
    // Without NUM_FL_SIGN, '+' and '-' are not digits, so the number ends there with no digits.
    if (fl & NUM_FL_SIGN) {
        if (c == '+') {
            fl |= NUM_FL_PLUS;
            c = get();
        } else if (c == '-') {
            fl |= NUM_FL_MINUS;
            r.neg = true;
            c = get();
        }
    }
    bool any = false, ovf = false;
    // Radix 0 picks the base from the text: a leading "0" means octal and already counts as a
    // digit, so "0" alone is 0 with no error; "0x" means hex only if a hex digit follows.
    if (radix == 0) {
        radix = 10;
        if (c == '0') {
            any = true;
            radix = 8;
            c = get();
            if (c == 'x' || c == 'X') {
                int x = c;
                c = get();
                if (digitOf(c) < 16) {
                    radix = 16;
                } else {
                    // "0x" without a hex digit: the value is the 0, and 'x' is the end character,
                    // one position back from the last one read. For "0xg" the end index is that of
                    // 'x'.
                    c = x;
                    r.endIsPrev = true;
                    goto done;
                }
            }
        }
    }
    {
        Acc<T> acc((unsigned)radix);
        for (;; c = get()) {
            int d = digitOf(c);
            if (d >= radix)
                break;
            any = true;
            // After overflow the remaining digits are still consumed, but the value stays at the
            // last one that fitted, and the error is recorded once.
            if (!ovf && !acc.add((unsigned)radix, (unsigned)d)) {
                ovf = true;
                mth_vars = kOverflow;
                fl |= NUM_FL_ERR;
            }
        }
        v = acc.v;
    }
done:
    r.endCh = c;
    // A number ending at the end of the text, a line feed or a carriage return sets END_LN; a
    // visible character sets END_CH; a blank or control character sets neither.
    if (c <= 0 || c == '\n' || c == '\r')
        fl |= NUM_FL_END_LN;
    else if (c > 0x20)
        fl |= NUM_FL_END_CH;
    // No digit at all: the value is 0 and the no-digits code is set.
    if (!any) {
        mth_vars = kNoDigits;
        fl |= NUM_FL_ERR;
    }
    // Negating in the unsigned type wraps, so "-1" gives 0xFFFFFFFF in 32 bits; the signed entries
    // cast it back.
    return r.neg ? (T)(0 - v) : v;
}

struct CbGet {
    void *src;
    numGetChTy fn;
    int operator()() { return fn(src); }
};

/* A string from an index on; remembers where the last two characters were. */
struct StrGet {
    // i is the next index, last is the index of the most recently read character (the end
    // character once parsing stops), and prev is the one before it.
    const unsigned char *s;
    int i, last, prev;
    int operator()()
    {
        prev = last;
        last = i;
        unsigned char c = s[i];
        // At the terminator i does not advance, so further calls keep returning -1 at the same
        // place.
        if (!c)
            return -1;
        i++;
        return c;
    }
    int endIndex(const IntParse &r) const
    {
        int at = r.endIsPrev ? prev : last;
        // A line end is taken as read, so the position moves past it. For "78\r" the end character
        // is at 2 and the position becomes 3.
        return r.endCh == '\n' || r.endCh == '\r' ? at + 1 : at;
    }
};

uint64_t strParse(const char *s, int radix, int *pos, int *flags, bool sign, bool wide)
{
    int fl = flags ? *flags : 0;
    int in = fl & NUM_FL_SIGN;
    // NUM_FL_SIGN is set or cleared for this call only; the caller's own bit is put back on
    // return, so the flags only report the other bits.
    fl = sign ? fl | NUM_FL_SIGN : fl & ~NUM_FL_SIGN;
    int start = pos ? *pos : 0;
    if (!s) /* no text reads as the empty one */
        s = "", start = 0;
    // last and prev start at start, so endIndex is valid however few characters get reads.
    StrGet g = {(const unsigned char *)s, start, start, start};
    IntParse r;
    // The narrow parse accumulates in 32 bits, so overflow is detected at the 32-bit limit before
    // the value is widened.
    uint64_t v = wide ? parseInt<uint64_t>(g, radix, fl, r) : parseInt<uint32_t>(g, radix, fl, r);
    if (pos)
        *pos = g.endIndex(r);
    if (flags)
        *flags = (fl & ~NUM_FL_SIGN) | in;
    return v;
}

template <class T>
uint64_t lightParse(const T *s, int radix, const T **end)
{
    // The light parser skips no blanks, reads no sign and has no overflow test: the value simply
    // wraps modulo 2^64.
    const unsigned char *p = (const unsigned char *)s;
    uint64_t v = 0;
    if (!p) {
        if (end)
            *end = s;
        return 0;
    }
    if (radix == 0) {
        radix = 10;
        if (*p == '0') {
            radix = 8;
            // "0x" switches to hex only when a hex digit follows; otherwise octal reads the "0"
            // and stops at the 'x'.
            if ((p[1] == 'x' || p[1] == 'X') && digitOf(p[2]) < 16) {
                radix = 16;
                p += 2;
            }
        }
    }
    for (int d; (d = digitOf(*p)) < radix; p++)
        v = v * (uint64_t)radix + (uint64_t)d;
    if (end)
        *end = (const T *)p;
    return v;
}

/* ---- formatters ---- */

char *bufEnd() { return _str_vars.buf + STR_BUF_LEN; }

/* Blanks before text [s, end) up to width characters, never before the buffer. */
char *padLeft(char *s, char *end, int width)
{
    // Caps the width at the buffer and never writes before its start; text already as wide as
    // width is returned unchanged.
    if (width > STR_BUF_LEN)
        width = STR_BUF_LEN;
    char *start = end - width;
    if (start < _str_vars.buf)
        start = _str_vars.buf;
    if (start < s) {
        memset(start, ' ', s - start);
        s = start;
    }
    return s;
}

char *decRight(int64_t v, bool isSigned, int width)
{
    // The result is built at the end of the shared buffer, so the next formatter call overwrites
    // it.
    char *end = bufEnd(); /* followed by the always-zero byte */
    char tmp[24];
    // The magnitude is taken in unsigned arithmetic, so the most negative value of the width still
    // negates correctly.
    uint64_t m = isSigned && v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
    char *s = _strFromWo64(tmp + sizeof tmp, &m, 10, 0);
    // _strFromWo64 ends the digits with a terminator in tmp's last byte; len leaves that byte out.
    int len = (int)(tmp + sizeof tmp - 1 - s);
    if (isSigned && v < 0) {
        *--s = '-';
        len++;
    }
    char *d = end - len;
    memcpy(d, s, len);
    return padLeft(d, end, width);
}

char *hexLeft(uint32_t v, int digits)
{
    static const char kHex[] = "0123456789ABCDEF";
    char *b = _str_vars.buf;
    // Writes exactly digits characters with leading zeros and drops higher nibbles:
    // hexLeft(0x1234, 2) gives "34".
    for (int i = digits - 1; i >= 0; i--) {
        b[i] = kHex[v & 15];
        v >>= 4;
    }
    b[digits] = 0;
    return b;
}

} // namespace

uint32_t _strToBin32(void *src, numGetChTy getCh, numUnGetChTy ungetCh, int radix, int *flags)
{
    int fl = flags ? *flags : 0;
    CbGet g = {src, getCh};
    IntParse r;
    uint32_t v = parseInt<uint32_t>(g, radix, fl, r);
    // The end character is handed back so the source can give it again; at the end of input that
    // is -1.
    if (ungetCh)
        ungetCh(src, r.endCh);
    if (flags)
        *flags = fl;
    return v;
}

uint64_t *_strToBin64(void *src, numGetChTy getCh, numUnGetChTy ungetCh, int radix, int *flags, uint64_t *result)
{
    int fl = flags ? *flags : 0;
    *result = 0;
    CbGet g = {src, getCh};
    IntParse r;
    *result = parseInt<uint64_t>(g, radix, fl, r);
    if (ungetCh)
        ungetCh(src, r.endCh);
    if (flags)
        *flags = fl;
    return result;
}

int _strGetCh(void *src)
{
    (void)src;
    // A character pushed back by _strUnGetCh comes first; src is never used.
    if (_str_vars.unCh != -1) {
        int c = _str_vars.unCh;
        _str_vars.unCh = -1;
        return c;
    }
    // A null cursor or the terminator gives -1 without moving the cursor.
    if (!_str_vars.inCur)
        return -1;
    unsigned char c = (unsigned char)*_str_vars.inCur;
    if (!c)
        return -1;
    _str_vars.inCur++;
    return c;
}

int _strUnGetCh(void *src, int c)
{
    (void)src;
    // Pushing back -1 stores the "none" value itself, so nothing extra is read later.
    _str_vars.unCh = c;
    return c;
}

namespace {

/* The common case of the signed 32-bit parse done directly: decimal digits (radix
   10, or radix 0 without a leading 0), at most nine of them, so no overflow and no
   error is possible. False leaves everything to the full parser. */
bool quickDec(const char *s, int radix, int *pos, int32_t *out)
{
    // Only radix 10 and 0 are handled here; every other case goes to the full parser.
    if (!s || (radix != 10 && radix != 0))
        return false;
    const unsigned char *b = (const unsigned char *)s, *p = b + (pos ? *pos : 0);
    // The same blank rule as parseInt: (c - 1) as unsigned is below 0x20 only for bytes 1 to 0x20.
    while ((unsigned)(*p - 1) < 0x20)
        p++;
    bool neg = *p == '-';
    if (neg || *p == '+')
        p++;
    unsigned d = (unsigned)(*p - '0');
    // Without a digit, or with a leading 0 under radix 0 (octal or hex), the full parser decides.
    if (d >= 10 || (d == 0 && radix == 0))
        return false;
    uint32_t v = d;
    // Allows up to eight digits after the first, nine in all, so the largest, 999999999, fits in
    // int32_t.
    const unsigned char *lim = ++p + 8;
    while ((d = (unsigned)(*p - '0')) < 10 && p < lim)
        v = v * 10 + d, p++;
    // A tenth digit leaves the text to the full parser, which covers overflow: "1234567890" is not
    // taken here.
    if (d < 10)
        return false;
    if (pos)
        *pos = (int)(p - b) + (*p == '\n' || *p == '\r');
    *out = (int32_t)(neg ? 0 - v : v);
    return true;
}

} // namespace

int32_t strToInt(const char *s)
{
    int32_t v;
    return quickDec(s, 0, nullptr, &v) ? v : (int32_t)strParse(s, 0, nullptr, nullptr, true, false);
}

int32_t strToInt32(const char *s, int radix, int *pos)
{
    int32_t v;
    return quickDec(s, radix, pos, &v) ? v : (int32_t)strParse(s, radix, pos, nullptr, true, false);
}

int32_t strToInt32Fl(const char *s, int radix, int *pos, int *flags)
{
    // The flags form always takes the full parser, which is the one that reports flags.
    return (int32_t)strParse(s, radix, pos, flags, true, false);
}

uint32_t strToWo32(const char *s, int radix, int *pos)
{
    return (uint32_t)strParse(s, radix, pos, nullptr, false, false);
}

uint32_t strToWo32Fl(const char *s, int radix, int *pos, int *flags)
{
    return (uint32_t)strParse(s, radix, pos, flags, false, false);
}

int64_t *strToInt64Fl(const char *s, int radix, int *pos, int *flags, int64_t *result)
{
    *result = (int64_t)strParse(s, radix, pos, flags, true, true);
    return result;
}

uint64_t *strToWo64Fl(const char *s, int radix, int *pos, int *flags, uint64_t *result)
{
    *result = strParse(s, radix, pos, flags, false, true);
    return result;
}

uint32_t _strToWo32(const char *s, int radix, char **end)
{
    return (uint32_t)lightParse(s, radix, (const char **)end);
}

uint64_t *_strToWo64(const char *s, int radix, char **end, uint64_t *result)
{
    *result = lightParse(s, radix, (const char **)end);
    return result;
}

char *_strFrom32(uint32_t value, int width, uint32_t radix, uint32_t flags)
{
    // PR_PLUS sign-extends, so a negative 32-bit value prints with '-'.
    uint64_t v = flags & PR_PLUS ? (uint64_t)(int64_t)(int32_t)value : value;
    return _strFrom64(&v, width, radix, flags);
}

char *_strFrom64(const uint64_t *value, int width, uint32_t radix, uint32_t flags)
{
    // All results land in the one shared buffer, ending at its last byte.
    char *end = bufEnd(); /* the terminator goes in the buffer's last byte */
    char *s = _strFromWo64(end, value, radix, flags);
    return padLeft(s, end, width);
}

// Each of these returns a pointer into _str_vars.buf that the next formatter call overwrites.
char *LtoS(int32_t value, int width) { return decRight(value, true, width); }
char *ItoS(int32_t value, int width) { return decRight(value, true, width); }
char *strDecInt32(int32_t value, int width) { return decRight(value, true, width); }
char *strDecInt16(int16_t value, int width) { return decRight(value, true, width); }
char *strDecWo32(uint32_t value, int width) { return decRight(value, false, width); }
char *LWtoS(uint32_t value, int width) { return decRight(value, false, width); }
char *strDecWo16(uint16_t value, int width) { return decRight(value, false, width); }
char *BtoH(uint8_t b) { return hexLeft(b, 2); }
char *WtoH(uint16_t w) { return hexLeft(w, 4); }
char *strHexByte(uint8_t b) { return hexLeft(b, 2); }
char *strHexWo16(uint16_t w) { return hexLeft(w, 4); }
char *strWo32Hex(uint32_t v) { return hexLeft(v, 8); }
