// The mouse on the scripted console: press, release and move bits, the merged
// stream of keys and mouse events, the published position and auto-repeat.
#include "console/mou/mou.h"

#include "console/cmd/cmd.h"
#include "console/kbd/kbd.h"
#include "console/time/time.h"
#include "platform/plat_clock.h"
#include "platform/plat_con.h"
#include "test/orvex_test.h"

namespace {

// Builds a zeroed mouse record. With the default flags of 0 there is no move flag, but _mouOsGetEv
// still takes it as a move when x or y differs from the last reported cell.
platConInRecTy mouse(int x, int y, uint32_t buttons, uint32_t flags = 0)
{
    platConInRecTy r;
    memset(&r, 0, sizeof r);
    r.type = PLAT_CON_MOUSE;
    r.ev.mouse.x = (int16_t)x;
    r.ev.mouse.y = (int16_t)y;
    r.ev.mouse.buttons = buttons;
    r.ev.mouse.flags = flags;
    return r;
}

// Builds a zeroed key record, pressed unless down is 0.
platConInRecTy key(uint16_t ch, int down = 1)
{
    platConInRecTy r;
    memset(&r, 0, sizeof r);
    r.type = PLAT_CON_KEY;
    r.ev.key = {down, 1, 0, 0, ch, 0};
    return r;
}

// Writes the records one by one so that each can be checked as accepted. An ASSERT failure here
// leaves only this helper, not the test.
void queue(std::initializer_list<platConInRecTy> recs)
{
    for (const platConInRecTy &r : recs)
        ASSERT_EQ(platConWriteInput(&r, 1), 1);
}

const int L = PLAT_CON_BTN_LEFT, R = PLAT_CON_BTN_RIGHT, MOVED = PLAT_CON_MOUSE_MOVED;

class MouTest : public testing::Test {
protected:
    // Scripted 80x25 console, mouse started, opt cleared so no read repeats or waits for release.
    // The first record only sets lastX/lastY from -1 to 40,12, so this read gives dx 0 and no
    // event, and later records yield deltas from there.
    void SetUp() override
    {
        ASSERT_EQ(platConUseScript(80, 25), 0);
        kbdSet(KBD_OPT_NO_BRK);
        ASSERT_EQ(mouInit(), 0);
        mou_glob.opt = 0;
        queue({mouse(40, 12, 0, MOVED)});       // the console's first position
        mouRd();
    }
    void TearDown() override
    {
        mouExit();
        platConUseDefault();
    }
};

TEST_F(MouTest, StartSetsTheAreaScaleAndPositionAndSwitchesMouseInputOn)
{
    EXPECT_EQ(mou_glob.regLx, 80);
    EXPECT_EQ(mou_glob.regLy, 25);
    EXPECT_EQ(mou_glob.xCells, 5);
    EXPECT_EQ(mou_glob.xMickeys, 20);
    EXPECT_NE(platConInMode() & PLAT_CON_IN_MOUSE, 0u);
    EXPECT_EQ(mou_glob.state & MOU_ST_STARTED, MOU_ST_STARTED);
    // Mouse input was off on the scripted console, so mouInit switched it on and mouExit switches
    // it back off.
    mouExit();
    EXPECT_EQ(platConInMode() & PLAT_CON_IN_MOUSE, 0u);
    EXPECT_EQ(mou_glob.handle, 0);
}

TEST_F(MouTest, AReleaseIsReportedOnce)
{
    struct Step {
        const char *name;
        std::vector<platConInRecTy> recs;
        int code;
    };
    // Codes are 0x4200 plus the event bits. "held" has no record, so lastBtn is reused and stdHdl
    // reports 0x01 again. "left up" after L|R gives LEFT_REL 0x10 plus RIGHT 0x02. "right up"
    // gives 0x20. With no button in the last event and no move, the result is 0. The move from
    // 40,12 to 43,10 gives dx 3 and dy -2.
    const Step steps[] = {
        {"left down", {mouse(40, 12, L)}, 0x4201},
        {"held: still down", {}, 0x4201},
        {"right down too", {mouse(40, 12, L | R)}, 0x4203},
        {"left up", {mouse(40, 12, R)}, 0x4212},
        {"right up", {mouse(40, 12, 0)}, 0x4220},
        {"nothing more", {}, 0},
        {"a move", {mouse(43, 10, 0, MOVED)}, 0x4208},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        for (const platConInRecTy &r : s.recs)
            platConWriteInput(&r, 1);
        EXPECT_EQ(mouRd(), s.code);
    }
    EXPECT_EQ(cmd_glob.mouX, 43);
    EXPECT_EQ(cmd_glob.mouY, 10);
    EXPECT_EQ(cmd_glob.mouDx, 3);
    EXPECT_EQ(cmd_glob.mouDy, -2);
}

TEST_F(MouTest, AClickTakenInOneCheckIsStillTwoEvents)
{
    // The first check takes 'x' and then the press, a button change, and stops. It writes back
    // 'x', then the unread rest. The second check keeps 'x' and 'y', passes the held move, and
    // stops at the release: MOVED 0x08 | LEFT_REL 0x10. The third finds no mouse record, so
    // mouKeyRd falls to the keyboard.
    queue({key('x'), mouse(40, 12, L), key('y'), mouse(41, 12, L, MOVED), mouse(41, 12, 0), key('z')});
    EXPECT_EQ(mouKeyRd(), 0x4201);              // the press, where it happened
    EXPECT_EQ(cmd_glob.mouX, 40);
    EXPECT_EQ(mouKeyRd(), 0x4218);              // moved and released: the next change
    EXPECT_EQ(cmd_glob.mouX, 41);
    EXPECT_EQ(mouKeyRd(), 'x');                 // the keys, in their order
    EXPECT_EQ(mouKeyRd(), 'y');
    EXPECT_EQ(mouKeyRd(), 'z');
}

TEST_F(MouTest, WithNoEventTheReadStillPublishesThePosition)
{
    // Sentinels show that publish overwrote them even though no event came.
    cmd_glob.mouX = cmd_glob.mouY = -7;
    cmd_glob.mouEv = 0xFF;
    EXPECT_EQ(mouRd(), 0);
    EXPECT_EQ(cmd_glob.mouX, 40);
    EXPECT_EQ(cmd_glob.mouY, 12);
    EXPECT_EQ(cmd_glob.mouEv, 0);
}

TEST_F(MouTest, AKeyIsNotLostWhileTheMouseIsPolled)
{
    // The mouse record here does not change the buttons, so the whole queue is read in one check
    // and all three key records go back.
    queue({key('a'), key('a', 0), mouse(41, 12, 0, MOVED), key('b')});
    EXPECT_EQ(mouKeyRd(), 0x4208);              // the move first; the keys go back in order
    EXPECT_EQ(mouKeyRd(), 'a');
    EXPECT_EQ(mouKeyRd(), 'b');
    EXPECT_EQ(mouKeyRd(), 0);
    EXPECT_EQ(mouGetX(), 41);
}

TEST_F(MouTest, APressAtANewCellMovesThere)
{
    // There is no move flag, but the cell differs from 40,12: LEFT plus MOVED gives 0x4209.
    queue({mouse(7, 3, L)});                    // a terminal that reports no moves
    EXPECT_EQ(mouRd(), 0x4209);
    EXPECT_EQ(mouGetX(), 7);
    EXPECT_EQ(mouGetY(), 3);
    queue({mouse(7, 3, 0)});
    EXPECT_EQ(mouRd(), 0x4210);
}

TEST_F(MouTest, MovesAfterHidingAndToTheSamePlaceChangeNothing)
{
    // mouInit set mx to 160 for column 40. Moving to 10 adds 40 - 160 = -120 mickeys.
    mouGoXY(10, 5);
    int mx = mou_glob.mx, my = mou_glob.my;
    EXPECT_EQ(mx, 10 * 4);                      // from 40 cells at 4 mickeys a cell
    mouShow();
    EXPECT_EQ(mouHide(), MOU_ST_SHOWN);
    // mouHide saved 10,5 as savedX/savedY, so this call returns early.
    mouGoXY(10, 5);
    EXPECT_EQ(mou_glob.mx, mx);
    EXPECT_EQ(mou_glob.my, my);
    mouGoXY(12, 5);
    EXPECT_EQ(mou_glob.mx, mx + 8);
    EXPECT_EQ(mou_glob.savedX, 12);
    EXPECT_EQ(mouShow(), 0);
}

TEST_F(MouTest, HeldButtonsRepeatAfter100AndThenEvery10Milliseconds)
{
    // Virtual clock: the first read waits 0 ms and arms 100, the second waits 100 and arms 10.
    // With no new records the held button is re-reported.
    platClockVirtual(1, 0, PLAT_CLOCK_FREQ / 1000);   // a busy-wait turn is a millisecond
    mou_glob.opt = MOU_OPT_REPEAT;
    queue({mouse(40, 12, L)});
    int64_t times[4];
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mouKeyRd(), 0x4201);
        times[i] = timeExact();
    }
    EXPECT_EQ(times[1] - times[0], 100);
    EXPECT_EQ(times[2] - times[1], 10);
    EXPECT_EQ(times[3] - times[2], 10);
    // Released, the repeat ends; the next press starts over.
    queue({mouse(40, 12, 0)});
    // An event without a button resets mou_repeat to 0, so the next press waits 0 ms.
    EXPECT_EQ(mouKeyRd(), 0x4210);
    queue({mouse(40, 12, L)});
    int64_t t = timeExact();
    EXPECT_EQ(mouKeyRd(), 0x4201);
    EXPECT_EQ(timeExact() - t, 0);
    platClockVirtual(0, 0, 0);
}

