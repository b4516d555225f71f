/* Inside the text-screen modules: what they share and do not export. */
#ifndef SCR_INTERNAL_H
#define SCR_INTERNAL_H

#include "console/scr/reg.h"

/* The intersection of a with the edges left, top, right, bottom (right and bottom
   exclusive): 1 with *res set when it has cells, else 0 and *res untouched. */
int _regIntersectEdges32(reg32Ty *res, const reg32Ty *a, int left, int top, int right, int bottom);

#endif
