/* The physics arithmetic against independent forms: rotations built the usual
   column-vector way, inverses, rotation vectors, sphere unions, the mass and inertia
   of disks, rings, tubes and boxes from their textbook formulas and from face and
   cap decompositions, and the torus angle table. */
#include "physics/dyn/dyn_math.h"

#include <gtest/gtest.h>

#include <math.h>
#include <random>

namespace {

/* ---------------------------------------------------------------- helpers */

typedef double M3[3][3];

void expectMat(const dynMat3 &a, const M3 &b, double tol)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(a.m[r][c], b[r][c], tol) << "element " << r << c;
}

void expectVec(const dynVec3 &a, double x, double y, double z, double tol)
{
    EXPECT_NEAR(a.x, x, tol);
    EXPECT_NEAR(a.y, y, tol);
    EXPECT_NEAR(a.z, z, tol);
}

dynMat3 mat(const M3 &b)
{
    dynMat3 a;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            a.m[r][c] = (float)b[r][c];
    return a;
}

const M3 kIdentity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

/* A random unit axis and an angle in (0, pi). */
struct Turn {
    double x, y, z, angle;
};

Turn randomTurn(std::mt19937 &rng)
{
    std::normal_distribution<double> n;
    std::uniform_real_distribution<double> u(0.05, M_PI - 0.05);
    double x = n(rng), y = n(rng), z = n(rng), l = sqrt(x * x + y * y + z * z);
    return Turn{x / l, y / l, z / l, u(rng)};
}

/* The usual (column-vector, right-hand) rotation matrix of Rodrigues' formula. */
void rodrigues(const Turn &t, M3 out)
{
    double c = cos(t.angle), s = sin(t.angle), d = 1 - c;
    double k[3][3] = {{0, -t.z, t.y}, {t.z, 0, -t.x}, {-t.y, t.x, 0}};
    double u[3] = {t.x, t.y, t.z};
    for (int r = 0; r < 3; r++)
        for (int col = 0; col < 3; col++)
            out[r][col] = (r == col ? c : 0) + s * k[r][col] + d * u[r] * u[col];
}

/* ---------------------------------------------------------------- vectors and matrices */

TEST(DynMath, VectorHelpers)
{
    dynVec3 a = dynVec3Set(1, -2, 3), b = dynVec3Set(0.5f, 4, -1), c;
    expectVec(dynVec3Add(a, b), 1.5, 2, 2, 0);
    expectVec(dynVec3Neg(a), -1, 2, -3, 0);
    EXPECT_EQ(dynVec3Copy(&c, &a), &c);
    expectVec(c, 1, -2, 3, 0);
    // a row vector on the left: x' = x m00 + y m10 + z m20, ...
    M3 m = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
    expectVec(dynVec3MulMat3(a, mat(m)), 1 - 8 + 21, 2 - 10 + 24, 3 - 12 + 30, 0);
    EXPECT_EQ(dynInf, __builtin_inff());
    uint32_t bits;
    memcpy(&bits, &dynInf, 4);
    EXPECT_EQ(bits, 0x7F800000u);
}

TEST(DynMath, RotationIsTheTransposeOfTheColumnForm)
{
    const dynVec3 axes[] = {{0, 0, 1}, {0, 0, 0}, {NAN, NAN, NAN}, {3, 4, 5}};
    for (const dynVec3 &u : axes) {
        SCOPED_TRACE(u.x);
        expectMat(dynMat3Rotation(u, 0), kIdentity, 0);
        expectMat(dynMat3Rotation(u, NAN), kIdentity, 0);
    }
    // right hand: a quarter turn about z takes x to y
    expectVec(dynVec3MulMat3(dynVec3Set(1, 0, 0), dynMat3Rotation(dynVec3Set(0, 0, 1), M_PI / 2)), 0, 1, 0, 1e-6);
    std::mt19937 rng(1);
    for (int k = 0; k < 200; k++) {
        Turn t = randomTurn(rng);
        SCOPED_TRACE(k);
        M3 col, row;
        rodrigues(t, col);
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                row[r][c] = col[c][r];
        dynMat3 q = dynMat3Rotation(dynVec3Set(t.x, t.y, t.z), (float)t.angle);
        expectMat(q, row, 2e-6);
        // the axis stays; v Q equals (Q_col v) for a vector
        expectVec(dynVec3MulMat3(dynVec3Set(t.x, t.y, t.z), q), t.x, t.y, t.z, 2e-6);
    }
}

