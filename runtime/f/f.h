/* File streams: C stdio streams with the library's open-mode words, the
   standard streams as pseudo-files, line readers, typed number readers, PATH
   search and printing. Plain names raise on failure; "_" names return codes. */
#ifndef F_H
#define F_H

#include "runtime/orvex.h"
#include <stdio.h>

ORVEX_BEGIN_DECLS

/* The stream itself. No stream: NULL or a small negative value (-1 from failed
   opens); -2 counts as a terminal in fIsTty. */
typedef FILE *fStrmTy;

extern int fio_glob;            /* 1 when the last line read ended in a line feed */
extern int fio_last_ch;         /* raw result of the last fRdCh / _fRdCh */

fStrmTy fOpen(const char *name);
fStrmTy _fOpen(const char *name);
fStrmTy fOpenMd(const char *name, int mode);
fStrmTy _fOpenMd(const char *name, int mode);
fStrmTy fCreate(const char *name);
fStrmTy _fCreate(const char *name);
fStrmTy fCreateMd(const char *name, int mode);
fStrmTy _fCreateMd(const char *name, int mode);
int fClose(fStrmTy s);
int _fClose(fStrmTy s);
fStrmTy fFindOpenMd(const char *name, int mode);
fStrmTy fFindOpenLstMd(const char *name, const char *list, int mode);

int fRdCh(fStrmTy s);
int _fRdCh(fStrmTy s);
int fRdRec(fStrmTy s, void *buf, int n);
int _fRdRec(fStrmTy s, void *buf, int n);
int fRdStr(fStrmTy s, char *buf, int n);
int _fRdStr(fStrmTy s, char *buf, int n);
int fRdStrLn(fStrmTy s, char *buf, int n);
int _fRdStrLn(fStrmTy s, char *buf, int n);
int _fStdRdStr(char *buf, int n);
int fStdRdWrCh(void);
int _fStdRdWrCh(void);
int _fPeekCh(fStrmTy s);
int _fUnRdCh(fStrmTy s, int c);

int fRdToInt8(fStrmTy s, int8_t *v);
int fRdToInt16(fStrmTy s, int16_t *v);
int fRdToInt32(fStrmTy s, int32_t *v);
int fRdToInt64(fStrmTy s, int64_t *v);
int fRdToWo8(fStrmTy s, uint8_t *v);
int fRdToWo16(fStrmTy s, uint16_t *v);
int fRdToWo32(fStrmTy s, uint32_t *v);
int fRdToWo64(fStrmTy s, uint64_t *v);
uint32_t fRdWo32(fStrmTy s);
uint32_t fRdWo16(fStrmTy s);

int fWrCh(fStrmTy s, int c);
int fWrRec(fStrmTy s, const void *buf, int n);
int fWrStr(fStrmTy s, const char *str);
int fWrSLn(fStrmTy s, const char *str);
int fWrTxt(fStrmTy s, const char *const *lines);
int _fWrCh(fStrmTy s, int c);
int _fWrRec(fStrmTy s, const void *buf, int n);
int _fWrStr(fStrmTy s, const char *str);
int _fWrSLn(fStrmTy s, const char *str);
int _fWrTxt(fStrmTy s, const char *const *lines);
int fStdWrCh(int c);
int fStdWrStr(const char *str);
int _fStdWrCh(int c);
int _fStdWrStr(const char *str);

int fPr(fStrmTy s, const char *fmt, ...);
int fPrA(fStrmTy s, const char *fmt, va_list args);
int fStdPr(const char *fmt, ...);
int fStdPrA(const char *fmt, va_list args);

int fIsTty(fStrmTy s);
int _fIsTty(fStrmTy s);
int _fSeek(fStrmTy s, long offset, int origin);
long _fTell(fStrmTy s);
int _fFlush(fStrmTy s);
int _fStdFlush(void);

ORVEX_END_DECLS

#endif
