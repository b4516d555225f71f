/* The generated square-root table of the fixed-point module. */
#ifndef FIX_INTERNAL_H
#define FIX_INTERNAL_H

#include <stdint.h>

/* entry i - 1024 = floor(sqrt(i) * 2^26) for i = 1024 .. 4095 */
extern const uint32_t fix_sqrt_tbl[3072];

#endif
