/* The editor's marked block: setting and testing it, keeping it on its text
   across edits, and copying, moving, deleting and shifting stream and column
   blocks through a list of the block's lines set aside. */
#include "console/ted/ted.h"
#include "console/ted/ted_internal.h"
#include "runtime/exc/exc.h"
#include "runtime/mem/mem.h"
#include "runtime/str/str.h"

#include <string.h>

// Keeps the editor's marked block in ted_vars: a stream block from a start position to an
// exclusive end position, or a column block that is a rectangle of columns by lines. tedGetSpan
// and tedPutSpan convert the stored fields into corners and back, and getEnds and putEnds do the
// same for a stream block with only one end set. Routines that edit text call the tedLBlk* and
// tedCBlk* adjusters so the block's ends follow inserted or removed characters and lines. Copy and
// move set the block's text aside in a tedTmpTy list and build each new line before changing the
// text, so a failure partway leaves the text as it was. Before reading lines, each operation
// writes back the work line if it belongs to that text.
static tedVarsTy &V = ted_vars;

/* ---- corners ---- */

bool tedGetSpan(tedSpan *s)
{
    // Only a complete stream block has corners. A column block, one with only an end (blkLn -1) or
    // one with only a beginning (blkHeight 0) returns false.
    if (V.colMode || V.blkLn < 0 || V.blkHeight <= 0)
        return false;
    s->col0 = V.blkCol;
    s->ln0 = V.blkLn;
    s->ln1 = V.blkLn + V.blkHeight - 1;
    // col1 is exclusive. With blkCol 3, blkEnd 4 and height 1, col1 is 7. On a block of several
    // lines it is blkEnd itself.
    s->col1 = V.blkHeight == 1 ? V.blkCol + V.blkEnd : V.blkEnd;
    return true;
}

void tedPutSpan(const tedSpan &s)
{
    V.blkCol = s.col0;
    V.blkLn = s.ln0;
    V.blkHeight = s.ln1 - s.ln0 + 1;
    // The inverse of tedGetSpan: (3,5)-(7,5) stores height 1 and blkEnd 4, while (3,5)-(2,8)
    // stores height 4 and blkEnd 2.
    V.blkEnd = V.blkHeight == 1 ? s.col1 - s.col0 : s.col1;
}

/* The set ends of a stream block, complete or not. */
struct Ends {
    // Flags for which ends are set, with the beginning at (bc, bl) and the end at (ec, el).
    bool hasBeg, hasEnd;
    int bc, bl, ec, el;
};

static Ends getEnds(void)
{
    // Value-initialised, so with no ends set both flags are false, and in column mode no end is
    // reported.
    Ends e = {};
    tedSpan s;
    if (tedGetSpan(&s)) {
        e = {true, true, s.col0, s.ln0, s.col1, s.ln1};
    } else if (!V.colMode && V.blkLn >= 0) {
        e.hasBeg = true;
        e.bc = V.blkCol;
        e.bl = V.blkLn;
    } else if (!V.colMode && V.blkLn < 0 && V.blkHeight > 0) {
        e.hasEnd = true;
        e.ec = V.blkEnd;
        // With only an end set, blkHeight holds the end line + 1.
        e.el = V.blkHeight - 1;
    }
    return e;
}

static void putEnds(const Ends &e)
{
    if (e.hasBeg && e.hasEnd) {
        tedPutSpan({e.bc, e.bl, e.ec, e.el});
    } else if (e.hasBeg) {
        V.blkCol = e.bc;
        V.blkLn = e.bl;
        // blkLn >= 0 marks the beginning as set, while blkHeight 0 keeps tedGetSpan from reporting
        // a complete block.
        V.blkEnd = -1;
        V.blkHeight = 0;
    } else if (e.hasEnd) {
        V.blkCol = V.blkLn = -1;
        V.blkEnd = e.ec;
        V.blkHeight = e.el + 1;
    } else {
        tedClrBlk();
    }
}

// Equal positions count as in order, so an empty one-line block can be formed.
static bool before(int c0, int l0, int c1, int l1) { return l0 < l1 || (l0 == l1 && c0 <= c1); }

