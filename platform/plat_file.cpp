/* Large-file forms of stat and readdir: inode numbers and directory offsets
   may not fit 32 bits (and do not under an emulator). */
#define _FILE_OFFSET_BITS 64

#include "platform/plat_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

/* ---- name resolution ---- */

static int entryExists(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}

/* Finds in directory dir (empty = current) the entry equal to comp ignoring
   ASCII case; the smallest such name wins so the choice does not depend on the
   directory's order. Copies it to found (size n); 1 when found. */
static int findFolded(const char *dir, const char *comp, char *found, size_t n)
{
    DIR *d = opendir(*dir ? dir : ".");
    if (!d)
        return 0;
    int ok = 0;
    struct dirent *e;
    while ((e = readdir(d)) != NULL) {
        if (strcasecmp(e->d_name, comp) != 0)
            continue;
        if (ok && strcmp(e->d_name, found) >= 0)
            continue;
        if (strlen(e->d_name) >= n)
            continue;
        strcpy(found, e->d_name);
        ok = 1;
    }
    closedir(d);
    return ok;
}

int platFileResolve(const char *name, char *out, size_t n)
{
    if (!name) {
        errno = EINVAL;
        return -3;
    }
    size_t len = strlen(name);
    if (len == 0) {
        if (n)
            out[0] = 0;
        errno = ENOENT;
        return -1;
    }
    if (len >= PLAT_PATH_MAX || len >= n) {
        errno = ENAMETOOLONG;
        return -2;
    }
    if (entryExists(name)) {
        memcpy(out, name, len + 1);
        return 0;
    }

    char unix_[PLAT_PATH_MAX];
    for (size_t i = 0; i <= len; i++)
        unix_[i] = name[i] == '\\' ? '/' : name[i];
    if (entryExists(unix_)) {
        memcpy(out, unix_, len + 1);
        return 0;
    }

    /* Walk the components, keeping what exists and matching the rest by case. */
    char res[PLAT_PATH_MAX];
    char comp[PLAT_PATH_MAX];
    char found[256];
    size_t rl = 0;
    const char *p = unix_;
    if (*p == '/') {
        res[rl++] = '/';
        while (*p == '/')
            p++;
    }
    res[rl] = 0;
    int missing = 0;
    while (*p) {
        const char *e = strchr(p, '/');
        size_t cl = e ? (size_t)(e - p) : strlen(p);
        memcpy(comp, p, cl);
        comp[cl] = 0;
        const char *use = comp;
        if (!missing) {
            /* res + comp fits: both are parts of unix_, which fits. */
            memcpy(res + rl, comp, cl + 1);
            if (!entryExists(res)) {
                res[rl] = 0;
                if (findFolded(res, comp, found, sizeof found))
                    use = found;
                else
                    missing = 1;
            }
        }
        size_t ul = strlen(use);
        if (rl + ul + 2 > sizeof res) {
            errno = ENAMETOOLONG;
            return -2;
        }
        memcpy(res + rl, use, ul);
        rl += ul;
        p += cl;
        if (*p == '/') {
            res[rl++] = '/';
            while (*p == '/')
                p++;
        }
        res[rl] = 0;
    }
    if (rl >= n) {
        errno = ENAMETOOLONG;
        return -2;
    }
    memcpy(out, res, rl + 1);
    if (missing) {
        errno = ENOENT;
        return -1;
    }
    return 0;
}

/* Resolves into buf; -1 (errno set) only when the name cannot be used at all. */
static int resolveFor(const char *name, char *buf)
{
    int r = platFileResolve(name, buf, PLAT_PATH_MAX);
    return r < -1 ? -1 : 0;
}

/* ---- text mode ---- */

/* Per descriptor: FD_TEXT, and FD_HELD with the byte read ahead after a CR
   (low 8 bits). Descriptors beyond the table are always binary. */
