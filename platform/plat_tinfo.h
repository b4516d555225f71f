/* The terminal description from the terminfo database, kept apart from the
   database library's own header and its many macros. */
#ifndef PLAT_TINFO_H
#define PLAT_TINFO_H

/* Loads the entry of term for the terminal on fd; 0, or -1 when there is none. */
int tinfoSetup(const char *term, int fd);
/* Frees the loaded entry. */
void tinfoRelease(void);
/* A string capability, or NULL when the entry has none. */
const char *tinfoStr(const char *name);
/* A number capability, or -1. */
int tinfoNum(const char *name);
/* A boolean capability: 1 or 0. */
int tinfoFlag(const char *name);
/* A string capability with up to two parameters filled in (a static buffer). */
const char *tinfoParm(const char *cap, int a, int b);

#endif