TEST(DynMath, RotationVectorIsAxisTimesAngle)
{
    expectVec(dynMat3ToRotVec(mat(kIdentity)), 0, 0, 0, 0);
    std::mt19937 rng(2);
    for (int k = 0; k < 200; k++) {
        Turn t = randomTurn(rng);
        SCOPED_TRACE(k);
        dynVec3 v = dynMat3ToRotVec(dynMat3Rotation(dynVec3Set(t.x, t.y, t.z), (float)t.angle));
        // near pi the antisymmetric part is small and single precision loses digits
        double tol = 2e-5 / sin(t.angle);
        expectVec(v, t.x * t.angle, t.y * t.angle, t.z * t.angle, tol);
    }
}

TEST(DynMath, InverseTimesMatrixIsTheIdentity)
{
    M3 diag = {{2, 0, 0}, {0, -4, 0}, {0, 0, 0.5}};
    M3 inv = {{0.5, 0, 0}, {0, -0.25, 0}, {0, 0, 2}};
    expectMat(dynMat3Inv(mat(diag)), inv, 0);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int k = 0; k < 200; k++) {
        SCOPED_TRACE(k);
        M3 a;
        for (auto &r : a)
            for (double &e : r)
                e = u(rng);
        double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        if (fabs(det) < 0.5)
            continue;   // well-conditioned matrices only
        dynMat3 fa = mat(a), fi = dynMat3Inv(fa);
        M3 prod;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                prod[r][c] = (double)fa.m[r][0] * fi.m[0][c] + (double)fa.m[r][1] * fi.m[1][c] +
                             (double)fa.m[r][2] * fi.m[2][c];
        M3 id;
        memcpy(id, kIdentity, sizeof id);
        dynMat3 p = mat(prod);
        expectMat(p, id, 1e-4);
    }
}

/* ---------------------------------------------------------------- boxes and spheres */

