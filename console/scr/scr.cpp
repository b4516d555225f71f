/* The shadow text screen: drawing into the planes, scrolling, saved rectangles and
   the flush that writes the changed rows to the console. */
#include "console/scr/scr.h"

#include "console/mou/mou.h"
#include "platform/plat_clock.h"
#include "platform/plat_con.h"
#include "platform/plat_proc.h"
#include "runtime/mem/mem.h"
#include "runtime/str/pr.h"

#include <stdio.h>
#include <string.h>

// Holds the screen size, cursor, current attribute, state bits and the three cell blocks that
// every function here shares.
scrGlobTy scr_glob;
// Set to scrShowAll by scrInit and back to null by scrExit.
int (*scrFlushFnc)(void);

namespace {

// Logical colour number to attribute; entry n holds n at load.
struct ColorTbl {
    uint8_t e[128];
    // The constexpr constructor fills the table at load, so scrColorEl(n) returns n until
    // scrSetColorEl or scrSetColorTbl changes it.
    constexpr ColorTbl() : e()
    {
        for (int i = 0; i < 128; i++)
            e[i] = (uint8_t)i;
    }
};
ColorTbl scr_colors;

// Ensures platAtExit is called only once, however often the screen is started and stopped.
bool scr_exit_registered;

bool started(void) { return (scr_glob.state & SCR_ST_STARTED) != 0; }

// Starts the screen when needed; 0 or its error.
int ensure(void) { return started() ? 0 : scrInit(); }

int cellCount(void) { return scr_glob.lx * scr_glob.ly; }

// Index of the cell (x, y) in a plane, or -1 off the screen.
int cellAt(int x, int y)
{
    // The planes are row-major; on an 80-column screen, (5, 2) is cell 2 * 80 + 5 = 165.
    if (x < 0 || y < 0 || x >= scr_glob.lx || y >= scr_glob.ly)
        return -1;
    return y * scr_glob.lx + x;
}

// A cell block holds the character plane followed by the attribute plane, each cellCount() bytes
// long.
uint8_t *chars(void) { return scr_glob.cells; }
uint8_t *attrs(void) { return scr_glob.cells + cellCount(); }

// Stores the character with the current attribute; i must already be a valid index.
void put(int i, int c)
{
    chars()[i] = (uint8_t)c;
    attrs()[i] = scr_glob.attr;
}

// The cell at the cursor, when it is on the screen.
void putAtCursor(int c)
{
    int i = cellAt(scr_glob.x, scr_glob.y);
    if (i >= 0)
        put(i, c);
}

// Past the last row: the last row, the screen one line up.
void scrollIfBelow(void)
{
    // y can pass the last row after a newline or a wrap. It is pulled back to the last row and the
    // whole screen moves up one line.
    if (scr_glob.y >= scr_glob.ly) {
        scr_glob.y = (uint8_t)(scr_glob.ly - 1);
        scrScrollUp(0, 0, scr_glob.lx, scr_glob.ly, 1);
    }
}

// 8, 10, 13 and the plain characters at the cursor.
void handleCh(int c)
{
    // Only the low byte counts. Backspace moves left and blanks the character there, keeping its
    // attribute, and does nothing at column 0. 10 moves to column 0 of the next row, and 13 moves
    // only to column 0. Any other character is stored and the cursor advances, wrapping at lx. y
    // may end past the last row; callers do the scrolling.
    c &= 0xFF;
    switch (c) {
    case 8:
        if (scr_glob.x > 0) {
            scr_glob.x--;
            int i = cellAt(scr_glob.x, scr_glob.y);
            if (i >= 0)
                chars()[i] = ' ';
        }
        break;
    case 10:
        scr_glob.y++;
        scr_glob.x = 0;
        break;
    case 13:
        scr_glob.x = 0;
        break;
    default:
        putAtCursor(c);
        scr_glob.x++;
        if (scr_glob.x >= scr_glob.lx) {
            scr_glob.x = 0;
            scr_glob.y++;
        }
        break;
    }
}

// Clips a rectangle to the screen; false when nothing is left.
bool clip(int &x, int &y, int &lx, int &ly)
{
    // Negative origins shrink the size: x = -2, lx = 5 becomes x = 0, lx = 3. On an 80-column
    // screen, x = 78, lx = 5 becomes lx = 2.
    if (x < 0) { lx += x; x = 0; }
    if (y < 0) { ly += y; y = 0; }
    if (x + lx > scr_glob.lx) lx = scr_glob.lx - x;
    if (y + ly > scr_glob.ly) ly = scr_glob.ly - y;
    return lx > 0 && ly > 0;
}

void copyRow(int to, int from, int x, int lx)
{
    // Moves lx cells of both planes, in the same columns, from row from to row to.
    int w = scr_glob.lx;
    memmove(chars() + to * w + x, chars() + from * w + x, (size_t)lx);
    memmove(attrs() + to * w + x, attrs() + from * w + x, (size_t)lx);
}

void freeBlocks(void)
{
    memFreeP(&scr_glob.cells);
    memFreeP(&scr_glob.shown);
    memFreeP(&scr_glob.saved);
}

} // namespace

