/* What the message tables take from the string module: printing into a buffer,
   the shared result buffer and the code-page copies. */
#ifndef MSG_INTERNAL_H
#define MSG_INTERNAL_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS
char *strPrA(char *buf, const char *fmt, va_list args);
char *strBufP(void);
char *strCopyDos(char *dst, const char *src);   /* 1251 to 866 */
char *strCopyWin(char *dst, const char *src);   /* 866 to 1251 */
ORVEX_END_DECLS

#endif