/* ---- setting and testing ---- */

void tedClrBlk(void)
{
    // blkTxt is left as it is. Only tedDelBlk also unbinds it.
    V.blkCol = V.blkLn = V.blkEnd = -1;
    V.blkHeight = 0;
    V.blkShown = 0;
    V.colMode = 0;
}

void _tedSetBlkVisible(void)
{
    V.blkShown = 1;
    V.redraw = 1;
}

static void takeFor(tedTxtTy *t)
{
    // Setting a stream end on another text, or while a column block exists, drops the old block
    // and binds the block to t.
    if (V.blkTxt != t || V.colMode) {
        tedClrBlk();
        V.blkTxt = t;
    }
}

void tedLBlkBeg(tedTxtTy *t, int col, int ln)
{
    takeFor(t);
    Ends e = getEnds();
    // If an end is already set at or after the new beginning, the two form a complete block, which
    // is shown. Otherwise only the beginning is kept, an earlier end is dropped, and the block is
    // hidden.
    if (e.hasEnd && before(col, ln, e.ec, e.el)) {
        tedPutSpan({col, ln, e.ec, e.el});
        _tedSetBlkVisible();
        return;
    }
    putEnds({true, false, col, ln, 0, 0});
    V.blkShown = 0;
}

void tedLBlkEnd(tedTxtTy *t, int col, int ln)
{
    takeFor(t);
    Ends e = getEnds();
    // Mirror of tedLBlkBeg: an earlier beginning completes the block, and anything else keeps only
    // the new end.
    if (e.hasBeg && before(e.bc, e.bl, col, ln)) {
        tedPutSpan({e.bc, e.bl, col, ln});
        _tedSetBlkVisible();
        return;
    }
    putEnds({false, true, 0, 0, col, ln});
    V.blkShown = 0;
}

int tedYInLBlk(const tedTxtTy *t, int ln)
{
    tedSpan s;
    // True only for a shown, complete stream block on t.
    return V.blkShown && V.blkTxt == t && tedGetSpan(&s) && ln >= s.ln0 && ln <= s.ln1;
}

int tedInLBlk(const tedTxtTy *t, int col, int ln)
{
    tedSpan s;
    if (!tedYInLBlk(t, ln) || !tedGetSpan(&s))
        return 0;
    // Middle lines lie wholly inside. On the first line col must be >= col0, and on the last line
    // < col1. For (3,5)-(2,7), (1,5) is out, (10,6) is in and (2,7) is out.
    return (ln > s.ln0 || col >= s.col0) && (ln < s.ln1 || col < s.col1);
}

int tedYInCBlk(const tedTxtTy *t, int ln)
{
    // Unlike the stream tests, blkShown is not checked.
    return V.colMode && V.blkTxt == t && V.blkHeight > 0 && ln >= V.blkLn && ln < V.blkLn + V.blkHeight;
}

int tedInCBlk(const tedTxtTy *t, int col, int ln)
{
    return tedYInCBlk(t, ln) && col >= V.blkCol && col < V.blkCol + V.blkEnd;
}

/* ---- following edits ---- */

static bool streamOf(const tedTxtTy *t) { return V.blkTxt == t && !V.colMode; }
// streamOf also accepts half-set ends, since they must follow edits too. columnOf needs a nonzero
// height.
static bool columnOf(const tedTxtTy *t) { return V.blkTxt == t && V.colMode && V.blkHeight > 0; }

void tedLBlkInsCh(const tedTxtTy *t, int col, int ln, int n)
{
    if (!streamOf(t))
        return;
    Ends e = getEnds();
    // Only ends strictly right of col shift by n. A beginning at col stays, so text typed there
    // joins the block, and an end at col stays, so text typed there is left outside.
    if (e.hasBeg && e.bl == ln && e.bc > col)
        e.bc += n;
    if (e.hasEnd && e.el == ln && e.ec > col)
        e.ec += n;
    putEnds(e);
}

