/* Box frames: the four exported sets of box-drawing characters (code page 866),
   which lines each box character draws, the junction characters where dividers meet
   frames or frames touch, and a framed, titled box drawn through the current writer. */
#ifndef FR_H
#define FR_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* Positions in a frame set (13 characters and a terminator; "" or NULL: no frame). */
enum {
    FR_TL = 0, FR_BL = 1, FR_TR = 2, FR_BR = 3,         /* corners */
    FR_TOP = 4, FR_LEFT = 5, FR_BOTTOM = 6, FR_RIGHT = 7,  /* sides */
    FR_J_TOP = 8, FR_J_BOTTOM = 9, FR_J_LEFT = 10, FR_J_RIGHT = 11,  /* junctions on the sides */
    FR_CROSS = 12,
    FR_SET_LEN = 13
};
/* Positions in a divider set (8 bytes; 1-3 unused). */
enum { FR_DIV_CROSS = 0, FR_DIV_TOP = 4, FR_DIV_LEFT = 5, FR_DIV_BOTTOM = 6, FR_DIV_RIGHT = 7 };

/* A line descriptor: four 2-bit fields, 0 no line, 1 single, 3 double. */
enum {
    FR_D_RIGHT = 0x03, FR_D_UP = 0x0C, FR_D_LEFT = 0x30, FR_D_DOWN = 0xC0
};

/* frGenGlue flags: sides and corners of the other frame, and the shared-side form. */
enum {
    FR_G_RIGHT = 0x01, FR_G_TOP = 0x02, FR_G_LEFT = 0x04, FR_G_BOTTOM = 0x08,
    FR_G_TR = 0x10, FR_G_TL = 0x20, FR_G_BL = 0x40, FR_G_BR = 0x80,
    FR_G_SHARED = 0x100
};

extern char fr_single[FR_SET_LEN + 1];
extern char fr_dbl[FR_SET_LEN + 1];
extern char fr_semi_dbl[FR_SET_LEN + 1];
extern char fr_active[FR_SET_LEN + 1];

/* The lines character c draws (0 for a character that is no box character). */
int _frChToDescr(int c);
/* The box character of descriptor d, or 0. */
int _frDescrToCh(int d);
/* The character with the lines of c1, and those of c2 where c1 has none; c1 when
   no character draws that. */
int _frGetCh(int c1, int c2);

/* Junctions of a horizontal divider hch with the left and right sides (div[5], div[7]). */
void frGenVertLine(char *div, const char *frame, int hch);
/* Junctions of a vertical divider vch with the top and bottom sides (div[4], div[6]). */
void frGenHorLine(char *div, const char *frame, int vch);
/* Both, and the crossing of the two dividers in div[0]. */
void frGenCross(char *div, const char *frame, int hch, int vch);
/* In dst (14 bytes) the frame set to draw for frame where it touches the frame other
   already drawn: the sides and corners of other named by flags (FR_G_*). */
void frGenGlue(char *dst, const char *other, const char *frame, int flags);
/* A box of lx x ly cells at (x, y) in frame (with frameAttr) and its title centred
   on the top row (with titleAttr), through the current console writer. */
void frWrXY(int x, int y, int lx, int ly, const char *title, int titleAttr, const char *frame,
            int frameAttr);

ORVEX_END_DECLS

#endif
