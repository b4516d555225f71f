/*
 * Wraps C stdio streams for the runtime: opening by name or by mode word, with empty names and the
 * IO_MD_STD* bits mapped to the standard streams, closing, reading characters, records, lines and
 * numbers, and writing and printing. Each plain-named call reports failure by raising through
 * _excRaise or _excRaiseIo and then still returns a value, while the matching "_" call returns the
 * code or -1 instead. Every reader on a stream that platFdText reports as text folds a CR LF pair
 * into one LF, getT doing it per character and rdRec per block, and the number readers reach the
 * stream only through _fRdCh so they see the same folding. Line readers leave their state in
 * fio_glob and may leave ERR_STR_TOO_LONG pending in exc_vars.code; fPrA and the number readers
 * hand a pending code back, so a code left by an earlier call shows up in their result.
 */
#include "runtime/f/f.h"
#include "runtime/io/io.h"
#include "runtime/io/io_share.h"
#include "runtime/str/num.h"
#include "runtime/str/pr.h"
#include "runtime/exc/exc.h"
#include "runtime/str/mth.h"
#include "platform/plat_file.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

// Left unchanged when rdLine gets bad arguments or finds the stream already at its end; a cut line
// sets it to 0 unless only its line feed was left over.
int fio_glob;
// Stores ERR_BAD_ARG for no stream and plain EOF both at the end and on a read error; only the
// return value of _fRdCh tells those two apart.
int fio_last_ch;

// Failed mode opens and creates return this, while _fOpen and fOpen return NULL, so callers must
// compare against the failure value of the call they made.
static const fStrmTy kFail = (fStrmTy)-1;

static inline int noStrm(fStrmTy s) { return ioNoH((intptr_t)s); }
// Standard streams are never closed by _fClose.
static inline int isStd(fStrmTy s) { return s == stdin || s == stdout || s == stderr; }

/* Streams opened in text mode read CR LF as LF; positions stay byte offsets. */
static inline int isText(fStrmTy s) { return platFdText(fileno_unlocked(s)); }

// In text mode a CR LF pair comes back as one LF; a CR followed by another byte pushes that byte
// back with ungetc and returns the CR, and a CR at the end comes back as is.
static inline int getT(fStrmTy s, int text)
{
    int c = getc_unlocked(s);
    if (c == '\r' && text) {
        int d = getc_unlocked(s);
        if (d == '\n')
            return d;
        if (d != EOF)
            ungetc(d, s);
    }
    return c;
}

/* fread, with CR LF pairs of a text stream taken as one LF; still fills n
   bytes unless the stream ends or fails. */
static size_t rdRec(fStrmTy s, void *buf, size_t n)
{
    unsigned char *b = (unsigned char *)buf;
    const int text = isText(s);
    size_t o = 0;
    for (;;) {
        // Each pass asks only for the room still left after earlier folding.
        size_t ask = n - o, r = fread(b + o, 1, ask, s);
        if (!text)
            return r;
        // Compacts the new bytes in place; j never passes i, so no byte is overwritten before it
        // is read.
        size_t got = o + r, j = o;
        for (size_t i = o; i < got; i++) {
            if (b[i] == '\r') {
                // A CR whose LF is in the same block is dropped, and the LF is copied on the next
                // step.
                if (i + 1 < got) {
                    if (b[i + 1] == '\n')
                        continue;
                } else {
                    // A CR ending the block needs the next stream byte: an LF is taken in its
                    // place, anything else is pushed back and the CR kept.
                    int d = getc_unlocked(s);
                    if (d == '\n') {
                        b[j++] = '\n';
                        continue;
                    }
                    if (d != EOF)
                        ungetc(d, s);
                }
            }
            b[j++] = b[i];
        }
        o = j;
        // Loops while folding left space and fread filled its request; asking 4 of "a\r\nb\r\n"
        // gets "a\nb" from the first pass, then one more byte, a CR whose peeked LF becomes the
        // fourth byte.
        if (o == n || r < ask)
            return o;
    }
}

/* ---- open and close ---- */

