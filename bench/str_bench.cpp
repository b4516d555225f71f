/* The printing engine beside glibc snprintf, and the number parsers beside
   strtol/strtod: time per call and the ratio ours / glibc (below 1 is faster). */
#include "bench/bench.h"
#include "runtime/str/num.h"
#include "runtime/str/pr.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

using bench::now;
using bench::timeIt;

namespace {

char buf[512];
int sink;

// Forwards its arguments as a va_list to _prStrA, which writes into the same buf and size that
// snprintf gets.
int ours(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int n = _prStrA(buf, sizeof buf, fmt, 0, ap);
    va_end(ap);
    return n;
}

void row(const char *name, double a, double b)
{
    printf("%-34s %8.1f ns %8.1f ns   ratio %.2f\n", name, a * 1e9, b * 1e9, a / b);
}

} // namespace

int main()
{
    // The math setup runs before any timing starts.
    mthInit();
    const int n = 200000;
    const char *words[4] = {"alpha", "a somewhat longer string", "x", "Orvex"};
    const double dbls[4] = {3.14159265358979, 12345.678, 0.000123, -2.5e10};
    printf("%-34s %11s %11s\n", "case", "ours", "glibc");

// Each case times ours and then snprintf for n calls with the same format and argument
// expressions; i is the int that timeIt passes to the lambda.
#define PR_CASE(label, fmt, ...)                                                        \
    do {                                                                                \
        double a = timeIt([&](int i) { sink += ours(fmt, __VA_ARGS__); }, n);           \
        double b = timeIt([&](int i) { sink += snprintf(buf, sizeof buf, fmt, __VA_ARGS__); }, n); \
        row(label, a, b);                                                               \
    } while (0)

    PR_CASE("int %d", "%d", i * 7919);
    PR_CASE("ints \"%d %u %x\"", "%d %u %x", i - 1000, (unsigned)i * 2654435761u, i);
    PR_CASE("padded \"[%08d|%-6d|%5x]\"", "[%08d|%-6d|%5x]", i, -i, i);
    PR_CASE("string %s", "%s", words[i & 3]);
    // i & 3 and its neighbours cycle through all four words.
    PR_CASE("strings \"name=%s, %10s|%-8s\"", "name=%s, %10s|%-8s", words[i & 3], words[(i + 1) & 3], words[(i + 2) & 3]);
    PR_CASE("text only", "the quick brown fox jumps over the lazy dog %d", i);
    PR_CASE("double %f", "%f", dbls[i & 3]);
    PR_CASE("double %.3e", "%.3e", dbls[i & 3] * i);
    PR_CASE("double %g", "%g", dbls[i & 3] + i);
    PR_CASE("double %.17g", "%.17g", dbls[i & 3] / (i + 1));
    PR_CASE("double %12.4f", "%12.4f", dbls[i & 3] * (i & 255));

    static char nums[64][32];
    // Shifts from 0 to 30 bits spread the numbers from long to short digit counts.
    for (int i = 0; i < 64; i++)
        snprintf(nums[i], sizeof nums[i], "%d", (i * 2654435761u) >> (i % 31));
    static char dnums[64][40];
    for (int i = 0; i < 64; i++)
        snprintf(dnums[i], sizeof dnums[i], i % 2 ? "%.6g" : "%.17g", (i + 1) * 1.2345678901234567e-3 * (1 << (i % 20)));
    {
        // i & 63 cycles through the same 64 strings for both parsers.
        double a = timeIt([&](int i) { sink += strToInt32(nums[i & 63], 10, nullptr); }, n);
        double b = timeIt([&](int i) { sink += (int)strtol(nums[i & 63], nullptr, 10); }, n);
        row("parse strToInt32 / strtol", a, b);
    }
    {
        // p is an out-parameter that starts at zero on each call.
        double a = timeIt([&](int i) { int p = 0; sink += (int)strToDbl(dnums[i & 63], &p); }, n);
        double b = timeIt([&](int i) { sink += (int)strtod(dnums[i & 63], nullptr); }, n);
        row("parse strToDbl / strtod", a, b);
    }
    static char lnums[64][48];
    // 25 significant digits are more than a double can hold, so the parser has to round.
    for (int i = 0; i < 64; i++)
        snprintf(lnums[i], sizeof lnums[i], "%.25g", (i + 1) * 7.1234567890123456e-7 * (1 << (i % 30)));
    {
        double a = timeIt([&](int i) { int p = 0; sink += (int)strToDbl(lnums[i & 63], &p); }, n);
        double b = timeIt([&](int i) { sink += (int)strtod(lnums[i & 63], nullptr); }, n);
        row("parse strToDbl 25 digits / strtod", a, b);
    }
    // The exit status depends on sink, so the sums count as used; it is 0 unless sink is 42.
    return sink == 42;
}
