/* The shadow screen's console back end: size, cursor and rectangles of cells on
   the platform's console. */
#include "console/scr/scr.h"

#include "platform/plat_con.h"
#include "runtime/mem/mem.h"

namespace {

// The console's size as the screen keeps it: a byte each, so at most 255.
uint8_t dim(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// True when the console is already open or opens now; a failed open makes the callers below return
// their fallback values without asking the console.
bool consoleReady(void) { return platConIsOpen() || platConOpen() == 0; }

// A temporary array of lx x ly console cells, or NULL.
platConCellTy *cellArray(int lx, int ly)
{
    // A zero or negative side gives no array, so the region reader and writer return their failure
    // codes without calling the console.
    if (lx <= 0 || ly <= 0)
        return nullptr;
    // The product is taken in size_t, so lx * ly * cell size is not computed in int.
    return (platConCellTy *)_memAlloc(sizeof(platConCellTy) * (size_t)lx * (size_t)ly);
}

} // namespace

int _scrOsInit(void)
{
    if (platConOpen() != 0)
        return SCR_E_NO_CONSOLE;
    // The handle becomes non-zero only after the open succeeded.
    scr_glob.handle = CIO_HANDLE_CON_OUT;
    int w, h;
    platConSize(&w, &h);
    scr_glob.lx = dim(w);
    scr_glob.ly = dim(h);
    return 0;
}

void _scrOsGetDims(int *lx, int *ly)
{
    *lx = *ly = 0;
    if (!consoleReady())
        return;
    int w, h;
    platConSize(&w, &h);
    *lx = dim(w);
    *ly = dim(h);
}

int _scrOsGetX(void)
{
    if (!consoleReady())
        return -1;
    int x, y;
    platConCursor(&x, &y);
    // Besides returning the column, this stores it into the screen's cursor, cut to a byte.
    scr_glob.x = (uint8_t)x;
    return x;
}

int _scrOsGetY(void)
{
    if (!consoleReady())
        return -1;
    int x, y;
    platConCursor(&x, &y);
    scr_glob.y = (uint8_t)y;
    return y;
}

void _scrOsGoXY(int x, int y)
{
    // Only the high side is clamped: x = 30 on a 20-column screen becomes 19, while negative
    // values pass through.
    if (x > scr_glob.lx - 1)
        x = scr_glob.lx - 1;
    if (y > scr_glob.ly - 1)
        y = scr_glob.ly - 1;
    platConSetCursor(x, y);
}

int _scrOsRdReg(uint8_t *buf, int x, int y, int lx, int ly)
{
    platConCellTy *cells = cellArray(lx, ly);
    if (!cells)
        return SCR_E_READ;
    // Right and bottom are inclusive: x = 3, lx = 2 gives columns 3 to 4.
    platConRectTy r = {(int16_t)x, (int16_t)y, (int16_t)(x + lx - 1), (int16_t)(y + ly - 1)};
    int res = platConReadCells(cells, lx, ly, &r);
    if (res == 0) {
        int n = lx * ly;
        // Console cells come row after row; they are split into a character plane and, n bytes
        // later, an attribute plane, the layout the shadow planes use.
        for (int i = 0; i < n; i++) {
            buf[i] = (uint8_t)cells[i].ch;
            buf[n + i] = (uint8_t)cells[i].attr;
        }
    }
    _memFree(cells);
    return res == 0 ? 0 : SCR_E_READ;
}

int _scrOsWrReg(const uint8_t *buf, int x, int y, int lx, int ly)
{
    platConCellTy *cells = cellArray(lx, ly);
    if (!cells)
        return SCR_E_WRITE;
    int n = lx * ly;
    // The reverse of the read: byte i and byte n + i together form cell i.
    for (int i = 0; i < n; i++)
        cells[i] = {buf[i], buf[n + i]};
    platConRectTy r = {(int16_t)x, (int16_t)y, (int16_t)(x + lx - 1), (int16_t)(y + ly - 1)};
    int res = platConWriteCells(cells, lx, ly, &r);
    _memFree(cells);
    return res == 0 ? 0 : SCR_E_WRITE;
}
