/* Cell regions in 16-bit and 32-bit form: intersection, overlap and hit tests. A
   region covers the cells x <= cx < x + lx, y <= cy < y + ly. */
#ifndef REG_H
#define REG_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

typedef struct reg16Ty {
    int16_t x, y, lx, ly;
} reg16Ty;

typedef struct reg32Ty {
    int32_t x, y, lx, ly;
} reg32Ty;

/* 1 with *res the intersection when it has cells; else 0 (*res then unspecified). */
int regIntersect32(reg32Ty *res, const reg32Ty *a, const reg32Ty *b);
/* 1 when the cell (px, py) lies in the region. */
int regPointInReg16(int px, int py, const reg16Ty *reg);
int regPointInReg32(int px, int py, const reg32Ty *reg);
/* Field by field: cut to 16 bits; sign-extended to 32. */
void reg16From32(reg16Ty *dst, const reg32Ty *src);
void reg32From16(reg32Ty *dst, const reg16Ty *src);
/* 1 when the two rectangles share at least one cell. */
int regInReg(int x1, int y1, int lx1, int ly1, int x2, int y2, int lx2, int ly2);

ORVEX_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(reg16Ty) == 8 && sizeof(reg32Ty) == 16, "regions are four fields");
#endif

#endif
