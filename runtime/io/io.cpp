/*
 * Dispatches reading, writing and printing through driver tables of function slots. Two tables
 * ship here, one over C streams and one over descriptors. ioRdInit, ioWrInit and ioPrInit copy a
 * table into the current copies io_rd_vars, io_wr_vars and io_pr_vars, and the io* calls dispatch
 * through those copies; an empty read slot yields ERR_NOT_IMPLEMENTED. Mode words become open
 * flags or stream mode strings, and bit 1 of io_vars.flags forces binary for writing. The rest
 * provides file utilities, a copy routine, a linked include stack and find-open searches over a
 * list of directories.
 */
#include "runtime/io/io.h"
#include "runtime/exc/err.h"
#include "runtime/io/h.h"
#include "runtime/io/io_internal.h"
#include "runtime/f/f.h"
#include "runtime/mem/mem.h"
#include "platform/plat_file.h"

#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Handles are cast to and from FILE pointers, so both must be 32-bit words.
static_assert(sizeof(ioHTy) == 4 && sizeof(void *) == 4, "handles are 32-bit words");
static_assert(sizeof(ioRdDrvTy) == 32, "read driver: caps and 7 slots");
static_assert(sizeof(ioWrDrvTy) == 36, "write driver: caps and 8 slots");
static_assert(sizeof(ioPrDrvTy) == 24, "print driver: flags, 2 streams, 3 slots");
// These asserts pin the struct layouts: reordering or resizing a field fails the build.
static_assert(offsetof(ioInclTy, fd) == 8 && offsetof(ioInclTy, data) == 16 && offsetof(ioInclTy, buf) == 20,
              "include entry layout");

/* ---- shipped drivers ---- */

static FILE *fs(ioHTy h) { return (FILE *)h; }

// Stream handles are FILE pointers stored in handle words, and fs() casts them back.
static ioHTy fioOpenMd(const char *name, int mode) { return (ioHTy)_fOpenMd(name, mode); }
static ioHTy fioOpen(const char *name) { return (ioHTy)_fOpen(name); }
static ioHTy fioCreate(const char *name) { return (ioHTy)_fCreate(name); }
static int fioClose(ioHTy h) { return _fClose(fs(h)); }
static int fioRdRec(ioHTy h, void *buf, int n) { return _fRdRec(fs(h), buf, n); }
static int fioWrRec(ioHTy h, const void *buf, int n) { return _fWrRec(fs(h), buf, n); }
static int fioFlush(ioHTy h) { return _fFlush(fs(h)); }
static int fioIsTty(ioHTy h) { return fIsTty(fs(h)); }
static long fioTell(ioHTy h) { return _fTell(fs(h)); }
static long fioSeek(ioHTy h, long off, int origin) { return _fSeek(fs(h), off, origin); }

static ioHTy hioOpenMd(const char *name, int mode) { return _hOpenMd(name, mode); }
static ioHTy hioOpen(const char *name) { return _hOpen(name); }
static ioHTy hioCreate(const char *name) { return _hCreate(name); }
static int hioClose(ioHTy h) { return _hClose((int)h); }
static int hioRdRec(ioHTy h, void *buf, int n) { return _hRdRec((int)h, buf, n); }
static int hioWrRec(ioHTy h, const void *buf, int n) { return _hWrRec((int)h, buf, n); }
// Descriptors keep no buffer, so flushing has nothing to do.
static int hioFlush(ioHTy) { return 0; }
static int hioIsTty(ioHTy h) { return hIsTty((int)h); }
static long hioTell(ioHTy h) { return _hTell((int)h); }
static long hioSeek(ioHTy h, long off, int origin) { return _hSeek((int)h, off, origin); }

static int fioPrA(void *s, const char *fmt, va_list args) { return vfprintf((FILE *)s, fmt, args); }
static int fioPr(void *s, const char *fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    int r = vfprintf((FILE *)s, fmt, a);
    va_end(a);
    return r;
}
static int fioPrFlush(void *s) { return fflush((FILE *)s); }

