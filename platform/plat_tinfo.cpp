/* Terminfo through the low-level interface of ncurses. */
#include "platform/plat_tinfo.h"

#include <curses.h>
#include <term.h>

// The entry loaded by tinfoSetup; while it is null, every query returns its "absent" value: NULL,
// -1 or 0.
static TERMINAL *tinfo_term;

int tinfoSetup(const char *term, int fd)
{
    tinfoRelease();
    int err = 0;
    if (setupterm((char *)term, fd, &err) != OK)
        return -1;
    tinfo_term = cur_term;
    return 0;
}

void tinfoRelease(void)
{
    if (!tinfo_term)
        return;
    del_curterm(tinfo_term);
    tinfo_term = nullptr;
}

const char *tinfoStr(const char *name)
{
    if (!tinfo_term)
        return nullptr;
    char *s = tigetstr(name);
    // tigetstr gives (char *)-1 for a name that is no string capability and NULL when it is
    // absent; an empty string is treated like absent too.
    return s == (char *)-1 || !s || !*s ? nullptr : s;
}

int tinfoNum(const char *name)
{
    if (!tinfo_term)
        return -1;
    int n = tigetnum(name);
    return n < 0 ? -1 : n;
}

int tinfoFlag(const char *name)
{
    if (!tinfo_term)
        return 0;
    // tigetflag gives -1 for a name that is not boolean, so only a positive result counts as set.
    return tigetflag(name) > 0;
}

const char *tinfoParm(const char *cap, int a, int b)
{
    if (!cap)
        return nullptr;
    return tiparm(cap, a, b);
}