void tedLBlkDelCh(const tedTxtTy *t, int col, int ln, int n)
{
    if (!streamOf(t))
        return;
    Ends e = getEnds();
    auto fix = [&](int &c, int l) {
        if (l != ln)
            return;
        // Ends past the removed range shift left by n, and ends inside it snap to col. With col 4
        // and n 3, 9 becomes 6, 5 becomes 4 and 4 stays.
        if (c >= col + n)
            c -= n;
        else if (c > col)
            c = col;
    };
    if (e.hasBeg)
        fix(e.bc, e.bl);
    if (e.hasEnd)
        fix(e.ec, e.el);
    putEnds(e);
}

void tedLBlkInsStr(const tedTxtTy *t, int ln, int n)
{
    if (!streamOf(t))
        return;
    Ends e = getEnds();
    // An end on the insert line or below moves down by n, keeping its column.
    if (e.hasBeg && e.bl >= ln)
        e.bl += n;
    if (e.hasEnd && e.el >= ln)
        e.el += n;
    putEnds(e);
}

void tedLBlkDelStr(const tedTxtTy *t, int ln, int n)
{
    if (!streamOf(t))
        return;
    Ends e = getEnds();
    auto gone = [&](int l) { return l >= ln && l < ln + n; };
    // If both ends fall on removed lines, nothing is left to mark and the block is cleared.
    if (e.hasBeg && e.hasEnd && gone(e.bl) && gone(e.el)) {
        tedClrBlk();
        return;
    }
    auto fix = [&](int &c, int &l) {
        if (l >= ln + n)
            l -= n;
        else if (l >= ln)
            l = ln, c = 0;
    };
    if (e.hasBeg)
        fix(e.bc, e.bl);
    if (e.hasEnd)
        fix(e.ec, e.el);
    putEnds(e);
}

void tedLBlkMergeStr(const tedTxtTy *t, int col, int ln, int split)
{
    if (!streamOf(t))
        return;
    Ends e = getEnds();
    auto fix = [&](int &c, int &l, bool end) {
        // Split: a position on line ln at or after col moves to line ln + 1 with col subtracted.
        // The exclusive end moves only when strictly past col, so an end at the split stays at the
        // end of line ln.
        if (split) {
            if (l == ln && (end ? c > col : c >= col))
                c -= col, l++;
            else if (l > ln)
                l++;
        } else {
            // Join: ends on line ln + 1 move onto line ln, shifted right by col, so with col 5 the
            // end (2, ln+1) becomes (7, ln). Later lines move up by one.
            if (l == ln + 1)
                c += col, l = ln;
            else if (l > ln + 1)
                l--;
        }
    };
    if (e.hasBeg)
        fix(e.bc, e.bl, false);
    if (e.hasEnd)
        fix(e.ec, e.el, true);
    putEnds(e);
}

void tedCBlkInsStr(const tedTxtTy *t, int ln, int n)
{
    if (!columnOf(t))
        return;
    // Inserting at or above the top line moves the block down. Inserting below the top but within
    // the block makes it taller, and inserting after its last line changes nothing.
    if (ln <= V.blkLn)
        V.blkLn += n;
    else if (ln < V.blkLn + V.blkHeight)
        V.blkHeight += n;
}

void tedCBlkDelStr(const tedTxtTy *t, int ln, int n)
{
    if (!columnOf(t))
        return;
    // [s, e) is the block's line range and [ln, b) the removed one. Their overlap shortens the
    // block, and removed lines above it raise it. For block 5..9 with ln 3 and n 4, the height
    // becomes 3 and blkLn 3.
    int s = V.blkLn, e = s + V.blkHeight, b = ln + n;
    int lo = ln > s ? ln : s, hi = b < e ? b : e;
    int before = (b < s ? b : s) - ln;
    if (hi > lo)
        V.blkHeight -= hi - lo;
    if (before > 0)
        V.blkLn -= before;
    if (V.blkHeight <= 0) {
        tedClrBlk();
        // An emptied column block is cleared but stays in column mode.
        V.colMode = 1;
    }
}

