/* C strings: copies, case, tabs, stripping, folded comparison, splitting. */
#include "runtime/str/str.h"
#include "runtime/exc/err.h"
#include "runtime/str/str_internal.h"

#include <string.h>

// Fields in strVarsTy order: no cursors, unCh -1 for no pushed-back character, an empty shared
// buffer, and zero set to 0 after it.
strVarsTy _str_vars = {nullptr, nullptr, -1, 0, {0}, 0};

char *strBufP(void) { return _str_vars.buf; }
int strBufMaxLen(void) { return STR_BUF_LEN; }

namespace {

typedef unsigned char uch;

/* Copy through a 256-entry table that keeps 0 at 0. */
char *copyMap(char *dst, const char *src, const uint8_t *t) {
    // Every source byte, the terminator included, is written as its table entry, and the loop ends
    // at the first 0 written; a NULL src writes only t[0].
    if (!dst) return nullptr;
    uch *d = (uch *)dst;
    const uch *s = (const uch *)(src ? src : "");
    while ((*d++ = t[*s++])) {
    }
    return dst;
}

char *mapInPlace(char *s, size_t n, const uint8_t *t) {
    if (!s) return s;
    for (uch *p = (uch *)s; n && *p; p++, n--) *p = t[*p];
    return s;
}

/* Word-at-a-time scanning: the aligned words read may reach past the terminator
   but never past its aligned 16-byte group, so never onto another page. */
typedef uint32_t w32a __attribute__((may_alias));

// Non-zero exactly when some byte of w is 0; bits above that byte may also be set, so it tells
// whether a zero exists but not where.
inline uint32_t zeroByte(uint32_t w) { return (w - 0x01010101u) & ~w & 0x80808080u; }

/* Non-zero when a byte of w is below 0x21 (a blank or the terminator). */
inline uint32_t lowByte(uint32_t w) { return (w - 0x21212121u) & ~w & 0x80808080u; }

// Reads single bytes until p is 16-byte aligned, then tests one 16-byte group of four words per
// step, then finds the exact terminator byte by byte inside the group that holds it. With s at an
// address ending in 0xB, five single bytes come first.
__attribute__((no_sanitize_address)) size_t scanLen(const char *s) {
    const char *p = s;
    for (; (uintptr_t)p & 15; p++)
        if (!*p) return (size_t)(p - s);
    const w32a *w = (const w32a *)p;
    while (!(zeroByte(w[0]) | zeroByte(w[1]) | zeroByte(w[2]) | zeroByte(w[3]))) w += 4;
    for (p = (const char *)w; *p; p++) {
    }
    return (size_t)(p - s);
}

/* Copies src with its terminator to dst <= src (or to a block apart from it);
   returns the address of dst's terminator. */
__attribute__((no_sanitize_address)) char *copyFwd(char *dst, const char *src) {
    for (; (uintptr_t)src & 15; src++, dst++)
        if (!(*dst = *src)) return dst;
    const w32a *w = (const w32a *)src;
    // All four words are loaded before any store, and with dst <= src each store lands only on
    // bytes already read, so a left move within one string keeps its unread source intact.
    for (;; w += 4, dst += 16) {
        uint32_t a = w[0], b = w[1], c = w[2], e = w[3];
        if (zeroByte(a) | zeroByte(b) | zeroByte(c) | zeroByte(e)) break;
        memcpy(dst, &a, 4);
        memcpy(dst + 4, &b, 4);
        memcpy(dst + 8, &c, 4);
        memcpy(dst + 12, &e, 4);
    }
    for (src = (const char *)w; (*dst = *src); src++, dst++) {
    }
    return dst;
}

/* Destination of a stripping function: NULL is the shared buffer, which takes
   at most STR_BUF_LEN - 1 characters. */
char *stripDst(char *dst, size_t *cap) {
    // A caller's buffer gets no bound; stripAll takes its one-pass path only when the byte count
    // is unbounded too.
    if (dst) {
        *cap = (size_t)-1;
        return dst;
    }
    *cap = STR_BUF_LEN - 1;
    return _str_vars.buf;
}

} // namespace

