/* The keyboard driver: start and stop, the console's key bytes and control-key
   state, decoding, the reads of the driver record, waiting and the break handler. */
#include "console/kbd/kbd.h"
#include "console/kbd/kbd_internal.h"

#include "console/scr/scr.h"
#include "console/time/time.h"
#include "platform/plat_con.h"
#include "platform/plat_proc.h"
#include "runtime/str/ch.h"

#include <stdlib.h>

namespace {

enum { ST_BRK = 0x20, ST_ALT_RD = 0x40, ST_STARTED = 0x80 };

uint8_t kbd_opt;
uint8_t kbd_state;
uint16_t kbd_mods;              // the control-key state of the key being read
bool kbd_mods_read;             // ... taken before its bytes (0 is a state too)
intptr_t kbd_handle;
bool kbd_exit_registered;

// Wait steps of the polls.
constexpr int kPollMs = 10;
constexpr int kWaitChunkMs = 2000;

// Console control-key state bits and the modifier bits each gives.
struct ModBit {
    uint32_t state;
    uint16_t bits;
};
const ModBit kModBits[] = {
    {PLAT_CON_RIGHT_ALT, 0x0808}, {PLAT_CON_LEFT_ALT, 0x0208},
    {PLAT_CON_RIGHT_CTRL, 0x0404}, {PLAT_CON_LEFT_CTRL, 0x0104},
    {PLAT_CON_SHIFT, 0x2000}, {PLAT_CON_NUMLOCK, 0x0020},
    {PLAT_CON_SCROLLLOCK, 0x0010}, {PLAT_CON_CAPSLOCK, 0x0040},
};

bool started(void) { return (kbd_state & ST_STARTED) != 0; }

void ensure(void)
{
    if (!started())
        kbdInit();
}

void brkHandler(int)
{
    kbd_state |= ST_BRK;
    kbdSetBrk(brkHandler);
    exit(-1);
}

// The bytes of n collected into a key code.
int decode(const char *buf, int n)
{
    int code;
    if (n == 1) {
        uint8_t b = (uint8_t)buf[0];
        code = b == 10 ? KC_ENTER : b == 127 ? KC_BKSP : b;
    } else {
        code = _kbdMapFind(buf, n);
    }
    if (!kbd_mods_read)
        kbd_mods = (uint16_t)_kbdOsRdRegs();
    if (kbd_mods & KBD_MOD_CTRL)
        code |= KC_CTRL;
    if (kbd_mods & KBD_MOD_ALT) {
        // Named keys keep their extended bit (Alt+F1 0x0316, as the console window gives it).
        code = (code & KC_EXT) ? (code & 0x1FF) | KC_ALT : chToUp((uint8_t)code) | KC_ALT;
    }
    if ((kbd_mods & KBD_MOD_SHIFT) && ((code & 0xFF00) || code < 32))
        code |= KC_SHIFT;
    kbd_mods = 0;
    kbd_mods_read = false;
    return _kbdOsKcDecode(code);
}

// Milliseconds from now until end, at least 0.
int msLeft(int64_t end)
{
    int64_t d = end - timeExact();
    return d > 0 ? (int)d : 0;
}

// One poll step: up to kPollMs, ended early by new console input.
void pollWait(int64_t end)
{
    int left = msLeft(end);
    platConWaitNewInput(left < kPollMs ? left : kPollMs);
}

} // namespace

/* ---------------------------------------------------------------- start and stop */

int kbdInit(void)
{
    if (started())
        return 0;
    if (kbd_opt & KBD_OPT_ALT_RD)
        return KBD_E_FAIL;
    _kbdMapStrInit();
    if (!(kbd_opt & KBD_OPT_NO_BRK))
        kbdSetBrk(nullptr);
    if (platConOpen() != 0)
        return KBD_E_NO_CONSOLE;
    kbd_handle = CIO_HANDLE_CON_IN;
    platConSetInMode(platConInMode() & ~(uint32_t)(PLAT_CON_IN_LINE | PLAT_CON_IN_ECHO));
    kbd_state |= ST_STARTED;
    if (!kbd_exit_registered) {
        platAtExit([] { kbdExit(); });
        kbd_exit_registered = true;
    }
    return 0;
}

int kbdExit(void)
{
    if (started()) {
        kbd_handle = 0;
        kbd_state = 0;
    }
    return 0;
}

void kbdSet(int bits) { kbd_opt |= (uint8_t)bits; }

kbdBrkFnTy kbdSetBrk(kbdBrkFnTy fn) { return platConSetIntHandler(fn ? fn : brkHandler); }

/* ---------------------------------------------------------------- console access */

int _kbdOsToRegs(int state)
{
    int bits = 0;
    for (const ModBit &m : kModBits)
        if (state & m.state)
            bits |= m.bits;
    return bits;
}

