/* The argument vector, options and the program's name and folder. */
#include "runtime/prg/prg_internal.h"
#include "runtime/dir/dir.h"
#include "runtime/exc/exc.h"
#include "runtime/mem/mem.h"
#include "runtime/pth/pth.h"
#include "runtime/str/num.h"
#include "runtime/str/str.h"
#include "platform/plat_dl.h"
#include "platform/plat_file.h"
#include "platform/plat_find.h"
#include "platform/plat_proc.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Paths here begin with '/', so only '-' starts an option (a program may set "-/"). */
prgGlobTy prg_glob = {0, NULL, "-", NULL, NULL, NULL, 0, '@', 0, {0}, NULL, NULL};

// Set only once the name, folder and configuration lookup have succeeded, so later prgArgInit
// calls skip them; prgExit clears it.
static int prg_argInited;      /* prgArgInit ran: the name and folder came from argv[0] */
// Only the pointer array is owned through this; the strings it holds live in the pool or in the
// caller's argv.
static char **prg_vec;         /* the vector prgArgInit built (prg_glob.argv) */

/* Blocks the arguments point into (response texts, expanded names); freed by prgExit. */
static void **prg_pool;
// Count of kept blocks and slots allocated for them in prg_pool.
static int prg_poolN, prg_poolCap;

// Appends p to the pool, doubling its capacity from 16. If growing fails it frees p itself and
// returns ERR_NO_MEM, so the caller must not touch p after a nonzero return.
static int prgKeep(void *p)
{
    if (prg_poolN == prg_poolCap) {
        int cap = prg_poolCap ? prg_poolCap * 2 : 16;
        void **v = (void **)_memReAlloc(prg_pool, (size_t)cap * sizeof *v);
        if (!v) {
            _memFree(p);
            return ERR_NO_MEM;
        }
        prg_pool = v;
        prg_poolCap = cap;
    }
    prg_pool[prg_poolN++] = p;
    return 0;
}

/* ---- building the vector ---- */

/* What one prgArgInit has spent over all its passes. */
typedef struct prgBudgetTy {
    // Checked against PRG_RESP_REFS; the budget is shared by every nested prgBuild pass, so the
    // limits cover the whole prgArgInit call.
    int refs;               /* references expanded */
    int args;               /* arguments added */
    size_t bytes;           /* response text read */
} prgBudgetTy;

// A vector under construction: after any successful push v[n] is NULL, so v can be handed out as
// an argv directly.
typedef struct prgBuildTy {
    char **v;
    int n, cap;
    int flags;
    // Set after a valued option letter with no attached value (or one containing a blank), so the
    // next plain argument is taken literally and not wildcard-expanded.
    int valueNext;          /* the last option takes the next argument as its value */
    // Tells prgBuild to run another pass over the finished vector.
    int nested;             /* a response text gave an argument that names another */
    const char *cfgRef;     /* "@" + the configuration file, or NULL */
    prgBudgetTy *budget;
} prgBuildTy;

// Every push counts against PRG_RESP_ARGS, including pushes repeated in a later pass. Growth keeps
// room for the terminator: with cap 16, n 14 fits (v[14] set, v[15] NULL), but n 15 grows to 32
// first.
static int prgPush(prgBuildTy *b, char *arg)
{
    if (++b->budget->args > PRG_RESP_ARGS)
        return ERR_STACK_OVERFLOW;
    if (b->n + 2 > b->cap) {
        int cap = b->cap ? b->cap * 2 : 16;
        char **v = (char **)_memReAlloc(b->v, (size_t)cap * sizeof *v);
        if (!v)
            return ERR_NO_MEM;
        b->v = v;
        b->cap = cap;
    }
    b->v[b->n++] = arg;
    b->v[b->n] = NULL;
    return 0;
}

// The hook only receives a path, so the target builder and any error are passed through these
// statics around each dtrWalk.
static prgBuildTy *prg_wildTo;  /* where the wildcard hook adds names */
static int prg_wildErr;

// Copies each matched path into the pool and pushes it. On failure it records the error and
// returns DTR_STOP so the walk ends and prgAddArg can return that error.
static uint32_t prgWildHook(const char *path)
{
    char *copy = _strNAlloc(path, strlen(path));
    int r = !copy ? ERR_NO_MEM : prgKeep(copy);
    if (!r)
        r = prgPush(prg_wildTo, copy);
    if (r) {
        prg_wildErr = r;
        return DTR_STOP;
    }
    return 0;
}

