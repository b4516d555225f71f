/* String search: scanners over character ranges [p, end), searches in strings,
   the wildcard matcher, replacement and quoted literals with C escapes. */
#ifndef SRCH_H
#define SRCH_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* Range scanners: a position in [p, end) or NULL (also for a NULL p). */
char *strmChBegP(const char *p, const char *end, int c);          /* first c */
char *strmChEndP(const char *p, const char *end, int c);          /* first not c */
char *strmChsBegP(const char *p, const char *end, const char *set); /* first in set */
char *strmChsEndP(const char *p, const char *end, const char *set); /* first not in set */
char *strmNumBegP(const char *p, const char *end);                /* first digit, unless a NUL comes first */
char *strmNumEndP(const char *p, const char *end);                /* first non-digit (a NUL counts) */
char *strmWordBegP(const char *p, const char *end);               /* first character above 0x20 */
char *strmWordEndP(const char *p, const char *end);               /* first 0x01-0x20, unless a NUL comes first */
char *strmStrBegP(const char *p, const char *end, const char *s); /* start of the first s inside the range */
char *strmStrEndP(const char *p, const char *end, const char *s); /* just after it */

/* Searches in strings: NULL or -1 when not found. */
char *strRPBrk(const char *s, const char *set);
int strUpChPos(const char *s);
int strDigUpChPos(const char *s);
int strNotChPos(const char *s, int c);
int strDiffPos(const char *a, const char *b);

/* 1 when all of s matches pattern ('*' any run, '?' one character, '\\' quotes). */
int strMatch(const char *pattern, const char *s);

/* Flags of strRplStr. */
enum { STR_RPL_ALL = 1, STR_RPL_FOLD = 2, STR_RPL_WORD = 4 };

/* [p, end) into out with every find replaced by repl (NULL = empty); 0, or -4
   when nothing was replaced. The caller guarantees room. */
int strmRplStrAll(char *out, const char *p, const char *end, const char *find, const char *repl);
/* src into out (size bytes) with the first (or every, flag 1) find replaced;
   the output length, -4 when src is empty or nothing was replaced, -74 when
   the output does not fit. delims NULL: the default word delimiters. */
int strRplStr(char *out, int size, const char *src, const char *find, const char *repl, int flags,
              const char *delims);

/* Reads a quoted literal whose opening quote *pcur has passed; the text goes to
   buf, or to a new block when buf is NULL (NULL after a failed allocation). */
char *strLitStr(char *buf, char **pcur, int quote, int concat);
/* Resolves the escape after a backslash; *cur (the first field of the caller's
   record) is advanced past it. */
int strEscCh(char **cur, int quote);

ORVEX_END_DECLS

#endif
