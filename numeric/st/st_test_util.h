/* What the statistics tests share: the reference BLAS entry points, random data
   with ties and 1-based vectors kept in std::vector. */
#ifndef ST_TEST_UTIL_H
#define ST_TEST_UTIL_H

#include "numeric/st/st.h"

#include <random>
#include <vector>

extern "C" {
double ddot_(const int *n, const double *x, const int *incx, const double *y, const int *incy);
void daxpy_(const int *n, const double *a, const double *x, const int *incx, double *y, const int *incy);
void dswap_(const int *n, double *x, const int *incx, double *y, const int *incy);
int idamax_(const int *n, const double *x, const int *incx);
void dgemm_(const char *ta, const char *tb, const int *m, const int *n, const int *k, const double *alpha,
            const double *a, const int *lda, const double *b, const int *ldb, const double *beta, double *c,
            const int *ldc);
}

namespace sttest {

/* A 1-based vector: element 0 is the header slot. */
inline std::vector<double> vec1(std::initializer_list<double> xs)
{
    std::vector<double> v{0.0};
    v.insert(v.end(), xs);
    return v;
}

/* n uniform values in [-1, 1) after a header slot. */
inline std::vector<double> randVec(std::mt19937 &g, int n)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> v(n + 1, 0.0);
    for (int i = 1; i <= n; i++)
        v[i] = u(g);
    return v;
}

/* n small integers as doubles (many ties) after a header slot. */
inline std::vector<double> tiedVec(std::mt19937 &g, int n, int spread)
{
    std::uniform_int_distribution<int> u(-spread, spread);
    std::vector<double> v(n + 1, 0.0);
    for (int i = 1; i <= n; i++)
        v[i] = u(g);
    return v;
}

}  // namespace sttest

#endif