void tedCBlkMergeStr(const tedTxtTy *t, int col, int ln, int split)
{
    (void)col;
    // col does not matter here: a split adds one line after ln, and a join removes line ln + 1.
    if (split)
        tedCBlkInsStr(t, ln + 1, 1);
    else
        tedCBlkDelStr(t, ln + 1, 1);
}

/* ---- the list set aside ---- */

static tedTmpTy *newTmp(int n)
{
    // The struct already holds one pointer, so only n - 1 more are added. The memory is cleared,
    // so entries not yet built stay NULL.
    tedTmpTy *p = (tedTmpTy *)_memAllocClr(sizeof(tedTmpTy) + (size_t)(n > 1 ? n - 1 : 0) * sizeof(char *));
    if (p)
        p->n = n;
    return p;
}

// Each entry is an int32 length at offset 0 with the characters from offset 4.
static const char *tmpStr(const char *p) { return p + 4; }
static int tmpLen(const char *p) { return *(const int32_t *)p; }

static char *tmpLine(const char *s, int len)
{
    // 4 length bytes, len characters and a NUL.
    char *p = (char *)_memAlloc((size_t)len + 5);
    if (!p)
        return nullptr;
    *(int32_t *)p = len;
    memcpy(p + 4, s, (size_t)len);
    p[4 + len] = 0;
    return p;
}

void _tedFreeTmp(tedTmpTy *tmp)
{
    if (!tmp)
        return;
    // Frees each entry and then the list itself.
    for (int i = 0; i < tmp->n; i++)
        _memFree(tmp->ln[i]);
    _memFree(tmp);
}

static bool flushFor(const tedTxtTy *t)
{
    // The work line needs writing back only when it holds a line of t. A failed write makes this
    // false.
    return V.wTxt != t || tedFlushStr() == 0;
}

/* Pieces [a(i), b(i)) of lines ln0 .. ln0 + n - 1 of the block's text. */
template <class Range>
static tedTmpTy *copyTmp(int ln0, int n, Range range)
{
    // Returns NULL for a single-line request too when the work line cannot be written back,
    // leaving lastErr as tedFlushStr set it.
    if (!V.blkTxt || n <= 0 || !flushFor(V.blkTxt))
        return nullptr;
    tedTmpTy *tmp = newTmp(n);
    if (!tmp) {
        V.lastErr = ERR_NO_MEM;
        return nullptr;
    }
    for (int i = 0; i < n; i++) {
        const char *s = _tedStr(V.blkTxt, ln0 + i);
        int len = (int)strlen(s), a, b;
        range(i, &a, &b);
        // Clamps both bounds into the line, with b not before a, so a range past the line's end
        // gives an empty piece. With length 5, [3,10) gives two characters.
        a = a < 0 ? 0 : a > len ? len : a;
        b = b > len ? len : b < a ? a : b;
        if (!(tmp->ln[i] = tmpLine(s + a, b - a))) {
            _tedFreeTmp(tmp);
            V.lastErr = ERR_NO_MEM;
            return nullptr;
        }
    }
    return tmp;
}

tedTmpTy *_tedCopyLTmp(void)
{
    tedSpan s;
    if (!tedGetSpan(&s))
        return nullptr;
    int n = s.ln1 - s.ln0 + 1;
    // The first line starts at col0, the last ends at col1 and middle lines are whole. On a single
    // line both apply, giving [col0, col1).
    return copyTmp(s.ln0, n, [&](int i, int *a, int *b) {
        *a = i == 0 ? s.col0 : 0;
        *b = i == n - 1 ? s.col1 : 0x7FFFFFFF;
    });
}

tedTmpTy *_tedCopyCTmp(void)
{
    if (!V.colMode || V.blkHeight <= 0)
        return nullptr;
    int c = V.blkCol, w = V.blkEnd;
    // The same columns on every line, so short lines give shorter or empty pieces.
    return copyTmp(V.blkLn, V.blkHeight, [&](int, int *a, int *b) {
        *a = c;
        *b = c + w;
    });
}

/* New lines built before the text changes, so that a failure leaves it whole. */
struct Built {
    char **p;
    int n;
};

