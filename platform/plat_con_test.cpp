// The console stand-in on its scripted back end (the screen, the input queue, the
// conio bytes, control events) and on a terminal (a pseudo-terminal in the test).
#include "platform/plat_con.h"
#include "platform/plat_con_internal.h"
#include "platform/plat_clock.h"

#include "test/orvex_test.h"

#include <poll.h>
#include <pty.h>
#include <termios.h>

namespace {

// ---- helpers: rows of the screen as text, key records ----

std::string row(int y)
{
    // Reads row y as one rectangle the width of the screen, keeps only the low byte of each
    // character and drops trailing spaces, so a blank row compares equal to "" and a row holding
    // "ab" followed by spaces compares equal to "ab".
    int w, h;
    platConSize(&w, &h);
    std::vector<platConCellTy> cells(w);
    platConRectTy r = {0, (int16_t)y, (int16_t)(w - 1), (int16_t)y};
    EXPECT_EQ(platConReadCells(cells.data(), w, 1, &r), 0);
    std::string s;
    for (auto &c : cells)
        s += (char)c.ch;
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string screen()
{
    // Ends every row with "|", so a blank 10 by 3 screen reads "|||" and a screen with "ab" on its
    // second row only reads "|ab||".
    int w, h;
    platConSize(&w, &h);
    std::string s;
    for (int y = 0; y < h; y++)
        s += row(y) + "|";
    return s;
}

platConInRecTy key(uint16_t vk, uint16_t scan, uint16_t ch, uint32_t ctrl = 0, int down = 1)
{
    // The record is zeroed first, so fields the brace list leaves out, and the other event kinds
    // sharing the union, compare as zero; the second key field is always 1, and down defaults to a
    // press.
    platConInRecTy r;
    memset(&r, 0, sizeof r);
    r.type = PLAT_CON_KEY;
    r.ev.key = {down, 1, vk, scan, ch, ctrl};
    return r;
}

class ConScript : public testing::Test {
protected:
    // Every test starts on a blank 10 by 3 scripted screen, and TearDown returns to the default
    // back end so no later test inherits the script.
    void SetUp() override { open(10, 3); }
    void TearDown() override { platConUseDefault(); }
    void open(int w, int h)
    {
        // Choosing the scripted back end again starts a blank screen, which the case tables rely
        // on to reset between cases.
        ASSERT_EQ(platConUseScript(w, h), 0);
        ASSERT_EQ(platConOpen(), 0);
    }
    // The whole string must be taken, so a short write fails the test instead of passing
    // unnoticed.
    void put(const char *s) { EXPECT_EQ(platConWrite(s, (int)strlen(s)), (int)strlen(s)); }
};

TEST_F(ConScript, ProcessedOutputMovesWrapsAndScrolls)
{
    struct Case {
        const char *name;
        uint32_t mode;
        const char *text;
        const char *screen;
        int cx, cy;
    };
    const uint32_t P = PLAT_CON_OUT_PROCESSED, W = PLAT_CON_OUT_WRAP;
    // In "wrap", ten characters fill row 0 and "AB" lands on row 1 with the cursor at 2,1. In "no
    // wrap", every character past the last column overwrites column 9 in turn, so "B" stays there
    // and the cursor stays at 9. The tab moves from column 1 to column 8. In "raw", control bytes
    // are stored as cells, so four cells are written and the cursor ends at 4.
    const Case cases[] = {
        {"backspace", P | W, "ab\bc", "ac|||", 2, 0},
        {"backspace at column 0", P | W, "\bX", "X|||", 1, 0},
        {"wrap", P | W, "0123456789AB", "0123456789|AB||", 2, 1},
        {"scroll", P | W, "1\n2\n3\n4", "2|3|4|", 1, 2},
        {"wrap into a scroll", P | W, "\n\n0123456789X", "|0123456789|X|", 1, 2},
        {"carriage return", P | W, "abc\rX", "Xbc|||", 1, 0},
        {"tab", P | W, "a\tb", "a       b|||", 9, 0},
        {"no wrap", P, "0123456789AB", "012345678B|||", 9, 0},
        {"raw", W, "a\nb\b", "a\nb\b|||", 4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reopened for each case so one case's screen, cursor and mode cannot leak into the next.
        open(10, 3);
        platConSetOutMode(c.mode);
        put(c.text);
        EXPECT_EQ(screen(), c.screen);
        int x, y;
        platConCursor(&x, &y);
        EXPECT_EQ(x, c.cx);
        EXPECT_EQ(y, c.cy);
    }
}

TEST_F(ConScript, OutputTakesTheAttributeAndScrollingFillsWithIt)
{
    platConSetAttr(0x1E);
    // On three rows, 'a' goes on row 0, two newlines reach row 2 and the third scrolls, so 'b'
    // lands on row 2; the row brought in by the scroll is blank but carries 0x1E, as cell 5 shows.
    put("a\n\n\nb");
    platConCellTy cells[10];
    platConRectTy r = {0, 2, 9, 2};
    ASSERT_EQ(platConReadCells(cells, 10, 1, &r), 0);
    EXPECT_EQ(cells[0].ch, 'b');
    EXPECT_EQ(cells[0].attr, 0x1E);
    EXPECT_EQ(cells[5].ch, ' ');
    EXPECT_EQ(cells[5].attr, 0x1E);
}

TEST_F(ConScript, FillsStopAtTheEndOfTheScreen)
{
    struct Case {
        int ch, n, x, y, result;
        const char *screen;
    };
    // Worked cases: 100 'x' from column 8 of the last row leave only two cells, so 2 is returned;
    // 5 'y' from 8,0 put two on row 0 and three on row 1; a start at column 10 or row 3 is off the
    // screen and gives -1; a count of zero writes nothing and returns 0.
    const Case cases[] = {
        {'x', 100, 8, 2, 2, "||        xx|"},
        {'y', 5, 8, 0, 5, "        yy|yyy||"},
        {'z', 3, 10, 0, -1, "|||"},
        {'z', 3, 0, 3, -1, "|||"},
        {'z', 0, 0, 0, 0, "|||"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        open(10, 3);
        EXPECT_EQ(platConFillChar(c.ch, c.n, c.x, c.y), c.result);
        EXPECT_EQ(screen(), c.screen);
    }
    open(10, 3);
    // From 9,1 there is one cell on row 1 and ten on row 2, so 11 of the 12 attributes are
    // written; the two attributes at 9,2 get only the last cell, which is why 1 comes back and
    // c[8] keeps 0x47.
    EXPECT_EQ(platConFillAttr(0x47, 12, 9, 1), 11);
    uint16_t attrs[2] = {1, 2};
    EXPECT_EQ(platConWriteAttrs(attrs, 2, 9, 2), 1);
    platConCellTy c[10];
    platConRectTy r = {0, 2, 9, 2};
    platConReadCells(c, 10, 1, &r);
    EXPECT_EQ(c[8].attr, 0x47);
    EXPECT_EQ(c[9].attr, 1);
    int x, y;
    platConCursor(&x, &y);
    EXPECT_EQ(x + y, 0);        // cell writes leave the cursor
}

TEST_F(ConScript, ScrollMovesOnlyInsideTheClipRectangle)
{
    struct Case {
        const char *name;
        platConRectTy scroll;
        bool clip;              // clip to the scroll rectangle
        int dx, dy;
        const char *screen;
    };
    // In "up, clipped", columns 2 to 5 of rows 2 and 3 move to rows 1 and 2, row 0 is outside the
    // clip and stays, and the vacated row 3 is filled with '.'. In "right past the edge", columns
    // 6 and 7 land on 8 and 9, the cells pushed past column 9 are dropped, and 6 and 7 are filled.
    // A target row of 5 is off the screen, so every cell is filled.
    const Case cases[] = {
        {"up, clipped", {2, 1, 5, 3}, true, 2, 0, "0000000000|1122221111|2233332222|33....3333|4444444444|"},
        {"down, clipped", {2, 1, 5, 3}, true, 2, 2, "0000000000|11....1111|2211112222|3322223333|4444444444|"},
        {"up, not clipped", {2, 1, 5, 3}, false, 2, 0, "0011110000|1122221111|2233332222|33....3333|4444444444|"},
        {"right past the edge", {6, 0, 9, 0}, false, 8, 0, "000000..00|1111111111|2222222222|3333333333|4444444444|"},
        {"all of it cleared", {0, 0, 9, 4}, true, 0, 5, "..........|..........|..........|..........|..........|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(10, 5);
        for (int y = 0; y < 5; y++)
            platConFillChar('0' + y, 10, 0, y);
        platConCellTy fill = {'.', 7};
        // A null clip rectangle means the moved cells may land anywhere on the screen, as the "not
        // clipped" case shows on row 0.
        EXPECT_EQ(platConScroll(&c.scroll, c.clip ? &c.scroll : nullptr, c.dx, c.dy, fill), 0);
        EXPECT_EQ(screen(), c.screen);
    }
    platConRectTy off = {20, 20, 30, 30};
    // A region entirely off the screen fails even when nothing would move.
    EXPECT_EQ(platConScroll(&off, nullptr, 0, 0, {' ', 7}), -1);
}

TEST_F(ConScript, RectanglesRoundTripAndClip)
{
    platConCellTy block[6];
    for (int i = 0; i < 6; i++)
        block[i] = {(uint16_t)('a' + i), (uint16_t)(0x10 + i)};
    platConRectTy r = {8, 1, 10, 2};        // 3 x 2, one column off the screen
    // The rectangle is clipped in place to what was actually written, so the caller learns the
    // right edge became 9.
    ASSERT_EQ(platConWriteCells(block, 3, 2, &r), 0);
    EXPECT_EQ(r.left, 8);
    EXPECT_EQ(r.right, 9);
    EXPECT_EQ(r.bottom, 2);
    EXPECT_EQ(screen(), "|        ab|        de|");
    platConCellTy back[6] = {};
    platConRectTy rr = {8, 1, 10, 2};
    // Reading uses the same stride of three cells per row, so back[2] and back[5] pair with column
    // 10 and stay zero.
    ASSERT_EQ(platConReadCells(back, 3, 2, &rr), 0);
    for (int i : {0, 1, 3, 4}) {
        EXPECT_EQ(back[i].ch, block[i].ch);
        EXPECT_EQ(back[i].attr, block[i].attr);
    }
    EXPECT_EQ(back[2].ch, 0);               // off the screen: not touched
    // A region starting left of the screen pairs its own first cell with the block's.
    platConRectTy left = {-1, 0, 1, 0};
    // Column -1 pairs with block[0], which is dropped, so columns 0 and 1 receive 'b' and 'c', and
    // left is clipped to start at 0.
    ASSERT_EQ(platConWriteCells(block, 3, 1, &left), 0);
    EXPECT_EQ(left.left, 0);
    EXPECT_EQ(row(0), "bc");
    platConRectTy gone = {10, 0, 12, 0};
    // A region starting at column 10 has no cell on the screen, so nothing is written and -1 comes
    // back.
    EXPECT_EQ(platConWriteCells(block, 3, 1, &gone), -1);
}

TEST_F(ConScript, CursorStaysOnTheScreen)
{
    EXPECT_EQ(platConSetCursor(9, 2), 0);
    // Valid positions are columns 0 to 9 and rows 0 to 2; the rejected calls leave the cursor
    // where the first call put it.
    EXPECT_EQ(platConSetCursor(10, 0), -1);
    EXPECT_EQ(platConSetCursor(0, -1), -1);
    int x, y;
    platConCursor(&x, &y);
    EXPECT_EQ(x, 9);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(platConSetCursorInfo(100, 0), 0);
    // A cursor size of zero is rejected, and the settings from the accepted call stay.
    EXPECT_EQ(platConSetCursorInfo(0, 1), -1);
    int size, vis;
    platConCursorInfo(&size, &vis);
    EXPECT_EQ(size, 100);
    EXPECT_EQ(vis, 0);
}

TEST_F(ConScript, InputComesInOrder)
{
    platConInRecTy in[3] = {key('A', 0x1E, 'a'), {}, {}};
    in[1].type = PLAT_CON_MOUSE;
    in[1].ev.mouse.x = 4;
    in[2].type = PLAT_CON_RESIZE;
    in[2].ev.size.x = 9;
    ASSERT_EQ(platConWriteInput(in, 3), 3);
    EXPECT_EQ(platConInputCount(), 3);
    platConInRecTy out[3];
    // Peeking copies the records but leaves all three queued, as the unchanged count shows.
    EXPECT_EQ(platConPeekInput(out, 3), 3);
    EXPECT_EQ(platConInputCount(), 3);
    EXPECT_EQ(platConReadInput(out, 2), 2);
    EXPECT_EQ(out[0].type, PLAT_CON_KEY);
    EXPECT_EQ(out[0].ev.key.ch, 'a');
    EXPECT_EQ(out[1].ev.mouse.x, 4);
    // Asking for three when one is left returns just the one: the resize record.
    EXPECT_EQ(platConReadInput(out, 3), 1);
    EXPECT_EQ(out[0].ev.size.x, 9);
    // Empty, the scripted queue has nothing more to come.
    EXPECT_EQ(platConReadInput(out, 1), 0);
    EXPECT_EQ(platConWaitInput(50), 0);
}

TEST_F(ConScript, ConioBytesOfEachKeyGroup)
{
    const uint32_t S = PLAT_CON_SHIFT, C = PLAT_CON_LEFT_CTRL, A = PLAT_CON_LEFT_ALT, E = PLAT_CON_ENHANCED;
    struct Case {
        const char *name;
        platConInRecTy rec;
        std::vector<int> bytes;
    };
    const Case cases[] = {
        {"letter", key('A', 0x1E, 'a'), {'a'}},
        {"Shift letter", key('A', 0x1E, 'A', S), {'A'}},
        {"Ctrl letter", key('A', 0x1E, 1, C), {1}},
        {"arrow", key(PLAT_VK_UP, 0x48, 0, E), {0xE0, 0x48}},
        {"Ctrl arrow", key(PLAT_VK_UP, 0x48, 0, E | C), {0xE0, 0x8D}},
        {"Alt arrow", key(PLAT_VK_UP, 0x48, 0, E | A), {0, 0x98}},
        {"Del", key(PLAT_VK_DELETE, 0x53, 0, E), {0xE0, 0x53}},
        {"F1", key(PLAT_VK_F1, 0x3B, 0), {0, 0x3B}},
        {"Shift F1", key(PLAT_VK_F1, 0x3B, 0, S), {0, 0x54}},
        {"Ctrl F1", key(PLAT_VK_F1, 0x3B, 0, C), {0, 0x5E}},
        {"Alt F1", key(PLAT_VK_F1, 0x3B, 0, A), {0, 0x68}},
        {"F12", key(PLAT_VK_F12, 0x58, 0), {0, 0x86}},
        {"Alt letter", key('Q', 0x10, 'q', A), {0, 0x10}},
        {"Alt digit", key('1', 0x02, '1', A), {0, 0x78}},
        {"Tab", key(PLAT_VK_TAB, 0x0F, 9), {9}},
        {"Shift Tab", key(PLAT_VK_TAB, 0x0F, 9, S), {0, 0x0F}},
        {"Enter", key(PLAT_VK_RETURN, 0x1C, 13), {13}},
        {"release", key('A', 0x1E, 'a', 0, 0), {}},
        {"Shift alone", key(PLAT_VK_SHIFT, 0x2A, 0, S), {}},
        {"Ctrl alone", key(PLAT_VK_CONTROL, 0x1D, 0, C), {}},
    };
    // Each key gives at most two bytes. Ordinary keys give one. Arrows and Del give 0xE0 then a
    // code unless Alt is held, in which case the lead byte is 0, as for function keys. Releases
    // and lone modifiers give none.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t b[2];
        int n = platConKeyBytes(&c.rec.ev.key, b);
        ASSERT_EQ(n, (int)c.bytes.size());
        for (int i = 0; i < n; i++)
            EXPECT_EQ(b[i], c.bytes[i]);
    }
}

TEST_F(ConScript, GetchSkipsWhatIsNoKeyPress)
{
    platConInRecTy in[] = {key('A', 0x1E, 'a', 0, 0), key(PLAT_VK_SHIFT, 0x2A, 0, PLAT_CON_SHIFT),
                           key(PLAT_VK_F1, 0x3B, 0, PLAT_CON_SHIFT), key('B', 0x30, 'b')};
    // Only the release and the lone Shift are queued here; the two real key presses follow later.
    ASSERT_EQ(platConWriteInput(in, 2), 2);
    EXPECT_EQ(platConKbhit(), 0);           // a release and a lone Shift are no key
    EXPECT_EQ(platConInputCount(), 2);      // and stay queued
    ASSERT_EQ(platConWriteInput(in + 2, 2), 2);
    EXPECT_EQ(platConKbhit(), 1);
    // Shift F1 yields two bytes, 0 and then 0x54, handed out one per call; the records skipped
    // before it are consumed along the way.
    EXPECT_EQ(platConGetch(), 0);
    EXPECT_EQ(platConKbhit(), 1);           // the second byte waits
    EXPECT_EQ(platConGetche(), 0x54);
    EXPECT_EQ(row(0), "");                  // the key's code is not echoed
    EXPECT_EQ(platConGetche(), 'b');
    EXPECT_EQ(row(0), "b");
    EXPECT_EQ(platConKbhit(), 0);
    // With the scripted queue empty, getch returns -1 rather than waiting.
    EXPECT_EQ(platConGetch(), -1);
}

TEST_F(ConScript, LineInputEditsAndEchoes)
{
    platConInRecTy in[] = {key('A', 0x1E, 'a'), key('X', 0x2D, 'x'), key(PLAT_VK_BACK, 0x0E, 8),
                           key('B', 0x30, 'b'), key(PLAT_VK_RETURN, 0x1C, 13), key('C', 0x2E, 'c')};
    ASSERT_EQ(platConWriteInput(in, 6), 6);
    char buf[16];
    // In the default line mode, the backspace removes 'x' from both the line and the echo, and
    // Enter ends the line as "\r\n", giving 4 bytes; 'c' stays queued for the next read.
    EXPECT_EQ(platConReadBytes(buf, sizeof buf), 4);
    EXPECT_EQ(std::string(buf, 4), "ab\r\n");
    EXPECT_EQ(screen(), "ab|||");
    // With input mode 0, one byte comes back without waiting for Enter, and nothing is echoed.
    platConSetInMode(0);
    EXPECT_EQ(platConReadBytes(buf, sizeof buf), 1);
    EXPECT_EQ(buf[0], 'c');
}

// Each handler logs its letter and the event number it was given; only hA returns 1 and so takes
// the event.
std::string ctrlLog;
int hA(uint32_t e) { ctrlLog += "A" + std::to_string(e); return 1; }
int hB(uint32_t e) { ctrlLog += "B" + std::to_string(e); return 0; }
int hC(uint32_t e) { ctrlLog += "C" + std::to_string(e); return 0; }

TEST_F(ConScript, ControlHandlersRunNewestFirstUntilOneTakesTheEvent)
{
    ASSERT_EQ(platConSetCtrlHandler(hA, 1), 0);
    ASSERT_EQ(platConSetCtrlHandler(hB, 1), 0);
    ASSERT_EQ(platConSetCtrlHandler(hC, 1), 0);
    ctrlLog.clear();
    platConCtrlEvent(PLAT_CON_CTRL_C);
    // The newest handler, C, runs first and B next, both passing the event on, until A takes it;
    // the log shows Ctrl+C arriving as event 0 and Ctrl+Break below as 1.
    EXPECT_EQ(ctrlLog, "C0B0A0");
    ASSERT_EQ(platConSetCtrlHandler(hB, 0), 0);
    // Removing a handler that is no longer installed returns -1.
    EXPECT_EQ(platConSetCtrlHandler(hB, 0), -1);
    ctrlLog.clear();
    platConCtrlEvent(PLAT_CON_CTRL_BREAK);
    EXPECT_EQ(ctrlLog, "C1A1");
    platConSetCtrlHandler(hC, 0);
    platConSetCtrlHandler(hA, 0);
    // Taken by nobody, Ctrl+C ends the process as the interrupt signal does.
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        platConSetCtrlHandler(hB, 1);
        platConCtrlEvent(PLAT_CON_CTRL_C);
        // Reached only if the event returned, in which case the child ends with status 0 and the
        // check below fails.
        _exit(0);
    }
    // waitExit reports a death by signal as 128 plus the signal number, matching the cases in the
    // terminal tests.
    EXPECT_EQ(otest::waitExit(pid), 128 + SIGINT);
}

TEST_F(ConScript, LogNamesTheCallsAndInjectedFailuresChangeNothing)
{
    platConLogOn(1);
    uint16_t at[2] = {0x1E, 0x1E};
    EXPECT_EQ(platConWriteChars("a\x01\"", 3, 2, 1), 3);
    EXPECT_EQ(platConWriteAttrs(at, 2, 2, 1), 2);
    EXPECT_EQ(platConSetCursor(4, 2), 0);
    platConCellTy c;
    platConRectTy r = {2, 1, 2, 1};
    EXPECT_EQ(platConReadCells(&c, 1, 1, &r), 0);
    // Each call is logged on its own line with its position; the unprintable byte and the double
    // quote in the text appear as \x01 and \x22.
    EXPECT_STREQ(platConLog(), "chars 2,1 \"a\\x01\\x22\"\nattrs 2,1 2\ngoto 4,2\nread 2,1 1x1\n");
    platConLogClear();
    EXPECT_STREQ(platConLog(), "");

    // The next write fails and leaves the screen; the one after works.
    platConFailCalls(PLAT_CON_CALL_WRITE, 1);
    // One injected write failure: the call returns -1 and leaves the screen unchanged.
    EXPECT_EQ(platConWriteChars("zz", 2, 0, 0), -1);
    EXPECT_EQ(row(0), "");
    // Setting the cursor is outside the write group and is not failed by it.
    EXPECT_EQ(platConSetCursor(1, 1), 0);       // another group
    EXPECT_EQ(platConWriteChars("zz", 2, 0, 0), 2);
    EXPECT_EQ(row(0), "zz");
    // Failing until told otherwise; an open console stays open when its open fails.
    platConFailCalls(PLAT_CON_CALL_READ | PLAT_CON_CALL_OPEN, -1);
    r = {0, 0, 0, 0};
    EXPECT_EQ(platConReadCells(&c, 1, 1, &r), -1);
    EXPECT_EQ(platConReadCells(&c, 1, 1, &r), -1);
    EXPECT_EQ(platConOpen(), -1);
    EXPECT_EQ(platConIsOpen(), 1);
    platConFailCalls(0, 0);
    EXPECT_EQ(platConReadCells(&c, 1, 1, &r), 0);
    EXPECT_EQ(platConOpen(), 0);
    platConLogOn(0);
}

TEST_F(ConScript, TheScriptedScreenOutlivesAClose)
{
    put("kept");
    platConSetCursor(2, 1);
    // Closing keeps the scripted cells and cursor, so reopening shows them again.
    platConClose();
    ASSERT_EQ(platConOpen(), 0);
    EXPECT_EQ(row(0), "kept");
    int x, y;
    platConCursor(&x, &y);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 1);
    // Choosing the scripted screen again starts a blank one.
    open(10, 3);
    EXPECT_EQ(row(0), "");
}

TEST_F(ConScript, WaitingForNewInputTakesItsTimeOnTheVirtualClock)
{
    platClockVirtual(1, 0, 0);
    platConInRecTy in = key('A', 0x1E, 'a');
    ASSERT_EQ(platConWriteInput(&in, 1), 1);
    uint64_t t0 = platClockCount();
    EXPECT_EQ(platConWaitNewInput(30), 0);      // what waits already is not new
    // The whole 30 ms timeout passes on the virtual clock, so the count grows by exactly 30 times
    // the counts per millisecond.
    EXPECT_EQ(platClockCount() - t0, 30u * (PLAT_CLOCK_FREQ / 1000));
    // The record queued before the wait is still there, and a zero timeout reports it at once.
    EXPECT_EQ(platConWaitInput(0), 1);
    // Turned off again so later tests do not run on the virtual clock.
    platClockVirtual(0, 0, 0);
}

int intSeen;
void onInt(int sig) { intSeen = sig; }
int takeCtrl(uint32_t) { return 1; }

TEST_F(ConScript, ControlEventsNobodyTookGoToTheInterruptHandler)
{
    // Installing returns the handler it replaces; there is none at first.
    EXPECT_EQ(platConSetIntHandler(onInt), nullptr);
    intSeen = 0;
    platConCtrlEvent(PLAT_CON_CTRL_C);
    EXPECT_EQ(intSeen, SIGINT);
    intSeen = 0;
    raise(SIGINT);                              // from outside: the same event
    EXPECT_EQ(intSeen, SIGINT);
    intSeen = 0;
    ASSERT_EQ(platConSetCtrlHandler(takeCtrl, 1), 0);
    platConCtrlEvent(PLAT_CON_CTRL_BREAK);
    EXPECT_EQ(intSeen, 0);                      // a control handler took it
    platConSetCtrlHandler(takeCtrl, 0);
    // Clearing the handler returns onInt, which leaves no interrupt handler installed for later
    // tests.
    EXPECT_EQ(platConSetIntHandler(nullptr), onInt);
}

// ---- the terminal back end on a pseudo-terminal ----

bool sameModes(const struct termios &a, const struct termios &b)
{
    // Only the four flag words and the control characters are compared; the line speeds are left
    // out.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag && memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}


class ConTerm : public testing::Test {
protected:
    // The test holds the master end; the console reads and writes through the slave end.
    int master_ = -1, slave_ = -1;
    struct termios before_;
    std::string savedTerm_, savedLang_;

    void SetUp() override
    {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        // 6 rows by 20 columns, the size the first terminal test expects to see.
        struct winsize ws = {6, 20, 0, 0};
        ioctl(slave_, TIOCSWINSZ, &ws);
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
        keepEnv("TERM", savedTerm_);
        keepEnv("LC_ALL", savedLang_);
        // Fixed so the escape sequences and UTF-8 bytes expected below do not depend on the
        // environment the tests run in.
        setenv("TERM", "xterm-256color", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        ASSERT_EQ(platConUseTerm(slave_, slave_), 0);
        ASSERT_EQ(platConOpen(), 0);
        // Discards what opening wrote, so each test sees only its own output.
        drain();
    }
    void TearDown() override
    {
        platConUseDefault();
        restoreEnv("TERM", savedTerm_);
        restoreEnv("LC_ALL", savedLang_);
        close(master_);
        close(slave_);
    }
    static void keepEnv(const char *n, std::string &s)
    {
        const char *v = getenv(n);
        // The "=" prefix tells a variable set to the empty string (saved as "=") from an unset one
        // (saved as ""); restoreEnv skips the prefix with + 1.
        s = v ? std::string("=") + v : "";
    }
    static void restoreEnv(const char *n, const std::string &s)
    {
        if (s.empty())
            unsetenv(n);
        else
            setenv(n, s.c_str() + 1, 1);
    }
    // Everything the console wrote so far.
    std::string drain()
    {
        std::string s;
        char buf[4096];
        struct pollfd p = {master_, POLLIN, 0};
        // Keeps reading until 100 ms pass with no output, so bytes written in several pieces
        // arrive as one string.
        while (poll(&p, 1, 100) > 0) {
            ssize_t n = read(master_, buf, sizeof buf);
            if (n <= 0)
                break;
            s.append(buf, (size_t)n);
        }
        return s;
    }
    void type(const std::string &bytes)
    {
        // Bytes written to the master arrive on the slave as typed input.
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    }
};

TEST_F(ConTerm, ScreenUpdateWritesOnlyTheChangedCells)
{
    int w, h;
    platConSize(&w, &h);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 6);
    // 0xC4 is the box character that conCp866ToUni maps to U+2500, which is why it goes out as
    // three UTF-8 bytes.
    platConCellTy two[2] = {{'H', 0x1E}, {0xC4, 0x1E}};
    platConRectTy r = {3, 1, 4, 1};
    ASSERT_EQ(platConWriteCells(two, 2, 1, &r), 0);
    // Move to row 2, column 4; bright yellow on blue (from light grey on black); the
    // cells (the box character in UTF-8); the cursor back home.
    EXPECT_EQ(drain(), "\033[2;4H\033[93m\033[44mH\xE2\x94\x80\033[1;1H");
    // Writing the same again changes nothing on the terminal but the cursor.
    r = {3, 1, 4, 1};
    platConSetCursor(5, 5);
    drain();
    platConWriteCells(two, 2, 1, &r);
    // The cells are unchanged, so nothing at all is written, not even a cursor move to 5,5.
    EXPECT_EQ(drain(), "");
    platConSetCursorInfo(25, 0);
    EXPECT_EQ(drain(), "\033[?25l");
    platConSetCursor(0, 0);
    drain();
    // Only the colour that changed; a short gap in the same colour is written over.
    platConCellTy row[7];
    for (auto &c : row)
        c = {'a', 0x1E};
    r = {3, 1, 9, 1};
    platConWriteCells(row, 7, 1, &r);
    drain();
    row[1] = {'b', 0x1E};
    row[3] = {'b', 0x1A};
    r = {3, 1, 9, 1};
    platConWriteCells(row, 7, 1, &r);
    // Cells start at column 3, so row[1] is column 4, written at 1-based column 5. The unchanged
    // 'a' of row[2] has the same colour and is written over instead of moving the cursor. row[3]
    // changes only the foreground, so only one colour sequence comes before the second 'b'.
    EXPECT_EQ(drain(), "\033[2;5Hba\033[92mb\033[1;1H");
}

TEST_F(ConTerm, InputSequencesBecomeKeyAndMouseRecords)
{
    platConSetInMode(platConInMode() | PLAT_CON_IN_MOUSE);
    EXPECT_EQ(drain(), "\033[?1003h\033[?1006h");        // the terminal reports the mouse
    // In order: two encodings of Up, Shift F1, Ctrl F5, Alt x, a left press and its release in SGR
    // form at 1-based column 5, row 3, and a plain q.
    type("\033[A\033OA\033[1;2P\033[15;5~\033x\033[<0;5;3M\033[<0;5;3mq");
    struct Want {
        uint16_t type, vk;
        uint32_t ctrl;          // key: control state; mouse: buttons
        int x, y;
    };
    const uint32_t E = PLAT_CON_ENHANCED;
    const Want want[] = {
        {PLAT_CON_KEY, PLAT_VK_UP, E, 0, 0},                        // cursor key, normal mode
        {PLAT_CON_KEY, PLAT_VK_UP, E, 0, 0},                        // the entry's key sequence
        {PLAT_CON_KEY, PLAT_VK_F1, PLAT_CON_SHIFT, 0, 0},
        {PLAT_CON_KEY, PLAT_VK_F1 + 4, PLAT_CON_LEFT_CTRL, 0, 0},
        {PLAT_CON_KEY, 'X', PLAT_CON_LEFT_ALT, 0, 0},
        {PLAT_CON_MOUSE, 0, PLAT_CON_BTN_LEFT, 4, 2},
        {PLAT_CON_MOUSE, 0, 0, 4, 2},
        {PLAT_CON_KEY, 'Q', 0, 0, 0},
    };
    std::vector<platConInRecTy> got;
    platConInRecTy r;
    // Stops after 20 records or once 500 ms pass with nothing new; key releases are dropped, since
    // each key arrives as a press and a release.
    while (got.size() < 20 && platConWaitInput(500) && platConReadInput(&r, 1) == 1)
        if (r.type != PLAT_CON_KEY || r.ev.key.down)
            got.push_back(r);
    ASSERT_EQ(got.size(), sizeof want / sizeof *want);
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].type, want[i].type);
        if (want[i].type == PLAT_CON_KEY) {
            EXPECT_EQ(got[i].ev.key.vk, want[i].vk);
            EXPECT_EQ(got[i].ev.key.ctrl, want[i].ctrl);
        } else {
            EXPECT_EQ(got[i].ev.mouse.buttons, want[i].ctrl);
            // SGR coordinates are 1-based, so 5;3 arrives as 4,2.
            EXPECT_EQ(got[i].ev.mouse.x, want[i].x);
            EXPECT_EQ(got[i].ev.mouse.y, want[i].y);
        }
    }
    // Alt x keeps its character while the key code is the upper-case letter.
    EXPECT_EQ(got[4].ev.key.ch, 'x');
    EXPECT_EQ(got[7].ev.key.ch, 'q');
}