static int prgAddArg(prgBuildTy *b, char *arg)
{
    const char *pre = prg_glob.optPrefix ? prg_glob.optPrefix : "";
    // An option needs a prefix character plus at least one more; a lone "-" is a plain argument.
    if (arg[0] && strchr(pre, arg[0]) && arg[1]) {
        int c = (unsigned char)arg[1];
        // For a valued letter only that letter is marked, and the rest of the argument is its
        // value.
        if (prg_glob.optValued && c < 128 && strchr(prg_glob.optValued, c)) {
            prg_glob.opt[c] = 1;
            b->valueNext = !arg[2] || strpbrk(arg, " \t");
            return prgPush(b, arg);
        }
        // Every following letter is a flag, optionally suffixed '+' (state 1) or '-' (state 2):
        // "-ab-c+" gives a=1, b=2, c=1. A bad letter fails the whole argument with ERR_BAD_ARG,
        // but letters before it stay recorded.
        for (const char *p = arg + 1; *p; p++) {
            c = (unsigned char)*p;
            if (c >= 128 || (prg_glob.optAllowed && !strchr(prg_glob.optAllowed, c)))
                return ERR_BAD_ARG;
            uint8_t st = 1;
            if (p[1] == '+') {
                p++;
            } else if (p[1] == '-') {
                st = 2;
                p++;
            }
            prg_glob.opt[c] = st;
        }
        b->valueNext = 0;
        return prgPush(b, arg);
    }
    // A plain argument uses up valueNext, so only the one argument after a valued option escapes
    // expansion.
    int afterValued = b->valueNext;
    b->valueNext = 0;
    if ((b->flags & PRG_WILD) && !afterValued) {
        // Only the first 128 bytes are checked for wildcard metacharacters; the pattern itself is
        // cut at the first whitespace.
        char head[129];
        size_t n = strlen(arg);
        memcpy(head, arg, n < 128 ? n : 128);
        head[n < 128 ? n : 128] = 0;
        if (dtrHasMeta(head, DTR_ESC)) {
            size_t cut = strcspn(arg, " \t\r\n");
            char *pat = _strNAlloc(arg, cut);
            if (!pat)
                return ERR_NO_MEM;
            uint32_t mode = DTR_ESC;
            // PRG_WILD_DIRS only matters together with PRG_WILD_DEEP: it drops DTR_FILES_HOOK so
            // folders are passed to the hook as well.
            if (b->flags & PRG_WILD_DEEP)
                mode |= DTR_DESCEND | DTR_FILES_HOOK;
            if (b->flags & PRG_WILD_DIRS)
                mode &= ~(uint32_t)DTR_FILES_HOOK;
            prg_wildTo = b;
            prg_wildErr = 0;
            int r = dtrWalk(pat, NULL, prgWildHook, NULL, mode);
            _memFree(pat);
            if (prg_wildErr)
                return prg_wildErr;
            // The pattern itself is never pushed; a walk ending in ERR_OUT_OF_RANGE counts as
            // success with whatever names the hook added, possibly none.
            return r == ERR_OUT_OF_RANGE ? 0 : r;
        }
    }
    return prgPush(b, arg);
}

