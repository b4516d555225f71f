// The console driver pair and the buffered con screen on the scripted console.
#include "console/tio/con.h"
#include "console/tio/tio.h"

#include "platform/plat_con.h"
#include "runtime/mem/mem.h"
#include "test/orvex_test.h"

namespace {

// The scripted console's size for every test.
constexpr int W = 12, H = 4;

std::string row(int y)
{
    std::vector<platConCellTy> cells(W);
    platConRectTy r = {0, (int16_t)y, W - 1, (int16_t)y};
    EXPECT_EQ(platConReadCells(cells.data(), W, 1, &r), 0);
    std::string s;
    for (auto &c : cells)
        s += (char)c.ch;
    // Trailing blanks are trimmed, so an empty row reads as "".
    return s.erase(s.find_last_not_of(' ') + 1);
}

platConCellTy cellAt(int x, int y)
{
    platConCellTy c;
    platConRectTy r = {(int16_t)x, (int16_t)y, (int16_t)x, (int16_t)y};
    EXPECT_EQ(platConReadCells(&c, 1, 1, &r), 0);
    return c;
}

void cursor(int *x, int *y) { platConCursor(x, y); }

platConInRecTy keyRec(uint16_t ch, int down = 1)
{
    platConInRecTy r;
    memset(&r, 0, sizeof r);
    r.type = PLAT_CON_KEY;
    // A key record with character ch, pressed unless down is 0.
    r.ev.key = {down, 1, 0, 0, ch, 0};
    return r;
}

class TioTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets a fresh scripted console and both halves of the driver started.
        ASSERT_EQ(platConUseScript(W, H), 0);
        ASSERT_EQ(tioInit(), 0);
    }
    void TearDown() override
    {
        tioExit();
        platConUseDefault();
    }
};