enum { FD_TAB = 4096, FD_TEXT = 0x100, FD_HELD = 0x200 };
static uint16_t fd_mode[FD_TAB];

static void fdSetText(int fd, int text)
{
    if (fd >= 0 && fd < FD_TAB)
        fd_mode[fd] = text ? FD_TEXT : 0;
}

static int fdHeld(int fd) { return fd >= 0 && fd < FD_TAB && (fd_mode[fd] & FD_HELD); }

int platFdText(int fd) { return fd >= 0 && fd < FD_TAB && (fd_mode[fd] & FD_TEXT); }

static int rawRead(int fd, void *buf, unsigned n)
{
    ssize_t r;
    do
        r = read(fd, buf, n);
    while (r < 0 && errno == EINTR);
    return (int)r;
}

/* CR LF becomes LF. A CR at the end of what was read decides on the next byte,
   which is held for the next read when it is not a LF. A non-empty read never
   shrinks to nothing: only CRs before a LF go. */
static int textRead(int fd, unsigned char *b, unsigned n)
{
    unsigned got = 0;
    if (fd_mode[fd] & FD_HELD) {
        b[got++] = (unsigned char)fd_mode[fd];
        fd_mode[fd] = FD_TEXT;
    }
    if (got < n) {
        int r = rawRead(fd, b + got, n - got);
        if (r < 0)
            return got ? (int)got : r;
        got += (unsigned)r;
    }
    unsigned o = 0;
    for (unsigned i = 0; i < got; i++) {
        if (b[i] == '\r' && i + 1 < got && b[i + 1] == '\n')
            continue;
        b[o++] = b[i];
    }
    if (o && b[o - 1] == '\r') {
        unsigned char next;
        if (rawRead(fd, &next, 1) == 1) {
            if (next == '\n')
                b[o - 1] = '\n';
            else
                fd_mode[fd] = FD_TEXT | FD_HELD | next;
        }
    }
    return (int)o;
}

/* ---- descriptors ---- */

int platOpen(const char *name, int flags, int perm)
{
    char path[PLAT_PATH_MAX];
    if (resolveFor(name, path) < 0)
        return -1;
    int f;
    switch (flags & 3) {
    case PLAT_O_RDONLY: f = O_RDONLY; break;
    case PLAT_O_WRONLY: f = O_WRONLY; break;
    default: f = O_RDWR; break;
    }
    if (flags & PLAT_O_APPEND) f |= O_APPEND;
    if (flags & PLAT_O_CREAT) f |= O_CREAT;
    if (flags & PLAT_O_TRUNC) f |= O_TRUNC;
    if (flags & PLAT_O_EXCL) f |= O_EXCL;
    int fd = open(path, f | O_LARGEFILE, perm);
    fdSetText(fd, (flags & PLAT_O_TEXT) != 0);
    return fd;
}

int platClose(int fd)
{
    fdSetText(fd, 0);
    return close(fd);
}

int platRead(int fd, void *buf, unsigned n)
{
    if (n && platFdText(fd))
        return textRead(fd, (unsigned char *)buf, n);
    return rawRead(fd, buf, n);
}

int platWrite(int fd, const void *buf, unsigned n)
{
    ssize_t r;
    do
        r = write(fd, buf, n);
    while (r < 0 && errno == EINTR);
    return (int)r;
}

int platReadAll(int fd, void *buf, size_t n)
{
    size_t got = 0;
    while (got < n) {
        int r = platRead(fd, (char *)buf + got, (unsigned)(n - got));
        if (r < 0) return -1;
        if (r == 0) break;
        got += (size_t)r;
    }
    return (int)got;
}

int platWriteAll(int fd, const void *buf, size_t n)
{
    size_t put = 0;
    while (put < n) {
        int r = platWrite(fd, (const char *)buf + put, (unsigned)(n - put));
        if (r <= 0) return -1;
        put += (size_t)r;
    }
    return (int)put;
}