TEST_F(ConTerm, WaitingForNewInputIgnoresWhatIsQueuedAlready)
{
    type("a");
    EXPECT_EQ(platConWaitNewInput(2000), 1);
    // The records for "a" are still queued, but a wait for new input ignores them and times out
    // with 0.
    EXPECT_EQ(platConWaitNewInput(50), 0);      // the key's records wait, nothing new came
    EXPECT_GT(platConInputCount(), 0);
    type("b");
    EXPECT_EQ(platConWaitNewInput(2000), 1);
}

TEST_F(ConTerm, SizeChangesBecomeResizeRecordsInWindowMode)
{
    platConSetInMode(platConInMode() | PLAT_CON_IN_WINDOW);
    platConFillChar('z', 1, 19, 5);
    struct winsize ws = {8, 30, 0, 0};
    ASSERT_EQ(ioctl(slave_, TIOCSWINSZ, &ws), 0);
    raise(SIGWINCH);            // the terminal is not this process's own: no signal comes
    // The handler ran before raise returned, so the resize record is already queued.
    ASSERT_EQ(platConInputCount(), 1);
    platConInRecTy r;
    ASSERT_EQ(platConReadInput(&r, 1), 1);
    EXPECT_EQ(r.type, PLAT_CON_RESIZE);
    EXPECT_EQ(r.ev.size.x, 30);
    EXPECT_EQ(r.ev.size.y, 8);
    int w, h;
    platConSize(&w, &h);
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 8);
    platConCellTy c;
    platConRectTy one = {19, 5, 19, 5};
    ASSERT_EQ(platConReadCells(&c, 1, 1, &one), 0);
    // The new size is larger, so the cell at 19,5 still fits and keeps its character.
    EXPECT_EQ(c.ch, 'z');       // the contents stay where they fit
}

