// The shadow screen on the scripted console: what a flush writes, failures, the
// cursor writes and their scrolling, colours, rectangles, scrolling, start and exit.
#include "console/scr/scr.h"

#include "console/cio/cio.h"
#include "console/mou/mou.h"
#include "console/scr/fr.h"
#include "console/tio/tio.h"
#include "platform/plat_con.h"
#include "runtime/mem/mem.h"
#include "test/orvex_test.h"

#include <algorithm>

namespace {

constexpr int W = 20, H = 5;

// A row of the console, or of the shadow screen, as text without trailing blanks.
std::string consoleRow(int y)
{
    // Reads one whole row of the scripted console as W cells.
    std::vector<platConCellTy> cells(W);
    platConRectTy r = {0, (int16_t)y, W - 1, (int16_t)y};
    EXPECT_EQ(platConReadCells(cells.data(), W, 1, &r), 0);
    std::string s;
    for (auto &c : cells)
        s += (char)c.ch;
    // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so erase(0) leaves
    // an empty string.
    return s.erase(s.find_last_not_of(' ') + 1);
}

std::string shadowRow(int y)
{
    std::string s;
    for (int x = 0; x < scrLX(); x++)
        s += (char)(scrRdChColorXY(x, y) & 0xFF);
    return s.erase(s.find_last_not_of(' ') + 1);
}

std::string shadow()
{
    std::string s;
    for (int y = 0; y < H; y++)
        s += shadowRow(y) + "|";
    return s;
}

int consoleAttr(int x, int y)
{
    platConCellTy c;
    platConRectTy r = {(int16_t)x, (int16_t)y, (int16_t)x, (int16_t)y};
    EXPECT_EQ(platConReadCells(&c, 1, 1, &r), 0);
    return c.attr;
}

// A 20 x 5 scripted console holding "before" on row 1, the screen started over it
// and cleared.
class ScrTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(platConUseScript(W, H), 0);
        ASSERT_EQ(platConOpen(), 0);
        // Row 1 gets "before" and the cursor goes to (3, 2) before the screen starts, so the start
        // can record both and the exit tests can check they come back.
        platConWriteChars("before", 6, 0, 1);
        platConSetCursor(3, 2);
        // opt 0 makes scrInit keep a copy of the console to restore.
        scr_glob.opt = 0;
        ASSERT_EQ(scrInit(), 0);
        ASSERT_EQ(scrClr(), 0);
    }
    void TearDown() override
    {
        scrExit();
        scr_glob.opt = 0;
        // Failure injection and logging are switched off so a failure set in one test does not
        // carry into the next.
        platConFailCalls(0, 0);
        platConLogOn(0);
        platConUseDefault();
    }
    static std::string logOf(void (*act)(void))
    {
        // Logging covers only the call to act, so the returned text holds just the console calls
        // that act made.
        platConLogOn(1);
        act();
        std::string s = platConLog();
        platConLogOn(0);
        return s;
    }
};

TEST_F(ScrTest, StartTakesTheConsoleSizeAndCursor)
{
    EXPECT_EQ(scrLX(), W);
    EXPECT_EQ(scrLY(), H);
    EXPECT_EQ(scr_glob.savedX, 3);
    EXPECT_EQ(scr_glob.savedY, 2);
    EXPECT_EQ(scr_glob.state & (SCR_ST_STARTED | SCR_ST_CURS_SHOWN), SCR_ST_STARTED | SCR_ST_CURS_SHOWN);
    EXPECT_EQ((void *)scrFlushFnc, (void *)scrShowAll);
    EXPECT_EQ(scrInit(), 0);                    // once only
    EXPECT_EQ(consoleRow(1), "");               // cleared by the flush of scrClr
}

