/* Directory search in the manner of the C runtime's find-first / find-next:
   entries of one directory matching a name pattern, with DOS attributes, times
   and sizes. Names may use "\\" as the separator. */
#ifndef PLAT_FIND_H
#define PLAT_FIND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* DOS attribute bits. */
enum { PLAT_FA_RDONLY = 0x01, PLAT_FA_HIDDEN = 0x02, PLAT_FA_DIR = 0x10, PLAT_FA_ARCH = 0x20 };

/* The find data of one entry. */
typedef struct platFindTy {
    uint32_t attrib;        /* PLAT_FA_* bits */
    int32_t timeCreate;     /* status change time (seconds since 1970) */
    int32_t timeAccess;     /* last access */
    int32_t timeWrite;      /* last modification */
    uint32_t size;          /* bytes (0xFFFFFFFF when larger) */
    char name[260];         /* entry name, no directory */
} platFindTy;
#ifdef __cplusplus
static_assert(sizeof(platFindTy) == 280, "platFindTy");
#endif

/* Starts a search for pattern: a directory part and a last component that may
   hold '*' and '?' (letter case ignored; "*.*" matches every name). "." and
   ".." come first, as the original platform lists them. Fills data with the
   first match and returns a handle >= 0, or -1 with errno (ENOENT: nothing
   matches or no such directory). */
int platFindFirst(const char *pattern, platFindTy *data);
/* The next match: 0, or -1 with errno ENOENT at the end. */
int platFindNext(int handle, platFindTy *data);
/* Ends a search; 0, or -1 for a bad handle. */
int platFindClose(int handle);

/* Identity of the file or directory path names, links followed (equal for two
   names of one directory); 0, or -1 with errno. */
int platFileId(const char *path, uint64_t *id);

/* The current directory into buf (n bytes); 0, or -1 with errno. */
int platGetCwd(char *buf, unsigned n);
/* Makes path the current directory; 0, or -1 with errno. */
int platChDir(const char *path);

#ifdef __cplusplus
}
#endif

#endif
