/*
 * Checks the single-precision mathematics routines against double-precision references. Products
 * and transforms of random matrices must lie within bound() of the exact sums, and aliased outputs
 * must match separate ones bit for bit. Spheres must follow the row-sum rule and keep their radius
 * under rotation and uniform scale. Planes must come out with unit normals and unchanged
 * distances, and Vector3's operators must give exact values. Each random test seeds its own
 * mt19937, so runs repeat.
 */
#include "engine/mathematics/mathematics.h"

#include <gtest/gtest.h>

#include <float.h>
#include <math.h>
#include <random>
#include <string.h>

using namespace zelt::mathematics;

namespace {

/* Error bound of a float sum of n products, against the exact sum: twice the
   classical n u sum|terms| (u = half an epsilon). */
double bound(double sum_abs) { return 4 * FLT_EPSILON * sum_abs + 1e-30; }

// Sixteen entries, uniform in [-10, 10), filled row by row.
D3DXMATRIX random_matrix(std::mt19937 &rng)
{
    std::uniform_real_distribution<float> d(-10.0f, 10.0f);
    D3DXMATRIX m;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            m.m[i][j] = d(rng);
    return m;
}

D3DXMATRIX identity()
{
    D3DXMATRIX m;
    memset(&m, 0, sizeof m);
    m._11 = m._22 = m._33 = m._44 = 1;
    return m;
}

/* Rotation about a unit axis by angle, row-vector convention, as floats. */
D3DXMATRIX rotation(double ax, double ay, double az, double angle)
{
    // The axis is normalised first, so any nonzero axis works, such as (1, 2, 3) in the cases
    // below.
    double n = sqrt(ax * ax + ay * ay + az * az);
    ax /= n, ay /= n, az /= n;
    double c = cos(angle), s = sin(angle), t = 1 - c;
    // This is the axis-angle rotation for row vectors, the transpose of the column-vector matrix.
    // It is computed in doubles and rounded to float only when copied into m.
    double r[3][3] = {{t * ax * ax + c, t * ax * ay + s * az, t * ax * az - s * ay},
                      {t * ax * ay - s * az, t * ay * ay + c, t * ay * az + s * ax},
                      {t * ax * az + s * ay, t * ay * az - s * ax, t * az * az + c}};
    D3DXMATRIX m = identity();
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m.m[i][j] = (float)r[i][j];
    return m;
}

void expect_product(const D3DXMATRIX &out, const D3DXMATRIX &a, const D3DXMATRIX &b)
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            // s is the element in doubles. sa sums the magnitudes of the products, so the
            // tolerance scales with the size of the terms rather than with a sum that may have
            // cancelled.
            double s = 0, sa = 0;
            for (int k = 0; k < 4; k++) {
                s += (double)a.m[i][k] * b.m[k][j];
                sa += fabs((double)a.m[i][k] * b.m[k][j]);
            }
            // The element is printed 1-based, for example 23 for m[1][2], matching the _23 field
            // name.
            EXPECT_NEAR(out.m[i][j], s, bound(sa)) << "element " << i + 1 << j + 1;
        }
}

TEST(Mat4Mul, MatchesTheDoublePrecisionProduct)
{
    std::mt19937 rng(7);
    for (int n = 0; n < 200; n++) {
        D3DXMATRIX a = random_matrix(rng), b = random_matrix(rng), out;
        D3DXMATRIX &r = mat4_mul(out, a, b);
        EXPECT_EQ(&r, &out);
        expect_product(out, a, b);
    }
}

TEST(Mat4Mul, OutMayBeEitherOperand)
{
    std::mt19937 rng(8);
    for (int n = 0; n < 50; n++) {
        const D3DXMATRIX a = random_matrix(rng), b = random_matrix(rng);
        D3DXMATRIX separate, sq;
        // separate holds a x b in a distinct matrix and sq holds a x a. Each aliased call below
        // must match one of them byte for byte.
        mat4_mul(separate, a, b);
        mat4_mul(sq, a, a);
        struct Case {
            const char *name;
            int alias;  // 0: out is a, 1: out is b, 2: out is both (a x a)
        } cases[] = {{"out is a", 0}, {"out is b", 1}, {"out is both", 2}};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // x starts as the operand it will replace: b when out is b, otherwise a.
            D3DXMATRIX x = c.alias == 1 ? b : a;
            if (c.alias == 0)
                mat4_mul(x, x, b);
            else if (c.alias == 1)
                mat4_mul(x, a, x);
            else
                mat4_mul(x, x, x);
            // memcmp demands the same bits, not just close values, so aliasing must not change the
            // arithmetic.
            EXPECT_EQ(memcmp(&x, c.alias == 2 ? &sq : &separate, sizeof x), 0);
        }
    }
}

