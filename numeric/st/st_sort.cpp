/* Sorting of double vectors with a carried vector, permutation of matrix rows and
   columns, average ranks with ties, tie corrections and letter values. */
#include "numeric/st/st.h"
#include "runtime/exc/exc.h"
#include "runtime/mem/mem.h"
#include "runtime/str/mth.h"

#include <math.h>

/* Singleton's quicksort (CACM 347) as SLATEC's DSORT has it; idx follows every move. */
int32_t stDVecSort(double *x, int16_t *idx, int32_t n)
{
    // Sorts x[1..n] ascending; idx, when not NULL, gets every exchange and shift that x gets.
    // Lists of 0 or 1 elements come back as they are.
    if (n <= 1)
        return n;
    // il and iu hold deferred segments. The larger part of each split is pushed and the smaller is
    // worked on, so the stack depth stays near log2 n.
    int32_t il[32], iu[32], m = 0, i = 1, j = n, k, l, ij;
    double r = 0.375, t;
    int16_t ty = 0;
#define XCH(a, b)                                                  \
    do {                                                           \
        double t_ = x[a]; x[a] = x[b]; x[b] = t_;                  \
        if (idx) { int16_t u_ = idx[a]; idx[a] = idx[b]; idx[b] = u_; } \
    } while (0)
newPartition:
    if (i == j)
        goto pop;
    // r moves the pivot fraction for each new segment, rising by 0.0390625 and dropping by 0.21875
    // once past about 0.59, so segments do not all split at the same fraction.
    r = r <= 0.5898437 ? r + 0.0390625 : r - 0.21875;
partition:
    k = i;
    // With i = 1, j = 21 and r = 0.4140625, ij is 1 + 8 = 9.
    ij = i + (int32_t)((j - i) * r);
    t = x[ij];
    // These exchanges order x[i] <= x[ij] <= x[j], so t is the median of three and the two ends
    // stop the inner scans without bounds checks.
    if (x[i] > t) {
        XCH(i, ij);
        t = x[ij];
    }
    l = j;
    if (x[j] < t) {
        XCH(j, ij);
        t = x[ij];
        if (x[i] > t) {
            XCH(i, ij);
            t = x[ij];
        }
    }
    for (;;) {
        do l--; while (x[l] > t);
        do k++; while (x[k] < t);
        if (k > l)
            break;
        XCH(k, l);
    }
    // Pushes the larger part and goes on with the smaller one.
    if (l - i > j - k) {
        il[m] = i; iu[m] = l; i = k;
    } else {
        il[m] = k; iu[m] = j; j = l;
    }
    m++;
    goto next;
pop:
    if (m == 0)
        return n;
    m--;
    i = il[m];
    j = iu[m];
next:
    // Segments of 12 or more elements are partitioned again; shorter ones go to straight
    // insertion.
    if (j - i >= 11)
        goto partition;
    // A segment starting at element 1 has no element before it to stop the insertion walk, so it
    // is partitioned again instead.
    if (i == 1)
        goto newPartition;
    /* Straight insertion; x(i - 1) is no greater than the segment and stops the walk. */
    for (i--;;) {
        if (++i == j)
            goto pop;
        t = x[i + 1];
        if (idx)
            ty = idx[i + 1];
        if (x[i] <= t)
            continue;
        k = i;
        do {
            x[k + 1] = x[k];
            if (idx)
                idx[k + 1] = idx[k];
            k--;
        } while (k >= 1 && t < x[k]);
        x[k + 1] = t;
        if (idx)
            idx[k + 1] = ty;
    }
#undef XCH
}

/* Shell sort with halving gaps; the walk back goes on past pairs in order. */
template <class C>
static void shell(double *x, C *y, int32_t n, int flags)
{
    // ST_SORT_ASC sorts ascending, and without it the order is descending; ST_SORT_ABS compares
    // magnitudes but moves the signed values. y, when not NULL, is swapped in step with x.
    int asc = flags & ST_SORT_ASC, mag = flags & ST_SORT_ABS;
    for (int32_t gap = n / 2; n > 1 && gap >= 1; gap /= 2)
        for (int32_t p = 1; p <= n - gap; p++)
            for (int32_t d = p; d >= 1; d -= gap) {
                double a = mag ? fabs(x[d]) : x[d], b = mag ? fabs(x[d + gap]) : x[d + gap];
                if (asc ? a > b : a < b) {
                    double t = x[d]; x[d] = x[d + gap]; x[d + gap] = t;
                    if (y) {
                        C u = y[d]; y[d] = y[d + gap]; y[d + gap] = u;
                    }
                }
            }
}

void stDVecSortD(double *x, double *y, int32_t n, int flags) { shell(x, y, n, flags); }
void stDVecSortI(double *x, int16_t *idx, int32_t n, int flags) { shell(x, idx, n, flags); }