int ctrlSeen;
// Stores the event plus one, so Ctrl+C, whose event number is 0 as the handler log shows, differs
// from "nothing seen".
int onCtrl(uint32_t e) { ctrlSeen = (int)e + 1; return 1; }

TEST_F(ConTerm, CtrlCIsAControlEventInProcessedMode)
{
    ASSERT_EQ(platConSetCtrlHandler(onCtrl, 1), 0);
    ctrlSeen = 0;
    type("\003a");
    // In processed mode, byte 3 is taken as a control event instead of a key, so getch returns the
    // 'a' after it.
    EXPECT_EQ(platConGetch(), 'a');
    EXPECT_EQ(ctrlSeen, PLAT_CON_CTRL_C + 1);
    platConSetInMode(0);
    ctrlSeen = 0;
    type("\003");
    // With input mode 0, the same byte comes through as an ordinary key and no handler runs.
    EXPECT_EQ(platConGetch(), 3);
    EXPECT_EQ(ctrlSeen, 0);
    platConSetCtrlHandler(onCtrl, 0);
}

TEST_F(ConTerm, ModesComeBackAtCloseAndOnAFatalSignal)
{
    struct termios t;
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    EXPECT_FALSE(sameModes(t, before_));            // raw while open
    platConClose();
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    EXPECT_TRUE(sameModes(t, before_));
    // Closing also leaves the alternate screen, so the terminal's own screen is shown again.
    EXPECT_NE(drain().find("\033[?1049l"), std::string::npos);  // the screen given back

    // A process that exits, or is killed, while the console is open leaves the
    // terminal as it was.
    struct Case {
        const char *name;
        int sig;                // 0: exit
        int status;
    };
    // exit(7) runs the exit handlers, while the signal cases end the process, which waitExit
    // reports as 128 plus the signal number.
    const Case cases[] = {{"exit", 0, 7}, {"SIGTERM", SIGTERM, 128 + SIGTERM},
                          {"SIGHUP", SIGHUP, 128 + SIGHUP}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Flushed before the fork so buffered output is not written twice.
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Distinct exit codes, 3 for a failed open and 4 for a signal that did not end the
            // process, make such a child fail the status check.
            if (platConOpen() != 0)
                _exit(3);
            if (c.sig)
                raise(c.sig);
            else
                exit(7);
            _exit(4);
        }
        EXPECT_EQ(otest::waitExit(pid), c.status);
        ASSERT_EQ(tcgetattr(slave_, &t), 0);
        EXPECT_TRUE(sameModes(t, before_));
        // Discards what the child wrote before the next case.
        drain();
    }
}

