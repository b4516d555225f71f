/* Box frames: the frame sets, line descriptors, junctions and the framed box. */
#include "console/scr/fr.h"

#include "console/cio/cio.h"
#include "console/scr/scr.h"

#include <string.h>

// Each set has one character per FR_* slot and is null-terminated. frGenGlue and frWrXY use a set
// only when all FR_SET_LEN characters are present.
char fr_single[FR_SET_LEN + 1] = "\xDA\xC0\xBF\xD9\xC4\xB3\xC4\xB3\xC2\xC1\xC3\xB4\xC5";
char fr_dbl[FR_SET_LEN + 1] = "\xC9\xC8\xBB\xBC\xCD\xBA\xCD\xBA\xCB\xCA\xCC\xB9\xCE";
char fr_semi_dbl[FR_SET_LEN + 1] = "\xD5\xD4\xB8\xBE\xCD\xB3\xCD\xB3\xD1\xCF\xC3\xB4\xC5";
char fr_active[FR_SET_LEN + 1] = "\xD5\xC0\xB8\xD9\xCD\xB3\xC4\xB3\xD1\xC1\xC3\xB4\xC5";

namespace {

// Only character codes in this range have a descriptor; any other code gets 0.
constexpr int kFirst = 0xB3, kLast = 0xDA;

// The lines of each box character 0xB3-0xDA: right (bits 0-1), up, left, down.
const uint8_t kDescr[kLast - kFirst + 1] = {
    0x44, 0x54, 0x74, 0xDC, 0xD0, 0x70, 0xFC, 0xCC, 0xF0, 0x3C, 0x1C, 0x34, 0x50,  // B3-BF
    0x05, 0x15, 0x51, 0x45, 0x11, 0x55, 0x47, 0xCD, 0x0F, 0xC3, 0x3F, 0xF3, 0xCF,  // C0-CC
    0x33, 0xFF, 0x37, 0x1D, 0x73, 0xD1, 0x0D, 0x07, 0x43, 0xC1, 0xDD, 0x77, 0x14,  // CD-D9
    0x41,                                                                          // DA
};

const int kLineLen = 136;         // the longest frame row is 135 cells

bool noFrame(const char *f) { return !f || !*f; }

// Takes the char as unsigned first, so that codes of 0x80 and above do not sign-extend.
uint8_t d(char c) { return (uint8_t)_frChToDescr((uint8_t)c); }

// The character of descriptor dd, else fallback.
char chOr(int dd, char fallback)
{
    int c = _frDescrToCh(dd);
    return c ? (char)c : fallback;
}

} // namespace

// Masking to the low byte maps a negative signed char into 0..255 before the range check.
int _frChToDescr(int c)
{
    c &= 0xFF;
    return c >= kFirst && c <= kLast ? kDescr[c - kFirst] : 0;
}

// A linear search returning the first table entry equal to dd. Descriptor 0 has no character.
int _frDescrToCh(int dd)
{
    if (dd == 0)
        return 0;
    for (int i = 0; i <= kLast - kFirst; i++)
        if (kDescr[i] == dd)
            return kFirst + i;
    return 0;
}

// Merged per 2-bit direction: c1's field wins where it is non-zero, and c2 fills the others. For
// example, right fields 1 and 2 give 1, and down fields 0 and 2 give 2. With no character for the
// result, c1 is kept.
int _frGetCh(int c1, int c2)
{
    int d1 = _frChToDescr(c1), d2 = _frChToDescr(c2), r = 0;
    for (int shift = 0; shift < 8; shift += 2) {
        int f = (d1 >> shift) & 3;
        r |= (f ? f : (d2 >> shift) & 3) << shift;
    }
    int c = _frDescrToCh(r);
    return c ? c : c1 & 0xFF;
}

// Each end takes the frame's side character with hch's right-pointing part (left end) or
// left-pointing part (right end) OR-ed in. With no such character, the plain side is used.
void frGenVertLine(char *div, const char *frame, int hch)
{
    if (noFrame(frame)) {
        div[FR_DIV_LEFT] = div[FR_DIV_RIGHT] = (char)hch;
        return;
    }
    int h = _frChToDescr(hch);
    div[FR_DIV_LEFT] = chOr(d(frame[FR_LEFT]) | (h & FR_D_RIGHT), frame[FR_LEFT]);
    div[FR_DIV_RIGHT] = chOr(d(frame[FR_RIGHT]) | (h & FR_D_LEFT), frame[FR_RIGHT]);
}

void frGenHorLine(char *div, const char *frame, int vch)
{
    if (noFrame(frame)) {
        div[FR_DIV_TOP] = div[FR_DIV_BOTTOM] = (char)vch;
        return;
    }
    int v = _frChToDescr(vch);
    div[FR_DIV_TOP] = chOr(d(frame[FR_TOP]) | (v & FR_D_DOWN), frame[FR_TOP]);
    div[FR_DIV_BOTTOM] = chOr(d(frame[FR_BOTTOM]) | (v & FR_D_UP), frame[FR_BOTTOM]);
}

// For the centre, hch's fields win over vch's through _frGetCh.
void frGenCross(char *div, const char *frame, int hch, int vch)
{
    frGenVertLine(div, frame, hch);
    frGenHorLine(div, frame, vch);
    div[FR_DIV_CROSS] = noFrame(frame) ? (char)hch : (char)_frGetCh(hch, vch);
}

