/* Small integer functions. */
#include "numeric/i/i.h"

int32_t iMax(int32_t a, int32_t b) { return a >= b ? a : b; }

int32_t iMin(int32_t a, int32_t b) { return a <= b ? a : b; }

int32_t iSign(int32_t x) { return (x > 0) - (x < 0); }

int iBetween(int a, int b, int c)
{
    // Orders the bounds first, so iBetween(3, 5, 2) and iBetween(3, 2, 5) both give 1.
    int lo = b < c ? b : c, hi = b < c ? c : b;
    return a >= lo && a <= hi;
}