/* ---------------------------------------------------------------- start and stop */

int scrInit(void)
{
    // A second call while the screen is started does nothing and returns 0.
    if (started())
        return 0;
    scr_glob.state = 0;
    int r = _scrOsInit();
    if (r != 0)
        return r;
    // The size at start is kept, because the saved copy is read and written back with these
    // dimensions.
    scr_glob.savedLx = scr_glob.lx;
    scr_glob.savedLy = scr_glob.ly;
    scr_glob.attr = 7;
    scr_glob.n = (uint16_t)cellCount();
    scr_glob.fill = ' ';
    // Each block holds both planes plus 2 * savedLx bytes; cells and shown are both allocated
    // cleared.
    size_t size = 2 * (size_t)scr_glob.n + 2 * (size_t)scr_glob.savedLx;
    scr_glob.cells = (uint8_t *)memAllocClr(size);
    scr_glob.shown = (uint8_t *)memAllocClr(size);
    // Both working blocks are required; freeBlocks releases whichever one was allocated.
    if (!scr_glob.cells || !scr_glob.shown) {
        freeBlocks();
        return SCR_E_NO_MEM;
    }
    // Unless SCR_OPT_NO_SAVE is set, the console's contents at start are read into saved for
    // scrExit to put back. If that allocation fails, starting goes on without a saved copy.
    if (!(scr_glob.opt & SCR_OPT_NO_SAVE)) {
        scr_glob.saved = (uint8_t *)memAllocClr(size);
        if (scr_glob.saved)
            _scrOsRdReg(scr_glob.saved, 0, 0, scr_glob.savedLx, scr_glob.savedLy);
    }
    _scrOsGetX();
    _scrOsGetY();
    // savedX and savedY take the cursor as it stands after the two reads.
    scr_glob.savedX = scr_glob.x;
    scr_glob.savedY = scr_glob.y;
    scr_glob.state |= SCR_ST_STARTED | SCR_ST_CURS_SHOWN;
    scrFlushFnc = scrShowAll;
    if (!scr_exit_registered) {
        platAtExit(scrExit);
        scr_exit_registered = true;
    }
    return 0;
}

