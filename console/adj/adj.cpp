/* Hyphenation and justification: the rule matcher, the choice of the cut, the
   widening of gaps and the paragraph engine that joins pieces into lines. */
#include "console/adj/adj.h"
#include "console/adj/adj_internal.h"
#include "runtime/exc/exc.h"
#include "runtime/mem/mem.h"
#include "runtime/str/ch.h"
#include "runtime/str/str.h"

#include <string.h>

// Defaults: '`' as the quote, '_' as the hard space, and hyphenation, compression and rejoining
// on, with code page 866 because ADJ_CP1251 is clear.
adjGlobTy adj_glob = {'`', '_', {0, 0}, ADJ_HYPHENATE | ADJ_COMPRESS | ADJ_REJOIN};

// 1 selects the 1251 tables and 0 the 866 ones; every class, rule and prefix lookup goes through
// this.
static int page(void) { return adj_glob.flags & ADJ_CP1251 ? 1 : 0; }
static uint8_t cls(int ch) { return adjClasses(page())[(unsigned char)ch]; }
// The nonzero test keeps the terminator from ever counting as a quote or a hard space.
static bool isQuote(int ch) { return ch && (unsigned char)ch == adj_glob.quote; }
static bool isHard(int ch) { return ch && (unsigned char)ch == adj_glob.hardSpace; }
/* A delimiter that ends a word: the hard space never does. */
static bool isWordDel(int ch) { return (cls(ch) & ADJ_C_DEL) && !isHard(ch); }
static bool isLetter(int ch) { return chIsLat((unsigned char)ch) || (cls(ch) & ADJ_C_CYR); }
static int lower(int ch) { return page() ? _chWinToLow((unsigned char)ch) : _chDosToLow((unsigned char)ch); }

int _adjIsVow(int ch) { return (cls(ch) & ADJ_C_VOW) != 0; }
int _adjIsDel(int ch) { return (cls(ch) & ADJ_C_DEL) != 0; }

// One leading blank is skipped, so a piece such as " ," also counts as not-first; empty text is
// never not-first.
int _adjIsNotFirst(const char *text)
{
    if (*text == ' ')
        text++;
    return *text && (cls(*text) & ADJ_C_NOT_FIRST) != 0;
}

/* ---- rules ---- */

enum Cls { K_L, K_V, K_D, K_C };

// Latin is tested first, so Latin letters are never vowels here; the terminator counts as a
// delimiter, and any other byte that is neither vowel nor delimiter is class C.
static Cls classOf(int ch)
{
    if (!ch)
        return K_D;
    if (chIsLat((unsigned char)ch))
        return K_L;
    if (_adjIsVow(ch))
        return K_V;
    if (_adjIsDel(ch))
        return K_D;
    return K_C;
}

/* Up to four characters on one side of a break, outwards; past the text, or past
   the first delimiter when stopAtDel, a side holds only D. */
struct Side {
    int ch[4];
    Cls k[4];
};

// The left side reads text[pos-1], text[pos-2] and on back, and the right side reads text[pos] and
// onward; the right side stops at the terminator and the left side at the start. With stopAtDel
// the first delimiter is recorded and everything beyond it reads as 0, which is D. For "ab cd" at
// pos 4 the left side is c, blank, 0, 0.
static void sides(const char *text, int pos, bool stopAtDel, Side *left, Side *right)
{
    bool lstop = false, rstop = false;
    for (int i = 0; i < 4; i++) {
        int l = pos - 1 - i, r = pos + i;
        left->ch[i] = !lstop && l >= 0 ? (unsigned char)text[l] : 0;
        right->ch[i] = !rstop ? (unsigned char)text[r] : 0;
        rstop |= !right->ch[i];
        left->k[i] = classOf(left->ch[i]);
        right->k[i] = classOf(right->ch[i]);
        if (stopAtDel) {
            lstop |= left->k[i] == K_D;
            rstop |= right->k[i] == K_D;
        }
    }
}

/* One pattern element: a class letter, a set, or a literal. */
struct Elem {
    // X matches any non-delimiter; Y and Z do the same and also record the character they matched.
    char kind;                  /* 'V' 'C' 'L' 'D' 'X' 'Y' 'Z', '[' a set, 0 a literal */
    const char *set;            /* the set's text after '[' */
    int lit;
};

