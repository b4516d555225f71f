#include "runtime/darr/darr_internal.h"
#include "platform/plat_file.h"

/* Bytes from the position to the end of the file; -1 when the descriptor cannot
   seek (a pipe), so that the caller falls back to reading. */
long _darrFdLeft(int fd)
{
    long at = platSeek(fd, 0, SEEK_CUR);
    if (at < 0) return -1;
    long end = platSeek(fd, 0, SEEK_END);
    if (platSeek(fd, at, SEEK_SET) != at || end < 0) return -1;
    return end > at ? end - at : 0;
}
