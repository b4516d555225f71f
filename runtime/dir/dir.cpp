/* Directory listings, the name matcher and wildcard trees. */
#include "runtime/dir/dir.h"
#include "runtime/exc/err.h"
#include "runtime/mem/mem.h"
#include "runtime/pth/pth.h"
#include "runtime/str/str.h"
#include "platform/plat_find.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

/* ---- listings ---- */

enum { DIR_E_NO_MEM = -2 };

/* The listing, or NULL with *err: DIR_E_NO_MEM when memory ran out, else 0. */
static dirTy *dirOpen(const char *dir, int *err)
{
    *err = 0;
    if (!dir)
        return NULL;
    size_t n = strlen(dir);
    // Room for a separator, "*.*" and the terminator: n + 1 + 3 + 1.
    char *pat = (char *)_memAlloc(n + 5);
    if (!pat) {
        *err = DIR_E_NO_MEM;
        return NULL;
    }
    memcpy(pat, dir, n);
    // The separator is added only to a non-empty dir that does not already end in one. An empty
    // dir searches "*.*" as it stands.
    if (n && !pthIsSep((unsigned char)dir[n - 1]))
        pat[n++] = '\\';
    strcpy(pat + n, "*.*");
    dirTy *d = (dirTy *)_memAllocClr(sizeof(dirTy));
    if (d) {
        // The first found entry is written straight into d, which the code treats as a platFindTy.
        d->handle = platFindFirst(pat, (platFindTy *)d);
        // When nothing is found, NULL comes back with err still 0, unlike the out-of-memory case.
        if (d->handle < 0) {
            _memFree(d);
            d = NULL;
        } else {
            // The first entry is already in d, so the first _dirRdEl hands it out without
            // searching again.
            d->firstPending = 1;
        }
    } else {
        *err = DIR_E_NO_MEM;
    }
    _memFree(pat);
    return d;
}

dirTy *_dirOpen(const char *dir)
{
    int err;
    return dirOpen(dir, &err);
}

dirTy *_dirRdEl(dirTy *d)
{
    if (!d || d->handle < 0)
        return NULL;
    // Every read returns d itself with the next entry written over the previous one, so data from
    // an earlier read is gone.
    if (d->firstPending) {
        d->firstPending = 0;
        return d;
    }
    return platFindNext(d->handle, (platFindTy *)d) == 0 ? d : NULL;
}

void _dirClose(dirTy *d)
{
    if (!d)
        return;
    if (d->handle >= 0)
        platFindClose(d->handle);
    _memFree(d);
}

// Returns the attributes of the first entry that listing path yields, or -1 when nothing is
// listed.
int _dirRdAttr(const char *path)
{
    dirTy *d = _dirOpen(path);
    if (!d)
        return -1;
    int a = (int)d->attrib;
    _dirClose(d);
    return a;
}

/* ---- matching ---- */

int dtrHasMeta(const char *s, uint32_t flags)
{
    // open records that a '[' came earlier. A ']' counts as a wildcard only after one.
    int open = 0;
    for (; s && *s; s++) {
        // With DTR_ESC, '|' hides the next character, so "a|*b" has no wildcard. A trailing '|'
        // stays an ordinary character.
        if (*s == '|' && (flags & DTR_ESC) && s[1])
            s++;
        else if (*s == '*' || *s == '?')
            return 1;
        else if (*s == '[')
            open = 1;
        else if (*s == ']' && open)
            return 1;
    }
    return 0;
}

// The pattern is the range p..end, so dtrMatch can shorten it without copying.
typedef struct dtrPatTy {
    const char *p, *end;
    uint32_t flags;
} dtrPatTy;

static int dtrFold(int c, uint32_t flags)
{
    // Folds only ASCII capitals, and only without DTR_CASE.
    return !(flags & DTR_CASE) && c >= 'A' && c <= 'Z' ? c + 32 : c;
}

/* A '.' that only a literal '.' matches. */
static int dtrLeadDot(const char *n, const char *name, uint32_t flags)
{
    if (*n != '.' || (flags & DTR_DOTS))
        return 0;
    // A dot is leading at the start of the name, or right after a separator when separators are
    // not wildcard-matchable.
    return n == name || (!(flags & DTR_SEP_WILD) && pthIsSep((unsigned char)n[-1]));
}