TEST_F(ScrTest, AFlushWritesTheChangedRowsFromTheirFirstChangedCell)
{
    mou_glob.state |= MOU_ST_SHOWN;
    mou_glob.x = 9;
    mou_glob.savedX = 1;
    scrGoXY(4, 3);
    // Nothing changed: only the cursor goes to the console; the mouse is untouched.
    EXPECT_EQ(logOf([] { scrShowAll(); }), "goto 4,3\n");
    EXPECT_EQ(mou_glob.savedX, 1);

    scrWrChXY(7, 2, 'Q');
    scrWrChXY(15, 4, 'R');
    // A changed row is written from its first changed cell to the row's end: from column 7 that is
    // 20 - 7 = 13 cells, from column 15 it is 5 cells.
    EXPECT_EQ(logOf([] { scrShowAll(); }),
              "chars 7,2 \"Q            \"\nattrs 7,2 13\n"
              "chars 15,4 \"R    \"\nattrs 15,4 5\ngoto 4,3\n");
    EXPECT_EQ(consoleRow(2), "       Q");
    EXPECT_EQ(consoleRow(4), "               R");
    EXPECT_EQ(mou_glob.state & MOU_ST_SHOWN, MOU_ST_SHOWN);   // hidden for the writes, shown again
    // After the flush savedX holds mou_glob.x (9), whereas the flush with no changed rows left it
    // at 1.
    EXPECT_EQ(mou_glob.savedX, 9);
    // An attribute alone is a change too.
    scrChgColorXY(2, 18, 0, 0x1E);
    // Only the attribute of columns 18 and 19 changed, yet both characters and attributes of those
    // 2 cells are written.
    EXPECT_EQ(logOf([] { scrShowAll(); }), "chars 18,0 \"  \"\nattrs 18,0 2\ngoto 4,3\n");
    EXPECT_EQ(consoleAttr(19, 0), 0x1E);
    mou_glob.state = 0;
}

TEST_F(ScrTest, AFailedWriteGivesItsCodeAndTheNextFlushWritesAgain)
{
    scrWrStrXY(2, 1, "abc");
    // A count of 1 makes only the next console write fail.
    platConFailCalls(PLAT_CON_CALL_WRITE, 1);
    EXPECT_EQ(scrShowAll(), SCR_E_WRITE);
    EXPECT_EQ(consoleRow(1), "");
    // The retried flush writes row 1 from column 2 to the end: 18 cells.
    EXPECT_EQ(logOf([] { EXPECT_EQ(scrShowAll(), 0); }),
              "chars 2,1 \"abc               \"\nattrs 2,1 18\ngoto 0,0\n");
    EXPECT_EQ(consoleRow(1), "  abc");
    // Failing until told otherwise: the rows stay owed.
    scrWrChXY(0, 3, 'z');
    // A count of -1 keeps every write failing until the failure is reset.
    platConFailCalls(PLAT_CON_CALL_WRITE, -1);
    EXPECT_EQ(scrShowAll(), SCR_E_WRITE);
    platConFailCalls(0, 0);
    EXPECT_EQ(scrShowAll(), 0);
    EXPECT_EQ(consoleRow(3), "z");
    // scrReDraw: every row again.
    scrReDraw();
    std::string log = logOf([] { scrShowAll(); });
    // After scrReDraw each of the 5 rows gives a chars and an attrs line, plus one goto line: 2 *
    // 5 + 1 = 11.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2 * H + 1);
}