void scrExit(void)
{
    if (!started())
        return;
    // Attribute 7 and the normal, shown cursor are restored before anything is written.
    scr_glob.attr = 7;
    scrSetNormCurs();
    scrShowCurs();
    // Without a saved copy the screen is left as drawn: character 0xDB goes to the bottom-right
    // cell and the planes are flushed while they still exist.
    if (!scr_glob.saved) {
        scrGoXY(scr_glob.lx - 1, scr_glob.ly - 1);
        scrWrCh(0xDB);
        scrShowAll();
    }
    memFreeP(&scr_glob.cells);
    memFreeP(&scr_glob.shown);
    if (scr_glob.saved) {
        // The saved contents go back at their start-time size, and the cursor goes to column 0 of
        // the start row.
        _scrOsWrReg(scr_glob.saved, 0, 0, scr_glob.savedLx, scr_glob.savedLy);
        memFreeP(&scr_glob.saved);
        platConSetCursor(0, scr_glob.savedY);
    }
    scrFlushFnc = nullptr;
    // Clearing the state makes started() false, so the next scrInit allocates again.
    scr_glob.state = 0;
    scr_glob.handle = 0;
    platConClose();
}

int scrLX(void) { return scr_glob.lx; }

// Starts the screen if needed and returns 25 when that fails; scrLX does not start it.
int scrLY(void) { return ensure() == 0 ? scr_glob.ly : 25; }

int scrX(void) { return scr_glob.x; }
int scrY(void) { return scr_glob.y; }

/* ---------------------------------------------------------------- cursor */

void scrGoXY(int x, int y)
{
    // Coordinates are cut to 8 bits without checks. scrGoLft at column 0 stores 255, which cellAt
    // treats as off any screen narrower than 256 columns, so writes there are dropped.
    scr_glob.x = (uint8_t)x;
    scr_glob.y = (uint8_t)y;
}

void _scrGoDXY(int dx, int dy) { scrGoXY(scr_glob.x + dx, scr_glob.y + dy); }
void scrGoHome(void) { scrGoXY(0, 0); }
void scrGoLft(void) { _scrGoDXY(-1, 0); }
void scrGoRt(void) { _scrGoDXY(1, 0); }
void scrGoUp(void) { _scrGoDXY(0, -1); }
void scrGoDn(void) { _scrGoDXY(0, 1); }

int scrHideCurs(void)
{
    // Returns the cursor state bits as they were before the call.
    int before = scr_glob.state & SCR_ST_CURS;
    int size, visible;
    platConCursorInfo(&size, &visible);
    if (visible)                        // hidden twice, the size before stays
        scr_glob.cursSize = (uint8_t)size;
    // Size 100 with visibility 0 hides the cursor.
    platConSetCursorInfo(100, 0);
    scr_glob.state &= ~SCR_ST_CURS_SHOWN;
    return before;
}

int scrShowCurs(void)
{
    int before = scr_glob.state & SCR_ST_CURS;
    int size, visible;
    platConCursorInfo(&size, &visible);
    // Shows the cursor with the size kept by scrHideCurs or _scrSetCurs, or with the current size
    // when none was kept.
    if (!visible)
        platConSetCursorInfo(scr_glob.cursSize ? scr_glob.cursSize : size, 1);
    scr_glob.state |= SCR_ST_CURS_SHOWN;
    return before;
}

int _scrSetCurs(int fatBit)
{
    // Returns the previous fat bit.
    int before = scr_glob.state & SCR_ST_FAT_CURS;
    int size, visible;
    platConCursorInfo(&size, &visible);
    // The size is 50 for the fat cursor and 20 otherwise. Visibility is kept, and the size is
    // remembered for scrShowCurs.
    size = fatBit ? 50 : 20;
    platConSetCursorInfo(size, visible);
    scr_glob.cursSize = (uint8_t)size;
    scr_glob.state = (uint16_t)((scr_glob.state & ~SCR_ST_FAT_CURS) | (fatBit ? SCR_ST_FAT_CURS : 0));
    return before;
}

int scrSetNormCurs(void) { return _scrSetCurs(0); }
int scrSetFatCurs(void) { return _scrSetCurs(SCR_ST_FAT_CURS); }
int scrCursState(void) { return scr_glob.state & SCR_ST_CURS; }

/* ---------------------------------------------------------------- colours */

int scrColor(void) { return scr_glob.attr; }
void scrSetColor(int attr) { scr_glob.attr = (uint8_t)attr; }