/* Splits a response text in place into arguments and adds them. */
static int prgSplit(prgBuildTy *b, char *text, size_t len)
{
    // The text ends at len or at the first byte 26, whichever comes first.
    char *end = text, *lim = text + len;
    while (end < lim && *end != 26)
        end++;
    char *r = text;
    // Starts at 1 so a ';' at the very start of the text begins a comment line.
    int afterLf = 1;
    for (;;) {
        // afterLf reflects only the last separator skipped, so "\n  ;" does not start a comment:
        // the ';' must follow a newline directly.
        while (r < end && (*r == ' ' || *r == '\t' || *r == '\r' || *r == 0 || *r == '\n')) {
            afterLf = *r == '\n';
            r++;
        }
        if (r >= end)
            return 0;
        // The comment's newline is left to the skip loop, which sets afterLf again.
        if (*r == ';' && afterLf) {
            while (r < end && *r != '\n')
                r++;
            continue;
        }
        // Arguments are rewritten in place: w never passes r because quotes, escapes and carriage
        // returns only drop characters.
        char *start = r, *w = r;
        int quoted = 0;
        while (r < end) {
            char c = *r;
            if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0))
                break;
            // Outside quotes a carriage return already ended the argument above, so this only
            // drops ones inside quotes.
            if (c == '\r') {
                r++;
                continue;
            }
            // Backslashes before a quote are halved: three plus a quote give one backslash and a
            // literal quote; two give one backslash and the quote then toggles quoting.
            // Backslashes not before a quote are kept as they are.
            if (c == '\\') {
                size_t n = 0;
                while (r + n < end && r[n] == '\\')
                    n++;
                if (r + n < end && r[n] == '"') {
                    for (size_t i = 0; i < n / 2; i++)
                        *w++ = '\\';
                    if (n & 1) {
                        *w++ = '"';
                        r += n + 1;
                    } else {
                        r += n;     /* the quote toggles next round */
                    }
                } else {
                    for (size_t i = 0; i < n; i++)
                        *w++ = '\\';
                    r += n;
                }
                continue;
            }
            if (c == '"') {
                quoted = !quoted;
                r++;
                continue;
            }
            *w++ = c;
            r++;
        }
        // Read before the terminator is written, since w may equal r.
        char sep = r < end ? *r : 0;
        *w = 0;
        if (r < end)
            r++;
        afterLf = sep == '\n';
        // The reference is only flagged here; it is added unexpanded and read on the next pass.
        if ((unsigned char)start[0] == prg_glob.respPrefix)
            b->nested = 1;
        int e = prgAddArg(b, start);
        if (e)
            return e;
    }
}

/* Takes len more bytes of response text from the budget. */
static int prgSpend(prgBuildTy *b, size_t len)
{
    // Written as a subtraction so the sum cannot overflow; bytes never exceeds PRG_RESP_BYTES.
    if (len > PRG_RESP_BYTES - b->budget->bytes)
        return ERR_STACK_OVERFLOW;
    b->budget->bytes += len;
    return 0;
}

/* A response: the environment variable of that name, else the file. */
static int prgResp(prgBuildTy *b, const char *name)
{
    // Counted before the lookup, so references that fail to open still use up the budget.
    if (++b->budget->refs > PRG_RESP_REFS)
        return ERR_STACK_OVERFLOW;
    // An environment variable of that name wins over a file of the same name.
    const char *env = getenv(name);
    char *text;
    size_t len;
    if (env) {
        len = strlen(env);
        if (prgSpend(b, len))
            return ERR_STACK_OVERFLOW;
        text = _strNAlloc(env, len);
        if (!text)
            return ERR_NO_MEM;
    } else {
        FILE *f = platFOpen(name, "rb");
        if (!f)
            return ERR_OPEN;
        long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
        // Sizes of 0xFFFFFFF1 or more are refused with ERR_FILE_LEN before anything is allocated.
        if (size < 0 || (unsigned long)size >= 0xFFFFFFF1ul) {
            fclose(f);
            return size < 0 ? ERR_READ : ERR_FILE_LEN;
        }
        len = (size_t)size;
        if (prgSpend(b, len)) {
            fclose(f);
            return ERR_STACK_OVERFLOW;
        }
        text = (char *)_memAlloc(len + 1);
        if (!text) {
            fclose(f);
            return ERR_NO_MEM;
        }
        rewind(f);
        size_t got = fread(text, 1, len, f);
        fclose(f);
        if (got != len) {
            _memFree(text);
            return ERR_READ;
        }
        text[len] = 0;
    }
    // Kept in the pool because the split arguments point into this text; prgKeep frees it if
    // keeping fails.
    int r = prgKeep(text);
    return r ? r : prgSplit(b, text, len);
}

static int prgElem(prgBuildTy *b, char *arg)
{
    // A lone prefix character, or any argument when PRG_RESP is off, is handled as a plain
    // argument.
    if ((b->flags & PRG_RESP) && (unsigned char)arg[0] == prg_glob.respPrefix && arg[1])
        return prgResp(b, arg + 1);
    return prgAddArg(b, arg);
}