// Slots follow the struct order. For reading this is caps, open with mode, open, close, read,
// terminal test, tell and seek; the write tables put create in place of open and add flush after
// the transfer.
const ioRdDrvTy io_fio_rd = {0x1F, fioOpenMd, fioOpen, fioClose, fioRdRec, fioIsTty, fioTell, fioSeek};
const ioWrDrvTy io_fio_wr = {0x3F, fioOpenMd, fioCreate, fioClose, fioWrRec, fioFlush, fioIsTty, fioTell, fioSeek};
const ioRdDrvTy io_hio_rd = {0x1F, hioOpenMd, hioOpen, hioClose, hioRdRec, hioIsTty, hioTell, hioSeek};
// This descriptor write table leaves Tell and Seek empty.
const ioWrDrvTy io_hio_wr = {0x2F, hioOpenMd, hioCreate, hioClose, hioWrRec, hioFlush, hioIsTty, NULL, NULL};
/* The stream fields are filled on first use: the C runtime's streams are not constants. */
ioPrDrvTy io_fio_pr = {0, NULL, NULL, fioPr, fioPrA, fioPrFlush};

// Reading starts on the descriptor table.
ioRdDrvTy io_rd_vars = io_hio_rd;
// Unlike io_hio_wr, this starting write table has Tell and Seek filled in.
ioWrDrvTy io_wr_vars = {0x2F, hioOpenMd, hioCreate, hioClose, hioWrRec, hioFlush, hioIsTty, hioTell, hioSeek};
// The stream fields start null, and prStart fills them on first use.
ioPrDrvTy io_pr_vars = {0, NULL, NULL, fioPr, fioPrA, fioPrFlush};
ioVarsTy io_vars;
// Head of the include stack; the newest entry is on top.
ioInclTy *io_incl_stk;

static void prStart(void)
{
    if (!io_fio_pr.out) io_fio_pr.out = stdout;
    if (!io_fio_pr.err) io_fio_pr.err = stderr;
    // The standard streams are filled in only while the stream printer is current; a custom driver
    // gets its stream fields passed as they are.
    if (io_pr_vars.PrA == fioPrA) {
        if (!io_pr_vars.out) io_pr_vars.out = stdout;
        if (!io_pr_vars.err) io_pr_vars.err = stderr;
    }
}

int ioRdInit(const ioRdDrvTy *rec)
{
    // The table is copied, so later changes to *rec are not seen. A null keeps the current copy
    // but still records null in io_vars.
    if (rec)
        io_rd_vars = *rec;
    io_vars.rd = rec;
    return 0;
}

int ioWrInit(const ioWrDrvTy *rec)
{
    if (rec)
        io_wr_vars = *rec;
    io_vars.wr = rec;
    return 0;
}

int ioPrInit(const ioPrDrvTy *rec)
{
    // The shipped table gets its real streams before it is copied, so the copy has them too.
    if (rec == &io_fio_pr) {
        io_fio_pr.out = stdout;
        io_fio_pr.err = stderr;
    }
    if (rec)
        io_pr_vars = *rec;
    io_vars.pr = rec;
    return 0;
}

/* ---- the current drivers ---- */

ioHTy ioRdOpenMd(const char *name, int mode) { return io_rd_vars.OpenMd ? io_rd_vars.OpenMd(name, mode) : ERR_NOT_IMPLEMENTED; }
int ioRdClose(ioHTy h) { return io_rd_vars.Close ? io_rd_vars.Close(h) : ERR_NOT_IMPLEMENTED; }
int ioRdRec(ioHTy h, void *buf, int n) { return io_rd_vars.RdRec ? io_rd_vars.RdRec(h, buf, n) : ERR_NOT_IMPLEMENTED; }
// With no slot, the handle is reported as not a terminal.
int ioRdIsTty(ioHTy h) { return io_rd_vars.IsTty ? io_rd_vars.IsTty(h) : 0; }
long ioRdTell(ioHTy h) { return io_rd_vars.Tell ? io_rd_vars.Tell(h) : ERR_NOT_IMPLEMENTED; }
long ioRdSeek(ioHTy h, long offset, int origin) { return io_rd_vars.Seek ? io_rd_vars.Seek(h, offset, origin) : ERR_NOT_IMPLEMENTED; }

