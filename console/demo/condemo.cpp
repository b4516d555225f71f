// condemo: a full-screen text interface on the terminal. It draws a framed screen
// and shows every key and mouse click with its code; Esc quits.
#include "console/cio/cio.h"
#include "console/cmd/cmd.h"
#include "console/kbd/kbd.h"
#include "console/mou/mou.h"
#include "console/scr/fr.h"
#include "console/scr/scr.h"

#include <stdio.h>

namespace {

enum { kFrameAttr = 0x1B, kTitleAttr = 0x1E, kTextAttr = 0x17, kLogAttr = 0x1F };

// One line of the log area, cleared to the frame first.
void logLine(int row, int lx, const char *text)
{
    scrSetColor(kLogAttr);
    scrWrStrNXY(2, row, text, lx - 4);
}

} // namespace

int main()
{
    cioStdInit();
    int lx = scrLX(), ly = scrLY();
    if (lx < 30 || ly < 8) {
        cioWrExit();
        fprintf(stderr, "condemo: the terminal is too small (at least 30 x 8)\n");
        return 1;
    }
    scrSetColor(kTextAttr);
    scrFillXY(0, 0, lx, ly, ' ');
    frWrXY(0, 0, lx, ly, " Orvex console ", kTitleAttr, fr_dbl, kFrameAttr);
    scrSetColor(kTextAttr);
    scrWrStrNXY(2, 1, "Press keys or click the mouse; Esc quits.", lx - 4);
    mouInit();
    mou_glob.opt = MOU_OPT_WAIT_REL;        // one code for a click
    int first = 3, rows = ly - 4, next = 0;
    for (;;) {
        scrShowAll();
        int code = mouKeyRdWait();
        char text[96];
        if ((code & 0xFF00) == KC_MOUSE) {
            if (!(code & (MOU_EV_BUTTONS | MOU_EV_LEFT_REL | MOU_EV_RIGHT_REL | MOU_EV_MIDDLE_REL)))
                continue;                   // a move
            snprintf(text, sizeof text, "Mouse 0x%04X at %d,%d", code, cmd_glob.mouX, cmd_glob.mouY);
        } else {
            snprintf(text, sizeof text, "Key 0x%04X %s", code, kbdScToStr(code));
        }
        logLine(first + next, lx, text);
        next = (next + 1) % rows;
        logLine(first + next, lx, "");
        if (code == KC_ESC)
            break;
    }
    mouExit();
    cioWrExit();
    cioRdExit();
    return 0;
}
