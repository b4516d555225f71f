/* Small integer functions: larger, smaller, sign, between. */
#ifndef I_H
#define I_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

int32_t iMax(int32_t a, int32_t b);     /* a when a >= b, else b */
int32_t iMin(int32_t a, int32_t b);     /* a when a <= b, else b */
int32_t iSign(int32_t x);               /* -1, 0 or 1 */
int iBetween(int a, int b, int c);      /* 1 when a lies between b and c, bounds included */

ORVEX_END_DECLS

#endif
