/* The preprocessor's module state, its entry points, the input levels and the
   character reader, diagnostics, line markers and the output of text lines. */
#include "devtools/cp/cp_internal.h"
#include "platform/plat_clock.h"
#include "runtime/exc/exc.h"
#include "runtime/f/f.h"
#include "runtime/io/io.h"
#include "runtime/mem/mem.h"
#include "runtime/str/str.h"

#include <stdlib.h>
#include <string.h>

// Turns C text from a stack of input levels (files and pushed strings) into output lines, with
// comments removed, line splices joined and macros expanded, or copied verbatim inside #skip.
// cpInit builds the buffers and the first file level around the four callbacks, then each cpExec
// lets cpLineStart deal with blank, skipped and directive lines before outLine or verbatim writes
// one text line. All state is in cp_vars: the current level, the line number, the pending-blank
// count, the resync flag that asks for a line marker, and the output bookkeeping. Diagnostics are
// composed with the chain of enclosing levels and handed to cp_diag_hook; cpExit closes every
// level, frees the buffers and returns the error count.
cpVarsTy cp_vars;
jmp_buf *cp_err_jb_p;
int cp_no_quote_err;
// Receives every composed diagnostic; the default writes all but fatal ones to stderr, since
// cpFatal passes its text on through _excRaiseStrN as well.
void (*cp_diag_hook)(int kind, const char *text) = cpDiagStderr;

/* ---------------------------------------------------------------- classes */

static constexpr uint8_t classOf(int c)
{
    // Byte 0 is the end of input, tab and byte 31 count as blanks, and CP_NOEXP and the ranges
    // 128..175 and 224..239 count as letters, so such bytes may stand inside identifiers.
    if (c == 0)
        return CP_CL_END;
    if (c == '\t' || c == 31 || c == ' ')
        return CP_CL_SPACE;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' || c == CP_NOEXP ||
        (c >= 128 && c <= 175) || (c >= 224 && c <= 239))
        return CP_CL_LETTER;
    if (c >= '0' && c <= '9')
        return CP_CL_DIGIT;
    // Each operator character gets a numeric class of its own; byte 196 is CP_CL_BAD and every
    // byte not listed falls to CP_CL_OTHER.
    switch (c) {
    case '"': case '\'': return CP_CL_QUOTE;
    case '.': return CP_CL_DOT;
    case '\\': return CP_CL_BACKSLASH;
    case '!': return 27;
    case '%': return 7;
    case '&': return 10;
    case '(': return 28;
    case ')': return 29;
    case '*': return 5;
    case '+': return 3;
    case '-': return 4;
    case '/': return 6;
    case ':': return 22;
    case '<': return 15;
    case '=': return 13;
    case '>': return 18;
    case '?': return 21;
    case '^': return 12;
    case '|': return 11;
    case '~': return 26;
    case 196: return CP_CL_BAD;
    }
    return CP_CL_OTHER;
}

// Computes the whole table at compile time by calling classOf for each of the 256 bytes.
struct ClassTable {
    uint8_t t[256];
    constexpr ClassTable() : t()
    {
        for (int c = 0; c < 256; c++)
            t[c] = classOf(c);
    }
};

static constexpr ClassTable kClasses;
// An array cannot be initialized from another array, so R copies eight computed entries per
// expansion; its 32 expansions cover bytes 0..255.
const uint8_t cp_class[256] = {
#define R(i) kClasses.t[i], kClasses.t[i + 1], kClasses.t[i + 2], kClasses.t[i + 3], \
             kClasses.t[i + 4], kClasses.t[i + 5], kClasses.t[i + 6], kClasses.t[i + 7]
    R(0), R(8), R(16), R(24), R(32), R(40), R(48), R(56), R(64), R(72), R(80), R(88), R(96), R(104), R(112), R(120),
    R(128), R(136), R(144), R(152), R(160), R(168), R(176), R(184), R(192), R(200), R(208), R(216), R(224), R(232),
    R(240), R(248)
#undef R
};

/* ---------------------------------------------------------------- default callbacks */

