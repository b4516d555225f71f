/* Text straight onto the console: the driver pair cio_tio_rd and cio_tio_wr, whose
   every output operation acts on the console at once, and formatted printing onto
   the shadow screen (cPr). */
#ifndef TIO_H
#define TIO_H

#include "console/cio/cio.h"
#include "console/cio/cio_null.h"
#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

typedef struct tioGlobTy {
    intptr_t out;               /* the console output (taken by the writer's start), 0 none */
    intptr_t in;                /* the console input (taken by the reader's start), 0 none */
    int32_t pend;               /* -1 after the reader's start */
    uint16_t state;             /* TIO_ST_* */
    uint8_t fill;               /* 32 after the writer's start; clearing and scrolling */
    uint8_t attr;               /* 7 after the writer's start */
    uint8_t cursSize;           /* the last cursor size in percent */
} tioGlobTy;

enum {
    TIO_ST_RD = 0x01, TIO_ST_WR = 0x02, TIO_ST_CURS_SHOWN = 0x04, TIO_ST_FAT_CURS = 0x08,
    TIO_ST_CTRL_C = 0x10,
    TIO_ST_CURS = TIO_ST_CURS_SHOWN | TIO_ST_FAT_CURS
};
enum { TIO_E_FAIL = -1 };

/* A saved rectangle (tioRdReg): a 12-byte header, then lx x ly console cells of a
   16-bit character and a 16-bit attribute each. */
typedef struct tioRegTy {
    uint8_t kind;               /* TIO_REG_KIND */
    uint8_t reserved;
    int16_t lx, ly;
    uint16_t reserved2;
    uint32_t len;               /* tioRegLen(lx, ly) */
} ORVEX_PACKED tioRegTy;
enum { TIO_REG_KIND = 15 };

extern tioGlobTy tio_glob;
extern cioRdTy cio_tio_rd;
extern cioWrTy cio_tio_wr;

/* Start and stop (reader and writer apart; each output operation starts the writer). */
int tioRdInit(void);            /* 0, or TIO_E_FAIL */
int tioWrInit(void);            /* 0 */
void tioRdExit(void);
void tioWrExit(void);           /* releases the console */
int tioInit(void);
void tioExit(void);

/* Input. */
int tioRdCh(void);              /* one byte, or -1 */
int tioRdWrCh(void);            /* tioRdCh, echoed (not 26) */
int tioHit(void);               /* 1 for a waiting key press with a character or a held button */

/* Output. */
int tioWrCh(int ch);
int tioWrStr(const char *s);
int tioPr(const char *fmt, ...);
int tioPrA(const char *fmt, va_list args);
void tioWrChXY(int x, int y, int ch);
void tioWrStrXY(int x, int y, const char *s);
void tioGoXY(int x, int y);
int tioX(void);                 /* -1 when the console cannot be queried (also Y, LX, LY) */
int tioY(void);
int tioLX(void);
int tioLY(void);
void tioClr(void);
void tioClrLn(void);
void tioFillXY(int x, int y, int lx, int ly, int ch);
void tioChgColorXY(int len, int x, int y, int attr);
void tioScroll(int x, int y, int lx, int ly, int n);   /* n < 0: down; 0 or >= ly: clear */
int tioColor(void);
void tioSetColor(int attr);
void tioSetFgColor(int c);      /* bits 0-3 := c & 15 */
void tioSetBgColor(int c);      /* bits 4-6 := c & 7 */
int tioRdChColor(void);
int tioHideCurs(void);          /* the earlier TIO_ST_CURS bits */
int tioShowCurs(void);
int tioSetNormCurs(void);       /* the earlier TIO_ST_FAT_CURS bit */
int tioSetFatCurs(void);
int tioRegLen(int lx, int ly);
tioRegTy *tioRdReg(void *buf, int x, int y, int lx, int ly);
void tioWrReg(const tioRegTy *reg, int x, int y);

/* The console control handler: notes Ctrl+C and Ctrl+Break, takes every event. */
int _tioCtrlCHandler(uint32_t type);

/* Formatted printing onto the shadow screen; cPrDbl with the double printer. */
int cPr(const char *fmt, ...);
int cPrA(const char *fmt, va_list args);
int cPrDbl(const char *fmt, ...);

ORVEX_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(tioRegTy) == 12 && offsetof(tioRegTy, len) == 8, "a tio rectangle has a 12-byte header");
static_assert(offsetof(tioGlobTy, state) == 12 && offsetof(tioGlobTy, cursSize) == 16,
              "tio_glob fields in order");
#endif

#endif
