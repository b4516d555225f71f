/* Fixed point: table-driven arc tangent and square root. */
#ifndef FIX_H
#define FIX_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* entry i = round(atan(i / 2048) * 32768 / pi), 0 .. 8192 */
extern const uint16_t fix_atan_tbl[2049];
/* entry i = round(32767 * sin(2 pi i / 2048)); a period and a quarter, so cos(i) = entry i + 512 */
extern const int16_t fix_sin_tbl[2560];

int fixAtan(int32_t x, int32_t y);          /* angle in 2048ths of a turn, 0 .. 2047; 0 for (0, 0) */
int fixPrecAtan(int32_t x, int32_t y);      /* angle in 65536ths of a turn, 0 .. 65535 */
uint32_t fixSqrtWo32(uint32_t a);           /* sqrt(a) as 16.16 from the 12 leading bits of a */

ORVEX_END_DECLS

#endif
