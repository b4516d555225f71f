/* Raw disks on descriptors: pread and pwrite, the block-device queries, flock as the volume lock. */
#define _FILE_OFFSET_BITS 64

#include "platform/plat_disk.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// Handles run 1 to SLOTS and name slot h-1. SECTOR is the unit of the size that platDiskGeom turns
// into cylinders.
enum { SLOTS = 16, SECTOR = 512 };

// Each slot stores the descriptor plus one, because descriptor 0 is valid. The zero-initialised
// array therefore starts with every slot free.
static int slot_fd[SLOTS];      /* descriptor + 1; 0 = free */
// Holds one bit per PLAT_DISK_F_* kind that is armed to fail.
static unsigned fail_mask;

void platDiskFail(unsigned mask) { fail_mask = mask; }

static bool failing(unsigned kind)
{
    // Each armed bit is consumed on use, so a kind fails exactly once per platDiskFail call, with
    // errno set to EIO.
    if (!(fail_mask & kind))
        return false;
    fail_mask &= ~kind;
    errno = EIO;
    return true;
}

static int fdOf(int h)
{
    // A handle that is out of range or points at a freed slot gets EBADF, so a handle used after
    // close is rejected.
    if (h < 1 || h > SLOTS || !slot_fd[h - 1]) {
        errno = EBADF;
        return -1;
    }
    return slot_fd[h - 1] - 1;
}

/* The drive number of "\\.\PhysicalDriveN" (any letter case), or -1. */
static long driveOf(const char *device)
{
    static const char kPrefix[] = "\\\\.\\PhysicalDrive";
    size_t n = sizeof kPrefix - 1;
    if (!device || strncasecmp(device, kPrefix, n) != 0 || !device[n])
        return -1;
    char *end;
    errno = 0;
    long d = strtol(device + n, &end, 10);
    // A name must end in digits only, and its first character must itself be a digit. This rejects
    // signs and spaces that strtol would accept. For example, "...Drive3" gives 3, while
    // "...Drive3x" and "...Drive-1" give -1.
    return *end || errno || d < 0 || device[n] < '0' || device[n] > '9' ? -1 : d;
}

int platDiskOpen(const char *device)
{
    long d = driveOf(device);
    if (d < 0) {
        errno = EINVAL;
        return -1;
    }
    char var[32];
    // Drive 3 reads the setting ORVEX_DISK3. The 32-byte buffer holds the prefix and any long
    // value.
    snprintf(var, sizeof var, PLAT_DISK_ENV "%ld", d);
    const char *path = getenv(var);
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    // The free slot is found before opening, so a full table never leaves a descriptor open.
    int s = 0;
    while (s < SLOTS && slot_fd[s]) s++;
    if (s == SLOTS) {
        errno = EMFILE;
        return -1;
    }
    int fd;
    do
        fd = open(path, O_RDWR | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st;
    // Only regular files and block devices are accepted; anything else is closed and reported as
    // EINVAL.
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    /* a device gets no write-back caching, as an unbuffered open promises */
    if (S_ISBLK(st.st_mode))
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_DSYNC);
    slot_fd[s] = fd + 1;
    return s + 1;
}

int platDiskClose(int h)
{
    int fd = fdOf(h);
    if (fd < 0)
        return -1;
    // The slot is freed before close, so the handle is gone even if close fails.
    slot_fd[h - 1] = 0;
    return close(fd);
}

int platDiskGeom(int h, uint64_t *cylinders, uint32_t *heads, uint32_t *sectors)
{
    int fd = fdOf(h);
    if (fd < 0 || failing(PLAT_DISK_F_GEOM))
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    uint64_t bytes = (uint64_t)st.st_size;
    uint32_t hd = 255, sc = 63;
    if (S_ISBLK(st.st_mode)) {
        if (ioctl(fd, BLKGETSIZE64, &bytes) != 0)
            return -1;
        struct hd_geometry g;
        // The reported geometry is used only when both values are nonzero, which keeps the
        // division below from dividing by zero.
        if (ioctl(fd, HDIO_GETGEO, &g) == 0 && g.heads && g.sectors)
            hd = g.heads, sc = g.sectors;
    }
    *heads = hd;
    *sectors = sc;
    *cylinders = bytes / SECTOR / (hd * sc);
    // For a 1 GiB image, 2097152 sectors / (255*63 = 16065) gives 130 cylinders, and the remainder
    // is dropped.
    return 0;
}

int platDiskRead(int h, uint64_t off, void *buf, uint32_t n)
{
    int fd = fdOf(h);
    if (fd < 0 || failing(PLAT_DISK_F_READ))
        return -1;
    // The check guarantees that off + n fits in a signed 64-bit off_t.
    if (off > (uint64_t)INT64_MAX - n) {
        errno = EINVAL;
        return -1;
    }
    uint32_t done = 0;
    while (done < n) {
        ssize_t r = pread(fd, (char *)buf + done, n - done, (off_t)(off + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return done ? (int)done : -1;
        if (r == 0)
            break;
        done += (uint32_t)r;
    }
    return (int)done;
}

/* An image file is a disk of its size: like a device, it takes no bytes past its end. */
int platDiskWrite(int h, uint64_t off, const void *buf, uint32_t n)
{
    int fd = fdOf(h);
    if (fd < 0 || failing(PLAT_DISK_F_WRITE))
        return -1;
    if (off > (uint64_t)INT64_MAX - n) {
        errno = EINVAL;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    if (S_ISREG(st.st_mode)) {
        uint64_t size = (uint64_t)st.st_size;
        // An offset at or past the end fails with ENOSPC, while a zero-length write there succeeds
        // with 0.
        if (off >= size && n) {
            errno = ENOSPC;
            return -1;
        }
        // The write is clipped at the end of the image. For size 4096, off 4000 and n 512, n
        // becomes 96.
        if (n > size - off)
            n = (uint32_t)(size - off);
    }
    uint32_t done = 0;
    while (done < n) {
        ssize_t r = pwrite(fd, (const char *)buf + done, n - done, (off_t)(off + done));
        if (r < 0 && errno == EINTR)
            continue;
        // A zero return counts as failure, which stops an endless loop.
        if (r <= 0)
            return done ? (int)done : -1;
        done += (uint32_t)r;
    }
    return (int)done;
}

int platDiskLock(int h)
{
    int fd = fdOf(h);
    if (fd < 0 || failing(PLAT_DISK_F_LOCK))
        return -1;
    // The lock is non-blocking. Because flock binds to the open file description, a second
    // platDiskOpen of the same path conflicts even within one process.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            errno = EBUSY;
        return -1;
    }
    return 0;
}

int platDiskUnlock(int h)
{
    int fd = fdOf(h);
    if (fd < 0 || failing(PLAT_DISK_F_UNLOCK))
        return -1;
    return flock(fd, LOCK_UN);
}
