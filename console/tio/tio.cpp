/* The console driver pair: every operation acts on the console at once. */
#include "console/tio/tio.h"

#include "platform/plat_con.h"
#include "platform/plat_proc.h"
#include "runtime/mem/mem.h"
#include "runtime/str/pr.h"

#include <string.h>

// Shared by both halves of the driver; the TIO_ST_RD and TIO_ST_WR bits of state say which half
// has started.
tioGlobTy tio_glob;

namespace {

// Kept across the exits, so each exit handler is registered at most once.
bool tio_rd_exit_registered, tio_wr_exit_registered;

// Every output operation calls this first, so the writer starts lazily on first use.
void wr(void)
{
    if (!(tio_glob.state & TIO_ST_WR))
        tioWrInit();
}

// Opens the console when it is not open yet; true only when it is usable.
bool consoleReady(void) { return platConIsOpen() || platConOpen() == 0; }

// Output with processed characters and wrapping for the time of one call: the
// mode before, to give back.
uint32_t processedOn(void)
{
    // The caller restores the returned mode after writing, so the processed mode lasts just for
    // that call.
    uint32_t saved = platConOutMode();
    platConSetOutMode(saved | PLAT_CON_OUT_PROCESSED | PLAT_CON_OUT_WRAP);
    return saved;
}

int putCh(void *, int c)
{
    char ch = (char)c;
    platConWrite(&ch, 1);
    return 0;
}

void setAttr(int a)
{
    tio_glob.attr = (uint8_t)a;
    platConSetAttr(tio_glob.attr);
}

int cursBits(void) { return tio_glob.state & TIO_ST_CURS; }

} // namespace

/* ---------------------------------------------------------------- start and stop */

int tioRdInit(void)
{
    // A second start does nothing and succeeds.
    if (tio_glob.state & TIO_ST_RD)
        return 0;
    if (!consoleReady())
        return TIO_E_FAIL;
    tio_glob.in = CIO_HANDLE_CON_IN;
    uint32_t mode = platConInMode();
    // Line input and echo go off; window and mouse events are asked for so they reach the input
    // queue.
    platConSetInMode((mode & ~(uint32_t)(PLAT_CON_IN_LINE | PLAT_CON_IN_ECHO)) | PLAT_CON_IN_WINDOW |
                     PLAT_CON_IN_MOUSE);
    // Removed again by tioRdExit.
    platConSetCtrlHandler(_tioCtrlCHandler, 1);
    if (!tio_rd_exit_registered) {
        platAtExit(tioRdExit);
        tio_rd_exit_registered = true;
    }
    tio_glob.pend = -1;
    tio_glob.state |= TIO_ST_RD;
    return 0;
}

int tioWrInit(void)
{
    if (tio_glob.state & TIO_ST_WR)
        return 0;
    // The open's result is not checked, so tioWrInit returns 0 either way.
    platConOpen();
    tio_glob.out = CIO_HANDLE_CON_OUT;
    tio_glob.fill = ' ';
    tio_glob.state |= TIO_ST_WR | TIO_ST_CURS_SHOWN;
    // Sets both tio_glob.attr and the console's attribute to 7.
    setAttr(7);
    if (!tio_wr_exit_registered) {
        platAtExit(tioWrExit);
        tio_wr_exit_registered = true;
    }
    return 0;
}

void tioRdExit(void)
{
    if (!(tio_glob.state & TIO_ST_RD))
        return;
    platConSetCtrlHandler(_tioCtrlCHandler, 0);
    tio_glob.state &= ~TIO_ST_RD;
}

void tioWrExit(void)
{
    if (!(tio_glob.state & TIO_ST_WR))
        return;
    // Only the writer's exit releases the console; tioRdExit keeps it open.
    platConClose();
    tio_glob.out = 0;
    tio_glob.state &= ~(TIO_ST_WR | TIO_ST_CURS);
}

int tioInit(void)
{
    int r = tioRdInit();
    // The writer starts only when the reader did; a reader failure is returned as it is.
    return r != 0 ? r : tioWrInit();
}

void tioExit(void)
{
    tioRdExit();
    tioWrExit();
}

