/*
 * Writes text to a log file opened lazily by name. logOpen reopens the file only when the name
 * changes, truncates on the first successful open and appends after that, and falls back to
 * standard output when opening fails. logPrA formats into a 1024-byte stack buffer through _prA,
 * writes it with logWrStr, and raises a fatal error when the text overflows the buffer or the
 * write falls short. logSetPrInfo turns formatted output on or off for both the file and the
 * stream printers, and the remaining functions work on io-module stream handles.
 */
#include "runtime/exc/log.h"
#include "runtime/exc/exc.h"
#include "runtime/io/io_share.h"
#include "runtime/str/pr.h"
#include "platform/plat_file.h"
#include "platform/plat_os.h"

#include <stdio.h>
#include <string.h>

enum { LOG_BUF = 1024 };

// Also used whenever the name is set to NULL.
static const char *log_name = "qz.log";
static char log_open_name[PLAT_PATH_MAX];
static FILE *log_file;
// Once any open has succeeded, later opens append, so switching back to an earlier name does not
// wipe it.
static int log_ever_opened;
static int log_pr_off;

const char *logSetFName(const char *name)
{
    const char *old = log_name;
    log_name = name;
    return old;
}

int logSetPrInfo(int on)
{
    int was = !log_pr_off;
    log_pr_off = !on;
    return was;
}

static void logOpen(void)
{
    const char *name = log_name ? log_name : "qz.log";
    if (log_file) {
        if (strcmp(log_open_name, name) == 0)
            return;
        // Standard output, the fallback, is never closed.
        if (log_file != stdout)
            platFClose(log_file);
        log_file = NULL;
    }
    log_file = platFOpen(name, log_ever_opened ? "a+" : "w");
    if (log_file)
        log_ever_opened = 1;
    else
        log_file = stdout;
    snprintf(log_open_name, sizeof log_open_name, "%s", name);
}

int logWrStr(const char *text)
{
    logOpen();
    size_t n = text ? strlen(text) : 0;
    // Returns the byte count written. NULL or empty text writes nothing, but the stream is still
    // flushed.
    size_t r = n ? fwrite(text, 1, n, log_file) : 0;
    fflush(log_file);
    return (int)r;
}

/* The formatted text, cut at the buffer's end. */
typedef struct logBufTy {
    char buf[LOG_BUF];
    size_t len;
    int over;
} logBufTy;

static int logPut(void *out, int ch)
{
    logBufTy *b = (logBufTy *)out;
    // One byte is kept for the terminator: characters past the 1023rd are dropped and over is set.
    if (b->len < sizeof b->buf - 1)
        b->buf[b->len++] = (char)ch;
    else
        b->over = 1;
    return 0;
}

int logPrA(const char *fmt, va_list args)
{
    // Off: nothing is written and 1 is returned.
    if (log_pr_off)
        return 1;
    logOpen();
    logBufTy b;
    b.len = 0;
    b.over = 0;
    _prA(&b, logPut, fmt, 1, args);
    b.buf[b.len] = 0;
    // If this fatal raise returns, the cut text is still written.
    if (b.over)
        _excRaiseStrN(EXC_FATAL, "'logPr' clobbered stack");
    size_t len = b.len;
    int w = logWrStr(b.buf);
    // A short write or a stream error clears the error flag, raises a fatal error and returns
    // ERR_WRITE.
    if ((size_t)w != len || ferror(log_file)) {
        clearerr(log_file);
        _excRaiseStrN(EXC_FATAL, "write to log file failed");
        return ERR_WRITE;
    }
    return w;
}

int logPr(const char *fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    int r = logPrA(fmt, a);
    va_end(a);
    return r;
}

int logIsTty(void)
{
    return log_file ? platIsTty(fileno(log_file)) : 0;
}

fStrmTy logFCreate(const char *name)
{
    fStrmTy s = fCreateMd(name, 2);
    // The creator's -1 for failure is turned into a 0 handle.
    return s == (fStrmTy)-1 ? (fStrmTy)0 : s;
}

int logFClose(fStrmTy s)
{
    // A value with no handle closes nothing and returns 0.
    return ioNoH((intptr_t)s) ? 0 : fClose(s);
}

int logFPrA(fStrmTy s, const char *fmt, va_list args)
{
    if (log_pr_off)
        return 1;
    fPrA(s, fmt, args);
    return _fFlush(s);
}

int logFPr(fStrmTy s, const char *fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    int r = logFPrA(s, fmt, a);
    va_end(a);
    return r;
}

int logFWrStr(fStrmTy s, const char *text)
{
    int r = fWrRec(s, text, text ? (int)strlen(text) : 0);
    _fFlush(s);
    return r;
}