void scrSetFgColor(int c)
{
    // Bits 0-2 hold the foreground, bit 3 the brightness and bits 4-6 the background. Bit 3 of c
    // sets brightness, but a clear bit 3 does not remove it: with attribute 0x70 and c = 9, the
    // result is 0x79.
    scr_glob.attr = (uint8_t)((scr_glob.attr & ~7) | (c & 7));
    if (c & 8)
        scrSetBrColor(c);
}

// Only the low three bits of c are used; bits 3 and 7 of the attribute stay as they were.
void scrSetBgColor(int c) { scr_glob.attr = (uint8_t)((scr_glob.attr & ~0x70) | (c & 7) << 4); }
void scrSetBrColor(int c) { scr_glob.attr = (uint8_t)((scr_glob.attr & ~8) | (c & 8)); }

// Entries outside 0-127 read as 1.
int scrColorEl(int n) { return (unsigned)n < 128 ? scr_colors.e[n] : 1; }

void scrSetColorEl(int n, int attr)
{
    if ((unsigned)n < 128)
        scr_colors.e[n] = (uint8_t)attr;
}

void scrSetColorNum(int n)
{
    if ((unsigned)n < 128)
        scr_glob.attr = scr_colors.e[n];
}

void scrSetColorTbl(const uint8_t *pairs)
{
    // pairs is a list of (entry, attribute) byte pairs ended by 0xFF in either byte. Entries of
    // 128 or more are skipped, and a NULL list changes nothing.
    for (; pairs && pairs[0] != 0xFF && pairs[1] != 0xFF; pairs += 2)
        if (pairs[0] < 128)
            scr_colors.e[pairs[0]] = pairs[1];
}

int scrBlink(void) { return (scr_glob.state & SCR_ST_BLINK) != 0; }

/* ---------------------------------------------------------------- writing at the cursor */

int scrWrCh(int c)
{
    // Returns the start error, if any; a newline on the last row scrolls the screen at once.
    int r = ensure();
    if (r != 0)
        return r;
    handleCh(c);
    scrollIfBelow();
    return 0;
}

// This is the output callback for _prA. Its context argument is unused and failures are not
// reported. It scrolls before handling c, so after a newline on the last row the screen moves only
// when the next character arrives.
int _scrPutCh(void *, int c)
{
    if (ensure() != 0)
        return 0;
    scrollIfBelow();
    handleCh(c);
    return 0;
}

int _scrWrStrN(const char *s, int n)
{
    int r = ensure();
    if (r != 0)
        return r;
    int x = scr_glob.x, lx = scr_glob.lx;
    if (!s || n <= 0 || x >= lx - 1)
        return 0;
    // Writes never reach the last column and do not wrap. With lx 80, x 75 and n 10, n becomes 4,
    // filling columns 75-78 and leaving x at 79; at x 79 nothing is written.
    if (x + n >= lx)
        n = lx - x - 1;
    int i = cellAt(x, scr_glob.y);
    // When the cursor row is off the screen nothing is stored, yet x still advances.
    for (int k = 0; k < n && i >= 0; k++)
        put(i + k, (uint8_t)s[k]);
    scr_glob.x = (uint8_t)(x + n);
    scrollIfBelow();
    return n;
}

int scrWrStr(const char *s)
{
    // Flushes after writing; a negative result is returned without flushing.
    int n = _scrWrStrN(s, s ? (int)strlen(s) : 0);
    if (n < 0)
        return n;
    scrShowAll();
    return n;
}

void scrWrStrN(const char *s, int n)
{
    if (ensure() != 0)
        return;
    int c = scr_glob.x;
    // k is the length of s, at most n. After s is written, the field from the starting column is
    // padded with spaces up to column c + n - 1, never past lx - 2. With x 10, n 5 and "ab",
    // columns 10-11 get "ab", columns 12-14 get spaces, and x ends at 15.
    int k = s ? (int)strnlen(s, n > 0 ? (size_t)n : 0) : 0;
    if (k > 0)
        _scrWrStrN(s, k);
    int end = c + n - 1 < scr_glob.lx - 2 ? c + n - 1 : scr_glob.lx - 2;
    while (scr_glob.x <= end) {
        putAtCursor(' ');
        scr_glob.x++;
    }
}

