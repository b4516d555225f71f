/* The buffered console screen: cells, cursor, attribute switches, one block flush. */
#include "console/tio/con.h"

#include "platform/plat_con.h"
#include "runtime/mem/mem.h"
#include "runtime/str/pr.h"

namespace {

// FL_REVERSED is set while conAttrReverse has swapped the attribute's nibbles; FL_CHANGED is set
// while cells differ from what conFlush last wrote.
enum { FL_REVERSED = 0x1, FL_CHANGED = 0x2 };

struct ConState {
    // Eight bits each, which is why conInit caps the size at 255.
    uint8_t w, h;               // 0: not started
    uint8_t x, y;
    uint16_t attr;
    uint16_t flags;
    intptr_t handle;
    // Allocated by conInit; cell() refuses every position while it is not yet set.
    platConCellTy *cells;       // w * h, row after row
};
ConState con_st_;

bool started(void) { return con_st_.w != 0; }

// The cell (x, y), or NULL off the screen or before the start.
platConCellTy *cell(int x, int y)
{
    if (!started() || x < 0 || y < 0 || x >= con_st_.w || y >= con_st_.h)
        return nullptr;
    return &con_st_.cells[y * con_st_.w + x];
}

void set(int x, int y, int ch, int attr)
{
    platConCellTy *c = cell(x, y);
    // An unchanged cell leaves FL_CHANGED alone, so rewriting the same character and attribute
    // costs no flush.
    if (!c || (c->ch == (uint8_t)ch && c->attr == (uint16_t)attr))
        return;
    c->ch = (uint8_t)ch;
    c->attr = (uint16_t)attr;
    con_st_.flags |= FL_CHANGED;
}

// Swaps foreground and background in the low byte and keeps the high byte: 0x9E becomes 0xE9.
uint16_t swapNibbles(uint16_t a) { return (uint16_t)((a & 0xFF00) | (a & 0x0F) << 4 | (a & 0xF0) >> 4); }

int putCh(void *, int c)
{
    c &= 0xFF;
    // A line feed moves down to column 0, a carriage return only to column 0; y is not bounded
    // here, and set drops the cells below the screen.
    if (c == 10) {
        con_st_.y++;
        con_st_.x = 0;
    } else if (c == 13) {
        con_st_.x = 0;
    } else {
        // An off-screen character is dropped by set, but the cursor still moves on.
        conWrChXY(con_st_.x, con_st_.y, c);
        con_st_.x++;
    }
    // The console cursor follows after every character, so each printed character shows up as one
    // cursor move.
    platConSetCursor(con_st_.x, con_st_.y);
    return 0;
}

} // namespace

void conInit(void)
{
    // Already started, no console, or (below) a failed allocation leave w at 0, so the next call
    // tries again.
    if (started() || (!platConIsOpen() && platConOpen() != 0))
        return;
    int w, h;
    platConSize(&w, &h);
    w = w > 255 ? 255 : w;
    h = h > 255 ? 255 : h;
    platConCellTy *cells = (platConCellTy *)_memAlloc(sizeof(platConCellTy) * (size_t)w * (size_t)h);
    if (!cells)
        return;
    // Blank cells: the first flush shows no stray bytes.
    for (int i = 0; i < w * h; i++)
        cells[i] = {' ', 7};
    con_st_.cells = cells;
    con_st_.handle = 1;
    con_st_.w = (uint8_t)w;
    con_st_.h = (uint8_t)h;
    con_st_.attr = 7;
}

int conX(void) { return con_st_.x; }
int conY(void) { return con_st_.y; }
int conLX(void) { return con_st_.w; }
int conLY(void) { return con_st_.h; }

void conGoXY(int x, int y)
{
    // Starts the buffer if needed; the stored position is cut to eight bits.
    conInit();
    platConSetCursor(x, y);
    con_st_.x = (uint8_t)x;
    con_st_.y = (uint8_t)y;
}

void conClr(void)
{
    if (!started())
        return;
    // Blanks take the current attribute, not 7.
    for (int i = 0; i < con_st_.w * con_st_.h; i++)
        con_st_.cells[i] = {' ', con_st_.attr};
    con_st_.flags |= FL_CHANGED;
    con_st_.x = con_st_.y = 0;
}

void conWrChXY(int x, int y, int ch) { set(x, y, ch, con_st_.attr); }
void conWrChXYAttr(int x, int y, int ch, int attr) { set(x, y, ch, attr); }

void conWrStrXY(int x, int y, const char *s)
{
    if (!s || !cell(x, y))
        return;
    // One linear index lets the string run on into the next row and stop at the screen's end:
    // "xyz" at (10, 2) on a 12-wide screen puts x and y at columns 10 and 11 and z at (0, 3).
    int i = y * con_st_.w + x, n = con_st_.w * con_st_.h;
    for (; *s && i < n; s++, i++)
        set(i % con_st_.w, i / con_st_.w, (uint8_t)*s, con_st_.attr);
}

void conClrEol(void)
{
    if (!cell(con_st_.x, con_st_.y))
        return;
    // Only from the cursor to the end of its row.
    for (int x = con_st_.x; x < con_st_.w; x++)
        con_st_.cells[con_st_.y * con_st_.w + x] = {' ', con_st_.attr};
    con_st_.flags |= FL_CHANGED;
}

int conPr(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = _prA(nullptr, putCh, fmt, PR_KIND_NO_CR, ap);
    va_end(ap);
    return r;
}

void conFlush(void)
{
    if (!started() || !(con_st_.flags & FL_CHANGED))
        return;
    // The whole screen is written at once, whatever cells changed.
    platConRectTy r = {0, 0, (int16_t)(con_st_.w - 1), (int16_t)(con_st_.h - 1)};
    platConWriteCells(con_st_.cells, con_st_.w, con_st_.h, &r);
    con_st_.flags &= ~FL_CHANGED;
}

int conAttr(void) { return con_st_.attr; }
void conSetAttr(int attr) { con_st_.attr = (uint16_t)attr; }

int conAttrXY(int x, int y)
{
    const platConCellTy *c = cell(x, y);
    return c ? c->attr : 0;
}

void conStandoutOn(void) { con_st_.attr |= 8; }
// Both aliases share conStandoutOn's body.
void conAttrBright(void) __attribute__((alias("conStandoutOn")));
void conUnderlineOn(void) __attribute__((alias("conStandoutOn")));
void conStandoutOff(void) { con_st_.attr &= (uint16_t)~8; }

void conAttrReverse(void)
{
    con_st_.flags ^= FL_REVERSED;
    con_st_.attr = swapNibbles(con_st_.attr);
}

void conAttrNormal(void)
{
    // The swap is undone only when FL_REVERSED says the attribute is reversed.
    if (con_st_.flags & FL_REVERSED) {
        con_st_.attr = swapNibbles(con_st_.attr);
        con_st_.flags &= ~FL_REVERSED;
    }
    // Clears bits 3 and 7: a reversed 0x9E is swapped back to 0x9E and becomes 0x16.
    con_st_.attr &= 0xff77;
}
void conUnderlineOff(void) __attribute__((alias("conAttrNormal")));

void conHideCurs(void)
{
    int size, visible;
    // Only the size is kept; the visibility read is not used.
    platConCursorInfo(&size, &visible);
    platConSetCursorInfo(size, 0);
}

void conShowCurs(void)
{
    int size, visible;
    platConCursorInfo(&size, &visible);
    platConSetCursorInfo(size, 1);
}
