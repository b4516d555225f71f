/* Double vectors: allocation, element-wise operations and the strided kernels
   (largest magnitude, scaled addition, dot product, swap) with their statistics. */
#include "numeric/st/st.h"
#include "runtime/exc/exc.h"
#include "runtime/mem/mem.h"
#include "runtime/str/mth.h"

#include <math.h>
#include <string.h>

uint8_t *stBVecAlloc(int32_t n) { return (uint8_t *)memAlloc(stBVecLen(n)); }
// A byte vector is a header byte followed by n bytes read from index 1.
int32_t stBVecLen(int32_t n) { return n + 1; }
// One header double plus n elements, so n = 3 gives 32 bytes.
int32_t stDVecLen(int32_t n) { return 8 * n + 8; }

double *stDVecAlloc(int32_t n)
{
    double *v = (double *)memAlloc(stDVecLen(n));
    // n fills the first 4 bytes of slot 0; the other 4 bytes of that slot are not set here.
    if (v)
        memcpy(v, &n, 4);
    return v;
}

// Allocates only when no destination is given; callers return NULL when that allocation fails.
static inline double *dst_(double *d, int32_t n) { return d ? d : stDVecAlloc(n); }

double *stDVecCpy(double *dst, const double *src, int32_t n)
{
    if (!(dst = dst_(dst, n)))
        return NULL;
    // memmove lets the source and destination ranges overlap, and n <= 0 copies nothing.
    if (n > 0)
        memmove(dst + 1, src + 1, 8 * (size_t)n);
    return dst;
}

int stDVecEqu(const double *a, const double *b, int32_t n)
{
    // The comparison is bytewise, so 0.0 and -0.0 differ and NaNs with equal bits match; n <= 0
    // counts as equal.
    return n <= 0 || memcmp(a + 1, b + 1, 8 * (size_t)n) == 0;
}

double *stDVecFill(double *dst, int32_t n, double value)
{
    if (!(dst = dst_(dst, n)))
        return NULL;
    for (int32_t i = 1; i <= n; i++)
        dst[i] = value;
    return dst;
}

double *stDVecZero(double *dst, int32_t n) { return stDVecFill(dst, n, 0.0); }

double *stDVecAdd(double *dst, const double *a, const double *b, int32_t n)
{
    if (!(dst = dst_(dst, n)))
        return NULL;
    for (int32_t i = 1; i <= n; i++)
        dst[i] = a[i] + b[i];
    return dst;
}

double *stDVecSub(double *dst, const double *a, const double *b, int32_t n)
{
    if (!(dst = dst_(dst, n))) {
        // Of the allocating functions in this file, only stDVecSub records a failed allocation in
        // mth_vars.
        mth_vars = ERR_NO_MEM;
        return NULL;
    }
    for (int32_t i = 1; i <= n; i++)
        dst[i] = a[i] - b[i];
    return dst;
}

double *stDVecRdBin(fStrmTy file, double *dst, int32_t n)
{
    if (!(dst = dst_(dst, n)))
        return NULL;
    // Reads 8n raw bytes into slots 1..n and leaves slot 0 as it was.
    if (n > 0)
        fRdRec(file, dst + 1, 8 * n);
    return dst;
}

/* ------------------------------------------------------------ strided kernels */

/* Index of the first element visited for an increment. */
static inline int32_t first_(int32_t inc, int32_t n) { return inc < 0 ? (1 - n) * inc + 1 : 1; }

int32_t stDVecIndMaxStep(const double *x, int32_t inc, int32_t n)
{
    mth_vars = 0;
    // Returns 0 for no elements or a non-positive increment. Otherwise it returns the position k
    // in 1..n of the first largest magnitude, not its storage index: with inc = 2 and n = 3 the
    // walk reads x[1], x[3], x[5], and a largest x[5] gives 3.
    if (n <= 0 || inc < 1)
        return 0;
    int32_t best = 1;
    double m = fabs(x[1]);
    for (int32_t k = 2, i = 1 + inc; k <= n; k++, i += inc)
        if (fabs(x[i]) > m) {
            m = fabs(x[i]);
            best = k;
        }
    return best;
}

static void axpy(double *__restrict y, const double *__restrict x, double a, int32_t n)
{
    for (int32_t i = 1; i <= n; i++)
        y[i] += a * x[i];
}

/* Pairs of running sums, lane by lane, as one SSE2 register holds them. */
static double dot(const double *__restrict x, const double *__restrict y, int32_t n)
{
    // Four partial sums, with the leftover terms folded into s0; the final pairing can round
    // differently from a single left-to-right sum.
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    int32_t i = 1;
    for (; i + 3 <= n; i += 4) {
        s0 += x[i] * y[i];
        s1 += x[i + 1] * y[i + 1];
        s2 += x[i + 2] * y[i + 2];
        s3 += x[i + 3] * y[i + 3];
    }
    for (; i <= n; i++)
        s0 += x[i] * y[i];
    return (s0 + s2) + (s1 + s3);
}

