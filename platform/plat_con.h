/* The text console in the manner of the original system's console: a screen buffer
   of cells (character and attribute), a cursor, processed output with wrapping and
   scrolling, fills, rectangle reads and writes, scrolling with a clip rectangle, an
   input queue of key, mouse and resize records, the C runtime's console-input bytes
   (getch, getche, kbhit) and control events (Ctrl+C, Ctrl+Break).

   Back ends behind one record of operations: a terminal (raw mode, output as the
   terminal's control sequences from its terminfo entry, input sequences decoded into
   records, modes restored at close, at exit and on fatal signals), a scripted one for
   tests (a screen in memory that outlives a close as a console window does, input
   injected with platConWriteInput, a log of the calls and injected failures), and,
   when the process has no terminal, the same memory screen with no input. One thread. */
#ifndef PLAT_CON_H
#define PLAT_CON_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One cell: a character (code page 866, low byte used) and its attribute (bits 0-2
   foreground, 3 foreground intensity, 4-6 background, 7 background intensity). */
typedef struct platConCellTy {
    uint16_t ch;
    uint16_t attr;
} platConCellTy;

/* A rectangle of cells, edges inclusive. */
typedef struct platConRectTy {
    int16_t left, top, right, bottom;
} platConRectTy;

/* Input modes. */
enum {
    PLAT_CON_IN_PROCESSED = 0x01,   /* Ctrl+C is a control event, not input */
    PLAT_CON_IN_LINE = 0x02,        /* platConReadBytes returns whole lines */
    PLAT_CON_IN_ECHO = 0x04,        /* platConReadBytes echoes what it reads */
    PLAT_CON_IN_WINDOW = 0x08,      /* size changes are queued as resize records */
    PLAT_CON_IN_MOUSE = 0x10        /* mouse events are queued */
};
/* Output modes. */
enum {
    PLAT_CON_OUT_PROCESSED = 0x01,  /* 7, 8, 9, 10, 13 act instead of being shown */
    PLAT_CON_OUT_WRAP = 0x02        /* the cursor goes on to the next row at the end of one */
};

/* Input record kinds. */
enum { PLAT_CON_KEY = 0x01, PLAT_CON_MOUSE = 0x02, PLAT_CON_RESIZE = 0x04 };

/* Control-key state of key and mouse records. */
enum {
    PLAT_CON_RIGHT_ALT = 0x0001, PLAT_CON_LEFT_ALT = 0x0002,
    PLAT_CON_RIGHT_CTRL = 0x0004, PLAT_CON_LEFT_CTRL = 0x0008,
    PLAT_CON_SHIFT = 0x0010, PLAT_CON_NUMLOCK = 0x0020, PLAT_CON_SCROLLLOCK = 0x0040,
    PLAT_CON_CAPSLOCK = 0x0080, PLAT_CON_ENHANCED = 0x0100,
    PLAT_CON_ALT = PLAT_CON_RIGHT_ALT | PLAT_CON_LEFT_ALT,
    PLAT_CON_CTRL = PLAT_CON_RIGHT_CTRL | PLAT_CON_LEFT_CTRL
};
/* Mouse buttons and mouse event flags. */
enum { PLAT_CON_BTN_LEFT = 0x1, PLAT_CON_BTN_RIGHT = 0x2, PLAT_CON_BTN_MIDDLE = 0x4 };
enum { PLAT_CON_MOUSE_MOVED = 0x1, PLAT_CON_MOUSE_DOUBLE = 0x2, PLAT_CON_MOUSE_WHEELED = 0x4 };

/* Virtual-key numbers of the keys the back ends report. */
enum {
    PLAT_VK_BACK = 0x08, PLAT_VK_TAB = 0x09, PLAT_VK_CLEAR = 0x0C, PLAT_VK_RETURN = 0x0D,
    PLAT_VK_SHIFT = 0x10, PLAT_VK_CONTROL = 0x11, PLAT_VK_MENU = 0x12, PLAT_VK_CAPITAL = 0x14,
    PLAT_VK_ESCAPE = 0x1B, PLAT_VK_SPACE = 0x20, PLAT_VK_PRIOR = 0x21, PLAT_VK_NEXT = 0x22,
    PLAT_VK_END = 0x23, PLAT_VK_HOME = 0x24, PLAT_VK_LEFT = 0x25, PLAT_VK_UP = 0x26,
    PLAT_VK_RIGHT = 0x27, PLAT_VK_DOWN = 0x28, PLAT_VK_INSERT = 0x2D, PLAT_VK_DELETE = 0x2E,
    PLAT_VK_F1 = 0x70, PLAT_VK_F12 = 0x7B, PLAT_VK_NUMLOCK = 0x90, PLAT_VK_SCROLL = 0x91
};