static void freeBuilt(Built &b)
{
    if (!b.p)
        return;
    for (int i = 0; i < b.n; i++)
        _memFree(b.p[i]);
    _memFree(b.p);
    b.p = nullptr;
}

/* Concatenates up to three pieces, the first padded with blanks to pad. */
static char *join3(const char *a, int la, int pad, const char *b, int lb, int padB, const char *c, int lc)
{
    // The first two pieces are padded with blanks to at least pad and padB.
    // join3("ab",2,5,"X",1,0,"cd",2) gives "ab   Xcd".
    int wa = la > pad ? la : pad, wb = lb > padB ? lb : padB;
    char *p = (char *)_memAlloc((size_t)(wa + wb + lc) + 1);
    if (!p)
        return nullptr;
    memcpy(p, a, (size_t)la);
    memset(p + la, ' ', (size_t)(wa - la));
    memcpy(p + wa, b, (size_t)lb);
    memset(p + wa + lb, ' ', (size_t)(wb - lb));
    memcpy(p + wa + wb, c, (size_t)lc);
    p[wa + wb + lc] = 0;
    return p;
}

int _tedCopyLBlk(tedTxtTy *t, int col, int ln, const tedTmpTy *tmp)
{
    if (!tmp || tmp->n <= 0)
        return 0;
    if (!flushFor(t))
        return V.lastErr;
    if (col < 0)
        col = 0;
    int n = tmp->n, max = V.cfg->maxLen;
    const char *s = _tedStr(t, ln);
    // Line ln is cut at col, or at its end if shorter. rest is what follows the cut and ends up
    // after the last inserted piece.
    int len = (int)strlen(s), cut = col < len ? col : len;
    const char *rest = s + cut;
    int restLen = len - cut;
    /* the lengths first: a line past the maximum refuses the copy */
    int first = col + tmpLen(tmp->ln[0]) + (n == 1 ? restLen : 0);
    // The first line is col (padding included) plus the first piece, plus rest when there is only
    // one piece. The last line is its piece plus rest.
    int last = n > 1 ? tmpLen(tmp->ln[n - 1]) + restLen : 0;
    if (first > max || last > max) {
        V.lastErr = ERR_STR_TOO_LONG;
        return ERR_STR_TOO_LONG;
    }
    Built b = {(char **)_memAllocClr((size_t)n * sizeof(char *)), n};
    if (!b.p)
        return V.lastErr = ERR_NO_MEM;
    bool ok = true;
    for (int i = 0; i < n && ok; i++) {
        const char *p = tmpStr(tmp->ln[i]);
        int lp = tmpLen(tmp->ln[i]);
        // The first line is the text before col padded to col, then the first piece. Middle pieces
        // stand alone, and the last piece takes rest.
        if (i == 0)
            b.p[i] = join3(s, cut, col, p, lp, 0, rest, n == 1 ? restLen : 0);
        else if (i == n - 1)
            b.p[i] = join3(p, lp, 0, rest, restLen, 0, "", 0);
        else
            b.p[i] = join3(p, lp, 0, "", 0, 0, "", 0);
        ok = b.p[i] != nullptr;
    }
    // tedPadLines and tedRoom run before any slot changes, so their errors also free the built
    // lines and leave t untouched.
    int r = ok ? tedPadLines(t, ln + 1) : ERR_NO_MEM;
    if (r == 0)
        r = tedRoom(t, n - 1);
    if (r) {
        freeBuilt(b);
        return V.lastErr = r;
    }
    // Line ln is replaced in its slot and the rest are inserted after it. The count returned is
    // the n - 1 inserted lines.
    int slot = tedTxtInd(t, ln);
    _memFree(t->lines[slot]);
    t->lines[slot] = b.p[0];
    for (int i = 1; i < n; i++)
        _tedInsStr(t, ln + i, b.p[i]);
    // Only the array is freed, since its lines now belong to t.
    _memFree(b.p);
    t->modified = 1;
    return n - 1;
}

