/*
 * Splits and builds path strings in caller buffers of PTH_MAX bytes, truncating rather than
 * overrunning. Every output goes through put, which appends at most what still fits and
 * re-terminates each time; copyOut starts an empty output and ignores a null one. pthExt and
 * pthNameExt return pointers into the given path. pthSplit, pthAddExt and pthChgExt all follow
 * pthExt's rule that the extension starts at the last '.' anywhere in the path, folder names
 * included.
 */
#include "runtime/pth/pth.h"

#include <string.h>

/* Appends at most what fits into a PTH_MAX buffer of length *len. */
static void put(char *dst, size_t *len, const char *s, size_t n)
{
    // Needs *len <= PTH_MAX - 1. When room is 0, nothing more is copied. memmove lets s overlap
    // dst, as when pthMerge is given dst as its folder.
    size_t room = PTH_MAX - 1 - *len;
    if (n > room)
        n = room;
    memmove(dst + *len, s, n);
    *len += n;
    dst[*len] = 0;
}

static void copyOut(char *dst, const char *s, size_t n)
{
    if (!dst)
        return;
    size_t len = 0;
    dst[0] = 0;
    put(dst, &len, s, n);
}

char *pthExt(const char *path)
{
    if (!path)
        return NULL;
    const char *dot = strrchr(path, '.');
    return (char *)(dot ? dot : path + strlen(path));
}

char *pthNameExt(const char *path)
{
    if (!path)
        return NULL;
    const char *name = path;
    for (const char *p = path; *p; p++)
        if (pthIsSep(*p))
            name = p + 1;
    return (char *)name;
}

void pthSplit(const char *path, char *dir, char *name, char *ext)
{
    if (dir) dir[0] = 0;
    if (name) name[0] = 0;
    if (ext) ext[0] = 0;
    if (!path)
        return;
    const char *e = pthExt(path);
    copyOut(ext, e, strlen(e));
    const char *last = NULL;
    // Separators are looked for only before the extension, so "c:\\my.dir\\file" splits into
    // folder "c:\\" and name "my".
    for (const char *p = path; p < e; p++)
        if (pthIsSep(*p))
            last = p;
    const char *n = last ? last + 1 : path;
    copyOut(dir, path, (size_t)(n - path));
    copyOut(name, n, (size_t)(e - n));
}

char *pthMerge(char *dst, const char *dir, const char *name, const char *ext)
{
    if (!dst)
        return NULL;
    size_t len = 0;
    if (dir && *dir) {
        /* dir may be dst itself: put moves it into place before the end mark. */
        size_t n = strlen(dir);
        put(dst, &len, dir, n);
        // len is at least 1 here. If the folder alone filled PTH_MAX - 1 characters, the "\\"
        // finds no room and is dropped.
        if (!pthIsSep(dst[len - 1]))
            put(dst, &len, "\\", 1);
    } else
        dst[0] = 0;
    if (name)
        put(dst, &len, name, strlen(name));
    if (ext)
        put(dst, &len, ext, strlen(ext));
    return dst;
}

char *pthAddSep(char *dst, const char *src)
{
    if (!dst)
        return NULL;
    if (!src)
        src = "";
    size_t len = 0;
    put(dst, &len, src, strlen(src));
    // An empty source stays empty, with no separator added.
    if (len && !pthIsSep(dst[len - 1]))
        put(dst, &len, "\\", 1);
    return dst;
}

char *pthAddExt(char *path, const char *ext)
{
    if (path && ext && !*pthExt(path)) {
        size_t len = strlen(path);
        // Keeps put's room from going below zero when the path is already at or past the buffer
        // size.
        if (len < PTH_MAX - 1)
            put(path, &len, ext, strlen(ext));
    }
    return path;
}

char *pthChgExt(char *path, const char *pattern)
{
    if (!path)
        return NULL;
    char *e = pthExt(path);
    if (!pattern) {
        *e = 0;
        return path;
    }
    // The old extension is copied first because the new one is written over it in place.
    char old[PTH_MAX];
    size_t oldLen = strlen(e);
    if (oldLen >= sizeof old)
        oldLen = sizeof old - 1;
    memcpy(old, e, oldLen);
    old[oldLen] = 0;

    size_t base = (size_t)(e - path);
    // Room left for the new extension, which is 0 when the base already fills the buffer.
    size_t room = base < PTH_MAX - 1 ? PTH_MAX - 1 - base : 0;
    size_t patLen = strlen(pattern), k = 0;
    for (size_t i = 0; i < patLen && k < room; i++) {
        char c = pattern[i];
        if (c == '*') {
            // '*' copies old characters from the same index, stopping at the pattern's length. So
            // ".*" on ".txt" gives ".t" and ".*****" gives ".txt".
            for (size_t j = i; j < oldLen && j < patLen && k < room; j++)
                e[k++] = old[j];
            break;
        }
        if (c == '?')
            c = i < oldLen ? old[i] : '$';
        e[k++] = c;
    }
    e[k] = 0;
    return path;
}

char *pthSepToDos(char *path)
{
    for (char *p = path; p && *p; p++)
        if (*p == '/')
            *p = '\\';
    return path;
}

char *pthSepToUnix(char *path)
{
    for (char *p = path; p && *p; p++)
        if (*p == '\\')
            *p = '/';
    return path;
}
