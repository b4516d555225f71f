/* Statistical vectors and matrices: layouts, matrix and name-list files, double
   vectors with strided kernels, matrix products, sorting, ranks and letter values,
   and the statistical random generator. Vectors hold elements 1..n after a header
   slot; matrices hold elements from index 1 in the storage kind their mode names. */
#ifndef ST_H
#define ST_H

#include "runtime/orvex.h"
#include "runtime/f/f.h"

ORVEX_BEGIN_DECLS

/* Bits of a matrix storage word. */
enum {
    ST_MAT_ELEM = 0x00F,        /* element size in bytes: 2, 4 or 8 */
    ST_MAT_KIND = 0x700,        /* storage kind */
    ST_MAT_FULL = 0x000,        /* column after column */
    ST_MAT_SYM = 0x100,         /* upper triangle packed by columns */
    ST_MAT_DIAG = 0x200,        /* the diagonal alone */
    ST_MAT_SYM0 = 0x300,        /* strict upper triangle packed by columns, zero diagonal */
};

/* Flags of the Shell sorts. */
enum {
    ST_SORT_ASC = 0x01,         /* ascending; clear: descending */
    ST_SORT_ABS = 0x10,         /* compare magnitudes */
};

/* Missing-value markers; a value equal to one counts as missing. */
typedef struct {
    float miss[3];              /* 0x03AA2423, 0x7E967697, 0x7E967698 */
} stVarsTy;
static_assert(sizeof(stVarsTy) == 12, "st_vars is three floats");
extern stVarsTy st_vars;

/* Header of a matrix file, little-endian. */
typedef struct {
    char magic[4];              /* "QZMX" */
    uint16_t version;           /* 0x0100 */
    uint16_t rows;              /* low 16 bits */
    uint16_t cols;              /* low 16 bits */
    uint16_t mode;              /* low 16 bits of the storage word */
    uint8_t user[12];           /* the caller's own bytes */
} stMatHdrTy;
static_assert(sizeof(stMatHdrTy) == 24, "matrix file header is 24 bytes");

/* Layout of a printed matrix; 0 or less takes the default. */
typedef struct {
    int32_t width;              /* characters per number (8) */
    int32_t decimals;           /* digits after the point (3) */
    int32_t reserved;
    int32_t lineWidth;          /* characters per line (72) */
    int32_t pageLen;            /* rows per page (68) */
} stMatPrFmtTy;
static_assert(sizeof(stMatPrFmtTy) == 20, "print format is five words");

/* Name list: this header, then records {int32 number (-1 ends), uint8 k,
   k names of width + 1 bytes, 2 bytes}; the block's image is the file. */
typedef struct {
    int32_t state;              /* 1 records follow; 0 a file name from byte 4 */
    int32_t n;                  /* records */
    int32_t last;               /* n - 1 */
    int32_t width;              /* name width w; a slot holds w + 1 bytes */
    int32_t one;                /* 1 */
} stNameLstTy;
static_assert(sizeof(stNameLstTy) == 20, "name list header is five words");

/* ------------------------------------------------------------ vectors */
uint8_t *stBVecAlloc(int32_t n);
int32_t stBVecLen(int32_t n);
int16_t *stIVecAlloc(int32_t n);
int32_t stIVecLen(int32_t n);
int32_t *stLVecAlloc(int32_t n);
int32_t *stPVecAlloc(int32_t n);                /* the same as stLVecAlloc */
int32_t stLVecLen(int32_t n);
int32_t stPVecLen(int32_t n);
int32_t stRVecLen(int32_t n);
float *stRVecAlloc(int32_t n);                  /* header slot: n as int32 */
int32_t *stPVecZero(int32_t *v, int32_t n);
void stIVecSortI(int16_t *v, int16_t *w, int32_t n, int flags);

/* ------------------------------------------------------------ matrices */
int32_t stMatLen(int32_t r, int32_t c, uint32_t mode);
int32_t stMatInd(int32_t i, int32_t j, int32_t r, uint32_t mode);
void *stMatAlloc(int32_t r, int32_t c, uint32_t mode);
void *stMatZero(void *mat, int32_t r, int32_t c, uint32_t mode);
void *stMatChgMode(void *dst, uint32_t dstMode, const void *src, uint32_t srcMode, int32_t r, int32_t c);
void stMatPr(fStrmTy file, const char *title, const void *mat, int32_t r, int32_t c, uint32_t mode,
             const stMatPrFmtTy *fmt);