/* Builds a vector from argc/argv into *out. */
static int prgBuild(int argc, char **argv, int flags, const char *cfgRef, int depth, prgBudgetTy *budget,
                    prgBuildTy *out)
{
    prgBuildTy b = {NULL, 0, 0, flags, 0, 0, cfgRef, budget};
    int r = 0;
    // argv[0] is pushed as is, never treated as an option or expanded; the configuration reference
    // comes right after it, ahead of the user's arguments.
    if (argc > 0) {
        r = prgPush(&b, argv[0]);
        if (!r && cfgRef)
            r = prgElem(&b, (char *)cfgRef);
    }
    for (int i = 1; !r && i < argc; i++) {
        // An explicit argument equal to the configuration reference, compared ignoring case, is
        // skipped so the file is not read twice.
        if (cfgRef && !strcasecmp(argv[i], cfgRef))
            continue;
        r = prgElem(&b, argv[i]);
    }
    // With argc 0 the vector becomes a single NULL entry with n 1, so argv[0] always exists.
    if (!r && b.n == 0)
        r = prgPush(&b, NULL);
    // The new pass gets no configuration reference, repeats argv[0], and expands the '@' entries
    // the previous pass left; each level deeper is limited by PRG_RESP_DEPTH.
    if (!r && b.nested) {
        /* a response named another: once more over the new vector */
        prgBuildTy again;
        if (depth + 1 >= PRG_RESP_DEPTH) {
            r = ERR_STACK_OVERFLOW;
        } else {
            r = prgBuild(b.n, b.v, flags, NULL, depth + 1, budget, &again);
            if (!r) {
                // Only the old array is freed; its strings are still referenced by the new vector.
                _memFree(b.v);
                b = again;
            }
        }
    }
    if (r) {
        _memFree(b.v);
        return r;
    }
    *out = b;
    return 0;
}

/* Directory (with its separator) and upper-case name (no extension) of argv[0]. */
static int prgSetName(const char *arg0)
{
    // "/usr/bin/tool.x" gives dir "/usr/bin/" and name "TOOL"; the name is cut at its last '.'.
    const char *base = pthNameExt(arg0);
    const char *dot = strrchr(base, '.');
    char *dir = _strNAlloc(arg0, (size_t)(base - arg0));
    char *name = _strNAlloc(base, dot ? (size_t)(dot - base) : strlen(base));
    if (!dir || !name) {
        _memFree(dir);
        _memFree(name);
        return ERR_NO_MEM;
    }
    strToUp(name);
    _memFree(prg_glob.dir);
    // Redirects exc_vars.prgName before the old name is freed, so it never points at freed memory.
    if (prg_glob.name && exc_vars.prgName == prg_glob.name)
        exc_vars.prgName = name;
    _memFree(prg_glob.name);
    prg_glob.dir = dir;
    prg_glob.name = name;
    return 0;
}

// True only when the path is found and is not a folder.
static int prgExists(const char *path)
{
    platFindTy fd;
    int h = platFindFirst(path, &fd);
    if (h < 0)
        return 0;
    platFindClose(h);
    return !(fd.attrib & PLAT_FA_DIR);
}

/* *out := "@" + the configuration file, or NULL when there is none; 0 or ERR_NO_MEM. */
static int prgCfgRef(const char *arg0, char **out)
{
    *out = NULL;
    // The size covers both candidates: '@', at most strlen(arg0) path bytes, ".cfg" and the
    // terminator. For "/opt/app/tool.bin" this tries "TOOL.cfg" relative to the current folder,
    // then "/opt/app/tool.cfg".
    size_t n = strcspn(prg_glob.name, ".");
    char *ref = (char *)_memAlloc(strlen(arg0) + n + 6);
    if (!ref)
        return ERR_NO_MEM;
    ref[0] = '@';
    memcpy(ref + 1, prg_glob.name, n);
    strcpy(ref + 1 + n, ".cfg");
    if (prgExists(ref + 1)) {
        *out = ref;
        return 0;
    }
    /* beside the program: argv[0] cut at the first '.' of its name part */
    const char *base = arg0 + strlen(prg_glob.dir);
    size_t cut = (size_t)(base - arg0) + strcspn(base, ".");
    memcpy(ref + 1, arg0, cut);
    strcpy(ref + 1 + cut, ".cfg");
    if (prgExists(ref + 1)) {
        *out = ref;
        return 0;
    }
    _memFree(ref);
    return 0;
}

