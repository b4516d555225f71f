/* Double matrices: fills, rows and columns, transposes and the products of the
   multivariate routines over full and symmetric packed storage. */
#include "numeric/st/st.h"
#include "runtime/exc/exc.h"
#include "runtime/mem/mem.h"
#include "runtime/str/mth.h"

#include <math.h>
#include <string.h>

// These are the storage words of the results built here: full column-major and packed symmetric,
// both with 8-byte elements.
static const uint32_t kFull = ST_MAT_FULL | 8, kSym = ST_MAT_SYM | 8;

// Uses the caller's storage when given and otherwise allocates an r x cols matrix of that mode;
// each caller returns NULL when this yields NULL.
static inline double *mat_(double *c, int32_t r, int32_t cols, uint32_t mode)
{
    return c ? c : (double *)stMatAlloc(r, cols, mode);
}

/* Packed index of (i, j) of a symmetric matrix, either order. */
static inline int32_t sym_(int32_t i, int32_t j) { return i <= j ? j * (j - 1) / 2 + i : i * (i - 1) / 2 + j; }

double *stDMatFill(double *c, int32_t rows, int32_t cols, uint32_t mode, double value)
{
    // Keeps the storage-kind bits of mode but forces 8-byte elements, so mode 0x004 on a 3 x 4
    // matrix still fills 12 doubles.
    mode = (mode & ~(uint32_t)ST_MAT_ELEM) | 8;
    if (!(c = mat_(c, rows, cols, mode)))
        return NULL;
    // stMatLen counts bytes including the slot-0 header, so the element count is bytes / 8 - 1: 3
    // for a 2 x 2 symmetric matrix, 6 for SYM0 4 x 4 and 5 for a 5 x 5 diagonal, as the test
    // expects.
    int32_t count = stMatLen(rows, cols, mode) / 8 - 1;
    for (int32_t i = 1; i <= count; i++)
        c[i] = value;
    return c;
}

double *stDMatSingle(double *c, int32_t n)
{
    // All n * n elements are zeroed first, then the diagonal is set at flat index i + (i - 1)n,
    // which is 1, 5 and 9 for n = 3.
    if (!(c = (double *)stMatZero(c, n, n, kFull)))
        return NULL;
    for (int32_t i = 1; i <= n; i++)
        c[i + (i - 1) * n] = 1.0;
    return c;
}

// Walks from flat index first in steps of step: with r rows, row i is first = i, step = r, and
// column j is first = (j - 1)r + 1, step = 1. dst is filled from index 1.
double *stDMatGetRow(const double *a, int32_t step, int32_t n, double *dst, int32_t first)
{
    if (!dst && !(dst = stDVecAlloc(n)))
        return NULL;
    for (int32_t i = 1; i <= n; i++)
        dst[i] = a[first + (i - 1) * step];
    return dst;
}

// Writes src(1..n) along the same walk as stDMatGetRow, so the two round-trip with equal step and
// first.
void stDMatPutRow(double *a, int32_t step, int32_t n, const double *src, int32_t first)
{
    for (int32_t i = 1; i <= n; i++)
        a[first + (i - 1) * step] = src[i];
}

double *stDMatTrans(double *c, const double *a, int32_t r, int32_t cols)
{
    mth_vars = 0;
    // The result is cols x r, with element (i, j) of a moving to (j, i). c must be separate from
    // a, because a is still read after c is written.
    if (!(c = mat_(c, cols, r, kFull)))
        return NULL;
    for (int32_t i = 1; i <= r; i++)
        for (int32_t j = 1; j <= cols; j++)
            c[j + (i - 1) * cols] = a[i + (j - 1) * r];
    return c;
}

/* ------------------------------------------------------------ products */

/* y(1..n) += a0 x0 + a1 x1 + a2 x2 + a3 x3, added term by term in that order, so
   every element sums its terms in increasing inner index as the plain loop does. */