int _tioCtrlCHandler(uint32_t type)
{
    if (type == PLAT_CON_CTRL_C || type == PLAT_CON_CTRL_BREAK)
        tio_glob.state |= TIO_ST_CTRL_C;
    return 1;
}

/* ---------------------------------------------------------------- input */

int tioRdCh(void)
{
    // Line input and echo are off for this one read, then the caller's mode is restored; the byte
    // comes back as 0 to 255, so -1 stays distinct.
    uint32_t mode = platConInMode();
    platConSetInMode(mode & ~(uint32_t)(PLAT_CON_IN_LINE | PLAT_CON_IN_ECHO));
    char c;
    int n = platConReadBytes(&c, 1);
    platConSetInMode(mode);
    return n == 1 ? (uint8_t)c : -1;
}

int tioRdWrCh(void)
{
    int c = tioRdCh();
    // Byte 26 and a failed read are returned without an echo.
    if (c >= 0 && c != 26)
        tioWrCh(c);
    return c;
}

int tioHit(void)
{
    if (!(tio_glob.state & TIO_ST_RD))
        tioRdInit();
    platConInRecTy r;
    // Peeking leaves the record in the queue.
    if (platConPeekInput(&r, 1) != 1)
        return 0;
    if (r.type == PLAT_CON_KEY) {
        // A press with a character stays queued for tioRdCh; any other key record is read away so
        // the next call sees the next one: release 'a' then press 'b' gives 0 and then 1.
        if (r.ev.key.down && r.ev.key.ch)
            return 1;
        platConReadInput(&r, 1);        // a release, or a key without a character
        return 0;
    }
    // Mouse records and any other kinds are never taken away here; a mouse record counts only with
    // a nonzero low 16 bits of buttons.
    return r.type == PLAT_CON_MOUSE && (r.ev.mouse.buttons & 0xFFFF) != 0;
}

/* ---------------------------------------------------------------- output */

int tioWrCh(int ch)
{
    wr();
    int x, y;
    platConCursor(&x, &y);
    // Backspace past column 0 steps back, blanks the cell and steps back again without processed
    // output; in column 0 the 8 goes through processed output like any character.
    if (ch == 8 && x > 0) {
        platConSetCursor(x - 1, y);
        platConWrite(" ", 1);
        platConSetCursor(x - 1, y);
        return 0;
    }
    uint32_t mode = processedOn();
    char c = (char)ch;
    platConWrite(&c, 1);
    platConSetOutMode(mode);
    return 0;
}

int tioWrStr(const char *s)
{
    wr();
    if (!s)
        return 0;
    uint32_t mode = processedOn();
    platConWrite(s, (int)strlen(s));
    platConSetOutMode(mode);
    return 0;
}

int tioPrA(const char *fmt, va_list args)
{
    wr();
    uint32_t mode = processedOn();
    // Each formatted character is written on its own through putCh, with processed output on for
    // the whole format.
    _prA(nullptr, putCh, fmt, PR_KIND_NO_CR, args);
    platConSetOutMode(mode);
    return 0;
}

int tioPr(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    tioPrA(fmt, ap);
    va_end(ap);
    return 0;
}

void tioWrChXY(int x, int y, int ch)
{
    wr();
    int cx, cy;
    platConCursor(&cx, &cy);
    // The character is written only when the move succeeded; the cursor goes back to where it was
    // either way.
    if (platConSetCursor(x, y) == 0)
        tioWrCh(ch);
    platConSetCursor(cx, cy);
}

void tioWrStrXY(int x, int y, const char *s)
{
    wr();
    int cx, cy;
    platConCursor(&cx, &cy);
    if (platConSetCursor(x, y) == 0)
        tioWrStr(s);
    platConSetCursor(cx, cy);
}

void tioGoXY(int x, int y)
{
    wr();
    platConSetCursor(x, y);
}

int tioX(void)
{
    wr();
    // -1 when the console is neither open nor can be opened.
    if (!consoleReady())
        return -1;
    int x, y;
    platConCursor(&x, &y);
    return x;
}

int tioY(void)
{
    wr();
    if (!consoleReady())
        return -1;
    int x, y;
    platConCursor(&x, &y);
    return y;
}