// Turns the pattern text [p, end) into at most max elements and returns how many it made. A set
// keeps a pointer just past '[', skips escaped characters while looking for ']', then steps past
// the ']'. The *p test is needed because strchr also finds the terminator.
static int parse(const char *p, const char *end, Elem *e, int max)
{
    int n = 0;
    while (p < end && n < max) {
        Elem &x = e[n++];
        x = {0, nullptr, 0};
        if (*p == '[') {
            x.kind = '[';
            x.set = ++p;
            while (p < end && *p != ']')
                p += *p == '\\' ? 2 : 1;
            p++;
        } else if (strchr("VCLDXYZ", *p) && *p) {
            x.kind = *p++;
        } else {
            x.lit = (unsigned char)*p++;
        }
    }
    return n;
}

// A backslash makes the next character literal, so ']' and '\\' can be members; a ch of 0 never
// matches.
static bool inSet(const char *set, int ch)
{
    for (const char *s = set; *s && *s != ']'; s++) {
        if (*s == '\\')
            s++;
        if ((unsigned char)*s == ch && ch)
            return true;
    }
    return false;
}

/* Matches elements outwards against a side; Y and Z record their characters. */
static bool matchSide(const Elem *e, int n, const Side &s, int *y, int *z)
{
    for (int i = 0; i < n; i++) {
        int ch = i < 4 ? s.ch[i] : 0;
        Cls k = i < 4 ? s.k[i] : K_D;
        switch (e[i].kind) {
        case 'V': if (k != K_V) return false; break;
        case 'C': if (k != K_C) return false; break;
        case 'L': if (k != K_L) return false; break;
        case 'D': return k == K_D;
        case 'X': if (k == K_D) return false; break;
        case 'Y': if (k == K_D) return false; *y = ch; break;
        case 'Z': if (k == K_D) return false; *z = ch; break;
        case '[': if (!inSet(e[i].set, ch)) return false; break;
        default: if (ch != e[i].lit) return false;
        }
    }
    return true;
}

// Finds the '-' that is not inside a set; strcspn jumps to the set's ']'. The left elements are
// reversed because the pattern is written left to right while the left Side runs outwards. y and z
// start with different values, so a rule without Y and Z passes this test. In "VYZ-XV", Z takes
// the character just before the break and Y the one before it, so a doubled consonant makes y == z
// and the rule does not apply.
static bool matchRule(const char *pat, const Side &left, const Side &right)
{
    const char *brk = pat;
    while (*brk && *brk != '-')
        brk += *brk == '[' ? strcspn(brk, "]") : 1;
    Elem l[8], r[8], rev[8];
    int nl = parse(pat, brk, l, 8);
    int nr = parse(brk + 1, pat + strlen(pat), r, 8);
    for (int i = 0; i < nl; i++)
        rev[i] = l[nl - 1 - i];
    int y = -1, z = -2;
    if (!matchSide(rev, nl, left, &y, &z) || !matchSide(r, nr, right, &y, &z))
        return false;
    return y != z;
}

// Rules are tried in table order and the first match wins, so order within a table matters.
int adjRuleAt(const adjTbl *tbl, const char *text, int pos, bool stopAtDel)
{
    Side left, right;
    sides(text, pos, stopAtDel, &left, &right);
    for (int i = 0; i < tbl->n; i++)
        if (matchRule(tbl->rules[i].pat, left, right))
            return i;
    return -1;
}

// Returns the result of the first matching rule, or the table's default when none matches; 2
// allows the break and 1 forbids it.
static int decide(const adjTbl *tbl, const char *text, int pos, bool stopAtDel)
{
    int i = adjRuleAt(tbl, text, pos, stopAtDel);
    return i < 0 ? tbl->def : tbl->rules[i].res;
}

// The checks come in a fixed order: a vowel just before, just after, two before, three before.
// Sides stop at delimiters, and Latin is never a vowel, so a Latin word chooses no table.
int adjChooseTbl(const char *text, int pos)
{
    Side left, right;
    sides(text, pos, true, &left, &right);
    if (left.k[0] == K_V)
        return ADJ_T_VOW_BEFORE;
    if (right.k[0] == K_V)
        return ADJ_T_VOW_AFTER;
    if (left.k[1] == K_V)
        return ADJ_T_VOW_2;
    if (left.k[2] == K_V)
        return ADJ_T_VOW_3;
    return -1;
}

