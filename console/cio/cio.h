/* Console driver records: the current read and write drivers, their opening and
   closing, the 16-bit key code, the ready stream, descriptor and console-input
   drivers, and the null driver that fills every slot a driver leaves out. */
#ifndef CIO_H
#define CIO_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* Read driver: a capability word, a handle and eight operations (10 words). */
typedef struct cioRdTy {
    uint32_t caps;                      /* bit n set: the operation in word n + 1 is the driver's own */
    intptr_t handle;                    /* -2 console, the C stdin stream, or descriptor 0 */
    int (*Init)(void);                  /* 0, or an error code (the driver stays closed) */
    int (*RdWrCh)(void);                /* waits for a character and echoes it (not 26) */
    int (*RdCh)(void);                  /* waits for a character, no echo; -1 when there is none */
    int (*Hit)(void);                   /* non-zero when input is waiting */
    int (*Rd)(void);                    /* a key code when one waits, else 0; never waits */
    int (*RdWait)(void);                /* waits for a key code */
    int (*RdStr)(char *buf, int size);  /* a line into buf: its length, or a negative code */
    void (*Exit)(void);                 /* stops the driver */
} cioRdTy;

/* Write driver: a capability word, a handle and 32 operations (34 words); x is the
   0-based column, y the row. */
typedef struct cioWrTy {
    uint32_t caps;                      /* bit n (1..14) set: the operation in word n + 1 is the driver's own */
    intptr_t handle;                    /* -3 console, the C stdout stream, or descriptor 1 */
    int (*Init)(void);                  /* 0, or an error code */
    int (*WrCh)(int ch);                /* at the cursor; 8 moves back one column */
    int (*WrStr)(const char *s);
    int (*Pr)(const char *fmt, ...);    /* the printing engine's format language */
    int (*PrA)(const char *fmt, va_list args);
    int (*Flush)(void);                 /* brings the device up to date */
    int (*X)(void);                     /* cursor column */
    int (*Y)(void);                     /* cursor row */
    int (*LX)(void);                    /* width in columns */
    int (*LY)(void);                    /* height in rows */
    void (*GoXY)(int x, int y);         /* moves the cursor */
    void (*Clr)(void);                  /* fill character and attribute everywhere, cursor (0, 0) */
    void (*ClrLn)(void);                /* from the cursor to the end of its row */
    int (*ShowAll)(void);               /* redraws everything */
    void (*Exit)(void);                 /* stops the driver */
    void (*WrChXY)(int x, int y, int ch);            /* current attribute; the cursor stays */
    void (*WrStrXY)(int x, int y, const char *s);    /* the same for a string */
    int (*Color)(void);                 /* the current attribute */
    void (*SetColor)(int attr);
    void (*SetFgColor)(int c);          /* foreground bits */
    void (*SetBgColor)(int c);          /* bits 4-6 := c & 7 */
    void (*ChgColorXY)(int len, int x, int y, int attr);  /* len cells from (x, y) get attr */
    int (*RdChColor)(void);             /* attribute << 8 | character under the cursor */
    int (*HideCurs)(void);              /* the earlier cursor-state bits */
    int (*ShowCurs)(void);              /* the earlier cursor-state bits */
    int (*SetNormCurs)(void);           /* the earlier fat-cursor state */
    int (*SetFatCurs)(void);            /* the earlier fat-cursor state */
    int (*RegLen)(int lx, int ly);      /* bytes to save an lx x ly rectangle */
    void *(*RdReg)(void *buf, int x, int y, int lx, int ly);  /* saves a rectangle (NULL buf: allocated) */
    void (*WrReg)(const void *buf, int x, int y);             /* puts a saved rectangle back at (x, y) */
    void (*FillXY)(int x, int y, int lx, int ly, int ch);     /* ch with the current attribute */
    void (*Scroll)(int x, int y, int lx, int ly, int n);      /* up by n rows (n < 0: down), freed rows filled */
} cioWrTy;

/* Capability bits: the operation in word n + 1 is bit n. */
enum {
    CIO_RD_CAP_INIT = 1u << 1, CIO_RD_CAP_RDWRCH = 1u << 2, CIO_RD_CAP_RDCH = 1u << 3,
    CIO_RD_CAP_HIT = 1u << 4, CIO_RD_CAP_RD = 1u << 5, CIO_RD_CAP_RDWAIT = 1u << 6,
    CIO_RD_CAP_RDSTR = 1u << 7, CIO_RD_CAP_EXIT = 1u << 8
};
enum {
    CIO_WR_CAP_INIT = 1u << 1, CIO_WR_CAP_WRCH = 1u << 2, CIO_WR_CAP_WRSTR = 1u << 3,
    CIO_WR_CAP_PR = 1u << 4, CIO_WR_CAP_PRA = 1u << 5, CIO_WR_CAP_FLUSH = 1u << 6,
    CIO_WR_CAP_X = 1u << 7, CIO_WR_CAP_Y = 1u << 8, CIO_WR_CAP_LX = 1u << 9,
    CIO_WR_CAP_LY = 1u << 10, CIO_WR_CAP_GOXY = 1u << 11, CIO_WR_CAP_CLR = 1u << 12,
    CIO_WR_CAP_CLRLN = 1u << 13, CIO_WR_CAP_SHOWALL = 1u << 14
};

/* Handle words of console drivers. */
enum { CIO_HANDLE_CON_IN = -2, CIO_HANDLE_CON_OUT = -3 };