int _tedCopyCBlk(tedTxtTy *t, int col, int ln, const tedTmpTy *tmp)
{
    if (!tmp || tmp->n <= 0)
        return 0;
    if (!flushFor(t))
        return V.lastErr;
    if (col < 0)
        col = 0;
    // The width comes from the column block, not the pieces, so every target line gets a slot
    // exactly w wide.
    int n = tmp->n, w = V.blkEnd > 0 ? V.blkEnd : 0, max = V.cfg->maxLen;
    for (int i = 0; i < n; i++) {
        int len = (int)strlen(_tedStr(t, ln + i));
        // Each target line must hold max(length, col) + w characters within maxLen, checked before
        // anything is built.
        if ((len > col ? len : col) + w > max) {
            V.lastErr = ERR_STR_TOO_LONG;
            return ERR_STR_TOO_LONG;
        }
    }
    Built b = {(char **)_memAllocClr((size_t)n * sizeof(char *)), n};
    if (!b.p)
        return V.lastErr = ERR_NO_MEM;
    bool ok = true;
    for (int i = 0; i < n && ok; i++) {
        const char *s = _tedStr(t, ln + i);
        int len = (int)strlen(s), cut = col < len ? col : len;
        // The prefix is padded to col and the piece to w, followed by the rest of the line.
        // tedStripEnd is then applied to the result.
        b.p[i] = join3(s, cut, col, tmpStr(tmp->ln[i]), tmpLen(tmp->ln[i]), w, s + cut, len - cut);
        if ((ok = b.p[i] != nullptr))
            tedStripEnd(b.p[i]);
    }
    int r = ok ? tedPadLines(t, ln + n) : ERR_NO_MEM;
    if (r) {
        freeBuilt(b);
        return V.lastErr = r;
    }
    for (int i = 0; i < n; i++) {
        int slot = tedTxtInd(t, ln + i);
        _memFree(t->lines[slot]);
        t->lines[slot] = b.p[i];
    }
    _memFree(b.p);
    t->modified = 1;
    // No lines are inserted, so 0.
    return 0;
}

int _tedDelLBlk(void)
{
    tedSpan s;
    tedTxtTy *t = V.blkTxt;
    if (!t || !tedGetSpan(&s) || !flushFor(t))
        return 0;
    int total = tedTxtNStrs(t);
    // A block starting past the last line removes nothing.
    if (s.ln0 >= total)
        return 0;
    // A block running past the text is cut at the end of the last line.
    if (s.ln1 >= total) {
        s.ln1 = total - 1;
        s.col1 = 0x7FFFFFFF;
    }
    const char *f = _tedStr(t, s.ln0), *e = _tedStr(t, s.ln1);
    int lf = (int)strlen(f), le = (int)strlen(e);
    int a = s.col0 < lf ? s.col0 : lf;
    int c = s.col1 < le ? s.col1 : le;
    // On one line an end before the beginning becomes an empty range.
    if (s.ln0 == s.ln1 && c < a)
        c = a;
    int restLen = le - c, max = V.cfg->maxLen;
    // If the kept head and tail would exceed maxLen, the tail is cut and lastErr set, but the
    // deletion still goes ahead.
    if (a + restLen > max) {
        V.lastErr = ERR_STR_TOO_LONG;
        restLen = max - a;
    }
    char *p = join3(f, a, 0, e + c, restLen, 0, "", 0);
    if (!p)
        return V.lastErr = ERR_NO_MEM;
    int slot = tedTxtInd(t, s.ln0);
    _memFree(t->lines[slot]);
    t->lines[slot] = p;
    for (int i = s.ln0; i < s.ln1; i++)
        _tedDelStr(t, s.ln0 + 1, 0);
    t->modified = 1;
    return s.ln1 - s.ln0;
}

