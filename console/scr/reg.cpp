/* Cell regions: intersection, overlap and hit tests. */
#include "console/scr/reg.h"
#include "console/scr/scr_internal.h"

namespace {

// Edges as 64-bit values, so that no sum of fields overflows.
struct Edges {
    int64_t l, t, r, b;     // right and bottom exclusive
};

// The sums are taken in 64 bits: 0x7FFFFFF0 + 0x7FFFFFFF overflows int32 but fits in int64.
Edges edgesOf(const reg32Ty *g) { return {g->x, g->y, (int64_t)g->x + g->lx, (int64_t)g->y + g->ly}; }

// The overlap uses the larger left and top edges and the smaller right and bottom edges. It counts
// only with at least one column and one row, so touching, zero-size and negative-size regions
// never meet.
bool meet(const Edges &a, const Edges &b, Edges &out)
{
    out.l = a.l > b.l ? a.l : b.l;
    out.t = a.t > b.t ? a.t : b.t;
    out.r = a.r < b.r ? a.r : b.r;
    out.b = a.b < b.b ? a.b : b.b;
    return out.r > out.l && out.b > out.t;
}

// The narrowing fits because a nonempty overlap lies inside both inputs and is no wider or taller
// than either of them.
void store(reg32Ty *res, const Edges &e)
{
    res->x = (int32_t)e.l;
    res->y = (int32_t)e.t;
    res->lx = (int32_t)(e.r - e.l);
    res->ly = (int32_t)(e.b - e.t);
}

} // namespace

// res is written only when the regions meet.
int regIntersect32(reg32Ty *res, const reg32Ty *a, const reg32Ty *b)
{
    Edges e;
    if (!meet(edgesOf(a), edgesOf(b), e))
        return 0;
    store(res, e);
    return 1;
}

// The second region is given as edges, with right and bottom exclusive.
int _regIntersectEdges32(reg32Ty *res, const reg32Ty *a, int left, int top, int right, int bottom)
{
    Edges e;
    if (!meet(edgesOf(a), Edges{left, top, right, bottom}, e))
        return 0;
    store(res, e);
    return 1;
}

int regPointInReg16(int px, int py, const reg16Ty *reg)
{
    // The int16 fields are promoted to int, so x + lx cannot overflow here.
    return px >= reg->x && px < reg->x + reg->lx && py >= reg->y && py < reg->y + reg->ly;
}

int regPointInReg32(int px, int py, const reg32Ty *reg)
{
    Edges e = edgesOf(reg);
    return px >= e.l && px < e.r && py >= e.t && py < e.b;
}

void reg16From32(reg16Ty *dst, const reg32Ty *src)
{
    dst->x = (int16_t)src->x;
    dst->y = (int16_t)src->y;
    dst->lx = (int16_t)src->lx;
    dst->ly = (int16_t)src->ly;
}

void reg32From16(reg32Ty *dst, const reg16Ty *src)
{
    dst->x = src->x;
    dst->y = src->y;
    dst->lx = src->lx;
    dst->ly = src->ly;
}

int regInReg(int x1, int y1, int lx1, int ly1, int x2, int y2, int lx2, int ly2)
{
    reg32Ty a = {x1, y1, lx1, ly1}, b = {x2, y2, lx2, ly2};
    Edges e;
    return meet(edgesOf(&a), edgesOf(&b), e);
}
