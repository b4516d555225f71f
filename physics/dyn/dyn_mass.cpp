/* Mass properties: points, axially symmetric bodies, disks, rings, tubes and boxes. */
#include "physics/dyn/dyn_math.h"

#include <math.h>

void dynMassSetPoint(dynMassS *m, const dynVec3 &centre, float mass)
{
    // A point mass has an all-zero inertia tensor about its centre.
    m->mass = mass;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            m->I.m[r][c] = 0;
    m->c = centre;
}

void dynMassRotateDiag(dynMassS *m, const dynMat3 &o, float a, float b, float c)
{
    // Sets I = oᵀ · diag(a, b, c) · o, so each row of o is a principal axis with moments a, b and
    // c about rows 0, 1 and 2; mass and centre are left unchanged.
    const float d[3] = {a, b, c};
    for (int r = 0; r < 3; r++)
        for (int col = 0; col < 3; col++)
            m->I.m[r][col] = o.m[0][r] * d[0] * o.m[0][col] + o.m[1][r] * d[1] * o.m[1][col] +
                             o.m[2][r] * d[2] * o.m[2][col];
}

void dynMassSetAxisym(dynMassS *m, const dynVec3 &u, float axial, float transverse)
{
    // u must be a unit axis. f is a unit vector perpendicular to u, the second row is u × f and
    // the third is u, so the tensor has axial about u and transverse about each perpendicular
    // direction.
    dynVec3 f;
    if (u.x != 0 || u.y != 0) {
        float k = 1 / sqrtf(u.x * u.x + u.y * u.y);
        f = dynVec3{u.y * k, -u.x * k, 0};
    } else if (u.z != 0) {
        // With u along z alone, k is 1 / |u.z| and f becomes (0, ±1, 0).
        float k = 1 / sqrtf(u.y * u.y + u.z * u.z);
        f = dynVec3{0, u.z * k, -u.y * k};
    } else {
        f = dynVec3{1, 0, 0};
    }
    dynMat3 frame;
    frame.m00 = f.x, frame.m01 = f.y, frame.m02 = f.z;
    frame.m10 = u.y * f.z - u.z * f.y, frame.m11 = u.z * f.x - u.x * f.z, frame.m12 = u.x * f.y - u.y * f.x;
    frame.m20 = u.x, frame.m21 = u.y, frame.m22 = u.z;
    dynMassRotateDiag(m, frame, transverse, transverse, axial);
}

void dynMassSetDisk(dynMassS *m, const dynVec3 &axis, float r, const dynVec3 &centre, float mass, int solid)
{
    // A radius that is not positive, NaN included, gives a point mass.
    if (!(r > 0)) {
        dynMassSetPoint(m, centre, mass);
        return;
    }
    m->mass = mass;
    m->c = centre;
    dynVec3 u = axis;
    float len = sqrtf(u.x * u.x + u.y * u.y + u.z * u.z);
    // A zero axis stays zero and reaches the last branch of dynMassSetAxisym.
    if (len > 0)
        u = dynVec3{u.x / len, u.y / len, u.z / len};
    float r2 = r * r;
    // A solid disk has m r²/2 about its axis and m r²/4 across it; a ring, with solid 0, has m r²
    // and m r²/2.
    if (solid)
        dynMassSetAxisym(m, u, mass * r2 / 2, mass * r2 / 4);
    else
        dynMassSetAxisym(m, u, mass * r2, mass * r2 / 2);
}

void dynMassSetTube(dynMassS *m, const dynVec3 &a, float r, const dynVec3 &b, float mass, int solid, int capped)
{
    dynVec3 centre{(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
    dynVec3 d{b.x - a.x, b.y - a.y, b.z - a.z};
    float len = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
    // Coincident ends give a disk of radius r about x at their midpoint.
    if (!(len > 0)) {
        dynMassSetDisk(m, dynVec3{1, 0, 0}, r, centre, mass, solid);
        return;
    }
    m->mass = mass;
    m->c = centre;
    dynVec3 u{d.x / len, d.y / len, d.z / len};
    float r2 = r * r, l2 = len * len;
    // A solid cylinder gets m r²/2 about the axis and m(L²/12 + r²/4) across it; an open tube
    // without caps gets m r² and m(L²/12 + r²/2).
    if (solid)
        dynMassSetAxisym(m, u, mass * r2 / 2, mass * (l2 / 12 + r2 / 4));
    else if (capped)
        dynMassSetAxisym(m, u, mass * r2 * (r + 2 * len) / (2 * (len + r)),
                         mass * (l2 * len + 6 * len * r2 + 3 * l2 * r + 3 * r2 * r) / (12 * (len + r)));
    else
        dynMassSetAxisym(m, u, mass * r2, mass * (l2 / 12 + r2 / 2));
}

void dynMassSetBox(dynMassS *m, const dynMat3 &o, float ea, float eb, float ec, const dynVec3 &centre, float mass,
                   int solid)
{
    m->mass = mass;
    m->c = centre;
    // ea, eb and ec are full edge lengths along rows 0, 1 and 2 of o: a solid unit cube of mass 6
    // gets 6 · 2 / 12 = 1 about each axis.
    float a = ea, b = eb, c = ec, ia, ib, ic;
    if (solid) {
        ia = mass * (b * b + c * c) / 12;
        ib = mass * (a * a + c * c) / 12;
        ic = mass * (a * a + b * b) / 12;
    } else {
        // the mass spread over the six faces in proportion to their areas
        float t = 12 * (a * b + b * c + a * c);
        // The same cube as a hollow box gives t = 36 and ia = 6 · 10 / 36 ≈ 1.67.
        ia = mass * (a * (3 * b * c * (b + c) + b * b * b + c * c * c) + b * c * (b * b + c * c)) / t;
        ib = mass * (b * (3 * a * c * (a + c) + a * a * a + c * c * c) + a * c * (a * a + c * c)) / t;
        ic = mass * (c * (3 * a * b * (a + b) + a * a * a + b * b * b) + a * b * (a * a + b * b)) / t;
    }
    dynMassRotateDiag(m, o, ia, ib, ic);
}