/* Matches the bracket expression at *pp against c; 1, 0, or -1 when it is no
   bracket expression (no closing ']'). Moves *pp past it. */
static int dtrBracket(const char **pp, const char *end, int c, uint32_t flags)
{
    const char *p = *pp + 1;
    int neg = 0, hit = 0;
    if (p < end && (*p == '!' || *p == '^')) {
        neg = 1;
        p++;
    }
    int first = 1;
    for (;;) {
        if (p >= end)
            return -1;
        int lo = (unsigned char)*p;
        // A ']' directly after the opening or the negation is a member: "[]a]" holds ']' and 'a'.
        if (lo == ']' && !first)
            break;
        first = 0;
        if (lo == '|' && (flags & DTR_ESC) && p + 1 < end)
            lo = (unsigned char)*++p;
        p++;
        int hi = lo;
        // A '-' makes a range only when something other than ']' follows it, so in "[a-]" the '-'
        // is a member.
        if (p + 1 < end && *p == '-' && p[1] != ']') {
            p++;
            hi = (unsigned char)*p;
            if (hi == '|' && (flags & DTR_ESC) && p + 1 < end)
                hi = (unsigned char)*++p;
            p++;
        }
        lo = dtrFold(lo, flags);
        hi = dtrFold(hi, flags);
        // The caller folds c and both bounds are folded here, so without DTR_CASE "[A-Z]" matches
        // 'q'.
        if (lo <= c && c <= hi)
            hit = 1;
    }
    *pp = p + 1;
    return hit != neg;
}

static int dtrMatchRange(const char *name, const dtrPatTy *pt)
{
    // Matches with one backtrack point. starP and starN remember where the pattern and the name
    // stood after the last run of stars. Each mismatch retries from there with the star taking one
    // more name character.
    const char *p = pt->p, *end = pt->end, *n = name;
    const char *starP = NULL, *starN = NULL;
    uint32_t flags = pt->flags;
    int pathSep = !(flags & DTR_SEP_WILD);
    for (;;) {
        if (p < end && *p == '*') {
            while (p < end && *p == '*')
                p++;
            if (dtrLeadDot(n, name, flags))
                goto back;          /* no wildcard reaches a leading dot */
            starP = p;
            starN = n;
            continue;
        }
        if (!*n) {
            // The name is used up, which is a match only if the pattern is too.
            if (p == end)
                return 0;
            // With DTR_STAR_END, a backslash right after a star can also match the end of the
            // name. After backtracking, "a*\" matches "abc".
            if (*p == '\\' && (flags & DTR_STAR_END) && p > pt->p && p[-1] == '*') {
                p++;
                continue;
            }
            goto back;
        }
        if (p == end) {
            // With DTR_LEAD_DIR, a pattern used up at a separator in the name matches the leading
            // directory: "a" matches "a\b".
            if ((flags & DTR_LEAD_DIR) && pthIsSep((unsigned char)*n))
                return 0;
            goto back;
        }
        {
            int c = (unsigned char)*n, ok;
            int sepHere = pathSep && pthIsSep(c);
            if (*p == '?') {
                ok = !sepHere && !dtrLeadDot(n, name, flags);
                p++;
            } else if (*p == '[') {
                const char *q = p;
                ok = sepHere || dtrLeadDot(n, name, flags) ? 0 : dtrBracket(&q, end, dtrFold(c, flags), flags);
                // A bracket rejected without being read is read again with c = 0 to learn whether
                // it is closed. An unclosed bracket is a literal '[', so pattern "[ab" matches the
                // name "[ab".
                if (ok < 0 || (ok == 0 && dtrBracket(&q, end, 0, flags) < 0)) {
                    ok = c == '[';      /* no closing bracket: a literal '[' */
                    q = p + 1;
                }
                p = q;
            } else {
                int pc = (unsigned char)*p++;
                if (pc == '|' && (flags & DTR_ESC) && p < end)
                    pc = (unsigned char)*p++;
                ok = dtrFold(pc, flags) == dtrFold(c, flags);
            }
            if (ok) {
                n++;
                continue;
            }
        }
    back:
        // No match when there is no star, when the star has reached the end of the name, or when
        // one more character would make it swallow a separator.
        if (!starP || !*starN || (pathSep && pthIsSep((unsigned char)*starN)))
            return ERR_OUT_OF_RANGE;
        n = ++starN;
        p = starP;
    }
}

