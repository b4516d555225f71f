/* Matrix product, point and direction transforms, the bounding-sphere transform and
   plane normalisation, in single precision. */
#include "engine/mathematics/mathematics.h"

#include <math.h>
#include <string.h>

namespace zelt {
namespace mathematics {

D3DXMATRIX &mat4_mul(D3DXMATRIX &out, const D3DXMATRIX &a, const D3DXMATRIX &b)
{
    // The product is built in the local r and copied to out only at the end, so out may alias a or
    // b without reading half-written entries.
    D3DXMATRIX r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    memcpy(&out, &r, sizeof r);
    return out;
}

Vector3<float> &transform(Vector3<float> &out, const Vector3<float> &v, const D3DXMATRIX &t, float w)
{
    // All three results are computed before out is written, so out may be v. The fourth column of
    // t is never read.
    float x = v.x * t._11 + v.y * t._21 + v.z * t._31 + w * t._41;
    float y = v.x * t._12 + v.y * t._22 + v.z * t._32 + w * t._42;
    float z = v.x * t._13 + v.y * t._23 + v.z * t._33 + w * t._43;
    out.x = x;
    out.y = y;
    out.z = z;
    return out;
}

Vector3<float> &transform_point(Vector3<float> &out, const Vector3<float> &v, const D3DXMATRIX &t)
{
    return transform(out, v, t, 1.0f);
}

Sphere transform_sphere(const Sphere &s, const D3DXMATRIX &t)
{
    // k is 1/sqrt(3), so (k, k, k) is a unit vector. Its transformed length is the radius scale: 1
    // for a rotation, 2 for a uniform scale of 2.
    const float k = 0.57735026f;
    Sphere r;
    transform_point(r.centre, s.centre, t);
    Vector3<float> d;
    transform(d, Vector3<float>(k, k, k), t, 0.0f);
    r.radius = s.radius * sqrtf(d.length_sq());
    return r;
}

void normalize_plane(D3DXPLANE &p)
{
    // Dividing d as well keeps the same points on the plane, and a x + b y + c z + d becomes the
    // signed distance.
    float n = sqrtf(p.a * p.a + p.b * p.b + p.c * p.c);
    p.a /= n;
    p.b /= n;
    p.c /= n;
    p.d /= n;
}

}  // namespace mathematics
}  // namespace zelt
