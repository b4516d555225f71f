#include "runtime/darr/darr_internal.h"
#include "platform/plat_file.h"

/* Whole transfers over the platform's descriptors: the count moved (short at end
   of file), or -1. */
int _darrFdRead(int fd, void *buf, size_t n)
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

int _darrFdWrite(int fd, const void *buf, size_t n)
{
    size_t put = 0;
    while (put < n) {
        int r = platWrite(fd, (const char *)buf + put, (unsigned)(n - put));
        if (r <= 0) return -1;
        put += (size_t)r;
    }
    return (int)put;
}