TEST_F(MouTest, RandomRecordsGiveCodesAndKeepTheKeys)
{
    // A fixed-seed generator keeps the run the same each time. The cells fall outside 80x25 in
    // both directions, and random high button bits and flags check that only the low button bits
    // count.
    uint32_t seed = 777;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    int keys = 0;
    for (int i = 0; i < 300; i++) {
        if (next(3) == 0) {
            queue({key((uint16_t)('a' + next(26)))});
            keys++;
        } else {
            queue({mouse((int)next(200) - 50, (int)next(60) - 10, next(8) | next(0x10000) << 16, next(8))});
        }
    }
    int gotKeys = 0;
    for (int i = 0; i < 2000; i++) {
        int c = mouKeyRd();
        if (c == 0 && platConInputCount() == 0)
            break;
        EXPECT_TRUE(c == 0 || (c >= 'a' && c <= 'z') || (c & 0xFF00) == KC_MOUSE) << c;
        gotKeys += c >= 'a' && c <= 'z';
        // With opt 0, a held button is reported on every read, so the empty-queue check would
        // never see 0 and end the loop.
        if (c == (KC_MOUSE | (mou_glob.ev)) && (mou_glob.ev & MOU_EV_BUTTONS)) {
            queue({mouse(mou_glob.x, mou_glob.y, 0)});      // let go, or the press repeats
        }
    }
    EXPECT_EQ(gotKeys, keys);
}