int _tedDelCBlk(void)
{
    tedTxtTy *t = V.blkTxt;
    if (!t || !V.colMode || V.blkHeight <= 0 || !flushFor(t))
        return 0;
    int c = V.blkCol, w = V.blkEnd, total = tedTxtNStrs(t);
    for (int i = V.blkLn; i < V.blkLn + V.blkHeight && i < total; i++) {
        // Removing columns only shortens a line, so it is edited in its own buffer.
        char *s = t->lines[tedTxtInd(t, i)];
        int len = s ? (int)strlen(s) : 0;
        if (len <= c)
            continue;
        int e = c + w < len ? c + w : len;
        // Moves the tail including its NUL.
        memmove(s + c, s + e, (size_t)(len - e + 1));
        tedStripEnd(s);
        t->modified = 1;
    }
    return 0;
}

/* ---- whole-block operations ---- */

static bool haveBlock(void) { return V.blkTxt && (V.colMode ? V.blkHeight > 0 : V.blkLn >= 0 && V.blkHeight > 0); }

/* Inserts tmp at (col, ln) of t and makes it the block; lines inserted or an error. */
static int placeTmp(tedTxtTy *t, int col, int ln, const tedTmpTy *tmp)
{
    int r = V.colMode ? _tedCopyCBlk(t, col, ln, tmp) : _tedCopyLBlk(t, col, ln, tmp);
    if (r < 0)
        return r;
    if (V.colMode) {
        // The placed text becomes the block. A column block keeps its width and height at the new
        // corner, and a stream block ends after its last piece, at col + length for a single
        // piece.
        V.blkCol = col < 0 ? 0 : col;
        V.blkLn = ln;
    } else {
        int n = tmp->n, lastLen = tmpLen(tmp->ln[n - 1]);
        tedPutSpan({col, ln, n == 1 ? col + lastLen : lastLen, ln + n - 1});
    }
    V.blkTxt = t;
    V.lastCol = col;
    V.lastLn = ln;
    _tedSetBlkVisible();
    return r;
}

int tedCopyBlk(tedTxtTy *t, int col, int ln)
{
    if (!haveBlock())
        return 0;
    if (!flushFor(t))
        return V.lastErr;
    // The text is set aside before anything changes, so copying into the block itself reads the
    // original lines.
    tedTmpTy *tmp = V.colMode ? _tedCopyCTmp() : _tedCopyLTmp();
    if (!tmp)
        return V.lastErr = ERR_NO_MEM;
    int r = placeTmp(t, col, ln, tmp);
    _tedFreeTmp(tmp);
    return r;
}

int tedMoveBlk(tedTxtTy *t, int col, int ln, int *deleted, int *inserted)
{
    if (deleted)
        *deleted = 0;
    if (inserted)
        *inserted = 0;
    if (!haveBlock())
        return 0;
    if (!flushFor(t))
        return V.lastErr;
    tedTmpTy *tmp = V.colMode ? _tedCopyCTmp() : _tedCopyLTmp();
    if (!tmp)
        return V.lastErr = ERR_NO_MEM;
    tedTxtTy *src = V.blkTxt;
    // The old corner is kept so the text can be put back if placing fails.
    int homeCol = V.blkCol, homeLn = V.blkLn;
    tedSpan s = {};
    bool stream = tedGetSpan(&s);
    if (t == src) {
        if (stream) {
            // When the target is in the same text, it is adjusted for the deletion. Past the
            // block, it moves up by the lines removed. On the last line after the end, it moves
            // onto the start line. Inside the block, it goes to the start. For (4,2)-(6,5), (10,5)
            // becomes (8,2).
            if (ln > s.ln1)
                ln -= s.ln1 - s.ln0;
            else if (ln == s.ln1 && col >= s.col1)
                col = s.col0 + col - s.col1, ln = s.ln0;
            else if (before(s.col0, s.ln0, col, ln))
                col = s.col0, ln = s.ln0;
        } else if (ln >= V.blkLn && ln < V.blkLn + V.blkHeight && col > V.blkCol) {
            // On the block's lines, a target right of the block moves left by its width, and one
            // inside it goes to blkCol.
            col = col >= V.blkCol + V.blkEnd ? col - V.blkEnd : V.blkCol;
        }
    }
    int del = V.colMode ? _tedDelCBlk() : _tedDelLBlk();
    if (del < 0) {
        _tedFreeTmp(tmp);
        return del;
    }
    int r = placeTmp(t, col, ln, tmp);
    if (r < 0) {
        /* put the text back where it was rather than lose it */
        int e = V.lastErr;
        // The restore's own result is dropped, and the first error is kept in lastErr.
        placeTmp(src, homeCol, homeLn, tmp);
        V.lastErr = e;
    } else {
        if (deleted)
            *deleted = del;
        if (inserted)
            *inserted = r;
        // On success 0 is returned, with the counts given through the pointers.
        r = 0;
    }
    _tedFreeTmp(tmp);
    return r;
}