/* ---- copies ---- */

char *strCopy(char *dst, const char *src) {
    if (!dst) return nullptr;
    if (!src) return *dst = 0, dst;
    if (dst <= src) return copyFwd(dst, src);   /* a left move copies forward safely */
    size_t n = scanLen(src);
    // dst starts inside the source or on its terminator, where a forward copy would overwrite
    // unread bytes. For "abcdef" at 100 and dst 102: 102 <= 106, so memmove moves 7 bytes and 108
    // is returned.
    if (dst <= src + n) return (char *)memmove(dst, src, n + 1) + n;
    return copyFwd(dst, src);                   /* apart: forward again */
}

char *strCopyLow(char *dst, const char *src) { return copyMap(dst, src, ch_dos_low_tbl); }
char *strCopyUp(char *dst, const char *src) { return copyMap(dst, src, ch_dos_up_tbl); }
char *strCopyDos(char *dst, const char *src) { return copyMap(dst, src, ch_win_dos_tbl); }
char *strCopyWin(char *dst, const char *src) { return copyMap(dst, src, ch_dos_win_tbl); }

char *strCopyUpLow(char *dst, const char *src) {
    if (!dst) return nullptr;
    uch *d = (uch *)dst;
    // The byte function does not map the terminator, so it is written separately; a NULL src gives
    // an empty string.
    for (const uch *s = (const uch *)(src ? src : ""); *s; s++) *d++ = (uch)mbChToUpLow(*s);
    *d = 0;
    return dst;
}

char *strCpyFromWStr(char *dst, const uint16_t *wsrc) {
    if (!dst) return nullptr;
    char *d = dst;
    // Only each unit's low byte is kept, so 0x0441 becomes 0x41.
    if (wsrc)
        while (*wsrc) *d++ = (char)*wsrc++;
    *d = 0;
    return dst;
}

char *strNCpyFromWStr(char *dst, const uint16_t *wsrc, size_t n) {
    if (!dst) return nullptr;
    size_t i = 0;
    // Exactly n bytes are written: the source, then zeros. A source of n or more units leaves no
    // terminator.
    if (wsrc)
        for (; i < n && wsrc[i]; i++) dst[i] = (char)wsrc[i];
    if (i < n) memset(dst + i, 0, n - i);
    return dst;
}

uint16_t *wstrCpy(uint16_t *wdst, const uint16_t *wsrc) {
    if (!wdst) return nullptr;
    size_t n = (size_t)wstrLen(wsrc);
    if (n) memmove(wdst, wsrc, n * 2);
    wdst[n] = 0;
    return wdst;
}

uint16_t *wstrCpyFromStr(uint16_t *wdst, const char *src) {
    if (!wdst) return nullptr;
    uint16_t *d = wdst;
    if (src)
        for (const uch *s = (const uch *)src; *s; s++) *d++ = *s;
    *d = 0;
    return wdst;
}

uint16_t *wstrNCpy(uint16_t *wdst, const uint16_t *wsrc, size_t n) {
    if (!wdst) return nullptr;
    size_t i = 0;
    if (wsrc)
        for (; i < n && wsrc[i]; i++) wdst[i] = wsrc[i];
    for (; i < n; i++) wdst[i] = 0;
    return wdst;
}

uint16_t *wstrNCpyFromStr(uint16_t *wdst, const char *src, size_t n) {
    if (!wdst) return nullptr;
    size_t i = 0;
    if (src)
        for (; i < n && src[i]; i++) wdst[i] = (uch)src[i];
    for (; i < n; i++) wdst[i] = 0;
    return wdst;
}

int wstrLen(const uint16_t *ws) {
    if (!ws) return 0;
    const uint16_t *p = ws;
    while (*p) p++;
    return (int)(p - ws);
}

/* ---- case and length ---- */

char *strToLow(char *s) { return mapInPlace(s, (size_t)-1, ch_dos_low_tbl); }
char *strToUp(char *s) { return mapInPlace(s, (size_t)-1, ch_dos_up_tbl); }
char *strNToLow(char *s, size_t n) { return mapInPlace(s, n, ch_dos_low_tbl); }
char *strNToUp(char *s, size_t n) { return mapInPlace(s, n, ch_dos_up_tbl); }