TEST(Transform, DirectionsIgnoreTheTranslationAndPointsTakeIt)
{
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(-5.0f, 5.0f);
    for (int n = 0; n < 200; n++) {
        D3DXMATRIX t = random_matrix(rng);
        Vector3<float> v(d(rng), d(rng), d(rng));
        struct Case {
            const char *name;
            float w;
        } cases[] = {{"direction", 0.0f}, {"point", 1.0f}, {"half", 0.5f}};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            Vector3<float> out;
            EXPECT_EQ(&transform(out, v, t, c.w), &out);
            // The reference multiplies the row (x, y, z, w) by the full matrix and compares only
            // the first three columns.
            const float in[4] = {v.x, v.y, v.z, c.w};
            const float got[3] = {out.x, out.y, out.z};
            for (int j = 0; j < 3; j++) {
                double s = 0, sa = 0;
                for (int k = 0; k < 4; k++) {
                    s += (double)in[k] * t.m[k][j];
                    sa += fabs((double)in[k] * t.m[k][j]);
                }
                EXPECT_NEAR(got[j], s, bound(sa));
            }
        }
        Vector3<float> p, q = v;
        transform_point(p, v, t);
        Vector3<float> w1;
        transform(w1, v, t, 1.0f);
        EXPECT_EQ(memcmp(&p, &w1, sizeof p), 0) << "transform_point is transform with w = 1";
        transform_point(q, q, t);
        EXPECT_EQ(memcmp(&p, &q, sizeof p), 0) << "out may be v";
    }
    // The translation row alone: a direction stays put, a point moves.
    D3DXMATRIX shift = identity();
    // With identity plus translation (3, -4, 5), the direction (1, 2, 3) stays put and the point
    // becomes (4, -2, 8).
    shift._41 = 3, shift._42 = -4, shift._43 = 5;
    Vector3<float> v(1, 2, 3), out;
    transform(out, v, shift, 0.0f);
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.y, 2.0f);
    EXPECT_EQ(out.z, 3.0f);
    transform_point(out, v, shift);
    EXPECT_EQ(out.x, 4.0f);
    EXPECT_EQ(out.y, -2.0f);
    EXPECT_EQ(out.z, 8.0f);
}

TEST(TransformSphere, FollowsTheRowSumRule)
{
    std::mt19937 rng(10);
    std::uniform_real_distribution<float> d(-5.0f, 5.0f);
    for (int n = 0; n < 200; n++) {
        D3DXMATRIX t = random_matrix(rng);
        Sphere s{{d(rng), d(rng), d(rng)}, fabsf(d(rng))};
        Sphere r = transform_sphere(s, t);
        Vector3<float> c;
        transform_point(c, s.centre, t);
        EXPECT_EQ(memcmp(&r.centre, &c, sizeof c), 0);
        // transform((k, k, k), t, 0) is k times the sum of t's first three rows, so the expected
        // radius scale is the length of that row sum divided by sqrt(3).
        double len2 = 0;
        for (int j = 0; j < 3; j++) {
            double col = (double)t.m[0][j] + t.m[1][j] + t.m[2][j];
            len2 += col * col;
        }
        double want = s.radius * sqrt(len2) / sqrt(3.0);
        // The tolerance is relative, with an absolute floor of 1e-6 for radii near 0.
        EXPECT_NEAR(r.radius, want, 1e-5 * fabs(want) + 1e-6);
    }
}

