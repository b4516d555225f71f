/* The editor's texts: set-up, the gap buffer of lines, the undelete ring, the
   work line and the line edits (characters, splitting, merging, conversion). */
#include "console/ted/ted.h"
#include "console/ted/ted_internal.h"
#include "runtime/exc/exc.h"
#include "runtime/mem/mem.h"
#include "runtime/str/str.h"

#include <string.h>

// A positional initializer: its values must follow the field order of tedCfgTy.
tedCfgTy ted_cfg = {2000, 999, 8000, 8, 8, 1, 1, 1, 2, 20};
tedVarsTy ted_vars;

// Returned for missing or out-of-range lines so callers always get a string; it must never be
// written through.
static const char kEmpty[1] = "";
static const char kNoName[] = "NONAME";
// Upper bound on t->nSlots, enforced by tedTxtReAlloc.
enum { SLOT_LIMIT = 0x3FFFFFFC };

/* ---- set-up ---- */

int _tedInit(void)
{
    tedVarsTy *v = &ted_vars;
    // Only the first call allocates; later calls return 0 at once.
    if (v->inited)
        return 0;
    v->ringIdx = 0;
    v->ring = nullptr;
    v->cfg = &ted_cfg;
    // One byte more than the longest line, for the terminator.
    v->wStr = (char *)_memAlloc((size_t)v->cfg->maxLen + 1);
    // A depth of zero or less means no undelete ring.
    int depth = v->cfg->undelDepth > 0 ? v->cfg->undelDepth : 0;
    if (depth)
        v->ring = (char **)_memAllocClr((size_t)depth * sizeof(char *));
    // Either failure frees both buffers and leaves inited at 0, so the next call tries again from
    // nothing.
    if (!v->wStr || (depth && !v->ring)) {
        _memFree(v->wStr);
        _memFree(v->ring);
        v->wStr = nullptr;
        v->ring = nullptr;
        return v->lastErr = ERR_NO_MEM;
    }
    v->ringSize = depth;
    v->wStr[0] = 0;
    v->inited = 1;
    tedClrBlk();
    v->blkTxt = nullptr;
    _tedClrWStr();
    return 0;
}

void tedExit(void)
{
    tedVarsTy *v = &ted_vars;
    // The ring's lines are freed before the ring itself; afterwards every field is back to its
    // unset value so _tedInit can run again.
    if (v->ring)
        for (int i = 0; i < v->ringSize; i++)
            _memFree(v->ring[i]);
    _memFree(v->ring);
    _memFree(v->wStr);
    v->ring = nullptr;
    v->ringSize = v->ringIdx = 0;
    v->wStr = nullptr;
    v->wTxt = nullptr;
    v->wLn = -1;
    v->wDirty = 0;
    v->blkTxt = nullptr;
    v->inited = 0;
}

/* Names t with a copy of name; an allocated empty name and -2 when that fails. */
int tedSetName(tedTxtTy *t, const char *name)
{
    // The old name is freed first; if the copy fails an empty name is tried so t->name is not left
    // pointing at freed memory.
    _memFree(t->name);
    t->name = _strAlloc(name);
    if (t->name)
        return 0;
    t->name = _strAlloc("");
    return ted_vars.lastErr = ERR_NO_MEM;
}

int tedOpen(tedTxtTy *t)
{
    // The whole record is zeroed, so t must hold nothing that still needs freeing.
    memset(t, 0, sizeof *t);
    int r = _tedInit();
    if (r)
        return r;
    if ((r = tedSetName(t, kNoName)) != 0)
        return r;
    // The table starts as growStep slots all in the gap: gapBeg 0, gapEnd n, no lines.
    int n = ted_vars.cfg->growStep;
    t->lines = (char **)_memAllocClr((size_t)n * sizeof(char *));
    if (!t->lines)
        return ted_vars.lastErr = ERR_NO_MEM;
    t->nSlots = n;
    t->gapEnd = n;
    return 0;
}

tedTxtTy *tedCreate(void)
{
    tedTxtTy *t = (tedTxtTy *)_memAllocClr(sizeof(tedTxtTy));
    // A failed open frees whatever it got, the table and the name, before the record.
    if (t && tedOpen(t) != 0) {
        tedTblClr(t);
        _memFree(t->name);
        _memFree(t);
        t = nullptr;
    }
    return t;
}