int stMatWrHdr(fStrmTy file, stMatHdrTy *hdr, int32_t r, int32_t c, uint32_t mode);
int stMatWrBin(const char *path, stMatHdrTy *hdr, const void *mat, int32_t r, int32_t c, uint32_t mode);

/* ------------------------------------------------------------ name lists */
stNameLstTy *stNameLstBuild(const char *name1, ...);   /* names, then NULL */
stNameLstTy *stNameLstRd(const char *path, int32_t n);
int stNameLstRdHdr(fStrmTy file, stNameLstTy *hdr);
int stNameLstWrHdr(fStrmTy file, const stNameLstTy *hdr);
char *stNameLstNext(const stNameLstTy *list, const char *rec);
char *stNameLstStr(const stNameLstTy *list, const char *rec, int k);

/* ------------------------------------------------------------ double vectors */
double *stDVecAlloc(int32_t n);                 /* header slot: n in its first word */
int32_t stDVecLen(int32_t n);
double *stDVecCpy(double *dst, const double *src, int32_t n);
int stDVecEqu(const double *a, const double *b, int32_t n);
double *stDVecFill(double *dst, int32_t n, double value);
double *stDVecZero(double *dst, int32_t n);
double *stDVecAdd(double *dst, const double *a, const double *b, int32_t n);
double *stDVecSub(double *dst, const double *a, const double *b, int32_t n);
double *stDVecRdBin(fStrmTy file, double *dst, int32_t n);
int32_t stDVecIndMaxStep(const double *x, int32_t inc, int32_t n);
int stDVecMulAddStep(double *y, int32_t incy, const double *x, int32_t incx, int32_t n, double a);
double stDVecMulDotStep(const double *x, int32_t incx, const double *y, int32_t incy, int32_t n);
void stDVecSwapStep(double *x, int32_t incx, double *y, int32_t incy, int32_t n);
double stDVecMulDot(const double *a, const double *b, int32_t n, const uint8_t *mask);
double stDVecEuclNorm(const double *x, int32_t n);
void stDVecMinMax(const double *x, int32_t n, double *min, double *max);
void stDVecMeanSd(const double *x, int32_t n, double *mean, double *sd);

/* ------------------------------------------------------------ double matrices */
double *stDMatFill(double *c, int32_t rows, int32_t cols, uint32_t mode, double value);
double *stDMatSingle(double *c, int32_t n);
double *stDMatGetRow(const double *a, int32_t step, int32_t n, double *dst, int32_t first);
void stDMatPutRow(double *a, int32_t step, int32_t n, const double *src, int32_t first);
double *stDMatTrans(double *c, const double *a, int32_t r, int32_t cols);
double *stDMatMul(double *c, const double *a, const double *b, int32_t r, int32_t k, int32_t cols);
double *stDMatSqMul(double *c, const double *a, const double *b, int32_t n);
double *stDMatSqMulTrans(double *c, const double *a, int32_t n);
double *stDMatSqTransSqr(double *c, const double *a, int32_t n);
double *stDMatTransMul(double *c, const double *a, const double *b, int32_t p, int32_t q, int32_t r);
double *stDMatTransSqr(double *c, const double *a, int32_t p, int32_t n);
double *stDMatMulTri(double *c, const double *a, const double *s, int32_t r, int32_t n);
double *stDTriMulMat(double *c, const double *s, const double *x, int32_t n, int32_t cols);
double *stDMatSqNormSqr(double *a, int32_t n);
double *stDMatTriSelect(double *c, const double *s, int32_t n, int32_t k, const uint8_t *mask);
double *stDVecMatRot(double *out, const double *p, const double *q, int32_t width, int32_t height, int32_t col);
void stDVecMatRotXY(double *outX, double *outY, const double *p, const double *q, int32_t width, int32_t height,
                    int32_t colX, int32_t colY);

/* ------------------------------------------------------------ sorting and ranks */
int32_t stDVecSort(double *x, int16_t *idx, int32_t n);
void stDVecSortD(double *x, double *y, int32_t n, int flags);
void stDVecSortI(double *x, int16_t *idx, int32_t n, int flags);
double *stDMatSort(double *a, int16_t *perm, double *work, int32_t r, int32_t c, int byRows);
double *stDVecRank(double *dst, const double *x, int32_t n);
double stDTie(const double *r, int32_t n, int kind);
double *stDVecQuant(double *dst, int32_t k, const double *x, int32_t n);

/* ------------------------------------------------------------ statistical random numbers */
void stRRandInit(int32_t seed);
double stRRand(void);                           /* uniform in (0, 1) */
float *stRVecRand(float *v, int32_t n, float lo, float hi);

ORVEX_END_DECLS

#endif
