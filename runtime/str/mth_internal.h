/* Generated coefficients of the math module. */
#ifndef MTH_INTERNAL_H
#define MTH_INTERNAL_H

/* G(u) = sum mth_gamma_poly[k] u^k ~ gamma(3/2 + u/2) for u in [-1, 1]: the Taylor
   series of gamma about 3/2 in powers of u/2, economised to degree 26. */
extern const double mth_gamma_poly[27];

#endif