int _kbdOsRdRegs(void)
{
    if (!kbd_handle && !started())
        kbdInit();
    platConInRecTy recs[10];
    int n = platConPeekInput(recs, 10);
    int bits = 0;
    // The records up to the key press that the next read takes: its own state and
    // that of modifier presses and mouse records before it.
    for (int i = 0; i < n; i++) {
        const platConInRecTy &r = recs[i];
        if (r.type == PLAT_CON_KEY && r.ev.key.down) {
            bits |= _kbdOsToRegs((int)r.ev.key.ctrl);
            uint8_t b[2];
            if (platConKeyBytes(&r.ev.key, b))
                break;
        } else if (r.type == PLAT_CON_MOUSE && (r.ev.mouse.x || r.ev.mouse.y)) {
            bits |= _kbdOsToRegs((int)r.ev.mouse.ctrl);
        }
    }
    return bits;
}

int _kbdOsRdKeys(int ms, char *buf, int size)
{
    if (size > 3)
        size = 3;
    kbd_mods = 0;
    kbd_mods_read = false;
    if (size <= 1)
        return 0;
    int64_t end = timeExact() + (ms > 0 ? ms : 0);
    for (;;) {
        int k = 0;
        if (platConKbhit()) {
            if (!kbd_mods_read) {
                kbd_mods = (uint16_t)_kbdOsRdRegs();
                kbd_mods_read = true;
            }
            int b = platConGetch();
            while ((b == 0 || b == 0xE0) && platConKbhit()) {
                buf[0] = 27;
                k = 1;
                b = platConGetch();
            }
            if (b > 0 && b != 0xE0)
                buf[k++] = (char)b;
            else
                k = 0;              // a prefix with nothing after it
        }
        if (kbd_state & ST_BRK)
            return KBD_E_ABORTED;
        if (k > 0) {
            buf[k] = 0;
            return k;
        }
        if (ms <= 0 || msLeft(end) == 0)
            return 0;
        pollWait(end);
    }
}

int _kbdOsRd(void)
{
    if (kbd_state & ST_BRK) {
        kbd_state &= ~ST_BRK;
        return 3;
    }
    if (!platConKbhit())
        return 0;
    kbd_mods = (uint16_t)_kbdOsRdRegs();
    kbd_mods_read = true;
    char buf[3];
    int n = 0;
    int b = platConGetch();
    if (b == 0 || b == 0xE0) {
        buf[n++] = 27;
        b = platConGetch();
    }
    if (b < 0)
        return 0;
    buf[n++] = (char)b;
    buf[n] = 0;
    return decode(buf, n);
}

int _kbdOsKcDecode(int code) { return code; }

/* ---------------------------------------------------------------- reads */

int kbdRd(void)
{
    ensure();
    char buf[3];
    int n = _kbdOsRdKeys(0, buf, sizeof buf);
    return n > 0 ? decode(buf, n) : 0;
}

int kbdRdWait(void)
{
    ensure();
    if (scrFlushFnc) {
        int r = scrFlushFnc();
        if (r != 0)
            return r;
    }
    char buf[3];
    int n;
    while ((n = _kbdOsRdKeys(kWaitChunkMs, buf, sizeof buf)) <= 0) {
    }
    return decode(buf, n);
}

int kbdRdCh(void)
{
    for (;;) {
        int c = kbdRdWait();
        if (c == (KC_CTRL | 26))
            return 26;
        if (c == KC_ENTER)
            return 10;
        if (!(c & ~0xFF) || c == KC_BKSP)
            return c;
    }
}

int kbdRdWrCh(void)
{
    int c = kbdRdCh();
    if (c != 26 && cio_wr_vars.WrCh)
        cio_wr_vars.WrCh(c);
    return c;
}

int kbdHit(void) { return platConKbhit(); }

int jovKbdKeyPr(void) __attribute__((alias("kbdHit")));

int kbdRdRegs(void) { return _kbdOsRdRegs(); }

int kbdWait(int ms)
{
    int64_t end = timeExact() + (ms > 0 ? ms : 0);
    for (;;) {
        if (kbd_state & ST_BRK)
            return KBD_E_ABORTED;
        if (platConKbhit())
            return 0;
        if (ms <= 0 || msLeft(end) == 0)
            return KBD_E_TIMEOUT;
        pollWait(end);
    }
}

/* ---------------------------------------------------------------- the driver record */

cioRdTy cio_kbd_rd = {
    0x7e, CIO_HANDLE_CON_IN,
    kbdInit, kbdRdWrCh, kbdRdCh, kbdHit, kbdRd, kbdRdWait, cioEmptyRdStr,
    (void (*)(void))kbdExit,
};
