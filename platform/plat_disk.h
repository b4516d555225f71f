/* Raw disks: the original system's device names "\\.\PhysicalDriveN" opened at
   the paths the user sets per drive in the environment, "ORVEX_DISK0" for drive
   0, "ORVEX_DISK1" for drive 1, and so on (a block device or an image file). A
   drive whose setting is unset or empty does not open; nothing is ever opened by
   default. Transfers at byte offsets, the drive's geometry and an exclusive
   volume lock. */
#ifndef PLAT_DISK_H
#define PLAT_DISK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Prefix of the environment settings; the drive number follows. */
#define PLAT_DISK_ENV "ORVEX_DISK"

/* Opens the drive that device names, for reading and writing: a handle > 0, or
   -1 with errno (ENOENT: no setting for it). */
int platDiskOpen(const char *device);

/* 0, or -1. */
int platDiskClose(int h);

/* The drive's geometry: the block device's own when it reports one, else 255
   heads and 63 sectors per track over the size in 512-byte sectors. 0, or -1. */
int platDiskGeom(int h, uint64_t *cylinders, uint32_t *heads, uint32_t *sectors);

/* Bytes moved at byte offset off (fewer at the end of the drive), or -1. An
   image file keeps its size: writes stop at its end as they do on a device. */
int platDiskRead(int h, uint64_t off, void *buf, uint32_t n);
int platDiskWrite(int h, uint64_t off, const void *buf, uint32_t n);

/* Exclusive hold of the volume through this handle; -1 with EBUSY when another
   handle holds it. */
int platDiskLock(int h);
int platDiskUnlock(int h);

/* Scripted failures for tests: the next operation of each kind in the mask fails once. */
enum {
    PLAT_DISK_F_READ = 1, PLAT_DISK_F_WRITE = 2, PLAT_DISK_F_LOCK = 4, PLAT_DISK_F_UNLOCK = 8,
    PLAT_DISK_F_GEOM = 16
};
void platDiskFail(unsigned mask);

#ifdef __cplusplus
}
#endif

#endif
