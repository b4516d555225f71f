/* The console keyboard: the bytes of the console's key input (a character, or a
   prefix 0 or 0xE0 and a second byte) decoded through a sorted key map into the
   16-bit key codes, with the Ctrl, Alt and Shift bits of the console's control-key
   state. It fills the reader cio_kbd_rd; beside it a break handler, key names, and
   a one-line editor with an eight-line history on the C standard output. */
#ifndef KBD_H
#define KBD_H

#include "console/cio/cio.h"
#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* A key-map row: the byte 27 and the second byte of a prefixed key, and its code.
   A map ends with a row whose sequence is NULL. */
typedef struct kbdMapRowTy {
    const char *seq;
    int code;
} kbdMapRowTy;

/* kbdSet option bits. */
enum {
    KBD_OPT_NO_BRK = 0x01,      /* no break handler at start */
    KBD_OPT_ALT_RD = 0x02       /* an alternative reader (none here: kbdInit fails) */
};

/* The modifier word. */
enum {
    KBD_MOD_CTRL = 0x0004, KBD_MOD_ALT = 0x0008, KBD_MOD_SHIFT = 0x2000,
    KBD_MOD_NUMLOCK = 0x0020, KBD_MOD_SCROLLLOCK = 0x0010, KBD_MOD_CAPSLOCK = 0x0040
};

/* Codes of the keyboard's failures. */
enum {
    KBD_E_FAIL = -1,            /* the console mode, or the alternative reader */
    KBD_E_NO_CONSOLE = -17,     /* the console input cannot be opened */
    KBD_E_ABORTED = -23,        /* "Operation is aborted": the break came */
    KBD_E_TIMEOUT = -29         /* "Device timeout" */
};

extern cioRdTy cio_kbd_rd;

/* Driver operations. */
int kbdInit(void);              /* 0, KBD_E_FAIL or KBD_E_NO_CONSOLE */
int kbdExit(void);              /* 0 */
int kbdRd(void);                /* a key code, or 0 when none waits */
int kbdRdWait(void);            /* waits for a key code */
int kbdRdCh(void);              /* a character: 13 gives 10, Ctrl+Z 26; named keys skipped */
int kbdRdWrCh(void);            /* kbdRdCh, echoed through the current writer (not 26) */
int kbdHit(void);               /* non-zero when a key waits */
int jovKbdKeyPr(void);          /* kbdHit */

/* Break (Ctrl+C): installs fn, or the library's handler (NULL), for the interrupt
   signal; returns the one before. The library's handler ends the process with
   exit(-1). */
typedef void (*kbdBrkFnTy)(int sig);
kbdBrkFnTy kbdSetBrk(kbdBrkFnTy fn);
void kbdSet(int bits);          /* option bits |= bits */

/* Key tools. */
int kbdScToCh(int code);        /* the character of a code (0 for named keys and 0-26) */
int kbdAltToCh(int code);
const char *kbdScToStr(int code);   /* the key's name, in a buffer the next call overwrites */
int kbdRdRegs(void);            /* the modifier word of the waiting input */
int kbdWait(int ms);            /* 0 when a key waits, KBD_E_ABORTED, or KBD_E_TIMEOUT */

/* Key map and console access. */
void _kbdMapSetTbl(kbdMapRowTy *rows);  /* used from the next start; sorted in place */
int _kbdMapStrInit(void);
int _kbdOsKcDecode(int code);
int _kbdOsRdRegs(void);
int _kbdOsToRegs(int state);
int _kbdOsRdKeys(int ms, char *buf, int size);  /* bytes collected (1 or 2), 0, or KBD_E_ABORTED */
int _kbdOsRd(void);

/* The line editor: prompt and line on the current row of the standard output, keys
   from the current reader; the key that ended it (13, 27 or another). */
int kbdEdStr(const char *prompt, char *dst, int maxlen);

ORVEX_END_DECLS

#endif
