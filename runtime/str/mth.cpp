/* 64-bit integer primitives and floating-point conversions. */
#include "runtime/str/mth.h"

#include <emmintrin.h>
#include <math.h>

int32_t mth_vars;

void int64FromInt8(int64_t *dst, int8_t v) { *dst = v; }
void int64FromInt16(int64_t *dst, int16_t v) { *dst = v; }
void int64FromInt32(int64_t *dst, int32_t v) { *dst = v; }
void int64FromWo8(int64_t *dst, uint8_t v) { *dst = v; }
void int64FromWo16(int64_t *dst, uint16_t v) { *dst = v; }
void int64FromWo32(int64_t *dst, uint32_t v) { *dst = v; }

/* Unsigned arithmetic: wraps like the processor. */
void int64Add(int64_t *a, const int64_t *b) { *a = (int64_t)((uint64_t)*a + (uint64_t)*b); }
void int64Sub(int64_t *a, const int64_t *b) { *a = (int64_t)((uint64_t)*a - (uint64_t)*b); }
void int64AddWo32(int64_t *a, uint32_t v) { *a = (int64_t)((uint64_t)*a + v); }
void int64SubWo32(int64_t *a, uint32_t v) { *a = (int64_t)((uint64_t)*a - v); }
void int64Mul(int64_t *a, const int64_t *b) { *a = (int64_t)((uint64_t)*a * (uint64_t)*b); }
void int64MulWo32(int64_t *a, uint32_t v) { *a = (int64_t)((uint64_t)*a * v); }
void int64Neg(int64_t *a) { *a = (int64_t)(0 - (uint64_t)*a); }
void int64Abs(int64_t *a) { if (*a < 0) int64Neg(a); }

void int64Shl(int64_t *a, uint32_t n) {
    n &= 0xFF;
    *a = n >= 64 ? 0 : (int64_t)((uint64_t)*a << n);
}

void int64Shr(int64_t *a, uint32_t n) {
    n &= 0xFF;
    *a = n >= 64 ? 0 : (int64_t)((uint64_t)*a >> n);
}

void int64Sar(int64_t *a, uint32_t n) {
    n &= 0xFF;
    *a = *a >> (n >= 64 ? 63 : n);
}

namespace {

inline uint64_t mag(int64_t v) { return v < 0 ? 0 - (uint64_t)v : (uint64_t)v; }
inline int64_t withSign(uint64_t m, bool neg) { return (int64_t)(neg ? 0 - m : m); }

} // namespace

/* Signed forms divide the magnitudes and set the sign afterwards, so the most
   negative value divided by -1 wraps instead of faulting. */
void int64Div(int64_t *a, const int64_t *b) { *a = withSign(mag(*a) / mag(*b), (*a < 0) != (*b < 0)); }
void int64Rem(int64_t *a, const int64_t *b) { *a = withSign(mag(*a) % mag(*b), *a < 0); }
void wo64Div(uint64_t *a, const uint64_t *b) { *a /= *b; }
void wo64Rem(uint64_t *a, const uint64_t *b) { *a %= *b; }

uint32_t wo64DivWo32(uint64_t *a, uint32_t v) {
    /* high half first, its remainder carried into the low half: two 32-bit divisions */
    uint32_t hi = (uint32_t)(*a >> 32), lo = (uint32_t)*a;
    uint32_t qhi = hi / v, r = hi % v;
    uint64_t rest = (uint64_t)r << 32 | lo;
    uint32_t qlo = (uint32_t)(rest / v);
    *a = (uint64_t)qhi << 32 | qlo;
    return (uint32_t)(rest - (uint64_t)qlo * v);
}

int32_t int64DivInt32(int64_t *a, int32_t v) {
    bool neg = *a < 0;
    uint64_t m = mag(*a);
    uint32_t r = wo64DivWo32(&m, (uint32_t)mag(v));
    *a = withSign(m, neg != (v < 0));
    return neg ? -(int32_t)r : (int32_t)r;
}

int32_t rToInt32(float f) { return _mm_cvttss_si32(_mm_set_ss(f)); }
int32_t dToInt32(double d) { return _mm_cvttsd_si32(_mm_set_sd(d)); }
int32_t dRndToInt32(double d) { return _mm_cvtsd_si32(_mm_set_sd(d)); }

namespace {

/* Truncation through the x87 unit: out-of-range values give the processor's
   integer indefinite (the most negative value). */
int64_t x87Trunc(long double v) {
    int64_t r;
    uint16_t cw, tcw;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    tcw = cw | 0x0C00;
    __asm__ volatile("fldcw %1\n\tfistpll %0\n\tfldcw %2" : "=m"(r) : "m"(tcw), "m"(cw), "t"(v) : "st");
    return r;
}

} // namespace

void dToInt64(int64_t *dst, double d) { *dst = x87Trunc(d); }
void dToInt64P(int64_t *dst, const double *pd) { *dst = x87Trunc(*pd); }
void rToInt64(int64_t *dst, float f) { *dst = x87Trunc(f); }
double dFromInt64(const int64_t *a) { return (double)*a; }
void dFromInt64P(const int64_t *a, double *pd) { *pd = (double)*a; }

int32_t iMulDiv(int32_t a, int32_t b, int32_t c) { return (int32_t)((int64_t)a * b / c); }
uint32_t wMulDiv(uint32_t a, uint32_t b, uint32_t c) { return (uint32_t)((uint64_t)a * b / c); }

double dAbs(double d) { return fabs(d); }
float rAbs(float f) { return fabsf(f); }
long double ldAbs(long double x) { return fabsl(x); }
double dSqr(double d) { return d * d; }
double dTrunc(double d) { return trunc(d); }
double dFloor(double d) { return floor(d); }
double dFrac(double d) { return d - trunc(d); }
double dMax(double a, double b) { return a > b ? a : b; }
double dMin(double a, double b) { return a < b ? a : b; }
double dSign(double x, double y) { return y > 0 ? fabs(x) : -fabs(x); }
float rSign(float x, float y) { return y > 0 ? fabsf(x) : -fabsf(x); }
double dOne(double) { return 1.0; }
double dZero(double) { return 0.0; }
double dLinear(double x) { return x; }

void dSwap(double *a, double *b) {
    double t = *a;
    *a = *b, *b = t;
}

void rSwap(float *a, float *b) {
    float t = *a;
    *a = *b, *b = t;
}
