/* The shadow text screen: a character plane and an attribute plane in memory that
   every drawing operation writes, brought to the console by scrShowAll, which
   rewrites only the rows that changed, from their first changed cell on. The
   console's earlier contents are saved at start and put back at exit. Its
   operations fill the console writer record cio_scr_wr. */
#ifndef SCR_H
#define SCR_H

#include "console/cio/cio.h"
#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* The one screen. */
typedef struct scrGlobTy {
    uint8_t lx, ly;             /* columns and rows (at most 255 each) */
    uint8_t x, y;               /* cursor: where the next character goes */
    uint8_t fill;               /* character of clearing and of scrolled-out rows (32) */
    uint8_t attr;               /* current attribute (7) */
    uint32_t opt;               /* SCR_OPT_* */
    uint16_t state;             /* SCR_ST_* */
    uint16_t n;                 /* cells: lx * ly */
    uint8_t *cells;             /* n characters, then n attributes, then 2 * lx spare bytes */
    uint8_t *shown;             /* the same for what the console shows */
    uint8_t *saved;             /* the console at start (savedLx x savedLy, two planes), or NULL */
    uint8_t savedLx, savedLy;   /* the console's size at start */
    uint8_t savedX, savedY;     /* the console's cursor at start */
    intptr_t handle;            /* the console (non-zero while started) */
    uint8_t cursSize;           /* last cursor size in percent, given back by scrShowCurs */
} scrGlobTy;

enum { SCR_OPT_NO_SAVE = 0x1 };     /* keep no copy of the console: nothing to restore */
enum {
    SCR_ST_CURS_SHOWN = 0x0200, SCR_ST_FAT_CURS = 0x0400, SCR_ST_STARTED = 0x1000,
    SCR_ST_BLINK = 0x4000,
    SCR_ST_CURS = SCR_ST_CURS_SHOWN | SCR_ST_FAT_CURS
};

/* Codes of the screen's failures. */
enum {
    SCR_E_NO_CONSOLE = -1,      /* the console cannot be queried */
    SCR_E_NO_MEM = -2,          /* out of memory */
    SCR_E_READ = -19,           /* reading the console failed */
    SCR_E_WRITE = -20           /* writing the console failed ("Can't write to file") */
};

/* A saved rectangle (scrRdReg). */
typedef struct scrRegTy {
    uint8_t kind;               /* SCR_REG_KIND */
    int16_t lx, ly;
    uint32_t len;               /* scrRegLen(lx, ly) */
    uint8_t data[];             /* lx * ly characters row after row, then the attributes */
} ORVEX_PACKED scrRegTy;
enum { SCR_REG_KIND = 2, SCR_REG_HDR = 9 };

extern scrGlobTy scr_glob;
extern cioWrTy cio_scr_wr;
/* Set to scrShowAll while the screen is started: the keyboard's waiting read
   brings the console up to date through it first. */
extern int (*scrFlushFnc)(void);

/* Start and stop. */
int scrInit(void);              /* 0, SCR_E_NO_CONSOLE or SCR_E_NO_MEM */
void scrExit(void);
int scrLX(void);                /* columns (no start) */
int scrLY(void);                /* rows, starting the screen; 25 when that fails */
int scrX(void);
int scrY(void);

/* Cursor (the console's follows at the next scrShowAll); nothing clips. */
void scrGoXY(int x, int y);
void _scrGoDXY(int dx, int dy);
void scrGoHome(void);
void scrGoLft(void);
void scrGoRt(void);
void scrGoUp(void);
void scrGoDn(void);
/* The console cursor's shape; each gives the state bits SCR_ST_CURS (or the fat
   bit) as they were. */
int scrHideCurs(void);
int scrShowCurs(void);
int scrSetNormCurs(void);
int scrSetFatCurs(void);
int _scrSetCurs(int fatBit);
int scrCursState(void);

/* Colours. */
int scrColor(void);
void scrSetColor(int attr);
void scrSetFgColor(int c);      /* bits 0-2; bit 3 only set, by c's bit 3 */
void scrSetBgColor(int c);      /* bits 4-6 */
void scrSetBrColor(int c);      /* bit 3 := c's bit 3 */
int scrColorEl(int n);          /* entry n of the colour table; 1 for n >= 128 */
void scrSetColorEl(int n, int attr);
void scrSetColorNum(int n);     /* the attribute := entry n */
void scrSetColorTbl(const uint8_t *pairs);  /* {index, attribute} pairs up to an 0xFF */
int scrBlink(void);

/* Writing at the cursor. */
int scrWrCh(int c);             /* 8, 10, 13 act; wraps; scrolls below the last row */
int _scrPutCh(void *out, int c);/* the printing engine's sink: scrolls before a character */
int _scrWrStrN(const char *s, int n);  /* no control characters, never the last column */
int scrWrStr(const char *s);    /* _scrWrStrN, then scrShowAll */
void scrWrStrN(const char *s, int n);  /* a field of n cells: s, then blanks */
int scrPr(const char *fmt, ...);
int scrPrA(const char *fmt, va_list args);

/* Writing at a position: the cursor stays; cells off the screen are left out. */
void scrWrChXY(int x, int y, int c);
void scrWrStrXY(int x, int y, const char *s);
void scrWrStrNXY(int x, int y, const char *s, int n);
void scrWrTxtXY(int x, int y, const char **lines);
void scrChgColorXY(int n, int x, int y, int attr);
void scrFillXY(int x, int y, int lx, int ly, int c);
int scrClr(void);
int scrClrLn(void);

/* Reading and saved rectangles. */
int scrRdChColor(void);         /* character | attribute << 8 at the cursor */
int scrRdChColorXY(int x, int y);
int scrRegLen(int lx, int ly);
scrRegTy *scrRdReg(void *buf, int x, int y, int lx, int ly);  /* NULL buf: allocated; NULL on failure */
void scrWrReg(const scrRegTy *reg, int x, int y);

/* Scrolling: up by n rows (n = 0: the whole rectangle filled); scrScroll takes
   n < 0 as down. */
void scrScrollUp(int x, int y, int lx, int ly, int n);
void scrScrollDn(int x, int y, int lx, int ly, int n);
void scrScroll(int x, int y, int lx, int ly, int n);

/* Bringing the console up to date. */
int scrShowAll(void);           /* 0, or SCR_E_WRITE (the next call tries again) */
void scrReDraw(void);           /* the next scrShowAll rewrites every row */

int scrBeep(void);
void Delay(int ms);

/* The console back end. */
int _scrOsInit(void);
void _scrOsGetDims(int *lx, int *ly);
int _scrOsGetX(void);
int _scrOsGetY(void);
void _scrOsGoXY(int x, int y);
int _scrOsRdReg(uint8_t *buf, int x, int y, int lx, int ly);        /* 0 or SCR_E_READ */
int _scrOsWrReg(const uint8_t *buf, int x, int y, int lx, int ly);  /* 0 or SCR_E_WRITE */

ORVEX_END_DECLS

#ifdef __cplusplus
static_assert(offsetof(scrGlobTy, opt) == 8 && offsetof(scrGlobTy, cells) == 16 &&
                  offsetof(scrGlobTy, savedLx) == 28 && offsetof(scrGlobTy, handle) == 32 &&
                  offsetof(scrGlobTy, cursSize) == 36,
              "scr_glob fields in order");
static_assert(sizeof(scrRegTy) == SCR_REG_HDR && offsetof(scrRegTy, len) == 5,
              "a saved rectangle has a 9-byte header");
#endif

#endif
