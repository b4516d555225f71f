/*
 * Searches and rewrites byte strings. Range scanners walk [p, end) and return the first position
 * that passes a test, or NULL; string searches run to the terminator and give NULL or -1 when
 * nothing is found. strMatch applies a wildcard pattern, strmRplStrAll and strRplStr copy a source
 * with a search text replaced, and strLitStr reads a quoted literal, handing each backslash escape
 * to strEscCh. Class and case lookups use the shared tables str_glob.cls and str_glob.lowTbl, and
 * problems are reported through the _exc functions, after which the code continues.
 */
#include "runtime/str/srch.h"
#include "runtime/str/ch.h"
#include "runtime/mem/mem.h"
#include "runtime/exc/exc.h"

#include <string.h>

typedef unsigned char uch;

static inline int isDig(uch c) { return str_glob.cls[c] & CH_DIG; }
static inline int isUp866(uch c) { return str_glob.cls[c] & CH_UP; }
static inline int isHex(uch c) { return str_glob.cls[c] & CH_HEX; }
// Only meant for a byte isHex accepted; | 0x20 folds 'F' to 'f', giving 15.
static inline int hexVal(uch c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
// Without the NUL check, strchr would find the set's terminator, making NUL a member of every set.
static inline int inSet(const char *set, uch c) { return c && strchr(set, c) != NULL; }

/* ---- range scanners ---- */

char *strmChBegP(const char *p, const char *end, int c)
{
    if (!p)
        return NULL;
    for (; p < end; p++)
        if (*p == (char)c)
            return (char *)p;
    return NULL;
}

char *strmChEndP(const char *p, const char *end, int c)
{
    if (!p)
        return NULL;
    for (; p < end; p++)
        if (*p != (char)c)
            return (char *)p;
    return NULL;
}

char *strmChsBegP(const char *p, const char *end, const char *set)
{
    if (!p || !set || !*set)
        return NULL;
    for (; p < end; p++)
        if (inSet(set, (uch)*p))
            return (char *)p;
    return NULL;
}

char *strmChsEndP(const char *p, const char *end, const char *set)
{
    if (!p || p >= end)
        return NULL;
    if (!set || !*set)
        return (char *)p;
    for (; p < end; p++)
        if (!inSet(set, (uch)*p))
            return (char *)p;
    return NULL;
}

char *strmNumBegP(const char *p, const char *end)
{
    if (!p)
        return NULL;
    for (; p < end && *p; p++)
        if (isDig((uch)*p))
            return (char *)p;
    return NULL;
}

char *strmNumEndP(const char *p, const char *end)
{
    if (!p)
        return NULL;
    for (; p < end; p++)
        if (!isDig((uch)*p))
            return (char *)p;
    return NULL;
}

char *strmWordBegP(const char *p, const char *end)
{
    if (!p)
        return NULL;
    for (; p < end; p++)
        if ((uch)*p > 0x20)
            return (char *)p;
    return NULL;
}

char *strmWordEndP(const char *p, const char *end)
{
    if (!p)
        return NULL;
    // A NUL ends the scan with NULL, so a word that runs to the terminator has no reported end.
    for (; p < end && *p; p++)
        if ((uch)*p <= 0x20)
            return (char *)p;
    return NULL;
}

char *strmStrBegP(const char *p, const char *end, const char *s)
{
    if (!p || !s || p > end)
        return NULL;
    size_t n = strlen(s);
    if (n > (size_t)(end - p) || (n == 0 && p == end))
        return NULL;
    // Starts are tried up to end - n: a 6-byte range and a 3-byte s try offsets 0 to 3.
    for (const char *last = end - n; p <= last; p++)
        if (memcmp(p, s, n) == 0)
            return (char *)p;
    return NULL;
}

char *strmStrEndP(const char *p, const char *end, const char *s)
{
    char *b = strmStrBegP(p, end, s);
    return b ? b + strlen(s) : NULL;
}

/* ---- searches in strings ---- */

char *strRPBrk(const char *s, const char *set)
{
    if (!s || !*s || !set)
        return NULL;
    const char *hit = NULL;
    for (; *s; s++)
        if (inSet(set, (uch)*s))
            hit = s;
    return (char *)hit;
}

int strUpChPos(const char *s)
{
    for (int i = 0; s[i]; i++)
        if (isUp866((uch)s[i]))
            return i;
    return -1;
}

int strDigUpChPos(const char *s)
{
    for (int i = 0; s[i]; i++)
        if (isDig((uch)s[i]) || isUp866((uch)s[i]))
            return i;
    return -1;
}

int strNotChPos(const char *s, int c)
{
    for (int i = 0; s[i]; i++)
        if (s[i] != (char)c)
            return i;
    return -1;
}

int strDiffPos(const char *a, const char *b)
{
    // The bytes are compared before the terminator test, so "ab" and "abc" differ at 2; equal
    // strings give -1.
    for (int i = 0;; i++) {
        if (a[i] != b[i])
            return i;
        if (!a[i])
            return -1;
    }
}

/* ---- matching ---- */

/* Greedy with one back-tracking point: the last '*' seen absorbs one more
   character whenever the rest fails, which finds a match whenever the
   recursive definition does, in O(|pattern| * |s|). */
int strMatch(const char *pattern, const char *s)
{
    const uch *p = (const uch *)pattern, *t = (const uch *)s;
    const uch *starP = NULL, *starT = NULL;
    while (*t) {
        if (*p == '*') {
            // A run of stars collapses into one; starP marks the pattern after it, and starT marks
            // how far the star has absorbed text, initially nothing.
            while (*p == '*')
                p++;
            starP = p;
            starT = t;
            continue;
        }
        if (*p == '?') {
            p++;
            t++;
            continue;
        }
        if (*p) {
            uch c = *p;
            int len = 1;
            // A backslash quotes the next byte; a trailing backslash is matched as a literal one.
            if (c == '\\' && p[1]) {
                c = p[1];
                len = 2;
            }
            if (c == *t) {
                p += len;
                t++;
                continue;
            }
        }
        // A mismatch, or a pattern that is used up with text left, fails unless a star was seen.
        if (!starP)
            return 0;
        // The star absorbs one more byte and the rest is retried: "a*c" against "abcd" retries at
        // "cd", "d" and "" before failing.
        p = starP;
        t = ++starT;
    }
    while (*p == '*')
        p++;
    return *p == 0;
}

/* ---- replacement ---- */

int strmRplStrAll(char *out, const char *p, const char *end, const char *find, const char *repl)
{
    size_t fl = strlen(find), rl = repl ? strlen(repl) : 0;
    int done = 0;
    char *o = out;
    // A NULL p or an empty find copies nothing and returns ERR_OUT_OF_RANGE with out empty; find
    // itself must not be NULL.
    if (p && fl)
        while (p < end) {
            // Matches are taken left to right without overlap, and the length check keeps memcmp
            // inside the range: "aaa" with "aa" replaced by "b" gives "ba".
            if ((size_t)(end - p) >= fl && memcmp(p, find, fl) == 0) {
                if (rl)
                    memcpy(o, repl, rl);
                o += rl;
                p += fl;
                done = 1;
            } else
                *o++ = *p++;
        }
    *o = 0;
    return done ? 0 : ERR_OUT_OF_RANGE;
}

static const char kDefDelims[] = " ,.\t!\"()[]{}<>:;'=-+/*#&^~|";

int strRplStr(char *out, int size, const char *src, const char *find, const char *repl, int flags,
              const char *delims)
{
    if (size <= 0)
        return ERR_BUF_TOO_SMALL;
    out[0] = 0;
    if (!repl)
        repl = "";
    if (!delims)
        delims = kDefDelims;
    if (!src || !*src)
        return ERR_OUT_OF_RANGE;
    const uch *fold = (flags & STR_RPL_FOLD) ? str_glob.lowTbl : NULL;
    const size_t fl = find ? strlen(find) : 0, rl = strlen(repl);
    const size_t lim = (size_t)size - 1;
    size_t o = 0, i = 0, n = strlen(src);
    int done = 0;
    while (i < n) {
        int hit = 0;
        // A match is tried only for a non-empty find, only before the first replacement unless
        // STR_RPL_ALL is set, and only where enough source is left.
        if (fl && (!done || (flags & STR_RPL_ALL)) && n - i >= fl) {
            int start = 1;
            // A word starts at the beginning, after a delimiter, or at a delimiter that find
            // begins with: ",y" in "x,,y" is tried at index 1 and matched at 2.
            if (flags & STR_RPL_WORD)
                start = i == 0 || inSet(delims, (uch)src[i - 1]) ||
                        (inSet(delims, (uch)src[i]) && src[i] == find[0]);
            if (start) {
                size_t k = 0;
                if (fold)
                    while (k < fl && fold[(uch)src[i + k]] == fold[(uch)find[k]])
                        k++;
                else
                    while (k < fl && src[i + k] == find[k])
                        k++;
                hit = k == fl;
                // A word must end at a delimiter or at the end of src, so the "cat" of "cats" is
                // skipped.
                if (hit && (flags & STR_RPL_WORD) && i + fl < n)
                    hit = inSet(delims, (uch)src[i + fl]);
            }
        }
        if (hit) {
            // Running out of room returns ERR_BUF_TOO_SMALL and keeps the text written so far:
            // size 5 and "a-a-a" stop at "b-b-".
            if (o + rl > lim) {
                out[o] = 0;
                return ERR_BUF_TOO_SMALL;
            }
            memcpy(out + o, repl, rl);
            o += rl;
            i += fl;
            done = 1;
        } else {
            if (o + 1 > lim) {
                out[o] = 0;
                return ERR_BUF_TOO_SMALL;
            }
            out[o++] = src[i++];
        }
    }
    out[o] = 0;
    return done ? (int)o : ERR_OUT_OF_RANGE;
}

/* ---- quoted literals ---- */

int strEscCh(char **cur, int quote)
{
    const uch *p = (const uch *)*cur;
    uch c = *p;
    // Reads up to three digits; a value above 255 warns and keeps the low 8 bits, so "777" (511)
    // gives 0xFF.
    if (c >= '0' && c <= '7') {
        unsigned v = 0;
        for (int k = 0; k < 3 && *p >= '0' && *p <= '7'; k++)
            v = v * 8 + (*p++ - '0');
        if (v > 255)
            _excWarnStr("Overflow in octal escape sequence");
        *cur = (char *)p;
        return (int)(v & 0xFF);
    }
    // kSimpleVal runs parallel to kSimple; the NUL test keeps strchr off the terminator.
    static const char kSimple[] = "abfnrtv";
    static const uch kSimpleVal[] = {7, 8, 12, 10, 13, 9, 11};
    if (c && strchr(kSimple, c)) {
        *cur = (char *)p + 1;
        return kSimpleVal[strchr(kSimple, c) - kSimple];
    }
    // Reads any number of digits; overflow is flagged above 255, or before a shift would lose the
    // top nibble, and the low 8 bits are kept: "x141" gives 0x41.
    if (c == 'x') {
        p++;
        if (isHex(*p)) {
            uint32_t v = 0;
            int over = 0;
            for (; isHex(*p); p++) {
                if (v & 0xF0000000u)
                    over = 1;
                v = (v << 4) | (uint32_t)hexVal(*p);
                if (v > 255)
                    over = 1;
            }
            if (over)
                _excWarnStr("Overflow in hexadecimal escape sequence");
            *cur = (char *)p;
            return (int)(v & 0xFF);
        }
        *cur = (char *)p;
        if (*p < 0x20 || *p == 0x7F) {
            _excFatalStr("Bad hexadecimal escape sequence");
            return 255;
        }
        // Any other byte is consumed with the escape, except the closing quote, which the literal
        // reader still needs.
        if (*p != (uch)quote)
            *cur = (char *)p + 1;
        _excFatalStr("Bad hexadecimal escape sequence `\\x%c'", *p);
        return 0;
    }
    if (c == '"' || c == '\'' || c == '?' || c == '\\') {
        *cur = (char *)p + 1;
        return c;
    }
    // An unknown escape is consumed and returns its own byte, and the warning shows the byte only
    // when it is printable.
    if (c)
        *cur = (char *)p + 1;   /* a NUL is never passed */
    if (c >= 0x20 && c <= 0x7E)
        _excWarnStr("unrecognized character escape sequence `\\%c'", c);
    else
        _excWarnStr("unrecognized character escape sequence\n");
    return c;
}

static inline int isLitSp(uch c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

char *strLitStr(char *buf, char **pcur, int quote, int concat)
{
    const uch q = (uch)quote;
    char *p = *pcur;
    char *out = buf;
    size_t cap = 0, len = 0;
    // A caller's buf has no size and must hold the whole literal; otherwise a 128-byte block is
    // allocated and grows by 16.
    if (!out) {
        cap = 128;
        out = (char *)_memAlloc(cap);
        if (!out) {
            _excRaise(ERR_NO_MEM);
            return NULL;
        }
    }
    int closed = 0;
    for (;;) {
        uch c = (uch)*p;
        // A NUL or line feed ends an unclosed literal, with *pcur left on it.
        if (c == 0 || c == '\n')
            break;
        // After the quote, blanks are skipped; with concat, a quote there continues the text, so
        // "ab" "cd" gives "abcd", and otherwise *pcur stays after the blanks.
        if (c == q) {
            p++;
            while (isLitSp((uch)*p))
                p++;
            if (concat && (uch)*p == q) {
                p++;
                continue;
            }
            closed = 1;
            break;
        }
        int ch;
        if (c == '\\') {
            if (p[1] == 0 || p[1] == '\n') {
                p++;
                break;
            }
            p++;
            ch = strEscCh(&p, quote);
        } else {
            ch = c;
            p++;
        }
        // Keeps room for this byte and the terminator: after 127 bytes the 128-byte block grows to
        // 144.
        if (!buf && cap - len < 2) {
            char *grown = (char *)_memReAlloc(out, cap + 16);
            if (!grown) {
                _memFree(out);
                *pcur = p;
                _excRaise(ERR_NO_MEM);
                return NULL;
            }
            out = grown;
            cap += 16;
        }
        out[len++] = (char)ch;
    }
    out[len] = 0;
    *pcur = p;
    if (!buf) {
        char *fit = (char *)_memReAlloc(out, len + 1);
        if (fit)
            out = fit;
    }
    if (!closed)
        _excWarnStr("missing closing quote '%c'\n", quote);
    else if (q == '\'') {
        if (len > 2)
            _excWarnStr("excess characters in multibyte character literal `%s' ignored", out);
        else if (len < 2)
            _excWarnStr("missing '");
    }
    return out;
}
