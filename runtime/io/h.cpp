/*
 * Thin layer over the platform descriptor calls. The public open, create and close calls raise
 * through _excRaiseIo, with the file name where there is one, and return the error code; the
 * underscore variants return the same codes without raising. _hGetCh and _hPutCh share a sticky
 * error in exc_vars.code: they do nothing while it is set, and they set it when errno changes
 * during a transfer. Printing feeds the _prA formatter one character at a time through _hPutCh, so
 * a failed write also sets the sticky code, and the return value comes from errno.
 */
#include "runtime/io/h.h"
#include "runtime/io/io.h"
#include "runtime/io/io_internal.h"
#include "runtime/exc/exc.h"
#include "platform/plat_file.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

// There is one slot for all descriptors, so a character pushed back on one descriptor is returned
// by the next _hGetCh on any descriptor. The value -1 marks the slot as empty, so pushing back -1
// stores nothing.
static int h_unget = -1;        /* one push-back character for all descriptors */

/* ---- open and close ---- */

static int openMd(const char *name, int mode)
{
    // ioMdBin turns the mode word into open flags; the 0600 permission is passed only when the
    // mode asks for creation.
    return platOpen(name, ioMdBin(mode), (mode & IO_MD_CREATE) ? 0600 : 0);
}

int hOpenMd(const char *name, int mode)
{
    int fd = openMd(name, mode);
    if (fd < 0) {
        // The code is returned instead of the negative descriptor, so a caller that continues
        // after the raise still sees which failure happened.
        _excRaiseIo(ERR_OPEN, name);
        return ERR_OPEN;
    }
    return fd;
}

int hCreateMd(const char *name, int mode)
{
    // Create and truncate are always added, whatever the mode says, so an existing file is
    // emptied.
    int fd = platOpen(name, ioMdBin(mode | IO_MD_CREATE) | IO_O_TRUNC, 0600);
    if (fd < 0) {
        _excRaiseIo(ERR_CREATE, name);
        return ERR_CREATE;
    }
    return fd;
}

int _hClose(hFdTy fd)
{
    // Negative values, including the -2 terminal marker, are treated as having nothing to close: 0
    // is returned and no platform call is made.
    if (fd < 0)
        return 0;
    return platClose(fd) == 0 ? 0 : ERR_CLOSE;
}

int hClose(hFdTy fd)
{
    int r = _hClose(fd);
    // There is no name for a bare descriptor, so the raise carries an empty one.
    if (r)
        _excRaiseIo(r, "");
    return r;
}

/* Without a mode the C runtime opens text files. */
int _hOpen(const char *name)
{
    // ioOpenRd falls back to read-only when read-write is refused for lack of permission, so a
    // read-only file still opens.
    int fd = ioOpenRd(name, IO_O_RDWR | IO_O_TEXT);
    return fd < 0 ? ERR_OPEN : fd;
}

int _hOpenMd(const char *name, int mode)
{
    int fd = openMd(name, mode);
    return fd < 0 ? ERR_OPEN : fd;
}

int _hCreate(const char *name)
{
    // Unlike hCreateMd, this is always binary and reports a failure as ERR_OPEN.
    int fd = platOpen(name, IO_O_RDWR | IO_O_CREAT | IO_O_TRUNC | IO_O_BINARY, 0600);
    return fd < 0 ? ERR_OPEN : fd;
}

/* ---- search ---- */

static int tryOpen(const char *path, int mode, void *res)
{
    // The descriptor is stored even when it is negative. A true return stops the search, so on
    // success res holds the opened descriptor.
    int fd = openMd(path, mode);
    *(int *)res = fd;
    return fd >= 0;
}

int hFindOpenLstMd(const char *name, const char *list, int mode)
{
    int fd = -1;
    // On failure -1 is returned, whatever the last attempt left in fd.
    return _ioFindLst(name, list, ';', mode, tryOpen, &fd) ? fd : -1;
}

int hFindOpenMd(const char *name, int mode)
{
    int fd = -1;
    return _ioFindOpen(name, mode, tryOpen, &fd) ? fd : -1;
}