// No hyphen goes at the start or the end of text, before a character that may not begin a line
// part, or where no table applies.
int _adjIsHyphen(const char *text, int pos)
{
    if (pos <= 0 || !text[pos] || _adjIsNotFirst(text + pos))
        return 0;
    int t = adjChooseTbl(text, pos);
    return t >= 0 && decide(adjTable(page(), (adjTblId)t), text, pos, true) == 2;
}

// Sides here do not stop at delimiters, so punctuation rules such as "L -LD" can see past the
// blank.
int _adjIsBreak(const char *text, int pos)
{
    return decide(adjTable(page(), ADJ_T_PUNCT), text, pos, false) == 2;
}

/* ---- the cut ---- */

/* The longest prefix of the table that starts text and leaves more of the word. */
static const adjPrefix *findPrefix(const char *text, int len)
{
    const adjPrefix *best = nullptr;
    int bestLen = 0;
    const adjPrefix *p = adjPrefixes(page());
    for (int i = 0; i < ADJ_N_PREFIX; i++) {
        int n = (int)strlen(p[i].s);
        if (n <= bestLen || n >= len)
            continue;
        int k = 0;
        while (k < n && lower(text[k]) == (unsigned char)p[i].s[k])
            k++;
        if (k == n) {
            best = &p[i];
            bestLen = n;
        }
    }
    return best;
}

/* A hyphenation point inside the word text[ws, we) below width; -1 for none. */
static int hyphenPoint(const char *text, int ws, int we, int width)
{
    if (we - ws < 2 || !(adj_glob.flags & ADJ_HYPHENATE))
        return -1;
    /* the last allowed point: before the final run of vowels or of the others */
    int last = we - 1;
    bool v = _adjIsVow(text[last]);
    while (last > ws && (bool)_adjIsVow(text[last - 1]) == v)
        last--;
    /* a leading не is skipped for the prefix and is the last resort */
    const char *neg = adjNe(page());
    // Only a word longer than two characters can start with the negation prefix; the prefix search
    // then begins after it.
    bool ne = we - ws > 2 && lower(text[ws]) == (unsigned char)neg[0] && lower(text[ws + 1]) == (unsigned char)neg[1];
    int s = ne ? ws + 2 : ws;
    const adjPrefix *pre = findPrefix(text + s, we - s);
    int first;
    if (pre) {
        // With a prefix, first lies one past the first vowel or sign after the prefix, so the part
        // before the point always holds the whole prefix and a syllable nucleus.
        int k = s + (int)strlen(pre->s);
        while (k < we && !_adjIsVow(text[k]) && !(cls(text[k]) & ADJ_C_SIGN))
            k++;
        first = k + 1;
    } else {
        int k = ws;
        bool v0 = _adjIsVow(text[k]);
        while (k < we && (bool)_adjIsVow(text[k]) == v0)
            k++;
        first = k + 1;
    }
    // first is raised to at least ws + 1, so the word never begins with a hyphen.
    if (first <= ws)
        first = ws + 1;
    // p < width keeps the text plus the hyphen within the line, and no cut may touch a hard space.
    for (int p = last; p >= first; p--)
        if (p < width && !isHard(text[p]) && !isHard(text[p - 1]) && _adjIsHyphen(text, p))
            return p;
    // Next try is a cut right after the prefix when it fits and the next character may begin a
    // part. Flag 1 forbids this before a vowel, unless flag 2 is also set, in which case the cut
    // moves one character earlier. After that comes the prefix's fixed offset, and last of all the
    // cut after "не".
    if (pre) {
        int pp = s + (int)strlen(pre->s);
        bool ok = pp < width && pp < we && !_adjIsNotFirst(text + pp);
        if (ok && (pre->flags & 1) && _adjIsVow(text[pp])) {
            if (pre->flags & 2)
                pp--;
            else
                ok = false;
        }
        if (ok && pp > ws)
            return pp;
        if (pre->offset && s + pre->offset < width)
            return s + pre->offset;
    }
    if (ne && ws + 2 < width)
        return ws + 2;
    return -1;
}