int dtrMatch(const char *name, const char *pattern, uint32_t flags)
{
    if (!name || !pattern)
        return ERR_OUT_OF_RANGE;
    dtrPatTy pt = {pattern, pattern + strlen(pattern), flags};
    if (flags & DTR_DOS) {
        size_t len = (size_t)(pt.end - pt.p);
        // Under DTR_DOS a trailing "*.*" shortens to "*", so it also matches names without a dot.
        // A trailing "*." refuses any name with a dot and then shortens to "*".
        if (len >= 3 && !memcmp(pt.end - 3, "*.*", 3)) {
            pt.end -= 2;
        } else if (len >= 2 && !memcmp(pt.end - 2, "*.", 2)) {
            if (strchr(name, '.'))
                return ERR_OUT_OF_RANGE;
            pt.end -= 1;
        }
    }
    return dtrMatchRange(name, &pt);
}

/* ---- trees ---- */

typedef struct dtrAncTy {      /* a directory being listed, for loops of links */
    // id comes from platFileId. up links the ancestors, each on the stack of an active dtrList
    // call.
    uint64_t id;
    const struct dtrAncTy *up;
} dtrAncTy;

typedef struct dtrVecTy {
    char **v;
    // v stays NULL-terminated, and cap counts the terminator's slot too.
    int n, cap;
} dtrVecTy;

/* Appends s (taken over); 0 or -2 (s freed). */
static int dtrVecAdd(dtrVecTy *vec, char *s)
{
    // Grows whenever no slot would remain for the terminator, doubling from 16.
    if (vec->n + 1 >= vec->cap) {
        int cap = vec->cap ? vec->cap * 2 : 16;
        char **v = (char **)_memReAlloc(vec->v, (size_t)cap * sizeof *v);
        if (!v) {
            // The call owns s, so it frees s on failure.
            _memFree(s);
            return ERR_NO_MEM;
        }
        vec->v = v;
        vec->cap = cap;
    }
    vec->v[vec->n++] = s;
    vec->v[vec->n] = NULL;
    return 0;
}

static void dtrVecFree(dtrVecTy *vec)
{
    for (int i = 0; i < vec->n; i++)
        _memFree(vec->v[i]);
    _memFree(vec->v);
    vec->v = NULL;
    vec->n = vec->cap = 0;
}

static int dtrStopped(const dtrTy *t)
{
    // Hooks stop the walk by returning either stop flag, which is ORed into flags.
    return (t->flags & (DTR_STOP | DTR_STOP2)) != 0;
}

static int dtrDotName(const char *n)
{
    return n[0] == '.' && (!n[1] || (n[1] == '.' && !n[2]));
}

/* dir + name, and a "\\" for a directory. */
static char *dtrJoin(const char *dir, const char *name, int sep)
{
    size_t a = strlen(dir), b = strlen(name);
    char *p = (char *)_memAlloc(a + b + 2);
    if (p) {
        memcpy(p, dir, a);
        memcpy(p + a, name, b);
        if (sep)
            p[a + b++] = '\\';
        p[a + b] = 0;
    }
    return p;
}

/* The entry of that exact path; 0 or -1. */
static int dtrStat(const char *path, platFindTy *fd)
{
    int h = platFindFirst(path, fd);
    if (h < 0)
        return -1;
    platFindClose(h);
    return 0;
}

static int dtrList(dtrTy *t, const char *dir, const dtrAncTy *up);

/* Appends path (taken over) to the tree's names. Their array grows by doubling
   from 16 slots, so its size follows from the count. */
