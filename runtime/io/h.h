/* Descriptor files: open, read and write with the library's open-mode words,
   search of a directory list, characters with a push-back and a sticky error,
   and printing straight to a descriptor. */
#ifndef H_H
#define H_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

typedef int hFdTy;              /* 0, 1, 2 standard streams; < 0 none; -2 a terminal */

int hOpenMd(const char *name, int mode);
int hCreateMd(const char *name, int mode);
int hClose(hFdTy fd);
int _hOpen(const char *name);
int _hOpenMd(const char *name, int mode);
int _hCreate(const char *name);
int _hClose(hFdTy fd);
int hFindOpenMd(const char *name, int mode);
int hFindOpenLstMd(const char *name, const char *list, int mode);
int hIsTty(hFdTy fd);

int _hRdRec(hFdTy fd, void *buf, int n);
int _hWrRec(hFdTy fd, const void *buf, int n);
long _hSeek(hFdTy fd, long offset, int origin);
long _hTell(hFdTy fd);
int _hWrCh(hFdTy fd, int c);
int _hRdCh(hFdTy fd);

int _hGetCh(hFdTy fd);
int _hUnGetCh(hFdTy fd, int c);
int _hPutCh(hFdTy fd, int c);

int _hStdRdCh(void);
int _hStdRdWrCh(void);
int _hStdWrCh(int c);
int _hStdWrStr(const char *s);

int hPr(hFdTy fd, const char *fmt, ...);
int hPrA(hFdTy fd, const char *fmt, va_list args);
int _hStdPr(const char *fmt, ...);
int _hStdPrA(const char *fmt, va_list args);
int sPr(const char *fmt, ...);
int sPrA(const char *fmt, va_list args);

ORVEX_END_DECLS

#endif
