/* Value types of Direct3D 8 and D3DX that engine code keeps in its own records:
   matrices, planes, colours and primitive types, laid out as the original API
   lays them out. */
#ifndef PLAT_D3DTYPES_H
#define PLAT_D3DTYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 4x4 matrix of floats, row by row: _ij (m[i-1][j-1]) is row i, column j. */
typedef struct _D3DMATRIX {
    union {
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
} D3DMATRIX;

/* Plane a x + b y + c z + d = 0. */
typedef struct D3DXPLANE {
    float a, b, c, d;
} D3DXPLANE;

/* Colour as 0xAARRGGBB. */
typedef uint32_t D3DCOLOR;

typedef enum _D3DPRIMITIVETYPE {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6
} D3DPRIMITIVETYPE;

#ifdef __cplusplus
}

/* The D3DX matrix: the same record under its own name. */
struct D3DXMATRIX : D3DMATRIX {};
#else
typedef D3DMATRIX D3DXMATRIX;
#endif

#ifdef __cplusplus
static_assert(sizeof(D3DMATRIX) == 64, "D3DMATRIX is 16 floats");
static_assert(sizeof(D3DXMATRIX) == 64, "D3DXMATRIX adds nothing");
static_assert(sizeof(D3DXPLANE) == 16, "D3DXPLANE is 4 floats");
static_assert(sizeof(D3DPRIMITIVETYPE) == 4, "primitive types are 32-bit");
#endif

#endif