// Each quote within reach widens w by one because quotes take no room. An odd count means the cut
// falls inside a quoted stretch, so the cut goes at the last quote. If the whole text fits, *pos
// is its length. If the character at w allows a break there, the cut is at w.
int adjHasHyphen(const char *text, int width, int *pos)
{
    /* quotes take no width */
    int w = width, quotes = 0, lastQuote = -1;
    for (int i = 0; i < w && text[i]; i++)
        if (isQuote(text[i])) {
            w++;
            quotes++;
            lastQuote = i;
        }
    if (quotes & 1) {
        *pos = lastQuote;
        return 0;
    }
    int len = (int)strnlen(text, (size_t)w + 1);
    if (len <= w) {
        *pos = len;
        return 0;
    }
    int c = (unsigned char)text[w];
    if ((isWordDel(c) || isQuote(c)) && _adjIsBreak(text, w) && !_adjIsNotFirst(text + w)) {
        *pos = w;
        return 0;
    }
    // Scanning back from w, the first quote or breakable delimiter found sets the fallback cut:
    // after a quote if the next character may begin a part, otherwise back at the previous quote;
    // at a delimiter, after it or at it.
    int fallback = -1;
    for (int i = w - 1; i >= 0; i--) {
        int ch = (unsigned char)text[i];
        if (isQuote(ch)) {
            if (!_adjIsNotFirst(text + i + 1)) {
                fallback = i + 1;
            } else {
                int j = i - 1;
                while (j >= 0 && !isQuote(text[j]))
                    j--;
                fallback = j >= 0 ? j : 0;
            }
            break;
        }
        if (isWordDel(ch)) {
            if (_adjIsBreak(text, i + 1) && !_adjIsNotFirst(text + i + 1)) {
                fallback = i + 1;
                break;
            }
            if (_adjIsBreak(text, i) && !_adjIsNotFirst(text + i)) {
                fallback = i;
                break;
            }
        }
    }
    /* the word between the fallback and the width */
    int ws = fallback < 0 ? 0 : fallback;
    while (ws < w && (isWordDel(text[ws]) || (cls(text[ws]) & ADJ_C_OPEN)))
        ws++;
    int we = ws;
    while (text[we] && !isWordDel(text[we]) && !isQuote(text[we]))
        we++;
    int p = hyphenPoint(text, ws, we, w);
    if (p > 0) {
        *pos = p;
        return 1;
    }
    // With no hyphen point the cut is the fallback, moved back over opening brackets and quotes so
    // they go to the next line with their word.
    p = fallback < 0 ? 0 : fallback;
    while (p > 0 && (cls(text[p - 1]) & ADJ_C_OPEN))
        p--;
    *pos = p;
    return 0;
}

/* ---- justification ---- */

int adjDeQuote(char *buf, int length, int start)
{
    int w = 0;
    for (int j = 0; j < length; j++) {
        char c = buf[j];
        if (j <= start) {
            if (isQuote(c))
                continue;
            if (isHard(c))
                c = ' ';
        }
        buf[w++] = c;
    }
    buf[w] = 0;
    return w;
}

/* A blank run between a and b (exclusive) that may be widened. */
static bool widenable(const char *s, int a, int b, bool plusToo)
{
    char prev = s[a - 1], next = s[b];
    if (prev == '-' || next == '-' || prev == '.' || prev == ')')
        return false;
    return plusToo || prev != '+';
}