// Replaces *argc and *argv with a vector that has responses, the configuration file and wildcards
// expanded, and records options in prg_glob.opt as it goes. It can be called again; each call
// rebuilds from the vector passed in.
int prgArgInit(int *argc, char ***argv, int flags)
{
    if (!argc || !argv)
        return ERR_BAD_ARG;
    int n = *argc;
    char **in = *argv;
    prg_glob.argc = n;
    prg_glob.argv = in;
    char *cfg = NULL;
    if (!prg_argInited) {
        if (n > 0 && in[0] && prgSetName(in[0]))
            return ERR_NO_MEM;
        if ((flags & PRG_RESP) && n > 0 && in[0]) {
            int r = prgCfgRef(in[0], &cfg);
            if (!r && cfg)
                r = prgKeep(cfg);
            if (r)
                return r;   /* the next call looks again */
        }
        prg_argInited = 1;
    }
    prgBuildTy b;
    prgBudgetTy budget = {0, 0, 0};
    int r = prgBuild(n, in, flags, cfg, 0, &budget, &b);
    if (r)
        return r;
    // The previous vector is freed only once a new one has been built, so a failed call leaves the
    // old one in place.
    if (prg_vec && prg_vec != b.v)
        _memFree(prg_vec);
    prg_vec = b.v;
    prg_glob.argc = b.n;
    prg_glob.argv = b.v;
    prg_glob.cursor = 0;
    *argc = b.n;
    *argv = b.v;
    return 0;
}

/* ---- reading options ---- */

static int prgIsOpt(const char *a)
{
    // Unlike prgAddArg, a NULL prefix here means no argument is an option.
    return a && a[0] && a[1] && prg_glob.optPrefix && strchr(prg_glob.optPrefix, a[0]);
}

// Shares the cursor with prgArgStr: plain arguments it skips are consumed and will not be returned
// by prgArgStr, and vice versa.
char *prgArgOpt(void)
{
    while (prg_glob.argv && prg_glob.cursor < prg_glob.argc) {
        char *a = prg_glob.argv[prg_glob.cursor++];
        if (prgIsOpt(a))
            return a + 1;
    }
    return NULL;
}

char *prgArgStr(void)
{
    while (prg_glob.argv && prg_glob.cursor < prg_glob.argc) {
        char *a = prg_glob.argv[prg_glob.cursor++];
        if (a && !prgIsOpt(a))
            return a;
    }
    return NULL;
}

static int prgEndsMinus(const char *s)
{
    size_t n = s ? strlen(s) : 0;
    return n && s[n - 1] == '-';
}

// Each table entry takes the first matching argument and the count of matched entries is returned.
// Valued names match as a prefix, with the rest, or the next argument when nothing is attached, as
// the value. Other names match a nonempty abbreviation with an optional trailing '+' or '-': for
// "verbose", "-verb" and "-verbose-" match, "-verbosex" does not.
int prgOptTblSet(int argc, char **argv, const prgOptTy *tbl)
{
    int taken = 0;
    for (; tbl && tbl->name; tbl++) {
        size_t nameLen = strlen(tbl->name);
        for (int i = 1; i < argc; i++) {
            char *a = argv[i];
            if (!prgIsOpt(a))
                continue;   /* plain arguments are no option's value here */
            const char *text = a + 1, *value = NULL;
            if (tbl->kind & 0x80) {
                if (strncmp(text, tbl->name, nameLen) != 0)
                    continue;
                value = text + nameLen;
                if (!*value && i + 1 < argc)
                    value = argv[i + 1];
            } else {
                size_t len = strlen(text);
                if (len && (text[len - 1] == '+' || text[len - 1] == '-'))
                    len--;
                if (!len || len > nameLen || strncmp(text, tbl->name, len) != 0)
                    continue;
                value = text;
            }
            if (tbl->given)
                *tbl->given = 1;
            if (tbl->value) {
                // Kinds 113 and 116 store 0 when the matched text ends in '-', else 1; kinds not
                // listed store nothing but still mark the entry given.
                switch (tbl->kind & 0x7F) {
                case 4:
                case 68:
                    *(int32_t *)tbl->value = strToInt32(value, 10, NULL);
                    break;
                case 20:
                case 24:
                case 32:
                case 96:
                    *(const char **)tbl->value = value;
                    break;
                case 113:
                    *(uint8_t *)tbl->value = !prgEndsMinus(value);
                    break;
                case 116:
                    *(int32_t *)tbl->value = !prgEndsMinus(value);
                    break;
                }
            }
            taken++;
            break;
        }
    }
    return taken;
}