/* Frees every line of t; the work line is forgotten when it belongs to t. */
static void freeLines(tedTxtTy *t)
{
    // The work line and the block are dropped first so neither points into lines freed below.
    if (ted_vars.wTxt == t)
        _tedClrWStr();
    if (ted_vars.blkTxt == t) {
        tedClrBlk();
        ted_vars.blkTxt = nullptr;
    }
    if (!t->lines)
        return;
    // Every slot is freed, gap slots too, which relies on the gap holding only nulls.
    for (int i = 0; i < t->nSlots; i++) {
        _memFree(t->lines[i]);
        t->lines[i] = nullptr;
    }
}

void tedTblFreeTxt(tedTxtTy *t)
{
    freeLines(t);
    int step = ted_vars.cfg ? ted_vars.cfg->growStep : ted_cfg.growStep;
    // The table shrinks back to growStep slots; if the shrink fails the larger table stays and is
    // still usable.
    if (t->lines && t->nSlots > step) {
        char **p = (char **)_memReAlloc(t->lines, (size_t)step * sizeof(char *));
        if (p) {
            t->lines = p;
            t->nSlots = step;
        }
    }
    // The whole table becomes the gap, so the text has no lines.
    t->gapBeg = 0;
    t->gapEnd = t->nSlots;
    t->modified = 0;
}

void tedTblClr(tedTxtTy *t)
{
    freeLines(t);
    _memFree(t->lines);
    t->lines = nullptr;
    t->nSlots = t->gapBeg = t->gapEnd = 0;
}

void tedTblClose(tedTxtTy *t)
{
    if (!t)
        return;
    tedTblClr(t);
    _memFree(t->name);
    _memFree(t);
}

int tedTblCopy(tedTxtTy *dst, tedTxtTy *src, const char *name)
{
    int r = tedOpen(dst);
    if (r)
        return r;
    if ((r = tedSetName(dst, name)) != 0)
        return r;
    // A pending edit of src's work line is written back first so the copy includes it.
    if (ted_vars.wTxt == src && (r = tedFlushStr()) != 0)
        return r;
    int n = tedTxtNStrs(src);
    for (int i = 0; i < n; i++)
        if ((r = tedAddStr(dst, _tedStr(src, i))) != 0)
            return r;
    return 0;
}

/* ---- lines ---- */

int tedTxtNStrs(const tedTxtTy *t) { return t->gapBeg + t->nSlots - t->gapEnd; }

int tedTxtInd(const tedTxtTy *t, int n) { return n < t->gapBeg ? n : n + t->gapEnd - t->gapBeg; }

int tedTxtReAlloc(tedTxtTy *t)
{
    int step = ted_vars.cfg ? ted_vars.cfg->growStep : ted_cfg.growStep;
    if (step < 1)
        step = 1;
    // At the limit the table cannot grow; near it the step is shortened to reach the limit
    // exactly.
    if (t->nSlots >= SLOT_LIMIT)
        return ted_vars.lastErr = ERR_ARRAY_TOO_LARGE;
    if (step > SLOT_LIMIT - t->nSlots)
        step = SLOT_LIMIT - t->nSlots;
    int n = t->nSlots + step;
    char **p = (char **)_memReAlloc(t->lines, (size_t)n * sizeof(char *));
    if (!p)
        return ted_vars.lastErr = ERR_NO_MEM;
    int tail = t->nSlots - t->gapEnd;
    // The lines after the gap move to the end of the larger array and the gap takes the new slots:
    // nSlots 8, gapEnd 6, step 8 gives 16 slots, slots 6-7 move to 14-15 and slots 6-13 are
    // cleared.
    memmove(p + n - tail, p + t->gapEnd, (size_t)tail * sizeof(char *));
    memset(p + t->gapEnd, 0, (size_t)step * sizeof(char *));
    t->lines = p;
    t->gapEnd += step;
    t->nSlots = n;
    return 0;
}