/* Offsets beyond a long are refused rather than cut. A byte held after a CR
   still counts as unread. */
static long toLong(off_t r)
{
    if (r > (off_t)LONG_MAX) {
        errno = EOVERFLOW;
        return -1;
    }
    return (long)r;
}

long platSeek(int fd, long offset, int origin)
{
    off_t off = offset;
    int held = fdHeld(fd);
    if (held && origin == SEEK_CUR)
        off -= 1;
    off_t r = lseek(fd, off, origin);
    if (held && r >= 0)
        fd_mode[fd] = FD_TEXT;  /* a failed seek (a pipe) keeps the byte */
    return toLong(r);
}

long platTell(int fd)
{
    off_t r = lseek(fd, 0, SEEK_CUR);
    if (r > 0 && fdHeld(fd))
        r--;
    return toLong(r);
}

int platIsTty(int fd) { return isatty(fd); }

/* ---- streams ---- */

FILE *platFOpen(const char *name, const char *mode)
{
    char path[PLAT_PATH_MAX];
    if (!mode || resolveFor(name, path) < 0) {
        if (!mode)
            errno = EINVAL;
        return NULL;
    }
    char m[8];
    size_t k = 0;
    for (const char *c = mode; *c && k < sizeof m - 1; c++)
        if (*c != 't')
            m[k++] = *c;
    m[k] = 0;
    FILE *f = fopen(path, m);
    if (f)
        fdSetText(fileno(f), strchr(mode, 'b') == NULL);
    return f;
}

int platFClose(FILE *f)
{
    if (!f)
        return EOF;
    fdSetText(fileno(f), 0);
    return fclose(f);
}

/* ---- status and directory changes ---- */

int platStat(const char *name, platStatTy *st)
{
    char path[PLAT_PATH_MAX];
    if (resolveFor(name, path) < 0)
        return -1;
    struct stat s;
    if (stat(path, &s) != 0)
        return -1;
    if (st) {
        uint32_t a = 0;
        if (S_ISDIR(s.st_mode))
            a |= PLAT_A_DIR;
        else
            a |= PLAT_A_ARCH;
        if (access(path, W_OK) != 0 && errno != ENOENT)
            a |= PLAT_A_RDONLY;
        st->attr = a;
        st->size = s.st_size;
        st->mtime = s.st_mtime;
        st->atime = s.st_atime;
    }
    return 0;
}

int platRemove(const char *name)
{
    char path[PLAT_PATH_MAX];
    if (resolveFor(name, path) < 0)
        return -1;
    return unlink(path);
}

int platRename(const char *from, const char *to)
{
    char a[PLAT_PATH_MAX], b[PLAT_PATH_MAX];
    if (resolveFor(from, a) < 0 || resolveFor(to, b) < 0)
        return -1;
    return rename(a, b);
}

int platMkDir(const char *name)
{
    char path[PLAT_PATH_MAX];
    if (resolveFor(name, path) < 0)
        return -1;
    return mkdir(path, 0777);
}

int platRmDir(const char *name)
{
    char path[PLAT_PATH_MAX];
    if (resolveFor(name, path) < 0)
        return -1;
    return rmdir(path);
}

int platSetFTime(const char *name, time_t t)
{
    char path[PLAT_PATH_MAX];
    if (resolveFor(name, path) < 0)
        return -1;
    struct utimbuf u;
    u.actime = t;
    u.modtime = t;
    return utime(path, &u);
}

int platSameFile(const char *a, const char *b)
{
    char pa[PLAT_PATH_MAX], pb[PLAT_PATH_MAX];
    struct stat sa, sb;
    if (platFileResolve(a, pa, sizeof pa) != 0 || platFileResolve(b, pb, sizeof pb) != 0)
        return 0;
    if (stat(pa, &sa) != 0 || stat(pb, &sb) != 0)
        return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

char platPathListSep(void) { return ':'; }