static int dtrCollect(dtrTy *t, char *path)
{
    // dtrTy keeps no capacity, so it is recomputed as the smallest doubling of 16 that holds n +
    // 1. With 15 names this gives 16, and dtrVecAdd then grows to 32.
    dtrVecTy vec = {t->names, t->nNames, 0};
    if (vec.v)
        for (vec.cap = 16; vec.cap < vec.n + 1; vec.cap *= 2) {
        }
    int r = dtrVecAdd(&vec, path);
    t->names = vec.v;
    t->nNames = vec.n;
    return r;
}

/* A name found in dir: hooks, descent, count, collection. */
static int dtrFound(dtrTy *t, const char *dir, const char *name, uint32_t attrib, const dtrAncTy *up)
{
    int isDir = (attrib & 0x10) != 0;
    // isDir decides both the trailing separator on path and whether to descend.
    char *path = dtrJoin(dir, name, isDir);
    if (!path)
        return ERR_NO_MEM;
    // DTR_FILES_HOOK keeps directories away from the name hook.
    int hook = t->nameHook && !(isDir && (t->flags & DTR_FILES_HOOK));
    int r = 0;
    // The hook runs before descent unless DTR_HOOK_AFTER is set. t->dir is set again because a
    // descent overwrites it.
    if (hook && !(t->flags & DTR_HOOK_AFTER)) {
        t->dir = (char *)dir;
        t->flags |= t->nameHook(path);
    }
    if (isDir && (t->flags & DTR_DESCEND) && !dtrStopped(t) && !dtrDotName(name))
        r = dtrList(t, path, up);
    // After descent, the hook runs only if the descent succeeded.
    if (!r && hook && (t->flags & DTR_HOOK_AFTER)) {
        t->dir = (char *)dir;
        t->flags |= t->nameHook(path);
    }
    // The name counts even when the descent failed.
    t->nFound++;
    // When collecting, path passes to the names array; otherwise it is freed.
    if (!r && (t->flags & DTR_COLLECT))
        return dtrCollect(t, path);
    _memFree(path);
    return r;
}

/* Lists dir ("" = the current directory, else ending in a separator) with the name pattern. */
static int dtrList(dtrTy *t, const char *dir, const dtrAncTy *up)
{
    dtrAncTy me = {0, up};
    // When the directory's id is known, it is compared with every ancestor. When platFileId fails,
    // no loop check is made.
    if (platFileId(*dir ? dir : ".", &me.id) == 0)
        for (const dtrAncTy *a = up; a; a = a->up)
            if (a->id == me.id)
                return 0;   /* a link back to a directory being listed */
    t->dir = (char *)dir;
    // The dir hook sees each directory before it is listed and can stop the walk.
    if (t->dirHook)
        t->flags |= t->dirHook(t, dir);
    if (dtrStopped(t))
        return 0;
    // A name without wildcards is looked up directly instead of listing the directory. fd.name
    // gives the name as stored.
    if (!dtrHasMeta(t->namePat, t->flags)) {
        char *path = dtrJoin(dir, t->namePat, 0);
        if (!path)
            return ERR_NO_MEM;
        platFindTy fd;
        int r = dtrStat(path, &fd) == 0 ? dtrFound(t, dir, fd.name, fd.attrib, &me) : 0;
        _memFree(path);
        return r;
    }
    int r;
    dirTy *d = dirOpen(dir, &r);
    // r is 0 for an unreadable directory and DIR_E_NO_MEM when memory ran out.
    if (!d)
        return r;   /* an unreadable directory lists nothing */
    for (dirTy *e; !r && !dtrStopped(t) && (e = _dirRdEl(d)) != NULL;) {
        if (dtrDotName(e->name) && !(t->flags & DTR_DOTS))
            continue;
        if (dtrMatch(e->name, t->namePat, t->flags) == 0)
            r = dtrFound(t, dir, e->name, e->attrib, &me);
    }
    _dirClose(d);
    return r;
}