void tedSetStr(tedTxtTy *t, int n)
{
    int total = tedTxtNStrs(t);
    if (n < 0)
        n = 0;
    if (n > total)
        n = total;
    // Moving the gap left: the k lines just before it go to the end of the gap, and only the slots
    // they left that are now gap are cleared. Example gapBeg 5, gapEnd 9, n 2: lines in slots 2-4
    // move to 6-8, slots 2-4 are nulled, gapBeg 2, gapEnd 6.
    if (n < t->gapBeg) {
        int k = t->gapBeg - n, from = t->gapBeg, to = t->gapEnd - k;
        memmove(t->lines + to, t->lines + n, (size_t)k * sizeof(char *));
        int stop = from < to ? from : to;
        memset(t->lines + n, 0, (size_t)(stop - n) * sizeof(char *));
        t->gapBeg = n;
        t->gapEnd = to;
    } else if (n > t->gapBeg) {
        int k = n - t->gapBeg, from = t->gapEnd, to = t->gapBeg;
        memmove(t->lines + to, t->lines + from, (size_t)k * sizeof(char *));
        int start = from > to + k ? from : to + k;
        memset(t->lines + start, 0, (size_t)(from + k - start) * sizeof(char *));
        t->gapBeg += k;
        t->gapEnd += k;
    }
}

int tedRoom(tedTxtTy *t, int n)
{
    // The table grows step by step until the gap holds at least n slots.
    while (t->gapEnd - t->gapBeg < n) {
        int r = tedTxtReAlloc(t);
        if (r)
            return r;
    }
    return 0;
}

int _tedAppend(tedTxtTy *t, char *line)
{
    int r = tedRoom(t, 1);
    if (r)
        return r;
    // The line goes at the gap's start, which is the end of the text only when the gap is at the
    // end.
    t->lines[t->gapBeg++] = line;
    return 0;
}

int tedAddStr(tedTxtTy *t, const char *s)
{
    // A null s stores an empty line.
    char *line = _strAlloc(s ? s : "");
    if (!line)
        return ted_vars.lastErr = ERR_NO_MEM;
    int r = _tedAppend(t, line);
    // On failure the copy is freed and the text is unchanged.
    if (r) {
        _memFree(line);
        return r;
    }
    t->modified = 1;
    return 0;
}

int _tedInsStr(tedTxtTy *t, int n, char *line)
{
    int r = tedRoom(t, 1);
    if (r)
        return r;
    tedSetStr(t, n);
    // After tedSetStr, gapBeg equals n, so a work line at n or later moves down one to stay on the
    // same text.
    if (ted_vars.wTxt == t && ted_vars.wLn >= t->gapBeg)
        ted_vars.wLn++;
    t->lines[t->gapBeg++] = line;
    return 0;
}

int tedInsStr(tedTxtTy *t, int n, const char *s)
{
    char *line = _strAlloc(s ? s : "");
    if (!line)
        return ted_vars.lastErr = ERR_NO_MEM;
    int r = _tedInsStr(t, n, line);
    if (r) {
        _memFree(line);
        return r;
    }
    t->modified = 1;
    return 0;
}

/* Resizes the ring to the configured depth; a failure keeps the old depth and
   writes it back to the settings. */
static void ringResize(void)
{
    tedVarsTy *v = &ted_vars;
    int depth = v->cfg->undelDepth > 0 ? v->cfg->undelDepth : 0;
    if (depth == v->ringSize)
        return;
    // Lines beyond the new depth are freed before the ring shrinks.
    for (int i = depth; i < v->ringSize; i++) {
        _memFree(v->ring[i]);
        v->ring[i] = nullptr;
    }
    char **p = depth ? (char **)_memReAlloc(v->ring, (size_t)depth * sizeof(char *)) : nullptr;
    if (depth && !p) {
        // A failed resize keeps the old ring and writes its size back to the settings, so the next
        // delete does not try again.
        v->cfg->undelDepth = v->ringSize;
        return;
    }
    // Depth 0: the ring is freed and p stays null.
    if (!depth)
        _memFree(v->ring);
    for (int i = v->ringSize; i < depth; i++)
        p[i] = nullptr;
    v->ring = p;
    v->ringSize = depth;
    // An index past the new size starts again at slot 0.
    if (v->ringIdx >= depth)
        v->ringIdx = 0;
}