TEST_F(ConTerm, StoppedFromOutsideTheTerminalIsGivenBackUntilContinued)
{
    // Closed first so that only the child's open puts the terminal in raw mode.
    platConClose();
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A group of its own whose parent is in another group of the session is never
        // orphaned, so the stop is not discarded when the tests run in the background.
        setpgid(0, 0);
        if (platConOpen() != 0)
            _exit(3);
        raise(SIGTSTP);
        platConWrite("x", 1);       // raw again
        _exit(0);                   // no exit list: left raw for the parent to see
    }
    int st = 0;
    // WUNTRACED makes waitpid report the stop instead of waiting for the child to exit.
    ASSERT_EQ(waitpid(pid, &st, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(st));
    struct termios t;
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    EXPECT_TRUE(sameModes(t, before_));
    kill(pid, SIGCONT);
    EXPECT_EQ(otest::waitExit(pid), 0);
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    EXPECT_FALSE(sameModes(t, before_));
    // The child left the terminal raw, so the saved modes are put back before TearDown.
    tcsetattr(slave_, TCSANOW, &before_);
}

TEST(ConTermDecode, FunctionKeysWithModifiersAndBrokenSequences)
{
    conTermDecoder d;
    memset(&d, 0, sizeof d);
    // With bkspByte set to 0x7F, that byte decodes as Backspace with character 8.
    d.bkspByte = 0x7F;
    struct Case {
        const char *bytes;
        int final;
        int used;               // 0: waits for more
        uint16_t vk;
        uint32_t ctrl;
        uint16_t ch;
    };
    const uint32_t S = PLAT_CON_SHIFT, C = PLAT_CON_LEFT_CTRL, A = PLAT_CON_LEFT_ALT, E = PLAT_CON_ENHANCED;
    const Case cases[] = {
        {"\033[1;5C", 1, 6, PLAT_VK_RIGHT, C | E, 0},
        {"\033[24;2~", 1, 7, PLAT_VK_F12, S, 0},
        {"\033[3~", 1, 4, PLAT_VK_DELETE, E, 0},
        {"\033[Z", 1, 3, PLAT_VK_TAB, S, 9},
        {"\033OQ", 1, 3, PLAT_VK_F1 + 1, 0, 0},
        {"\033[[B", 1, 4, PLAT_VK_F1 + 1, 0, 0},
        {"\033[1;", 0, 0, 0, 0, 0},             // cut short: wait
        {"\033", 0, 0, 0, 0, 0},
        {"\033", 1, 1, PLAT_VK_ESCAPE, 0, 27},  // nothing followed: Esc
        {"\x7f", 1, 1, PLAT_VK_BACK, 0, 8},
        {"\x01", 1, 1, 'A', C, 1},
        {"\r", 1, 1, PLAT_VK_RETURN, 0, 13},
        {"\033\r", 1, 2, PLAT_VK_RETURN, A, 13},
        {"\xd0\x96", 1, 2, 0, 0, 0x86},         // Zhe in code page 866
        {"\xd0", 0, 0, 0, 0, 0},
        {"\033[99~x", 1, 5, 0, 0, 0},           // unknown key: dropped
    };
    // UTF-8 decoding is on for every case, which the two-byte Zhe case needs.
    d.utf8 = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        platConInRecTy recs[4];
        // Starting at -1 shows whether the decoder sets the record count at all.
        int nr = -1;
        int used = conTermDecode(&d, (const uint8_t *)c.bytes, (int)strlen(c.bytes), c.final, recs, &nr);
        EXPECT_EQ(used, c.used);
        // A cut-short sequence consumes nothing and waits; an unknown key is consumed but gives no
        // record; both must report zero records.
        if (c.used == 0 || (c.vk == 0 && c.ch == 0)) {
            EXPECT_EQ(nr, 0);
            continue;
        }
        // Each decoded key is a press followed by a release.
        ASSERT_EQ(nr, 2);
        EXPECT_EQ(recs[0].ev.key.down, 1);
        EXPECT_EQ(recs[1].ev.key.down, 0);
        EXPECT_EQ(recs[0].ev.key.vk, c.vk);
        EXPECT_EQ(recs[0].ev.key.ctrl, c.ctrl);
        EXPECT_EQ(recs[0].ev.key.ch, c.ch);
    }
}

TEST(ConCp866, BoxDrawingAndCyrillicMapBothWays)
{
    // Every code page byte must survive the trip to Unicode and back.
    for (int c = 0; c < 256; c++) {
        uint16_t u = conCp866ToUni((uint8_t)c);
        EXPECT_EQ(conUniToCp866(u), c) << c;
    }
    EXPECT_EQ(conCp866ToUni(0xC4), 0x2500);
    EXPECT_EQ(conCp866ToUni(0x80), 0x0410);
    // A character with no code page 866 byte maps to 0.
    EXPECT_EQ(conUniToCp866(0x263A), 0);
}

} // namespace