static void axpy4(double *__restrict y, const double *__restrict x0, const double *__restrict x1,
                  const double *__restrict x2, const double *__restrict x3, double a0, double a1, double a2,
                  double a3, int32_t n)
{
    for (int32_t i = 1; i <= n; i++)
        y[i] = (((y[i] + a0 * x0[i]) + a1 * x1[i]) + a2 * x2[i]) + a3 * x3[i];
}

static void axpy1(double *__restrict y, const double *__restrict x, double a, int32_t n)
{
    for (int32_t i = 1; i <= n; i++)
        y[i] += a * x[i];
}

double *stDMatMul(double *c, const double *a, const double *b, int32_t r, int32_t k, int32_t cols)
{
    // C = A B for A r x k and B k x cols. Each result column is zeroed and then built from A's
    // columns scaled by column j of B, so c must share storage with neither a nor b.
    if (!(c = mat_(c, r, cols, kFull)))
        return NULL;
    for (int32_t j = 1; j <= cols; j++) {
        double *cj = c + (j - 1) * r;
        const double *bj = b + (j - 1) * k;
        for (int32_t i = 1; i <= r; i++)
            cj[i] = 0.0;
        int32_t l = 1;
        // Takes four columns of A per pass and the rest singly. For k = 7, one four-wide pass
        // covers l = 1..4 and three single passes follow; k = 0 leaves the zeroed column.
        for (; l + 3 <= k; l += 4) {
            const double *al = a + (l - 1) * r;
            axpy4(cj, al, al + r, al + 2 * r, al + 3 * r, bj[l], bj[l + 1], bj[l + 2], bj[l + 3], r);
        }
        for (; l <= k; l++)
            axpy1(cj, a + (l - 1) * r, bj[l], r);
    }
    return c;
}

double *stDMatSqMul(double *c, const double *a, const double *b, int32_t n) { return stDMatMul(c, a, b, n, n, n); }

double *stDMatSqMulTrans(double *c, const double *a, int32_t n)
{
    if (!(c = mat_(c, n, n, kFull)))
        return NULL;
    // Element (i, j) is the dot product of columns i and j of a, that is A'A, stored in full. c
    // must not be a.
    for (int32_t j = 1; j <= n; j++)
        for (int32_t i = 1; i <= n; i++) {
            const double *ai = a + (i - 1) * n, *aj = a + (j - 1) * n;
            double s = 0.0;
            for (int32_t l = 1; l <= n; l++)
                s += ai[l] * aj[l];
            c[i + (j - 1) * n] = s;
        }
    return c;
}

double *stDMatSqTransSqr(double *c, const double *a, int32_t n)
{
    if (!(c = mat_(c, n, n, kFull)))
        return NULL;
    for (int32_t j = 1; j <= n; j++)
        for (int32_t i = 1; i <= n; i++) {
            const double *ai = a + (i - 1) * n, *aj = a + (j - 1) * n;
            // Gives the same product as stDMatSqMulTrans, but sums in long double and rounds to
            // double once per element.
            long double s = 0.0L;
            for (int32_t l = 1; l <= n; l++)
                s += (long double)ai[l] * aj[l];
            c[i + (j - 1) * n] = (double)s;
        }
    return c;
}

double *stDMatTransMul(double *c, const double *a, const double *b, int32_t p, int32_t q, int32_t r)
{
    if (!(c = mat_(c, q, r, kFull)))
        return NULL;
    // A is p x q and B is p x r. Element (i, j) is column i of A dotted with column j of B, giving
    // the q x r matrix A'B.
    for (int32_t j = 1; j <= r; j++)
        for (int32_t i = 1; i <= q; i++)
            c[i + (j - 1) * q] = stDVecMulDotStep(a + (i - 1) * p, 1, b + (j - 1) * p, 1, p);
    return c;
}

double *stDMatTransSqr(double *c, const double *a, int32_t p, int32_t n)
{
    if (!(c = mat_(c, n, n, kSym)))
        return NULL;
    // Only j <= i is computed; i(i - 1)/2 + j is the packed place of (j, i), so c is the packed
    // symmetric A'A for A p x n.
    for (int32_t i = 1; i <= n; i++)
        for (int32_t j = 1; j <= i; j++)
            c[i * (i - 1) / 2 + j] = stDVecMulDotStep(a + (i - 1) * p, 1, a + (j - 1) * p, 1, p);
    return c;
}