int scrPrA(const char *fmt, va_list args)
{
    // Characters go one by one through _scrPutCh; nothing is flushed and the result is always 0.
    _prA(nullptr, _scrPutCh, fmt, PR_KIND_NO_CR, args);
    return 0;
}

int scrPr(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    scrPrA(fmt, ap);
    va_end(ap);
    return 0;
}

/* ---------------------------------------------------------------- writing at a position */

void scrWrChXY(int x, int y, int c)
{
    // Does not start the screen; off-screen cells are ignored.
    int i = cellAt(x, y);
    if (i >= 0)
        put(i, c);
}

void scrWrStrXY(int x, int y, const char *s)
{
    int i = cellAt(x, y);
    if (i < 0 || !s)
        return;
    // The planes are linear, so text runs on into the next row and stops at the last cell. On an
    // 80-column screen, "abcd" at (78, 0) puts "ab" at the end of row 0 and "cd" at the start of
    // row 1.
    for (int n = cellCount(); *s && i < n; s++, i++)
        put(i, (uint8_t)*s);
}

void scrWrStrNXY(int x, int y, const char *s, int n)
{
    int k = s ? (int)strnlen(s, n > 0 ? (size_t)n : 0) : 0;
    // Uses the same field rule as scrWrStrN, but writes at (x, y) and does not move the cursor.
    int end = x + n - 1 < scr_glob.lx - 2 ? x + n - 1 : scr_glob.lx - 2;
    for (int col = x; col <= end; col++) {
        int i = cellAt(col, y);
        if (i >= 0)
            put(i, col - x < k ? (uint8_t)s[col - x] : ' ');
    }
}

void scrWrTxtXY(int x, int y, const char **lines)
{
    // Writes consecutive rows until a null entry, then flushes.
    for (int i = 0; lines && lines[i]; i++)
        scrWrStrXY(x, y + i, lines[i]);
    scrShowAll();
}

void scrChgColorXY(int n, int x, int y, int attr)
{
    int i = cellAt(x, y);
    if (i < 0)
        return;
    // The n attributes run on into the following rows and stop at the last cell; the characters
    // are unchanged.
    for (int end = cellCount(); n > 0 && i < end; n--, i++)
        attrs()[i] = (uint8_t)attr;
}

void scrFillXY(int x, int y, int lx, int ly, int c)
{
    // Does nothing before the screen is started; the clipped area gets c and the current
    // attribute.
    if (!started() || !clip(x, y, lx, ly))
        return;
    for (int r = y; r < y + ly; r++) {
        memset(chars() + r * scr_glob.lx + x, (uint8_t)c, (size_t)lx);
        memset(attrs() + r * scr_glob.lx + x, scr_glob.attr, (size_t)lx);
    }
}

int scrClr(void)
{
    int r = ensure();
    if (r != 0)
        return r;
    // Fills both planes with fill and attr, moves the cursor home, then flushes and returns the
    // flush result.
    memset(chars(), scr_glob.fill, (size_t)cellCount());
    memset(attrs(), scr_glob.attr, (size_t)cellCount());
    scr_glob.x = scr_glob.y = 0;
    return scrShowAll();
}

int scrClrLn(void)
{
    int i = cellAt(scr_glob.x, scr_glob.y);
    if (!started() || i < 0)
        return 0;
    // Clears from the cursor to the end of the row. Zeroing the shown characters makes these cells
    // differ from their spaces, so the next flush writes them.
    int len = scr_glob.lx - scr_glob.x;
    memset(chars() + i, ' ', (size_t)len);
    memset(attrs() + i, scr_glob.attr, (size_t)len);
    memset(scr_glob.shown + i, 0, (size_t)len);
    return 0;
}