/* Module state: which drivers are open and the records last given. */
typedef struct cioVarsTy {
    uint32_t state;                     /* CIO_ST_* */
    const cioRdTy *rd;                  /* the reader last given to cioRdInit */
    const cioWrTy *wr;                  /* the writer last given to cioWrInit */
} cioVarsTy;
enum { CIO_ST_RD_OPEN = 0x1, CIO_ST_WR_OPEN = 0x2 };

extern cioVarsTy cio_vars;
extern cioRdTy cio_rd_vars;             /* the current reader (a copy); the descriptor reader at load */
extern cioWrTy cio_wr_vars;             /* the current writer (a copy); the stream writer at load */

/* Ready drivers. */
extern cioRdTy cio_conio_rd;            /* console input as the C runtime's getche, getch, kbhit */
extern cioRdTy cio_fio_rd;              /* C standard input */
extern cioRdTy cio_hio_rd;              /* descriptor 0 */
extern cioWrTy cio_fio_wr;              /* C standard output */
extern cioWrTy cio_hio_wr;              /* descriptor 1 */

/* The 16-bit key code: low byte a character or a named key, these bits above it. */
enum {
    KC_EXT = 0x0100, KC_ALT = 0x0200, KC_CTRL = 0x0400, KC_SHIFT = 0x0800,
    KC_MOUSE = 0x4200,                  /* 0x4200-0x42ff: mouse event, low byte its event bits */
    KC_CMD = 0x4300,                    /* 0x4300 and up: commands and object messages */
    KC_ANY = 0x4301                     /* matches any key in command tables */
};
/* Named keys. */
enum {
    KC_BKSP = 8, KC_TAB = 9, KC_ENTER = 13, KC_ESC = 27, KC_SPACE = 32,
    KC_HOME = 0x0101, KC_INS = 0x0102, KC_DEL = 0x0103, KC_END = 0x0104,
    KC_PGUP = 0x0105, KC_PGDN = 0x0106, KC_UP = 0x0107, KC_DN = 0x0108,
    KC_RT = 0x0109, KC_LFT = 0x010a, KC_CENTER = 0x010b,
    KC_F1 = 0x0116, KC_F10 = 0x011f
};

/* Opening and closing: an open reader or writer is never replaced; NULL reopens the
   record last given (at first the load-time one). 0, or the driver's Init code. */
int cioRdInit(const cioRdTy *rd);
int cioWrInit(const cioWrTy *wr);
int cioInit(const cioRdTy *rd, const cioWrTy *wr);
void cioRdExit(void);
void cioWrExit(void);
/* The full-screen text console (keyboard reader, shadow-screen writer) in black on
   light grey, unless a writer is open already. */
void cioStdInit(void);

/* RdWrCh of the current reader; also the null driver's RdWait (cioEmptyRdWait). */
int _cioRdCh(void);
/* WrStrXY of each line of a NULL-terminated array, one row each, then Flush. */
void cioWrTxtXY(int x, int y, const char **lines);

/* Numbers read with _cioRdCh (blanks before them skipped). */
int32_t cioRdInt32(void);
uint32_t cioRdWo32(int radix);          /* radix 0: by the prefix 0x or 0 */
int32_t cioRdInt32Fl(int *status);      /* status: the parser's flag bits */
uint32_t cioRdWo32Fl(int radix, int *status);

/* The null driver. */
int cioEmptyRdInit(void);               /* sets CIO_ST_RD_OPEN; 0 */
int cioEmptyWrInit(void);               /* sets CIO_ST_WR_OPEN; 0 */
int cioEmptyHit(void);                  /* CIO_ST_RD_OPEN: an open stream has input */
int cioEmptyRdCh(void);                 /* -1 */
int cioEmptyRdStr(char *buf, int size); /* "" and 0 */
int cioEmptyRdWait(void);               /* = _cioRdCh */
int cioEmptyLX(void);                   /* 80 */
int cioEmptyLY(void);                   /* 25 */
int cioEmptyColor(void);                /* 7 */
int cioEmptyRdChColor(void);            /* 7 */
void cioEmptyWrChXY(int x, int y, int ch);
void cioEmptyWrStrXY(int x, int y, const char *s);
void cioEmptyWrReg(const void *buf, int x, int y);
void cioEmptyChgColorXY(int len, int x, int y, int attr);
void cioEmptyFillXY(int x, int y, int lx, int ly, int ch);
void cioEmptyScroll(int x, int y, int lx, int ly, int n);
void *cioEmptyRdReg(void *buf, int x, int y, int lx, int ly);   /* NULL */
/* One empty body under these names. */
void cioEmptyExit(void);
void cioEmptyClr(void);
void cioEmptyClrLn(void);
void cioEmptyGoXY(int x, int y);
void cioEmptySetColor(int attr);
/* One body returning 0 under these names. */
int cioEmptyFlush(void);
int cioEmptyRd(void);
int cioEmptyX(void);
int cioEmptyY(void);
int cioEmptyShowAll(void);
int cioEmptyHideCurs(void);
int cioEmptyShowCurs(void);
int cioEmptySetNormCurs(void);
int cioEmptySetFatCurs(void);
int cioEmptyRegLen(int lx, int ly);

ORVEX_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(cioRdTy) == 10 * 4, "cioRdTy is 10 words");
static_assert(sizeof(cioWrTy) == 34 * 4, "cioWrTy is 34 words");
static_assert(offsetof(cioWrTy, Exit) == 16 * 4 && offsetof(cioWrTy, Scroll) == 33 * 4,
              "cioWrTy slots in their words");
static_assert(offsetof(cioRdTy, Exit) == 9 * 4, "cioRdTy slots in their words");
static_assert(sizeof(cioVarsTy) == 3 * 4, "cio_vars is three words");
#endif

#endif