// Reports an event only when the right button alone is held.
int countingHdl(int buttons, int, int) { return buttons == R; }

TEST_F(MouTest, AnInstalledHandlerDecidesWhatIsAnEvent)
{
    mouSetEvHdl(countingHdl);
    queue({mouse(40, 12, L)});
    EXPECT_EQ(mouChkEv(), 0);
    queue({mouse(40, 12, R)});
    EXPECT_EQ(mouChkEv(), 1);
    mouSetStdEvHdl();
    queue({mouse(40, 12, 0)});
    // The installed handler never set mou_glob.ev, so it stays 0 from SetUp, and the release gets
    // no REL bit.
    EXPECT_EQ(mouRd(), 0);                      // the standard handler saw no press before
}

TEST_F(MouTest, MovementStaysInsideTheArea)
{
    // The mickeys follow each move by its cells and stay inside the area.
    mouSetReg(35, 0, 80, 25);
    queue({mouse(0, 12, 0, MOVED)});            // 160 - 40 mickeys: column 30
    mouRd();
    EXPECT_EQ(mou_glob.mx, 35 * 20 / 5);        // held at the area's left edge
    mouSetScale(0, 0, 0, 0);                    // a zero scale counts as the default
    // dx is 5 from column 0: 140 + 5 = 145 mickeys, cell 36 by the default scale, inside the area.
    // The clamp takes the area's width from the writer, not regLx.
    queue({mouse(5, 12, 0, MOVED)});
    mouRd();
    EXPECT_EQ(mou_glob.mx, 35 * 20 / 5 + 5);
}

} // namespace
