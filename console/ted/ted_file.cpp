/* Loading texts from files (lines cut at the maximum, tabs expanded) and saving
   them (trailing blanks stripped, blanks compressed into tabs). */
#include "console/ted/ted.h"
#include "console/ted/ted_internal.h"
#include "runtime/exc/exc.h"
#include "runtime/f/f.h"
#include "runtime/mem/mem.h"
#include "runtime/str/str.h"

#include <string.h>

// Reads a file line by line into the shared work string and writes texts back out, keeping all
// state (stream, line buffer, work string, load status) in V. Reading runs tedRdFileOpen, then
// _tedLoadStr until it returns a negative value, then tedRdFileClose; tedLoad wraps this and adds
// each line to a text. Writing runs tedWrFileCreate, one _tedSaveStr per line, then
// tedWrFileClose; tedSave wraps this, strips trailing blanks and adds line feeds. A line cut at
// the maximum is recorded in V.loadSt and reported through lastErr after the load instead of
// failing it.
static tedVarsTy &V = ted_vars;

// A stream counts as absent when it is null or negative as a pointer-sized integer.
static bool noFile(fStrmTy f) { return !f || (intptr_t)f < 0; }

/* The raw line buffer holds maxLen + 2 bytes, so that a line one longer than the
   maximum shows that it was cut; behind it the expansion of tabs. */
static size_t rawSize(void) { return (size_t)V.cfg->maxLen + 2; }

int tedRdFileOpen(const char *name)
{
    int r = _tedInit();
    if (r)
        return r;
    // The pending work string is written back before loading reuses V.wStr.
    if ((r = tedFlushStr()) != 0)
        return r;
    // Cleared so that only cuts made in this file are reported.
    V.loadSt = 0;
    V.f = _fOpen(name);
    if (noFile(V.f)) {
        V.f = nullptr;
        return V.lastErr = ERR_OPEN;
    }
    // Two raw-sized halves: the first takes the line as read, the second its tab-expanded copy;
    // with maxLen 999 that is 2 × 1001 bytes.
    V.lnBuf = (char *)_memAlloc(2 * rawSize());
    if (!V.lnBuf) {
        _fClose(V.f);
        V.f = nullptr;
        return V.lastErr = ERR_NO_MEM;
    }
    V.rdTarget = V.cfg->expandTabs ? V.lnBuf : V.wStr;
    return 0;
}

/* The width of s with tabs expanded every tab columns. */
static int expandedWidth(const char *s, int tab)
{
    int col = 0;
    for (; *s; s++)
        col += *s == '\t' ? tab - col % tab : 1;
    return col;
}

int _tedLoadStr(void)
{
    if (noFile(V.f) || !V.lnBuf)
        return -1;
    int max = V.cfg->maxLen;
    // The read may change exc_vars.code; it is restored so that reading leaves the exception code
    // as it was.
    int keep = exc_vars.code;
    int n = _fRdStr(V.f, V.lnBuf, (int)rawSize());
    exc_vars.code = keep;
    // tedLoad takes -1 as the normal end and any lower value as an error.
    if (n < 0)
        return n;
    char *raw = V.lnBuf;
    // The buffer fits maxLen + 1 characters, so a longer read means a cut: with max 999, a
    // 1000-character read is cut to 999 and flagged.
    if (n > max) {
        raw[max] = 0;
        n = max;
        V.loadSt = ERR_STR_TOO_LONG;
    }
    if (V.cfg->expandTabs && memchr(raw, '\t', (size_t)n)) {
        int tab = V.cfg->loadTab > 0 ? V.cfg->loadTab : 8;
        char *wide = V.lnBuf + rawSize();
        strNDeTab(wide, raw, tab, (int)rawSize());
        // Checked on the unexpanded text because the expansion itself is bounded: 995 letters, a
        // tab and "b" expand to width 1001 > 999.
        if (expandedWidth(raw, tab) > max)
            V.loadSt = ERR_STR_TOO_LONG;
        raw = wide;
    }
    // strnlen caps the copy at max characters, so V.wStr never takes more than max plus its
    // terminator.
    n = (int)strnlen(raw, (size_t)max);
    memcpy(V.wStr, raw, (size_t)n);
    V.wStr[n] = 0;
    return n;
}

