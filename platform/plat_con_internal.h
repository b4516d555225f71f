/* Inside the console: the state the back ends share with the core, the record of
   a back end's operations, and the terminal's input decoder. */
#ifndef PLAT_CON_INTERNAL_H
#define PLAT_CON_INTERNAL_H

#include "platform/plat_con.h"

#include <stddef.h>

/* A back end: how the screen reaches a device and how its input comes in. */
struct platConBackTy {
    const char *name;
    int (*open)(void);              /* 0, or -1; sets the size with conSetSize */
    void (*close)(void);
    void (*present)(void);          /* brings the device up to date with the cells and cursor */
    int (*pump)(int waitMs);        /* takes device input into the queue, waiting up to waitMs
                                       (-1: until some comes) when none is there; 0 when no
                                       input can come any more */
    void (*modes)(void);            /* the input mode changed */
};

struct platConState {
    int open;
    int w, h;
    platConCellTy *cells;           /* w * h, row after row */
    int cx, cy;
    int curSize, curVisible;
    uint16_t attr;
    uint32_t inMode, outMode;
    int dirtyTop, dirtyBottom;      /* rows changed since the last present (top > bottom: none) */
    int fullRedraw;                 /* the device must be drawn whole */
    platConInRecTy *q;              /* input queue, a ring */
    int qCap, qHead, qLen;
    int pend;                       /* the second conio byte still to give, or -1 */
};

extern platConState con_st;

/* Core services for the back ends. */
int conSetSize(int w, int h);       /* new screen size, contents kept where they fit; 0 or -1 */
void conPush(const platConInRecTy *rec);
void conPushKey(const platConKeyTy *key);   /* the press and its release */
void conCtrlFromSignal(uint32_t event);     /* async-signal-safe part of platConCtrlEvent */

extern const platConBackTy con_back_script;
extern const platConBackTy con_back_term;
void conTermSetFds(int inFd, int outFd);
void conTermRestore(void);          /* the terminal's modes back; async-signal-safe */

/* ---- the terminal's input decoder ---- */

/* A decoded key: its key table entry or character, and the modifiers. */
enum {
    TK_NONE = 0, TK_UP, TK_DOWN, TK_RIGHT, TK_LEFT, TK_HOME, TK_END, TK_INS, TK_DEL,
    TK_PGUP, TK_PGDN, TK_CENTER, TK_BACKTAB, TK_BKSP,
    TK_F1, TK_F12 = TK_F1 + 11,
    TK_COUNT
};
enum { TM_SHIFT = 1, TM_ALT = 2, TM_CTRL = 4 };

/* Sequences of the terminal's entry, with the key and modifiers each stands for. */
struct conTermSeq {
    char seq[24];
    uint8_t len;
    uint8_t key;                    /* TK_* */
    uint8_t mods;                   /* TM_* */
};

struct conTermDecoder {
    conTermSeq seqs[160];
    int nSeqs;
    int utf8;                       /* the terminal speaks UTF-8 */
    uint8_t bkspByte;               /* the byte of the backspace key (127 or 8) */
    uint32_t buttons;               /* mouse buttons held, as the reports went */
};

/* Decodes the front of buf[0..n): fills recs (at most 4) and *nRecs, returns the bytes
   used; 0 when the bytes so far may be the start of a longer sequence and final is 0
   (more may come). Ctrl+C in processed mode is left to the caller: byte 3 decodes as
   a key with character 3. */
int conTermDecode(conTermDecoder *d, const uint8_t *buf, int n, int final,
                  platConInRecTy *recs, int *nRecs);

/* Code page 866 to Unicode and back (0 when the character has no code). */
uint16_t conCp866ToUni(uint8_t c);
uint8_t conUniToCp866(uint32_t u);

#endif