typedef struct platConKeyTy {
    int32_t down;                   /* 1 pressed, 0 released */
    uint16_t repeat;                /* repeat count (1) */
    uint16_t vk;                    /* PLAT_VK_*, '0'-'9', 'A'-'Z', or 0 */
    uint16_t scan;                  /* the key's scan code */
    uint16_t ch;                    /* the character it gives (code page 866), or 0 */
    uint32_t ctrl;                  /* control-key state */
} platConKeyTy;

typedef struct platConMouseTy {
    int16_t x, y;                   /* cell */
    uint32_t buttons;               /* PLAT_CON_BTN_* held */
    uint32_t ctrl;                  /* control-key state */
    uint32_t flags;                 /* PLAT_CON_MOUSE_* (0: a button changed) */
} platConMouseTy;

typedef struct platConInRecTy {
    uint16_t type;                  /* PLAT_CON_KEY, PLAT_CON_MOUSE or PLAT_CON_RESIZE */
    union {
        platConKeyTy key;
        platConMouseTy mouse;
        struct { int16_t x, y; } size;  /* the new screen size */
    } ev;
} platConInRecTy;

/* Control events and their handlers: a handler returns non-zero when it handled the
   event; handlers are asked newest first, and without one that handles it the
   process ends. */
enum { PLAT_CON_CTRL_C = 0, PLAT_CON_CTRL_BREAK = 1, PLAT_CON_CTRL_CLOSE = 2 };
typedef int (*platConCtrlFnTy)(uint32_t event);

/* ---- the console ---- */

/* Starts the console when it is not open (the chosen back end, else the terminal of
   the process, else a memory screen without input); 0, or -1. */
int platConOpen(void);
/* Ends the console: the terminal gets its modes and screen back. */
void platConClose(void);
int platConIsOpen(void);
/* Chooses the back end of the next platConOpen, closing the console: the scripted
   screen of w x h cells; the terminal on the given descriptors (-1, -1: the
   process's own terminal); the default choice. 0, or -1 for bad arguments. */
int platConUseScript(int w, int h);
int platConUseTerm(int inFd, int outFd);
void platConUseDefault(void);

/* Modes (the console is opened when needed by every call below). */
uint32_t platConInMode(void);
void platConSetInMode(uint32_t mode);
uint32_t platConOutMode(void);
void platConSetOutMode(uint32_t mode);

/* Screen and cursor. Coordinates are 0-based; calls outside the screen fail with -1. */
void platConSize(int *w, int *h);
void platConCursor(int *x, int *y);
int platConSetCursor(int x, int y);
/* Cursor size in percent (1-100) and visibility. */
void platConCursorInfo(int *size, int *visible);
int platConSetCursorInfo(int size, int visible);
/* The attribute of processed output and of the rows that scrolling frees. */
uint16_t platConAttr(void);
void platConSetAttr(uint16_t attr);

/* Text at the cursor, by the output modes; the number of characters taken. */
int platConWrite(const char *s, int n);
/* n characters (or attributes, or copies of one) into consecutive cells from (x, y),
   row after row, stopping at the end of the screen; the number of cells written, or
   -1 when (x, y) is outside. The cursor does not move. */
int platConWriteChars(const char *s, int n, int x, int y);
int platConWriteAttrs(const uint16_t *attrs, int n, int x, int y);
int platConFillChar(int ch, int n, int x, int y);
int platConFillAttr(uint16_t attr, int n, int x, int y);
/* A block of bw x bh cells to or from the screen rectangle *region (its top left
   cell pairs with the block's first), clipped to the screen and the block; *region
   becomes the part done. 0, or -1 when nothing of it lies on the screen. */