// Applies perm in place, so afterwards row or column i holds what row or column perm[i] held. Each
// cycle is walked once with its first member saved in work, every visited perm entry is set to 0,
// and fixed points are left as they are.
double *stDMatSort(double *a, int16_t *perm, double *work, int32_t r, int32_t c, int byRows)
{
    mth_vars = 0;
    // The matrix is 1-based and column-major with r rows: a row's elements lie r apart and a
    // column's are adjacent, which step encodes.
    int32_t count = byRows ? r : c, len = byRows ? c : r, step = byRows ? r : 1;
    double *own = NULL;
    // If allocation fails, mth_vars becomes ERR_NO_MEM and the matrix is untouched; otherwise
    // mth_vars ends at 0.
    if (!work && !(work = own = stDVecAlloc(len))) {
        mth_vars = ERR_NO_MEM;
        return NULL;
    }
    /* Element 1 of row or column p. */
    auto first = [&](int32_t p) { return byRows ? p : (p - 1) * r + 1; };
    // For rows by (2, 3, 1): row 1 is saved, row 2 moves to 1, row 3 moves to 2, and the saved row
    // goes to 3 once from equals i.
    for (int32_t i = 1; i < count; i++) {
        if (perm[i] <= 0 || perm[i] == i)
            continue;
        stDMatGetRow(a, step, len, work, first(i));
        for (int32_t to = i;;) {
            int32_t from = perm[to];
            perm[to] = 0;
            // An index outside 1..count also closes the cycle, and the saved row or column is
            // written at to.
            if (from == i || from < 1 || from > count) {
                stDMatPutRow(a, step, len, work, first(to));
                break;
            }
            for (int32_t e = 0; e < len; e++)
                a[first(to) + e * step] = a[first(from) + e * step];
            to = from;
        }
    }
    _memFree(own);
    return a;
}

// The first missing-value marker, as a double.
static double marker() { return (double)st_vars.miss[0]; }

// Computes average ranks. A value gets one plus the count of smaller values; each member of a tie
// group of size t gets the smaller count plus (t + 1) / 2. Missing values keep the marker and are
// not counted, so 10, 20, 20, 30 rank 1, 2.5, 2.5, 4.
double *stDVecRank(double *dst, const double *x, int32_t n)
{
    if (!dst && !(dst = stDVecAlloc(n)))
        return NULL;
    const double miss = marker();
    for (int32_t i = 1; i <= n; i++)
        dst[i] = 0.0;
    for (int32_t i = 1; i <= n; i++) {
        // A nonzero entry has already been ranked along with its tie group.
        if (dst[i] != 0.0)
            continue;
        if (x[i] == miss) {
            dst[i] = miss;
            continue;
        }
        int32_t less = 0, t = 0;
        for (int32_t k = 1; k <= n; k++) {
            if (x[k] == miss) {
                dst[k] = miss;
            } else if (x[k] < x[i]) {
                less++;
            } else if (x[k] == x[i]) {
                // -1 marks this tie group's members, i included, until their shared rank is known.
                dst[k] = -1.0;
                t++;
            }
        }
        if (t > 1) {
            for (int32_t k = 1; k <= n; k++)
                if (dst[k] == -1.0)
                    dst[k] = less + (t + 1) / 2.0;
        } else {
            dst[i] = less + 1;
        }
    }
    return dst;
}

// Sums a correction over the tie groups of the ranks r: (t³ - t) / 12 per group of size t when
// kind is 1, else t(t - 1) / 2. It visits distinct values above 0 in rising order, skipping the
// marker, at a cost of n per distinct value; ranks 1, 2.5, 2.5, 4 give 0.5 and 1.
double stDTie(const double *r, int32_t n, int kind)
{
    const double miss = marker();
    double prev = 0.0, sum = 0.0;
    for (;;) {
        int found = 0;
        double v = 0.0;
        for (int32_t k = 1; k <= n; k++)
            if (r[k] > prev && r[k] != miss && (!found || r[k] < v)) {
                v = r[k];
                found = 1;
            }
        if (!found)
            return sum;
        double t = 0.0;
        for (int32_t k = 1; k <= n; k++)
            t += r[k] == v;
        sum += kind == 1 ? (t * t * t - t) / 12.0 : t * (t - 1.0) / 2.0;
        prev = v;
    }
}

// Computes letter values of x[1..n], which must already be sorted: the ends, the median, then
// pairs at halving depths. With k below 3 nothing is written; an even k drops to k - 1, so dst[k]
// is untouched.
double *stDVecQuant(double *dst, int32_t k, const double *x, int32_t n)
{
    if (k < 3)
        return dst;
    if (!dst && !(dst = stDVecAlloc(k)))
        return NULL;
    // With no data, the new or given vector comes back unfilled.
    if (n < 1)
        return dst;
    if (k % 2 == 0)
        k--;
    // c is n / 2 rounded up, 2 for n = 4 and 3 for n = 5. The median averages x[n/2 + 1] and x[c],
    // which for n = 4 are x[3] and x[2].
    int32_t mid = (k + 1) / 2, c = (int32_t)(n / 2.0 + 0.9);
    dst[1] = x[1];
    dst[k] = x[n];
    dst[mid] = (x[n / 2 + 1] + x[c]) / 2.0;
    for (int32_t s = 1; s <= (k - 3) / 2; s++) {
        // Each step halves the depth: for n = 4, c = 2 gives d = 1, so dst[2] = (x[2] + x[1]) / 2
        // and dst[4] = (x[3] + x[4]) / 2.
        int32_t d = (int32_t)(c / 2.0 + 0.9);
        dst[mid - s] = (x[c / 2 + 1] + x[d]) / 2.0;
        dst[mid + s] = (x[n - c / 2] + x[n + 1 - d]) / 2.0;
        c = d;
    }
    return dst;
}
