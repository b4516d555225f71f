/* 64-bit inode numbers and directory offsets (large file systems, the emulator). */
#define _FILE_OFFSET_BITS 64
#include "platform/plat_find.h"
#include "platform/plat_file.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// State of one search: with wildcards, d lists dir, and stage offers . and .. first; each name is
// matched against pat. d is NULL when one exact entry was found.
typedef struct findTy {
    DIR *d;
    int stage;                  /* 0 ".", 1 "..", 2 readdir */
    char dir[PATH_MAX];         /* directory with a final '/' (empty: current) */
    char pat[260];              /* last component */
} findTy;

// platFindFirst takes the lowest free slot and platFindClose clears it, so handles are reused.
static findTy **find_tbl;      /* open searches; the handle is the index */
static int find_cap;

/* The host's name: separators and letter case resolved as far as the entries
   exist (a last component with wildcards stays as written). 0, or -1. */
static int findHostName(const char *name, char *out, size_t n)
{
    // Accepts -1 too, so a pattern or a new name whose last component does not exist still gives a
    // usable path; only -2 and -3 fail.
    return platFileResolve(name, out, n) >= -1 ? 0 : -1;
}

static int findFold(int c)
{
    // Only ASCII capitals fold; other bytes compare as they are.
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

/* The original platform's name matching: '*' any run, '?' one character,
   letter case ignored, "*.*" everything. */
static int findMatch(const char *p, const char *n)
{
    // *.* takes every name, even one without a dot.
    if (!strcmp(p, "*.*") || !strcmp(p, "*"))
        return 1;
    const char *starP = NULL, *starN = NULL;
    for (;;) {
        if (*p == '*') {
            while (*p == '*')
                p++;
            // Records where the pattern resumes after the stars and where the star began in the
            // name. Example: *.c against a.b.c; after mismatches the star widens one character at
            // a time until it spans a.b, then .c matches.
            starP = p;
            starN = n;
            continue;
        }
        // At the name's end the match succeeds only if the pattern ended too; otherwise control
        // falls through to widening the star.
        if (!*n) {
            if (!*p)
                return 1;
        } else if (*p && (*p == '?' || findFold((unsigned char)*p) == findFold((unsigned char)*n))) {
            p++;
            n++;
            continue;
        }
        // Fails when there is no star to widen or the star already holds the rest of the name.
        if (!starP || !*starN)
            return 0;
        n = ++starN;
        p = starP;
    }
}

static void findFill(const char *path, const char *name, const struct stat *st, platFindTy *data)
{
    memset(data, 0, sizeof *data);
    uint32_t a = 0;
    if (S_ISDIR(st->st_mode))
        a |= PLAT_FA_DIR;
    else
        a |= PLAT_FA_ARCH;
    // Read-only follows only the owner's write bit, unlike platStat, which asks access().
    if (!(st->st_mode & S_IWUSR))
        a |= PLAT_FA_RDONLY;
    // Dot-names other than . and .. are marked hidden.
    if (name[0] == '.' && strcmp(name, ".") && strcmp(name, ".."))
        a |= PLAT_FA_HIDDEN;
    (void)path;
    data->attrib = a;
    // Times are cut to 32 bits; the size is capped at 0xFFFFFFFF rather than wrapped.
    data->timeCreate = (int32_t)st->st_ctime;
    data->timeAccess = (int32_t)st->st_atime;
    data->timeWrite = (int32_t)st->st_mtime;
    data->size = st->st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu : (uint32_t)st->st_size;
    // The name always ends with a terminator: findStep skips names too long for the field, and
    // memset has already zeroed it.
    strncpy(data->name, name, sizeof data->name - 1);
}

/* The next entry of f that matches; 0 or -1 at the end. */
static int findStep(findTy *f, platFindTy *data)
{
    for (;;) {
        const char *name;
        // . and .. come from stage before the listing and are skipped when readdir returns them,
        // so each appears once, first, and only if the pattern matches.
        if (f->stage < 2) {
            name = f->stage++ == 0 ? "." : "..";
        } else {
            struct dirent *e = readdir(f->d);
            if (!e)
                return -1;
            name = e->d_name;
            if (!strcmp(name, ".") || !strcmp(name, ".."))
                continue;
        }
        if (strlen(name) >= sizeof data->name || !findMatch(f->pat, name))
            continue;
        char path[PATH_MAX];
        struct stat st;
        // A path that would be cut is skipped rather than examined under a wrong name.
        if ((size_t)snprintf(path, sizeof path, "%s%s", f->dir[0] ? f->dir : "./", name) >= sizeof path)
            continue;
        // lstat lets a symbolic link whose target is gone still be listed.
        if (stat(path, &st) != 0 && lstat(path, &st) != 0)
            continue;       /* vanished meanwhile */
        findFill(path, name, &st, data);
        return 0;
    }
}

static int findHasWild(const char *s)
{
    return strpbrk(s, "*?") != NULL;
}

int platFindFirst(const char *pattern, platFindTy *data)
{
    char host[PATH_MAX];
    // Resolving a non-NULL name fails only for length, hence ENAMETOOLONG.
    if (!pattern || !data || findHostName(pattern, host, sizeof host)) {
        errno = pattern ? ENAMETOOLONG : EINVAL;
        return -1;
    }
    const char *slash = strrchr(host, '/');
    const char *last = slash ? slash + 1 : host;
    // An empty last component (a trailing separator), or one too long for pat, finds nothing.
    if (strlen(last) >= sizeof(((findTy *)0)->pat) || !*last) {
        errno = ENOENT;
        return -1;
    }
    findTy *f = (findTy *)calloc(1, sizeof(findTy));
    if (!f) {
        errno = ENOMEM;
        return -1;
    }
    // dir takes everything up to and including the last '/', so names can be joined to it
    // directly; calloc has zeroed the rest.
    memcpy(f->dir, host, (size_t)(last - host));
    strcpy(f->pat, last);
    struct stat st;
    // A name without wildcards that exists as resolved is reported directly; d stays NULL, so
    // platFindNext ends at once.
    if (!findHasWild(last) && (stat(host, &st) == 0 || lstat(host, &st) == 0)) {
        /* one name as written: the entry itself, without listing its directory */
        findFill(host, last, &st, data);
    } else {
        /* wildcards, or a name in another letter case */
        f->d = opendir(f->dir[0] ? f->dir : ".");
        // If the directory cannot be opened, opendir's errno is kept; if nothing matches, the
        // result is ENOENT.
        if (!f->d || findStep(f, data) != 0) {
            int e = f->d ? ENOENT : errno;
            if (f->d)
                closedir(f->d);
            free(f);
            errno = e;
            return -1;
        }
        // Without wildcards only the first case-folded match was wanted, so the listing is
        // dropped.
        if (!findHasWild(last)) {
            closedir(f->d);
            f->d = NULL;
        }
    }
    int h = 0;
    // Lowest free slot first; a full table doubles, starting at 16, and the new slots are zeroed
    // so they read as free.
    while (h < find_cap && find_tbl[h])
        h++;
    if (h == find_cap) {
        int cap = find_cap ? find_cap * 2 : 16;
        findTy **t = (findTy **)realloc(find_tbl, (size_t)cap * sizeof *t);
        if (!t) {
            if (f->d)
                closedir(f->d);
            free(f);
            errno = ENOMEM;
            return -1;
        }
        memset(t + find_cap, 0, (size_t)(cap - find_cap) * sizeof *t);
        find_tbl = t;
        find_cap = cap;
    }
    find_tbl[h] = f;
    return h;
}

static findTy *findGet(int h)
{
    // Out-of-range and closed handles give NULL.
    return h >= 0 && h < find_cap ? find_tbl[h] : NULL;
}

int platFindNext(int handle, platFindTy *data)
{
    findTy *f = findGet(handle);
    if (!f || !data) {
        errno = EINVAL;
        return -1;
    }
    if (!f->d || findStep(f, data) != 0) {
        errno = ENOENT;
        return -1;
    }
    return 0;
}

int platFindClose(int handle)
{
    findTy *f = findGet(handle);
    if (!f) {
        errno = EINVAL;
        return -1;
    }
    if (f->d)
        closedir(f->d);
    free(f);
    // Clearing the slot lets the next search reuse the handle, and a second close fails with
    // EINVAL.
    find_tbl[handle] = NULL;
    return 0;
}

int platFileId(const char *path, uint64_t *id)
{
    char host[PATH_MAX];
    struct stat st;
    if (!path || findHostName(path, host, sizeof host)) {
        errno = EINVAL;
        return -1;
    }
    // An empty resolved name means the current directory. The id puts the device in the upper 32
    // bits and XORs in the inode, so two names of one file give one id.
    if (stat(*host ? host : ".", &st) != 0)
        return -1;
    *id = (uint64_t)st.st_dev << 32 ^ (uint64_t)st.st_ino;
    return 0;
}

int platGetCwd(char *buf, unsigned n)
{
    // The path must fit in n bytes; otherwise getcwd fails rather than cutting it.
    return buf && getcwd(buf, n) ? 0 : -1;
}

int platChDir(const char *path)
{
    char host[PATH_MAX];
    if (!path || findHostName(path, host, sizeof host)) {
        errno = EINVAL;
        return -1;
    }
    // A directory missing in every case still resolves with -1, which is accepted; chdir then
    // fails with its own errno.
    return chdir(host);
}