/* Streams of the default open, as small handles (a stream pointer need not fit
   the positive range of a handle); other handles are the caller's C streams. */
enum { CP_STD_FILES = 256 };
// Slot i holds the stream of handle i + 1; a null slot is free.
static fStrmTy g_std[CP_STD_FILES];

static fStrmTy stdStream(int h)
{
    // A handle in range with an occupied slot gives its stream; any other value is cast back to a
    // stream, as happens with the standard input that cpInit passes as an int.
    if (h >= 1 && h <= CP_STD_FILES && g_std[h - 1])
        return g_std[h - 1];
    return (fStrmTy)(uintptr_t)(uint32_t)h;
}

static int stdOpen(const char *name)
{
    // Takes the first free slot and returns its index plus one, so handles are always above 0,
    // which tryOpen requires; -1 when all 256 slots are taken or the open fails.
    int i = 0;
    while (i < CP_STD_FILES && g_std[i])
        i++;
    if (i == CP_STD_FILES)
        return -1;
    fStrmTy s = _fOpenMd(name, IO_MD_RD);
    if (!s || s == (fStrmTy)-1)
        return -1;
    g_std[i] = s;
    return i + 1;
}

static int stdClose(int h)
{
    // The slot is cleared before the close so it can be reused; a handle that is a raw stream has
    // no slot to clear.
    fStrmTy s = stdStream(h);
    if (h >= 1 && h <= CP_STD_FILES)
        g_std[h - 1] = nullptr;
    return _fClose(s);
}

static int stdGet(int h)
{
    // Any negative result becomes -1, the end marker fillLine tests for.
    int c = _fRdCh(stdStream(h));
    return c < 0 ? -1 : c;
}

static int stdPut(void *out, int ch)
{
    // A null output object means the standard output.
    return _fWrCh(out ? (fStrmTy)out : stdout, ch);
}

void cpDiagStderr(int kind, const char *text)
{
    if (kind != CP_FATAL)
        _fWrStr(stderr, text);
}

/* ---------------------------------------------------------------- levels */

cpFileTy *cpPushLevel(int size, const char *name, int isFile, int handle)
{
    // Pushes a new innermost level whose buffer holds size bytes; reads come from it until it is
    // used up and popped.
    cpVarsTy &v = cp_vars;
    size_t nl = strlen(name);
    // One block holds the level, its buffer and a copy of its name, so popLevel frees all three
    // with a single _memFree.
    cpFileTy *f = (cpFileTy *)_memAlloc(sizeof(cpFileTy) + size + nl + 1);
    if (!f) {
        // The handle is closed before the fatal error so it is not left open.
        if (isFile)
            v.ops.close(handle);
        cpFatal("Out of memory");
    }
    f->buf = (uint8_t *)(f + 1);
    f->name = (char *)f->buf + size;
    memcpy(f->name, name, nl + 1);
    f->pos = f->end = f->buf;
    f->size = size;
    f->handle = handle;
    f->isFile = isFile;
    // back of -1 means no character is held back.
    f->back = -1;
    f->lineName = nullptr;
    f->finished = 0;
    f->savedLine = 0;
    // The parent's line number is kept so cpRdRaw can restore it when this level ends.
    if (v.cur)
        v.cur->savedLine = v.line;
    f->parent = v.cur;
    v.cur = f;
    // Only file levels count towards nFiles and restart numbering at 1; a string level goes on
    // with its parent's line number.
    if (isFile) {
        v.nFiles++;
        v.line = 1;
    }
    return f;
}

void cpPushStr(const char *s, int n)
{
    // A string level named "" whose n characters are read before the rest of the current level.
    cpFileTy *f = cpPushLevel(n + 1, "", 0, 0);
    memcpy(f->buf, s, n);
    f->end = f->buf + n;
}

static void popLevel(void)
{
    // The handle is not closed here; cpRdRaw and cpExit close it before popping.
    cpFileTy *f = cp_vars.cur;
    cp_vars.cur = f->parent;
    if (f->isFile)
        cp_vars.nFiles--;
    _memFree(f->lineName);
    _memFree(f);
}

