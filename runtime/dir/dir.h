/* Directories: listings, the wildcard name matcher, wildcard trees, and the
   DOS-era current directory, disk and error helpers. Paths use the separators
   "\\", "/" and ":"; the library adds "\\". */
#ifndef DIR_H
#define DIR_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* A directory listing; _dirRdEl returns it with the entry's fields filled. */
typedef struct dirTy {
    uint32_t attrib;        /* 0x01 read-only, 0x02 hidden, 0x10 directory, 0x20 archive */
    int32_t timeCreate;
    int32_t timeAccess;
    int32_t timeWrite;
    uint32_t size;
    char name[260];
    uint8_t firstPending;   /* the first entry was fetched but not yet delivered */
    uint8_t flags;
    int32_t handle;         /* find handle; negative = none */
} dirTy;
static_assert(sizeof(dirTy) == 288, "dirTy");

dirTy *_dirOpen(const char *dir);
dirTy *_dirRdEl(dirTy *d);
void _dirClose(dirTy *d);
/* Attributes of the first entry listed inside path (0x10 for a directory), -1 when it cannot be listed. */
int _dirRdAttr(const char *path);

/* Tree flags. */
enum {
    DTR_CASE = 0x0008,          /* case-sensitive matching */
    DTR_SEP_WILD = 0x0010,      /* wildcards match separators */
    DTR_LEAD_DIR = 0x0020,      /* the pattern may end where the name continues with a separator */
    DTR_DOTS = 0x0040,          /* wildcards match a leading '.'; "." and ".." are listed */
    DTR_ESC = 0x0080,           /* '|' quotes the next pattern character */
    DTR_DOS = 0x0100,           /* DOS rules for "*.*" and "*." */
    DTR_DESCEND = 0x0200,       /* descend into matching subdirectories */
    DTR_STAR_END = 0x0400,      /* a '\\' right after a '*' matches the end of the name */
    DTR_HOOK_AFTER = 0x0800,    /* name hook after descending */
    DTR_STOP = 0x1000,          /* stop requests a hook may return */
    DTR_STOP2 = 0x2000,
    DTR_COLLECT = 0x4000,       /* collect the found paths in the tree */
    DTR_SORT = 0x8000,          /* sort each collected run */
    DTR_FILES_HOOK = 0x20000    /* name hook only for names that are not directories */
};

typedef struct dtrTy dtrTy;
struct dtrTy {
    char *dir;                                  /* current directory, set before each hook call */
    int32_t nNames;                             /* collected names */
    char **names;                               /* NULL-terminated; each allocated */
    uint32_t flags;
    char *namePat;                              /* the pattern's last component */
    char *pat;                                  /* copy of the whole pattern */
    char *wildPrefix;                           /* pattern up to its last wildcard component before the name, or NULL */
    int32_t namePatLen;
    uint32_t (*dirHook)(dtrTy *t, const char *dir);     /* per listed directory; result OR-ed into flags */
    uint32_t (*nameHook)(const char *path);             /* per found name; result OR-ed into flags */
    uint32_t (*endHook)(dtrTy *t);                      /* at the end; result OR-ed into flags */
    int32_t nFound;                             /* names found */
};
static_assert(sizeof(dtrTy) == 48, "dtrTy");

int dtrHasMeta(const char *text, uint32_t flags);
/* 0 on a match, -4 otherwise. */
int dtrMatch(const char *name, const char *pattern, uint32_t flags);
/* 0, -2 (no memory) or -4 (nothing matched). */
int dtrBuild(dtrTy *t, const char *pattern, uint32_t flags);
int dtrBuildArr(dtrTy *t, const char *pattern, uint32_t flags);
int dtrWalk(const char *pattern, uint32_t (*dirHook)(dtrTy *, const char *), uint32_t (*nameHook)(const char *),
            uint32_t (*endHook)(dtrTy *), uint32_t flags);
void dtrFreeArr(dtrTy *t);
void dtrClose(dtrTy *t);

int dosGetCurrDir(int size, char *buf);
int dosGetCurrDisk(void);
int dosToErrNo(int dosError);

ORVEX_END_DECLS

#endif
