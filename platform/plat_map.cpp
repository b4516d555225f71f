/* File mappings on mmap, with flock standing in for the original system's sharing modes. */
#define _FILE_OFFSET_BITS 64

#include "platform/plat_map.h"
#include "platform/plat_file.h"
#include "platform/plat_vm.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// The service's error word: only failWith and platMapSetLastErr change it, so a success leaves the
// previous failure in place.
static int last_err;
// fail_view_in counts down the coming platMapView calls, and the call that brings it to zero fails
// with fail_view_err; zero means no failure is scripted.
static int fail_view_in, fail_view_err;

static int failWith(int err)
{
    // A zero errno becomes EIO, so a failure never reads as "no error".
    last_err = err ? err : EIO;
    return -1;
}

int platMapLastErr(void) { return last_err; }
void platMapSetLastErr(int err) { last_err = err; }

void platMapFailView(int n, int err)
{
    // Negative n is clamped to 0, which cancels; n = 2 makes the second platMapView from now fail.
    fail_view_in = n > 0 ? n : 0;
    fail_view_err = err;
}

/* ---- files ---- */

int platMapOpen(const char *name, int how)
{
    char path[PLAT_PATH_MAX];
    int r = platFileResolve(name, path, sizeof path);
    // A resolve result of -1 stops only read opens; the write modes go on to open with O_CREAT,
    // and anything below -1 always fails.
    if (r < -1 || (r == -1 && how == PLAT_MAP_READ))
        return failWith(errno);
    int flags = how == PLAT_MAP_READ ? O_RDONLY : O_RDWR | O_CREAT;
    int fd;
    // An open interrupted by a signal is retried instead of failing.
    do
        fd = open(path, flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return failWith(errno);
    struct stat st;
    // Only regular files are accepted: a directory fails with EISDIR, any other type with EINVAL,
    // and a failing fstat with its own errno.
    int e = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (e) {
        close(fd);
        return failWith(e);
    }
    /* a file system without locks shares freely */
    if (flock(fd, (how == PLAT_MAP_READ ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0 && errno != ENOLCK &&
        errno != EOPNOTSUPP && errno != EINVAL) {
        // A conflicting lock makes the non-blocking flock fail with EWOULDBLOCK, which is reported
        // as EBUSY.
        int e = errno == EWOULDBLOCK ? EBUSY : errno;
        close(fd);
        return failWith(e);
    }
    // The truncation comes only after the lock is held, so a creator refused by another open
    // leaves the contents intact.
    if (how == PLAT_MAP_CREATE && ftruncate(fd, 0) != 0) {
        int e = errno;
        close(fd);
        return failWith(e);
    }
    return fd;
}

int64_t platMapSize(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return failWith(errno);
    return (int64_t)st.st_size;
}

int platMapCut(int fd, uint32_t len)
{
    if (ftruncate(fd, (off_t)len) != 0)
        return failWith(errno);
    return 0;
}

int platMapClose(int fd)
{
    if (close(fd) != 0)
        return failWith(errno);
    return 0;
}

/* ---- reserved ranges ---- */

enum { RES_MAX = 16 };
// A slot is free when size is 0; base is the start of the range and size its length rounded to
// pages.
static struct {
    uintptr_t base;
    uint32_t size;
} res_tab[RES_MAX];

static int resFind(uintptr_t p)
{
    // Matches any address inside a range; comparing p - base to size avoids computing base + size,
    // which could overflow.
    for (int i = 0; i < RES_MAX; i++)
        if (res_tab[i].size && p >= res_tab[i].base && p - res_tab[i].base < res_tab[i].size)
            return i;
    return -1;
}

void *platMapReserve(uint32_t size, int low)
{
    if (size == 0)
        return failWith(EINVAL), (void *)NULL;
    int slot = -1;
    // Takes the first free slot; at most 16 ranges can be kept, and the 17th reservation fails
    // with EMFILE.
    for (int i = 0; i < RES_MAX && slot < 0; i++)
        if (!res_tab[i].size)
            slot = i;
    if (slot < 0)
        return failWith(EMFILE), (void *)NULL;
    // Rounds up to whole pages on the assumption of a power-of-two page size: with 4096-byte
    // pages, 100 becomes 4096 and 4097 becomes 8192.
    uint32_t len = (size + platVmPageSize() - 1) & ~(platVmPageSize() - 1);
    void *p = low ? platVmReserveLow(len) : platVmReserve(NULL, len);
    if (!p)
        return failWith(ENOMEM), (void *)NULL;
    res_tab[slot].base = (uintptr_t)p;
    res_tab[slot].size = len;
    return p;
}

uint32_t platMapReserved(const void *base)
{
    int i = resFind((uintptr_t)base);
    // Only the exact base counts; an address inside a range yields 0.
    return i >= 0 && res_tab[i].base == (uintptr_t)base ? res_tab[i].size : 0;
}

int platMapRelease(void *base)
{
    int i = resFind((uintptr_t)base);
    if (i < 0 || res_tab[i].base != (uintptr_t)base)
        return failWith(EINVAL);
    if (platVmRelease(base, res_tab[i].size) != 0)
        return failWith(errno);
    // The slot is freed only after the release succeeds; on failure the table still holds the
    // range.
    res_tab[i].size = 0;
    return 0;
}

/* ---- views ---- */

/* Extends the file to len bytes with its blocks allocated. */
static int extendTo(int fd, uint32_t len)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return failWith(errno);
    // Never shrinks the file: a view shorter than the file leaves it as it is.
    if (st.st_size >= (off_t)len)
        return 0;
    int e = posix_fallocate(fd, st.st_size, (off_t)len - st.st_size);
    // posix_fallocate returns its error instead of setting errno; when the file system cannot
    // preallocate, plain ftruncate lengthens the file without allocating its blocks.
    if (e == EOPNOTSUPP || e == ENOSYS || e == EINVAL)
        e = ftruncate(fd, (off_t)len) == 0 ? 0 : errno;
    return e ? failWith(e) : 0;
}

void *platMapView(int fd, uint32_t len, int writable, void *at)
{
    if (len == 0)
        return failWith(EINVAL), (void *)NULL;
    if (fail_view_in && --fail_view_in == 0)
        return failWith(fail_view_err), (void *)NULL;
    // at is used only when it is exactly the base of a reserved range; any other value leaves slot
    // at -1 and the view is mapped anywhere.
    int slot = at ? resFind((uintptr_t)at) : -1;
    if (slot >= 0 && res_tab[slot].base != (uintptr_t)at)
        slot = -1;
    // This check comes before the file is extended, so a view too large for its range leaves the
    // file's length unchanged.
    if (slot >= 0 && len > res_tab[slot].size)
        return failWith(ENOMEM), (void *)NULL;
    if (writable && extendTo(fd, len) != 0)
        return NULL;
    // MAP_FIXED replaces whatever already sits at the base, including an earlier view, which is
    // how a regrown view keeps its address; MAP_SHARED makes stores reach the file.
    void *p = mmap(slot >= 0 ? at : NULL, len, PROT_READ | (writable ? PROT_WRITE : 0),
                   MAP_SHARED | (slot >= 0 ? MAP_FIXED : 0), fd, 0);
    if (p == MAP_FAILED)
        return failWith(errno), (void *)NULL;
    return p;
}

int platMapUnview(void *view, uint32_t len)
{
    // A null view or a zero length is treated as nothing to unmap and succeeds.
    if (!view || !len)
        return 0;
    if (resFind((uintptr_t)view) >= 0) {
        // Inside a reservation the pages are overlaid with an inaccessible anonymous mapping
        // rather than unmapped, so the addresses stay held and no other mapping can land there.
        void *p = mmap(view, len, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
        return p == MAP_FAILED ? failWith(errno) : 0;
    }
    return munmap(view, len) == 0 ? 0 : failWith(errno);
}

/* ---- the temporary file of a file-backed heap ---- */

char *platMapTempName(const char *dir, const char *prefix)
{
    char path[PLAT_PATH_MAX];
    if (platFileResolve(dir && *dir ? dir : ".", path, sizeof path) != 0)
        return failWith(errno), (char *)NULL;
    size_t dl = strlen(path), pl = strlen(prefix);
    // The bytes needed are the directory, one slash, the prefix, six X's and the NUL; the name
    // must also fit a PLAT_PATH_MAX buffer.
    if (dl + 1 + pl + 7 > sizeof path)
        return failWith(ENAMETOOLONG), (char *)NULL;
    char *name = (char *)malloc(dl + 1 + pl + 7);
    if (!name)
        return failWith(ENOMEM), (char *)NULL;
    memcpy(name, path, dl);
    size_t at = dl;
    // A slash is added only when the resolved directory does not already end in one.
    if (dl && name[dl - 1] != '/')
        name[at++] = '/';
    memcpy(name + at, prefix, pl);
    memcpy(name + at + pl, "XXXXXX", 7);
    // mkostemp replaces the X's and creates a new file exclusively with mode 0600; its descriptor
    // is closed, and only the name is returned while the empty file stays on disk.
    int fd = mkostemp(name, O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        free(name);
        return failWith(e), (char *)NULL;
    }
    close(fd);
    return name;
}