int stDVecMulAddStep(double *y, int32_t incy, const double *x, int32_t incx, int32_t n, double a)
{
    // Always returns 0, and a zero scale returns at once without touching y.
    if (n <= 0 || a == 0.0)
        return 0;
    // The unit-stride fast path needs the two ranges to lie clear of each other or to coincide,
    // and x == y scales each element by 1 + a. Any other overlap takes the ordered strided loop.
    if (incx == 1 && incy == 1 && (y + n < x || x + n < y || x == y)) {
        if (x == y) {
            for (int32_t i = 1; i <= n; i++)
                y[i] += a * y[i];
        } else {
            axpy(y, x, a, n);
        }
        return 0;
    }
    // first_ starts a negative increment at the far end so the walk finishes at index 1; for
    // example, n = 4 and inc = -2 visit 7, 5, 3, 1.
    for (int32_t k = 0, ix = first_(incx, n), iy = first_(incy, n); k < n; k++, ix += incx, iy += incy)
        y[iy] += a * x[ix];
    return 0;
}

double stDVecMulDotStep(const double *x, int32_t incx, const double *y, int32_t incy, int32_t n)
{
    if (n <= 0)
        return 0.0;
    // Unit strides use the four-lane dot and other strides one ordered sum, so the same values can
    // differ in their last bits.
    if (incx == 1 && incy == 1)
        return dot(x, y, n);
    double s = 0;
    for (int32_t k = 0, ix = first_(incx, n), iy = first_(incy, n); k < n; k++, ix += incx, iy += incy)
        s += x[ix] * y[iy];
    return s;
}

void stDVecSwapStep(double *x, int32_t incx, double *y, int32_t incy, int32_t n)
{
    // With n <= 0, nothing is swapped.
    for (int32_t k = 0, ix = first_(incx, n), iy = first_(incy, n); k < n; k++, ix += incx, iy += incy) {
        double t = x[ix];
        x[ix] = y[iy];
        y[iy] = t;
    }
}

double stDVecMulDot(const double *a, const double *b, int32_t n, const uint8_t *mask)
{
    double s = 0;
    // Only terms whose mask(i) is nonzero are summed.
    for (int32_t i = 1; i <= n; i++)
        if (mask[i])
            s += a[i] * b[i];
    return s;
}

/* ------------------------------------------------------------ norms and statistics */

double stDVecEuclNorm(const double *x, int32_t n)
{
    // Magnitudes up to rdwarf are summed as squares scaled by their largest (x3max), those from
    // agiant up by their largest (x1max), and the rest as plain squares. agiant = rgiant / n
    // shrinks with n, so the plain sum of n squares stays in range.
    const double rdwarf = 3.834e-20, rgiant = 1.304e19;
    if (n <= 0)
        return 0.0;
    double s1 = 0, s2 = 0, s3 = 0, x1max = 0, x3max = 0, agiant = rgiant / n;
    for (int32_t i = 1; i <= n; i++) {
        double xa = fabs(x[i]);
        if (xa > rdwarf && xa < agiant) {
            s2 += xa * xa;
        } else if (xa <= rdwarf) {
            if (xa > x3max) {
                // A new largest value rescales the earlier sum by (old max / new max)^2 and counts
                // itself as 1.
                s3 = 1.0 + s3 * (x3max / xa) * (x3max / xa);
                x3max = xa;
            } else if (xa != 0.0) {
                s3 += (xa / x3max) * (xa / x3max);
            }
        } else if (xa > x1max) {
            s1 = 1.0 + s1 * (x1max / xa) * (x1max / xa);
            x1max = xa;
        } else {
            s1 += (xa / x1max) * (xa / x1max);
        }
    }
    // Large values dominate, and the plain sum joins them after scaling by x1max squared.
    // Otherwise the plain and small sums are combined, so x = (3, 4) gives s2 = 25 and the result
    // 5.
    if (s1 != 0.0)
        return x1max * sqrt(s1 + (s2 / x1max) / x1max);
    if (s2 != 0.0)
        return s2 >= x3max ? sqrt(s2 * (1.0 + (x3max / s2) * (x3max * s3)))
                           : sqrt(x3max * ((s2 / x3max) + (x3max * s3)));
    return x3max * sqrt(s3);
}

void stDVecMinMax(const double *x, int32_t n, double *min, double *max)
{
    // With n <= 0, *min and *max are left unwritten.
    if (n <= 0)
        return;
    double lo = x[1], hi = x[1];
    for (int32_t i = 2; i <= n; i++) {
        if (x[i] < lo)
            lo = x[i];
        if (x[i] > hi)
            hi = x[i];
    }
    *min = lo;
    *max = hi;
}

void stDVecMeanSd(const double *x, int32_t n, double *mean, double *sd)
{
    // Uses one pass of sums and sums of squares, with sd = sqrt(|q - s^2 / n| / (n - 1)), where
    // fabs absorbs a slightly negative rounding result; n must be at least 2. For example, (1, 2,
    // 3) gives s = 6, q = 14, mean 2 and sd 1.
    double s = 0, q = 0;
    for (int32_t i = 1; i <= n; i++) {
        s += x[i];
        q += x[i] * x[i];
    }
    *mean = s / n;
    *sd = sqrt(fabs((q - s * s / n) / (n - 1)));
}