double *stDMatMulTri(double *c, const double *a, const double *s, int32_t r, int32_t n)
{
    if (!(c = mat_(c, r, n, kFull)))
        return NULL;
    // C = A S for A r x n and a packed symmetric S. sym_ reads S(l, i) from whichever triangle
    // holds it, so (1, 1, 1) times [[1,2,3],[2,4,5],[3,5,6]] gives 6, 11, 14.
    for (int32_t i = 1; i <= n; i++)
        for (int32_t j = 1; j <= r; j++) {
            double t = 0.0;
            for (int32_t l = 1; l <= n; l++)
                t += a[j + (l - 1) * r] * s[sym_(l, i)];
            c[j + (i - 1) * r] = t;
        }
    return c;
}

double *stDTriMulMat(double *c, const double *s, const double *x, int32_t n, int32_t cols)
{
    if (!(c = mat_(c, n, cols, kFull)))
        return NULL;
    // C = S X for X n x cols; each result column depends only on the matching column of X.
    for (int32_t k = 1; k <= cols; k++) {
        const double *xk = x + (k - 1) * n;
        for (int32_t j = 1; j <= n; j++) {
            double t = 0.0;
            for (int32_t l = 1; l <= n; l++)
                t += s[sym_(j, l)] * xk[l];
            c[j + (k - 1) * n] = t;
        }
    }
    return c;
}

double *stDMatSqNormSqr(double *a, int32_t n)
{
    // Scales each column in place to unit Euclidean length, summing plain squares without the
    // range handling of stDVecEuclNorm.
    for (int32_t j = 1; j <= n; j++) {
        double *aj = a + (j - 1) * n, q = 0.0;
        for (int32_t i = 1; i <= n; i++)
            q += aj[i] * aj[i];
        q = sqrt(q);
        for (int32_t i = 1; i <= n; i++)
            aj[i] /= q;
    }
    return a;
}

double *stDMatTriSelect(double *c, const double *s, int32_t n, int32_t k, const uint8_t *mask)
{
    if (!(c = mat_(c, k, k, kSym)))
        return NULL;
    // Keeps rows and columns whose mask(1..n) is nonzero, in increasing order; visiting i and then
    // j <= i writes them in packed order. cap stops writing after k(k + 1)/2 entries, and with
    // fewer flags the tail of c is left as it was. For example, mask (1, 0, 1) with k = 2 copies
    // s[1], s[4] and s[6].
    int32_t o = 0, cap = k * (k + 1) / 2;
    for (int32_t i = 1; i <= n; i++)
        if (mask[i])
            for (int32_t j = 1; j <= i; j++)
                if (mask[j] && o < cap)
                    c[++o] = s[i * (i - 1) / 2 + j];
    return c;
}

double *stDVecMatRot(double *out, const double *p, const double *q, int32_t width, int32_t height, int32_t col)
{
    // A column outside 1..height returns out unchanged, even when it is NULL, and allocates
    // nothing.
    if (col < 1 || col > height)
        return out;
    if (!out && !(out = stDVecAlloc(width)))
        return NULL;
    // Q is height x height; out(j) sums P(j, l) Q(l, col) over l, giving column col of P Q for P
    // width x height.
    const double *qc = q + (col - 1) * height;
    for (int32_t j = 1; j <= width; j++) {
        double t = 0.0;
        for (int32_t l = 1; l <= height; l++)
            t += p[j + (l - 1) * width] * qc[l];
        out[j] = t;
    }
    return out;
}

void stDVecMatRotXY(double *outX, double *outY, const double *p, const double *q, int32_t width, int32_t height,
                    int32_t colX, int32_t colY)
{
    // Only the outputs given are written; stDVecMatRot always gets a non-null vector here, so it
    // never allocates.
    if (outX)
        stDVecMatRot(outX, p, q, width, height, colX);
    if (outY)
        stDVecMatRot(outY, p, q, width, height, colY);
}
