/* The process log "qz.log" and small log functions on f streams. */
#ifndef LOG_H
#define LOG_H

#include "runtime/orvex.h"
#include "runtime/f/f.h"

ORVEX_BEGIN_DECLS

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

ORVEX_END_DECLS

#endif
