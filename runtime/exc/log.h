/* Developer reports: debug message boxes, the "Debug Error Message" report,
   memory-error boxes, heap statistics, the process log "qz.log", small log
   functions on f streams and the kind of system the program runs on. */
#ifndef LOG_H
#define LOG_H

#include "runtime/orvex.h"
#include "runtime/f/f.h"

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

const char *logSetFName(const char *name);
int logSetPrInfo(int on);
int logWrStr(const char *text);
int logPrA(const char *fmt, va_list args);
int logPr(const char *fmt, ...);
int logIsTty(void);
fStrmTy logFCreate(const char *name);
int logFClose(fStrmTy s);
int logFPrA(fStrmTy s, const char *fmt, va_list args);
int logFPr(fStrmTy s, const char *fmt, ...);
int logFWrStr(fStrmTy s, const char *text);

uint32_t infoOsType(void);
int iBetween(int a, int b, int c);

ORVEX_END_DECLS

#endif