int _tedDelStr(tedTxtTy *t, int n, int toRing)
{
    tedVarsTy *v = &ted_vars;
    // Returns 0 for a line that does not exist, 1 once a line is removed.
    if (n < 0 || n >= tedTxtNStrs(t))
        return 0;
    // Deleting the work line: with toRing a dirty edit is flushed first so the ring keeps the
    // edited text; otherwise the edit is dropped.
    if (v->wTxt == t && v->wLn == n) {
        if (toRing && v->wDirty)
            tedFlushStr();
        _tedClrWStr();
    } else if (v->wTxt == t && v->wLn > n) {
        v->wLn--;
    }
    tedSetStr(t, n);
    // After tedSetStr(n) line n is the first slot after the gap; growing the gap over it removes
    // it, and its slot is nulled to keep the gap empty.
    char *line = t->lines[t->gapEnd];
    t->lines[t->gapEnd++] = nullptr;
    if (toRing && v->cfg)
        ringResize();
    // The deleted line replaces the oldest entry at ringIdx, which is freed; the index wraps, so
    // with size 3 it goes 2 to 0.
    if (toRing && v->ringSize > 0) {
        _memFree(v->ring[v->ringIdx]);
        v->ring[v->ringIdx] = line;
        if (++v->ringIdx >= v->ringSize)
            v->ringIdx = 0;
    } else {
        _memFree(line);
    }
    return 1;
}

int tedUnDelStr(tedTxtTy *t, int n)
{
    tedVarsTy *v = &ted_vars;
    if (!v->ring || v->ringSize <= 0)
        return 0;
    int r = tedFlushStr();
    if (r)
        return r;
    // The newest entry is the one before ringIdx, wrapping: index 0 in a ring of 3 reads slot 2.
    int i = v->ringIdx > 0 ? v->ringIdx - 1 : v->ringSize - 1;
    if (!v->ring[i])
        return 0;
    int total = tedTxtNStrs(t);
    if (n > total)
        n = total;
    if (n < 0)
        n = 0;
    // The ring's line itself goes into the text; its slot is emptied and ringIdx moves back, so
    // the next undelete takes the entry before.
    if ((r = _tedInsStr(t, n, v->ring[i])) != 0)
        return r;
    v->ring[i] = nullptr;
    v->ringIdx = i;
    // The block markers shift for the inserted line.
    tedLBlkInsStr(t, n, 1);
    tedCBlkInsStr(t, n, 1);
    t->modified = 1;
    return 1;
}

const char *_tedStr(const tedTxtTy *t, int n)
{
    if (n < 0 || n >= tedTxtNStrs(t))
        return kEmpty;
    const char *s = t->lines[tedTxtInd(t, n)];
    return s ? s : kEmpty;
}

const char *tedStr(tedTxtTy *t, int n)
{
    const tedVarsTy *v = &ted_vars;
    // The work line is returned only while it has unsaved edits; otherwise the stored line is.
    if (v->wTxt == t && v->wLn == n && v->wDirty && v->wStr)
        return v->wStr;
    return _tedStr(t, n);
}

/* ---- work line ---- */

int _tedSetWStr(tedTxtTy *t, int n)
{
    tedVarsTy *v = &ted_vars;
    int r = _tedInit();
    if (r)
        return r;
    v->lastErr = 0;
    // Asking again for the loaded line keeps its pending edits.
    if (v->wTxt == t && v->wLn == n)
        return 0;
    // Switching lines writes the previous work line back first; if that fails the old one stays
    // loaded.
    if (v->wTxt && (r = tedFlushStr()) != 0)
        return r;
    const char *s = _tedStr(t, n);
    // strnlen caps the copy at maxLen, so it fits the maxLen + 1 buffer.
    size_t len = strnlen(s, (size_t)v->cfg->maxLen);
    memcpy(v->wStr, s, len);
    v->wStr[len] = 0;
    v->wTxt = t;
    v->wLn = n;
    v->wDirty = 0;
    return 0;
}

