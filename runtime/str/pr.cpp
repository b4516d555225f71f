/* The formatted-printing engine. */
#include "runtime/str/pr.h"
#include "runtime/str/pr_internal.h"
#include "runtime/exc/exc.h"
#include "runtime/mem/mem.h"

#include <string.h>
#include <type_traits>

// The walker reads the argument list as a byte cursor in 4-byte slots, which needs va_list to be a
// plain char pointer.
static_assert(std::is_same_v<va_list, char *>, "argument lists are plain 4-byte slot cursors");
// The field record goes by pointer to hooks and double printers; these checks pin its size and the
// offsets of length, text, buffer and prefix.
static_assert(sizeof(prFldTy) == 161, "prFldTy layout");
static_assert(offsetof(prFldTy, length) == 16, "prFldTy layout");
static_assert(offsetof(prFldTy, text) == 24, "prFldTy layout");
static_assert(offsetof(prFldTy, buffer) == 28, "prFldTy layout");
static_assert(offsetof(prFldTy, prefix) == 157, "prFldTy layout");

namespace {

// One state for the whole engine, not per call: every run shares the column, the hooks and the
// zero run.
struct prVarsTy {
    prFmtFncTy hook;        /* conversion hook, NULL none */
    const char *letters;    /* letters the hook is asked for */
    int nBytes;             /* characters emitted by the last _prA */
    uint32_t cmd;           /* ORed into every kind */
    // Drives tab expansion; a line feed resets it to 0, and _prSetOutPos sets it directly.
    int outPos;             /* characters since the last line feed */
    prFmtFncTy dbl;         /* double printer */
    // Set by prFldZeros during a conversion; cleared before each conversion and again after its
    // output.
    int zeroPos, zeroCnt;   /* zero run of the current field */
};

prVarsTy pr_vars = {nullptr, nullptr, 0, 0, 0, _prNoDbl, 0, 0};
char *va_cur;               /* the walker's cursor; NULL no list */

enum { kFmtError = ERR_FORMAT, kEndOfData = ERR_UNEXPECTED_END, kNullPtr = ERR_NULL_PTR };

/* Sinks: a put-character function, or a bounded buffer filled in bulk. */
struct FnSink {
    // out is passed unchanged to put for each character.
    void *out;
    prPutChTy put;
    void ch(int c) { put(out, (unsigned char)c); }
    void str(const char *s, int n)
    {
        for (int i = 0; i < n; i++)
            put(out, (unsigned char)s[i]);
    }
    void fill(int c, int n)
    {
        for (int i = 0; i < n; i++)
            put(out, (unsigned char)c);
    }
};

struct BufSink {
    // Past end, output is dropped silently, while the run's count still grows by the full length.
    char *p;        /* next byte; NULL stores nothing */
    char *end;      /* last byte that may hold a character + 1 */
    void ch(int c)
    {
        if (p < end)
            *p++ = (char)c;
    }
    void str(const char *s, int n)
    {
        // A length-only print has p and end both null, so room is 0 and nothing is stored.
        size_t room = (size_t)(end - p);
        if (n <= 0)
            return;
        size_t k = (size_t)n < room ? (size_t)n : room;
        if (!k)
            return; /* also for the NULL buffer of a length-only print */
        memcpy(p, s, k);
        p += k;
    }
    void fill(int c, int n)
    {
        size_t room = (size_t)(end - p);
        if (n <= 0)
            return;
        size_t k = (size_t)n < room ? (size_t)n : room;
        if (!k)
            return;
        memset(p, c, k);
        p += k;
    }
};

/* Bytes that end a run of plain literal text, by kind. */
enum { kStopAlways = 1, kStopCr = 2, kStopTab = 4, kStopEsc = 8 };

// Plain text is copied in bulk until a byte whose kind is in the run's mask; 0, '%' and line feed
// always stop it.
struct StopTbl {
    uint8_t v[256];
    constexpr StopTbl() : v()
    {
        v[0] = v['%'] = v['\n'] = kStopAlways;
        v['\r'] = kStopCr;
        v['\t'] = kStopTab;
        v['\\'] = kStopTab | kStopEsc; /* backslash-t expands as a tab without escapes */
    }
};
constexpr StopTbl kStop;

inline int flagOf(unsigned char c)
{
    switch (c) {
    case '+': return PR_PLUS;
    case '-': return PR_LEFT;
    case '=': return PR_CENTER;
    case ' ': return PR_BLANK;
    case '#': return PR_ALT;
    case '0': return PR_ZERO;
    case '&': return PR_REF;
    case '^': return PR_FUNC;
    case '"':
    case '\'': return PR_QUOTE;
    }
    return 0;
}

// prRun clears the code at its start, so this reports only errors raised during the current run.
inline bool pending() { return exc_vars.code != 0; }

/* Decimal digits of a width or precision; saturates instead of overflowing. */
inline int fmtNum(const unsigned char *&p)
{
    uint32_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        v = v > (uint32_t)INT32_MAX / 10 ? (uint32_t)INT32_MAX : v * 10 + (*p - '0');
    return v > (uint32_t)INT32_MAX ? INT32_MAX : (int)v;
}

/* Counts wrap like the processor's instead of overflowing. */
inline void grow(int &x, int n) { x = (int)((uint32_t)x + (uint32_t)n); }

/* A function of an argument list is called only where memory can be read; code
   need not be 4-aligned, so the word that holds its first byte is tested. */
inline bool codePtr(void *p) { return p && memPtr((void *)((uintptr_t)p & ~(uintptr_t)3)); }

/* Decimal digits before end (exclusive), backwards: the common case of the engine. */
inline char *dec32(char *end, uint32_t v)
{
    static const char kPairs[201] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Two digits per division through the pair table: 1234 writes "34" and then "12".
    while (v >= 100) {
        uint32_t r = v % 100;
        v /= 100;
        end -= 2;
        end[0] = kPairs[2 * r];
        end[1] = kPairs[2 * r + 1];
    }
    if (v >= 10) {
        end -= 2;
        end[0] = kPairs[2 * v];
        end[1] = kPairs[2 * v + 1];
    } else {
        *--end = (char)('0' + v);
    }
    return end;
}

// A 64-by-32 division; hi must be below d so that the quotient fits in 32 bits, which is why
// callers pass hi % d.
inline uint32_t divStep(uint32_t hi, uint32_t lo, uint32_t d, uint32_t *rem)
{
    uint32_t q, r;
    __asm__("divl %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d));
    *rem = r;
    return q;
}

/* Digits of a 64-bit magnitude before end; radix 2..36. */
char *digits64(char *end, uint64_t v, uint32_t radix, const char *abc)
{
    uint32_t hi = (uint32_t)(v >> 32), lo = (uint32_t)v;
    if (radix == 10) {
        // Decimal output splits off nine-digit groups while the high word is nonzero, each
        // zero-padded to nine digits; the last group, the low word, is not padded.
        while (hi) {
            uint32_t r, qh = hi / 1000000000, ql = divStep(hi % 1000000000, lo, 1000000000, &r);
            hi = qh;
            lo = ql;
            char *s = dec32(end, r);
            while (s > end - 9)
                *--s = '0';
            end = s;
        }
        return dec32(end, lo);
    }
    // Other radixes produce one digit per long division while the high word is nonzero, then
    // continue in 32 bits.
    while (hi) {
        uint32_t r, qh = hi / radix, ql = divStep(hi % radix, lo, radix, &r);
        hi = qh;
        lo = ql;
        *--end = abc[r];
    }
    do {
        *--end = abc[lo % radix];
        lo /= radix;
    } while (lo);
    return end;
}

char *fromWo(char *end, uint64_t v, bool wide, uint32_t radix, uint32_t flags)
{
    static const char kLow[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    static const char kUp[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const char *abc = flags & PR_UPPER ? kUp : kLow;
    // Only the low byte is the radix, and one outside 2 to 36 falls back to 10.
    radix &= 0xFF;
    if (radix < 2 || radix > 36)
        radix = 10;
    bool neg = false;
    // Only with PR_PLUS is the value read as signed; the magnitude is printed and '-' is added
    // last.
    if (flags & PR_PLUS) {
        neg = wide ? (int64_t)v < 0 : (int32_t)v < 0;
        if (neg)
            v = wide ? 0 - v : (uint32_t)(0 - (uint32_t)v);
    }
    *--end = 0;
    char *s;
    if (!wide && radix == 10)
        s = dec32(end, (uint32_t)v);
    else if (!wide && radix == 16) {
        uint32_t w = (uint32_t)v;
        s = end;
        do {
            *--s = abc[w & 15];
            w >>= 4;
        } while (w);
    } else
        s = digits64(end, v, radix, abc);
    if (flags & PR_SEGOFS) {
        // Segment:offset form: at least twelve digits, and the leading part shifts one place left
        // to make room for the colon, so 0x12345678 in hex becomes "0000:12345678".
        while (end - s < 12)
            *--s = '0';
        /* the colon goes before the last eight digits */
        char *c = end - 8;
        memmove(s - 1, s, c - s);
        s--;
        c[-1] = ':';
    }
    if (neg)
        *--s = '-';
    return s;
}

/* Field text out: upper case and code-page conversion per character when asked,
   else in bulk; the double printer's zero run goes in at its position. */
template <class Sink>
void emitText(Sink &sk, const char *t, int len, uint32_t flags, uint32_t kind)
{
    // The field length counts the zero run, but the text holds only the other characters; the
    // zeros are filled in after the first zpos of them.
    int zpos = len, zcnt = 0;
    if (pr_vars.zeroCnt > 0) {
        zcnt = pr_vars.zeroCnt;
        zpos = pr_vars.zeroPos;
        len -= zcnt;
    }
    // Code-page conversion by kind; TO_DOS wins when both bits are set.
    const uint8_t *cp = kind & PR_KIND_TO_DOS ? ch_win_dos_tbl : kind & PR_KIND_TO_WIN ? ch_dos_win_tbl : nullptr;
    bool up = flags & PR_UPPER;
    for (int part = 0; part < 2; part++) {
        const char *s = part ? t + zpos : t;
        int n = part ? len - zpos : zpos;
        if (n <= 0)
            continue;
        if (!up && !cp) {
            sk.str(s, n);
        } else {
            for (int i = 0; i < n; i++) {
                unsigned char c = (unsigned char)s[i];
                if (up)
                    c = ch_dos_up_tbl[c];
                if (cp)
                    c = cp[c];
                sk.ch(c);
            }
        }
        if (!part && zcnt)
            sk.fill('0', zcnt);
    }
}

// count is every character the run produced, truncated ones included. ownCode is the run's own
// error. crMark notes that a carriage return was just written, so a line feed is not given a
// second one. suppress, once set by the double printer, holds back all later fields.
struct PrRun {
    int count;
    int ownCode;
    bool crMark;
    bool suppress;
};

/* Literal byte c of the format (after escapes). */
template <class Sink>
inline void literal(Sink &sk, PrRun &r, unsigned char c, uint32_t kind)
{
    if (c == '\t' && (kind & PR_KIND_TABS)) {
        // Advances to the next multiple of eight columns; the double modulo keeps a negative
        // column in range: column 13 gives 3 blanks, and so does column -3.
        int n = 8 - ((pr_vars.outPos % 8) + 8) % 8;
        sk.fill(' ', n);
        grow(r.count, n);
        grow(pr_vars.outPos, n);
        r.crMark = false;
        return;
    }
    // In CR mode (CR set and NO_CR clear), a line feed gets a carriage return before it unless one
    // was just written.
    if ((kind & (PR_KIND_CR | PR_KIND_NO_CR)) == PR_KIND_CR) {
        if (c == '\r') {
            sk.ch('\r');
            grow(r.count, 1);
            grow(pr_vars.outPos, 1);
            r.crMark = true;
            return;
        }
        if (c == '\n' && !r.crMark) {
            sk.ch('\r');
            grow(r.count, 1);
            grow(pr_vars.outPos, 1);
        }
    }
    sk.ch(c);
    grow(r.count, 1);
    pr_vars.outPos = c == '\n' ? 0 : (int)((uint32_t)pr_vars.outPos + 1);
    r.crMark = false;
}

/* Step 10: prefix, padding, quotes and text of a converted field. */
template <class Sink>
void emitField(Sink &sk, PrRun &r, prFldTy &f, uint32_t kind)
{
    uint32_t fl = f.flags;
    int plen = (int)strnlen(f.prefix, 4);
    int len = f.length > 0 ? f.length : 0;
    // The count and column grow by the full field before any output, so they hold even when a
    // buffer sink truncates.
    grow(r.count, plen + len);
    grow(pr_vars.outPos, plen + len);
    int n = f.width > plen + len ? f.width - plen - len : 0;
    bool prefixOut = false;
    // Zero padding goes after the prefix, as in "-0005"; blank padding goes before it.
    if (fl & PR_ZERO) {
        sk.str(f.prefix, plen);
        prefixOut = true;
    }
    if (n > 0) {
        // Centering puts half of the padding, rounded down, on the left and the rest on the right:
        // five blanks split into 2 and 3.
        int s = fl & PR_CENTER ? n >> 1 : n;
        grow(r.count, n);
        grow(pr_vars.outPos, n);
        if (!(fl & PR_LEFT)) {
            sk.fill(fl & PR_ZERO ? '0' : ' ', s);
            n -= s;
        }
    }
    if (!prefixOut)
        sk.str(f.prefix, plen);
    if (fl & PR_QUOTE)
        sk.ch('"');
    emitText(sk, f.text, len, fl, kind);
    if (fl & PR_QUOTE) {
        sk.ch('"');
        grow(r.count, 2);
        grow(pr_vars.outPos, 2);
    }
    if ((fl & (PR_LEFT | PR_CENTER)) && n > 0)
        sk.fill(' ', n);
}

/* The walker mode of a conversion whose argument is a pointer: a size letter does
   not make the list hold the value itself (only N hands over the slot's content). */
inline uint32_t ptrMode(uint32_t fl)
{
    fl &= ~(uint32_t)(PR_SIZE | PR_ADDR);
    return fl & PR_PTR ? fl | PR_ADDR : fl;
}

/* The built-in integer conversions. */
void convInt(prFldTy &f, unsigned char c)
{
    uint32_t fl = f.flags;
    bool sgn = c == 'd' || c == 'i';
    uint32_t radix = 10;
    switch (c) {
    case 'b': radix = 2; break;
    case 'o': radix = 8; break;
    case 'x': case 'X': case 'p': case 'P': radix = 16; break;
    }
    // '#' also makes the digits upper case.
    if (c == 'X' || c == 'P' || (fl & PR_ALT))
        fl |= PR_UPPER;
    uint64_t v;
    // A 64-bit value sits inline across two slots and is read through its address; with N the slot
    // holds a pointer to it instead.
    bool wide = (fl & PR_SIZE) == 8;
    if (wide) {
        const uint64_t *pv;
        if (fl & PR_FUNC) {
            /* a function returning the 64-bit value */
            uint32_t fn = vaNextArg(PR_PTR | PR_ADDR);
            if (!fn && !pending())
                exc_vars.code = kNullPtr;
            // The function is called only if its first word is readable memory; otherwise the
            // value is 0.
            v = codePtr((void *)fn) ? ((uint64_t(*)(void))fn)() : 0;
        } else {
            pv = (const uint64_t *)vaNextArg(fl | PR_ADDR | (sgn ? 0 : PR_UNSIGNED));
            if (!pv && !pending())
                exc_vars.code = kNullPtr;
            v = pv ? *pv : 0;
        }
    } else {
        uint32_t mode = fl & ~PR_ADDR;
        v = vaNextArg(sgn ? mode : mode | PR_UNSIGNED);
    }
    // The sign is tested at the argument's width, 32 or 64 bits.
    bool neg = sgn && (wide ? (int64_t)v < 0 : (int32_t)v < 0);
    if (neg)
        v = wide ? 0 - v : (uint32_t)(0 - (uint32_t)v);
    if (sgn) {
        int s = _prGetSign(neg, fl);
        if (s)
            f.prefix[0] = (char)s;
    }
    // p and P always zero-fill, and with the 'l' size they use the segment:offset form.
    if ((c == 'p' || c == 'P')) {
        fl |= PR_ZERO;
        if ((fl & PR_SIZE) == 4)
            fl |= PR_SEGOFS;
    }
    // '#' adds "0" for octal and "0x" for hex, but not for a hex value of 0.
    if (fl & PR_ALT) {
        if (radix == 8)
            f.prefix[0] = '0';
        else if (radix == 16 && v)
            memcpy(f.prefix, "0x", 2);
    }
    char *end = f.buffer + 128;
    // PR_PLUS is dropped because the sign is already in the prefix and v is the magnitude.
    char *s = fromWo(end, v, wide, radix, fl & ~PR_PLUS);
    f.digits = s;
    f.text = s;
    // The digits end at the terminator in buffer[127], which the length leaves out.
    f.length = (int)(end - 1 - s);
    // The digits already have their case, so PR_UPPER is cleared and emitText does not map them
    // again.
    f.flags = fl & ~(PR_UPPER | PR_SEGOFS);
}

template <class Sink>
int prRun(Sink &sk, const char *format, uint32_t kind, va_list args)
{
    // The caller's pending code is set aside, so that pending() sees only this run's errors; at
    // the end it is put back and wins over the run's own code.
    int saved = exc_vars.code;
    exc_vars.code = 0;
    kind |= pr_vars.cmd;
    vaInit(args);
    PrRun r = {0, 0, false, false};
    const unsigned char *p = (const unsigned char *)format;
    uint8_t stopMask = kStopAlways;
    if ((kind & (PR_KIND_CR | PR_KIND_NO_CR)) == PR_KIND_CR)
        stopMask |= kStopCr;
    if (kind & PR_KIND_TABS)
        stopMask |= kStopTab;
    if (kind & PR_KIND_ESC)
        stopMask |= kStopEsc;

    for (;;) {
        const unsigned char *q = p;
        // The scan always ends, because the terminator stops for every mask.
        while (!(kStop.v[*q] & stopMask))
            q++;
        if (q != p) {
            int n = (int)(q - p);
            sk.str((const char *)p, n);
            grow(r.count, n);
            grow(pr_vars.outPos, n);
            r.crMark = false;
            p = q;
        }
        unsigned char c = *p;
        if (!c)
            break;
        if (c != '%') {
            p++;
            // With escapes on, \b, \n, \r and \t become control bytes and any other escaped byte
            // prints as itself; a backslash at the very end ends the run.
            if (c == '\\' && (kind & PR_KIND_ESC)) {
                c = *p;
                if (!c)
                    break;
                p++;
                switch (c) {
                case 'b': c = 8; break;
                case 'n': c = 10; break;
                case 'r': c = 13; break;
                case 't': c = 9; break;
                }
            } else if (c == '\\' && (kind & PR_KIND_TABS) && *p == 't') {
                p++;
                c = '\t';
            }
            literal(sk, r, c, kind);
            continue;
        }

        /* a conversion */
        p++;
        prFldTy f;
        uint32_t fl = 0;
        int fw;
        r.crMark = false;
        // Flags may come in any order and may repeat.
        while ((fw = flagOf(*p)) != 0) {
            fl |= fw;
            p++;
        }
        if (!*p)
            goto formatError;
        f.width = 0;
        if (*p == '*') {
            uint32_t w = vaNextArg(4);
            // A negative '*' width means left-justify with its magnitude; INT32_MIN stays out of
            // range and is clamped by the next line.
            if ((int32_t)w < 0) {
                fl |= PR_LEFT;
                w = 0 - w;
            }
            f.width = w > (uint32_t)INT32_MAX ? INT32_MAX : (int)w;
            p++;
        } else {
            f.width = fmtNum(p);
        }
        if (!*p)
            goto formatError;
        f.precision = 0;
        if (*p == '.') {
            fl |= PR_PREC;
            p++;
            if (*p == '*') {
                int pr = (int)vaNextArg(4);
                // A negative '*' precision counts as no precision.
                if (pr < 0) {
                    fl &= ~PR_PREC;
                    pr = 0;
                }
                f.precision = pr;
                p++;
            } else {
                f.precision = fmtNum(p);
            }
            if (f.width < f.precision)
                f.width = f.precision;
        }
        {
            unsigned char conv = 0;
            // Size and modifier letters repeat until a conversion letter; a '*' here takes that
            // letter from the next argument slot.
            for (;;) {
                c = *p;
                if (!c)
                    goto formatError;
                p++;
            again:
                switch (c) {
                case 'l': case 'r': fl = (fl & ~PR_SIZE) | 4; continue;
                // 'L' and "I64" select the 8-byte size, whose value is reached through its address
                // in the list.
                case 'L': fl = (fl & ~PR_SIZE) | 8 | PR_ADDR; continue;
                case 'I':
                    if (p[0] == '6' && p[1] == '4') {
                        p += 2;
                        fl = (fl & ~PR_SIZE) | 8 | PR_ADDR;
                        continue;
                    }
                    break;
                case 'N': fl |= PR_PTR | PR_ADDR; continue;
                case 'F': case '&': fl |= PR_REF; continue;
                case '^': fl |= PR_FUNC; continue;
                case '*':
                    c = (unsigned char)vaNextArg(4);
                    goto again;
                }
                conv = c;
                break;
            }
            f.flags = fl;
            f.conv = conv;
        }
        f.length = 0;
        f.digits = nullptr;
        f.text = f.buffer;
        f.buffer[0] = 0;
        f.buffer[127] = 0;
        memset(f.prefix, 0, sizeof f.prefix);
        pr_vars.zeroCnt = 0;

        // The hook sees the field first: PR_FLD_READY outputs it as the hook left it, kFmtError
        // ends the run, and any other result goes on to the built-in conversions.
        if (pr_vars.hook && f.conv && pr_vars.letters && strchr(pr_vars.letters, (int)f.conv)) {
            int hr = pr_vars.hook(&f);
            if (hr == kFmtError) {
                r.ownCode = kFmtError;
                goto end;
            }
            if (hr == PR_FLD_READY)
                goto output;
        }
        switch (c = (unsigned char)f.conv) {
        case '%':
            f.buffer[0] = '%';
            f.length = 1;
            break;
        case 'c':
        case 'C': {
            /* N and 8-byte sizes point at the value; the character itself is wanted */
            unsigned char ch = (unsigned char)vaNextArg(f.flags & ~PR_ADDR);
            if (c == 'C')
                f.flags |= PR_UPPER;
            if (ch == 0x1A) {
                memcpy(f.buffer, "<eof>", 5);
                f.length = 5;
            } else {
                // A precision repeats the character, capped at 128: %.3c of 'a' gives "aaa".
                int n = f.flags & PR_PREC ? f.precision : 1;
                if (n > 128)
                    n = 128;
                memset(f.buffer, ch, n);
                f.length = n;
            }
            break;
        }
        case 'd': case 'i': case 'u': case 'b': case 'o':
        case 'x': case 'X': case 'p': case 'P':
            convInt(f, c);
            break;
        case 'n': {
            /* size 8 stores a 64-bit count, still through a pointer in one slot */
            void *at = (void *)vaNextArg(ptrMode(f.flags));
            if (at && (f.flags & PR_SIZE) == 8) {
                // Stores the count so far, which includes output that a full buffer dropped.
                int64_t v = r.count;
                memcpy(at, &v, 8);
            } else if (at) {
                *(int *)at = r.count;
            }
            break;
        }
        case 'e': case 'E': case 'f': case 'g': case 'G': {
            // kFmtError ends the run, which is why the default _prNoDbl stops a print at its first
            // floating conversion; any other nonzero result holds back all later fields.
            int dr = pr_vars.dbl(&f);
            if (dr == kFmtError) {
                r.ownCode = kFmtError;
                goto end;
            }
            if (dr)
                r.suppress = true;
            break;
        }
        case 's':
        case 'S': {
            const char *s = (const char *)vaNextArg(ptrMode(f.flags));
            if (c == 'S')
                f.flags |= PR_UPPER;
            if (!s)
                s = "NULL";
            f.text = (char *)s;
            // With a precision, at most that many bytes are scanned for the length.
            f.length = (int)(f.flags & PR_PREC ? strnlen(s, (size_t)f.precision) : strlen(s));
            break;
        }
        // An unknown letter outputs an empty field, padded to the width.
        default:
            break;
        }
    output:
        // While any error of this run is pending, such as a null pointer from the walker, fields
        // are skipped but literal text still goes out.
        if (!r.suppress && !pending())
            emitField(sk, r, f, kind);
        pr_vars.zeroCnt = 0;
    }
    goto end;
formatError:
    r.ownCode = kFmtError;
end:
    pr_vars.nBytes = r.count;
    if (saved)
        exc_vars.code = saved;
    else if (r.ownCode)
        exc_vars.code = r.ownCode;
    // The count is what an unbounded output would have held.
    return r.count;
}

} // namespace

/* ---- public entries ---- */

int _prA(void *out, prPutChTy putCh, const char *format, uint32_t kind, va_list args)
{
    FnSink sk = {out, putCh};
    return prRun(sk, format, kind, args);
}

int _prStrA(char *buf, int n, const char *format, uint32_t kind, va_list args)
{
    // A null buffer or an n of 0 or less stores nothing and only counts.
    BufSink sk = {nullptr, nullptr};
    if (buf && n > 0) {
        /* a caller that guarantees room may pass the largest n */
        uintptr_t top = UINTPTR_MAX - (uintptr_t)buf;
        sk.p = buf;
        // n - 1 bytes are for text and the last for the terminator; if buf + n - 1 would pass the
        // top of the address space, the end is clamped there.
        sk.end = (uintptr_t)(n - 1) > top ? (char *)UINTPTR_MAX : buf + n - 1;
    }
    int count = prRun(sk, format, kind, args);
    // sk.p never passes buf + n - 1, so the terminator stays inside the buffer.
    if (sk.p)
        *sk.p = 0;
    return count;
}

uint32_t _prSetCmd(uint32_t cmd)
{
    uint32_t old = pr_vars.cmd;
    pr_vars.cmd = cmd;
    return old;
}

uint32_t _prCmd(void) { return pr_vars.cmd; }

void _prFmtFncSet(prFmtFncTy hook, const char *letters)
{
    pr_vars.hook = hook;
    // Removing the hook also drops its letters.
    pr_vars.letters = hook ? letters : nullptr;
}

int _prSetOutPos(int pos)
{
    int old = pr_vars.outPos;
    pr_vars.outPos = pos;
    return old;
}

int _prOutPos(void) { return pr_vars.outPos; }

int _prNBytes(void) { return pr_vars.nBytes; }

int _prGetSign(int negative, uint32_t flags)
{
    if (negative)
        return '-';
    if (flags & PR_PLUS)
        return '+';
    if (flags & PR_BLANK)
        return ' ';
    return 0;
}

int _prNoDbl(prFldTy *field)
{
    field->text = field->buffer;
    field->buffer[0] = 0;
    field->length = 0;
    return kFmtError;
}

prFmtFncTy prDblSet(prFmtFncTy fn)
{
    prFmtFncTy old = pr_vars.dbl;
    // Null puts back _prNoDbl; the previous printer is returned so the caller can restore it.
    pr_vars.dbl = fn ? fn : _prNoDbl;
    return old;
}

void prFldZeros(int pos, int count)
{
    // Meant for the double printer during its conversion; the engine clears it after the field is
    // output.
    pr_vars.zeroPos = pos;
    pr_vars.zeroCnt = count;
}

void vaInit(va_list args) { va_cur = args; }

va_list vaArgP(void) { return va_cur; }

uint32_t vaNextArg(uint32_t mode)
{
    // Without a list every read fails with kEndOfData and yields 0.
    if (!va_cur) {
        exc_vars.code = kEndOfData;
        return 0;
    }
    char *ptr;
    // Plain values are read from the slot itself; with N, & or ^ the slot holds a pointer and is
    // passed over at once.
    bool inSlot = !(mode & (PR_PTR | PR_REF | PR_FUNC));
    if (inSlot) {
        ptr = va_cur;
    } else {
        memcpy(&ptr, va_cur, 4);
        va_cur += 4;
    }
    uint32_t v;
    // With PR_ADDR the address itself is returned: the slot's own address for plain values, or the
    // pointer read from the slot.
    if (mode & PR_ADDR) {
        v = (uint32_t)ptr;
    } else if (!ptr) {
        exc_vars.code = kNullPtr;
        v = 0;
    } else if (mode & PR_FUNC) {
        v = codePtr(ptr) ? ((uint32_t(*)(void))ptr)() : 0;
    } else {
        switch (mode & PR_SIZE) {
        case 1: v = *(uint8_t *)ptr; break;
        case 2: {
            uint16_t h;
            memcpy(&h, ptr, 2);
            // Two-byte values are sign-extended unless PR_UNSIGNED is set.
            v = mode & PR_UNSIGNED ? h : (uint32_t)(int32_t)(int16_t)h;
            break;
        }
        default: memcpy(&v, ptr, 4); break;
        }
    }
    if (inSlot)
        va_cur += mode & 8 ? 8 : 4;
    return v;
}

char *_strFromWo32(char *end, uint32_t value, uint32_t radix, uint32_t flags)
{
    return fromWo(end, value, false, radix, flags);
}

char *_strFromWo64(char *end, const uint64_t *value, uint32_t radix, uint32_t flags)
{
    return fromWo(end, *value, true, radix, flags);
}
