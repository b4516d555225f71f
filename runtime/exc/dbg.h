/* Developer reports: debug message boxes, the "Debug Error Message" report,
   memory-error boxes and heap statistics. */
#ifndef DBG_H
#define DBG_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* Hooks of a screen layer around every box (NULL slots are skipped). */
typedef struct dbgScrFncTy {
    void *(*Owner)(const char *text, const char *caption);  /* window owning the box, or NULL */
    void (*BeforeBox)(void);                                /* before a box shows */
    void (*AfterBox)(void);                                 /* after it closed */
    void (*BeforeErr)(int zero);                            /* before the error report (0) */
    void (*AfterErr)(int button);                           /* after it, with the button pressed */
} dbgScrFncTy;

void dbgScrFncSet(const dbgScrFncTy *table);
int dbgMsgBox(const char *fmt, ...);
int _dbgErrMsg(const char *srcFile, int line, int code, const char *fmt, ...);
void *dbgErrMsgEnable(void *p);
void dbgMsgErrMem(const char *name, int code, const char *file, int line);
int dbgMemUsed(int32_t *sum, int32_t *count);
int dbgMemHist(int32_t hist[32], int32_t *sum, int32_t *count);

ORVEX_END_DECLS

#endif
