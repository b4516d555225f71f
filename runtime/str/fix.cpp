/* Fixed-point arc tangent and square root over the generated tables. */
#include "runtime/str/fix.h"
#include "runtime/str/fix_internal.h"

namespace {

/* The angle in 65536ths of a turn, before masking. */
uint32_t atanTurn(int32_t x, int32_t y) {
    uint32_t a = x < 0 ? 0u - (uint32_t)x : (uint32_t)x;
    uint32_t b = y < 0 ? 0u - (uint32_t)y : (uint32_t)y;
    uint32_t lo = a < b ? a : b, hi = a < b ? b : a;
    if (hi == 0) return 0;
    uint32_t c = fix_atan_tbl[(uint32_t)((uint64_t)lo * 2048 / hi)];
    if (a < b) c = 0x4000 - c;
    if (x < 0) c = 0x8000 - c;
    if (y < 0) c = 0x10000 - c;
    return c;
}

} // namespace

int fixAtan(int32_t x, int32_t y) { return (int)((atanTurn(x, y) >> 5) & 0x7FF); }
int fixPrecAtan(int32_t x, int32_t y) { return (int)(atanTurn(x, y) & 0xFFFF); }

uint32_t fixSqrtWo32(uint32_t a) {
    if (a == 0) return 0;
    /* shift s (even; negative = left) puts the leading bit at 10 or 11: index 1024 .. 4095 */
    int lead = 31 - __builtin_clz(a);
    int s = (lead - 10) & ~1;
    uint32_t idx = s >= 0 ? a >> s : a << -s;
    return fix_sqrt_tbl[idx - 1024] >> ((20 - s) / 2);
}