int tioLX(void)
{
    wr();
    if (!consoleReady())
        return -1;
    int w, h;
    platConSize(&w, &h);
    return w;
}

int tioLY(void)
{
    wr();
    if (!consoleReady())
        return -1;
    int w, h;
    platConSize(&w, &h);
    return h;
}

void tioClr(void)
{
    wr();
    int w, h;
    platConSize(&w, &h);
    // Every cell gets the fill character and the current attribute, from (0, 0).
    platConFillChar(tio_glob.fill, w * h, 0, 0);
    platConFillAttr(tio_glob.attr, w * h, 0, 0);
    platConSetCursor(0, 0);
}

void tioClrLn(void)
{
    wr();
    int w, h, x, y;
    platConSize(&w, &h);
    platConCursor(&x, &y);
    // From the cursor column to the end of its row; the cursor stays put.
    platConFillChar(tio_glob.fill, w - x, x, y);
    platConFillAttr(tio_glob.attr, w - x, x, y);
}

void tioFillXY(int x, int y, int lx, int ly, int ch)
{
    wr();
    for (int i = 0; i < ly; i++) {
        platConFillChar(ch, lx, x, y + i);
        platConFillAttr(tio_glob.attr, lx, x, y + i);
    }
}

void tioChgColorXY(int len, int x, int y, int attr)
{
    wr();
    // Only the attribute's low byte is used; len runs on past the row end into the next row.
    platConFillAttr((uint16_t)(attr & 0xFF), len, x, y);
}

void tioScroll(int x, int y, int lx, int ly, int n)
{
    wr();
    bool down = n < 0;
    if (down)
        n = -n;
    int w, h;
    platConSize(&w, &h);
    // Clipped to the console: y 2 with ly 9 on a 4-row console gives ly 2.
    if (x + lx > w)
        lx = w - x;
    if (y + ly > h)
        ly = h - y;
    if (lx <= 0 || ly <= 0)
        return;
    // A shift of the full height moves every row out of the rectangle, so all of it takes the
    // fill.
    if (n == 0 || n > ly)
        n = ly;
    platConRectTy r = {(int16_t)x, (int16_t)y, (int16_t)(x + lx - 1), (int16_t)(y + ly - 1)};
    platConCellTy fill = {tio_glob.fill, tio_glob.attr};
    // Source and clip are the same rectangle and the destination is shifted by n rows, so the
    // freed rows get the fill character with the current attribute.
    platConScroll(&r, &r, x, down ? y + n : y - n, fill);
}

int tioColor(void)
{
    wr();
    return tio_glob.attr;
}

void tioSetColor(int attr)
{
    wr();
    setAttr(attr);
}

void tioSetFgColor(int c)
{
    wr();
    // Keeps bits 4 to 7: 0xBF with c 0x12 gives 0xB2.
    setAttr((tio_glob.attr & ~0x0F) | (c & 15));
}

void tioSetBgColor(int c)
{
    wr();
    // Keeps bit 7 and the foreground: 0x8F with c 3 gives 0xBF.
    setAttr((tio_glob.attr & ~0x70) | (c & 7) << 4);
}

int tioRdChColor(void)
{
    wr();
    int x, y;
    platConCursor(&x, &y);
    platConCellTy c = {0, 0};
    platConRectTy r = {(int16_t)x, (int16_t)y, (int16_t)x, (int16_t)y};
    platConReadCells(&c, 1, 1, &r);
    // Attribute in the high byte, character in the low byte: a blank with attribute 7 gives 7 << 8
    // | ' '.
    return (c.attr & 0xFF) << 8 | (c.ch & 0xFF);
}

int tioHideCurs(void)
{
    wr();
    int before = cursBits(), size, visible;
    platConCursorInfo(&size, &visible);
    // Saved only while visible, so a second hide keeps the size from before the first.
    if (visible)                        // hidden twice, the size before stays
        tio_glob.cursSize = (uint8_t)size;
    platConSetCursorInfo(100, 0);
    tio_glob.state &= ~TIO_ST_CURS_SHOWN;
    return before;
}

