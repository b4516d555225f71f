/* The mouse driver: the console's mouse records into position, button, release and
   move bits, the merged stream of keys and mouse events, and button auto-repeat. */
#include "console/mou/mou.h"

#include "console/cio/cio.h"
#include "console/cio/cio_null.h"
#include "console/cmd/cmd.h"
#include "console/kbd/kbd.h"
#include "console/time/time.h"
#include "platform/plat_con.h"
#include "platform/plat_proc.h"
#include "runtime/mem/mem.h"

mouGlobTy mou_glob;

namespace {

// Auto-repeat: the first repeat after kRepeatFirstMs, the next every kRepeatMs.
constexpr int kRepeatFirstMs = 100, kRepeatMs = 10;
constexpr int kDefCells = 5, kDefMickeys = 20;
// Longest pause of a wait between checks (it ends early when input comes).
constexpr int kIdleMs = 100;

int mou_repeat;                 // ms to wait before the next repeated press
bool mou_exit_registered;
bool mou_mouse_on;              // the console's mouse input was switched on here

int nullHdl(int, int, int) { return 0; }

// Cells to mickeys and back, by a scale whose zero parts count as the default.
int toMickeys(int cells, int c, int m)
{
    return cells * (m ? m : kDefMickeys) / (c ? c : kDefCells);
}
int toCells(int mickeys, int c, int m)
{
    return mickeys * (c ? c : kDefCells) / (m ? m : kDefMickeys);
}

// Keeps a mickey position inside [lo, lo + len - 1] in cells.
void clampMickeys(int32_t &mk, int lo, int len, int c, int m)
{
    int cell = toCells(mk, c, m);
    if (cell < lo)
        mk = toMickeys(lo, c, m);
    else if (cell > lo + len - 1)
        mk = toMickeys(lo + len - 1, c, m);
}

int writerLX(void)
{
    int v = cio_wr_vars.LX ? cio_wr_vars.LX() : 0;
    return v > 0 ? v : 80;
}

int writerLY(void)
{
    int v = cio_wr_vars.LY ? cio_wr_vars.LY() : 0;
    return v > 0 ? v : 25;
}

int stdHdl(int buttons, int dx, int dy)
{
    mou_glob.dx = dx;
    mou_glob.dy = dy;
    int ev = buttons & MOU_EV_BUTTONS;
    for (int b = MOU_EV_LEFT; b <= MOU_EV_MIDDLE; b <<= 1)
        if ((mou_glob.ev & b) && !(ev & b))
            ev |= b << 4;
    if (dx) {
        ev |= MOU_EV_MOVED;
        mou_glob.mx += dx;
        clampMickeys(mou_glob.mx, mou_glob.regX, writerLX(), mou_glob.xCells, mou_glob.xMickeys);
    }
    if (dy) {
        ev |= MOU_EV_MOVED;
        mou_glob.my += dy;
        clampMickeys(mou_glob.my, mou_glob.regY, writerLY(), mou_glob.yCells, mou_glob.yMickeys);
    }
    mou_glob.ev = (uint8_t)ev;
    return ev != 0;
}

void publish(void)
{
    cmd_glob.mouEv = mou_glob.ev;
    cmd_glob.mouX = mou_glob.x;
    cmd_glob.mouY = mou_glob.y;
    cmd_glob.mouDx = mou_glob.dx;
    cmd_glob.mouDy = mou_glob.dy;
}

// Between checks that found nothing: until new console input, at most kIdleMs.
void idle(void) { platConWaitNewInput(kIdleMs); }

} // namespace

/* ---------------------------------------------------------------- start and stop */

int _mouOsInit(void)
{
    if (platConOpen() != 0)
        return MOU_E_NO_CONSOLE;
    mou_glob.handle = CIO_HANDLE_CON_IN;
    // The console reports the mouse only to a program that asks; the driver asks
    // while it is started.
    uint32_t mode = platConInMode();
    if (!(mode & PLAT_CON_IN_MOUSE)) {
        platConSetInMode(mode | PLAT_CON_IN_MOUSE);
        mou_mouse_on = true;
    }
    return 0;
}