/* Read-write, or read-only when writing is refused. */
static fStrmTy openRw(const char *name)
{
    FILE *f = platFOpen(name, "r+");
    // Other failures, such as a missing file, return NULL without a retry.
    if (!f && (errno == EACCES || errno == EROFS || errno == EPERM))
        f = platFOpen(name, "r");
    return f;
}

fStrmTy _fOpen(const char *name)
{
    // An empty or null name means stdin.
    if (!name || !*name)
        return stdin;
    return openRw(name);
}

fStrmTy fOpen(const char *name)
{
    fStrmTy s = _fOpen(name);
    // If the raise returns, the caller gets NULL.
    if (!s)
        _excRaiseIo(ERR_OPEN, name);
    return s;
}

fStrmTy _fOpenMd(const char *name, int mode)
{
    // The pseudo-stream bits win over the name and are checked in this order, so IO_MD_STDOUT |
    // IO_MD_STDIN gives stdout.
    if (mode & IO_MD_STDOUT) return stdout;
    if (mode & IO_MD_STDIN) return stdin;
    if (mode & IO_MD_STDERR) return stderr;
    // An empty name is not special here and goes on to platFOpen.
    if (!name)
        return kFail;
    // ioMdStr turns the mode word into an fopen mode string.
    FILE *f = platFOpen(name, ioMdStr(mode));
    return f ? f : kFail;
}

fStrmTy fOpenMd(const char *name, int mode)
{
    fStrmTy s = _fOpenMd(name, mode);
    if (s == kFail)
        _excRaiseIo(ERR_OPEN, name);
    return s;
}

static fStrmTy create(const char *name, int mode)
{
    if (!name)
        return kFail;
    FILE *f = platFOpen(name, ioMdStr(mode | 0x82));
    return f ? f : kFail;
}

fStrmTy _fCreate(const char *name)
{
    // Only the empty or null name maps to stdout; no mode bits are consulted.
    if (!name || !*name)
        return stdout;
    return create(name, 0);
}

fStrmTy fCreate(const char *name)
{
    fStrmTy s = _fCreate(name);
    if (s == kFail)
        _excRaiseIo(ERR_CREATE, name);
    return s;
}

fStrmTy _fCreateMd(const char *name, int mode)
{
    // Unlike fCreateMd, maps no name or mode bit to a standard stream, so an empty name fails with
    // kFail.
    return create(name, mode);
}

fStrmTy fCreateMd(const char *name, int mode)
{
    fStrmTy s;
    // IO_MD_STDIN has no meaning for creation and falls through to create.
    if (!name || !*name || (mode & IO_MD_STDOUT))
        s = stdout;
    else if (mode & IO_MD_STDERR)
        s = stderr;
    else
        s = create(name, mode);
    if (s == kFail)
        _excRaiseIo(ERR_CREATE, name);
    return s;
}

int _fClose(fStrmTy s)
{
    // Closing no stream or a standard stream succeeds without doing anything, so fClose never
    // raises for them.
    if (noStrm(s) || isStd(s))
        return 0;
    return platFClose(s);
}

int fClose(fStrmTy s)
{
    if (_fClose(s) != 0) {
        // If the raise returns, the caller still sees ERR_IO.
        _excRaise(ERR_IO);
        return ERR_IO;
    }
    return 0;
}

// Search callback: stores each attempt's result, kFail included, and reports success only for a
// real stream.
static int tryOpen(const char *path, int mode, void *res)
{
    fStrmTy s = _fOpenMd(path, mode);
    *(fStrmTy *)res = s;
    return !noStrm(s);
}

fStrmTy fFindOpenLstMd(const char *name, const char *list, int mode)
{
    fStrmTy s = kFail;
    // Entries of list are separated by ';'; kFail when no entry yields a stream.
    return _ioFindLst(name, list, ';', mode, tryOpen, &s) ? s : kFail;
}

fStrmTy fFindOpenMd(const char *name, int mode)
{
    fStrmTy s = kFail;
    return _ioFindOpen(name, mode, tryOpen, &s) ? s : kFail;
}