int tioShowCurs(void)
{
    wr();
    int before = cursBits(), size, visible;
    platConCursorInfo(&size, &visible);
    if (!visible)
        platConSetCursorInfo(tio_glob.cursSize ? tio_glob.cursSize : size, 1);
    tio_glob.state |= TIO_ST_CURS_SHOWN;
    return before;
}

namespace {

int setCurs(bool fat)
{
    wr();
    int before = tio_glob.state & TIO_ST_FAT_CURS, size, visible;
    platConCursorInfo(&size, &visible);
    // 50 percent for the fat cursor, 20 for the normal one; cursSize records it for later shows.
    size = fat ? 50 : 20;
    platConSetCursorInfo(size, visible);
    tio_glob.cursSize = (uint8_t)size;
    tio_glob.state = (uint16_t)((tio_glob.state & ~TIO_ST_FAT_CURS) | (fat ? TIO_ST_FAT_CURS : 0));
    return before;
}

} // namespace

int tioSetNormCurs(void) { return setCurs(false); }
int tioSetFatCurs(void) { return setCurs(true); }

/* ---------------------------------------------------------------- saved rectangles */

int tioRegLen(int lx, int ly) { return 4 * lx * ly + (int)sizeof(tioRegTy); }

tioRegTy *tioRdReg(void *buf, int x, int y, int lx, int ly)
{
    wr();
    // A negative width or height saves just the header.
    if (lx < 0 || ly < 0)
        lx = ly = 0;
    // A caller's buffer must hold tioRegLen(lx, ly) bytes; a block allocated here belongs to the
    // caller, who frees it with _memFree.
    tioRegTy *reg = (tioRegTy *)(buf ? buf : _memAlloc((size_t)tioRegLen(lx, ly)));
    if (!reg)
        return nullptr;
    memset(reg, 0, sizeof *reg);
    reg->kind = TIO_REG_KIND;
    reg->lx = (int16_t)lx;
    reg->ly = (int16_t)ly;
    reg->len = (uint32_t)tioRegLen(lx, ly);
    platConRectTy r = {(int16_t)x, (int16_t)y, (int16_t)(x + lx - 1), (int16_t)(y + ly - 1)};
    // The cells follow the header; when the read fails an own block is freed and NULL returned,
    // while a caller's buffer is returned with its header filled in.
    if (lx > 0 && ly > 0 && platConReadCells((platConCellTy *)(reg + 1), lx, ly, &r) != 0) {
        if (!buf) {
            _memFree(reg);
            return nullptr;
        }
    }
    return reg;
}

void tioWrReg(const tioRegTy *reg, int x, int y)
{
    wr();
    // An empty rectangle writes nothing.
    if (!reg || reg->lx <= 0 || reg->ly <= 0)
        return;
    platConRectTy r = {(int16_t)x, (int16_t)y, (int16_t)(x + reg->lx - 1), (int16_t)(y + reg->ly - 1)};
    platConWriteCells((const platConCellTy *)(reg + 1), reg->lx, reg->ly, &r);
}

/* ---------------------------------------------------------------- the driver records */

cioRdTy cio_tio_rd = {
    0x7e, CIO_HANDLE_CON_IN,
    tioRdInit, tioRdWrCh, tioRdCh, tioHit, tioRd, tioRdWait, cioEmptyRdStr,
    tioRdExit,
};

// tioRdReg and tioWrReg are cast to the record's untyped slot types; the slots follow the record's
// order.
cioWrTy cio_tio_wr = {
    0x3fbe, CIO_HANDLE_CON_OUT,
    tioWrInit, tioWrCh, tioWrStr, tioPr, tioPrA, cioEmptyFlush, tioX, tioY, tioLX, tioLY, tioGoXY,
    tioClr, tioClrLn, cioEmptyShowAll, tioWrExit, tioWrChXY, tioWrStrXY, tioColor, tioSetColor,
    tioSetFgColor, tioSetBgColor, tioChgColorXY, tioRdChColor, tioHideCurs, tioShowCurs,
    tioSetNormCurs, tioSetFatCurs, tioRegLen, (void *(*)(void *, int, int, int, int))tioRdReg,
    (void (*)(const void *, int, int))tioWrReg, tioFillXY, tioScroll,
};