int mouInit(void)
{
    if (mou_glob.state & MOU_ST_STARTED)
        return 0;
    mou_glob.hdl = nullHdl;
    if (_mouOsInit() != 0)
        return MOU_E_FAIL;
    mou_glob.hdl = stdHdl;
    if (!mou_glob.xCells) mou_glob.xCells = kDefCells;
    if (!mou_glob.xMickeys) mou_glob.xMickeys = kDefMickeys;
    if (!mou_glob.yCells) mou_glob.yCells = kDefCells;
    if (!mou_glob.yMickeys) mou_glob.yMickeys = kDefMickeys;
    mou_glob.regX = mou_glob.regY = 0;
    mou_glob.regLx = 80;
    mou_glob.regLy = 25;
    int lx = cio_wr_vars.LX ? cio_wr_vars.LX() : 0, ly = cio_wr_vars.LY ? cio_wr_vars.LY() : 0;
    if (lx > 0)
        mou_glob.regLx = (int16_t)lx;
    if (ly > 0)
        mou_glob.regLy = (int16_t)ly;
    mou_glob.scrLx = mou_glob.regLx;
    mou_glob.x = mou_glob.savedX = mou_glob.regLx / 2;
    mou_glob.y = mou_glob.savedY = mou_glob.regLy / 2;
    mou_glob.mx = toMickeys(mou_glob.x, mou_glob.xCells, mou_glob.xMickeys);
    mou_glob.my = toMickeys(mou_glob.y, mou_glob.yCells, mou_glob.yMickeys);
    mou_glob.lastX = mou_glob.lastY = -1;
    mouGoXY(mou_glob.x, mou_glob.y);
    mouRd();
    if (!mou_exit_registered) {
        platAtExit(mouExit);
        mou_exit_registered = true;
    }
    mou_glob.state |= MOU_ST_STARTED;
    return 0;
}

void mouExit(void)
{
    if (!(mou_glob.state & MOU_ST_STARTED))
        return;
    mou_glob.hdl = nullHdl;
    mou_glob.state = 0;
    mou_glob.handle = 0;
    if (mou_mouse_on) {
        if (platConIsOpen())
            platConSetInMode(platConInMode() & ~(uint32_t)PLAT_CON_IN_MOUSE);
        mou_mouse_on = false;
    }
}

/* ---------------------------------------------------------------- events */

void _mouOsGetEv(int *buttons, int *dx, int *dy)
{
    *buttons = mou_glob.lastBtn;
    *dx = *dy = 0;
    if (!mou_glob.handle)
        mouInit();
    uint32_t mode = platConInMode();
    platConSetInMode((mode & ~(uint32_t)(PLAT_CON_IN_LINE | PLAT_CON_IN_ECHO)) | PLAT_CON_IN_WINDOW |
                     PLAT_CON_IN_MOUSE);
    platConInRecTy local[64];
    int n = platConInputCount();
    platConInRecTy *recs = n > 64 ? (platConInRecTy *)_memAlloc(sizeof *recs * (size_t)n) : local;
    if (!recs) {
        recs = local;
        n = 64;
    }
    n = n > 0 ? platConReadInput(recs, n) : 0;
    // In order; a change of the buttons ends the check, so that a press and its
    // release taken at once are still two events. Keys go back in their order.
    int keys = 0, i = 0;
    bool changed = false;
    for (; i < n && !changed; i++) {
        const platConInRecTy &r = recs[i];
        if (r.type == PLAT_CON_MOUSE) {
            const platConMouseTy &m = r.ev.mouse;
            changed = ((int)m.buttons & MOU_EV_BUTTONS) != (*buttons & MOU_EV_BUTTONS);
            *buttons = (int)m.buttons;
            mou_glob.lastBtn = (uint8_t)m.buttons;
            // A terminal may report a press at a new cell without a move before it.
            if ((m.flags & PLAT_CON_MOUSE_MOVED) || m.x != mou_glob.lastX || m.y != mou_glob.lastY) {
                mou_glob.x = m.x;
                mou_glob.y = m.y;
                if (mou_glob.lastX >= 0) {
                    *dx += m.x - mou_glob.lastX;
                    *dy += m.y - mou_glob.lastY;
                }
                mou_glob.lastX = m.x;
                mou_glob.lastY = m.y;
            }
        } else if (r.type == PLAT_CON_KEY) {
            recs[keys++] = r;           // the keyboard reads it later
        }
    }
    if (keys)
        platConWriteInput(recs, keys);
    if (i < n)
        platConWriteInput(recs + i, n - i);
    if (recs != local)
        _memFree(recs);
    platConSetInMode(mode);
}