TEST_F(TioTest, ScrollMovesInsideTheClippedRectangleAndFillsWithTheAttribute)
{
    struct Case {
        const char *name;
        int x, y, lx, ly, n;
        const char *rows;       // first five columns of each row
    };
    const Case cases[] = {
        {"up one", 1, 0, 3, 4, 1, "a111e|a222e|a333e|a...e|"},
        {"down one", 1, 0, 3, 4, -1, "a...e|a000e|a111e|a222e|"},
        {"n = 0 clears", 1, 1, 3, 2, 0, "a000e|a...e|a...e|a333e|"},
        {"n past the height clears", 1, 1, 3, 2, -5, "a000e|a...e|a...e|a333e|"},
        {"clipped at the bottom", 0, 2, 3, 9, 1, "a000e|a111e|a332e|...3e|"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A visible fill character shows which cells the scroll freed; it is set back to a blank
        // at the end.
        tio_glob.fill = '.';
        tioSetColor(0x1E);
        const char *rows[] = {"a000e", "a111e", "a222e", "a333e"};
        for (int y = 0; y < H; y++)
            tioWrStrXY(0, y, rows[y]);
        // Rows are written with 0x1E and scrolled with 0x5A, so freed cells can be told from moved
        // ones.
        tioSetColor(0x5A);
        tioScroll(c.x, c.y, c.lx, c.ly, c.n);
        std::string got;
        for (int y = 0; y < H; y++)
            got += row(y).substr(0, 5) + "|";
        // For "clipped at the bottom", ly is clipped to 2: row 2's columns 0 to 2 take row 3's
        // "a33", giving "a332e", and row 3's become "...".
        EXPECT_EQ(got, c.rows);
    }
    // From the last case only: (0, 3) was freed by the scroll, while (3, 3) lies outside its
    // rectangle.
    EXPECT_EQ(cellAt(0, 3).attr, 0x5A);         // the freed rows take the current attribute
    EXPECT_EQ(cellAt(3, 3).attr, 0x1E);
    tio_glob.fill = ' ';
}

TEST_F(TioTest, BackspaceAndControlCharactersGoThroughProcessedOutput)
{
    // With output mode 0 the line feed can only work through the per-call processed mode.
    platConSetOutMode(0);
    tioWrStr("ab\nc");                          // processed for the call only
    EXPECT_EQ(row(0), "ab");
    EXPECT_EQ(row(1), "c");
    EXPECT_EQ(platConOutMode(), 0u);
    tioWrCh(8);                                 // back one column, blanked
    int x, y;
    cursor(&x, &y);
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(x, 0);
    // In column 0 the 8 is written through processed output and the cursor stays at (0, 1).
    tioWrCh(8);                                 // in column 0: the character itself, processed
    cursor(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(row(1), "");
    tioPr("%d|%s", 42, "x");
    EXPECT_EQ(row(1), "42|x");
    tioWrChXY(9, 3, 'Z');
    cursor(&x, &y);
    // After "42|x" the cursor was at (4, 1), and tioWrChXY put it back there.
    EXPECT_EQ(x, 4);                            // put back
    EXPECT_EQ(row(3), "         Z");
    // The cell under the cursor at (4, 1) is still a blank with attribute 7.
    EXPECT_EQ(tioRdChColor(), 7 << 8 | ' ');
}

TEST_F(TioTest, HitDropsAKeyReleaseAtTheHeadOfTheQueue)
{
    platConInRecTy in[] = {keyRec('a', 0), keyRec('b'), keyRec(0)};
    ASSERT_EQ(platConWriteInput(in, 3), 3);
    EXPECT_EQ(tioHit(), 0);                     // the release, taken away
    EXPECT_EQ(platConInputCount(), 2);
    EXPECT_EQ(tioHit(), 1);                     // the next record
    EXPECT_EQ(tioRdCh(), 'b');
    EXPECT_EQ(tioHit(), 0);                     // a key without a character, taken away
    EXPECT_EQ(platConInputCount(), 0);
    platConInRecTy m;
    memset(&m, 0, sizeof m);
    m.type = PLAT_CON_MOUSE;
    m.ev.mouse.buttons = PLAT_CON_BTN_LEFT;
    platConWriteInput(&m, 1);
    EXPECT_EQ(tioHit(), 1);
    platConFlushInput();
}

TEST_F(TioTest, EchoSkipsEndOfInput)
{
    platConInRecTy in[] = {keyRec(26), keyRec('q')};
    ASSERT_EQ(platConWriteInput(in, 2), 2);
    EXPECT_EQ(tioRdWrCh(), 26);
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(tioRdWrCh(), 'q');
    EXPECT_EQ(row(0), "q");
    EXPECT_EQ(tioRdCh(), -1);                   // nothing more can come
}

TEST_F(TioTest, CursorSizeComesBackAfterHiding)
{
    platConSetCursorInfo(37, 1);
    EXPECT_EQ(tioHideCurs(), TIO_ST_CURS_SHOWN);
    EXPECT_EQ(tioHideCurs(), 0);
    int size, visible;
    platConCursorInfo(&size, &visible);
    EXPECT_EQ(visible, 0);
    EXPECT_EQ(tioShowCurs(), 0);
    platConCursorInfo(&size, &visible);
    EXPECT_EQ(size, 37);
    EXPECT_EQ(visible, 1);
    EXPECT_EQ(tioSetFatCurs(), 0);
    EXPECT_EQ(tioSetNormCurs(), TIO_ST_FAT_CURS);
    platConCursorInfo(&size, &visible);
    EXPECT_EQ(size, 20);
}

TEST_F(TioTest, ColoursFillsAndClearing)
{
    tioSetColor(0x8F);
    tioSetBgColor(3);
    EXPECT_EQ(tioColor(), 0xBF);
    tioSetFgColor(0x12);
    EXPECT_EQ(tioColor(), 0xB2);
    EXPECT_EQ(platConAttr(), 0xB2);             // the console's attribute follows
    tioFillXY(2, 1, 3, 2, '#');
    EXPECT_EQ(row(1), "  ###");
    EXPECT_EQ(row(2), "  ###");
    EXPECT_EQ(cellAt(2, 2).attr, 0xB2);
    tioChgColorXY(4, 10, 0, 0x44);             // runs on into the next row
    EXPECT_EQ(cellAt(1, 1).attr, 0x44);
    EXPECT_EQ(cellAt(2, 1).attr, 0xB2);
    tioGoXY(3, 2);
    tioClrLn();
    EXPECT_EQ(row(2), "  #");
    tioSetColor(0x07);
    tioClr();
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(tioX(), 0);
    EXPECT_EQ(tioY(), 0);
    EXPECT_EQ(tioLX(), W);
    EXPECT_EQ(tioLY(), H);
}

TEST_F(TioTest, SavedRectanglesRoundTrip)
{
    tioWrStrXY(1, 1, "xy");
    tioRegTy *reg = tioRdReg(nullptr, 1, 1, 2, 1);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->kind, TIO_REG_KIND);
    EXPECT_EQ(reg->lx, 2);
    EXPECT_EQ(reg->ly, 1);
    // 4 * 2 * 1 cell bytes plus the 12-byte header.
    EXPECT_EQ(reg->len, 20u);
    EXPECT_EQ(tioRegLen(2, 1), 20);
    const platConCellTy *cells = (const platConCellTy *)(reg + 1);
    EXPECT_EQ(cells[1].ch, 'y');
    tioWrReg(reg, 8, 3);
    EXPECT_EQ(row(3), "        xy");
    _memFree(reg);
    // A rectangle off the screen: an own block is given back, a caller's returned.
    EXPECT_EQ(tioRdReg(nullptr, 50, 50, 2, 2), nullptr);
    uint8_t buf[64];
    EXPECT_EQ(tioRdReg(buf, 50, 50, 2, 2), (tioRegTy *)buf);
}

TEST_F(TioTest, TheControlHandlerTakesCtrlC)
{
    tio_glob.state &= ~TIO_ST_CTRL_C;
    platConCtrlEvent(PLAT_CON_CTRL_C);          // the process goes on
    EXPECT_NE(tio_glob.state & TIO_ST_CTRL_C, 0);
    tioRdExit();
    // -1 on this second removal shows tioRdExit already removed the handler.
    EXPECT_EQ(platConSetCtrlHandler(_tioCtrlCHandler, 0), -1);  // removed at exit
}

TEST(TioDriver, RecordsDeclareTheirSlots)
{
    EXPECT_EQ(cio_tio_rd.caps, 0x7eu);
    EXPECT_EQ(cio_tio_wr.caps, 0x3fbeu);
    // The reader's Rd and RdWait slots and the writer's Flush slot hold cioEmptyFlush's address.
    EXPECT_EQ((void *)cio_tio_rd.Rd, (void *)cioEmptyFlush);      // the shared zero body
    EXPECT_EQ((void *)cio_tio_rd.RdWait, (void *)cioEmptyFlush);
    EXPECT_EQ((void *)cio_tio_wr.Flush, (void *)cioEmptyFlush);
    EXPECT_EQ((void *)cio_tio_wr.ShowAll, (void *)cioEmptyShowAll);
    EXPECT_EQ((void *)cio_tio_wr.Scroll, (void *)tioScroll);
    EXPECT_EQ((void *)cio_tio_wr.Exit, (void *)tioWrExit);
}

// ---- con ----

class ConBuf : public TioTest {};

TEST_F(ConBuf, ReverseTwiceGivesTheAttributeBackAndNormalDropsTheIntensity)
{
    conInit();
    conSetAttr(0x9E);
    conAttrReverse();
    EXPECT_EQ(conAttr(), 0xE9);
    conAttrReverse();
    EXPECT_EQ(conAttr(), 0x9E);
    conAttrReverse();
    conAttrNormal();
    // Reverse gives 0xE9, normal swaps back to 0x9E and clears bits 3 and 7 to 0x16; standout then
    // sets bit 3, giving 0x1E.
    EXPECT_EQ(conAttr(), 0x16);
    conStandoutOn();
    EXPECT_EQ(conAttr(), 0x1E);
    conStandoutOff();
    conUnderlineOff();                          // = conAttrNormal, not reversed now
    EXPECT_EQ(conAttr(), 0x16);
}

TEST_F(ConBuf, FlushWritesOnlyAfterAChange)
{
    conInit();
    EXPECT_EQ(conLX(), W);
    EXPECT_EQ(conLY(), H);
    conClr();
    conFlush();
    // Logging starts after a first flush, so only what follows is recorded.
    platConLogOn(1);
    conFlush();
    EXPECT_STREQ(platConLog(), "");             // nothing changed
    conWrChXY(0, 0, ' ');                       // the same cell again: still nothing
    conFlush();
    EXPECT_STREQ(platConLog(), "");
    conGoXY(2, 1);
    platConLogClear();
    conPr("a\nbc");
    conWrStrXY(10, 2, "xyz");                   // runs on into the next row
    conWrChXY(99, 0, 'q');                      // off the screen: left out
    conFlush();
    // 'a' at (2, 1) moves the cursor to (3, 1), the line feed to (0, 2), 'b' and 'c' to (1, 2) and
    // (2, 2); the flush is one block write of all 12 x 4 cells.
    EXPECT_STREQ(platConLog(), "goto 3,1\ngoto 0,2\ngoto 1,2\ngoto 2,2\ncells 0,0 12x4\n");
    platConLogOn(0);
    EXPECT_EQ(row(1), "  a");
    EXPECT_EQ(row(2), "bc        xy");
    EXPECT_EQ(row(3), "z");
    EXPECT_EQ(conX(), 2);
    EXPECT_EQ(conY(), 2);
}

} // namespace