cpFileTy *cpFileLevel(void)
{
    // The innermost file level, skipping string levels; null when there is none.
    cpFileTy *f = cp_vars.cur;
    while (f && !f->isFile)
        f = f->parent;
    return f;
}

/* The next line of a file level, or a piece of CP_LEVEL_BUF - 1 characters; 0 at
   its end. NUL bytes are dropped: they would read as the end of the input. */
static int fillLine(cpFileTy *f)
{
    int n = 0;
    while (n < CP_LEVEL_BUF - 1) {
        int c = cp_vars.ops.get(f->handle);
        if (c < 0)
            break;
        // Masking keeps each value within one byte before it is stored.
        c &= 0xFF;
        if (!c)
            continue;
        f->buf[n++] = (uint8_t)c;
        if (c == '\n')
            break;
    }
    f->pos = f->buf;
    f->end = f->buf + n;
    return n > 0;
}

/* ---------------------------------------------------------------- the reader */

int cpRdRaw(void)
{
    // Gives the next byte from the innermost level, taking a held-back character first, then the
    // buffer, then a refill; used-up levels are popped on the way, and 0 means no level is left.
    cpVarsTy &v = cp_vars;
    // Counts string levels that ended during this call, for the depth bookkeeping below.
    int removed = 0;
    for (;;) {
        cpFileTy *f = v.cur;
        if (!f)
            return 0;
        int c;
        if (f->back >= 0) {
            c = f->back;
            f->back = -1;
        } else if (f->pos < f->end) {
            c = *f->pos++;
        } else {
            if (f->isFile) {
                // A refill that gave characters simply retries the read.
                if (fillLine(f))
                    continue;
                v.ops.close(f->handle);
                // Ending an included file sets resync so the next marker names the parent again.
                if (f->parent)
                    v.resync = 1;
            } else {
                // An ending string level takes off depth the count of ended levels parked on it.
                v.depth -= f->finished;
                if (v.depth < 0)
                    v.depth = 0;
                removed++;
            }
            popLevel();
            if (!v.cur)
                return 0;
            // Reading goes on at the parent's line number saved at push time.
            v.line = v.cur->savedLine;
            continue;
        }
        // No-expand marks are dropped from file text; only string levels carry them through.
        if (c == CP_NOEXP && f->isFile)
            continue;
        // The count of string levels ended during this call is parked on the parent of the level
        // supplying this character, and a later read that pops nothing subtracts it from depth, so
        // depth still includes the ended levels while this character is handled.
        if (f->parent) {
            if (removed) {
                f->parent->finished += removed;
            } else {
                v.depth -= f->parent->finished;
                if (v.depth < 0)
                    v.depth = 0;
                f->parent->finished = 0;
            }
        }
        // Counting lines here means cpUnRd must undo the count when it pushes a newline back.
        if (c == '\n')
            v.line++;
        return c;
    }
}

/* The character that the next raw read would give from the current level, without
   taking it (0 when the level's text is used up). */
static int peekRaw(void)
{
    cpFileTy *f = cp_vars.cur;
    if (!f)
        return 0;
    if (f->back >= 0)
        return f->back;
    return f->pos < f->end ? *f->pos : 0;
}

// Pushes c back onto the current level, and 0 or less is ignored. When the byte before pos equals
// c, pos steps back instead of using back, so two characters can be returned, e.g. 'a' and 'b'
// read from "ab" can both go back. When back is already in use and pos[-1] equals it, pos steps
// back to re-expose that character and back takes c; any other case is fatal.
void cpUnRd(int c)
{
    cpVarsTy &v = cp_vars;
    cpFileTy *f = v.cur;
    if (c <= 0 || !f)
        return;
    if (f->back < 0) {
        if (f->pos > f->buf && f->pos[-1] == c)
            f->pos--;
        else
            f->back = c;
    } else if (f->pos > f->buf && f->pos[-1] == f->back) {
        f->pos--;
        f->back = c;
    } else {
        cpFatal("Too much pushback");
    }
    // Undoes the count cpRdRaw made when it read the newline.
    if (c == '\n')
        v.line--;
}

