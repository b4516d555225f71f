/* The exact timer's reads beside clock_gettime and std::chrono::steady_clock: time
   per read and the ratio ours / theirs (below 1 is faster). */
#include "bench/bench.h"
#include "console/time/time.h"

#include <chrono>
#include <stdio.h>
#include <time.h>

using bench::now;

namespace {

// Every result is added in here so the compiler cannot drop the timed reads.
volatile uint64_t sink;

// Runs n calls in each of five rounds and returns the best round's time per call in nanoseconds,
// treating now() as seconds.
template <class F>
double perCall(F f, int n)
{
    double best = 1e9;
    for (int round = 0; round < 5; round++) {
        double t0 = now();
        for (int i = 0; i < n; i++)
            sink = sink + (uint64_t)f();
        double t = (now() - t0) / n;
        if (t < best)
            best = t;
    }
    return best * 1e9;
}

} // namespace

int main()
{
    const int n = 200000;
    // The exact timer is set up before its first timed read.
    timeExactInit();
    double cn = perCall([] { return (uint64_t)timeExactCn(); }, n);
    double ms = perCall([] { return (uint64_t)timeExact(); }, n);
    double cg = perCall([] {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        // Only the nanosecond field is returned; it simply gives the sink a value.
        return (uint64_t)t.tv_nsec;
    }, n);
    double sc = perCall([] { return (uint64_t)std::chrono::steady_clock::now().time_since_epoch().count(); }, n);
    // Each ratio is ours over the matching library read, so below 1 means ours is faster.
    printf("timeExactCn   %7.1f ns   clock_gettime %7.1f ns   ratio %.2f\n", cn, cg, cn / cg);
    printf("timeExact     %7.1f ns   steady_clock  %7.1f ns   ratio %.2f\n", ms, sc, ms / sc);
    return 0;
}