/* ---- reading ---- */

int _fRdCh(fStrmTy s)
{
    if (noStrm(s))
        return fio_last_ch = ERR_BAD_ARG;
    int c = getT(s, isText(s));
    fio_last_ch = c;
    if (c == EOF)
        return ferror(s) ? ERR_READ : -1;
    return c;
}

int fRdCh(fStrmTy s)
{
    int c = _fRdCh(s);
    // Only codes below -1 raise; the end of the stream is not an error.
    if (c < -1)
        _excRaise(c);
    return c;
}

int _fRdRec(fStrmTy s, void *buf, int n)
{
    // A null buffer is allowed only with n equal to 0, which reads nothing and returns 0.
    if (noStrm(s) || n < 0 || (!buf && n))
        return -1;
    size_t r = rdRec(s, buf, (size_t)n);
    // The error flag is sticky, so a set flag turns even a full read into -1.
    return ferror(s) ? -1 : (int)r;
}

int fRdRec(fStrmTy s, void *buf, int n)
{
    // Returns whatever _excRaise returns.
    if (noStrm(s) || n < 0 || (!buf && n))
        return _excRaise(ERR_BAD_ARG);
    size_t r = rdRec(s, buf, (size_t)n);
    if (ferror(s))
        return _excRaise(ERR_READ);
    return (int)r;
}

enum { LN_KEEP_LF = 1, LN_MARK_LONG = 2 };

/* One line into buf (n bytes). A line longer than the buffer is cut; the rest
   up to a line feed, a Ctrl-Z or the end is skipped. */
static int rdLine(fStrmTy s, char *buf, int n, int how)
{
    if (noStrm(s) || !buf || n <= 0)
        return ERR_BAD_ARG;
    const int text = isText(s);
    int k = 0, c = 0;
    // One byte stays for the terminator, so at most n - 1 bytes are stored.
    while (k < n - 1) {
        c = getT(s, text);
        if (c == EOF)
            break;
        buf[k++] = (char)c;
        if (c == '\n')
            break;
    }
    buf[k] = 0;
    // Nothing was read before the end, and fio_glob is left alone.
    if (k == 0 && c == EOF)
        return ferror(s) ? ERR_READ : -1;
    if (k > 0 && buf[k - 1] == '\n') {
        fio_glob = 1;
        if (!(how & LN_KEEP_LF))
            buf[--k] = 0;
        return k;
    }
    fio_glob = 0;
    // The buffer filled without a line feed, so the rest of the line is read and dropped, a Ctrl-Z
    // ending the skip like a line feed and being consumed too; "abc\nz" with n 3 stores "ab",
    // skips "c" and the line feed, and returns 2 with the line marked.
    if (k == n - 1) {
        int skipped = 0;
        while ((c = getT(s, text)) != EOF && c != '\n' && c != 26)
            skipped = 1;
        if (c == '\n' && !skipped) {
            fio_glob = 1;   /* the line just fitted */
            return k;
        }
        if (c == EOF && !skipped && k == 0)
            return ferror(s) ? ERR_READ : -1;   /* a one-byte buffer at the end */
    }
    /* cut short, or the last line without its line feed */
    if (how & LN_MARK_LONG)
        exc_vars.code = ERR_STR_TOO_LONG;
    // The mark is only left pending in exc_vars.code, never raised, and readers without
    // LN_MARK_LONG leave no mark.
    return k;
}

int _fRdStr(fStrmTy s, char *buf, int n) { return rdLine(s, buf, n, LN_MARK_LONG); }
int _fRdStrLn(fStrmTy s, char *buf, int n) { return rdLine(s, buf, n, LN_KEEP_LF); }
int _fStdRdStr(char *buf, int n) { return rdLine(stdin, buf, n, 0); }

int fRdStr(fStrmTy s, char *buf, int n)
{
    int r = rdLine(s, buf, n, LN_MARK_LONG);
    // ERR_STR_TOO_LONG is never returned, so a cut line does not raise.
    if (r < -1)
        _excRaise(r);
    return r;
}

