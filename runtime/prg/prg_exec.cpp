/* Running a command line with its redirections. */
#include "runtime/prg/prg_internal.h"
#include "runtime/exc/err.h"
#include "runtime/mem/mem.h"
#include "runtime/str/pr.h"
#include "platform/plat_find.h"
#include "platform/plat_spawn.h"

#include <stdio.h>
#include <string.h>

enum { PRG_NAME_MAX = 260 };

// One redirection taken out of a command line. prgExec keeps room for three, and prgRedirs makes
// at most one per standard stream.
typedef struct prgRedirTy {
    int fd;                     /* 0, 1 or 2 */
    char mode[2];               /* "r", "w" or "a" */
    char name[PRG_NAME_MAX + 1];
} prgRedirTy;

/* Takes the file name behind an operator at op (length opLen) and blanks both. */
static void prgTakeName(char *op, size_t opLen, prgRedirTy *r)
{
    // The operator and its name are overwritten with blanks, so the word splitter later sees
    // neither.
    memset(op, ' ', opLen);
    char *p = op + opLen;
    while (*p == ' ' || *p == '\t')
        p++;
    size_t n = 0;
    // The name ends at the first byte of 32 or less, or after PRG_NAME_MAX bytes. Anything beyond
    // stays in the line as a word, and an operator at the end of the line gives an empty name.
    while ((unsigned char)p[n] >= 33 && n < PRG_NAME_MAX) {
        r->name[n] = p[n];
        p[n] = ' ';
        n++;
    }
    r->name[n] = 0;
}

/* Finds the redirections of a line, removing them; their number. */
static int prgRedirs(char *line, prgRedirTy *out)
{
    int n = 0;
    char *p;
    // Only the first lone '<' becomes input. Runs of '<' are stepped over whole, so "a<<b" stays
    // one word.
    for (p = line; (p = strchr(p, '<')) != NULL;) {
        if (p[1] == '<') {
            while (*p == '<')   /* "<<" stays in the line, its second '<' included */
                p++;
            continue;
        }
        out[n].fd = 0;
        strcpy(out[n].mode, "r");
        prgTakeName(p, 1, &out[n++]);
        break;
    }
    // Standard error is taken before standard output, so the '>' of "2>" is already blanked when a
    // plain '>' is searched for.
    if ((p = strstr(line, "2>")) != NULL) {
        int app = p[2] == '>';
        out[n].fd = 2;
        strcpy(out[n].mode, app ? "a" : "w");
        prgTakeName(p, app ? 3 : 2, &out[n++]);
    }
    if ((p = strstr(line, "1>")) != NULL || (p = strchr(line, '>')) != NULL) {
        // The operator length counts the digit and a second '>'. For example, "1>>out.txt" gives
        // lead 1, app 1 and an operator length of 3.
        size_t lead = p[0] == '1';
        int app = p[lead + 1] == '>';
        out[n].fd = 1;
        strcpy(out[n].mode, app ? "a" : "w");
        prgTakeName(p, lead + 1 + app, &out[n++]);
    }
    return n;
}

int prgExec(const char *fmt, ...)
{
    char *line = (char *)_memAlloc(PRG_CMD_LEN);
    char *cwd = (char *)_memAlloc(PRG_CMD_LEN);
    prgRedirTy *redir = (prgRedirTy *)_memAlloc(3 * sizeof(prgRedirTy));
    // r stays -1 when the line holds no words, and then nothing is spawned.
    int r = -1;
    if (!line || !cwd || !redir) {
        r = ERR_NO_MEM;
        goto out;
    }
    {
        va_list ap;
        va_start(ap, fmt);
        int len = _prStrA(line, PRG_CMD_LEN, fmt ? fmt : "", 0, ap);
        va_end(ap);
        // A negative length or one that reaches the buffer size both mean the formatted line is
        // not complete in line.
        if (len < 0 || len >= PRG_CMD_LEN) {
            r = ERR_STR_TOO_LONG;    /* the line does not fit the buffer: refused */
            goto out;
        }
    }
    {
        int nRedir = prgRedirs(line, redir);
        int nWords = 0;
        // Splits in place on bytes of 32 or less. Each word is ended by overwriting the blank
        // after it, so execV points into line.
        for (char *p = line;;) {
            while (*p && (unsigned char)*p <= 32)
                p++;
            if (!*p)
                break;
            // Grows by 8 whenever the word plus the NULL terminator would not fit. The vector
            // lives in prg_glob and is reused by later calls.
            if (nWords + 2 > prg_glob.execCap) {
                char **v = (char **)_memReAlloc(prg_glob.execV, (size_t)(prg_glob.execCap + 8) * sizeof *v);
                if (!v) {
                    r = ERR_NO_MEM;
                    goto out;
                }
                prg_glob.execV = v;
                prg_glob.execCap += 8;
            }
            prg_glob.execV[nWords++] = p;
            while ((unsigned char)*p > 32)
                p++;
            if (*p)
                *p++ = 0;
        }
        if (!nWords)
            goto out;
        prg_glob.execV[nWords] = NULL;
        int saved[3] = {-1, -1, -1};
        for (int i = 0; i < nRedir; i++)
            saved[redir[i].fd] = platStdRedirect(redir[i].fd, redir[i].name, redir[i].mode);
        // The working folder is saved before the child runs and restored after it, but only when
        // it could be read.
        int haveCwd = platGetCwd(cwd, PRG_CMD_LEN) == 0;
        // The tests expect the child's exit status here, and -1 for a program that is not found.
        r = platSpawnWait(prg_glob.execV[0], prg_glob.execV);
        if (haveCwd)
            platChDir(cwd);
        for (int fd = 0; fd < 3; fd++)
            if (saved[fd] >= 0)
                platStdRestore(fd, saved[fd]);
    }
// All three buffers are released on every path, including the early exits.
out:
    _memFree(line);
    _memFree(cwd);
    _memFree(redir);
    return r;
}
