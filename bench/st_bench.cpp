/* The statistics kernels beside their usual peers: the matrix product and the
   strided dot product and scaled addition beside the reference BLAS, the quicksort
   beside std::sort. Time per call and the ratio ours / theirs (below 1 is faster). */
#include "bench/bench.h"
#include "numeric/st/st.h"

#include <algorithm>
#include <random>
#include <stdio.h>
#include <time.h>
#include <vector>

extern "C" {
// Fortran BLAS entry points take every argument by pointer.
double ddot_(const int *n, const double *x, const int *incx, const double *y, const int *incy);
void daxpy_(const int *n, const double *a, const double *x, const int *incx, double *y, const int *incy);
void dgemm_(const char *ta, const char *tb, const int *m, const int *n, const int *k, const double *alpha,
            const double *a, const int *lda, const double *b, const int *ldb, const double *beta, double *c,
            const int *ldc);
}

using bench::now;
using bench::timeIt;

namespace {

// Storing into a volatile keeps each result used.
volatile double sink;

void row(const char *name, double a, double b)
{
    printf("%-40s %10.1f us %10.1f us   ratio %.2f\n", name, a * 1e6, b * 1e6, a / b);
}

std::vector<double> randVec(std::mt19937 &g, int n)
{
    std::uniform_real_distribution<double> u(-1, 1);
    // One extra value: the BLAS calls and std::sort all start one past the beginning, while the st
    // kernels get data() itself.
    std::vector<double> v(n + 1);
    for (double &d : v)
        d = u(g);
    return v;
}

} // namespace

int main()
{
    std::mt19937 g(1);
    printf("%-40s %13s %13s\n", "", "ours", "theirs");

    for (int n : {64, 160}) {
        std::vector<double> a = randVec(g, n * n), b = randVec(g, n * n), c(n * n + 1), c2(n * n + 1);
        double one = 1, zero = 0;
        // Work grows as n³, so 160 costs about 15.6 times as much as 64 and gets fewer
        // repetitions.
        int reps = n < 100 ? 20 : 3;
        double t1 = timeIt([&](int) { stDMatMul(c.data(), a.data(), b.data(), n, n, n); }, reps);
        double t2 = timeIt([&](int) {
            // No transposes, alpha 1 and beta 0, so c2 is overwritten with a times b.
            dgemm_("N", "N", &n, &n, &n, &one, a.data() + 1, &n, b.data() + 1, &n, &zero, c2.data() + 1, &n);
        }, reps);
        char name[64];
        snprintf(name, sizeof name, "stDMatMul %dx%d vs dgemm", n, n);
        row(name, t1, t2);
    }

    for (int inc : {1, 3}) {
        // For inc 3, len is 12,001, which fits 4000 strided elements starting at index 1 (the last
        // at 11,998).
        int n = 4000, len = n * inc + 1;
        std::vector<double> x = randVec(g, len), y = randVec(g, len);
        double t1 = timeIt([&](int) { sink = stDVecMulDotStep(x.data(), inc, y.data(), inc, n); }, 300);
        double t2 = timeIt([&](int) { sink = ddot_(&n, x.data() + 1, &inc, y.data() + 1, &inc); }, 300);
        char name[64];
        snprintf(name, sizeof name, "stDVecMulDotStep n=%d inc=%d vs ddot", n, inc);
        row(name, t1, t2);
        // A tiny a barely changes y across the repeated calls.
        double a = 1e-9;
        t1 = timeIt([&](int) { stDVecMulAddStep(y.data(), inc, x.data(), inc, n, a); }, 300);
        t2 = timeIt([&](int) { daxpy_(&n, &a, x.data() + 1, &inc, y.data() + 1, &inc); }, 300);
        snprintf(name, sizeof name, "stDVecMulAddStep n=%d inc=%d vs daxpy", n, inc);
        row(name, t1, t2);
    }

    for (int spread : {1000000, 10}) {
        const int n = 20000;
        // A spread of 10 leaves only 11 distinct values among 20,000, forcing many ties.
        std::uniform_int_distribution<int> u(0, spread);
        std::vector<double> src(n + 1), x(n + 1);
        for (double &d : src)
            d = u(g);
        // Both sides copy inside the timing, so each sort gets unsorted input at equal extra cost.
        double t1 = timeIt([&](int) { x = src; stDVecSort(x.data(), NULL, n); }, 5);
        double t2 = timeIt([&](int) { x = src; std::sort(x.begin() + 1, x.end()); }, 5);
        char name[64];
        snprintf(name, sizeof name, "stDVecSort n=%d (%s) vs std::sort", n, spread > 100 ? "distinct" : "ties");
        row(name, t1, t2);
    }
    return 0;
}