int fRdStrLn(fStrmTy s, char *buf, int n)
{
    int r = rdLine(s, buf, n, LN_KEEP_LF);
    if (r < -1)
        _excRaise(r);
    return r;
}

int fStdRdWrCh(void) { return fRdCh(stdin); }
int _fStdRdWrCh(void) { return _fRdCh(stdin); }

int _fPeekCh(fStrmTy s)
{
    // Pushes back the folded character, so a peeked CR LF comes back as a single LF; -1 and codes
    // are not pushed back.
    int c = _fRdCh(s);
    if (c >= 0)
        ungetc(c, s);
    return c;
}

int _fUnRdCh(fStrmTy s, int c)
{
    return noStrm(s) ? -1 : ungetc(c, s);
}

/* ---- number readers ---- */

static int numGet(void *s) { return _fRdCh((fStrmTy)s); }
static int numUnget(void *s, int c)
{
    // End and error codes are passed on, not pushed back.
    return c >= 0 ? _fUnRdCh((fStrmTy)s, c) : c;
}

// A code already pending in exc_vars.code wins over the number reader's own result.
static int numResult(void) { return exc_vars.code ? exc_vars.code : mth_vars; }

static uint32_t rd32(fStrmTy s, int sign)
{
    mth_vars = 0;
    // No stream reports ERR_OUT_OF_RANGE and the value 0.
    if (noStrm(s)) {
        mth_vars = ERR_OUT_OF_RANGE;
        return 0;
    }
    // Signed readers set a flag bit and force base 10; unsigned ones pass base 0, which also takes
    // 0x and leading-0 prefixes.
    int flags = sign ? 0x4000 : 0;
    return _strToBin32(s, numGet, numUnget, sign ? 10 : 0, &flags);
}

static uint64_t rd64(fStrmTy s, int sign)
{
    uint64_t v = 0;
    mth_vars = 0;
    if (noStrm(s)) {
        mth_vars = ERR_OUT_OF_RANGE;
        return 0;
    }
    int flags = sign ? 0x4000 : 0;
    _strToBin64(s, numGet, numUnget, sign ? 10 : 0, &flags, &v);
    return v;
}

// The narrow readers only cast, with no range check: 300 read by fRdToWo8 stores 44 and returns 0.
int fRdToInt8(fStrmTy s, int8_t *v) { *v = (int8_t)rd32(s, 1); return numResult(); }
int fRdToInt16(fStrmTy s, int16_t *v) { *v = (int16_t)rd32(s, 1); return numResult(); }
int fRdToInt32(fStrmTy s, int32_t *v) { *v = (int32_t)rd32(s, 1); return numResult(); }
int fRdToInt64(fStrmTy s, int64_t *v) { *v = (int64_t)rd64(s, 1); return numResult(); }
int fRdToWo8(fStrmTy s, uint8_t *v) { *v = (uint8_t)rd32(s, 0); return numResult(); }
int fRdToWo16(fStrmTy s, uint16_t *v) { *v = (uint16_t)rd32(s, 0); return numResult(); }
int fRdToWo32(fStrmTy s, uint32_t *v) { *v = rd32(s, 0); return numResult(); }
int fRdToWo64(fStrmTy s, uint64_t *v) { *v = rd64(s, 0); return numResult(); }
uint32_t fRdWo32(fStrmTy s) { return rd32(s, 0); }
// Returns the full 32-bit value, with no narrowing to 16 bits.
uint32_t fRdWo16(fStrmTy s) { return rd32(s, 0); }

/* ---- writing ---- */

int _fWrCh(fStrmTy s, int c)
{
    if (noStrm(s))
        return ERR_BAD_ARG;
    int r = putc(c, s);
    // The error flag is sticky, so an earlier error also gives ERR_WRITE.
    return ferror(s) ? ERR_WRITE : r;
}

int fWrCh(fStrmTy s, int c)
{
    int r = _fWrCh(s, c);
    if (r < -1)
        _excRaise(r);
    return r;
}