int strLength(const char *s) { return s ? (int)strlen(s) : 0; }
int strKeyLen(const char *s) { return strLength(s) + 1; }

/* ---- tabs ---- */

int strCalcTab(const char *s, int n) {
    if (!s) return 0;
    int col = 0;
    // A tab moves to the next multiple of n and any other byte takes one column: "ab\tc" with n 4
    // gives 2, then 4 - 2 % 4 = 2 more, then 1, total 5. With n <= 0 a tab counts as 1.
    for (; *s; s++) col += *s == '\t' && n > 0 ? n - col % n : 1;
    return col;
}

char *strDeTab(char *dst, const char *src, int n) {
    return strNDeTab(dst, src, n, 0x7FFFFFFF);
}

char *strNDeTab(char *dst, const char *src, int n, int size) {
    // size counts the terminator, so at most size - 1 characters are written; below 1 nothing is
    // written at all.
    if (!dst || size < 1) return dst;
    if (n < 1) n = 1;
    size_t w = 0, max = (size_t)size - 1;
    const char *s = src ? src : "";
    while (*s) {
        const char *t = strchrnul(s, '\t');
        size_t k = (size_t)(t - s);
        if (k > max - w) {
            memcpy(dst + w, s, max - w);
            w = max;
            break;
        }
        memcpy(dst + w, s, k);
        w += k, s = t;
        if (!*s) break;
        // A tab whose blanks would reach or pass max is dropped along with everything after it:
        // "x\ty" with n 8 and size 9 gives max 8, w 1 and b 7 >= 7, leaving "x".
        size_t b = (size_t)n - w % (size_t)n;
        if (b >= max - w) break;    /* the blanks would reach the limit */
        memset(dst + w, ' ', b);
        w += b, s++;
    }
    dst[w] = 0;
    return dst + w;
}

char *strEnTab(char *s, int n) {
    if (!s || n < 1) return s;
    char *r = s, *w = s;
    int col = 0, pending = 0;
    for (;; r++) {
        char c = *r;
        if (c == ' ') {
            pending++;
            // A run of blanks that reaches a stop becomes one tab if it holds two or more blanks,
            // otherwise it stays one blank. In "x   y" with n 4 the blanks reach column 4 with
            // pending 3, giving "x\ty".
            if (++col % n == 0) {
                *w++ = pending > 1 ? '\t' : ' ';
                pending = 0;
            }
        } else if (c == '\t') {
            // Blanks just before a tab are absorbed by it; col restarts at 0, which is a multiple
            // of n.
            pending = 0;
            col = 0;
            *w++ = c;
        } else {
            // Any other byte, the terminator included, first writes the pending blanks back, so "a
            // " keeps its blank.
            for (; pending; pending--) *w++ = ' ';
            *w++ = c;
            col++;
            if (!c) break;
        }
    }
    return s;
}

/* ---- stripping ---- */

char *strStripBeg(const char *s) {
    if (!s) return nullptr;
    while (chBlank((uch)*s)) s++;
    return (char *)s;
}

char *strSkipToSpace(const char *s) {
    if (!s) return nullptr;
    while (*s && !chBlank((uch)*s)) s++;
    return (char *)s;
}

char *strStripEnd(char *s) {
    if (!s) return nullptr;
    size_t n = strlen(s);
    while (n && chBlank((uch)s[n - 1])) n--;
    s[n] = 0;
    return s;
}

