/* Exact conversions between binary doubles and decimal digits, shared by the
   double printer and the double parser. */
#ifndef NUM_INTERNAL_H
#define NUM_INTERNAL_H

#include <stdint.h>

/* Digit generation modes of numDblDigits. */
enum { NUM_DIG_E = 0, NUM_DIG_F = 1 };

/* Most digits numDblDigits ever writes: the longest exact expansion of a double
   counted from its first significant digit, plus the rounding digit. */
enum { NUM_DIG_MAX = 800 };

/* Decimal digits of the finite value |v| > 0, rounded half away from zero on its
   exact expansion.  NUM_DIG_E keeps n significant digits (n >= 1); NUM_DIG_F keeps
   the digits down to n places after the point (dexp + n digits, possibly none).
   Writes the kept digits that may be non-zero to out (room for NUM_DIG_MAX) and
   returns their number; every further kept digit is 0.  *dexp receives the number
   of digits before the decimal point: |v| ~ 0.d1 d2 ... x 10^dexp. */
int numDblDigits(double v, int mode, int n, char *out, int *dexp);

/* Longest digit string numDecToDbl reads; the parser folds the rest into one
   sticky digit. */
enum { NUM_DEC_MAX = 800 };

/* The double nearest (ties to even) to the decimal integer of the nd digits
   ('0'-'9', nd >= 1) times 10^e10.  *range: 0 in range, 1 the value exceeds every
   finite double (result infinity), -1 the value is below half the smallest
   subnormal (result 0). */
double numDecToDbl(const char *dig, int nd, int e10, int *range);
/* The same for float: the nearest float, returned widened. */
double numDecToFlt(const char *dig, int nd, int e10, int *range);

/* The parser behind _strToDbl. */
double numParseDbl(void *src, int (*getCh)(void *), int (*ungetCh)(void *, int), int *flags);

/* 10^q ~ (hi:lo) * 2^e2, truncated, with the top bit of hi set (built by
   tools/gen/numpow_gen.cpp). */
enum { NUM_POW10_MIN = -350, NUM_POW10_MAX = 310 };
typedef struct {
    uint64_t hi, lo;
    int32_t e2;
} numPow10Ty;
extern const numPow10Ty num_pow10[NUM_POW10_MAX - NUM_POW10_MIN + 1];

#endif