int ioPrStdA(const char *fmt, va_list args)
{
    prStart();
    // Unlike the read slots, PrA and Flush are called with no check for an empty slot.
    return io_pr_vars.PrA(io_pr_vars.out, fmt, args);
}

int ioPrErrA(const char *fmt, va_list args)
{
    prStart();
    return io_pr_vars.PrA(io_pr_vars.err, fmt, args);
}

int ioPrStd(const char *fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    int r = ioPrStdA(fmt, a);
    va_end(a);
    return r;
}

int ioPrErr(const char *fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    int r = ioPrErrA(fmt, a);
    va_end(a);
    return r;
}

int ioPrStdFlush(void)
{
    prStart();
    return io_pr_vars.Flush(io_pr_vars.out);
}

int ioPrErrFlush(void)
{
    prStart();
    return io_pr_vars.Flush(io_pr_vars.err);
}

/* ---- open modes ---- */

int ioMdBin(int mode)
{
    int f;
    // The low two bits choose access: 1 is read, 2 is write, and 0 or 3 is read-write.
    switch (mode & 3) {
    case 1: f = IO_O_RDONLY; break;
    case 2: f = IO_O_WRONLY; break;
    default: f = IO_O_RDWR; break;
    }
    // With bit 1 of the flags set, write-only or creating modes become binary; for example, mode 2
    // gives write-only plus binary.
    if (((mode & 3) == 2 || (mode & IO_MD_CREATE)) && (io_vars.flags & 1))
        mode |= IO_MD_BIN;
    if (mode & IO_MD_APPEND) f |= IO_O_APPEND;
    if (mode & IO_MD_CREATE) f |= IO_O_CREAT;
    if (mode & IO_MD_TRUNC) f |= IO_O_TRUNC;
    return f | ((mode & IO_MD_BIN) ? IO_O_BINARY : IO_O_TEXT);
}

char *ioMdStr(int mode)
{
    // The string lives in a static buffer, so each call overwrites the last result.
    static char md[4];
    int k = 0;
    // A write mode always starts with 'w', so append is ignored when write is set. For example,
    // write plus update gives "w+t", or "w+b" when bit 1 of the flags is set.
    if (mode & IO_MD_WR) {
        md[k++] = 'w';
        if (io_vars.flags & 1)
            mode |= IO_MD_BIN;
    } else
        md[k++] = (mode & IO_MD_APPEND) ? 'a' : 'r';
    if (mode & IO_MD_UPDATE)
        md[k++] = '+';
    md[k++] = (mode & IO_MD_BIN) ? 'b' : 't';
    md[k] = 0;
    return md;
}

