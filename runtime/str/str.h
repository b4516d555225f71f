/* C strings: copies, case and code-page conversion, tabs, stripping, folded
   comparison, building and splitting, 16-bit strings, the shared result buffer
   and printing into strings. Character rules are those of ch.h (code page 866). */
#ifndef STR_H
#define STR_H

#include "runtime/orvex.h"
#include "runtime/str/ch.h"

ORVEX_BEGIN_DECLS

enum { STR_BUF_LEN = 260 };

/* The string module's state. */
typedef struct strVarsTy {
    char *inCur;                /* input cursor of the number parsers */
    char *outCur;               /* output cursor of the string sink (_strPutCh) */
    int32_t unCh;               /* pushed-back character; -1 none */
    int32_t spare;
    char buf[STR_BUF_LEN];      /* shared result buffer: valid until its next use */
    char zero;                  /* always 0: ends text right-aligned in buf */
} ORVEX_PACKED strVarsTy;

#ifdef __cplusplus
static_assert(sizeof(strVarsTy) == 277, "strVarsTy layout");
static_assert(__builtin_offsetof(strVarsTy, buf) == 16, "strVarsTy layout");
#endif

extern strVarsTy _str_vars;

char *strBufP(void);
int strBufMaxLen(void);                                 /* 260 */

/* Allocation from the current memory manager. */
char *strAlloc(const char *s);                          /* NULL for NULL; raises -2 */
char *_strAlloc(const char *s);                         /* NULL on failure */
char *tStrAlloc(const char *s);
char *strNAlloc(const char *s, size_t n);               /* first n bytes (up to a NUL), terminated */
char *_strNAlloc(const char *s, size_t n);
void txtFree(char **v);                                 /* NULL-terminated vector of strings */

/* Copies: the destination must be large enough. */
char *strCopy(char *dst, const char *src);              /* returns the address of dst's NUL */
char *strCopyLow(char *dst, const char *src);
char *strCopyUp(char *dst, const char *src);
char *strCopyUpLow(char *dst, const char *src);         /* the C runtime's locale */
char *strCopyDos(char *dst, const char *src);           /* 1251 to 866 */
char *strCopyWin(char *dst, const char *src);           /* 866 to 1251 */
char *strCpyFromWStr(char *dst, const uint16_t *wsrc);
char *strNCpyFromWStr(char *dst, const uint16_t *wsrc, size_t n);
uint16_t *wstrCpy(uint16_t *wdst, const uint16_t *wsrc);
uint16_t *wstrCpyFromStr(uint16_t *wdst, const char *src);
uint16_t *wstrNCpy(uint16_t *wdst, const uint16_t *wsrc, size_t n);
uint16_t *wstrNCpyFromStr(uint16_t *wdst, const char *src, size_t n);
int wstrLen(const uint16_t *ws);

/* Case in place (code page 866). */
char *strToLow(char *s);
char *strToUp(char *s);
char *strNToLow(char *s, size_t n);
char *strNToUp(char *s, size_t n);

int strLength(const char *s);                           /* 0 for NULL */
int strKeyLen(const char *s);                           /* length + 1 */

/* Tabs, stops every n columns. */
int strCalcTab(const char *s, int n);
char *strDeTab(char *dst, const char *src, int n);
char *strNDeTab(char *dst, const char *src, int n, int size);
char *strEnTab(char *s, int n);

/* Stripping (blank: 0x01-0x20); a NULL destination is the shared buffer. */
char *strStripBeg(const char *s);
char *strSkipToSpace(const char *s);
char *strStripEnd(char *s);
char *strStrip(char *dst, const char *src);
char *strNStrip(char *dst, const char *src, size_t n);
char *strStripAll(char *dst, const char *src);
char *strNStripAll(char *dst, const char *src, size_t n);
int strCenter(char *s, const char *src, int width);     /* pad, or -65 when it does not fit */

/* Comparison folded through str_glob.lowTbl: 1 equal, 0 different. */
int strTblIEq(const char *a, const char *b);
int strTblNIEq(const char *a, const char *b, int n);
int strTblStdIEq(const char *std, const char *s);

/* Building and splitting. */
char *strCatN(char *dst, ...);                          /* strings up to a NULL; NULL dst allocates */
char *strInsStr(char *buf, const char *s);
char *strFill(char *p, int n, int c);                   /* returns the terminator's address */
char *strSep(char **pcur, const char *seps);
char *strCpySep(char *dst, char **pcur, const char *seps);

/* Printing into strings with the library's engine (kind 2: CR before LF). A NULL
   buffer is the shared one; the output is cut to fit it. */
char *strPr(char *buf, const char *fmt, ...);           /* returns the address of the NUL */
char *strPrA(char *buf, const char *fmt, va_list args);
int strNPr(char *buf, size_t n, const char *fmt, ...);  /* stores at most n-1; length of the whole output */
int strNPrA(char *buf, size_t n, const char *fmt, va_list args);
int _strPutCh(void *out, int ch);                       /* stores at _str_vars.outCur */

ORVEX_END_DECLS

#endif