char *adjStrAdjust(char *line, int width)
{
    // Trailing blanks are cut off in place before len is used as the line's length.
    int len = (int)strlen(line);
    while (len && line[len - 1] == ' ')
        len--;
    line[len] = 0;
    // The leading blanks and any 3-byte '@' sequences in front are skipped; they are neither
    // counted nor widened.
    int i0 = 0;
    for (;;) {
        if (line[i0] == ' ')
            i0++;
        else if (line[i0] == '@' && i0 + 3 <= len)
            i0 += 3;
        else
            break;
    }
    /* count the gaps */
    int gaps = 0, pairs = 0;
    bool inQuote = false;
    for (int i = i0; i < len; i++) {
        if (isQuote(line[i])) {
            inQuote = !inQuote;
            pairs += !inQuote;
            continue;
        }
        if (inQuote || line[i] != ' ')
            continue;
        int b = i;
        while (line[b] == ' ')
            b++;
        gaps += widenable(line, i, b, false);
        i = b - 1;
    }
    // Each quote pair adds 2 because both quotes are deleted before output; with width 20, len 16
    // and one pair, extra is 6.
    int extra = width + 2 * pairs - len;
    int i = len - 1;
    // Works from the right. A quote pair is deleted and the hard spaces inside it become blanks,
    // with the stretch skipped; hard spaces outside become blanks; each widenable run gets extra /
    // gaps blanks. With extra 7 and gaps 3 the runs from right to left get 2, 2 and 3, so the
    // leftmost gets the remainder.
    while (extra > 0 && gaps > 0 && i >= i0) {
        char c = line[i];
        if (isQuote(c)) {
            memmove(line + i, line + i + 1, (size_t)(len - i));
            len--;
            int j = i - 1;
            while (j >= i0 && !isQuote(line[j])) {
                if (isHard(line[j]))
                    line[j] = ' ';
                j--;
            }
            if (j >= i0) {
                memmove(line + j, line + j + 1, (size_t)(len - j));
                len--;
            }
            i = j - 1;
            continue;
        }
        if (isHard(c)) {
            line[i--] = ' ';
            continue;
        }
        if (c != ' ') {
            i--;
            continue;
        }
        int a = i;
        while (a > i0 && line[a - 1] == ' ')
            a--;
        // The run that starts at i0 is never widened.
        if (a > i0 && widenable(line, a, i + 1, true)) {
            int k = extra / gaps;
            memmove(line + a + k, line + a, (size_t)(len - a + 1));
            memset(line + a, ' ', (size_t)k);
            len += k;
            extra -= k;
            gaps--;
        }
        i = a - 1;
    }
    // The loop may stop early once extra or gaps run out, so the part left of i still needs its
    // quotes and hard spaces handled.
    adjDeQuote(line, len, i);
    return line;
}

/* ---- the paragraph engine ---- */

namespace {

// A growable text buffer: len bytes are in use and cap bytes are allocated.
struct Buf {
    char *p;
    int len, cap;
};

// Grows to 2 * need + 1 so repeated appends reallocate rarely; when _memReAlloc returns null, b
// keeps its old buffer and false is returned.
bool reserve(Buf &b, int need)
{
    if (need <= b.cap)
        return true;
    int cap = 2 * need + 1;
    char *p = (char *)_memReAlloc(b.p, (size_t)cap);
    if (!p)
        return false;
    b.p = p;
    b.cap = cap;
    return true;
}

/* Appends a piece after the text already in b. */
bool appendPiece(Buf &b, const char *piece)
{
    int n = (int)strlen(piece);
    // The 2 extra bytes cover the joining blank and the terminator.
    if (!reserve(b, b.len + n + 2))
        return false;
    if (b.len) {
        char last = b.p[b.len - 1];
        // With rejoining on, text ending in a letter and '-' followed by a piece that does not
        // start with a blank loses its '-' and the two are glued into one word. Otherwise a blank
        // joins them, except after '('.
        if ((adj_glob.flags & ADJ_REJOIN) && last == '-' && b.len > 1 && isLetter(b.p[b.len - 2]) &&
            *piece != ' ') {
            b.len--;
        } else if (last != '(') {
            b.p[b.len++] = ' ';
        }
    }
    // The piece's leading blanks are kept as they are, and the rest goes through strStripAll.
    if (adj_glob.flags & (ADJ_COMPRESS | ADJ_REJOIN)) {
        int lead = 0;
        while (piece[lead] == ' ')
            lead++;
        memset(b.p + b.len, ' ', (size_t)lead);
        b.len += lead;
        strStripAll(b.p + b.len, piece + lead);
        b.len += (int)strlen(b.p + b.len);
    } else {
        memcpy(b.p + b.len, piece, (size_t)n + 1);
        b.len += n;
    }
    b.p[b.len] = 0;
    return true;
}

}  // namespace

