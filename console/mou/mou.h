/* The console mouse: the position in text cells, press, release and move bits
   from the console's mouse records, button auto-repeat, and one stream of key
   codes and mouse event codes (0x42xx) whose position goes to the command tables'
   state for hit tests. */
#ifndef MOU_H
#define MOU_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* An event handler: given the buttons held and the movement in cells, non-zero
   when an event is to be reported. */
typedef int (*mouEvHdlTy)(int buttons, int dx, int dy);

typedef struct mouGlobTy {
    int16_t regX, regY, regLx, regLy;   /* the area of mouSetReg */
    int32_t x, y;                       /* position in cells, as the console last reported it */
    int32_t dx, dy;                     /* movement of the last check */
    mouEvHdlTy hdl;                     /* the null handler when not started */
    uint8_t ev;                         /* MOU_EV_* of the last check */
    uint8_t opt;                        /* MOU_OPT_*, set by users */
    uint8_t state;                      /* MOU_ST_* */
    uint8_t lastBtn;                    /* buttons of the last mouse record */
    int32_t mx, my;                     /* position in mickeys */
    int32_t xCells, xMickeys, yCells, yMickeys;  /* scale (5, 20, 5, 20) */
    int32_t lastX, lastY;               /* the console's last position; -1 none */
    int32_t savedX, savedY;             /* set by mouGoXY, remembered by mouHide */
    int32_t scrLx;                      /* the writer's width at start */
    intptr_t handle;                    /* the console input (non-zero while started) */
} mouGlobTy;

enum {
    MOU_EV_LEFT = 0x01, MOU_EV_RIGHT = 0x02, MOU_EV_MIDDLE = 0x04, MOU_EV_MOVED = 0x08,
    MOU_EV_LEFT_REL = 0x10, MOU_EV_RIGHT_REL = 0x20, MOU_EV_MIDDLE_REL = 0x40,
    MOU_EV_BUTTONS = 0x07
};
enum { MOU_OPT_REPEAT = 0x01, MOU_OPT_WAIT_REL = 0x02 };
enum { MOU_ST_REPEAT = 0x08, MOU_ST_SHOWN = 0x10, MOU_ST_STARTED = 0x80 };
enum { MOU_E_FAIL = -1, MOU_E_NO_CONSOLE = -17 };

extern mouGlobTy mou_glob;

int mouInit(void);                  /* 0, or MOU_E_FAIL */
int _mouOsInit(void);               /* 0, or MOU_E_NO_CONSOLE */
void mouExit(void);
/* Takes every waiting console record: the mouse's set the buttons and movement,
   key records go back to the end of the queue, others are dropped. */
void _mouOsGetEv(int *buttons, int *dx, int *dy);
int mouChkEv(void);                 /* 1 when the handler reported an event */
int mouWaitEv(void);                /* waits for one; 1 */
int mouRd(void);                    /* 0x4200 | event bits, or 0; the position to cmd_glob */
int mouRdWait(void);
int mouKeyRd(void);                 /* a key code, a mouse event code, or 0 */
int mouKeyRdWait(void);
void mouWaitRel(void);              /* until no button is down */
int mouGetX(void);
int mouGetY(void);
void mouGoXY(int x, int y);
int mouShow(void);                  /* the earlier MOU_ST_SHOWN */
int mouHide(void);
void mouSetEvHdl(mouEvHdlTy hdl);
void mouSetStdEvHdl(void);
void mouSetReg(int x, int y, int lx, int ly);
void mouSetScale(int xCells, int xMickeys, int yCells, int yMickeys);

ORVEX_END_DECLS

#ifdef __cplusplus
static_assert(offsetof(mouGlobTy, x) == 8 && offsetof(mouGlobTy, hdl) == 24 &&
                  offsetof(mouGlobTy, ev) == 28 && offsetof(mouGlobTy, mx) == 32 &&
                  offsetof(mouGlobTy, xCells) == 40 && offsetof(mouGlobTy, lastX) == 56 &&
                  offsetof(mouGlobTy, scrLx) == 72 && sizeof(mouGlobTy) == 80,
              "mou_glob fields in order");
#endif

#endif
