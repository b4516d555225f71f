/* File service: names in the original platform's form ("\\" separators, any
   letter case) resolved to existing files, descriptors with the C runtime's own
   open-flag values, stdio streams, file status and directory changes. */
#ifndef PLAT_FILE_H
#define PLAT_FILE_H

#include <stddef.h>
#include <stdio.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Open flags as the library's C runtime numbers them; platOpen translates. */
enum {
    PLAT_O_RDONLY = 0x0000,
    PLAT_O_WRONLY = 0x0001,
    PLAT_O_RDWR   = 0x0002,
    PLAT_O_APPEND = 0x0008,
    PLAT_O_CREAT  = 0x0100,
    PLAT_O_TRUNC  = 0x0200,
    PLAT_O_EXCL   = 0x0400,
    PLAT_O_TEXT   = 0x4000,
    PLAT_O_BINARY = 0x8000
};

/* DOS attribute bits of platStatTy.attr. */
enum { PLAT_A_RDONLY = 0x01, PLAT_A_HIDDEN = 0x02, PLAT_A_DIR = 0x10, PLAT_A_ARCH = 0x20 };

/* Longest name the service handles, terminator included. */
enum { PLAT_PATH_MAX = 4096 };

typedef struct platStatTy {
    uint32_t attr;          /* PLAT_A_* bits */
    int64_t size;           /* bytes */
    time_t mtime;           /* last modification */
    time_t atime;           /* last access */
} platStatTy;

/* Resolves name into out (n bytes): "\\" counts as "/", and a component that
   does not exist as written is matched against its directory ignoring letter
   case. 0: out names an existing entry; -1: not found (out holds the name with
   every existing leading directory resolved, ready for creating); -2: the name
   or the result does not fit (errno ENAMETOOLONG); -3: NULL name (EINVAL). */
int platFileResolve(const char *name, char *out, size_t n);

/* Descriptors. Each name goes through platFileResolve; failures return -1 with errno.
   PLAT_O_TEXT opens in text mode: platRead turns CR LF into LF, as the original
   C runtime does (writes are not changed; positions stay byte offsets). */
int platOpen(const char *name, int flags, int perm);
int platClose(int fd);
int platRead(int fd, void *buf, unsigned n);
int platWrite(int fd, const void *buf, unsigned n);
/* Whole transfers: going on after short reads and writes, the bytes moved (short
   only at the end of the file), or -1 on failure. */
int platReadAll(int fd, void *buf, size_t n);
int platWriteAll(int fd, const void *buf, size_t n);
long platSeek(int fd, long offset, int origin);
long platTell(int fd);
int platIsTty(int fd);

/* stdio stream with a C mode string ("r", "w+", "a", each with "b" or "t").
   Without "b" the stream is in text mode: platFdText is 1 for its descriptor
   and its readers are expected to turn CR LF into LF (stdio itself does not).
   NULL with errno on failure. */
FILE *platFOpen(const char *name, const char *mode);
/* Closes a stream of platFOpen (forgets its mode); fclose's result. */
int platFClose(FILE *f);

/* 1 when the descriptor was opened in text mode by platOpen or platFOpen. */
int platFdText(int fd);

/* Status and directory changes: 0 or -1 with errno. */
int platStat(const char *name, platStatTy *st);
int platRemove(const char *name);
int platRename(const char *from, const char *to);
int platMkDir(const char *name);
int platRmDir(const char *name);
int platSetFTime(const char *name, time_t t);
/* 1 when both names lead to the same existing file, else 0. */
int platSameFile(const char *a, const char *b);

/* Separator of the search-path list in the "PATH" environment variable. */
char platPathListSep(void);

#ifdef __cplusplus
}
#endif

#endif