int cpRd(void)
{
    // Applies comment removal, line splices and the mapping of form feed and vertical tab to a
    // blank on top of cpRdRaw; literal mode turns all of this off.
    cpVarsTy &v = cp_vars;
    for (;;) {
        int c = cpRdRaw();
        if (v.literal)
            return c;
        switch (c) {
        case '/': {
            int d = cpRdRaw();
            // A line comment yields the newline (or 0) that ends it, so the line structure
            // survives.
            if (d == '/') {
                do
                    c = cpRdRaw();
                while (c && c != '\n');
                return c;
            }
            if (d != '*') {
                cpUnRd(d);
                return '/';
            }
            int prev = 0;
            for (;;) {
                d = cpRdRaw();
                if (!d) {
                    cpError(CP_ERROR, "EOF in comment");
                    return 0;
                }
                // A newline swallowed by a comment shifts output lines against input lines, so a
                // marker is requested.
                if (d == '\n')
                    v.resync = 1;
                if (prev == '*' && d == '/')
                    break;
                prev = d;
            }
            d = peekRaw();
            if (d == '\n' || cpIsSpace(d))
                continue;
            return ' ';
        }
        case '\\': {
            // While a definition is read, backslashes pass through without joining lines.
            if (v.definition)
                return c;
            int d = cpRdRaw();
            // A backslash-newline joins the two lines; the output loses a line, so resync is set.
            if (d == '\n') {
                v.resync = 1;
                continue;
            }
            cpUnRd(d);
            return c;
        }
        case '\f':
        case '\v':
            return ' ';
        }
        return c;
    }
}

int cpSkipWs(void)
{
    int c;
    do
        c = cpRd();
    while (cpIsSpace(c));
    return c;
}

/* ---------------------------------------------------------------- diagnostics */

static const char *const kLabels[] = { "SFatal error", "SError", "IError", "SWarning", "IWarning" };

// A diagnostic under construction: the buffer and the length used, kept zero-terminated and never
// beyond CP_DIAG_LEN - 1 characters.
struct Text {
    char *buf;
    int n;
};

static void add(Text &t, const char *s, int len)
{
    // Text past the room left is cut off silently.
    int room = CP_DIAG_LEN - 1 - t.n;
    if (len > room)
        len = room;
    if (len > 0) {
        memcpy(t.buf + t.n, s, len);
        t.n += len;
    }
    t.buf[t.n] = 0;
}

static void addPr(Text &t, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = strNPrA(t.buf + t.n, CP_DIAG_LEN - t.n, fmt, ap);
    va_end(ap);
    // The advance is capped at the room left, so n stays inside the buffer even when the formatted
    // text was longer.
    if (r > 0)
        t.n += r < CP_DIAG_LEN - 1 - t.n ? r : CP_DIAG_LEN - 1 - t.n;
}

static void addLine(Text &t, const cpFileTy *f)
{
    // Copies the level's current buffer contents, for a file level the line being read, and ends
    // it with a newline when it lacks one.
    int len = (int)(f->end - f->buf);
    add(t, (const char *)f->buf, len);
    if (!len || f->buf[len - 1] != '\n')
        add(t, "\n", 1);
}

// Writes the header, the message and a newline, then the current file line, then one "from file"
// or "from macro" entry for each enclosing level, innermost first; a current string level shows up
// only through its parents.
static void compose(char *buf, int kind, const char *fmt, va_list ap)
{
    Text t = { buf, 0 };
    buf[0] = 0;
    // The + 1 skips each label's first character, e.g. "SError" prints as "Error".
    addPr(t, "%sline %d, %s: ", "cpp: ", cp_vars.line, kLabels[kind] + 1);
    int r = strNPrA(t.buf + t.n, CP_DIAG_LEN - t.n, fmt, ap);
    if (r > 0)
        t.n += r < CP_DIAG_LEN - 1 - t.n ? r : CP_DIAG_LEN - 1 - t.n;
    add(t, "\n", 1);
    const cpFileTy *f = cp_vars.cur;
    if (!f)
        return;
    if (f->isFile)
        addLine(t, f);
    for (f = f->parent; f; f = f->parent) {
        if (f->isFile) {
            // A #line name replaces the real one; savedLine is the line where the inner level was
            // pushed.
            addPr(t, "from file %s, line %d:", f->lineName ? f->lineName : f->name, f->savedLine);
            add(t, "\n", 1);
            addLine(t, f);
        } else {
            addPr(t, "from macro %s", f->name);
            add(t, "\n", 1);
        }
    }
}