namespace {

// Sides in flag order (right, top, left, bottom), the corners at their ends, and for
// the neighbour form the opposite side of the new frame with its corners.
struct Side {
    int side, c1, c2;
    int opp, o1, o2;
};
// Entry i goes with flag FR_G_RIGHT << i.
const Side kSides[4] = {
    {FR_RIGHT, FR_TR, FR_BR, FR_LEFT, FR_BL, FR_TL},
    {FR_TOP, FR_TL, FR_TR, FR_BOTTOM, FR_BR, FR_BL},
    {FR_LEFT, FR_BL, FR_TL, FR_RIGHT, FR_TR, FR_BR},
    {FR_BOTTOM, FR_BR, FR_BL, FR_TOP, FR_TL, FR_TR},
};
// Corners in flag order (top-right, top-left, bottom-left, bottom-right) and the
// corner of a neighbour below or above, and beside, that touches each.
struct Corner {
    int corner, vert, horz;
};
const Corner kCorners[4] = {
    {FR_TR, FR_BR, FR_TL},
    {FR_TL, FR_BL, FR_TR},
    {FR_BL, FR_TL, FR_BR},
    {FR_BR, FR_TR, FR_BL},
};

} // namespace

// dst needs FR_SET_LEN + 1 bytes. With FR_G_SHARED, each flagged side takes other's same side, its
// two corners are merged, and flagged corners are copied. Otherwise other's side goes to the
// opposite side. For FR_G_TOP, dst[FR_BOTTOM] = other[FR_TOP], and BR and BL are merged with it.
void frGenGlue(char *dst, const char *other, const char *frame, int flags)
{
    if (!frame) {
        dst[0] = 0;
        return;
    }
    size_t n = strnlen(frame, FR_SET_LEN);
    memcpy(dst, frame, n);
    dst[n] = 0;
    if (noFrame(other) || n < FR_SET_LEN)
        return;
    if (flags & FR_G_SHARED) {
        for (int i = 0; i < 4; i++) {
            if (!(flags & (FR_G_RIGHT << i)))
                continue;
            const Side &s = kSides[i];
            char c = other[s.side];
            dst[s.side] = c;
            dst[s.c1] = (char)_frGetCh((uint8_t)c, (uint8_t)frame[s.c1]);
            dst[s.c2] = (char)_frGetCh((uint8_t)c, (uint8_t)frame[s.c2]);
        }
        for (int i = 0; i < 4; i++)
            if (flags & (FR_G_TR << i))
                dst[kCorners[i].corner] = other[kCorners[i].corner];
        return;
    }
    for (int i = 0; i < 4; i++) {
        if (!(flags & (FR_G_RIGHT << i)))
            continue;
        const Side &s = kSides[i];
        char c = other[s.side];
        dst[s.opp] = c;
        dst[s.o1] = (char)_frGetCh((uint8_t)c, (uint8_t)frame[s.o1]);
        dst[s.o2] = (char)_frGetCh((uint8_t)c, (uint8_t)frame[s.o2]);
    }
    // Any TOP or BOTTOM flag picks the vert column for every flagged corner.
    bool vertical = (flags & (FR_G_TOP | FR_G_BOTTOM)) != 0;
    for (int i = 0; i < 4; i++) {
        if (!(flags & (FR_G_TR << i)))
            continue;
        const Corner &k = kCorners[i];
        int t = vertical ? k.vert : k.horz;
        dst[t] = (char)_frGetCh((uint8_t)other[k.corner], (uint8_t)frame[t]);
    }
}

// Draws the frame only when all FR_SET_LEN characters are present, then the title on the top row.
// The writer's colour is restored at the end.
void frWrXY(int x, int y, int lx, int ly, const char *title, int titleAttr, const char *frame,
            int frameAttr)
{
    if (!(cio_vars.state & CIO_ST_WR_OPEN))
        cioWrInit(&cio_scr_wr);
    int saved = cio_wr_vars.Color();
    int room = lx;
    if (!noFrame(frame) && strnlen(frame, FR_SET_LEN) == FR_SET_LEN) {
        cio_wr_vars.SetColor(frameAttr);
        char line[kLineLen];
        // For example, lx 10 gives inner 8, so the row is corner + 8 + corner = 10 cells. lx 200
        // is cut to 133.
        int inner = lx - 2;
        if (inner > kLineLen - 3)
            inner = kLineLen - 3;
        if (inner < 0)
            inner = 0;
        line[0] = frame[FR_TL];
        memset(line + 1, (uint8_t)frame[FR_TOP], (size_t)inner);
        line[inner + 1] = frame[FR_TR];
        line[inner + 2] = 0;
        cio_wr_vars.WrStrXY(x, y, line);
        for (int r = y + 1; r <= y + ly - 2; r++) {
            cio_wr_vars.WrChXY(x, r, (uint8_t)frame[FR_LEFT]);
            cio_wr_vars.WrChXY(x + lx - 1, r, (uint8_t)frame[FR_RIGHT]);
        }
        // Skipped for a one-row box, so the bottom row does not overwrite the top.
        if (ly > 1) {
            line[0] = frame[FR_BL];
            memset(line + 1, (uint8_t)frame[FR_BOTTOM], (size_t)inner);
            line[inner + 1] = frame[FR_BR];
            cio_wr_vars.WrStrXY(x, y + ly - 1, line);
        }
        room = lx - 2;
    }
    if (title && *title) {
        cio_wr_vars.SetColor(titleAttr);
        int w = (int)strlen(title);
        if (w > room)
            w = room;
        // Centred by the width clipped to room (lx - 2 when framed). For example, lx 20 and a
        // 6-character title start at x + 7.
        cio_wr_vars.WrStrXY(x + (lx - w) / 2, y, title);
    }
    cio_wr_vars.SetColor(saved);
}
