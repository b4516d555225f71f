/* The console's core: the screen buffer and its operations, the input queue, the
   conio bytes, control events and the choice of back end. */
#include "platform/plat_con_internal.h"
#include "platform/plat_clock.h"

#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

// The one console state shared by every function below and by the back ends; its cells, cursor,
// modes, input ring and dirty rows are only meaningful while open is set.
platConState con_st;

namespace {

// Which back end platConOpen tries: the script choice and the terminal choice fail outright if
// their back end cannot open, and the default choice falls back to the memory screen.
enum Choice { CHOOSE_DEFAULT, CHOOSE_SCRIPT, CHOOSE_TERM };

Choice con_choice = CHOOSE_DEFAULT;
int script_w = 80, script_h = 25;
const platConBackTy *con_back;

constexpr int kMaxHandlers = 64;
platConCtrlFnTy con_handlers[kMaxHandlers];
// Volatile because the list is read from handleCtrl, which runs from the SIGINT handler.
volatile int con_nHandlers;

// The input ring grows by doubling from 64 records up to this cap, and a full ring at the cap
// drops new records.
constexpr int kQueueMax = 65536;

platConIntFnTy con_int_fn;

// ---- the call log and injected failures ----

bool log_on;
std::string log_text;
uint32_t fail_mask;
// Only groups whose bit is in fail_mask fail, and a count of 0 turns all injected failures off.
int fail_left;                      // calls still to fail; < 0: all

// True when a call of group g is to fail (and counts it).
bool failing(uint32_t g)
{
    // For example, with n = 2 the first call drops fail_left to 1 and fails, the second drops it
    // to 0, clears the mask and fails, and the third succeeds.
    if (!(fail_mask & g) || fail_left == 0)
        return false;
    if (fail_left > 0 && --fail_left == 0)
        fail_mask = 0;
    return true;
}

void logLine(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void logLine(const char *fmt, ...)
{
    if (!log_on)
        return;
    char buf[128];
    va_list ap;
    va_start(ap, fmt);
    // Lines longer than the 127 characters of buf are cut short.
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    log_text += buf;
    log_text += '\n';
}

// A line with the text of a write: its name and place, then the bytes quoted.
void logText(const char *what, const char *s, int n)
{
    if (!log_on)
        return;
    log_text += what;
    log_text += " \"";
    for (int i = 0; i < n; i++) {
        uint8_t c = (uint8_t)s[i];
        // Control bytes, the quote and the backslash are written as \xHH so the quoting stays
        // readable; bytes of 128 and above are copied as they are.
        if (c < 32 || c == '"' || c == '\\') {
            char e[8];
            snprintf(e, sizeof e, "\\x%02X", c);
            log_text += e;
        } else {
            log_text += (char)c;
        }
    }
    log_text += "\"\n";
}

// ---- the memory screen: the scripted back end, and the headless one ----

// The scripted screen as a close left it: a console that outlives the process's
// hold on it.
platConCellTy *kept_cells;
int kept_w, kept_h, kept_cx, kept_cy;

void dropKept(void)
{
    free(kept_cells);
    kept_cells = nullptr;
}

int memOpen(void)
{
    // Called while open is still 0, so the size change queues no resize record.
    if (conSetSize(script_w, script_h) != 0)
        return -1;
    // A kept screen is restored only if it has the same size; either way it is then dropped, so it
    // serves one reopen at most.
    if (kept_cells && kept_w == script_w && kept_h == script_h) {
        memcpy(con_st.cells, kept_cells, sizeof(platConCellTy) * (size_t)kept_w * kept_h);
        con_st.cx = kept_cx;
        con_st.cy = kept_cy;
    }
    dropKept();
    return 0;
}

void memKeep(void)
{
    // If the copy cannot be allocated, nothing is kept and the next open starts blank.
    dropKept();
    size_t n = sizeof(platConCellTy) * (size_t)con_st.w * con_st.h;
    kept_cells = (platConCellTy *)malloc(n);
    if (!kept_cells)
        return;
    memcpy(kept_cells, con_st.cells, n);
    kept_w = con_st.w;
    kept_h = con_st.h;
    kept_cx = con_st.cx;
    kept_cy = con_st.cy;
}

// The fallback screen, always 80 x 25 and taking no notice of the script size.
int memHeadlessOpen(void) { return conSetSize(80, 25); }
void memNothing(void) {}
int memPump(int) { return 0; }

// The scripted device sends nothing; a wait for it passes on the virtual clock.
int scriptPump(int waitMs)
{
    // With a real clock the scripted pump returns at once instead of sleeping.
    if (waitMs > 0 && platClockIsVirtual())
        platClockSleep((uint32_t)waitMs);
    return 0;
}

// The fallback back end: no device, no output and no input, so a wait for input ends at once.
const platConBackTy con_back_memory = {"memory", memHeadlessOpen, memNothing, memNothing, memPump, memNothing};

void markRows(int top, int bottom)
{
    // The dirty range only widens here; platConOpen sets it empty by giving it a top of 1 and a
    // bottom of 0.
    if (top < con_st.dirtyTop)
        con_st.dirtyTop = top;
    if (bottom > con_st.dirtyBottom)
        con_st.dirtyBottom = bottom;
}

void present(void)
{
    if (con_back)
        con_back->present();
}

void ensureOpen(void)
{
    if (!con_st.open && platConOpen() != 0) {
        con_back = &con_back_memory;
        if (con_back->open() == 0)
            con_st.open = 1;
    }
}

platConCellTy *cellAt(int x, int y) { return &con_st.cells[y * con_st.w + x]; }

bool onScreen(int x, int y) { return x >= 0 && y >= 0 && x < con_st.w && y < con_st.h; }

void scrollUpOne(void)
{
    int w = con_st.w, h = con_st.h;
    // Moves rows 1 to h-1 up one row and blanks the last row in the current attribute, so the
    // whole screen is marked changed.
    memmove(con_st.cells, con_st.cells + w, sizeof(platConCellTy) * (size_t)w * (h - 1));
    for (int x = 0; x < w; x++)
        *cellAt(x, h - 1) = {' ', con_st.attr};
    markRows(0, h - 1);
}

void newLine(void)
{
    if (con_st.cy < con_st.h - 1)
        con_st.cy++;
    else
        scrollUpOne();
}

void putCell(uint8_t ch)
{
    *cellAt(con_st.cx, con_st.cy) = {ch, con_st.attr};
    markRows(con_st.cy, con_st.cy);
    // At the last column without wrap the cursor stays put, so the next character overwrites that
    // same cell.
    if (con_st.cx < con_st.w - 1) {
        con_st.cx++;
    } else if (con_st.outMode & PLAT_CON_OUT_WRAP) {
        con_st.cx = 0;
        newLine();
    }
}

void writeOne(uint8_t c)
{
    // In raw output mode control bytes are stored as ordinary characters.
    if (!(con_st.outMode & PLAT_CON_OUT_PROCESSED)) {
        putCell(c);
        return;
    }
    switch (c) {
    case 7:
        break;
    case 8:
        if (con_st.cx > 0)
            con_st.cx--;
        break;
    case 9:
        // Always writes at least one space, then stops at the next multiple of 8 or at the last
        // column; with wrap on, a tab from the last column moves to the next line.
        do
            putCell(' ');
        while (con_st.cx % 8 != 0 && con_st.cx < con_st.w - 1);
        break;
    case 10:
        // A line feed also returns to column 0, so "\n" behaves like CR LF.
        con_st.cx = 0;
        newLine();
        break;
    case 13:
        con_st.cx = 0;
        break;
    default:
        putCell(c);
        break;
    }
}

// Clips r to the screen; false when nothing is left.
bool clipToScreen(platConRectTy &r)
{
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    // Only the edges are clamped, so a rectangle lying wholly off screen ends up with left > right
    // or top > bottom and is reported empty.
    if (r.right >= con_st.w) r.right = (int16_t)(con_st.w - 1);
    if (r.bottom >= con_st.h) r.bottom = (int16_t)(con_st.h - 1);
    return r.left <= r.right && r.top <= r.bottom;
}

bool inRect(const platConRectTy &r, int x, int y)
{
    return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// ---- the input queue ----

bool queueGrow(void)
{
    if (con_st.qCap >= kQueueMax)
        return false;
    // The ring is unrolled in order into the new block: for example, a full 64-record ring with
    // head 60 copies slots 60 to 63, then 0 to 59, into places 0 to 63 of a 128-record block.
    int cap = con_st.qCap ? con_st.qCap * 2 : 64;
    platConInRecTy *q = (platConInRecTy *)malloc(sizeof(platConInRecTy) * (size_t)cap);
    if (!q)
        return false;
    for (int i = 0; i < con_st.qLen; i++)
        q[i] = con_st.q[(con_st.qHead + i) % con_st.qCap];
    free(con_st.q);
    con_st.q = q;
    con_st.qCap = cap;
    con_st.qHead = 0;
    return true;
}

// The modulus needs qCap > 0, which every caller has because it checks qLen or has already grown
// the ring.
platConInRecTy *queueAt(int i) { return &con_st.q[(con_st.qHead + i) % con_st.qCap]; }

void queuePop(void)
{
    con_st.qHead = (con_st.qHead + 1) % con_st.qCap;
    con_st.qLen--;
}

// Takes what the device has; waits up to ms when nothing is queued. False when no
// input can come any more and the queue is empty.
bool pumpInput(int ms)
{
    ensureOpen();
    // Queued records are enough, so the device is polled without waiting just to add whatever it
    // already has.
    if (con_st.qLen > 0) {
        con_back->pump(0);
        return true;
    }
    int more = con_back->pump(ms);
    // A back end that returns 0 with nothing queued means the input has ended, which stops the
    // loops in waitRecord, nextChar and platConGetch.
    return con_st.qLen > 0 || more;
}

// Waits for a record; false when none can come.
bool waitRecord(void)
{
    while (con_st.qLen == 0)
        if (!pumpInput(-1))
            return false;
    return true;
}

// ---- conio bytes ----

struct ExtKey {
    uint8_t scan;
    uint8_t normal, shift, ctrl, alt;   // second bytes; 0: the key gives nothing so
};

// The IBM PC extended codes of the keys without a character (and of Tab's forms).
const ExtKey kExtKeys[] = {
    {0x0F, 0x00, 0x0F, 0x94, 0xA5},     // Tab: the plain key has its character
    {0x3B, 0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x3C, 0x55, 0x5F, 0x69},
    {0x3D, 0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x40, 0x59, 0x63, 0x6D},
    {0x41, 0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x43, 0x5C, 0x66, 0x70}, {0x44, 0x44, 0x5D, 0x67, 0x71},
    {0x57, 0x85, 0x87, 0x89, 0x8B}, {0x58, 0x86, 0x88, 0x8A, 0x8C},
    {0x47, 0x47, 0x47, 0x77, 0x97}, {0x48, 0x48, 0x48, 0x8D, 0x98},
    {0x49, 0x49, 0x49, 0x84, 0x99}, {0x4B, 0x4B, 0x4B, 0x73, 0x9B},
    {0x4C, 0x4C, 0x4C, 0x8F, 0x00}, {0x4D, 0x4D, 0x4D, 0x74, 0x9D},
    {0x4F, 0x4F, 0x4F, 0x75, 0x9F}, {0x50, 0x50, 0x50, 0x91, 0xA0},
    {0x51, 0x51, 0x51, 0x76, 0xA1}, {0x52, 0x52, 0x52, 0x92, 0xA2},
    {0x53, 0x53, 0x53, 0x93, 0xA3},
};

const ExtKey *extKey(uint16_t scan)
{
    for (const ExtKey &e : kExtKeys)
        if (e.scan == scan)
            return &e;
    return nullptr;
}

// Shift, Ctrl, Alt and the lock keys give no conio bytes alone, and neither do the left and right
// variants at 0xA0 to 0xA5.
bool isModifierKey(uint16_t vk)
{
    return vk == PLAT_VK_SHIFT || vk == PLAT_VK_CONTROL || vk == PLAT_VK_MENU ||
           vk == PLAT_VK_CAPITAL || vk == PLAT_VK_NUMLOCK || vk == PLAT_VK_SCROLL ||
           (vk >= 0xA0 && vk <= 0xA5);
}

// Alt with a key of the main block: the key's scan code, shifted for the digit row.
int altCode(uint16_t scan)
{
    // The digit-row scan codes 0x02 to 0x0D get 0x76 added; the other main-block scan codes pass
    // through as they are, except 0x1D and 0x2A, which give nothing.
    if (scan >= 0x02 && scan <= 0x0D)   // 1 ... 0, -, =
        return scan + 0x76;
    if (scan == 0x01 || (scan >= 0x0E && scan <= 0x35 && scan != 0x1D && scan != 0x2A))
        return scan;
    return 0;
}

bool handleCtrl(uint32_t event)
{
    // The newest handler runs first, and the first one that returns true ends the search.
    for (int i = con_nHandlers - 1; i >= 0; i--)
        if (con_handlers[i] && con_handlers[i](event))
            return true;
    return false;
}

} // namespace

// The scripted back end: on close it keeps the screen for the next open, and it produces no input.
const platConBackTy con_back_script = {"script", memOpen, memKeep, memNothing, scriptPump, memNothing};

// ---- back end choice, open and close ----

int platConUseScript(int w, int h)
{
    // Every choice closes the open console first, so the new back end takes effect at the next
    // open.
    if (w <= 0 || h <= 0 || w > 1000 || h > 1000)
        return -1;
    platConClose();
    dropKept();
    con_choice = CHOOSE_SCRIPT;
    script_w = w;
    script_h = h;
    return 0;
}

int platConUseTerm(int inFd, int outFd)
{
    // Both descriptors are given or both are left negative; a mix is refused.
    if ((inFd < 0) != (outFd < 0))
        return -1;
    platConClose();
    con_choice = CHOOSE_TERM;
    conTermSetFds(inFd, outFd);
    return 0;
}

void platConUseDefault(void)
{
    platConClose();
    dropKept();
    con_choice = CHOOSE_DEFAULT;
    conTermSetFds(-1, -1);
}

int platConOpen(void)
{
    // The injected failure is checked before the already-open test, so it makes even a call on an
    // open console fail.
    if (failing(PLAT_CON_CALL_OPEN))
        return -1;
    if (con_st.open)
        return 0;
    con_st.cx = con_st.cy = 0;
    con_st.curSize = 25;
    con_st.curVisible = 1;
    con_st.attr = 7;
    // Mouse reports only for a program that asks for them: the terminal keeps its
    // own selection otherwise.
    con_st.inMode = PLAT_CON_IN_PROCESSED | PLAT_CON_IN_LINE | PLAT_CON_IN_ECHO;
    con_st.outMode = PLAT_CON_OUT_PROCESSED | PLAT_CON_OUT_WRAP;
    con_st.pend = -1;
    con_st.qHead = con_st.qLen = 0;
    // An empty dirty range, with top below bottom, while fullRedraw asks the back end to repaint
    // everything.
    con_st.dirtyTop = 1;
    con_st.dirtyBottom = 0;
    con_st.fullRedraw = 1;
    const platConBackTy *b = con_choice == CHOOSE_SCRIPT ? &con_back_script : &con_back_term;
    if (b->open() != 0) {
        // Only the default choice falls back to the memory screen; an explicit script or terminal
        // choice fails instead.
        if (con_choice != CHOOSE_DEFAULT)
            return -1;
        b = &con_back_memory;
        if (b->open() != 0)
            return -1;
    }
    con_back = b;
    con_st.open = 1;
    con_back->present();
    return 0;
}

void platConClose(void)
{
    if (!con_st.open)
        return;
    // The back end's close runs while cells and cursor are still valid, which lets the script back
    // end keep them.
    con_back->close();
    con_st.open = 0;
    con_back = nullptr;
    free(con_st.cells);
    con_st.cells = nullptr;
    con_st.w = con_st.h = 0;
    free(con_st.q);
    con_st.q = nullptr;
    con_st.qCap = con_st.qLen = con_st.qHead = 0;
}

int platConIsOpen(void) { return con_st.open; }

int conSetSize(int w, int h)
{
    if (w <= 0 || h <= 0)
        return -1;
    platConCellTy *cells = (platConCellTy *)malloc(sizeof(platConCellTy) * (size_t)w * h);
    if (!cells)
        return -1;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            cells[y * w + x] = x < con_st.w && y < con_st.h && con_st.cells ? *cellAt(x, y)
                                                                            : platConCellTy{' ', 7};
    free(con_st.cells);
    con_st.cells = cells;
    con_st.w = w;
    con_st.h = h;
    if (con_st.cx >= w) con_st.cx = w - 1;
    if (con_st.cy >= h) con_st.cy = h - 1;
    con_st.fullRedraw = 1;
    // A resize record is queued only for an open console whose input mode asks for window events.
    if (con_st.open && (con_st.inMode & PLAT_CON_IN_WINDOW)) {
        platConInRecTy r;
        memset(&r, 0, sizeof r);
        r.type = PLAT_CON_RESIZE;
        r.ev.size.x = (int16_t)w;
        r.ev.size.y = (int16_t)h;
        conPush(&r);
    }
    return 0;
}

// ---- modes, screen, cursor ----

uint32_t platConInMode(void)
{
    ensureOpen();
    return con_st.inMode;
}

void platConSetInMode(uint32_t mode)
{
    ensureOpen();
    // Only the low five mode bits are kept, and the back end is told at once so it can switch the
    // device over.
    con_st.inMode = mode & 0x1F;
    con_back->modes();
}

uint32_t platConOutMode(void)
{
    ensureOpen();
    return con_st.outMode;
}

void platConSetOutMode(uint32_t mode)
{
    ensureOpen();
    // Only the processed and wrap bits are kept; output needs nothing from the back end to switch.
    con_st.outMode = mode & 3;
}

void platConSize(int *w, int *h)
{
    ensureOpen();
    // A resize the device has reported but that has not been taken in yet is picked up before the
    // size is read.
    if (con_back->pump)
        con_back->pump(0);          // a pending size change
    if (w) *w = con_st.w;
    if (h) *h = con_st.h;
}

void platConCursor(int *x, int *y)
{
    ensureOpen();
    if (x) *x = con_st.cx;
    if (y) *y = con_st.cy;
}

int platConSetCursor(int x, int y)
{
    ensureOpen();
    // The call is logged before the failure and range checks, so refused calls show up in the log
    // too.
    logLine("goto %d,%d", x, y);
    if (failing(PLAT_CON_CALL_CURSOR) || !onScreen(x, y))
        return -1;
    con_st.cx = x;
    con_st.cy = y;
    present();
    return 0;
}

void platConCursorInfo(int *size, int *visible)
{
    ensureOpen();
    if (size) *size = con_st.curSize;
    if (visible) *visible = con_st.curVisible;
}

int platConSetCursorInfo(int size, int visible)
{
    ensureOpen();
    logLine("cursor %d,%d", size, visible);
    // Sizes outside 1 to 100 are refused, and any nonzero visible is stored as 1.
    if (failing(PLAT_CON_CALL_CURSOR) || size < 1 || size > 100)
        return -1;
    con_st.curSize = size;
    con_st.curVisible = visible != 0;
    present();
    return 0;
}

uint16_t platConAttr(void)
{
    ensureOpen();
    return con_st.attr;
}

void platConSetAttr(uint16_t attr)
{
    ensureOpen();
    con_st.attr = attr;
}

// ---- output ----

int platConWrite(const char *s, int n)
{
    ensureOpen();
    // A count of 0 succeeds and writes nothing, though the screen is still presented.
    if (!s || n < 0)
        return -1;
    logText("write", s, n);
    if (failing(PLAT_CON_CALL_WRITE))
        return -1;
    for (int i = 0; i < n; i++)
        writeOne((uint8_t)s[i]);
    present();
    return n;
}

namespace {

template <class Put>
int runCells(int n, int x, int y, Put put)
{
    ensureOpen();
    if (failing(PLAT_CON_CALL_WRITE) || !onScreen(x, y) || n < 0)
        return -1;
    int start = y * con_st.w + x;
    // A run continues onto the rows below and is cut short at the screen's end: with an 80-column
    // screen, x 78, y 0 and n 5 write cells 78 to 82, mark rows 0 to 1 and return 5.
    int room = con_st.w * con_st.h - start;
    if (n > room)
        n = room;
    for (int i = 0; i < n; i++)
        put(con_st.cells[start + i], i);
    if (n > 0)
        markRows(y, (start + n - 1) / con_st.w);
    present();
    return n;
}

} // namespace

int platConWriteChars(const char *s, int n, int x, int y)
{
    if (!s)
        return -1;
    if (log_on) {
        char what[32];
        snprintf(what, sizeof what, "chars %d,%d", x, y);
        // Negative counts are logged as empty before runCells refuses them.
        logText(what, s, n > 0 ? n : 0);
    }
    return runCells(n, x, y, [s](platConCellTy &c, int i) { c.ch = (uint8_t)s[i]; });
}

int platConWriteAttrs(const uint16_t *attrs, int n, int x, int y)
{
    if (!attrs)
        return -1;
    logLine("attrs %d,%d %d", x, y, n);
    return runCells(n, x, y, [attrs](platConCellTy &c, int i) { c.attr = attrs[i]; });
}

int platConFillChar(int ch, int n, int x, int y)
{
    logLine("fillch %d,%d %d %d", x, y, n, ch);
    return runCells(n, x, y, [ch](platConCellTy &c, int) { c.ch = (uint8_t)ch; });
}

int platConFillAttr(uint16_t attr, int n, int x, int y)
{
    logLine("fillattr %d,%d %d %d", x, y, n, attr);
    return runCells(n, x, y, [attr](platConCellTy &c, int) { c.attr = attr; });
}

namespace {

// The part of *region that lies on the screen and inside the block of bw x bh
// cells whose first cell pairs with the region's top left.
bool blockRegion(int bw, int bh, platConRectTy *region, platConRectTy &done)
{
    if (!region || bw <= 0 || bh <= 0)
        return false;
    done = *region;
    // The block is first limited to bw x bh cells from the region's top left, then clipped to the
    // screen; indexes into the block still count from the region as given, so clipping keeps each
    // cell in its own place.
    if (done.right > region->left + bw - 1) done.right = (int16_t)(region->left + bw - 1);
    if (done.bottom > region->top + bh - 1) done.bottom = (int16_t)(region->top + bh - 1);
    return clipToScreen(done);
}

} // namespace

int platConWriteCells(const platConCellTy *cells, int bw, int bh, platConRectTy *region)
{
    ensureOpen();
    platConRectTy done;
    if (region)
        logLine("cells %d,%d %dx%d", region->left, region->top, bw, bh);
    if (failing(PLAT_CON_CALL_WRITE) || !cells || !blockRegion(bw, bh, region, done))
        return -1;
    for (int y = done.top; y <= done.bottom; y++)
        for (int x = done.left; x <= done.right; x++)
            *cellAt(x, y) = cells[(y - region->top) * bw + (x - region->left)];
    markRows(done.top, done.bottom);
    *region = done;
    present();
    return 0;
}

int platConReadCells(platConCellTy *cells, int bw, int bh, platConRectTy *region)
{
    ensureOpen();
    platConRectTy done;
    if (region)
        logLine("read %d,%d %dx%d", region->left, region->top, bw, bh);
    if (failing(PLAT_CON_CALL_READ) || !cells || !blockRegion(bw, bh, region, done))
        return -1;
    for (int y = done.top; y <= done.bottom; y++)
        for (int x = done.left; x <= done.right; x++)
            cells[(y - region->top) * bw + (x - region->left)] = *cellAt(x, y);
    *region = done;
    return 0;
}

int platConScroll(const platConRectTy *scroll, const platConRectTy *clip, int dx, int dy,
                  platConCellTy fill)
{
    ensureOpen();
    if (!scroll)
        return -1;
    logLine("scroll %d,%d,%d,%d to %d,%d", scroll->left, scroll->top, scroll->right, scroll->bottom, dx, dy);
    if (failing(PLAT_CON_CALL_WRITE))
        return -1;
    platConRectTy src = *scroll;
    if (!clipToScreen(src))
        return -1;
    platConRectTy lim = {0, 0, (int16_t)(con_st.w - 1), (int16_t)(con_st.h - 1)};
    if (clip) {
        lim = *clip;
        if (!clipToScreen(lim))
            return 0;               // nothing may change
    }
    // The moved cells keep their place relative to the scroll rectangle as given.
    int offX = dx - scroll->left, offY = dy - scroll->top;
    int sw = src.right - src.left + 1, sh = src.bottom - src.top + 1;
    // The source is copied out first so that overlapping source and destination move correctly.
    platConCellTy *tmp = (platConCellTy *)malloc(sizeof(platConCellTy) * (size_t)sw * sh);
    if (!tmp)
        return -1;
    for (int y = 0; y < sh; y++)
        for (int x = 0; x < sw; x++)
            tmp[y * sw + x] = *cellAt(src.left + x, src.top + y);
    // Vacated cells inside the clip get the fill, and the moved cells are then laid over them, so
    // where the two overlap the moved cells win.
    for (int y = src.top; y <= src.bottom; y++)
        for (int x = src.left; x <= src.right; x++)
            if (inRect(lim, x, y))
                *cellAt(x, y) = fill;
    for (int y = 0; y < sh; y++)
        for (int x = 0; x < sw; x++) {
            int tx = src.left + x + offX, ty = src.top + y + offY;
            if (onScreen(tx, ty) && inRect(lim, tx, ty))
                *cellAt(tx, ty) = tmp[y * sw + x];
        }
    free(tmp);
    markRows(lim.top, lim.bottom);
    present();
    return 0;
}

// ---- input ----

void conPush(const platConInRecTy *rec)
{
    // A full ring grows; once it cannot grow, a record is silently dropped.
    if (con_st.qLen == con_st.qCap && !queueGrow())
        return;                     // a full queue drops what comes
    *queueAt(con_st.qLen) = *rec;
    con_st.qLen++;
}

void conPushKey(const platConKeyTy *key)
{
    platConInRecTy r;
    memset(&r, 0, sizeof r);
    r.type = PLAT_CON_KEY;
    r.ev.key = *key;
    // Pushes a press and then a release with the same data, and a repeat count of 0 becomes 1.
    r.ev.key.down = 1;
    if (!r.ev.key.repeat)
        r.ev.key.repeat = 1;
    conPush(&r);
    r.ev.key.down = 0;
    conPush(&r);
}

int platConInputCount(void)
{
    pumpInput(0);
    return con_st.qLen;
}

int platConPeekInput(platConInRecTy *recs, int n)
{
    pumpInput(0);
    if (!recs || n <= 0)
        return 0;
    int k = n < con_st.qLen ? n : con_st.qLen;
    for (int i = 0; i < k; i++)
        recs[i] = *queueAt(i);
    return k;
}

int platConReadInput(platConInRecTy *recs, int n)
{
    // Waits only for the first record, then takes up to n of those already queued without waiting
    // again.
    if (!recs || n <= 0 || !waitRecord())
        return 0;
    int k = 0;
    while (k < n && con_st.qLen > 0) {
        recs[k++] = *queueAt(0);
        queuePop();
    }
    return k;
}

int platConWriteInput(const platConInRecTy *recs, int n)
{
    ensureOpen();
    if (!recs || n <= 0)
        return 0;
    int k = 0;
    for (; k < n; k++) {
        // Stops at the first record that finds no room, so the count tells the caller how many
        // were queued.
        if (con_st.qLen == con_st.qCap && !queueGrow())
            break;
        conPush(&recs[k]);
    }
    return k;
}

void platConFlushInput(void)
{
    pumpInput(0);
    con_st.qHead = con_st.qLen = 0;
    // A pending second conio byte is discarded together with the queue.
    con_st.pend = -1;
}

int platConWaitInput(int ms)
{
    return pumpInput(ms) && con_st.qLen > 0;
}

int platConWaitNewInput(int ms)
{
    ensureOpen();
    int before = con_st.qLen;
    // Success means the pump itself added records; records that were already queued do not count.
    con_back->pump(ms);
    return con_st.qLen > before;
}

namespace {

// The next key press that carries a character, taken from the queue; -1 when no
// input can come.
int nextChar(void)
{
    for (;;) {
        if (!waitRecord())
            return -1;
        platConInRecTy r = *queueAt(0);
        queuePop();
        // Releases, non-key records and keys with no character are consumed and skipped.
        if (r.type == PLAT_CON_KEY && r.ev.key.down && r.ev.key.ch)
            return (uint8_t)r.ev.key.ch;
    }
}

void echo(char c)
{
    if (con_st.inMode & PLAT_CON_IN_ECHO)
        platConWrite(&c, 1);
}

} // namespace

int platConReadBytes(char *buf, int n)
{
    ensureOpen();
    if (!buf || n <= 0)
        return 0;
    if (!(con_st.inMode & PLAT_CON_IN_LINE)) {
        int c = nextChar();
        if (c < 0)
            return 0;
        buf[0] = (char)c;
        echo((char)c);
        int k = 1;
        // After the first character only what is already queued is drained, with no further
        // waiting; records that carry no character are thrown away.
        while (k < n && con_st.qLen > 0) {
            platConInRecTy r = *queueAt(0);
            queuePop();
            if (r.type == PLAT_CON_KEY && r.ev.key.down && r.ev.key.ch) {
                buf[k++] = (char)r.ev.key.ch;
                echo((char)r.ev.key.ch);
            }
        }
        return k;
    }
    // Line mode: edit with backspace until Enter; the line ends with CR LF.
    int k = 0;
    for (;;) {
        int c = nextChar();
        if (c < 0)
            return k;
        // Enter ends the line as CR LF, each half stored only if there is room.
        if (c == 13) {
            if (k < n) buf[k++] = '\r';
            if (k < n) buf[k++] = '\n';
            echo('\r');
            echo('\n');
            return k;
        }
        if (c == 8) {
            if (k > 0) {
                k--;
                // Erases the echoed character by stepping back, overwriting it with a space and
                // stepping back again.
                if (con_st.inMode & PLAT_CON_IN_ECHO)
                    platConWrite("\b \b", 3);
            }
            continue;
        }
        // Two places are held back for the CR LF, and characters past that are read and dropped
        // without being echoed.
        if (k < n - 2) {
            buf[k++] = (char)c;
            echo((char)c);
        }
    }
}

int platConKeyBytes(const platConKeyTy *key, uint8_t b[2])
{
    if (!key || !key->down || isModifierKey(key->vk))
        return 0;
    uint32_t st = key->ctrl;
    bool alt = (st & PLAT_CON_ALT) != 0, ctrl = (st & PLAT_CON_CTRL) != 0;
    bool shift = (st & PLAT_CON_SHIFT) != 0;
    // Alt without Ctrl gives a zero byte followed by the key's Alt code; Alt with a space, or a
    // key with no Alt code, falls through to the later cases.
    if (alt && !ctrl) {
        int code = 0;
        if (const ExtKey *e = extKey(key->scan))
            code = e->alt;
        else if (key->ch != ' ')
            code = altCode(key->scan);
        if (code) {
            b[0] = 0;
            b[1] = (uint8_t)code;
            return 2;
        }
    }
    // For scan 0x0F the Shift and Ctrl forms skip the character and take the extended codes from
    // the table.
    if (key->ch && !(shift && key->scan == 0x0F) && !(ctrl && key->scan == 0x0F)) {
        b[0] = (uint8_t)key->ch;
        return 1;
    }
    const ExtKey *e = extKey(key->scan);
    if (!e)
        return 0;
    // Ctrl takes precedence over Shift, and the key gives nothing if the chosen form's code is 0.
    int code = ctrl ? e->ctrl : shift ? e->shift : e->normal;
    if (!code)
        return 0;
    // Enhanced keys put 0xE0 before the code and the others put 0, so callers can tell the two
    // apart.
    b[0] = (key->ctrl & PLAT_CON_ENHANCED) ? 0xE0 : 0;
    b[1] = (uint8_t)code;
    return 2;
}

int platConGetch(void)
{
    ensureOpen();
    // The second byte of a two-byte key is returned by the call after the one that returned its
    // first byte.
    if (con_st.pend >= 0) {
        int c = con_st.pend;
        con_st.pend = -1;
        return c;
    }
    for (;;) {
        if (!waitRecord())
            return -1;
        platConInRecTy r = *queueAt(0);
        queuePop();
        uint8_t b[2];
        int k = r.type == PLAT_CON_KEY ? platConKeyBytes(&r.ev.key, b) : 0;
        if (k == 0)
            continue;
        if (k == 2)
            con_st.pend = b[1];
        return b[0];
    }
}

int platConGetche(void)
{
    bool second = con_st.pend >= 0;
    int c = platConGetch();
    // Echoes only one-byte keys: a returned second byte and the lead byte of a pair are not
    // written.
    if (c >= 0 && !second && con_st.pend < 0) {
        char ch = (char)c;
        platConWrite(&ch, 1);
    }
    return c;
}

int platConKbhit(void)
{
    pumpInput(0);
    if (con_st.pend >= 0)
        return 1;
    // Looks through the queue without consuming it, so records that give no bytes stay queued for
    // readers.
    for (int i = 0; i < con_st.qLen; i++) {
        const platConInRecTy *r = queueAt(i);
        uint8_t b[2];
        if (r->type == PLAT_CON_KEY && platConKeyBytes(&r->ev.key, b))
            return 1;
    }
    return 0;
}

// ---- control events ----

int platConSetCtrlHandler(platConCtrlFnTy fn, int add)
{
    if (!fn)
        return -1;
    if (add) {
        if (con_nHandlers >= kMaxHandlers)
            return -1;
        con_handlers[con_nHandlers] = fn;
        con_nHandlers = con_nHandlers + 1;
        return 0;
    }
    // Removes the most recently added copy of fn and shifts the handlers added after it down one
    // place.
    for (int i = con_nHandlers - 1; i >= 0; i--)
        if (con_handlers[i] == fn) {
            for (int j = i; j < con_nHandlers - 1; j++)
                con_handlers[j] = con_handlers[j + 1];
            con_nHandlers = con_nHandlers - 1;
            return 0;
        }
    return -1;
}

void conCtrlFromSignal(uint32_t event)
{
    if (handleCtrl(event))
        return;
    // A close event never goes to the interrupt function; any other event does, with SIGINT as its
    // number.
    if (event != PLAT_CON_CTRL_CLOSE && con_int_fn) {
        con_int_fn(SIGINT);
        return;
    }
    // Nobody took it: the process ends as by the signal, the terminal restored first.
    if (con_st.open && con_back == &con_back_term)
        conTermRestore();
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);
    // Reached only if raising the signal returns instead of ending the process.
    _exit(128 + SIGINT);
}

void platConCtrlEvent(uint32_t event) { conCtrlFromSignal(event); }

namespace {

void onIntSignal(int) { conCtrlFromSignal(PLAT_CON_CTRL_C); }

} // namespace

platConIntFnTy platConSetIntHandler(platConIntFnTy fn)
{
    platConIntFnTy prev = con_int_fn;
    con_int_fn = fn;
    // An interrupt from outside becomes a Ctrl+C event (the terminal back end,
    // while open, catches it so already).
    struct sigaction cur;
    // The catcher is installed only over the default action and is never removed, so a handler
    // installed elsewhere stays in place, and passing NULL later leaves the catcher installed.
    if (fn && sigaction(SIGINT, nullptr, &cur) == 0 && !(cur.sa_flags & SA_SIGINFO) &&
        cur.sa_handler == SIG_DFL) {
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sa.sa_handler = onIntSignal;
        sigaction(SIGINT, &sa, nullptr);
    }
    return prev;
}

// ---- the call log and injected failures ----

void platConLogOn(int on)
{
    log_on = on != 0;
    // Turning the log on starts it empty; turning it off keeps the text for reading.
    if (log_on)
        log_text.clear();
}

// The pointer is valid until the log text next changes.
const char *platConLog(void) { return log_text.c_str(); }

void platConLogClear(void) { log_text.clear(); }

void platConFailCalls(uint32_t mask, int n)
{
    // A count of 0 turns injected failures off; a negative count makes every call of the masked
    // groups fail until this is called again.
    fail_mask = n == 0 ? 0 : mask;
    fail_left = n;
}
