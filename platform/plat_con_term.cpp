/* The console on a terminal: raw mode, the screen drawn with the control sequences
   of the terminal's terminfo entry (only what changed), input sequences decoded into
   key and mouse records, and the terminal's modes given back at close, at exit and
   on fatal signals. */
#include "platform/plat_con_internal.h"
#include "platform/plat_tinfo.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

/* ---------------------------------------------------------------- code page 866 */

namespace {

// The Unicode code of each byte from 0x80 to 0xFF, in byte order. Both conversion directions read
// this one table, so they stay each other's inverse.
const uint16_t kCp866High[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// The console font's pictures of the control characters 1-31.
const uint16_t kCtlGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

} // namespace

// Bytes below 0x80 are the same in both sets. The upper half is looked up at c - 0x80, so byte
// 0x80 reads entry 0.
uint16_t conCp866ToUni(uint8_t c) { return c < 0x80 ? c : kCp866High[c - 0x80]; }

// The reverse direction is a linear search of the 128 entries, and the first match wins. An
// unmapped code returns 0, which conTermDecode turns into '?'. Code 0 itself also returns 0.
uint8_t conUniToCp866(uint32_t u)
{
    if (u < 0x80)
        return (uint8_t)u;
    // The result is 0x80 plus the index of the first matching entry.
    for (int i = 0; i < 128; i++)
        if (kCp866High[i] == u)
            return (uint8_t)(0x80 + i);
    return 0;
}

/* ---------------------------------------------------------------- input decoding */

namespace {

// For one TK_* value: its virtual key, its scan code, and whether its key records carry
// PLAT_CON_ENHANCED.
struct NamedKey {
    uint8_t vk, scan;
    bool enhanced;
};

// This table is indexed by TK_*, so its order must follow that enum, with entry 0 standing for
// TK_NONE. F1-F12 take virtual keys 0x70-0x7B. Their scan codes run 0x3B-0x44 and then jump to
// 0x57 and 0x58 for F11 and F12.
const NamedKey kNamed[TK_COUNT] = {
    {0, 0, false},
    {PLAT_VK_UP, 0x48, true}, {PLAT_VK_DOWN, 0x50, true}, {PLAT_VK_RIGHT, 0x4D, true},
    {PLAT_VK_LEFT, 0x4B, true}, {PLAT_VK_HOME, 0x47, true}, {PLAT_VK_END, 0x4F, true},
    {PLAT_VK_INSERT, 0x52, true}, {PLAT_VK_DELETE, 0x53, true}, {PLAT_VK_PRIOR, 0x49, true},
    {PLAT_VK_NEXT, 0x51, true}, {PLAT_VK_CLEAR, 0x4C, false}, {PLAT_VK_TAB, 0x0F, false},
    {PLAT_VK_BACK, 0x0E, false},
    {0x70, 0x3B, false}, {0x71, 0x3C, false}, {0x72, 0x3D, false}, {0x73, 0x3E, false},
    {0x74, 0x3F, false}, {0x75, 0x40, false}, {0x76, 0x41, false}, {0x77, 0x42, false},
    {0x78, 0x43, false}, {0x79, 0x44, false}, {0x7A, 0x57, false}, {0x7B, 0x58, false},
};

// The main block of a US keyboard: characters without and with Shift, scan codes.
struct KeyRow {
    // The plain and shifted strings of a row have the same length. The character at index i of
    // either string has scan code firstScan + i.
    const char *plain, *shifted;
    uint8_t firstScan;
};
// Example: 'w' sits at index 1 of the second row, so its scan is 0x10 + 1 = 0x11. 'W' has the same
// scan code with Shift.
const KeyRow kRows[] = {
    {"1234567890-=", "!@#$%^&*()_+", 0x02},
    {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
    {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
    {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
};

// Result of charKey: the virtual key, the scan code, and 1 when the character needs Shift.
struct CharKey {
    uint8_t vk, scan, shift;
};

// Letters become their capital (for 'a', 97 - 32 = 'A'). Digits stay as they are. Punctuation
// comes from the two tables paired by position, so ';' gives 0xBA. Anything else gives 0.
uint8_t vkOfPlain(char c)
{
    if (c >= 'a' && c <= 'z')
        return (uint8_t)(c - 32);
    if (c >= '0' && c <= '9')
        return (uint8_t)c;
    static const char oem[] = ";=,-./`[\\]'";
    static const uint8_t vks[] = {0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xDB, 0xDC, 0xDD, 0xDE};
    for (int i = 0; oem[i]; i++)
        if (oem[i] == c)
            return vks[i];
    return 0;
}

// Space is handled first because kRows lacks it. Each row is then scanned, and the plain string is
// checked before the shifted one at the same index. A shifted character takes the virtual key of
// its plain partner: '!' gives vk '1', scan 0x02, shift 1. An unknown character gives all zeros.
CharKey charKey(uint8_t c)
{
    if (c == ' ')
        return {PLAT_VK_SPACE, 0x39, 0};
    for (const KeyRow &r : kRows)
        for (int i = 0; r.plain[i]; i++) {
            uint8_t scan = (uint8_t)(r.firstScan + i);
            if ((uint8_t)r.plain[i] == c)
                return {vkOfPlain(r.plain[i]), scan, 0};
            if ((uint8_t)r.shifted[i] == c)
                return {vkOfPlain(r.plain[i]), scan, 1};
        }
    return {0, 0, 0};
}

// The terminal cannot tell left from right modifiers, so Alt and Ctrl are always reported as the
// left-hand keys.
uint32_t ctrlState(int mods)
{
    uint32_t st = 0;
    if (mods & TM_SHIFT) st |= PLAT_CON_SHIFT;
    if (mods & TM_ALT) st |= PLAT_CON_LEFT_ALT;
    if (mods & TM_CTRL) st |= PLAT_CON_LEFT_CTRL;
    return st;
}

// Always writes two records, a press and then a release that is otherwise identical. recs must
// have room for both. The return value of 2 lets callers assign it straight to *nRecs.
int keyRecs(platConInRecTy *recs, uint16_t vk, uint16_t scan, uint16_t ch, uint32_t st)
{
    for (int i = 0; i < 2; i++) {
        memset(&recs[i], 0, sizeof recs[i]);
        recs[i].type = PLAT_CON_KEY;
        platConKeyTy &k = recs[i].ev.key;
        k.down = i == 0;
        k.repeat = 1;
        k.vk = vk;
        k.scan = scan;
        k.ch = ch;
        k.ctrl = st;
    }
    return 2;
}

// BackTab gets Shift and character 9, so it reads as Shift+Tab. Backspace gets character 8. Every
// other named key has character 0.
int namedRecs(platConInRecTy *recs, int tk, int mods)
{
    const NamedKey &n = kNamed[tk];
    uint32_t st = ctrlState(mods) | (n.enhanced ? PLAT_CON_ENHANCED : 0);
    uint16_t ch = 0;
    if (tk == TK_BACKTAB) {
        st |= PLAT_CON_SHIFT;
        ch = 9;
    } else if (tk == TK_BKSP) {
        ch = 8;
    }
    return keyRecs(recs, n.vk, n.scan, ch, st);
}

// A byte below 0x80 as a key.
int byteRecs(const conTermDecoder *d, platConInRecTy *recs, uint8_t c, int mods)
{
    // The terminal's own backspace byte is checked before the switch. When kbs is byte 8, that
    // byte is Backspace instead of Ctrl+H. 0x7F is always Backspace.
    if (c == d->bkspByte || c == 0x7F)
        return namedRecs(recs, TK_BKSP, mods);
    switch (c) {
    case 0x09: return keyRecs(recs, PLAT_VK_TAB, 0x0F, 9, ctrlState(mods));
    case 0x0D: return keyRecs(recs, PLAT_VK_RETURN, 0x1C, 13, ctrlState(mods));
    case 0x1B: return keyRecs(recs, PLAT_VK_ESCAPE, 0x01, 27, ctrlState(mods));
    // NUL is reported as Ctrl+Space with no character.
    case 0x00: return keyRecs(recs, PLAT_VK_SPACE, 0x39, 0, ctrlState(mods | TM_CTRL));
    // Ctrl with punctuation: 0x1C is Ctrl+backslash, 0x1D is Ctrl+], 0x1E is Ctrl+6 and 0x1F is
    // Ctrl+minus. The virtual keys are those vkOfPlain gives the same keys.
    case 0x1C: return keyRecs(recs, 0xDC, 0x2B, c, ctrlState(mods | TM_CTRL));
    case 0x1D: return keyRecs(recs, 0xDD, 0x1B, c, ctrlState(mods | TM_CTRL));
    case 0x1E: return keyRecs(recs, '6', 0x07, c, ctrlState(mods | TM_CTRL));
    case 0x1F: return keyRecs(recs, 0xBD, 0x0C, c, ctrlState(mods | TM_CTRL));
    default: break;
    }
    // Any other control byte is Ctrl with a letter. Adding 0x60 gives the lowercase letter, so
    // 0x01 becomes 'a', which is vk 'A' with scan 0x1E. The character stays the control byte.
    if (c < 0x20) {                 // Ctrl with a letter
        CharKey k = charKey((uint8_t)(c + 0x60));
        return keyRecs(recs, k.vk, k.scan, c, ctrlState(mods | TM_CTRL));
    }
    // A printable byte takes its Shift state from the string of kRows it matched. A character
    // outside the US layout gets vk 0 and scan 0.
    CharKey k = charKey(c);
    return keyRecs(recs, k.vk, k.scan, c, ctrlState(mods | (k.shift ? TM_SHIFT : 0)));
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
int modsOfParam(int p)
{
    // A parameter below 2 is absent or means no modifiers. Example: 6 - 1 = 5 gives Shift|Ctrl.
    // Meta is reported as Alt.
    if (p < 2)
        return 0;
    p -= 1;
    int m = 0;
    if (p & 1) m |= TM_SHIFT;
    if (p & (2 | 8)) m |= TM_ALT;
    if (p & 4) m |= TM_CTRL;
    return m;
}

// Maps the number before '~' to a key. 1 and 7 both mean Home, and 4 and 8 both mean End. The
// numbers skip 16 and 22, so 17 maps to TK_F1 + 5 (F6), and 23 and 24 map to F11 and F12.
int tildeKey(int code)
{
    switch (code) {
    case 1: case 7: return TK_HOME;
    case 2: return TK_INS;
    case 3: return TK_DEL;
    case 4: case 8: return TK_END;
    case 5: return TK_PGUP;
    case 6: return TK_PGDN;
    case 11: case 12: case 13: case 14: case 15: return TK_F1 + code - 11;
    case 17: case 18: case 19: case 20: case 21: return TK_F1 + 5 + code - 17;
    case 23: case 24: return TK_F1 + 10 + code - 23;
    default: return TK_NONE;
    }
}

// Maps the final letters of CSI and SS3 keys: the arrows, Home, End and the keypad centre, with
// P-S giving F1-F4.
int letterKey(uint8_t f)
{
    switch (f) {
    case 'A': return TK_UP;
    case 'B': return TK_DOWN;
    case 'C': return TK_RIGHT;
    case 'D': return TK_LEFT;
    case 'H': return TK_HOME;
    case 'F': return TK_END;
    case 'E': return TK_CENTER;
    case 'P': return TK_F1;
    case 'Q': return TK_F1 + 1;
    case 'R': return TK_F1 + 2;
    case 'S': return TK_F1 + 3;
    default: return TK_NONE;
    }
}

// cb is the report's button code. Bits 4, 8 and 16 are Shift, Alt and Ctrl, 32 is motion and 64 is
// the wheel. The low two bits pick left, middle or right, and 3 means no button. d->buttons keeps
// the held set across reports, because a release names only one button.
int mouseRec(conTermDecoder *d, platConInRecTy *rec, int cb, int x, int y, bool release)
{
    memset(rec, 0, sizeof *rec);
    rec->type = PLAT_CON_MOUSE;
    platConMouseTy &m = rec->ev.mouse;
    m.x = (int16_t)x;
    m.y = (int16_t)y;
    int mods = (cb & 4 ? TM_SHIFT : 0) | (cb & 8 ? TM_ALT : 0) | (cb & 16 ? TM_CTRL : 0);
    m.ctrl = ctrlState(mods);
    static const uint32_t kBtn[3] = {PLAT_CON_BTN_LEFT, PLAT_CON_BTN_MIDDLE, PLAT_CON_BTN_RIGHT};
    int b = cb & 3;
    // The wheel record keeps the held buttons in the low word and puts +120 (b 0) or -120
    // (otherwise) in the high 16 bits. It returns before the held set is touched.
    if (cb & 64) {                  // wheel: the direction in the high word
        m.flags = PLAT_CON_MOUSE_WHEELED;
        m.buttons = d->buttons | ((b == 0 ? 120u : (uint32_t)-120) << 16);
        return 1;
    }
    // A motion report leaves the held set as it was.
    if (cb & 32) {
        m.flags = PLAT_CON_MOUSE_MOVED;
    } else if (release) {
        // A release with code 3 clears every button; any other release clears only the button it
        // names.
        d->buttons = b == 3 ? 0 : d->buttons & ~kBtn[b];
    } else if (b < 3) {
        d->buttons |= kBtn[b];
    } else {
        // In the old report form a press code of 3 means release.
        d->buttons = 0;             // the old reports' release of every button
    }
    m.buttons = d->buttons;
    return 1;
}

// The digits and semicolons of a control sequence from buf[at]; the index of its
// final byte, or -1 when it is not complete in n bytes.
int csiParams(const uint8_t *buf, int n, int at, int *p, int maxP, int *np)
{
    *np = 0;
    // cur is -1 while no digit has been seen since the last separator. An empty parameter before
    // ';' is stored as 0, but an empty one before the final byte is not stored. Example: "1;5A"
    // read from index 2 gives p = {1, 5}, np = 2, and returns the index of 'A'.
    int cur = -1;
    for (int i = at; i < n; i++) {
        uint8_t c = buf[i];
        if (c >= '0' && c <= '9') {
            cur = (cur < 0 ? 0 : cur) * 10 + (c - '0');
            // The clamp keeps a long run of digits from overflowing int.
            if (cur > 100000)
                cur = 100000;
        } else if (c == ';') {
            if (*np < maxP) p[(*np)++] = cur < 0 ? 0 : cur;
            cur = -1;
        } else if (c >= 0x40 && c <= 0x7E) {
            if (cur >= 0 && *np < maxP)
                p[(*np)++] = cur;
            // Bytes 0x20-0x3F other than digits and ';' (such as '?') are passed over. Only a
            // final byte or a broken byte ends the scan.
            return i;
        } else if (c < 0x20 || c > 0x7E) {
            return i;               // broken: ends here
        }
    }
    return -1;
}

int decodeEsc(conTermDecoder *d, const uint8_t *buf, int n, int final, platConInRecTy *recs,
              int *nRecs);

// Sequences of the entry: the longest that buf starts with; -1 when buf is the
// beginning of one that is not complete yet.
int matchSeq(const conTermDecoder *d, const uint8_t *buf, int n, int *best)
{
    // Only a full match counts toward bestLen. The strict '>' keeps the first of several entries
    // of equal length. partial records that buf is the start of some longer entry.
    int bestLen = 0;
    bool partial = false;
    for (int i = 0; i < d->nSeqs; i++) {
        const conTermSeq &s = d->seqs[i];
        if (n >= s.len) {
            if (s.len > bestLen && memcmp(buf, s.seq, s.len) == 0) {
                bestLen = s.len;
                *best = i;
            }
        } else if (memcmp(buf, s.seq, (size_t)n) == 0) {
            partial = true;
        }
    }
    // A full match is taken even when a longer entry could still complete. -1 means only partial
    // matches, and 0 means none; *best is set only on a match.
    if (bestLen)
        return bestLen;
    return partial ? -1 : 0;
}

int decodeEsc(conTermDecoder *d, const uint8_t *buf, int n, int final, platConInRecTy *recs,
              int *nRecs)
{
    // A lone ESC waits for more bytes unless final is set, and then it becomes the Escape key.
    if (n == 1) {
        if (!final)
            return 0;
        *nRecs = byteRecs(d, recs, 0x1B, 0);
        return 1;
    }
    int best = -1;
    // Entries from the terminfo entry are tried before the generic parsing below, so the entry
    // decides what its sequences mean.
    int len = matchSeq(d, buf, n, &best);
    if (len > 0) {
        *nRecs = namedRecs(recs, d->seqs[best].key, d->seqs[best].mods);
        return len;
    }
    // A prefix of an entry waits for the rest while more input may come.
    if (len < 0 && !final)
        return 0;
    uint8_t b1 = buf[1];
    if (b1 == '[' || b1 == 'O') {
        // An SGR report has the form ESC [ < b ; x ; y, ended by M for a press or m for a release.
        // Its 1-based coordinates become 0-based. An incomplete report with final set drops all n
        // bytes. A report without three parameters is consumed with no record.
        if (b1 == '[' && n >= 3 && buf[2] == '<') {          // SGR mouse report
            int p[3], np;
            int end = csiParams(buf, n, 3, p, 3, &np);
            if (end < 0)
                return final ? n : 0;
            if (np == 3 && (buf[end] == 'M' || buf[end] == 'm'))
                *nRecs = mouseRec(d, recs, p[0], p[1] - 1, p[2] - 1, buf[end] == 'm');
            return end + 1;
        }
        // The old report form puts three bytes after ESC [ M, each offset by 32. Coordinates are
        // also 1-based, hence 33. It has no release flag, and mouseRec handles code 3.
        if (b1 == '[' && n >= 3 && buf[2] == 'M') {          // the old mouse report
            if (n < 6)
                return final ? n : 0;
            *nRecs = mouseRec(d, recs, buf[3] - 32, buf[4] - 33, buf[5] - 33, false);
            return 6;
        }
        // A fourth byte outside A-E is consumed with no record.
        if (b1 == '[' && n >= 3 && buf[2] == '[') {          // the Linux console's F1-F5
            if (n < 4)
                return final ? n : 0;
            if (buf[3] >= 'A' && buf[3] <= 'E')
                *nRecs = namedRecs(recs, TK_F1 + buf[3] - 'A', 0);
            return 4;
        }
        // This is any other CSI or SS3 sequence, with its parameters read from after the second
        // byte.
        int p[4], np;
        int end = csiParams(buf, n, 2, p, 4, &np);
        if (end < 0)
            return final ? n : 0;
        uint8_t f = buf[end];
        int tk = TK_NONE, mods = 0;
        // rxvt's finals: '^' adds Ctrl, '$' adds Shift and '@' adds both. Example: ESC [ 3 ; 5 ~
        // gives Delete with Ctrl, and ESC [ 5 ^ gives PgUp with Ctrl.
        if (f == '~' || f == '^' || f == '$' || f == '@') {
            tk = np ? tildeKey(p[0]) : TK_NONE;
            mods = np > 1 ? modsOfParam(p[1]) : 0;
            if (f == '^' || f == '@') mods |= TM_CTRL;
            if (f == '$' || f == '@') mods |= TM_SHIFT;
        } else if (f == 'Z') {
            tk = TK_BACKTAB;
        } else if (f >= 'a' && f <= 'd') {                   // rxvt: Shift (CSI) or Ctrl (SS3) arrows
            // Subtracting 32 turns 'a'-'d' into 'A'-'D', which letterKey maps to the arrows.
            tk = letterKey((uint8_t)(f - 32));
            mods = b1 == '[' ? TM_SHIFT : TM_CTRL;
        } else {
            // The last parameter holds the modifiers, so ESC [ 1 ; 5 C is Right with Ctrl. An
            // unknown final byte consumes the sequence and gives no record.
            tk = letterKey(f);
            if (np)
                mods = modsOfParam(p[np - 1]);
        }
        if (tk != TK_NONE)
            *nRecs = namedRecs(recs, tk, mods);
        return end + 1;
    }
    // Escape before a key: that key with Alt.
    int used;
    // The bytes after this ESC are decoded as a key of their own, and Alt is then added to each
    // key and mouse record they give.
    if (b1 == 0x1B) {
        used = decodeEsc(d, buf + 1, n - 1, final, recs, nRecs);
    } else {
        used = conTermDecode(d, buf + 1, n - 1, final, recs, nRecs);
    }
    // A rest that is still incomplete holds back the ESC as well.
    if (used == 0)
        return 0;
    for (int i = 0; i < *nRecs; i++)
        if (recs[i].type == PLAT_CON_KEY)
            recs[i].ev.key.ctrl |= PLAT_CON_LEFT_ALT;
        else if (recs[i].type == PLAT_CON_MOUSE)
            recs[i].ev.mouse.ctrl |= PLAT_CON_LEFT_ALT;
    // The extra byte counts the ESC in front.
    return used + 1;
}

} // namespace

// *nRecs starts at 0, so bytes that are consumed without making a record report no records.
int conTermDecode(conTermDecoder *d, const uint8_t *buf, int n, int final, platConInRecTy *recs,
                  int *nRecs)
{
    *nRecs = 0;
    if (n <= 0)
        return 0;
    uint8_t c = buf[0];
    if (c == 0x1B)
        return decodeEsc(d, buf, n, final, recs, nRecs);
    if (c < 0x80) {
        *nRecs = byteRecs(d, recs, c, 0);
        return 1;
    }
    // Without UTF-8 each high byte is taken as a code-page character as it stands, with no virtual
    // key.
    if (!d->utf8) {
        *nRecs = keyRecs(recs, 0, 0, c, 0);
        return 1;
    }
    // The length comes from the lead byte. A stray continuation byte (0x80-0xBF) has length 1 and
    // becomes U+FFFD.
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (n < len && !final)
        return 0;
    // The mask keeps the lead byte's payload: 0x1F for length 2, 0x0F for 3 and 0x07 for 4.
    // Example: D0 90 gives (0x10 << 6) | 0x10 = 0x410, which conUniToCp866 then looks up.
    uint32_t u = len == 1 ? 0xFFFD : (uint32_t)(c & (0x7F >> len));
    int used = 1;
    for (; used < len && used < n; used++) {
        // A byte that is not a continuation ends the character as U+FFFD. It is not consumed, so
        // it is decoded next. With final set and too few bytes the loop stops at n.
        if ((buf[used] & 0xC0) != 0x80) {
            u = 0xFFFD;
            break;
        }
        u = (u << 6) | (buf[used] & 0x3F);
    }
    // A character without a code in the page becomes '?'.
    uint8_t ch = conUniToCp866(u);
    *nRecs = keyRecs(recs, 0, 0, ch ? ch : '?', 0);
    return used;
}

/* ---------------------------------------------------------------- the back end */

namespace {

// The single terminal's whole state. shown holds what the terminal displays now, so termPresent
// sends only the cells that differ. saved holds the modes at open, for conTermRestore. restore is
// a fixed buffer built at open, so restoring from a signal handler needs no allocation. ib holds
// raw input bytes that are not yet decoded.
struct Term {
    // -1 for both means the process's own terminal.
    int cfgIn = -1, cfgOut = -1;    // descriptors chosen by platConUseTerm
    int in = -1, out = -1;
    // Closed on a failed open and at close.
    int ownFd = -1;                 // /dev/tty opened here
    struct termios saved;
    // True from a successful open until close. Restores and the operations do nothing while it is
    // false.
    bool active;
    conTermDecoder dec;
    // capabilities
    const char *cup, *sgr0, *setaf, *setab, *setf, *setb, *bold, *rev;
    const char *civis, *cnorm, *cvvis, *smcup, *rmcup, *smkx, *rmkx, *clear;
    int colors;
    // This is true when the entry wraps automatically at the margin without delaying the wrap.
    bool skipLastCell;              // writing the bottom right cell would scroll
    bool mouseCap;
    // what the terminal shows
    platConCellTy *shown;
    int shownW, shownH;
    int curAttr;                    // -1: unknown
    int tx, ty;                     // the terminal's cursor, -1: unknown
    int shownVis;                   // cursor shown: -1 unknown, 0 hidden, 1 normal, 2 fat
    bool mouseOn;
    // output
    char *ob;
    size_t obLen, obCap;
    char restore[256];              // what the restore writes
    size_t restoreLen;
    // input
    uint8_t ib[512];
    int ibLen;
    bool inClosed;
};

// The only instance, used by all the operations below.
Term term;
// Set by the SIGWINCH handler and taken by checkResize.
volatile sig_atomic_t term_resized;
// Set after a stop, a continue or a caught fatal signal. The next termPresent re-enters raw mode
// and redraws everything.
volatile sig_atomic_t term_reapply;
// Keeps atexit from being registered more than once across several opens.
bool term_exit_registered;

// Each of these signals restores the terminal before it goes on to its earlier handler or default
// action.
const int kFatalSigs[] = {SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kNFatal = sizeof kFatalSigs / sizeof kFatalSigs[0];
// Earlier handlers, paired with kFatalSigs by index. They are used for chaining and restored by
// removeSignals.
struct sigaction term_prevFatal[kNFatal];
struct sigaction term_prevInt, term_prevWinch, term_prevCont, term_prevTstp;

// The buffer starts at 4096 bytes and doubles until the bytes fit. When realloc fails, these bytes
// are dropped and the buffer is left as it was.
void put(const char *s, size_t n)
{
    if (term.obLen + n > term.obCap) {
        size_t cap = term.obCap ? term.obCap : 4096;
        while (cap < term.obLen + n)
            cap *= 2;
        char *b = (char *)realloc(term.ob, cap);
        if (!b)
            return;
        term.ob = b;
        term.obCap = cap;
    }
    memcpy(term.ob + term.obLen, s, n);
    term.obLen += n;
}

// A missing capability is a null pointer, and it sends nothing.
void puts_(const char *s)
{
    if (s)
        put(s, strlen(s));
}

// Continues after partial writes and retries on EINTR. It stops at any other error or a zero-byte
// write.
void writeAll(int fd, const char *s, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, s, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        s += w;
        n -= (size_t)w;
    }
}

// Output collects in the buffer and reaches the terminal only here, in one write sequence.
void flushOut(void)
{
    writeAll(term.out, term.ob, term.obLen);
    term.obLen = 0;
}

// Win32 colour bits (blue 1, green 2, red 4) in ANSI order (red 1, green 2, blue 4).
int ansiColour(int c) { return ((c & 1) << 2) | (c & 2) | ((c & 4) >> 2); }

// a is the low byte of an attribute. Nothing is sent when it equals what the terminal already
// shows.
void emitAttr(int a)
{
    if (a == term.curAttr)
        return;
    int fg = a & 15, bg = (a >> 4) & 15;
    // With a known current attribute and sixteen colours, only the colour that changed is sent.
    // Example: 0x1E has fg 14, which becomes ansiColour(6) + 8 = 11, and bg 1, which becomes
    // ansiColour(1) = 4.
    if (term.curAttr >= 0 && term.setaf && term.setab && term.colors >= 16) {
        // Sixteen colours without bold: only the colour that changed.
        int ofg = term.curAttr & 15, obg = (term.curAttr >> 4) & 15;
        if (fg != ofg)
            puts_(tinfoParm(term.setaf, ansiColour(fg & 7) + (fg & 8), 0));
        if (bg != obg)
            puts_(tinfoParm(term.setab, ansiColour(bg & 7) + (bg & 8), 0));
        term.curAttr = a;
        return;
    }
    // Otherwise everything is reset and set again. Below sixteen colours, foreground intensity
    // becomes bold and background intensity is lost.
    puts_(term.sgr0);
    if (term.setaf && term.setab) {
        if (term.colors >= 16) {
            puts_(tinfoParm(term.setaf, ansiColour(fg & 7) + (fg & 8), 0));
            puts_(tinfoParm(term.setab, ansiColour(bg & 7) + (bg & 8), 0));
        } else {
            if (fg & 8)
                puts_(term.bold);
            puts_(tinfoParm(term.setaf, ansiColour(fg & 7), 0));
            puts_(tinfoParm(term.setab, ansiColour(bg & 7), 0));
        }
    } else if (term.setf && term.setb) {
        if (fg & 8)
            puts_(term.bold);
        // setf and setb take colours in the attribute's own bit order, so no ansiColour conversion
        // is applied.
        puts_(tinfoParm(term.setf, fg & 7, 0));
        puts_(tinfoParm(term.setb, bg & 7, 0));
    } else {
        // With no colour capabilities, reverse video stands for a background whose colour number
        // exceeds the foreground's.
        if ((bg & 7) > (fg & 7))
            puts_(term.rev);
        if (fg & 8)
            puts_(term.bold);
    }
    // Remembering the attribute lets the next call skip it or send only the difference.
    term.curAttr = a;
}

// Without UTF-8 the byte is sent as it is, with control bytes and 0x7F replaced by spaces.
void emitChar(uint8_t c)
{
    if (!term.dec.utf8) {
        char b = c < 0x20 || c == 0x7F ? ' ' : (char)c;
        put(&b, 1);
        return;
    }
    // With UTF-8, control bytes are drawn as kCtlGlyphs pictures, 0x7F as U+2302, and the rest
    // through the page table. Every code here is below 0x10000, so at most three bytes are needed.
    uint32_t u = c < 0x20 ? kCtlGlyphs[c] : c == 0x7F ? 0x2302 : conCp866ToUni(c);
    char b[3];
    if (u < 0x80) {
        b[0] = (char)u;
        put(b, 1);
    } else if (u < 0x800) {
        // Two bytes, for example 0x410 becomes D0 90.
        b[0] = (char)(0xC0 | (u >> 6));
        b[1] = (char)(0x80 | (u & 0x3F));
        put(b, 2);
    } else {
        b[0] = (char)(0xE0 | (u >> 12));
        b[1] = (char)(0x80 | ((u >> 6) & 0x3F));
        b[2] = (char)(0x80 | (u & 0x3F));
        put(b, 3);
    }
}

// Nothing is sent when the terminal's cursor is known to be there already. cup takes the row
// first.
void moveTo(int x, int y)
{
    if (x == term.tx && y == term.ty)
        return;
    puts_(tinfoParm(term.cup, y, x));
    term.tx = x;
    term.ty = y;
}

// Moves to (x, y); a short gap on the same row in the current attribute is written
// out again instead, which takes fewer bytes than a cursor address.
void skipTo(int x, int y)
{
    // A gap of one to three cells on the same row qualifies when the terminal already shows the
    // wanted cells, in the current attribute, as ASCII. Those cells are then written again. ASCII
    // takes one byte per cell in either encoding.
    int gap = x - term.tx;
    if (y == term.ty && gap > 0 && gap <= 3) {
        const platConCellTy *row = term.shown + y * term.shownW;
        bool same = true;
        for (int i = term.tx; i < x; i++)
            same = same && row[i].ch == con_st.cells[y * con_st.w + i].ch &&
                   row[i].attr == con_st.cells[y * con_st.w + i].attr && row[i].attr == term.curAttr &&
                   row[i].ch < 0x80;
        if (same) {
            for (int i = term.tx; i < x; i++)
                emitChar((uint8_t)row[i].ch);
            term.tx = x;
            return;
        }
    }
    moveTo(x, y);
}

// Mouse reporting is switched only when the entry has kmous and the state differs. The sequences
// select reporting of all motion and the SGR report form that decodeEsc parses.
void setMouse(bool on)
{
    if (!term.mouseCap || on == term.mouseOn)
        return;
    puts_(on ? "\033[?1003h\033[?1006h" : "\033[?1003l\033[?1006l");
    term.mouseOn = on;
}

// The first variable that is set and not empty decides, in POSIX precedence. The match ignores
// case.
bool isUtf8Locale(void)
{
    const char *vars[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char *v : vars) {
        const char *s = getenv(v);
        if (s && *s)
            return strcasestr(s, "utf-8") || strcasestr(s, "utf8");
    }
    return false;
}

// A sequence is skipped when it is missing, shorter than two bytes (single bytes go to byteRecs),
// too long for seq with its terminator, or when all 160 slots are taken.
void addSeq(const char *cap, int tk, int mods)
{
    const char *s = tinfoStr(cap);
    if (!s || strlen(s) < 2 || strlen(s) >= sizeof term.dec.seqs[0].seq ||
        term.dec.nSeqs >= (int)(sizeof term.dec.seqs / sizeof term.dec.seqs[0]))
        return;
    conTermSeq &q = term.dec.seqs[term.dec.nSeqs++];
    strcpy(q.seq, s);
    q.len = (uint8_t)strlen(s);
    q.key = (uint8_t)tk;
    q.mods = (uint8_t)mods;
}

// matchSeq keeps the first of equal-length matches, so the plain keys added here win over any
// duplicates added later.
void loadKeys(void)
{
    term.dec.nSeqs = 0;
    struct { const char *cap; int tk; } plain[] = {
        {"kcuu1", TK_UP}, {"kcud1", TK_DOWN}, {"kcuf1", TK_RIGHT}, {"kcub1", TK_LEFT},
        {"khome", TK_HOME}, {"kend", TK_END}, {"kich1", TK_INS}, {"kdch1", TK_DEL},
        {"kpp", TK_PGUP}, {"knp", TK_PGDN}, {"kb2", TK_CENTER}, {"kcbt", TK_BACKTAB},
    };
    for (auto &p : plain)
        addSeq(p.cap, p.tk, 0);
    // kf1-kf12 plain, kf13-24 Shift, kf25-36 Ctrl, kf37-48 Ctrl+Shift, kf49-60 Alt.
    const int fmods[] = {0, TM_SHIFT, TM_CTRL, TM_CTRL | TM_SHIFT, TM_ALT};
    // Example: g = 1, i = 0 gives "kf13", which is Shift+F1.
    for (int g = 0; g < 5; g++)
        for (int i = 0; i < 12; i++) {
            char cap[8];
            snprintf(cap, sizeof cap, "kf%d", g * 12 + i + 1);
            addSeq(cap, TK_F1 + i, fmods[g]);
        }
    struct { const char *cap; int tk; } shifted[] = {
        {"kri", TK_UP}, {"kind", TK_DOWN}, {"kRIT", TK_RIGHT}, {"kLFT", TK_LEFT},
        {"kHOM", TK_HOME}, {"kEND", TK_END}, {"kIC", TK_INS}, {"kDC", TK_DEL},
        {"kPRV", TK_PGUP}, {"kNXT", TK_PGDN},
    };
    for (auto &p : shifted)
        addSeq(p.cap, p.tk, TM_SHIFT);
    // The extended names with xterm's modifier digit: kUP5 is Ctrl+Up.
    struct { const char *base; int tk; } ext[] = {
        {"kUP", TK_UP}, {"kDN", TK_DOWN}, {"kRIT", TK_RIGHT}, {"kLFT", TK_LEFT},
        {"kHOM", TK_HOME}, {"kEND", TK_END}, {"kIC", TK_INS}, {"kDC", TK_DEL},
        {"kPRV", TK_PGUP}, {"kNXT", TK_PGDN},
    };
    // m from 2 to 7 gives Shift, Alt, Shift+Alt, Ctrl, Shift+Ctrl and Alt+Ctrl, so kRIT3 is
    // Alt+Right.
    for (auto &e : ext)
        for (int m = 2; m <= 7; m++) {
            char cap[8];
            snprintf(cap, sizeof cap, "%s%d", e.base, m);
            addSeq(cap, e.tk, modsOfParam(m));
        }
    // Only a one-byte kbs is used; otherwise 0x7F stands for backspace.
    const char *kbs = tinfoStr("kbs");
    term.dec.bkspByte = kbs && strlen(kbs) == 1 ? (uint8_t)kbs[0] : 0x7F;
}

// Each call starts from the modes saved at open. It drops CR-to-NL translation and flow control,
// so those bytes arrive as keys. It drops output processing, so cursor addressing is exact. It
// drops echo, line editing and the signal keys, so Ctrl+C and Ctrl+Z come as bytes for
// decodeBytes. Characters are set to 8 bits.
void rawMode(void)
{
    struct termios t = term.saved;
    t.c_iflag &= ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t.c_oflag &= ~(tcflag_t)OPOST;
    t.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(tcflag_t)(CSIZE | PARENB);
    t.c_cflag |= CS8;
    // A read takes whatever has arrived, at least one byte. Reads happen only after poll reports
    // input.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // TCSADRAIN applies the modes after pending output has been sent.
    tcsetattr(term.in, TCSADRAIN, &t);
}

// The sequences that leave the screen as the terminal had it.
void buildRestore(void)
{
    // The order is: mouse reporting off, attributes reset, normal cursor, keypad mode off, and
    // leaving the alternate screen.
    term.restoreLen = 0;
    auto add = [](const char *s) {
        if (!s)
            return;
        size_t n = strlen(s);
        // A string that no longer fits is left out.
        if (term.restoreLen + n < sizeof term.restore) {
            memcpy(term.restore + term.restoreLen, s, n);
            term.restoreLen += n;
        }
    };
    if (term.mouseCap)
        add("\033[?1003l\033[?1006l");
    add(term.sgr0);
    add(term.cnorm);
    add(term.rmkx);
    add(term.rmcup);
}

// Used at open and after term_reapply. It forgets what the terminal shows, so mouseOn false makes
// setMouse send again, and it forces a full redraw at the next present.
void enterScreen(void)
{
    rawMode();
    puts_(term.smcup);
    puts_(term.smkx);
    term.mouseOn = false;
    setMouse((con_st.inMode & PLAT_CON_IN_MOUSE) != 0);
    term.curAttr = -1;
    term.tx = term.ty = -1;
    term.shownVis = -1;
    con_st.fullRedraw = 1;
}

// ---- signals ----

void onWinch(int) { term_resized = 1; }

// The console itself cannot be restored from this handler, so the next termPresent does it.
void onCont(int) { term_reapply = 1; }

// Stopped from outside: the terminal as it was while stopped, raw again after.
struct sigaction tstp_dfl, tstp_mine;    // made at install: the handler keeps no records on its stack

// Restores the terminal and switches to the default action, so the raised SIGTSTP really stops the
// process. SA_NODEFER lets it be delivered inside this handler. After the continue, this handler
// is installed again and term_reapply brings raw mode back. errno is preserved.
void onTstp(int)
{
    int saved = errno;
    conTermRestore();
    term_reapply = 1;
    sigaction(SIGTSTP, &tstp_dfl, nullptr);
    raise(SIGTSTP);                 // stops here until continued
    sigaction(SIGTSTP, &tstp_mine, nullptr);
    errno = saved;
}

// A SIGINT from outside goes through the same control-event path as Ctrl+C typed on the console.
void onInt(int) { conCtrlFromSignal(PLAT_CON_CTRL_C); }

// Restores the terminal, then chains to the earlier handler in its SA_SIGINFO or plain form. An
// ignored signal just returns. The default action is taken by resetting the signal and raising it
// again, so the process ends by that signal.
void onFatal(int sig, siginfo_t *si, void *uc)
{
    int saved = errno;
    conTermRestore();
    term_reapply = 1;               // a caught fault comes back to a raw terminal
    for (int i = 0; i < kNFatal; i++) {
        if (kFatalSigs[i] != sig)
            continue;
        const struct sigaction &prev = term_prevFatal[i];
        if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
            prev.sa_sigaction(sig, si, uc);
            errno = saved;
            return;
        }
        if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
            prev.sa_handler(sig);
            errno = saved;
            return;
        }
        if (prev.sa_handler == SIG_IGN)
            return;
    }
    signal(sig, SIG_DFL);
    raise(sig);
    errno = saved;
}

// SA_ONSTACK uses an alternate signal stack when the program has set one. The earlier handlers are
// saved for chaining and for removeSignals.
void installSignals(void)
{
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_sigaction = onFatal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (int i = 0; i < kNFatal; i++)
        sigaction(kFatalSigs[i], &sa, &term_prevFatal[i]);
    memset(&sa, 0, sizeof sa);
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = onWinch;
    sigaction(SIGWINCH, &sa, &term_prevWinch);
    sa.sa_handler = onCont;
    sigaction(SIGCONT, &sa, &term_prevCont);
    sa.sa_handler = onInt;
    sigaction(SIGINT, &sa, &term_prevInt);
    sa.sa_handler = onTstp;
    // SA_NODEFER lets onTstp's own raise be delivered while it runs.
    sa.sa_flags = SA_RESTART | SA_NODEFER;
    tstp_mine = sa;
    memset(&tstp_dfl, 0, sizeof tstp_dfl);
    tstp_dfl.sa_handler = SIG_DFL;
    sigemptyset(&tstp_dfl.sa_mask);
    sigaction(SIGTSTP, &sa, &term_prevTstp);
}

// Puts back the earlier handler only while the current one is still one of these, so a handler
// installed by others after open stays.
void restoreSignal(int sig, const struct sigaction &prev)
{
    struct sigaction cur;
    if (sigaction(sig, nullptr, &cur) == 0 &&
        ((cur.sa_flags & SA_SIGINFO) ? (void *)cur.sa_sigaction == (void *)onFatal
                                     : cur.sa_handler == onWinch || cur.sa_handler == onCont ||
                                           cur.sa_handler == onInt || cur.sa_handler == onTstp))
        sigaction(sig, &prev, nullptr);
}

void removeSignals(void)
{
    for (int i = 0; i < kNFatal; i++)
        restoreSignal(kFatalSigs[i], term_prevFatal[i]);
    restoreSignal(SIGWINCH, term_prevWinch);
    restoreSignal(SIGCONT, term_prevCont);
    restoreSignal(SIGINT, term_prevInt);
    restoreSignal(SIGTSTP, term_prevTstp);
}

// Registered once for the life of the process, and it restores only a console that is still
// active.
void atExitRestore(void)
{
    if (term.active)
        conTermRestore();
}

// Uses the output's window size, then the entry's cols and lines, then 80 x 25. It always returns
// true.
bool querySize(int *w, int *h)
{
    struct winsize ws;
    if (ioctl(term.out, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        *w = ws.ws_col;
        *h = ws.ws_row;
        return true;
    }
    int c = tinfoNum("cols"), l = tinfoNum("lines");
    *w = c > 0 ? c : 80;
    *h = l > 0 ? l : 25;
    return true;
}

// ---- the operations ----

int termOpen(void)
{
    // The descriptors come from platConUseTerm if set, else from standard input and output when
    // both are terminals, else from /dev/tty.
    term.ownFd = -1;
    if (term.cfgIn >= 0) {
        term.in = term.cfgIn;
        term.out = term.cfgOut;
    } else if (isatty(0) && isatty(1)) {
        term.in = 0;
        term.out = 1;
    } else {
        int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return -1;
        term.in = term.out = term.ownFd = fd;
    }
    // A descriptor that is not a terminal fails here.
    if (tcgetattr(term.in, &term.saved) != 0)
        goto fail;
    {
        const char *name = getenv("TERM");
        // The entry named by TERM is tried first, then "ansi".
        if ((!name || !*name || tinfoSetup(name, term.out) != 0) && tinfoSetup("ansi", term.out) != 0)
            goto fail;
    }
    term.cup = tinfoStr("cup");
    // Cursor addressing is the one capability the drawing cannot do without.
    if (!term.cup) {
        tinfoRelease();
        goto fail;
    }
    term.sgr0 = tinfoStr("sgr0");
    term.setaf = tinfoStr("setaf");
    term.setab = tinfoStr("setab");
    term.setf = tinfoStr("setf");
    term.setb = tinfoStr("setb");
    term.bold = tinfoStr("bold");
    term.rev = tinfoStr("rev");
    term.civis = tinfoStr("civis");
    term.cnorm = tinfoStr("cnorm");
    term.cvvis = tinfoStr("cvvis");
    term.smcup = tinfoStr("smcup");
    term.rmcup = tinfoStr("rmcup");
    term.smkx = tinfoStr("smkx");
    term.rmkx = tinfoStr("rmkx");
    term.clear = tinfoStr("clear");
    term.colors = tinfoNum("colors");
    term.skipLastCell = tinfoFlag("am") && !tinfoFlag("xenl");
    term.mouseCap = tinfoStr("kmous") != nullptr;
    term.dec.utf8 = isUtf8Locale();
    term.dec.buttons = 0;
    loadKeys();
    buildRestore();
    term.ibLen = 0;
    term.inClosed = false;
    term.shown = nullptr;
    term.shownW = term.shownH = 0;
    {
        int w, h;
        querySize(&w, &h);
        // The size is set before signals are installed, so a failure here leaves no handlers
        // behind.
        if (conSetSize(w, h) != 0) {
            tinfoRelease();
            goto fail;
        }
    }
    term_resized = 0;
    term_reapply = 0;
    // active is set before the handlers are installed, so a signal arriving at once already
    // restores.
    term.active = true;
    installSignals();
    if (!term_exit_registered) {
        atexit(atExitRestore);
        term_exit_registered = true;
    }
    enterScreen();
    return 0;
fail:
    // Only a descriptor opened here is closed.
    if (term.ownFd >= 0)
        close(term.ownFd);
    term.ownFd = -1;
    return -1;
}

void termClose(void)
{
    // The restore runs while active is still true, because conTermRestore checks it.
    if (!term.active)
        return;
    conTermRestore();
    term.active = false;
    removeSignals();
    tinfoRelease();
    free(term.shown);
    term.shown = nullptr;
    free(term.ob);
    term.ob = nullptr;
    term.obLen = term.obCap = 0;
    if (term.ownFd >= 0)
        close(term.ownFd);
    term.ownFd = -1;
}

void termPresent(void)
{
    if (!term.active)
        return;
    // Raw mode and the screen come back here after a stop or a caught fault.
    if (term_reapply) {
        term_reapply = 0;
        enterScreen();
    }
    int w = con_st.w, h = con_st.h;
    int top = con_st.dirtyTop, bottom = con_st.dirtyBottom;
    // When a full redraw is needed, shown is filled with 0xFFFF so that every cell differs, and
    // then the terminal is cleared. If malloc fails, fullRedraw stays set and the next present
    // tries again.
    if (con_st.fullRedraw || term.shownW != w || term.shownH != h) {
        free(term.shown);
        term.shown = (platConCellTy *)malloc(sizeof(platConCellTy) * (size_t)w * h);
        if (!term.shown)
            return;
        for (int i = 0; i < w * h; i++)
            term.shown[i] = {0xFFFF, 0xFFFF};
        term.shownW = w;
        term.shownH = h;
        puts_(term.sgr0);
        puts_(term.clear);
        term.curAttr = -1;
        term.tx = term.ty = -1;
        top = 0;
        bottom = h - 1;
        con_st.fullRedraw = 0;
    }
    // Only the dirty rows are compared, cell by cell.
    for (int y = top; y <= bottom && y < h; y++)
        for (int x = 0; x < w; x++) {
            const platConCellTy &c = con_st.cells[y * w + x];
            platConCellTy &s = term.shown[y * w + x];
            if (c.ch == s.ch && c.attr == s.attr)
                continue;
            // Writing the bottom right cell would scroll such a terminal, so that cell is never
            // drawn.
            if (term.skipLastCell && x == w - 1 && y == h - 1)
                continue;
            skipTo(x, y);
            emitAttr(c.attr & 0xFF);
            emitChar((uint8_t)c.ch);
            s = c;
            term.tx = x + 1 < w ? x + 1 : -1;   // at the right edge the cursor's place is the terminal's affair
        }
    // dirtyTop h above dirtyBottom -1 means no rows are dirty.
    con_st.dirtyTop = h;
    con_st.dirtyBottom = -1;
    moveTo(con_st.cx, con_st.cy);
    // A cursor of at least 50 percent is drawn fat when the entry has cvvis.
    int vis = !con_st.curVisible ? 0 : con_st.curSize >= 50 && term.cvvis ? 2 : 1;
    if (vis != term.shownVis) {
        // Fat is cnorm followed by cvvis.
        puts_(vis == 0 ? term.civis : term.cnorm);
        if (vis == 2)
            puts_(term.cvvis);
        term.shownVis = vis;
    }
    flushOut();
}

// The monotonic clock is used, so deadlines ignore changes of the wall clock.
long long nowMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Reads what the terminal has sent, waiting up to ms (-1: no limit); false at its end.
bool readBytes(int ms)
{
    // A poll timeout or poll error returns true: nothing was read, but input may still come.
    if (term.inClosed)
        return false;
    struct pollfd p = {term.in, POLLIN, 0};
    int r = poll(&p, 1, ms);
    if (r <= 0)
        return true;
    // Appends into the space left in ib.
    ssize_t n = read(term.in, term.ib + term.ibLen, sizeof term.ib - (size_t)term.ibLen);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN;
    // End of input sets inClosed for good, and every later call returns false.
    if (n == 0) {
        term.inClosed = true;
        return false;
    }
    term.ibLen += (int)n;
    return true;
}

// Turns the bytes read into records; a sequence cut short gets a moment to complete.
void decodeBytes(void)
{
    // Decoding runs from the front. An incomplete tail is moved to the start and given 30 ms to
    // finish. If nothing more came, or ib is full, it is decoded with final set, so a lone ESC
    // becomes the Escape key.
    int at = 0;
    while (at < term.ibLen) {
        platConInRecTy recs[4];
        int nr = 0;
        int used = conTermDecode(&term.dec, term.ib + at, term.ibLen - at, 0, recs, &nr);
        if (used == 0) {
            memmove(term.ib, term.ib + at, (size_t)(term.ibLen - at));
            term.ibLen -= at;
            at = 0;
            int before = term.ibLen;
            if (term.ibLen < (int)sizeof term.ib)
                readBytes(30);
            if (term.ibLen == before)
                used = conTermDecode(&term.dec, term.ib, term.ibLen, 1, recs, &nr);
            else
                continue;
        }
        at += used;
        for (int i = 0; i < nr; i++) {
            platConInRecTy &r = recs[i];
            // In processed mode Ctrl+C is not queued. Its press raises the control event, and both
            // of its records are dropped. With Alt it is ordinary input.
            if (r.type == PLAT_CON_KEY && r.ev.key.ch == 3 && !(r.ev.key.ctrl & PLAT_CON_ALT) &&
                (con_st.inMode & PLAT_CON_IN_PROCESSED)) {
                if (r.ev.key.down)
                    platConCtrlEvent(PLAT_CON_CTRL_C);
                continue;
            }
            // Mouse records are dropped while mouse mode is off.
            if (r.type == PLAT_CON_MOUSE && !(con_st.inMode & PLAT_CON_IN_MOUSE))
                continue;
            conPush(&r);
        }
    }
    // Every byte has been decoded, so ib is empty again.
    term.ibLen = 0;
}

// The SIGWINCH flag is taken here. A real change of size resizes the cells and redraws at once.
void checkResize(void)
{
    if (!term_resized)
        return;
    term_resized = 0;
    int w, h;
    if (querySize(&w, &h) && (w != con_st.w || h != con_st.h)) {
        conSetSize(w, h);
        termPresent();
    }
}

// Returns nonzero while input can still come or records wait.
int termPump(int waitMs)
{
    if (!term.active)
        return 0;
    checkResize();
    long long end = waitMs > 0 ? nowMs() + waitMs : 0;
    int before = con_st.qLen;
    for (;;) {
        // left is -1 for no limit, 0 for no wait, or the time left until the deadline.
        int left = waitMs < 0 ? -1 : waitMs == 0 ? 0 : (int)(end - nowMs());
        if (waitMs > 0 && left < 0)
            left = 0;
        // The read blocks only while nothing new is queued and no undecoded bytes remain.
        bool more = readBytes(before == con_st.qLen && term.ibLen == 0 ? left : 0);
        decodeBytes();
        checkResize();
        // The loop ends when records came, when input ended, or when the time is up.
        if (con_st.qLen > before || !more || left == 0)
            return more || con_st.qLen > 0;
    }
}

// Only the mouse depends on the input mode here, and the change is sent at once.
void termModes(void)
{
    if (!term.active)
        return;
    setMouse((con_st.inMode & PLAT_CON_IN_MOUSE) != 0);
    flushOut();
}

} // namespace

// The fields follow platConBackTy: name, open, close, present, pump, modes.
const platConBackTy con_back_term = {"terminal", termOpen, termClose, termPresent, termPump, termModes};

// Takes effect at the next open. -1 and -1 mean the process's own terminal.
void conTermSetFds(int inFd, int outFd)
{
    term.cfgIn = inFd;
    term.cfgOut = outFd;
}

// Only writes the buffer built at open and sets the saved modes, so it is async-signal-safe. It is
// called from close, at exit and from signals. active is left as it is. mouseOn false makes the
// next enterScreen send mouse mode again.
void conTermRestore(void)
{
    if (!term.active || term.out < 0)
        return;
    writeAll(term.out, term.restore, term.restoreLen);
    tcsetattr(term.in, TCSADRAIN, &term.saved);
    term.mouseOn = false;
}