int hIsTty(hFdTy fd)
{
    // -2 counts as a terminal without asking the platform.
    return fd == -2 ? 1 : platIsTty(fd);
}

/* ---- transfers ---- */

/* A negative count would become a huge unsigned one: refused. */
int _hRdRec(hFdTy fd, void *buf, int n)
{
    // A null buffer is accepted only with a zero count.
    if (n < 0 || (!buf && n)) {
        errno = EINVAL;
        return -1;
    }
    return platRead(fd, buf, (unsigned)n);
}

int _hWrRec(hFdTy fd, const void *buf, int n)
{
    if (n < 0 || (!buf && n)) {
        errno = EINVAL;
        return -1;
    }
    return platWrite(fd, buf, (unsigned)n);
}
long _hSeek(hFdTy fd, long offset, int origin) { return platSeek(fd, offset, origin); }
long _hTell(hFdTy fd) { return platTell(fd); }

int _hWrCh(hFdTy fd, int c)
{
    unsigned char b = (unsigned char)c;
    return platWrite(fd, &b, 1);
}

int _hRdCh(hFdTy fd)
{
    unsigned char b;
    // End of file and read errors both give ERR_READ; otherwise the byte comes back as 0 to 255.
    return platRead(fd, &b, 1) == 1 ? b : ERR_READ;
}

int _hGetCh(hFdTy fd)
{
    // The pushed-back character is handed out before the sticky code is checked, and the
    // descriptor is not used.
    if (h_unget != -1) {
        int c = h_unget;
        h_unget = -1;
        return c;
    }
    // A pending code blocks all reads until the caller clears it.
    if (exc_vars.code)
        return -1;
    // errno is cleared first so that only this read's failure counts. End of file sets no errno,
    // so it returns ERR_READ and leaves the code at 0.
    errno = 0;
    int c = _hRdCh(fd);
    if (errno) {
        exc_vars.code = ERR_READ;
        return -1;
    }
    return c;
}

int _hUnGetCh(hFdTy, int c)
{
    h_unget = c;
    return c;
}

int _hPutCh(hFdTy fd, int c)
{
    if (exc_vars.code)
        return -1;
    errno = 0;
    int r = _hWrCh(fd, c);
    if (errno) {
        exc_vars.code = ERR_WRITE;
        return -1;
    }
    // Success gives 0, not the byte count.
    return r >= 0 ? 0 : -1;
}

int _hStdRdCh(void)
{
    unsigned char b;
    int r = platRead(0, &b, 1);
    // Returns the byte, or platRead's own result: 0 at end of input, negative on error.
    return r == 1 ? b : r;
}

int _hStdRdWrCh(void) { return _hStdRdCh(); }
int _hStdWrCh(int c) { return _hWrCh(1, c); }
// A null string writes nothing and returns 0.
int _hStdWrStr(const char *s) { return s ? platWrite(1, s, (unsigned)strlen(s)) : 0; }

/* ---- printing ---- */

static int hPut(void *out, int ch) { return _hPutCh((int)(intptr_t)out, ch); }

int hPrA(hFdTy fd, const char *fmt, va_list args)
{
    errno = 0;
    // The descriptor travels as the formatter's opaque output pointer, and hPut casts it back.
    _prA((void *)(intptr_t)fd, hPut, fmt, 1, args);
    // The result depends only on errno. For example, printing to a closed descriptor maps to
    // ERR_BAD_ARG, as the test expects.
    return errNoToCode(errno);
}

int hPr(hFdTy fd, const char *fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    int r = hPrA(fd, fmt, a);
    va_end(a);
    return r;
}

int _hStdPrA(const char *fmt, va_list args) { return hPrA(1, fmt, args); }
// sPrA writes to descriptor 2, standard error.
int sPrA(const char *fmt, va_list args) { return hPrA(2, fmt, args); }

int _hStdPr(const char *fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    int r = hPrA(1, fmt, a);
    va_end(a);
    return r;
}

int sPr(const char *fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    int r = hPrA(2, fmt, a);
    va_end(a);
    return r;
}