TEST_F(ScrTest, CursorWritesWrapScrollAndKeepTheLastColumnFreeOfStrings)
{
    struct Case {
        const char *name;
        void (*act)(void);
        const char *screen;
        int x, y;
    };
    // In the second case the line feed from _scrPutCh leaves the cursor on row 5, one past the
    // last, and scrolls only when the next character comes; in the string case 15 + 4 reaches
    // column 19, so scrWrStr returns 4.
    const Case cases[] = {
        {"line feed on the last row scrolls at once",
         [] { scrWrStrXY(0, 1, "one"); scrGoXY(0, 4); scrWrCh('z'); scrWrCh(10); },
         "one|||z||", 0, 4},
        {"printing scrolls only when the character after the line feed comes",
         [] { scrGoXY(0, 4); _scrPutCh(nullptr, 'z'); _scrPutCh(nullptr, 10); },
         "||||z|", 0, 5},
        {"... and then before it",
         [] { scrGoXY(0, 4); _scrPutCh(nullptr, 'z'); _scrPutCh(nullptr, 10); _scrPutCh(nullptr, 'w'); },
         "|||z|w|", 1, 4},
        {"a character in the last column wraps",
         [] { scrGoXY(19, 0); scrWrCh('a'); },
         "                   a|||||", 0, 1},
        {"carriage return", [] { scrGoXY(5, 2); scrWrCh(13); scrWrCh('c'); }, "||c|||", 1, 2},
        {"backspace at column 0 does nothing", [] { scrGoXY(0, 2); scrWrCh(8); }, "|||||", 0, 2},
        {"backspace blanks the cell before", [] { scrWrStrXY(2, 2, "xy"); scrGoXY(4, 2); scrWrCh(8); },
         "||  x|||", 3, 2},
        {"a string stops before the last column", [] { scrGoXY(15, 1); EXPECT_EQ(scrWrStr("abcdefgh"), 4); },
         "|               abcd||||", 19, 1},
        {"nothing from the last column on", [] { scrGoXY(19, 1); EXPECT_EQ(_scrWrStrN("ab", 2), 0); },
         "|||||", 19, 1},
        {"a string exactly to the end drops its last byte",
         [] { scrGoXY(0, 0); EXPECT_EQ(_scrWrStrN("01234567890123456789", 20), 19); },
         "0123456789012345678|||||", 19, 0},
        {"a field: the string, then blanks", [] { scrWrStrXY(0, 1, "#########"); scrGoXY(2, 1); scrWrStrN("abc", 6); },
         "|##abc   #||||", 8, 1},
        {"a field ends before the last column",
         [] { scrWrStrXY(0, 1, "####################"); scrGoXY(16, 1); scrWrStrN(nullptr, 10); },
         "|################   #||||", 19, 1},
        {"a field at a position is cut before the last column",
         [] { scrWrStrNXY(14, 3, "abcdefgh", 8); },
         "|||              abcde||", 0, 0},
        {"printing", [] { scrGoXY(1, 1); scrPr("%d-%s\nx", 12, "ab"); }, "| 12-ab|x|||", 1, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from attribute 7 and a cleared screen so no case sees another's cells.
        scrSetColor(7);
        scrClr();
        c.act();
        EXPECT_EQ(shadow(), c.screen);
        EXPECT_EQ(scrX(), c.x);
        EXPECT_EQ(scrY(), c.y);
    }
    // A backspace keeps the blanked cell's attribute.
    scrClr();
    scrSetColor(0x1E);
    scrWrStrXY(2, 2, "x");
    scrSetColor(7);
    scrGoXY(3, 2);
    scrWrCh(8);
    // The blanked cell keeps 0x1E, not the current attribute 7.
    EXPECT_EQ(scrRdChColorXY(2, 2), 0x1E00 | ' ');
}

TEST_F(ScrTest, WritesOffTheScreenAreLeftOut)
{
    scrGoXY(200, 200);
    // The cursor at (200, 200) is off the screen, so the character goes nowhere and the cursor is
    // brought back to the last row.
    EXPECT_EQ(scrWrCh('q'), 0);                 // nothing stored off the screen; back on the last row
    EXPECT_EQ(scrY(), H - 1);
    scrWrChXY(500, 500, 'x');
    scrWrChXY(-1, 0, 'x');
    // From column 18 only 20 - 18 = 2 characters fit, so just "ab" lands.
    scrWrStrXY(18, 4, "abcdef");                // runs on to the end of the screen only
    scrChgColorXY(1000, 19, 4, 0x4F);
    // The rectangle runs from -5 to -5 + 8 = 3 across and -5 to -5 + 7 = 2 down, leaving columns 0
    // to 2 of rows 0 and 1.
    scrFillXY(-5, -5, 8, 7, '#');               // clipped to (0, 0, 3, 2)
    EXPECT_EQ(shadow(), "###|###|||                  ab|");
    EXPECT_EQ(scrRdChColorXY(19, 4), 0x4F00 | 'b');
    // A position off the screen reads as 0.
    EXPECT_EQ(scrRdChColorXY(99, 0), 0);
}

TEST_F(ScrTest, ColourOperations)
{
    struct Case {
        const char *name;
        void (*op)(int);
        int arg, before, after;
    };
    // Traces: foreground 2 on 0x0F replaces bits 0-2 and keeps bit 3, giving 0x0A; background 3 on
    // 0x8F replaces bits 4-6 and keeps bit 7, giving 0xBF; bright off on 0x1F clears bit 3, giving
    // 0x17.
    const Case cases[] = {
        {"foreground keeps a bright bit", scrSetFgColor, 2, 0x0F, 0x0A},
        {"foreground with bit 3 sets it", scrSetFgColor, 10, 0x07, 0x0A},
        {"background", scrSetBgColor, 3, 0x8F, 0xBF},
        {"bright off", scrSetBrColor, 0, 0x1F, 0x17},
        {"bright on", scrSetBrColor, 8, 0x17, 0x1F},
        {"colour number", scrSetColorNum, 5, 0x00, 0x05},
        {"colour number out of the table", scrSetColorNum, 128, 0x33, 0x33},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        scrSetColor(c.before);
        c.op(c.arg);
        EXPECT_EQ(scrColor(), c.after);
    }
    // Entries at 128 and above read 1, and setting entry 200 changes nothing that is read back
    // here.
    EXPECT_EQ(scrColorEl(200), 1);
    scrSetColorEl(200, 0x44);
    EXPECT_EQ(scrColorEl(127), 127);
    // The pair for index 200 is passed over without ending the list; the 0xFF ends it, so the pair
    // for 5 after it is never applied.
    const uint8_t pairs[] = {3, 0x30, 200, 0x11, 4, 0x40, 0xFF, 0x00, 5, 0x50};
    scrSetColorTbl(pairs);
    EXPECT_EQ(scrColorEl(3), 0x30);
    EXPECT_EQ(scrColorEl(4), 0x40);
    EXPECT_EQ(scrColorEl(5), 5);                // after the end of the list
    // Entries 3 and 4 are given back their own index so later tests see the table as it was.
    scrSetColorEl(3, 3);
    scrSetColorEl(4, 4);
    EXPECT_EQ(scrBlink(), 0);
}

TEST_F(ScrTest, ScrollingMovesInsideTheRectangleAndFillsTheFreedRows)
{
    struct Case {
        const char *name;
        int x, y, lx, ly, n;
        const char *screen;
    };
    // Trace of the first case: the rectangle covers columns 1-2 of rows 1-3; up one moves row 2's
    // "22" into row 1 and row 3's "33" into row 2, and row 3 gets the fill "..".
    const Case cases[] = {
        {"up one, inside", 1, 1, 2, 3, 1, "0000|1221|1331|1..1|4444|"},
        {"down one, inside", 1, 1, 2, 3, -1, "0000|1..1|1111|1221|4444|"},
        {"n = 0 fills the whole rectangle", 1, 1, 2, 3, 0, "0000|1..1|1..1|1..1|4444|"},
        {"n past the height likewise", 0, 3, 4, 2, 9, "0000|1111|1221|....|....|"},
        {"clipped to the screen", 2, 3, 50, 50, 1, "0000|1111|1221|1344|44..|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A visible fill character shows which cells the scroll freed; it is set back to a blank
        // after the loop.
        scr_glob.fill = '.';
        const char *rows[] = {"0000", "1111", "1221", "1331", "4444", nullptr};
        scrClr();
        scrWrTxtXY(0, 0, rows);
        scrScroll(c.x, c.y, c.lx, c.ly, c.n);
        std::string got;
        for (int y = 0; y < H; y++)
            got += shadowRow(y).substr(0, 4) + "|";
        EXPECT_EQ(got, c.screen);
    }
    scr_glob.fill = ' ';
}

TEST_F(ScrTest, SavedRectanglesRoundTrip)
{
    scrSetColor(0x2A);
    scrWrStrXY(3, 1, "ab");
    scrWrStrXY(3, 2, "cd");
    scrRegTy *reg = scrRdReg(nullptr, 3, 1, 2, 2);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->kind, SCR_REG_KIND);
    EXPECT_EQ(reg->lx, 2);
    EXPECT_EQ(reg->ly, 2);
    EXPECT_EQ(reg->len, (uint32_t)scrRegLen(2, 2));
    // 17 = the 9-byte header + 2 * 2 characters + 2 * 2 attributes.
    EXPECT_EQ(scrRegLen(2, 2), 17);
    EXPECT_EQ(std::string((char *)reg->data, 8), std::string("abcd\x2A\x2A\x2A\x2A", 8));
    // At column 19 only the first column of the 2-wide rectangle fits, so rows 3 and 4 get just
    // 'a' and 'c'.
    scrWrReg(reg, 19, 3);                       // the part that fits
    EXPECT_EQ(shadowRow(3), "                   a");
    EXPECT_EQ(shadowRow(4), "                   c");
    EXPECT_EQ(scrRdChColorXY(19, 4), 0x2A00 | 'c');
    _memFree(reg);
    // Through the driver record, into the caller's block.
    uint8_t buf[64];
    // Given a block of the caller's, the read through the writer record returns that same block.
    EXPECT_EQ(cio_scr_wr.RdReg(buf, 0, 0, 2, 2), (void *)buf);
    EXPECT_EQ(cio_scr_wr.RegLen(2, 2), 17);
}

TEST_F(ScrTest, ExitPutsTheSavedConsoleBack)
{
    scrWrStrXY(0, 1, "drawn");
    scrShowAll();
    EXPECT_EQ(consoleRow(1), "drawn");
    scrExit();
    // Exit clears the flush hook and every state bit.
    EXPECT_EQ(scrFlushFnc, nullptr);
    EXPECT_EQ(scr_glob.state, 0);
    ASSERT_EQ(platConOpen(), 0);
    EXPECT_EQ(consoleRow(1), "before");
    int x, y;
    platConCursor(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 2);
    // Started again, the screen works as before.
    ASSERT_EQ(scrInit(), 0);
    EXPECT_EQ(scrClr(), 0);
    EXPECT_EQ(scrWrStr("again"), 5);
    EXPECT_EQ(consoleRow(0), "again");
}

TEST_F(ScrTest, WithoutASavedCopyExitMarksTheBottomRightCellAndScrolls)
{
    scrExit();
    ASSERT_EQ(platConUseScript(W, H), 0);
    scr_glob.opt = SCR_OPT_NO_SAVE;
    // With SCR_OPT_NO_SAVE the start keeps no copy, so exit has nothing to restore.
    ASSERT_EQ(scrInit(), 0);
    EXPECT_EQ(scr_glob.saved, nullptr);
    scrClr();
    scrWrStrXY(0, 4, "last");
    scrShowAll();
    scrSetColor(0x1E);
    scrExit();
    ASSERT_EQ(platConOpen(), 0);
    // Row 3 holds what was on row 4, with byte 0xDB at column 19, because the exit writes the
    // bottom-right cell and the console scrolls up one row.
    EXPECT_EQ(consoleRow(3), "last               \xDB");
    // The mark gets attribute 7 although the current attribute was 0x1E.
    EXPECT_EQ(consoleAttr(19, 3), 7);           // the attribute goes back to 7 first
    EXPECT_EQ(consoleRow(4), "");
}

TEST_F(ScrTest, AConsoleThatCannotBeQueriedGivesMinusOneAnd25Rows)
{
    scrExit();
    // Every open fails from here on, so the console cannot be queried at all.
    platConFailCalls(PLAT_CON_CALL_OPEN, -1);
    EXPECT_EQ(scrInit(), SCR_E_NO_CONSOLE);
    EXPECT_EQ(scrLY(), 25);
    // A write on the unstarted screen tries to start it and returns the same failure code.
    EXPECT_EQ(scrWrCh('x'), SCR_E_NO_CONSOLE);
    EXPECT_EQ(scr_glob.state, 0);
    platConFailCalls(0, 0);
    // Once the console opens again, scrLY starts the screen and reports the real 5 rows.
    EXPECT_EQ(scrLY(), H);
}

TEST_F(ScrTest, CursorShapeComesBackAfterHiding)
{
    platConSetCursorInfo(33, 1);
    // Hiding gives back the shown bit as it was; the second hide finds it already clear and gives
    // 0.
    EXPECT_EQ(scrHideCurs(), SCR_ST_CURS_SHOWN);
    EXPECT_EQ(scrHideCurs(), 0);                // hidden twice
    int size, visible;
    platConCursorInfo(&size, &visible);
    EXPECT_EQ(visible, 0);
    EXPECT_EQ(scrShowCurs(), 0);
    platConCursorInfo(&size, &visible);
    // Showing restores the size 33 that was saved before hiding.
    EXPECT_EQ(size, 33);
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(scrSetFatCurs(), 0);
    // The fat cursor is set with the fat bit clear (0); going back to normal returns that bit and
    // sets the size to 20.
    EXPECT_EQ(scrSetNormCurs(), SCR_ST_FAT_CURS);
    platConCursorInfo(&size, &visible);
    EXPECT_EQ(size, 20);
    EXPECT_EQ(scrCursState(), SCR_ST_CURS_SHOWN);
}

TEST(ScrLarge, AConsoleWiderThan255CellsIsCutTo255)
{
    // A 300 x 260 console is cut to 255 x 255 since each side is kept in a byte; 255 * 255 = 65025
    // still fits the 16-bit cell count.
    ASSERT_EQ(platConUseScript(300, 260), 0);
    ASSERT_EQ(scrInit(), 0);
    EXPECT_EQ(scrLX(), 255);
    EXPECT_EQ(scrLY(), 255);
    EXPECT_EQ(scr_glob.n, 255 * 255);
    scrWrChXY(254, 254, 'E');
    EXPECT_EQ(scrShowAll(), 0);
    platConCellTy c;
    platConRectTy r = {254, 254, 254, 254};
    ASSERT_EQ(platConReadCells(&c, 1, 1, &r), 0);
    EXPECT_EQ(c.ch, 'E');
    scrExit();
    platConUseDefault();
}

TEST(ScrDriver, TheWriterRecordIsTheScreen)
{
    EXPECT_EQ(cio_scr_wr.caps, 0x7ffeu);
    EXPECT_EQ(cio_scr_wr.handle, CIO_HANDLE_CON_OUT);
    EXPECT_EQ((void *)cio_scr_wr.Flush, (void *)scrShowAll);
    EXPECT_EQ((void *)cio_scr_wr.ShowAll, (void *)scrShowAll);
    EXPECT_EQ((void *)cio_scr_wr.Scroll, (void *)scrScroll);
    // The 32 pointer slots from Init onward are read as an array of pointers, each expected to be
    // filled.
    void *const *slot = (void *const *)&cio_scr_wr.Init;
    for (int n = 0; n < 32; n++)
        EXPECT_NE(slot[n], nullptr) << n;
}

TEST(ScrDriver, TheFullScreenConsoleAndFramesDrawThroughIt)
{
    // A fresh process keeps the global state that cioStdInit sets from reaching other tests.
    otest::inFreshProcess([] {
        ASSERT_EQ(platConUseScript(W, H), 0);
        cioStdInit();
        EXPECT_EQ(cio_vars.wr, &cio_scr_wr);
        EXPECT_EQ(consoleAttr(5, 3), 0x70);     // black on light grey, cleared and shown
        cPr("n=%d", 7);
        frWrXY(10, 1, 6, 3, "T", 0x1F, fr_single, 0x1E);
        cio_wr_vars.Flush();
        EXPECT_EQ(consoleRow(0), "n=7");
        // Ten blanks, then the six frame cells of a frame 6 wide starting at column 10, the title
        // as its third cell.
        EXPECT_EQ(consoleRow(1), "          \xDA\xC4T\xC4\xC4\xBF");
        cPrDbl(" %.2f", 1.5);
        cio_wr_vars.Flush();
        EXPECT_EQ(consoleRow(0), "n=7 1.50");
    });
}

} // namespace