int tedFlushStr(void)
{
    tedVarsTy *v = &ted_vars;
    // With nothing to write, the work line is just forgotten.
    if (!v->wDirty || !v->wTxt) {
        _tedClrWStr();
        return 0;
    }
    tedTxtTy *t = v->wTxt;
    int n = v->wLn;
    // Trailing blanks and tabs are removed before the line is stored.
    tedStripEnd(v->wStr);
    size_t len = strlen(v->wStr);
    // A work line past the end is appended after moving the gap to the end.
    if (n >= 0 && n < tedTxtNStrs(t)) {
        int slot = tedTxtInd(t, n);
        char *p = (char *)_memReAlloc(t->lines[slot], len + 1);
        // On failure the work line stays loaded and dirty, so the edit is not lost.
        if (!p)
            return v->lastErr = ERR_NO_MEM;
        memcpy(p, v->wStr, len + 1);
        t->lines[slot] = p;
    } else {
        char *p = _strAlloc(v->wStr);
        if (!p)
            return v->lastErr = ERR_NO_MEM;
        tedSetStr(t, tedTxtNStrs(t));
        int r = _tedAppend(t, p);
        if (r) {
            _memFree(p);
            return r;
        }
    }
    t->modified = 1;
    _tedClrWStr();
    return 0;
}

void _tedClrWStr(void)
{
    tedVarsTy *v = &ted_vars;
    v->wTxt = nullptr;
    v->wLn = -1;
    v->wDirty = 0;
    if (v->wStr)
        v->wStr[0] = 0;
}

int tedRstStr(tedTxtTy *t, int n)
{
    tedVarsTy *v = &ted_vars;
    // Drops pending edits: 1 when there were some for this line, else 0.
    if (v->wTxt != t || v->wLn != n || !v->wDirty)
        return 0;
    _tedClrWStr();
    return 1;
}

/* Pads the work line with blanks up to col. */
static void padTo(char *w, int col)
{
    int len = (int)strlen(w);
    if (len < col) {
        // The caller must ensure col fits the buffer; each caller checks it against maxLen first.
        memset(w + len, ' ', (size_t)(col - len));
        w[col] = 0;
    }
}

int tedInsCh(tedTxtTy *t, int col, int ln, int ch, int insert)
{
    tedVarsTy *v = &ted_vars;
    int r = _tedSetWStr(t, ln);
    if (r)
        return r;
    if (col < 0)
        col = 0;
    char *w = v->wStr;
    int len = (int)strlen(w), max = v->cfg->maxLen;
    int base = len > col ? len : col;
    // Inserting needs room past the larger of length and column: len 5, col 9, max 10 gives 9 + 1
    // >= 10, refused. Overwriting is refused only at or past the end with col + 1 > max. A refusal
    // returns 0 with lastErr set.
    if (insert ? base + 1 >= max : (col >= len ? col + 1 > max : false)) {
        v->lastErr = ERR_STR_TOO_LONG;
        return 0;
    }
    padTo(w, col);
    len = (int)strlen(w);
    if (insert) {
        // The move includes the terminator: len - col + 1 bytes.
        memmove(w + col + 1, w + col, (size_t)(len - col + 1));
        w[col] = (char)ch;
        tedLBlkInsCh(t, col, ln, 1);
    } else {
        w[col] = (char)ch;
        // Overwriting at the end lengthens the line, so a new terminator follows.
        if (col == len)
            w[col + 1] = 0;
    }
    v->wDirty = 1;
    return 0;
}

int tedDelCh(tedTxtTy *t, int col, int ln, int n)
{
    tedVarsTy *v = &ted_vars;
    int r = _tedSetWStr(t, ln);
    if (r)
        return r;
    char *w = v->wStr;
    int len = (int)strlen(w);
    // A range reaching past the end deletes nothing and returns 0.
    if (col < 0 || n <= 0 || col + n > len)
        return 0;
    memmove(w + col, w + col + n, (size_t)(len - col - n + 1));
    tedLBlkDelCh(t, col, ln, n);
    v->wDirty = 1;
    return 1;
}

int tedDelLn(tedTxtTy *t, int col, int ln)
{
    tedVarsTy *v = &ted_vars;
    int r = _tedSetWStr(t, ln);
    if (r)
        return r;
    if (col < 0)
        col = 0;
    // Nothing from col on: returns 0 and the line is unchanged.
    if ((int)strlen(v->wStr) <= col)
        return 0;
    v->wStr[col] = 0;
    v->wDirty = 1;
    return 1;
}

