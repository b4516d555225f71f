/* The engine's vectors, quaternions and bounding spheres, and the matrix, point,
   sphere and plane operations the scene graph shares. Matrices are row-major
   D3DXMATRIX values used with row vectors: a chain of transforms reads left to
   right (world = local x parent), the translation is the fourth row. */
#ifndef ENGINE_MATHEMATICS_MATHEMATICS_H
#define ENGINE_MATHEMATICS_MATHEMATICS_H

#include "platform/plat_d3dtypes.h"

namespace zelt {
namespace mathematics {

template <class T>
class Vector3 {
public:
    Vector3() = default;
    Vector3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

    /* Divides x, y and z by f. */
    Vector3 &operator/=(T f)
    {
        x /= f;
        y /= f;
        z /= f;
        return *this;
    }
    /* x x + y y + z z. */
    T length_sq() const { return x * x + y * y + z * z; }
    /* (a.x - b.x, a.y - b.y, a.z - b.z). */
    friend Vector3 operator-(const Vector3 &a, const Vector3 &b) { return Vector3(a.x - b.x, a.y - b.y, a.z - b.z); }

    T x, y, z;
};

template <class T>
class Quaternion {
public:
    Quaternion() = default;
    Quaternion(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}

    T x, y, z, w;
};

/* Bounding sphere; the empty sphere has radius minus infinity. Four floats in files. */
struct Sphere {
    Vector3<float> centre;
    float radius;
};

static_assert(sizeof(Vector3<float>) == 12, "Vector3<float> is x, y, z");
static_assert(sizeof(Quaternion<float>) == 16, "Quaternion<float> is x, y, z, w");
static_assert(sizeof(Sphere) == 16, "Sphere is centre x, y, z, radius");

/* out = a x b (out_ij = sum over k of a_ik b_kj); out may be a or b. Returns out. */
D3DXMATRIX &mat4_mul(D3DXMATRIX &out, const D3DXMATRIX &a, const D3DXMATRIX &b);

/* out = (v.x, v.y, v.z, w) x t without the fourth column: w = 0 turns a direction,
   w = 1 moves a point. out may be v. Returns out. */
Vector3<float> &transform(Vector3<float> &out, const Vector3<float> &v, const D3DXMATRIX &t, float w);

/* transform with w = 1. */
Vector3<float> &transform_point(Vector3<float> &out, const Vector3<float> &v, const D3DXMATRIX &t);

/* s in the space t leads to: the centre moved as a point, the radius scaled by the
   length of transform((k, k, k), t, 0), k = 1/sqrt(3); exact for a rotation with a
   uniform scale. The one rule by which bounding spheres reach world space. */
Sphere transform_sphere(const Sphere &s, const D3DXMATRIX &t);

/* Divides a, b, c and d by the length of (a, b, c). */
void normalize_plane(D3DXPLANE &plane);

}  // namespace mathematics
}  // namespace zelt

#endif