TEST(DynMath, SphereUnion)
{
    const float inf = __builtin_inff();
    struct Case {
        const char *name;
        dynSphereS s, t, want;
    } cases[] = {
        {"t inside s", {{0, 0, 0}, 10}, {{1, 0, 0}, 1}, {{0, 0, 0}, 10}},
        {"s inside t", {{1, 0, 0}, 1}, {{0, 0, 0}, 10}, {{0, 0, 0}, 10}},
        {"same centre, t larger", {{1, 2, 3}, 1}, {{1, 2, 3}, 4}, {{1, 2, 3}, 4}},
        {"same centre, s larger", {{1, 2, 3}, 5}, {{1, 2, 3}, 4}, {{1, 2, 3}, 5}},
        {"apart on x", {{0, 0, 0}, 1}, {{10, 0, 0}, 2}, {{5.5f, 0, 0}, 6.5f}},
        {"apart on a diagonal", {{0, 0, 0}, 1}, {{3, 4, 0}, 1}, {{1.5f, 2, 0}, 3.5f}},
        {"from no sphere", {{0, 0, 0}, -inf}, {{3, 4, 0}, 2}, {{3, 4, 0}, 2}},
        {"with no sphere", {{3, 4, 0}, 2}, {{0, 0, 0}, -inf}, {{3, 4, 0}, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dynSphereS s = c.s;
        dynSphereUnion(&s, c.t);
        expectVec(s.c, c.want.c.x, c.want.c.y, c.want.c.z, 1e-6);
        EXPECT_NEAR(s.r, c.want.r, 1e-6);
    }
    dynBoxS b = dynBoxOfSphere(dynVec3Set(1, 2, 3), 0.5f);
    expectVec(b.min, 0.5, 1.5, 2.5, 0);
    expectVec(b.max, 1.5, 2.5, 3.5, 0);
}

/* ---------------------------------------------------------------- mass */

/* The tensor of moments a about the unit axis u and t across it: t (1 - u u^T) + a u u^T. */
void axisym(double ux, double uy, double uz, double a, double t, M3 out)
{
    double u[3] = {ux, uy, uz};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            out[r][c] = t * ((r == c) - u[r] * u[c]) + a * u[r] * u[c];
}

TEST(DynMath, MassOfDisksRingsAndTubes)
{
    const double m = 3, r = 0.5, L = 2;
    const double n = 1 / sqrt(14.0);
    // capped shell by parts: the side (area share L / (L + r)) and two end disks at +-L/2
    const double side = m * L / (L + r), cap = m * r / (L + r) / 2;
    const double cappedAxial = side * r * r + 2 * cap * r * r / 2;
    const double cappedTrans = side * (r * r / 2 + L * L / 12) + 2 * cap * (r * r / 4 + L * L / 4);
    struct Case {
        const char *name;
        double axial, trans;    // expected moments
        double ux, uy, uz;      // expected axis
        double cx, cy, cz;      // expected centre
        void (*build)(dynMassS *);
    } cases[] = {
        {"solid disk", m * r * r / 2, m * r * r / 4, n, 2 * n, 3 * n, 1, 1, 1,
         [](dynMassS *ms) { dynMassSetDisk(ms, dynVec3Set(1, 2, 3), 0.5f, dynVec3Set(1, 1, 1), 3, 1); }},
        {"ring", m * r * r, m * r * r / 2, 0, 0, 1, 0, 0, 0,
         [](dynMassS *ms) { dynMassSetDisk(ms, dynVec3Set(0, 0, 7), 0.5f, dynVec3Set(0, 0, 0), 3, 0); }},
        {"solid tube", m * r * r / 2, m * (3 * r * r + L * L) / 12, 0, 1, 0, 0, 1, 0,
         [](dynMassS *ms) { dynMassSetTube(ms, dynVec3Set(0, 0, 0), 0.5f, dynVec3Set(0, 2, 0), 3, 1, 0); }},
        {"open tube", m * r * r, m * (6 * r * r + L * L) / 12, 0.6, 0, 0.8, 1.6, 0, 1.8,
         [](dynMassS *ms) { dynMassSetTube(ms, dynVec3Set(1, 0, 1), 0.5f, dynVec3Set(2.2f, 0, 2.6f), 3, 0, 0); }},
        {"capped tube", cappedAxial, cappedTrans, 0, 0, 1, 0, 0, 0,
         [](dynMassS *ms) { dynMassSetTube(ms, dynVec3Set(0, 0, -1), 0.5f, dynVec3Set(0, 0, 1), 3, 0, 1); }},
        {"flat solid tube is a disk about x", m * r * r / 2, m * r * r / 4, 1, 0, 0, 1, 2, 3,
         [](dynMassS *ms) { dynMassSetTube(ms, dynVec3Set(1, 2, 3), 0.5f, dynVec3Set(1, 2, 3), 3, 1, 1); }},
        {"flat hollow tube is a ring about x", m * r * r, m * r * r / 2, 1, 0, 0, 1, 2, 3,
         [](dynMassS *ms) { dynMassSetTube(ms, dynVec3Set(1, 2, 3), 0.5f, dynVec3Set(1, 2, 3), 3, 0, 1); }},
        {"disk of radius 0 is a point", 0, 0, 0, 0, 1, 4, 5, 6,
         [](dynMassS *ms) { dynMassSetDisk(ms, dynVec3Set(0, 0, 1), 0, dynVec3Set(4, 5, 6), 3, 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dynMassS ms;
        memset(&ms, 0x7F, sizeof ms);
        c.build(&ms);
        M3 want;
        axisym(c.ux, c.uy, c.uz, c.axial, c.trans, want);
        EXPECT_EQ(ms.mass, 3.0f);
        expectVec(ms.c, c.cx, c.cy, c.cz, 1e-6);
        expectMat(ms.I, want, 2e-6);
    }
    dynMassS p;
    dynMassSetPoint(&p, dynVec3Set(1, 2, 3), 5);
    EXPECT_EQ(p.mass, 5.0f);
    expectVec(p.c, 1, 2, 3, 0);
    expectMat(p.I, M3{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, 0);
}

TEST(DynMath, MassOfBoxes)
{
    // a solid cube of edge 1 and mass 12 has moments 2, 2, 2
    dynMassS ms;
    dynMassSetBox(&ms, mat(kIdentity), 1, 1, 1, dynVec3Set(1, 2, 3), 12, 1);
    EXPECT_EQ(ms.mass, 12.0f);
    expectVec(ms.c, 1, 2, 3, 0);
    expectMat(ms.I, M3{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}, 1e-6);

    std::mt19937 rng(4);
    std::uniform_real_distribution<double> edge(0.2, 3);
    for (int k = 0; k < 100; k++) {
        SCOPED_TRACE(k);
        double e[3] = {edge(rng), edge(rng), edge(rng)}, m = 2.5;
        int solid = k % 2;
        double mom[3];
        for (int i = 0; i < 3; i++) {
            double a = e[i], b = e[(i + 1) % 3], c = e[(i + 2) % 3];
            if (solid) {
                mom[i] = m * (b * b + c * c) / 12;
            } else {
                // the mass spread over the faces: the two faces across axis i (b x c,
                // spinning in their plane), and the four along it at distance b/2 or c/2
                double area = 2 * (a * b + b * c + c * a), sigma = m / area;
                mom[i] = 2 * sigma * b * c * (b * b + c * c) / 12 + 2 * sigma * a * c * (b * b / 4 + c * c / 12) +
                         2 * sigma * a * b * (c * c / 4 + b * b / 12);
            }
        }
        // turned by a random orientation O (rows = the box's axes): I = sum mom_i o_i o_i^T
        Turn t = randomTurn(rng);
        dynMat3 o = dynMat3Rotation(dynVec3Set(t.x, t.y, t.z), (float)t.angle);
        M3 want = {};
        for (int i = 0; i < 3; i++)
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++)
                    want[r][c] += mom[i] * o.m[i][r] * o.m[i][c];
        dynMassSetBox(&ms, o, (float)e[0], (float)e[1], (float)e[2], dynVec3Set(0, 0, 0), (float)m, solid);
        expectMat(ms.I, want, 1e-5 * (1 + mom[0] + mom[1] + mom[2]));
    }
}

/* ---------------------------------------------------------------- torus table */

TEST(DynMath, TorusAngleTable)
{
    const int n = DYN_TORUS_TBL_N;
    const float halfPi = 1.5707964f, step = 3.14159274f / 254;
    EXPECT_EQ(dynTorusAngleStep, step);
    int solved = 0;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            float x = dynTorusAngleTbl[j][i];
            if (j == n - 1 || i == n - 1) {
                ASSERT_EQ(x, halfPi) << "row " << j << " column " << i;
                continue;
            }
            if (j == 0) {
                ASSERT_EQ(x, i * step) << "column " << i;
                continue;
            }
            ASSERT_TRUE(x >= 0 && x <= halfPi) << "row " << j << " column " << i << ": " << x;
            // rows and columns grow: a larger a or b moves the root up
            ASSERT_GE(dynTorusAngleTbl[j][i + 1], x) << "row " << j << " column " << i;
            ASSERT_GE(dynTorusAngleTbl[j + 1][i], x) << "row " << j << " column " << i;
            // the cell solves sin(x - a) = b sin(2x) to single precision
            double a = i * (double)step, b = tan(j * (double)step);
            double f = sin(x - a) - b * sin(2.0 * x);
            ASSERT_LE(fabs(f), 4e-7 * (1 + 2 * b)) << "row " << j << " column " << i;
            solved++;
        }
    EXPECT_EQ(solved, (n - 2) * (n - 1));
}

}  // namespace
