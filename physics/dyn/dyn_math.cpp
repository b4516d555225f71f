/* Vectors, matrices, boxes and spheres of the physics library. */
#include "physics/dyn/dyn_math.h"

#include <math.h>

// Positive infinity; a box whose minimum corner holds it and whose maximum holds its negative is
// empty, and a sphere radius of -dynInf marks no sphere.
const float dynInf = __builtin_inff();

static_assert(__builtin_inff() > 3.4e38f, "+INF");

dynVec3 dynVec3Set(float x, float y, float z)
{
    return dynVec3{x, y, z};
}

dynVec3 *dynVec3Copy(dynVec3 *dst, const dynVec3 *src)
{
    *dst = *src;
    return dst;
}

dynVec3 dynVec3Add(const dynVec3 &a, const dynVec3 &b)
{
    return dynVec3{a.x + b.x, a.y + b.y, a.z + b.z};
}

dynVec3 dynVec3Neg(const dynVec3 &v)
{
    return dynVec3{-v.x, -v.y, -v.z};
}

// Each output component j sums v.x m0j + v.y m1j + v.z m2j, so v's components weight the rows; (1,
// -2, 3) against rows (1,2,3), (4,5,6), (7,8,10) gives x = 1 - 8 + 21 = 14.
dynVec3 dynVec3MulMat3(const dynVec3 &v, const dynMat3 &a)
{
    return dynVec3{v.x * a.m00 + v.y * a.m10 + v.z * a.m20, v.x * a.m01 + v.y * a.m11 + v.z * a.m21,
                   v.x * a.m02 + v.y * a.m12 + v.z * a.m22};
}

dynMat3 dynMat3Rotation(const dynVec3 &u, float angle)
{
    dynMat3 r;
    // angle != angle holds only for NaN, and both cases return the identity without reading u, so
    // even a zero or NaN axis is accepted here.
    if (angle == 0 || angle != angle) {
        r.m00 = r.m11 = r.m22 = 1;
        r.m01 = r.m02 = r.m10 = r.m12 = r.m20 = r.m21 = 0;
        return r;
    }
    float c = cosf(angle), s = sinf(angle), d = 1 - c;
    float x = u.x, y = u.y, z = u.z;
    // d (x x - 1) + 1 equals c + d x x; the sine terms carry the opposite signs of the column
    // form, so this is its transpose, and u is used as given without normalising.
    r.m00 = d * (x * x - 1) + 1;
    r.m01 = d * x * y + s * z;
    r.m02 = d * x * z - s * y;
    r.m10 = d * x * y - s * z;
    r.m11 = d * (y * y - 1) + 1;
    r.m12 = d * y * z + s * x;
    r.m20 = d * x * z + s * y;
    r.m21 = d * y * z - s * x;
    r.m22 = d * (z * z - 1) + 1;
    return r;
}

dynMat3 dynMat3Inv(const dynMat3 &a)
{
    // Cofactor expansion down column 0; the same cofactors form the adjugate below, and a zero det
    // yields infinities or NaNs.
    float det = a.m00 * (a.m11 * a.m22 - a.m12 * a.m21) + a.m10 * (a.m02 * a.m21 - a.m01 * a.m22) +
                a.m20 * (a.m01 * a.m12 - a.m02 * a.m11);
    dynMat3 r;
    r.m00 = (a.m11 * a.m22 - a.m12 * a.m21) / det;
    r.m01 = (a.m02 * a.m21 - a.m01 * a.m22) / det;
    r.m02 = (a.m01 * a.m12 - a.m02 * a.m11) / det;
    r.m10 = (a.m12 * a.m20 - a.m10 * a.m22) / det;
    r.m11 = (a.m00 * a.m22 - a.m02 * a.m20) / det;
    r.m12 = (a.m02 * a.m10 - a.m00 * a.m12) / det;
    r.m20 = (a.m10 * a.m21 - a.m11 * a.m20) / det;
    r.m21 = (a.m01 * a.m20 - a.m00 * a.m21) / det;
    r.m22 = (a.m00 * a.m11 - a.m01 * a.m10) / det;
    return r;
}

dynVec3 dynMat3ToRotVec(const dynMat3 &a)
{
    // For a row-form rotation the antisymmetric part is 2 sin(angle) u, and trace - 1 is 2
    // cos(angle), so atan2 recovers the angle and k rescales to angle u.
    dynVec3 v{a.m12 - a.m21, a.m20 - a.m02, a.m01 - a.m10};
    float len = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    // A zero or NaN length fails this test and returns v unchanged.
    if (!(len > 0))
        return v;
    float k = atan2f(len, a.m00 + a.m11 + a.m22 - 1) / len;
    return dynVec3{v.x * k, v.y * k, v.z * k};
}

dynBoxS dynBoxOfSphere(const dynVec3 &c, float r)
{
    return dynBoxS{{c.x - r, c.y - r, c.z - r}, {c.x + r, c.y + r, c.z + r}};
}

void dynSphereUnion(dynSphereS *s, const dynSphereS &t)
{
    if (t.r == -dynInf)
        return;     // no sphere to take in (its centre would turn s's into NaN)
    dynVec3 dv{t.c.x - s->c.x, t.c.y - s->c.y, t.c.z - s->c.z};
    float d = sqrtf(dv.x * dv.x + dv.y * dv.y + dv.z * dv.z);
    // Along the unit line from s's centre, s spans [-s.r, s.r] and t spans [d - t.r, d + t.r]; the
    // result spans the outer ends. s at 0 radius 1, t at 10 radius 2: far 12, near -1, h 5.5,
    // radius 6.5; an s of radius -INF takes t's span exactly.
    if (d > 0) {
        float far = s->r <= t.r + d ? t.r + d : s->r;
        float near = -s->r < d - t.r ? -s->r : d - t.r;
        float h = (near + far) / 2;
        s->r = (far - near) / 2;
        s->c = dynVec3{s->c.x + dv.x / d * h, s->c.y + dv.y / d * h, s->c.z + dv.z / d * h};
    } else if (t.r > s->r) {
        s->r = t.r;
    }
}