int tedInsTab(tedTxtTy *t, int col, int ln, int n)
{
    tedVarsTy *v = &ted_vars;
    int r = _tedSetWStr(t, ln);
    if (r)
        return r;
    if (col < 0)
        col = 0;
    if (n <= 0)
        return 0;
    char *w = v->wStr;
    int len = (int)strlen(w);
    int base = len > col ? len : col;
    // The line with n blanks must stay under maxLen, or nothing is inserted.
    if (base + n >= v->cfg->maxLen) {
        v->lastErr = ERR_STR_TOO_LONG;
        return 0;
    }
    padTo(w, col);
    len = (int)strlen(w);
    memmove(w + col + n, w + col, (size_t)(len - col + 1));
    memset(w + col, ' ', (size_t)n);
    tedLBlkInsCh(t, col, ln, n);
    v->wDirty = 1;
    return 0;
}

void tedStripEnd(char *s)
{
    size_t n = strlen(s);
    while (n && (s[n - 1] == ' ' || s[n - 1] == '\t'))
        n--;
    s[n] = 0;
}

static int leadBlanks(const char *s)
{
    int k = 0;
    // Only spaces count; a tab ends the run.
    while (s[k] == ' ')
        k++;
    return k;
}

/* Replaces line n of t (which exists) with a copy of len bytes of s. */
int tedPutStr(tedTxtTy *t, int n, const char *s, size_t len)
{
    char *p = (char *)_memAlloc(len + 1);
    if (!p)
        return ted_vars.lastErr = ERR_NO_MEM;
    memcpy(p, s, len);
    p[len] = 0;
    int slot = tedTxtInd(t, n);
    _memFree(t->lines[slot]);
    t->lines[slot] = p;
    // A work line loaded from the replaced line would be stale, so it is dropped.
    if (ted_vars.wTxt == t && ted_vars.wLn == n)
        _tedClrWStr();
    return 0;
}

/* Adds empty lines until t has at least n lines. */
int tedPadLines(tedTxtTy *t, int n)
{
    while (tedTxtNStrs(t) < n) {
        // The gap goes to the end each time so the empty line lands last.
        tedSetStr(t, tedTxtNStrs(t));
        int r = tedAddStr(t, "");
        if (r)
            return r;
    }
    return 0;
}

int tedSplitStr(tedTxtTy *t, int col, int ln)
{
    tedVarsTy *v = &ted_vars;
    int r = _tedSetWStr(t, ln);
    if (r)
        return r;
    if (col < 0)
        col = 0;
    int max = v->cfg->maxLen;
    // Splitting past the end: empty lines are added up to ln, then the work line (or an empty line
    // when it holds no edit) is inserted at ln; an empty one needs no split.
    if (ln >= tedTxtNStrs(t)) {
        bool empty = !v->wDirty || !v->wStr[0];
        char *line = _strAlloc(empty ? "" : v->wStr);
        if (!line)
            return v->lastErr = ERR_NO_MEM;
        _tedClrWStr();
        if ((r = tedPadLines(t, ln)) != 0 || (r = _tedInsStr(t, ln, line)) != 0) {
            _memFree(line);
            return r;
        }
        t->modified = 1;
        if (empty)
            return 0;
        if ((r = _tedSetWStr(t, ln)) != 0)
            return r;
    }
    /* the whole line, then the first part in its place */
    char *s = _strAlloc(v->wStr);
    if (!s)
        return v->lastErr = ERR_NO_MEM;
    _tedClrWStr();
    int len = (int)strlen(s);
    if (col > len)
        col = len;
    // Line ln keeps only the first col bytes of the whole line.
    if ((r = tedPutStr(t, ln, s, (size_t)col)) != 0) {
        _memFree(s);
        return r;
    }
    // k starts as the line's leading blanks. Split in those blanks: "    abc" at col 2 gives cut 2
    // and a new line "    abc". Split after them: "    abc" at col 5 auto-indents from the nearest
    // line at or above with text, here "    a", giving k 4 and "    bc".
    int k = leadBlanks(s), cut = -1;
    if (k == len || (col > 0 && col >= k)) {
        k = 0;
        if (v->cfg->autoIndent)
            for (int i = ln; i >= 0; i--) {
                const char *p = _tedStr(t, i);
                int b = leadBlanks(p);
                if (p[b]) {
                    k = b;
                    break;
                }
            }
    } else if (col > 0) {
        cut = col;
    }
    const char *rest = s + col;
    rest += leadBlanks(rest);
    int restLen = (int)strlen(rest);
    // If the indent would make the line too long, it is dropped and the split still happens, with
    // lastErr set.
    if (k > 0 && k + restLen > max) {
        v->lastErr = ERR_STR_TOO_LONG;
        k = 0;
    }
    char *line = (char *)_memAlloc((size_t)(k + restLen) + 1);
    if (!line) {
        _memFree(s);
        return v->lastErr = ERR_NO_MEM;
    }
    memset(line, ' ', (size_t)k);
    memcpy(line + k, rest, (size_t)restLen + 1);
    _memFree(s);
    if ((r = _tedInsStr(t, ln + 1, line)) != 0) {
        _memFree(line);
        return r;
    }
    // The block markers follow the split.
    tedLBlkMergeStr(t, col, ln, 1);
    tedCBlkMergeStr(t, col, ln, 1);
    _tedClrWStr();
    t->modified = 1;
    // Returns the split column when it fell inside the leading blanks, else the indent of the new
    // line.
    return cut >= 0 ? cut : k;
}

