/* The one-line editor of the keyboard: a line on the current row of the standard
   output, edited with the keys of the current reader, and a ring of eight lines
   of history. */
#include "console/kbd/kbd.h"

#include <stdio.h>
#include <string.h>

namespace {

// Lines hold at most kMaxLen characters, so each of the kHistLines slots, and the working copy,
// has one more byte for the terminator.
enum { kHistLines = 8, kMaxLen = 132 };

// Zero-initialised, so an unused slot starts with a 0 byte; Up and Dn skip such slots.
char ed_hist[kHistLines][kMaxLen + 1];
// The slot the next edit starts from; it moves on only after a non-empty line is stored.
int ed_idx;
// Insert or overwrite mode is kept across calls; Ins toggles it.
bool ed_insert = true;

// Writes a carriage return and blanks over maxlen - 1 columns, still one blank when maxlen is 1.
void clearRow(int maxlen)
{
    printf("\r%*c", maxlen - 1, ' ');
    fflush(stdout);
}

} // namespace

int kbdEdStr(const char *prompt, char *dst, int maxlen)
{
    if (!prompt)
        prompt = "";
    if (maxlen > kMaxLen)
        maxlen = kMaxLen;
    if (maxlen < 1)
        maxlen = 1;
    // Columns left for the line after the prompt, at least 1: with maxlen 6 and the prompt "> " it
    // is 4.
    int width = maxlen - (int)strlen(prompt);
    if (width < 1)
        width = 1;
    // The line is edited in a copy: a cancelled edit leaves the history as it was.
    int idx = ed_idx;
    char line[kMaxLen + 1];
    memcpy(line, ed_hist[idx], sizeof line);
    // strnlen cuts a stored line longer than this call's maxlen, and the terminator written next
    // keeps the copy a string.
    int cur = 0, end = (int)strnlen(line, (size_t)maxlen), off = 0;
    line[end] = 0;
    // firstRead holds the first drawing back until a key has come, so only the prompt shows at
    // first; firstKey lets the first printable key discard the recalled line.
    bool firstKey = true, redraw = true, firstRead = true;
    clearRow(maxlen);
    printf("\r%s", prompt);
    fflush(stdout);
    int key;
    for (;;) {
        if (!firstRead) {
            // Keeps the cursor inside the row: typing "abcdef" with maxlen 6 leaves cur 6, clamped
            // to 5, so off becomes 5 - 4 + 1 = 2 and "> cdef" is shown.
            if (cur > maxlen - 1)
                cur = maxlen - 1;
            bool moved = false;
            if (cur > off + width - 1) {
                off = cur - width + 1;
                moved = true;
            } else if (cur < off) {
                off = cur;
                moved = true;
            }
            if (moved || redraw) {
                clearRow(maxlen);
                printf("\r%s%.*s", prompt, width, line + off);
                fflush(stdout);
                redraw = false;
            }
        }
        firstRead = false;
        // Without a reader the edit ends as if Esc was pressed.
        key = cio_rd_vars.RdWait ? cio_rd_vars.RdWait() : KC_ESC;
        // A 0 key skips the rest of the loop, so it neither counts as the first key nor changes
        // the line.
        if (key == 0)
            continue;
        bool done = false;
        switch (key) {
        case KC_BKSP:
            if (cur > 0) {
                cur--;
                // Moves the tail left over the removed character together with its terminator,
                // which sits at index end.
                memmove(line + cur, line + cur + 1, (size_t)(end - cur));
                end--;
                if (off > 0 && off + width >= end)
                    off--;
                redraw = true;
            }
            break;
        case KC_DEL:
            if (cur < end) {
                memmove(line + cur, line + cur + 1, (size_t)(end - cur));
                end--;
                redraw = true;
            }
            break;
        case KC_HOME: cur = 0; break;
        case KC_END: cur = end; break;
        case KC_LFT: if (cur > 0) cur--; break;
        case KC_RT: if (cur < end) cur++; break;
        case KC_INS: ed_insert = !ed_insert; break;
        case KC_UP:
        case KC_DN: {
            // Adding kHistLines - 1 modulo kHistLines steps back one slot; the loop stops at the
            // first non-empty slot, or back at idx when all others are empty. After "abc" in slot
            // 0 and "xy" in slot 1, ed_idx is 2 and Up gives (2 + 7) % 8 = 1, "xy".
            int step = key == KC_UP ? kHistLines - 1 : 1, i = idx;
            do
                i = (i + step) % kHistLines;
            while (!ed_hist[i][0] && i != idx);
            if (i != idx) {
                idx = i;
                memcpy(line, ed_hist[i], sizeof line);
            }
            end = (int)strnlen(line, (size_t)maxlen);
            cur = end;
            off = 0;
            redraw = true;
            break;
        }
        case KC_CTRL | 0x18: end = cur; redraw = true; break;          // Ctrl+X: cut the rest
        case KC_CTRL | 0x19: cur = end = off = 0; redraw = true; break;  // Ctrl+Y: empty line
        case KC_ENTER: done = true; break;
        case KC_ESC:
        // Cancelling returns before dst, the history slot and ed_idx are written.
        case KC_CTRL | 0x1A: return KC_ESC;                             // Ctrl+Z
        default: {
            int ch = kbdScToCh(key);
            // kbdScToCh gives 0 for every code with a high byte and for 0-26, so named keys, Tab
            // and control keys end the edit and are returned, for example KC_F1.
            if (ch < 32) {
                done = true;
                break;
            }
            if (firstKey)
                cur = end = off = 0;
            if (ed_insert) {
                // In insert mode a key is dropped once the line holds maxlen characters.
                if (end < maxlen) {
                    memmove(line + cur + 1, line + cur, (size_t)(end - cur));
                    line[cur++] = (char)ch;
                    end++;
                }
            } else if (cur < maxlen) {
                line[cur++] = (char)ch;
                if (end < cur)
                    end = cur;
            }
            redraw = true;
            break;
        }
        }
        if (end > maxlen)
            end = maxlen;
        line[end] = 0;
        firstKey = false;
        if (done)
            break;
    }
    // dst must hold end + 1 bytes, at most kMaxLen + 1.
    memcpy(dst, line, (size_t)end + 1);
    // The line goes into the slot it started from or was recalled from, overwriting that slot.
    memcpy(ed_hist[idx], line, (size_t)end + 1);
    // An empty line leaves ed_idx where it is, so the next edit reuses the slot.
    ed_idx = line[0] ? (idx + 1) % kHistLines : idx;
    return key;
}