int tedDelBlk(void)
{
    if (!haveBlock())
        return 0;
    int r = V.colMode ? _tedDelCBlk() : _tedDelLBlk();
    bool col = V.colMode;
    tedClrBlk();
    // The column mode survives, but the block is bound to no text.
    V.colMode = col;
    V.blkTxt = nullptr;
    return r;
}

/* Shifts the block's lines by w columns (negative: left); lines shifted. */
static int shiftBlock(int w)
{
    tedTxtTy *t = V.blkTxt;
    if (!V.blkShown || !haveBlock() || !flushFor(t) || w == 0)
        return 0;
    tedSpan s = {};
    int ln0, ln1;
    if (tedGetSpan(&s)) {
        ln0 = s.ln0;
        // A stream block ending at column 0 of a later line does not take that line, so it is not
        // shifted.
        ln1 = s.col1 > 0 || s.ln1 == s.ln0 ? s.ln1 : s.ln1 - 1;
    } else {
        ln0 = V.blkLn;
        ln1 = V.blkLn + V.blkHeight - 1;
    }
    int total = tedTxtNStrs(t), n = 0, max = V.cfg->maxLen;
    bool firstDone = false, lastDone = false;
    for (int i = ln0; i <= ln1 && i < total; i++) {
        const char *p = _tedStr(t, i);
        int len = (int)strlen(p), k = 0;
        while (p[k] == ' ')
            k++;
        char *q;
        if (w > 0) {
            // Blank lines are not shifted right.
            if (!p[k])
                continue;
            // A line that would grow past maxLen is skipped with lastErr set, and the other lines
            // still shift.
            if (len + w > max) {
                V.lastErr = ERR_STR_TOO_LONG;
                continue;
            }
            q = join3("", 0, w, p, len, 0, "", 0);
        } else {
            // Shifting left drops exactly -w blanks, and only from lines that have that many
            // leading blanks.
            if (k < -w)
                continue;
            q = _strAlloc(p - w);
        }
        // An allocation failure stops the loop, leaving the earlier lines shifted.
        if (!q)
            return V.lastErr = ERR_NO_MEM;
        tedStripEnd(q);
        int slot = tedTxtInd(t, i);
        _memFree(t->lines[slot]);
        t->lines[slot] = q;
        n++;
        firstDone |= i == ln0;
        lastDone |= i == ln1;
    }
    if (n)
        t->modified = 1;
    // Columns at 0 stay. Others shift by w, never below 0.
    auto move = [&](int &c) {
        if (c > 0)
            c = c + w < 0 ? 0 : c + w;
    };
    if (!V.colMode) {
        if (firstDone)
            move(s.col0);
        // The end moves only if its own line was shifted, which is not the case when it sits at
        // column 0 of an excluded line.
        if (lastDone && s.ln1 == ln1)
            move(s.col1);
        tedPutSpan(s);
    } else if (n) {
        // A column block moves only when at least one line shifted.
        V.blkCol = V.blkCol + w < 0 ? 0 : V.blkCol + w;
    }
    V.redraw = 1;
    return n;
}

// V.cfg can be NULL before set-up, so the static settings are used instead.
int tedBlkRt(void) { return shiftBlock(V.cfg ? V.cfg->shiftWidth : ted_cfg.shiftWidth); }
int tedBlkLft(void) { return shiftBlock(-(V.cfg ? V.cfg->shiftWidth : ted_cfg.shiftWidth)); }