int mouChkEv(void)
{
    int b, dx, dy;
    _mouOsGetEv(&b, &dx, &dy);
    return mou_glob.hdl && mou_glob.hdl(b, dx, dy) ? 1 : 0;
}

int mouWaitEv(void)
{
    while (!mouChkEv())
        idle();
    return 1;
}

int mouRd(void)
{
    int r = mouChkEv();
    publish();
    return r && mou_glob.ev ? KC_MOUSE | mou_glob.ev : 0;
}

int mouRdWait(void)
{
    mouWaitEv();
    publish();
    return mou_glob.ev ? KC_MOUSE | mou_glob.ev : 0;
}

int mouKeyRd(void)
{
    int result;
    if (mouChkEv()) {
        publish();
        mouGoXY(mou_glob.x, mou_glob.y);
        result = KC_MOUSE | mou_glob.ev;
        if (mou_glob.ev & MOU_EV_BUTTONS) {
            if (mou_glob.opt & MOU_OPT_WAIT_REL) {
                mouWaitRel();
            } else if (mou_glob.opt & MOU_OPT_REPEAT) {
                for (int i = 0; i < mou_repeat; i++)
                    timeWait(1);
                if (cmd_glob.mouEv & MOU_EV_BUTTONS) {
                    if (mou_glob.state & MOU_ST_REPEAT) {
                        mou_repeat = kRepeatMs;
                    } else {
                        mou_repeat = kRepeatFirstMs;
                        mou_glob.state |= MOU_ST_REPEAT;
                    }
                    return result;  // the repeat stays armed
                }
            }
        }
    } else {
        result = kbdRd();
    }
    mou_repeat = 0;
    mou_glob.state &= ~MOU_ST_REPEAT;
    return result;
}

int mouKeyRdWait(void)
{
    int r;
    while ((r = mouKeyRd()) == 0)
        idle();
    return r;
}

void mouWaitRel(void)
{
    while (mou_glob.ev & MOU_EV_BUTTONS) {
        mouChkEv();
        if (mou_glob.ev & MOU_EV_BUTTONS)
            idle();
    }
}

/* ---------------------------------------------------------------- position and cursor */

int mouGetX(void) { return mou_glob.x; }
int mouGetY(void) { return mou_glob.y; }

void mouGoXY(int x, int y)
{
    if (x == mou_glob.x && y == mou_glob.y && x == mou_glob.savedX && y == mou_glob.savedY)
        return;
    mou_glob.mx += toMickeys(x, mou_glob.xCells, mou_glob.xMickeys) -
                   toMickeys(mou_glob.x, mou_glob.xCells, mou_glob.xMickeys);
    mou_glob.my += toMickeys(y, mou_glob.yCells, mou_glob.yMickeys) -
                   toMickeys(mou_glob.y, mou_glob.yCells, mou_glob.yMickeys);
    mou_glob.x = mou_glob.savedX = x;
    mou_glob.y = mou_glob.savedY = y;
}

int mouShow(void)
{
    int before = mou_glob.state & MOU_ST_SHOWN;
    mou_glob.state |= MOU_ST_SHOWN;
    _mouShowCurs();
    return before;
}

int mouHide(void)
{
    int before = mou_glob.state & MOU_ST_SHOWN;
    mou_glob.state &= ~MOU_ST_SHOWN;
    mou_glob.savedX = mou_glob.x;
    mou_glob.savedY = mou_glob.y;
    _mouHideCurs();
    return before;
}

void mouSetEvHdl(mouEvHdlTy hdl) { mou_glob.hdl = hdl ? hdl : nullHdl; }
void mouSetStdEvHdl(void) { mou_glob.hdl = stdHdl; }

void mouSetReg(int x, int y, int lx, int ly)
{
    mou_glob.regX = (int16_t)x;
    mou_glob.regY = (int16_t)y;
    mou_glob.regLx = (int16_t)lx;
    mou_glob.regLy = (int16_t)ly;
}

void mouSetScale(int xCells, int xMickeys, int yCells, int yMickeys)
{
    mou_glob.xCells = xCells;
    mou_glob.xMickeys = xMickeys;
    mou_glob.yCells = yCells;
    mou_glob.yMickeys = yMickeys;
}