int tedMergeNextStr(tedTxtTy *t, int col, int ln)
{
    tedVarsTy *v = &ted_vars;
    int r = _tedSetWStr(t, ln);
    if (r)
        return r;
    // There is no next line to merge.
    if (ln + 1 >= tedTxtNStrs(t))
        return 0;
    int max = v->cfg->maxLen;
    int len = (int)strlen(v->wStr);
    // The joined text starts at the line's end or at col, whichever is further; the gap is padded
    // with blanks.
    if (col < len)
        col = len;
    const char *next = _tedStr(t, ln + 1);
    int nextLen = (int)strlen(next);
    if (col > max || col + nextLen > max) {
        v->lastErr = ERR_STR_TOO_LONG;
        return 0;
    }
    padTo(v->wStr, col);
    memcpy(v->wStr + col, next, (size_t)nextLen + 1);
    v->wDirty = 1;
    // The joined line is stored before the next line is deleted, and that deletion skips the ring.
    if ((r = tedFlushStr()) != 0)
        return r;
    _tedDelStr(t, ln + 1, 0);
    tedLBlkMergeStr(t, col, ln, 0);
    tedCBlkMergeStr(t, col, ln, 0);
    t->modified = 1;
    return 1;
}

int tedMergePrevStr(tedTxtTy *t, int ln)
{
    tedVarsTy *v = &ted_vars;
    int r = _tedInit();
    if (r)
        return r;
    v->lastErr = 0;
    // ln may be one past the stored lines when the work line holds a pending new line there.
    if (ln <= 0 || ln >= tedTxtNStrs(t) + (v->wTxt == t && v->wLn == ln && v->wDirty))
        return 0;
    int prevLen = (int)strlen(tedStr(t, ln - 1));
    // tedStr counts pending edits in both lengths.
    if (prevLen + (int)strlen(tedStr(t, ln)) > v->cfg->maxLen) {
        v->lastErr = ERR_STR_TOO_LONG;
        return 0;
    }
    if ((r = tedFlushStr()) != 0)
        return r;
    // Merging at prevLen puts line ln directly after the previous line's text.
    return tedMergeNextStr(t, prevLen, ln - 1);
}

intptr_t tedCvtStr(char *s, int end, int cmd)
{
    int len = (int)strlen(s);
    // An end out of range converts the whole string.
    if (end < 0 || end > len)
        end = len;
    // The byte at end is cut off for the conversion and put back afterwards, so only the first end
    // bytes change.
    char keep = s[end];
    s[end] = 0;
    intptr_t r;
    switch (cmd) {
    case TED_CVT_CAP: r = (intptr_t)strCopyUpLow(s, s); break;
    case TED_CVT_UP: r = (intptr_t)strToUp(s); break;
    case TED_CVT_LOW: r = (intptr_t)strToLow(s); break;
    case TED_CVT_DOS: r = (intptr_t)strCopyDos(s, s); break;
    case TED_CVT_WIN: r = (intptr_t)strCopyWin(s, s); break;
    default: r = cmd - TED_CVT_CAP; break;
    }
    s[end] = keep;
    return r;
}