int ioOpenRd(const char *name, int flags)
{
    int fd = platOpen(name, flags, 0);
    // The retry happens only when read-write was asked for and was refused for permission or a
    // read-only file system.
    if (fd < 0 && (flags & 3) == IO_O_RDWR && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = platOpen(name, (flags & ~3) | IO_O_RDONLY, 0);
    return fd;
}

/* ---- file utilities ---- */

int ioExist(const char *name)
{
    // A null name counts as not existing.
    return name && platStat(name, NULL) == 0;
}

time_t ioFTime(const char *name)
{
    platStatTy st;
    // Returns -1 for a null name or a failed stat.
    return name && platStat(name, &st) == 0 ? st.mtime : (time_t)-1;
}

int ioSetFTime(const char *name, time_t t)
{
    return platSetFTime(name, t);
}

char *ioTmpDir(const char *def)
{
    static char dir[PLAT_PATH_MAX];
    static const char *const kVars[] = {"TMP", "TEMP", "TMPDIR"};
    const char *v = NULL;
    // The first non-empty value among TMP, TEMP and TMPDIR wins.
    for (const char *name : kVars) {
        v = getenv(name);
        if (v && *v)
            break;
        v = NULL;
    }
    if (!v)
        v = def && *def ? def : ".";
    size_t n = strlen(v);
    // Values too long for the buffer are cut to fit.
    if (n >= sizeof dir)
        n = sizeof dir - 1;
    memcpy(dir, v, n);
    // Trailing separators are stripped but the first character is kept, so "/tmp/" becomes "/tmp"
    // and "/" stays "/".
    while (n > 1 && (dir[n - 1] == '/' || dir[n - 1] == '\\'))
        n--;
    dir[n] = 0;
    return dir;
}

int _ioCopy(const char *src, const char *dst, int append)
{
    // The source is read in binary so the copy is byte for byte.
    int in = platOpen(src, IO_O_RDONLY | IO_O_BINARY, 0);
    if (in < 0)
        return ERR_OPEN;

    char target[PLAT_PATH_MAX];
    platStatTy st;
    if (platStat(dst, &st) == 0 && (st.attr & PLAT_A_DIR)) {
        /* Into a directory: the copy takes the source's own name. */
        const char *base = src;
        for (const char *p = src; *p; p++)
            if (*p == '\\' || *p == '/' || *p == ':')
                base = p + 1;
        size_t dl = strlen(dst), bl = strlen(base);
        // A backslash is added unless the target already ends in a separator; for example, dst
        // "out" and src "a/b.txt" give "out\b.txt".
        int sep = dl && strchr("/:\\", dst[dl - 1]) ? 0 : 1;
        if (dl + sep + bl >= sizeof target) {
            platClose(in);
            // The code matches what a failed open or create would report in this mode.
            return append ? ERR_OPEN : ERR_CREATE;
        }
        memcpy(target, dst, dl);
        if (sep)
            target[dl] = '\\';
        memcpy(target + dl + sep, base, bl + 1);
        dst = target;
    }
    // Copying a file onto itself is refused before the truncating open could empty the source.
    if (platSameFile(src, dst)) {
        platClose(in);
        return append ? ERR_OPEN : ERR_CREATE;
    }

    int out, created = 1;
    if (append) {
        // An existing file is opened in place, and created = 0 keeps it from being removed if the
        // copy fails.
        out = platOpen(dst, IO_O_WRONLY | IO_O_BINARY | IO_O_APPEND, 0);
        if (out >= 0)
            created = 0;
        else
            out = platOpen(dst, IO_O_RDWR | IO_O_CREAT | IO_O_TRUNC | IO_O_APPEND | IO_O_BINARY, 0600);
        if (out < 0) {
            platClose(in);
            return ERR_OPEN;
        }
        platSeek(out, 0, SEEK_END);
    } else {
        out = platOpen(dst, IO_O_RDWR | IO_O_CREAT | IO_O_TRUNC | IO_O_BINARY, 0600);
        if (out < 0) {
            platClose(in);
            return ERR_CREATE;
        }
    }

    int size = 16384;
    char *buf = NULL;
    // The buffer size halves from 16384 down to 128 until an allocation succeeds. The output is
    // already open and possibly truncated, so ERR_NO_MEM then leads to its removal if it was
    // created.
    for (; size >= 128 && !(buf = (char *)_memAlloc(size)); size /= 2)
        ;
    int rc = 0;
    if (!buf)
        rc = ERR_NO_MEM;
    while (buf) {
        int n = platRead(in, buf, (unsigned)size);
        if (n < 0) {
            rc = ERR_READ;
            break;
        }
        if (n == 0)
            break;
        // A short write counts as a failure.
        if (platWrite(out, buf, (unsigned)n) != n) {
            rc = ERR_WRITE;
            break;
        }
    }
    if (buf)
        _memFree(buf);
    platClose(in);
    platClose(out);
    /* An existing file we appended to keeps its old contents and what was added. */
    if (rc != 0 && created)
        platRemove(dst);
    // 0 on success, or the first error met.
    return rc;
}

/* ---- include stack ---- */

ioInclTy *_ioInclOpenMd(const char *name, int mode)
{
    // Failure is the -1 sentinel, not NULL; _ioInclOpen turns it into NULL.
    ioInclTy *const fail = (ioInclTy *)-1;
    if (!name)
        return fail;
    if (mode & IO_MD_MEM) {
        ioInclTy *e = (ioInclTy *)_memAllocClr(sizeof(ioInclTy));
        if (!e)
            return fail;
        // A memory entry has fd -5 and no name. Its data points at the caller's string without
        // copying it, so the string must outlive the entry.
        e->fd = -5;
        e->data = (char *)name;
        e->next = io_incl_stk;
        io_incl_stk = e;
        return e;
    }
    // The read buffer is allocated in the same block, right after the entry, and data points at
    // it.
    ioInclTy *e = (ioInclTy *)_memAllocClr(sizeof(ioInclTy) + IO_INCL_BUF);
    if (!e)
        return fail;
    size_t n = strlen(name) + 1;
    e->name = (char *)_memAlloc(n);
    if (!e->name) {
        _memFree(e);
        return fail;
    }
    memcpy(e->name, name, n);
    // ioOpenRd retries read-only when read-write is refused, so read-only files can still be
    // included.
    e->fd = ioOpenRd(name, IO_O_RDWR | IO_O_TEXT);   /* the C runtime's default: text */
    if (e->fd < 0) {
        _memFree(e->name);
        _memFree(e);
        return fail;
    }
    e->data = e->buf;
    e->next = io_incl_stk;
    io_incl_stk = e;
    return e;
}

ioInclTy *_ioInclOpen(const char *name)
{
    ioInclTy *e = _ioInclOpenMd(name, 0);
    return e == (ioInclTy *)-1 ? NULL : e;
}

int ioInclClose(ioInclTy *entry)
{
    // A null entry and the failure sentinel are ignored.
    if (!entry || entry == (ioInclTy *)-1)
        return 0;
    // Memory entries have a negative fd and nothing to close.
    if (entry->fd >= 0)
        platClose(entry->fd);
    // The entry is unlinked wherever it sits in the stack, not only on top, and it is freed even
    // if it is not found.
    for (ioInclTy **pp = &io_incl_stk; *pp; pp = &(*pp)->next)
        if (*pp == entry) {
            *pp = entry->next;
            break;
        }
    if (entry->name)
        _memFree(entry->name);
    _memFree(entry);
    return 0;
}

/* ---- find-open searches ---- */

int _ioFindLst(const char *name, const char *list, char sep, int mode, ioTryOpenFn tryOpen, void *res)
{
    // A missing list or name means no match.
    if (!list || !name)
        return 0;
    char path[PLAT_PATH_MAX];
    size_t nl = strlen(name);
    for (const char *p = list;;) {
        const char *e = strchr(p, sep);
        size_t el = e ? (size_t)(e - p) : strlen(p);
        // Entries too long for the buffer are skipped, not cut. For example, list "x;;y" with
        // "A.CFG" tries "x\A.CFG", "\A.CFG" and "y\A.CFG".
        if (el + 1 + nl < sizeof path) {
            memcpy(path, p, el);
            path[el] = '\\';
            memcpy(path + el + 1, name, nl + 1);
            if (tryOpen(path, mode, res))
                return 1;
        }
        if (!e)
            return 0;
        p = e + 1;
    }
}

int _ioFindOpen(const char *name, int mode, ioTryOpenFn tryOpen, void *res)
{
    // The name is tried as given first.
    if (tryOpen(name, mode, res))
        return 1;
    if (!name)
        return 0;
    const char *base = name;
    for (const char *p = name; *p; p++)
        if (*p == '\\' || *p == '/' || *p == ':')
            base = p + 1;
    // Next comes the bare name, but only when the name had a directory part and something follows
    // it.
    if (base != name && *base && tryOpen(base, mode, res))
        return 1;
    // Last, each PATH entry is tried with the platform's list separator, joined to the full name
    // rather than the bare one.
    return _ioFindLst(name, getenv("PATH"), platPathListSep(), mode, tryOpen, res);
}