// The loop keeps more than width pending bytes when it can, takes one line off the front each turn
// and hands it to put. It returns the number of lines put, or an error code with the reason left
// in exc_vars.code.
int adjHyphen(int width, adjGetTy get, adjPutTy put)
{
    if (width < 1)
        width = 1;
    exc_vars.code = 0;
    /* text: the paragraph still to place, from off; line: the line going out */
    Buf text = {nullptr, 0, 0}, line = {nullptr, 0, 0};
    int off = 0, lines = 0, result = 0;
    const char *next = get();
    if (!reserve(text, 2 * width + 1) || !reserve(line, 2 * width + 1)) {
        result = ERR_NO_MEM;
        goto done;
    }
    text.p[0] = 0;
    for (;;) {
        // Each refill first moves the pending text to the buffer start; empty pieces are skipped.
        while (text.len - off <= width && next) {
            if (off) {
                memmove(text.p, text.p + off, (size_t)(text.len - off) + 1);
                text.len -= off;
                off = 0;
            }
            if (*next && !appendPiece(text, next)) {
                result = ERR_NO_MEM;
                goto done;
            }
            next = get();
        }
        // Ends only when nothing is pending and get has run out.
        if (text.len == off && !next)
            break;
        const char *cur = text.p + off;
        int pos;
        int hy = adjHasHyphen(cur, width, &pos);
        const char *r = cur + pos;
        // After a cut without a hyphen, the blanks at the cut are skipped so the next line does
        // not start with them.
        if (!hy)
            while (*r == ' ')
                r++;
        // pos 0 with text left means no cut fits. The text up to the next blank outside quotes
        // goes out as a longer line, and ERR_STR_TOO_LONG is recorded while the run goes on.
        if (pos == 0 && !hy && *r) {
            /* a word that fits nowhere goes out whole, on a line of its own */
            bool quoted = false;
            while (cur[pos] && (quoted || cur[pos] != ' '))
                quoted ^= isQuote(cur[pos++]);
            for (r = cur + pos; *r == ' '; r++) {
            }
            if (pos)
                exc_vars.code = ERR_STR_TOO_LONG;
        }
        /* the line's room: its text, a hyphen, and the blanks that widen it */
        if (!reserve(line, pos + width + 2)) {
            result = ERR_NO_MEM;
            goto done;
        }
        memcpy(line.p, cur, (size_t)pos);
        line.len = pos;
        // No second hyphen is added when the cut already falls right after '-'.
        if (hy && (pos == 0 || cur[pos - 1] != '-'))
            line.p[line.len++] = '-';
        line.p[line.len] = 0;
        off = (int)(r - text.p);
        // Every line but the last is widened to width; the last has only its quotes and hard
        // spaces handled.
        if (next || text.len > off)
            adjStrAdjust(line.p, width);
        else
            adjDeQuote(line.p, line.len, line.len - 1);
        // Empty lines are not passed to put and take no number.
        if (line.p[0]) {
            int rc = put(line.p, ++lines);
            // A nonzero answer from put stops the run; its value is kept in exc_vars.code and
            // ERR_NO_MEM is returned.
            if (rc) {
                exc_vars.code = rc;
                result = ERR_NO_MEM;
                goto done;
            }
        }
    }
// Both buffers are freed on every path; a failure is recorded in exc_vars.code only when no other
// code is set there.
done:
    _memFree(text.p);
    _memFree(line.p);
    if (result) {
        if (exc_vars.code == 0)
            exc_vars.code = result;
        return result;
    }
    return lines;
}

namespace {
// The getters keep their position in these globals, so they serve one run at a time.
const char *g_str;
const char *const *g_txt;
// Hands out the single string once and then returns null.
const char *getStr(void)
{
    const char *s = g_str;
    g_str = nullptr;
    return s;
}
// Walks the array until it reaches a null entry; a null array ends at once.
const char *getTxt(void) { return g_txt && *g_txt ? *g_txt++ : nullptr; }
}  // namespace

// A null text is treated as an empty one.
int adjStrHyphen(const char *text, int width, adjPutTy put)
{
    g_str = text ? text : "";
    return adjHyphen(width, getStr, put);
}

// lines must end with a null pointer.
int adjTxtHyphen(const char *const *lines, int width, adjPutTy put)
{
    g_txt = lines;
    return adjHyphen(width, getTxt, put);
}