void cpFatal(const char *fmt, ...)
{
    // The hook sees the text first, then _excRaiseStrN is called, then control goes to cp_err_jb_p
    // when it is set, else the process exits.
    char buf[CP_DIAG_LEN];
    va_list ap;
    va_start(ap, fmt);
    compose(buf, CP_FATAL, fmt, ap);
    va_end(ap);
    if (cp_diag_hook)
        cp_diag_hook(CP_FATAL, buf);
    _excRaiseStrN(EXC_FATAL, "%s", buf);
    if (cp_err_jb_p)
        longjmp(*cp_err_jb_p, 1);
    exit(1);
}

void cpError(int kind, const char *fmt, ...)
{
    char buf[CP_DIAG_LEN];
    va_list ap;
    va_start(ap, fmt);
    compose(buf, kind, fmt, ap);
    va_end(ap);
    // Only errors are counted towards cpExit's result; warnings are just reported.
    if (kind == CP_ERROR || kind == CP_IERROR)
        cp_vars.errors++;
    if (cp_diag_hook)
        cp_diag_hook(kind, buf);
}

/* ---------------------------------------------------------------- output */

void cpPut(int c)
{
    // All output passes through the put callback with the object given to cpInit, as one byte.
    cp_vars.ops.put(cp_vars.out, c & 0xFF);
}

void cpPutStr(const char *s)
{
    while (*s)
        cpPut((uint8_t)*s++);
}

void cpMarker(void)
{
    // Writes "# N", plus the quoted file name when it differs from the last one written; e.g. a
    // second marker in the same file writes only "# 40".
    cpVarsTy &v = cp_vars;
    if (v.opts & CP_OPT_LINES) {
        char num[16];
        strPr(num, "# %d", v.line);
        cpPutStr(num);
        const cpFileTy *f = v.cur;
        if (f && f->isFile) {
            const char *name = f->lineName ? f->lineName : f->name;
            if (!v.lastMarker || strcmp(v.lastMarker, name) != 0) {
                cpPutStr(" \"");
                cpPutStr(name);
                cpPut('"');
                // The remembered name is replaced only when the copy succeeds; otherwise the next
                // marker repeats the name.
                char *copy = _strAlloc(name);
                if (copy) {
                    _memFree(v.lastMarker);
                    v.lastMarker = copy;
                }
            }
        }
        cpPut('\n');
    }
    // resync is cleared even without CP_OPT_LINES, so a due marker is dropped, not deferred.
    v.resync = 0;
}

/* Before a text line that follows counter skipped lines: a line marker when one
   is due, else (with markers) the skipped lines as empty ones, so that the output
   keeps the input's line numbers. */
void cpSync(int counter)
{
    cpVarsTy &v = cp_vars;
    // More than four skipped lines give a marker instead of empty lines, e.g. 3 gives three
    // newlines and 7 gives "# N"; without CP_OPT_LINES nothing is written for them. resync counts
    // only while a file level is current.
    if ((v.resync && v.cur && v.cur->isFile) || counter > 4)
        cpMarker();
    else if (v.opts & CP_OPT_LINES)
        while (counter-- > 0)
            cpPut('\n');
}

/* Copies a quoted literal whose opening quote q was read, through put: a
   backslash takes the next character with it, no-expand marks are dropped (token
   separators too in a text line), a newline ends it early unless newlines may
   stand in literals. 1 when it was closed; else the ending character is pushed
   back and, unless it is a text line's and cp_no_quote_err is set, the error
   "Unterminated string" is given. */
