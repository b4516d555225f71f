/*
 * Reads the program's path from the /proc/self/exe link and copies a prefix of it, cut and
 * NUL-terminated, into buf; exit functions go straight to atexit.
 */
#include "platform/plat_proc.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <limits.h>

int platExePath(char *buf, size_t n)
{
    char path[PATH_MAX];
    ssize_t len = readlink("/proc/self/exe", path, sizeof path - 1);
    if (len < 0)
        return -1;
    path[len] = 0;
    if (buf && n) {
        // A 20-byte path into an 8-byte buffer copies 7 bytes and still returns 20.
        size_t k = (size_t)len < n - 1 ? (size_t)len : n - 1;
        memcpy(buf, path, k);
        buf[k] = 0;
    }
    return (int)len;
}

int platAtExit(void (*fn)(void))
{
    return atexit(fn);
}