namespace {

// The terminator goes at most at cap, so the shared buffer holds at most 259 characters. memmove
// is used because b may lie inside dst.
char *copyCut(char *dst, size_t cap, const char *b, size_t len) {
    if (len > cap) len = cap;
    memmove(dst, b, len);
    dst[len] = 0;
    return dst;
}

/* A run of blanks that strStripAll collapses starts with one of these. */
struct RunTbl { bool v[256]; };
// Only space, tab, LF and CR open a run. Other blanks such as 0x01 stay as text unless they follow
// a run, in which case they are skipped with it.
constexpr RunTbl kRunStart = [] {
    RunTbl t{};
    t.v[' '] = t.v['\t'] = t.v['\n'] = t.v['\r'] = true;
    return t;
}();

/* The run starts and the terminator. */
constexpr RunTbl kRunStop = [] {
    RunTbl t = kRunStart;
    t.v[0] = true;
    return t;
}();

/* strStripAll over at most n bytes of src, writing at most cap characters; dst
   may be src (the output never overtakes the input). */
__attribute__((no_sanitize_address)) char *stripAll(char *dst, size_t cap, const char *src, size_t n) {
    const uch *s = (const uch *)(src ? src : "");
    if (n == (size_t)-1 && cap == (size_t)-1) {
        /* no bound: one pass, no length first */
        uch *d = (uch *)dst, *d0 = d;
        while (chBlank(*s)) s++;
        for (;;) {
            uch c;
            for (;;) {
                /* whole aligned words holding no character below 0x21 */
                if (!((uintptr_t)s & 3)) {
                    // An aligned word with every byte at 0x21 or above holds no run start and no
                    // terminator, so it is copied whole; other low bytes go to the single-byte
                    // test.
                    uint32_t w;
                    while (!lowByte(w = *(const w32a *)s)) memcpy(d, &w, 4), d += 4, s += 4;
                }
                if (kRunStop.v[c = *s]) break;
                *d++ = c, s++;
            }
            if (!c) break;
            while (chBlank(*s)) s++;
            if (!*s) break;
            // One blank replaces the run, except before ')' or ',' or after '('. " a  b\t( c ) ,"
            // gives "a b (c),"; d > d0 keeps the look-back inside dst.
            if (*s != ')' && *s != ',' && !(d > d0 && d[-1] == '(')) *d++ = ' ';
        }
        *d = 0;
        return dst;
    }
    size_t len = n == (size_t)-1 ? strlen((const char *)s) : strnlen((const char *)s, n);
    size_t i = 0, w = 0;
    while (i < len && chBlank(s[i])) i++;
    while (i < len) {
        uch *d = (uch *)dst;
        // When the remaining room covers the remaining input, bytes are copied without a per-byte
        // check. Otherwise bytes past cap are dropped while the scan goes on.
        if (cap - w >= len - i) {
            for (; i < len && !kRunStart.v[s[i]]; i++) d[w++] = s[i];
        } else {
            for (; i < len && !kRunStart.v[s[i]]; i++)
                if (w < cap) d[w++] = s[i];
        }
        while (i < len && chBlank(s[i])) i++;
        if (i == len) break;
        if (s[i] != ')' && s[i] != ',' && !(w && dst[w - 1] == '(') && w < cap) dst[w++] = ' ';
    }
    dst[w] = 0;
    return dst;
}

} // namespace

char *strStrip(char *dst, const char *src) {
    size_t cap;
    dst = stripDst(dst, &cap);
    // Leading blanks are skipped in place and trailing ones by shortening len, so src is never
    // written.
    const char *b = strStripBeg(src ? src : "");
    size_t len = strlen(b);
    while (len && chBlank((uch)b[len - 1])) len--;
    return copyCut(dst, cap, b, len);
}

char *strNStrip(char *dst, const char *src, size_t n) {
    size_t cap;
    dst = stripDst(dst, &cap);
    if (!src) n = 0;
    size_t i = 0;
    while (i < n && chBlank((uch)src[i])) i++;
    // Exactly n bytes are examined whatever terminators they hold. Leading skipping stops at a
    // NUL, which is not blank, but trailing trimming uses <= 0x20 and drops NULs too. So " \0ab"
    // with n 4 gives the three bytes "\0ab".
    size_t j = n;
    while (j > i && (uch)src[j - 1] <= 0x20) j--;
    return copyCut(dst, cap, src + i, j - i);
}

char *strStripAll(char *dst, const char *src) {
    size_t cap;
    dst = stripDst(dst, &cap);
    return stripAll(dst, cap, src, (size_t)-1);
}