/* The directories that a directory pattern (empty or ending in a separator) names. */
static int dtrDirs(dtrTy *t, const char *pat, size_t len, dtrVecTy *out)
{
    // A private copy lets components be cut off with a terminator.
    char *copy = _strNAlloc(pat, len);
    if (!copy)
        return ERR_NO_MEM;
    if (!dtrHasMeta(copy, t->flags))
        return dtrVecAdd(out, copy);
    // Strips trailing separators and finds the last component; its parents come from the prefix by
    // recursion. "src\*\" gives the component "*" under the single parent "src\".
    size_t end = len;
    while (end && pthIsSep((unsigned char)copy[end - 1]))
        end--;
    size_t start = end;
    while (start && !pthIsSep((unsigned char)copy[start - 1]))
        start--;
    copy[end] = 0;
    const char *comp = copy + start;
    dtrVecTy parents = {NULL, 0, 0};
    int r = dtrDirs(t, copy, start, &parents);
    for (int i = 0; !r && i < parents.n; i++) {
        const char *p = parents.v[i];
        // A literal component under wildcard parents is looked up once per parent and kept only if
        // it is a directory.
        if (!dtrHasMeta(comp, t->flags)) {
            char *path = dtrJoin(p, comp, 0);
            platFindTy fd;
            if (!path)
                r = ERR_NO_MEM;
            else if (dtrStat(path, &fd) == 0 && (fd.attrib & 0x10)) {
                char *dir = dtrJoin(p, fd.name, 1);
                r = dir ? dtrVecAdd(out, dir) : ERR_NO_MEM;
            }
            _memFree(path);
            continue;
        }
        dirTy *d = dirOpen(p, &r);
        // An unreadable parent is skipped. r may hold DIR_E_NO_MEM from dirOpen.
        for (dirTy *e; !r && d && (e = _dirRdEl(d)) != NULL;) {
            if (!(e->attrib & 0x10) || dtrDotName(e->name))
                continue;
            if (dtrMatch(e->name, comp, t->flags) == 0) {
                char *path = dtrJoin(p, e->name, 1);
                r = path ? dtrVecAdd(out, path) : ERR_NO_MEM;
            }
        }
        _dirClose(d);
    }
    dtrVecFree(&parents);
    _memFree(copy);
    return r;
}

static int dtrCmp(const void *a, const void *b)
{
    const char *x = *(char *const *)a, *y = *(char *const *)b;
    if (!x || !y)
        return !x - !y;     /* NULL last */
    // Case-insensitive order with a case-sensitive tie-break, so "B" and "b" always sort the same
    // way.
    int c = strcasecmp(x, y);
    return c ? c : strcmp(x, y);
}

int dtrBuild(dtrTy *t, const char *pattern, uint32_t flags)
{
    if (!t || !pattern)
        return ERR_OUT_OF_RANGE;
    // Bit 0x80000 is cleared here and set below only when a wildcard prefix exists.
    t->flags = flags & ~0x80000u;
    // Names and patterns from an earlier build in t are freed.
    dtrFreeArr(t);
    _memFree(t->pat);
    _memFree(t->wildPrefix);
    t->wildPrefix = NULL;
    t->nFound = 0;
    size_t len = strlen(pattern);
    t->pat = _strNAlloc(pattern, len);
    if (!t->pat)
        return ERR_NO_MEM;
    /* a pattern ending in a separator names the directory itself */
    while (len > 1 && pthIsSep((unsigned char)t->pat[len - 1]) && t->pat[len - 2] != ':')
        t->pat[--len] = 0;
    size_t nameAt = len;
    while (nameAt && !pthIsSep((unsigned char)t->pat[nameAt - 1]))
        nameAt--;
    t->namePat = t->pat + nameAt;
    t->namePatLen = (int32_t)(len - nameAt);
    size_t wildEnd = 0;
    // wildEnd becomes the separator after the last directory component that has a wildcard.
    // "a*\b\c.txt" gives 2, so wildPrefix is "a*".
    for (size_t i = 0, compAt = 0; i < nameAt; i++) {
        if (pthIsSep((unsigned char)t->pat[i])) {
            char save = t->pat[i];
            // Terminates the component briefly so it is tested alone.
            t->pat[i] = 0;
            if (dtrHasMeta(t->pat + compAt, t->flags))
                wildEnd = i;
            t->pat[i] = save;
            compAt = i + 1;
        }
    }
    if (wildEnd) {
        t->wildPrefix = _strNAlloc(t->pat, wildEnd);
        if (!t->wildPrefix)
            return ERR_NO_MEM;
        t->flags |= 0x80000;
    }
    int r = 0, runAt = t->nNames;
    if (!*t->namePat) {
        /* the root, or a drive */
        platFindTy fd;
        // A root or drive is looked up directly, then counted and hooked but not descended.
        if (dtrStat(t->pat, &fd) == 0) {
            char *path = _strNAlloc(t->pat, len);
            t->nFound++;
            if (!path)
                r = ERR_NO_MEM;
            else if (t->nameHook)
                t->flags |= t->nameHook(path);
            if (path && (t->flags & DTR_COLLECT))
                r = dtrCollect(t, path);
            else
                _memFree(path);
        }
    } else {
        dtrVecTy dirs = {NULL, 0, 0};
        // Every directory that the directory part names is listed with the name pattern.
        r = dtrDirs(t, t->pat, nameAt, &dirs);
        for (int i = 0; !r && !dtrStopped(t) && i < dirs.n; i++)
            r = dtrList(t, dirs.v[i], NULL);
        dtrVecFree(&dirs);
    }
    if ((t->flags & DTR_COLLECT) && (t->flags & DTR_SORT) && t->nNames > runAt)
        qsort(t->names + runAt, (size_t)(t->nNames - runAt), sizeof(char *), dtrCmp);
    // dir is cleared before the end hook runs.
    t->dir = NULL;
    if (t->endHook)
        t->flags |= t->endHook(t);
    if (r)
        return r;
    // A build with no error but nothing found still returns ERR_OUT_OF_RANGE.
    return t->nFound ? 0 : ERR_OUT_OF_RANGE;
}

