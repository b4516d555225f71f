/* Numeric primitives: 64-bit integers changed in place, x87 and SSE conversions,
   the math module (directions, angles, complex modulus, powers, gamma) and its error word. */
#ifndef MTH_H
#define MTH_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* Last numeric error: -4 no digits, -70 overflow (set by the number parsers);
   the numeric routines may set -2, -76, -77. 0 none. */
extern int32_t mth_vars;

/* 64-bit integers at an address; "a = ..." replaces the value at a. */
void int64FromInt8(int64_t *dst, int8_t v);
void int64FromInt16(int64_t *dst, int16_t v);
void int64FromInt32(int64_t *dst, int32_t v);
void int64FromWo8(int64_t *dst, uint8_t v);
void int64FromWo16(int64_t *dst, uint16_t v);
void int64FromWo32(int64_t *dst, uint32_t v);
void int64Add(int64_t *a, const int64_t *b);
void int64Sub(int64_t *a, const int64_t *b);
void int64AddWo32(int64_t *a, uint32_t v);
void int64SubWo32(int64_t *a, uint32_t v);
void int64Mul(int64_t *a, const int64_t *b);            /* low 64 bits */
void int64MulWo32(int64_t *a, uint32_t v);
void int64Neg(int64_t *a);
void int64Abs(int64_t *a);
void int64Shl(int64_t *a, uint32_t n);                  /* n: low byte; >= 64 gives 0 */
void int64Shr(int64_t *a, uint32_t n);                  /* logical */
void int64Sar(int64_t *a, uint32_t n);                  /* arithmetic; >= 64 gives the sign in every bit */
void int64Div(int64_t *a, const int64_t *b);            /* truncated toward zero */
void int64Rem(int64_t *a, const int64_t *b);            /* sign of the dividend */
void wo64Div(uint64_t *a, const uint64_t *b);
void wo64Rem(uint64_t *a, const uint64_t *b);
uint32_t wo64DivWo32(uint64_t *a, uint32_t v);          /* a = a / v; the remainder */
int32_t int64DivInt32(int64_t *a, int32_t v);           /* a = a / v (truncated); the remainder */

/* Conversions and floating-point primitives. */
int32_t rToInt32(float f);                              /* truncated */
int32_t dToInt32(double d);                             /* truncated */
int32_t dRndToInt32(double d);                          /* current rounding mode */
void dToInt64(int64_t *dst, double d);                  /* truncated */
void dToInt64P(int64_t *dst, const double *pd);
void rToInt64(int64_t *dst, float f);
double dFromInt64(const int64_t *a);
void dFromInt64P(const int64_t *a, double *pd);
int32_t iMulDiv(int32_t a, int32_t b, int32_t c);       /* a * b / c over a 64-bit product */
uint32_t wMulDiv(uint32_t a, uint32_t b, uint32_t c);
double dAbs(double d);
float rAbs(float f);
long double ldAbs(long double x);
double dSqr(double d);
double dTrunc(double d);
double dFloor(double d);
double dFrac(double d);                                 /* d - trunc(d) */
double dMax(double a, double b);                        /* a when a > b, else b */
double dMin(double a, double b);                        /* a when a < b, else b */
double dSign(double x, double y);                       /* |x| when y > 0, else -|x| */
float rSign(float x, float y);
double dOne(double x);                                  /* 1; x ignored (activation functions) */
double dZero(double x);                                 /* 0; x ignored */
double dLinear(double x);                               /* x */
void dSwap(double *a, double *b);
void rSwap(float *a, float *b);

/* Math module. */
int AngleToDir(int deg);                                /* 8 directions in steps of 44 degrees */
int iQuarter(int32_t x, int32_t y);                     /* quadrant 0-3 */
int tgTblDir(int32_t x, int32_t y, int n);              /* sector of n = 8, 16, 24, 32; -1 for (0, 0) or another n */
double dAngle(double x, double y);                      /* radians in [0, 2 pi) */
double dCAbs(const double *z);                          /* |re + i im| of z[0], z[1] */
double _dCAbs(double re, double im);
float rCAbs(const float *z);
void rCDiv(float *out, const float *a, const float *b); /* out = a / b */
double dPowI(int n, double x);                          /* x^n */
double dGamma(double x);
double dLnGamma(double x);

ORVEX_END_DECLS

#endif
