/* What the benchmarks share: a monotonic clock in seconds and the best of a few
   timed rounds. */
#ifndef BENCH_H
#define BENCH_H

#include <time.h>

namespace bench {

inline double now()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

/* Best of five rounds of n calls f(i), i = 0..n-1: seconds per call. */
template <class F>
double timeIt(F f, int n)
{
    double best = 1e9;
    for (int r = 0; r < 5; r++) {
        double t0 = now();
        for (int i = 0; i < n; i++)
            f(i);
        double t = (now() - t0) / n;
        if (t < best)
            best = t;
    }
    return best;
}

}  // namespace bench

#endif