int platConWriteCells(const platConCellTy *cells, int bw, int bh, platConRectTy *region);
int platConReadCells(platConCellTy *cells, int bw, int bh, platConRectTy *region);
/* Moves the cells of *scroll (clipped to the screen) so that its top left goes to
   (dx, dy); the cells of *scroll that nothing moved into get fill; only cells inside
   *clip (NULL: everywhere) change. 0, or -1 when *scroll misses the screen. */
int platConScroll(const platConRectTy *scroll, const platConRectTy *clip, int dx, int dy,
                  platConCellTy fill);

/* ---- input ---- */

/* Records waiting (what the device has sent so far is taken in first). */
int platConInputCount(void);
/* Copies up to n waiting records without taking them; the number copied. */
int platConPeekInput(platConInRecTy *recs, int n);
/* Takes up to n records, waiting for the first; 0 only when no input can come
   (the scripted queue is empty, the terminal closed). */
int platConReadInput(platConInRecTy *recs, int n);
/* Puts records at the end of the queue; the number put. */
int platConWriteInput(const platConInRecTy *recs, int n);
void platConFlushInput(void);
/* Waits up to ms milliseconds (-1: no limit) for a record; 1 when one waits, else 0. */
int platConWaitInput(int ms);
/* Waits up to ms milliseconds (-1: no limit) for records beyond those waiting now;
   1 when some came. The scripted device sends nothing: on the virtual clock its
   wait takes the ms there, otherwise it ends at once. */
int platConWaitNewInput(int ms);
/* Characters of the key presses (a line in line mode, echoed in echo mode), at most
   n, waiting for the first; the number read, 0 when no input can come. */
int platConReadBytes(char *buf, int n);

/* The C runtime's console input: one byte of a key press (a character, or 0 or 0xE0
   followed by the key's code in the next call), waiting for it; with echo; and
   non-zero when such a key press waits (key releases and lone modifier keys do not
   count). getch and getche give -1 when no input can come. */
int platConGetch(void);
int platConGetche(void);
int platConKbhit(void);
/* The conio bytes of one key record: 0 (none), 1 (b[0]) or 2 (prefix, code). */
int platConKeyBytes(const platConKeyTy *key, uint8_t b[2]);

/* ---- control events ---- */

/* Adds (add != 0) or removes a handler; 0, or -1. */
int platConSetCtrlHandler(platConCtrlFnTy fn, int add);
/* Delivers a control event to the handlers as the console does for Ctrl+C. */
void platConCtrlEvent(uint32_t event);

/* The C runtime's handler of the interrupt signal on the console: fn (NULL: the
   default action, which ends the process) receives SIGINT for the Ctrl+C and
   Ctrl+Break events that no control handler took; an interrupt signal from outside
   is such an event. Returns the handler set before. */
typedef void (*platConIntFnTy)(int sig);
platConIntFnTy platConSetIntHandler(platConIntFnTy fn);

/* ---- for tests: a log of the console calls and injected failures ---- */

/* Groups of calls. */
enum {
    PLAT_CON_CALL_OPEN = 0x01,      /* platConOpen */
    PLAT_CON_CALL_WRITE = 0x02,     /* platConWrite, WriteChars, WriteAttrs, FillChar, FillAttr,
                                       WriteCells, Scroll */
    PLAT_CON_CALL_READ = 0x04,      /* platConReadCells */
    PLAT_CON_CALL_CURSOR = 0x08     /* platConSetCursor, SetCursorInfo */
};
/* While on, every call of the groups above adds a line to the log: its name and
   arguments, e.g. "chars 5,2 \"ab\"", "attrs 5,2 2", "goto 7,2" (the text of
   chars and write as written, bytes below 32 as \xNN). Switching on clears it. */
void platConLogOn(int on);
/* The log so far: lines ended by '\n' (the console's memory, valid until the next call). */
const char *platConLog(void);
void platConLogClear(void);
/* The next n calls of the groups in mask fail with -1 and do nothing (platConOpen
   fails even when the console is open, which then stays as it is); n < 0: all of
   them until the next platConFailCalls; n = 0 ends the failures. */
void platConFailCalls(uint32_t mask, int n);

#ifdef __cplusplus
}
#endif

#endif