/* ---------------------------------------------------------------- reading, saved rectangles */

int scrRdChColor(void) { return scrRdChColorXY(scr_glob.x, scr_glob.y); }

int scrRdChColorXY(int x, int y)
{
    int i = started() ? cellAt(x, y) : -1;
    // The character is in the low byte and the attribute in the next byte; the result is 0 off the
    // screen or before start.
    return i < 0 ? 0 : chars()[i] | attrs()[i] << 8;
}

// The region is two planes of lx * ly bytes after the header, so a 10 x 2 region takes 40 +
// SCR_REG_HDR bytes.
int scrRegLen(int lx, int ly) { return 2 * lx * ly + SCR_REG_HDR; }

scrRegTy *scrRdReg(void *buf, int x, int y, int lx, int ly)
{
    // A negative size makes an empty region.
    if (lx < 0 || ly < 0)
        lx = ly = 0;
    int len = scrRegLen(lx, ly);
    // With buf null the region is allocated here; otherwise buf must hold scrRegLen(lx, ly) bytes.
    scrRegTy *reg = (scrRegTy *)(buf ? buf : _memAlloc((size_t)len));
    if (!reg)
        return nullptr;
    reg->kind = SCR_REG_KIND;
    reg->lx = (int16_t)lx;
    reg->ly = (int16_t)ly;
    reg->len = (uint32_t)len;
    // Characters come first and attributes lx * ly bytes later. Cells off the screen, or all cells
    // before start, are stored as 0.
    uint8_t *ch = reg->data, *at = reg->data + lx * ly;
    for (int r = 0; r < ly; r++)
        for (int c = 0; c < lx; c++) {
            int i = started() ? cellAt(x + c, y + r) : -1;
            ch[r * lx + c] = i < 0 ? 0 : chars()[i];
            at[r * lx + c] = i < 0 ? 0 : attrs()[i];
        }
    return reg;
}

void scrWrReg(const scrRegTy *reg, int x, int y)
{
    // Cells falling off the screen are skipped, and nothing is flushed.
    if (!reg || !started())
        return;
    int lx = reg->lx, ly = reg->ly;
    if (lx <= 0 || ly <= 0)
        return;
    const uint8_t *ch = reg->data, *at = reg->data + lx * ly;
    for (int r = 0; r < ly; r++)
        for (int c = 0; c < lx; c++) {
            int i = cellAt(x + c, y + r);
            if (i >= 0) {
                chars()[i] = ch[r * lx + c];
                attrs()[i] = at[r * lx + c];
            }
        }
}

/* ---------------------------------------------------------------- scrolling */

void scrScrollUp(int x, int y, int lx, int ly, int n)
{
    if (!started() || !clip(x, y, lx, ly))
        return;
    // An n that is 0, negative or larger than the region clears the whole region.
    if (n <= 0 || n > ly)
        n = ly;
    // Rows move top-down, each taking the row n below it, and the screen is flushed after every
    // row. For a 10-row region and n = 3, rows 0-6 take rows 3-9 and rows 7-9 get the fill
    // character.
    for (int r = y; r < y + ly - n; r++) {
        copyRow(r, r + n, x, lx);
        scrShowAll();
    }
    scrFillXY(x, y + ly - n, lx, n, scr_glob.fill);
}

void scrScrollDn(int x, int y, int lx, int ly, int n)
{
    if (!started() || !clip(x, y, lx, ly))
        return;
    if (n <= 0 || n > ly)
        n = ly;
    // Rows move bottom-up, so each source row is copied before it is overwritten.
    for (int r = y + ly - 1; r >= y + n; r--) {
        copyRow(r, r - n, x, lx);
        scrShowAll();
    }
    scrFillXY(x, y, lx, n, scr_glob.fill);
}