/* ---- name, folder, modules ---- */

char *prgName(void)
{
    // Tries prg_glob.name, then exc_vars.prgName, then the executable path's base name cut at its
    // last '.', which, unlike prgSetName, is not upper-cased.
    char *r = prg_glob.name;
    if (!r)
        r = exc_vars.prgName;
    if (!r) {
        char path[4096];
        if (platExePath(path, sizeof path) < 0)
            return NULL;
        const char *base = pthNameExt(path);
        const char *dot = strrchr(base, '.');
        r = prg_glob.name = _strNAlloc(base, dot ? (size_t)(dot - base) : strlen(base));
        if (!r)
            return NULL;
    }
    // Whichever name is found is also published as exc_vars.prgName.
    exc_vars.prgName = r;
    return r;
}

// Returns the shared string buffer from strBufP, holding an empty string when the executable path
// cannot be read.
char *prgFullName(void)
{
    char *buf = strBufP();
    if (platExePath(buf, (size_t)strBufMaxLen()) < 0)
        buf[0] = 0;
    return buf;
}

char *prgDir(void)
{
    // Taken lazily from the executable path; returns NULL if the path cannot be read or the copy
    // fails.
    if (!prg_glob.dir) {
        char path[4096];
        if (platExePath(path, sizeof path) < 0)
            return NULL;
        const char *base = pthNameExt(path);
        prg_glob.dir = _strNAlloc(path, (size_t)(base - path));
    }
    return prg_glob.dir;
}

// A NULL name gives the base of the module containing this code; otherwise the module's handle is
// closed again before its base is returned.
void *prgDllHandle(const char *name)
{
    if (!name)
        return platDlBaseOf((const void *)prgDllHandle);
    void *h = platDlOpen(name);
    if (!h)
        return NULL;
    void *base = platDlBase(h);
    platDlClose(h);
    return base;
}

void _prgNameExit(char *name)
{
    // Also frees a name owned elsewhere, unless it is the same block as prg_glob.name, which would
    // otherwise be freed twice.
    if (name && name != prg_glob.name)
        _memFree(name);
    _memFree(prg_glob.name);
    _memFree(prg_glob.dir);
    prg_glob.name = prg_glob.dir = NULL;
}

// Frees the pool, so every argv prgArgInit returned becomes invalid; resetting prg_argInited lets
// a later prgArgInit start over.
void prgExit(void)
{
    if (prg_glob.name && exc_vars.prgName == prg_glob.name)
        exc_vars.prgName = NULL;
    _memFree(prg_vec);
    prg_vec = NULL;
    for (int i = 0; i < prg_poolN; i++)
        _memFree(prg_pool[i]);
    _memFree(prg_pool);
    prg_pool = NULL;
    prg_poolN = prg_poolCap = 0;
    _memFree(prg_glob.execV);
    prg_glob.execV = NULL;
    prg_glob.execCap = 0;
    _prgNameExit(NULL);
    prg_glob.argc = 0;
    prg_glob.argv = NULL;
    prg_glob.cursor = 0;
    prg_argInited = 0;
}

int prgWrHdr(const prgHdrTy *hdr)
{
    if (!hdr)
        return 1;
    // The banner is printed only for "-q-" (state 2); parts with NULL text are left out together
    // with their surrounding text, so name "TOOL" and text1 "Sorter" alone print "TOOL. Sorter. ".
    if (prg_glob.opt['q'] == 2) {
        const char *name = prgName();
        struct {
            const char *text, *before, *after;
        } const kParts[] = {{name, "", ". "},        {hdr->text1, "", ". "},  {hdr->version, "V", ", "},
                            {hdr->text2, "", ".\n"}, {hdr->text3, "", " "},   {hdr->holder, "Copyright(c) ", "\n"}};
        for (const auto &p : kParts)
            if (p.text) {
                fputs(p.before, stdout);
                fputs(p.text, stdout);
                fputs(p.after, stdout);
            }
        fflush(stdout);
    }
    // Help runs only for '?' or 'h' given without '-', and its result is returned; otherwise the
    // result is 1.
    if ((prg_glob.opt['?'] == 1 || prg_glob.opt['h'] == 1) && hdr->help)
        return hdr->help("");
    return 1;
}