int dtrBuildArr(dtrTy *t, const char *pattern, uint32_t flags)
{
    if (!t)
        return ERR_OUT_OF_RANGE;
    // t is zeroed first, so it must hold no names from an earlier build.
    memset(t, 0, sizeof *t);
    return dtrBuild(t, pattern, flags | DTR_COLLECT | DTR_DOS);
}

int dtrWalk(const char *pattern, uint32_t (*dirHook)(dtrTy *, const char *), uint32_t (*nameHook)(const char *),
            uint32_t (*endHook)(dtrTy *), uint32_t flags)
{
    dtrTy t;
    memset(&t, 0, sizeof t);
    t.dirHook = dirHook;
    t.nameHook = nameHook;
    t.endHook = endHook;
    int r = dtrBuild(&t, pattern, flags | DTR_DOS);
    // The walk's names and pattern are freed here, so results reach the caller only through the
    // hooks.
    dtrClose(&t);
    return r;
}

void dtrFreeArr(dtrTy *t)
{
    if (!t)
        return;
    for (int i = 0; t->names && i < t->nNames; i++)
        _memFree(t->names[i]);
    _memFree(t->names);
    t->names = NULL;
    t->nNames = 0;
}

void dtrClose(dtrTy *t)
{
    if (!t)
        return;
    dtrFreeArr(t);
    _memFree(t->pat);
    _memFree(t->wildPrefix);
    t->pat = t->wildPrefix = t->namePat = NULL;
}

/* ---- DOS helpers ---- */

static int dir_dos_errno;      /* the last DOS error code given to dosToErrNo */

int dosGetCurrDir(int size, char *buf)
{
    // On failure the buffer is emptied when it has room. The result is always 0.
    if (platGetCwd(buf, size > 0 ? (unsigned)size : 0) != 0 && buf && size > 0)
        buf[0] = 0;
    return 0;
}

int dosGetCurrDisk(void)
{
    return 2;   /* the host has one drive, C: */
}

int dosToErrNo(int dosError)
{
    static const signed char kErrNo[20] = {0, 22, 2, 2, 24, 13, 9, 12, 12, 12, 7, 8, 22, 22, -1, 2, 13, 18, 2, -1};
    // Codes are cut to their low byte. 32 and 33 map like 5, and codes above 18 share the last
    // entry.
    int e = dosError & 0xFF;
    dir_dos_errno = e;
    if (e == 32 || e == 33)
        e = 5;
    else if (e > 18)
        e = 19;
    errno = kErrNo[e];
    return errno;
}