void tedRdFileClose(void)
{
    _memFree(V.lnBuf);
    V.lnBuf = V.rdTarget = nullptr;
    if (!noFile(V.f))
        _fClose(V.f);
    V.f = nullptr;
    _tedClrWStr();
}

int tedLoad(tedTxtTy *t, const char *name)
{
    int r = tedRdFileOpen(name);
    // A missing file is not fatal here: the text is still emptied and renamed after it.
    if (r && r != ERR_OPEN)
        return r;
    tedTblFreeTxt(t);
    t->modified = 0;
    int rn = tedSetName(t, name);
    if (r == ERR_OPEN)
        return V.lastErr = ERR_OPEN;
    int n;
    // Stops at the end of the file, on a read error or when adding a line fails.
    while ((n = _tedLoadStr()) >= 0)
        if ((r = tedAddStr(t, V.wStr)) != 0)
            break;
    if (n < -1 && !r)
        r = n;
    tedRdFileClose();
    // Cleared after the lines are added, so a freshly loaded text counts as unchanged.
    t->modified = 0;
    if (r)
        return V.lastErr = r;
    // On success lastErr carries the load status, e.g. ERR_STR_TOO_LONG, while the return value is
    // tedSetName's.
    V.lastErr = V.loadSt;
    return rn;
}

int tedWrFileCreate(const char *name)
{
    int r = _tedInit();
    if (r)
        return r;
    V.f = _fCreate(name);
    if (noFile(V.f)) {
        V.f = nullptr;
        return V.lastErr = ERR_CREATE;
    }
    if ((r = tedFlushStr()) != 0)
        return r;
    // The write buffer starts at 256 bytes; _tedSaveStr enlarges it for longer lines.
    V.lnBuf = (char *)_memAlloc(256);
    if (!V.lnBuf) {
        _fClose(V.f);
        V.f = nullptr;
        return V.lastErr = ERR_NO_MEM;
    }
    V.wrBufSize = 256;
    return 0;
}

int tedWrFileClose(void)
{
    int r = 0;
    if (!noFile(V.f) && _fClose(V.f) != 0)
        r = V.lastErr = ERR_WRITE;
    V.f = nullptr;
    _memFree(V.lnBuf);
    V.lnBuf = nullptr;
    V.wrBufSize = 0;
    return r;
}

int _tedSaveStr(const char *s, int len)
{
    // Grown to exactly len + 1 bytes, the line plus its terminator.
    if (len + 1 > V.wrBufSize) {
        char *p = (char *)_memReAlloc(V.lnBuf, (size_t)len + 1);
        if (!p)
            return V.lastErr = ERR_NO_MEM;
        V.lnBuf = p;
        V.wrBufSize = len + 1;
    }
    memcpy(V.lnBuf, s, (size_t)len);
    V.lnBuf[len] = 0;
    // Tabs are made in the copy, so the text's own line keeps its blanks; the width is 8 unless
    // saveTab is positive.
    if (V.cfg->compressBlanks)
        strEnTab(V.lnBuf, V.cfg->saveTab > 0 ? V.cfg->saveTab : 8);
    if (_fWrStr(V.f, V.lnBuf) < 0)
        return V.lastErr = ERR_WRITE;
    return 0;
}

int tedSave(tedTxtTy *t, const char *name)
{
    int r = tedWrFileCreate(name);
    if (r)
        return r;
    int n = tedTxtNStrs(t);
    for (int i = 0; i < n && !r; i++) {
        char *s = t->lines[tedTxtInd(t, i)];
        // Trailing blanks are stripped in the text itself, not just in the file.
        if (s)
            tedStripEnd(s);
        int len = s ? (int)strlen(s) : 0;
        if ((r = _tedSaveStr(s ? s : "", len)) != 0)
            break;
        // A last line made of the single byte 0x1A gets no line feed: {"one", "\x1A"} is written
        // as "one\n\x1A".
        if (i == n - 1 && len == 1 && s[0] == 0x1A)
            break;
        if (_fWrStr(V.f, "\n") < 0)
            r = V.lastErr = ERR_WRITE;
    }
    // The stream is closed even after a failure; a closing error counts only when nothing failed
    // before.
    int rc = tedWrFileClose();
    if (!r)
        r = rc;
    if (!r)
        t->modified = 0;
    return r;
}