static int copyLiteral(int q, void (*put)(int c), int textLine)
{
    cpVarsTy &v = cp_vars;
    put(q);
    // Literal mode keeps cpRd from treating comment starts and splices inside the quotes.
    v.literal = 1;
    int c;
    for (;;) {
        c = cpRd();
        if (c == q) {
            put(c);
            v.literal = 0;
            return 1;
        }
        if (c == '\\') {
            put(c);
            c = cpRd();
            // A backslash at the very end of input ends the literal unterminated.
            if (!c)
                break;
            if (c != CP_NOEXP && !(textLine && c == CP_SEP))
                put(c);
            continue;
        }
        if (!c || (c == '\n' && !(v.opts & CP_OPT_JOV)))
            break;
        if (c == CP_NOEXP || (textLine && c == CP_SEP))
            continue;
        put(c);
    }
    v.literal = 0;
    // The ending character goes back so the caller still sees the newline or end.
    cpUnRd(c);
    if (!textLine || !cp_no_quote_err)
        cpError(CP_ERROR, "Unterminated string");
    return 0;
}

int cpCopyLiteral(int q, void (*put)(int c))
{
    // Not a text line, so an unterminated literal is always reported.
    return copyLiteral(q, put, 0);
}

static void flushSpaces(void)
{
    // Blanks are counted in v.spaces and written only before the next output character, so
    // trailing blanks of a line never appear.
    cpVarsTy &v = cp_vars;
    if (v.spaces > 0) {
        while (v.spaces > 0) {
            cpPut(' ');
            v.spaces--;
        }
        v.lastOut = ' ';
    }
}

static void outCh(int c)
{
    // Pending blanks go out first; wrote marks the line as having output.
    flushSpaces();
    cpPut(c);
    cp_vars.lastOut = c;
    cp_vars.wrote = 1;
}

// Literal characters bypass the blank and lastOut bookkeeping, which outLine does around the
// literal.
static void outRaw(int c)
{
    cpPut(c);
}

/* The identifier or number of the ident buffer; a blank keeps it apart from an
   identifier or number written just before it (they came from different levels). */
static void outToken(void)
{
    cpVarsTy &v = cp_vars;
    // e.g. "a" followed by the token "b" from a macro would otherwise join into "ab".
    if (!v.spaces && cpIsIdent(v.lastOut))
        v.spaces = 1;
    flushSpaces();
    for (int i = 0; i < v.identLen; i++)
        cpPut((uint8_t)v.ident[i]);
    // lastOut keeps the token's last character for the next adjacency check.
    if (v.identLen)
        v.lastOut = (uint8_t)v.ident[v.identLen - 1];
    v.wrote = 1;
}

static int nextIsDigit(void)
{
    // Reads and pushes back one character, so ".5" can be told apart from a lone '.'.
    int d = cpRd();
    cpUnRd(d);
    return cpIsDigit(d);
}

/* One text line with macros expanded. */
static int outLine(void)
{
    // Starts with v.spaces as cpLineStart left it, the indentation in columns, so tabs come out as
    // blanks.
    cpVarsTy &v = cp_vars;
    v.wrote = 0;
    v.lastOut = '\n';
    int c = cpRd();
    for (;;) {
        if (cpIsSpace(c)) {
            v.spaces++;
            c = cpRd();
            continue;
        }
        // Input ending without a newline still closes a line that wrote something; an empty one
        // gives CP_END.
        if (!c) {
            v.spaces = 0;
            if (!v.wrote)
                return CP_END;
            cpPut('\n');
            return CP_LINE;
        }
        if (c == '\n') {
            v.spaces = 0;
            cpPut('\n');
            // A newline from a string level breaks the step between input and output lines.
            if (!v.cur || !v.cur->isFile)
                v.resync = 1;
            return CP_LINE;
        }
        // Token separators are dropped from the output.
        if (c == CP_SEP) {
            c = cpRd();
            continue;
        }
        if (cpIsLetter(c)) {
            // A letter result means the identifier stays in the ident buffer and is written as it
            // stands; any other result is taken as the next character to handle.
            int r = cpMacroCheck(c, 0);
            if (!cpIsLetter(r)) {
                c = r;
                continue;
            }
            outToken();
            c = cpRd();
            continue;
        }
        if (cpIsDigit(c) || (c == '.' && nextIsDigit())) {
            cpRdNumber(c);
            // A number followed by a token separator goes to cpPaste instead of being written.
            if (cpNextIsSep()) {
                cpPaste();
                c = cpRd();
                continue;
            }
            outToken();
            c = cpRd();
            continue;
        }
        // Pending blanks go out first, then the literal is copied raw with textLine set, so its
        // separators and no-expand marks are dropped.
        if (cp_class[c] == CP_CL_QUOTE) {
            flushSpaces();
            v.wrote = 1;
            copyLiteral(c, outRaw, 1);
            v.lastOut = c;
            c = cpRd();
            continue;
        }
        outCh(c);
        c = cpRd();
    }
}