int _fWrRec(fStrmTy s, const void *buf, int n)
{
    if (noStrm(s) || n < 0)
        return ERR_BAD_ARG;
    // fwrite writes the n bytes as one item, so success returns 1, not n, and a short write 0; n
    // of 0 writes nothing.
    int r = n ? (int)fwrite(buf, (size_t)n, 1, s) : 0;
    return ferror(s) ? ERR_WRITE : r;
}

int fWrRec(fStrmTy s, const void *buf, int n)
{
    int r = _fWrRec(s, buf, n);
    // Unlike fWrCh, any negative result raises.
    if (r < 0)
        _excRaise(r);
    return r;
}

int _fWrStr(fStrmTy s, const char *str) { return _fWrRec(s, str, str ? (int)strlen(str) : 0); }
int fWrStr(fStrmTy s, const char *str) { return fWrRec(s, str, str ? (int)strlen(str) : 0); }

int _fWrSLn(fStrmTy s, const char *str)
{
    int r = _fWrStr(s, str);
    if (r < 0)
        return r;
    if (fputc('\n', s) == EOF || ferror(s))
        return ERR_WRITE;
    // r is the item count from _fWrRec, so "ab" gives 2 and an empty string 1.
    return r + 1;
}

int fWrSLn(fStrmTy s, const char *str)
{
    int r = _fWrSLn(s, str);
    if (r < 0)
        _excRaise(r);
    return r;
}

int _fWrTxt(fStrmTy s, const char *const *lines)
{
    // Stops at the first failing line and returns its code; a null list writes nothing.
    for (; lines && *lines; lines++) {
        int r = _fWrSLn(s, *lines);
        if (r < 0)
            return r;
    }
    return 0;
}

int fWrTxt(fStrmTy s, const char *const *lines)
{
    for (; lines && *lines; lines++) {
        // The failing line has already raised inside fWrSLn, so one failure raises once.
        int r = fWrSLn(s, *lines);
        if (r < 0)
            return r;
    }
    return 0;
}

int fStdWrCh(int c) { return fWrCh(stdout, c); }
int fStdWrStr(const char *str) { return fWrStr(stdout, str); }
// Plain putc: no stream check and no error-flag test.
int _fStdWrCh(int c) { return putc(c, stdout); }

int _fStdWrStr(const char *str)
{
    int r = _fWrStr(stdout, str);
    // Collapses every error code to -1.
    return r < 0 ? -1 : r;
}

/* ---- printing ---- */

static int fPut(void *s, int ch) { return _fWrCh((fStrmTy)s, ch); }

int fPrA(fStrmTy s, const char *fmt, va_list args)
{
    if (noStrm(s))
        return ERR_BAD_ARG;
    // The printer's own result is discarded; the return is whatever code is pending, which may
    // predate this call.
    _prA(s, fPut, fmt, 1, args);
    return exc_vars.code;
}

int fPr(fStrmTy s, const char *fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    int r = fPrA(s, fmt, a);
    va_end(a);
    return r;
}

int fStdPrA(const char *fmt, va_list args) { return fPrA(stdout, fmt, args); }

int fStdPr(const char *fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    int r = fPrA(stdout, fmt, a);
    va_end(a);
    return r;
}

/* ---- other ---- */

int fIsTty(fStrmTy s)
{
    // The value -2 counts as a terminal here only; _fIsTty gives 0 for it.
    if (s == (fStrmTy)-2)
        return 1;
    return _fIsTty(s);
}

int _fIsTty(fStrmTy s)
{
    if (noStrm(s))
        return 0;
    // A stream without a descriptor gives a negative fd and is not a terminal.
    int fd = fileno(s);
    return fd >= 0 && platIsTty(fd) ? 1 : 0;
}

// Each returns -1 for no stream, otherwise the stdio result.
int _fSeek(fStrmTy s, long offset, int origin) { return noStrm(s) ? -1 : fseek(s, offset, origin); }
long _fTell(fStrmTy s) { return noStrm(s) ? -1 : ftell(s); }
int _fFlush(fStrmTy s) { return noStrm(s) ? -1 : fflush(s); }
int _fStdFlush(void) { return fflush(stdout); }