TEST(TransformSphere, UniformScaleAndRotation)
{
    struct Case {
        const char *name;
        double ax, ay, az, angle, scale;
        float tx, ty, tz;
    } cases[] = {
        {"scale 2 and move", 0, 0, 1, 0, 2, 10, -20, 30},
        {"rotation about z", 0, 0, 1, 0.7, 1, 0, 0, 0},
        {"rotation about a skew axis", 1, 2, 3, 2.1, 1, 0, 0, 0},
        {"rotation, scale 3 and move", -3, 1, 0.5, -1.2, 3, 1, 2, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        D3DXMATRIX t = rotation(c.ax, c.ay, c.az, c.angle);
        // The 3x3 part is scaled after the float rotation is built, and the translation goes in
        // the fourth row.
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                t.m[i][j] = (float)(t.m[i][j] * c.scale);
        t._41 = c.tx, t._42 = c.ty, t._43 = c.tz;
        Sphere s{{1.5f, -2.0f, 0.25f}, 4.0f};
        Sphere r = transform_sphere(s, t);
        // For a rotation with uniform scale the rule is exact, so radius 4 becomes 4 x scale
        // within float rounding.
        EXPECT_NEAR(r.radius, 4.0 * c.scale, 4.0 * c.scale * 1e-6);
        Vector3<float> want;
        transform_point(want, s.centre, t);
        EXPECT_EQ(r.centre.x, want.x);
        EXPECT_EQ(r.centre.y, want.y);
        EXPECT_EQ(r.centre.z, want.z);
    }
    // Scale 2 exactly: the radius doubles exactly and the centre moves.
    D3DXMATRIX two = identity();
    two._11 = two._22 = two._33 = 2;
    two._41 = 1, two._42 = 2, two._43 = 3;
    // Centre (1, 1, 1), scaled by 2 and moved by (1, 2, 3), gives (3, 4, 5), and radius 5 gives
    // 10.
    Sphere r = transform_sphere(Sphere{{1, 1, 1}, 5}, two);
    EXPECT_FLOAT_EQ(r.radius, 10.0f);
    EXPECT_EQ(r.centre.x, 3.0f);
    EXPECT_EQ(r.centre.y, 4.0f);
    EXPECT_EQ(r.centre.z, 5.0f);
    // The empty sphere stays empty.
    EXPECT_EQ(transform_sphere(Sphere{{0, 0, 0}, -INFINITY}, two).radius, -INFINITY);
}

TEST(NormalizePlane, UnitNormalAndScaledDistances)
{
    struct Case {
        const char *name;
        D3DXPLANE p;
    } cases[] = {
        {"axis plane", {0, 0, 2, -4}},
        {"skew plane", {1, -2, 2, 6}},
        {"small normal", {3e-10f, 4e-10f, 0, 1e-10f}},
        {"already unit", {0.6f, 0.8f, 0, 5}},
    };
    // On each of these points, the normalised plane's value must equal the original value divided
    // by the original normal length.
    const double pts[3][3] = {{0, 0, 0}, {1, 2, 3}, {-7, 0.5, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        D3DXPLANE p = c.p;
        normalize_plane(p);
        // This is the reference length in doubles. For the small normal (3e-10, 4e-10, 0) it is
        // 5e-10.
        double n = sqrt((double)c.p.a * c.p.a + (double)c.p.b * c.p.b + (double)c.p.c * c.p.c);
        EXPECT_NEAR((double)p.a * p.a + (double)p.b * p.b + (double)p.c * p.c, 1.0, 1e-6);
        for (const auto &x : pts) {
            double before = (c.p.a * x[0] + c.p.b * x[1] + c.p.c * x[2] + c.p.d) / n;
            double after = p.a * x[0] + p.b * x[1] + p.c * x[2] + p.d;
            EXPECT_NEAR(after, before, 1e-5 * (1 + fabs(before)));
        }
    }
}

TEST(Vector3, DifferenceDivisionAndSquaredLength)
{
    Vector3<float> a(1, 5, -2), b(4, 1, 2);
    // (1, 5, -2) - (4, 1, 2) = (-3, 4, -4), with squared length 9 + 16 + 16 = 41, all exact in
    // float.
    Vector3<float> d = a - b;
    EXPECT_EQ(d.x, -3.0f);
    EXPECT_EQ(d.y, 4.0f);
    EXPECT_EQ(d.z, -4.0f);
    EXPECT_EQ(d.length_sq(), 41.0f);
    // The mean of vertex positions: their sum divided by the count.
    Vector3<float> sum(3, 6, -9);
    // operator/= returns the vector itself. 3, 6 and -9 divided by 3 give 1, 2 and -3 exactly.
    Vector3<float> &m = (sum /= 3.0f);
    EXPECT_EQ(&m, &sum);
    EXPECT_EQ(sum.x, 1.0f);
    EXPECT_EQ(sum.y, 2.0f);
    EXPECT_EQ(sum.z, -3.0f);
}

}  // namespace