/* A line of a #skip block, as it stands. */
static int verbatim(void)
{
    // Text still passes through cpRd, so comments are removed and splices joined; the leading
    // blanks cpLineStart consumed are not written.
    cpVarsTy &v = cp_vars;
    int wrote = 0;
    for (int c = cpRd();; c = cpRd()) {
        if (!c) {
            if (!wrote)
                return CP_END;
            cpPut('\n');
            return CP_LINE;
        }
        cpPut(c);
        wrote = 1;
        if (c == '\n') {
            if (!v.cur || !v.cur->isFile)
                v.resync = 1;
            return CP_LINE;
        }
    }
}

/* ---------------------------------------------------------------- entry points */

int cpExec(void)
{
    // Before cpInit, or after cpExit, there is nothing to read.
    if (!cp_vars.inited)
        return CP_END;
    if (!cpLineStart())
        return CP_END;
    return cp_vars.skip > 0 ? verbatim() : outLine();
}

int cpExecAll(void)
{
    int r;
    while ((r = cpExec()) == CP_LINE) {
    }
    return r;
}

uint32_t cpSetOptions(uint32_t bits)
{
    uint32_t old = cp_vars.opts;
    cp_vars.opts |= bits;
    return old;
}

uint32_t cpClrOptions(uint32_t bits)
{
    uint32_t old = cp_vars.opts;
    cp_vars.opts &= ~bits;
    return old;
}

uint32_t cpOptions(void)
{
    return cp_vars.opts;
}

int cpWrChToPrg(void *, int ch)
{
    // Appends to the line buffer, doubling its capacity as needed up to CP_LINE_MAX; characters
    // that do not fit are dropped, and the result is always 0.
    cpVarsTy &v = cp_vars;
    if (!v.lineBuf)
        return 0;
    // The + 1 keeps room for the terminating zero written below.
    if (v.lineLen + 1 >= v.lineCap) {
        if (v.lineCap >= CP_LINE_MAX)
            return 0;
        char *p = (char *)_memReAlloc(v.lineBuf, v.lineCap * 2);
        if (!p)
            return 0;
        v.lineBuf = p;
        v.lineCap *= 2;
    }
    v.lineBuf[v.lineLen++] = (char)ch;
    v.lineBuf[v.lineLen] = 0;
    return 0;
}

int cpRdStrToPrg(char *buf, int len)
{
    // Hands out the buffered output line by line; when it is used up, the buffer is emptied and
    // cpExec runs again, which fills it only when put is cpWrChToPrg.
    cpVarsTy &v = cp_vars;
    int n = 0;
    if (!v.inited || !v.lineBuf)
        return CP_END;
    for (;;) {
        if (v.lineRd >= v.lineLen) {
            v.lineLen = v.lineRd = 0;
            v.lineBuf[0] = 0;
            if (cpExec() != CP_LINE) {
                // A partial line at the end of input is returned; CP_END comes only when nothing
                // was read.
                if (n)
                    break;
                return CP_END;
            }
            continue;
        }
        int c = (uint8_t)v.lineBuf[v.lineRd++];
        // A newline or byte 26 ends the line and is not stored.
        if (c == '\n' || c == 26)
            break;
        // A backslash directly before a newline also ends the line; both are consumed and neither
        // is stored.
        if (c == '\\' && v.lineRd < v.lineLen && v.lineBuf[v.lineRd] == '\n') {
            v.lineRd++;
            break;
        }
        if (c == '\r')
            continue;
        // Characters beyond len are consumed but not stored, so a long line is cut off, not split.
        if (n < len)
            buf[n++] = (char)c;
    }
    // buf needs len + 1 bytes for this terminator.
    if (len >= 0)
        buf[n] = 0;
    return n;
}

