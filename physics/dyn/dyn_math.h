/* The physics library's arithmetic: three-component vectors and 3 x 3 matrices in
   single precision, boxes and spheres, mass properties, and the torus angle table.
   Vectors are row vectors written left of a matrix (v' = v A); an orientation's
   rows are the body's axes in world coordinates (world = body . O). */
#ifndef PHYSICS_DYN_MATH_H
#define PHYSICS_DYN_MATH_H

struct dynVec3 {
    float x, y, z;
};

/* Row by row: m[r][c], also named m00 .. m22. */
struct dynMat3 {
    union {
        float m[3][3];
        struct {
            float m00, m01, m02, m10, m11, m12, m20, m21, m22;
        };
    };
};

/* Axis-aligned box; empty: min +INF, max -INF. */
struct dynBoxS {
    dynVec3 min, max;
};

/* Bounding sphere; a radius of -INF is no sphere. */
struct dynSphereS {
    dynVec3 c;
    float r;
};

/* Mass, inertia tensor about the centre in the body frame, centre of mass. */
struct dynMassS {
    float mass;
    dynMat3 I;
    dynVec3 c;
};

static_assert(sizeof(dynVec3) == 12 && sizeof(dynMat3) == 36, "vector and matrix");
static_assert(sizeof(dynBoxS) == 24 && sizeof(dynSphereS) == 16, "box and sphere");
static_assert(sizeof(dynMassS) == 52, "dynMassS is 13 floats");

/* +INF (bits 0x7F800000): the minimum corner of an empty box. */
extern const float dynInf;

dynVec3 dynVec3Set(float x, float y, float z);
dynVec3 *dynVec3Copy(dynVec3 *dst, const dynVec3 *src);
dynVec3 dynVec3Add(const dynVec3 &a, const dynVec3 &b);
dynVec3 dynVec3Neg(const dynVec3 &v);
dynVec3 dynVec3MulMat3(const dynVec3 &v, const dynMat3 &a);

/* Turns row vectors by angle about the unit axis (right hand); an angle of 0 or
   not a number gives the identity. */
dynMat3 dynMat3Rotation(const dynVec3 &u, float angle);
/* Adjugate over determinant; a singular matrix is not tested for. */
dynMat3 dynMat3Inv(const dynMat3 &a);
/* Axis times angle of a rotation matrix; the identity gives 0. */
dynVec3 dynMat3ToRotVec(const dynMat3 &a);

dynBoxS dynBoxOfSphere(const dynVec3 &c, float r);
/* Grows s to the smallest sphere along the line of centres that holds both. */
void dynSphereUnion(dynSphereS *s, const dynSphereS &t);

void dynMassSetPoint(dynMassS *m, const dynVec3 &centre, float mass);
/* inertia := O^T diag(a, b, c) O */
void dynMassRotateDiag(dynMassS *m, const dynMat3 &o, float a, float b, float c);
/* Inertia of a body symmetric about the unit axis. */
void dynMassSetAxisym(dynMassS *m, const dynVec3 &axis, float axial, float transverse);
/* A flat disk (solid) or a ring; radius 0 or less is a point mass. */
void dynMassSetDisk(dynMassS *m, const dynVec3 &axis, float r, const dynVec3 &centre, float mass, int solid);
/* A cylinder from a to b: solid, a thin shell closed by two disks (capped), or an
   open thin tube; equal ends give the disk or ring about the x axis. */
void dynMassSetTube(dynMassS *m, const dynVec3 &a, float r, const dynVec3 &b, float mass, int solid, int capped);
/* A box with edges ea, eb, ec along the rows of o: solid, or a thin closed shell. */
void dynMassSetBox(dynMassS *m, const dynMat3 &o, float ea, float eb, float ec, const dynVec3 &centre, float mass,
                   int solid);

/* The torus tests' angles: row j, column i (built before the entry point). */
enum { DYN_TORUS_TBL_N = 128 };
extern float dynTorusAngleTbl[DYN_TORUS_TBL_N][DYN_TORUS_TBL_N];
/* The table's step, pi / 254 for both indices. */
extern const float dynTorusAngleStep;

#endif
