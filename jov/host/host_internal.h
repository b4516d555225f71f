/* State of the host interface shared by its files. */
#ifndef JOV_HOST_INTERNAL_H
#define JOV_HOST_INTERNAL_H

#include "jov/host/host.h"
#include "jov/jov_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The text buffer: 16384 bytes with a start, a write position, a third pointer and an
   end; word tables build generated names in it. */
enum { JOV_TXT_BUF_LEN = 0x4000 };
typedef struct jovTxtBufTy {
    char *start, *pos, *mark, *end;
} jovTxtBufTy;
extern jovTxtBufTy jov_txt_buf;
/* The buffer with its write position back at the start (made on first use). */
char *jovTxtBufReset(void);
void jovTxtBufFree(void);

extern int32_t jov_deb_shown;           /* the debugger console was shown */

/* The name cache of jovCode: without it jovCode asks the dictionary every time. */
int jovCodeCacheInit(void);             /* 0, or -2 */
void jovCodeCacheExit(void);

#ifdef __cplusplus
}
#endif

#endif