int cpInit(void *out, int in, const cpOpsTy *ops)
{
    cpVarsTy &v = cp_vars;
    // A second call leaves the running state alone.
    if (v.inited)
        return 0;
    cpOpsTy o = ops ? *ops : cpOpsTy{};
    if (!o.open) {
        o.open = stdOpen;
        // The standard input is taken only when open is the default; a caller's open gets in as
        // given.
        if (in == 0 || in == -1)
            in = (int)(uintptr_t)stdin;
    }
    if (!o.close)
        o.close = stdClose;
    if (!o.get)
        o.get = stdGet;
    if (!o.put)
        o.put = stdPut;
    v.work = (char *)_memAlloc(CP_WORK_LEN + 1);
    v.fname = (char *)_memAlloc(CP_WORK_LEN + 1);
    v.ident = (char *)_memAlloc(CP_IDENT_LEN + 1);
    v.args = (char *)_memAlloc(CP_ARG_AREA);
    v.lineBuf = (char *)_memAlloc(CP_LINE_BUF);
    // Either all five buffers exist or none is kept.
    if (!v.work || !v.fname || !v.ident || !v.args || !v.lineBuf) {
        memFreeP(&v.work);
        memFreeP(&v.fname);
        memFreeP(&v.ident);
        memFreeP(&v.args);
        memFreeP(&v.lineBuf);
        return CP_ERR_NO_MEM;
    }
    v.ops = o;
    v.out = out;
    v.lineCap = CP_LINE_BUF;
    v.lineLen = v.lineRd = 0;
    v.lineBuf[0] = 0;
    // cond[0] says whether text is kept (1: it is); nCond 0 means no #if is open.
    v.cond[0] = 1;
    v.nCond = 0;
    v.resync = 1;
    cpTblInit();
    // The first input is a file level named "" with in as its handle.
    cpPushLevel(CP_LEVEL_BUF, "", 1, in);
    v.line = 1;
    // The first marker is written before inited is set, so no cpExec can run earlier.
    cpMarker();
    v.inited = 1;
    return 0;
}

int cpExit(void)
{
    // The warnings and errors are given before the count is taken, so an open #if adds to the
    // result; the state is then reset so cpInit can start a new run.
    cpVarsTy &v = cp_vars;
    if (!v.inited)
        return 0;
    cpTblFree();
    cpInclFree();
    if (v.skip > 0)
        cpError(CP_WARNING, "Inside #skip block at end of input, depth = %d", v.skip);
    if (v.nCond > 0)
        cpError(CP_ERROR, "Inside #ifdef block at end of input, depth = %d", v.nCond);
    int errors = v.errors;
    // Every remaining level is popped, and the handles of file levels are closed.
    while (v.cur) {
        if (v.cur->isFile)
            v.ops.close(v.cur->handle);
        popLevel();
    }
    memFreeP(&v.work);
    memFreeP(&v.fname);
    memFreeP(&v.ident);
    memFreeP(&v.args);
    memFreeP(&v.lineBuf);
    memFreeP(&v.lastMarker);
    v.nCond = 0;
    v.cond[0] = 1;
    v.skip = 0;
    v.errors = 0;
    v.depth = 0;
    v.spaces = 0;
    v.literal = 0;
    v.definition = 0;
    v.resync = 0;
    v.nFiles = 0;
    v.lineLen = v.lineRd = v.lineCap = 0;
    v.inited = 0;
    return errors;
}