char *strNStripAll(char *dst, const char *src, size_t n) {
    size_t cap;
    dst = stripDst(dst, &cap);
    return stripAll(dst, cap, src, n);
}

int strCenter(char *s, const char *src, int width) {
    size_t cap;
    // strStrip turns a NULL s into the shared buffer, so whether s was NULL is recorded first to
    // fetch the right capacity afterwards.
    bool shared = !s;
    s = strStrip(s, src);
    stripDst(shared ? nullptr : s, &cap);
    int len = (int)strlen(s);
    if (len + 1 >= width) return ERR_STR_TOO_LONG;
    // Only leading blanks are added: "ab" with width 7 gives (7 - 2 - 1) / 2 = 2. On
    // ERR_STR_TOO_LONG the stripped text is left unpadded.
    int pad = (width - len - 1) / 2;
    if ((size_t)(pad + len) > cap) pad = (int)cap - len;
    memmove(s + pad, s, (size_t)len + 1);
    memset(s, ' ', (size_t)pad);
    return pad;
}

/* ---- comparison ---- */

int strTblIEq(const char *a, const char *b) {
    if (!a || !b) return 0;
    // The table is read on every call, so replacing str_glob.lowTbl changes the folding at once.
    const uint8_t *t = str_glob.lowTbl;
    const uch *x = (const uch *)a, *y = (const uch *)b;
    for (;; x++, y++) {
        uch c = *x;
        if (t[c] != t[*y]) return 0;
        if (!c) return 1;
    }
}

int strTblNIEq(const char *a, const char *b, int n) {
    if (n <= 0) return 1;
    if (!a || !b) return 0;
    const uint8_t *t = str_glob.lowTbl;
    const uch *x = (const uch *)a, *y = (const uch *)b;
    for (int i = 0; i < n; i++) {
        if (x[i] != y[i] && t[x[i]] != t[y[i]]) return 0;
        if (!x[i] || !y[i]) return 1;    /* equal up to a terminator */
    }
    return 1;
}

int strTblStdIEq(const char *std, const char *s) {
    if (!std || !s) return 0;
    const uint8_t *t = str_glob.lowTbl;
    for (const uch *x = (const uch *)std, *y = (const uch *)s;; x++, y++) {
        // Only s is folded, so std must already be in folded form: "ABC" does not match "abc".
        if (*x != t[*y]) return 0;
        if (!*x || !*y) return 1;
    }
}

/* ---- building and splitting ---- */

char *strInsStr(char *buf, const char *s) {
    if (!buf || !s) return buf;
    size_t k = strlen(s);
    memmove(buf + k, buf, strlen(buf) + 1);
    memmove(buf, s, k);
    return buf;
}

char *strFill(char *p, int n, int c) {
    if (!p) return nullptr;
    if (n < 0) n = 0;
    memset(p, c, (size_t)n);
    p[n] = 0;
    return p + n;
}

char *strSep(char **pcur, const char *seps) {
    if (!pcur || !*pcur) return nullptr;
    char *tok = *pcur, *e = tok + strcspn(tok, seps ? seps : "");
    // A separator found becomes NUL and the cursor moves past it. When none is found the cursor
    // becomes NULL, so the next call returns NULL. Adjacent separators give empty tokens: ";x;;"
    // yields "", "x", "", "".
    if (*e) {
        *e = 0;
        *pcur = e + 1;
    } else {
        *pcur = nullptr;
    }
    return tok;
}

char *strCpySep(char *dst, char **pcur, const char *seps) {
    if (!dst) return nullptr;
    if (!pcur || !*pcur) {
        *dst = 0;
        return dst;
    }
    const char *s = *pcur;
    size_t k = strcspn(s, seps ? seps : "");
    // Unlike strSep, the separator is copied along with the token and the source is left
    // unchanged: "key=val;rest" with "=;" yields "key=", "val;", "rest".
    if (s[k]) {
        memmove(dst, s, k + 1);
        dst[k + 1] = 0;
        *pcur += k + 1;
    } else {
        memmove(dst, s, k + 1);
        *pcur = nullptr;
    }
    return dst;
}