void scrScroll(int x, int y, int lx, int ly, int n)
{
    // A negative n scrolls down by -n.
    if (n < 0)
        scrScrollDn(x, y, lx, ly, -n);
    else
        scrScrollUp(x, y, lx, ly, n);
}

/* ---------------------------------------------------------------- flushing */

int scrShowAll(void)
{
    if (!started())
        return 0;
    int w = scr_glob.lx, h = scr_glob.ly, n = cellCount();
    const uint8_t *ch = chars(), *at = attrs();
    const uint8_t *sch = scr_glob.shown, *sat = scr_glob.shown + n;
    bool any = false;
    int wasShown = 0, top = h, bottom = -1;
    uint16_t wide[256];
    for (int y = 0; y < h; y++) {
        int row = y * w, c = 0;
        // Rows equal in both planes are skipped. In a changed row, the equal cells at its start
        // are skipped as well, and the write runs from the first differing column to the end of
        // the row. The inner loop ends because the row differs somewhere.
        if (memcmp(ch + row, sch + row, (size_t)w) == 0 && memcmp(at + row, sat + row, (size_t)w) == 0)
            continue;
        while (ch[row + c] == sch[row + c] && at[row + c] == sat[row + c])
            c++;
        if (!any) {
            any = true;
            // The mouse is hidden once, before the first write, and shown again only if it was
            // visible.
            wasShown = mouHide();
        }
        top = top < y ? top : y;
        bottom = y;
        int len = w - c;
        // Attributes are widened to 16 bits for platConWriteAttrs.
        for (int i = 0; i < len; i++)
            wide[i] = at[row + c + i];
        if (platConWriteChars((const char *)ch + row + c, len, c, y) < 0 ||
            platConWriteAttrs(wide, len, c, y) < 0) {
            // After a failed write shown is left unchanged, so the next flush retries every
            // changed row.
            if (wasShown)
                mouShow();
            return SCR_E_WRITE;
        }
    }
    // The console cursor follows the logical cursor even when nothing changed.
    _scrOsGoXY(scr_glob.x, scr_glob.y);
    if (any) {
        if (wasShown)
            mouShow();
        // The rows between the first and the last written; the others are equal.
        size_t from = (size_t)top * w, len = (size_t)(bottom - top + 1) * w;
        memcpy(scr_glob.shown + from, ch + from, len);
        memcpy(scr_glob.shown + n + from, at + from, len);
    }
    return 0;
}

void scrReDraw(void)
{
    // Zeroing the shown characters makes every cell with a nonzero character differ, so the next
    // scrShowAll rewrites those cells.
    if (started())
        memset(scr_glob.shown, 0, (size_t)cellCount());
}

/* ---------------------------------------------------------------- other */

int scrBeep(void)
{
    // Writes the bell character to stdout and returns printf's result.
    int r = printf("%c", 7);
    fflush(stdout);
    return r;
}

void Delay(int ms)
{
    // Zero or negative delays return at once.
    if (ms > 0)
        platClockSleep((uint32_t)ms);
}

/* ---------------------------------------------------------------- the driver record */

cioWrTy cio_scr_wr = {
    0x7ffe, CIO_HANDLE_CON_OUT,
    scrInit, scrWrCh, scrWrStr, scrPr, scrPrA, scrShowAll, scrX, scrY, scrLX, scrLY, scrGoXY,
    (void (*)(void))scrClr, (void (*)(void))scrClrLn, scrShowAll, scrExit, scrWrChXY, scrWrStrXY,
    scrColor, scrSetColor, scrSetFgColor, scrSetBgColor, scrChgColorXY, scrRdChColor,
    scrHideCurs, scrShowCurs, scrSetNormCurs, scrSetFatCurs, scrRegLen,
    (void *(*)(void *, int, int, int, int))scrRdReg, (void (*)(const void *, int, int))scrWrReg,
    scrFillXY, scrScroll,
};
