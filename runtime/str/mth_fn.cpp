/* The math module: directions and angles, complex modulus and division, integer
   powers, the gamma function and its logarithm. */
#include "runtime/str/mth.h"
#include "runtime/str/mth_internal.h"

#include <math.h>

int AngleToDir(int deg) {
    static const int kLimits[] = {22, 66, 110, 154, 198, 242, 286, 330};
    for (int i = 0; i < 8; i++)
        if (deg <= kLimits[i]) return i;
    return 0;
}

int iQuarter(int32_t x, int32_t y) {
    if (x > 0 && y >= 0) return 0;
    if (x <= 0 && y > 0) return 1;
    if (x < 0 && y <= 0) return 2;
    if (x >= 0 && y < 0) return 3;
    return 0;   /* the zero vector */
}

namespace {

/* Row r for 8 (r + 1) directions: tan(b/2 + k b), b = (pi/2) / (2 (r + 1)). */
double dir_tbl[4][8];
bool dir_done;

void dirInit() {
    for (int r = 0; r < 4; r++) {
        int m = 2 * (r + 1);
        double b = (M_PI / 2) / m;
        for (int k = 0; k < m; k++) dir_tbl[r][k] = tan(b / 2 + k * b);
    }
    dir_done = true;
}

} // namespace

int tgTblDir(int32_t x, int32_t y, int n) {
    if (n != 8 && n != 16 && n != 24 && n != 32) return -1;
    if (x == 0 && y == 0) return -1;
    if (!dir_done) dirInit();
    /* y points down: the quadrant of (x, -y); -y of the most negative y is positive */
    int q = y == INT32_MIN ? (x > 0 ? 0 : 1) : iQuarter(x, -y);
    double ax = fabs((double)x), ay = fabs((double)y);
    double r = q % 2 == 0 ? ay / ax : ax / ay;
    int m = n / 4;
    const double *row = dir_tbl[m / 2 - 1];
    int idx;
    if (r > row[m - 1]) {
        idx = (q + 1) * m;
    } else {
        int k = 0;
        while (k < m && r >= row[k]) k++;
        idx = q * m + k;
    }
    return idx == n ? 0 : idx;
}

double dAngle(double x, double y) {
    if (x == 0) return y > 0 ? M_PI / 2 : y == 0 ? 0 : 3 * M_PI / 2;
    if (y == 0) return x >= 0 ? 0 : M_PI;
    if (fabs(y) > fabs(x)) return atan(-x / y) + (y > 0 ? M_PI / 2 : 3 * M_PI / 2);
    double a = atan(y / x);
    if (x > 0) return y >= 0 ? a : a + 2 * M_PI;
    return a + M_PI;
}

double _dCAbs(double re, double im) {
    double a = fabs(re), b = fabs(im);
    if (b > a) {
        double t = a;
        a = b, b = t;
    }
    if (a + b == a) return a;
    double q = b / a;
    return a * sqrt(q * q + 1);
}

double dCAbs(const double *z) { return _dCAbs(z[0], z[1]); }
float rCAbs(const float *z) { return (float)_dCAbs(z[0], z[1]); }

void rCDiv(float *out, const float *a, const float *b) {
    float re, im;
    if (fabsf(b[0]) > fabsf(b[1])) {
        float h = b[1] / b[0], l = (h * h + 1) * b[0];
        re = (h * a[1] + a[0]) / l;
        im = (a[1] - h * a[0]) / l;
    } else {
        float h = b[0] / b[1], l = (h * h + 1) * b[1];
        re = (h * a[0] + a[1]) / l;
        im = (h * a[1] - a[0]) / l;
    }
    out[0] = re, out[1] = im;   /* out may be a or b */
}

double dPowI(int n, double x) {
    if (n == 0) return 1;
    uint32_t k = n < 0 ? 0u - (uint32_t)n : (uint32_t)n;
    if (n < 0) x = 1 / x;
    double r = 1;
    for (; k; k >>= 1, x *= x)
        if (k & 1) r *= x;
    return r;
}

namespace {

const double kGammaBig = 7.3e306;
const double kLnSqrt2Pi = 0.9189385332046728;

/* gamma(1 + t) for t in [0, 1) */
double gammaPoly(double t) {
    double u = 2 * t - 1, s = 0;
    for (int k = 26; k >= 0; k--) s = s * u + mth_gamma_poly[k];
    return s;
}

/* gamma(x) = factor * gamma(1 + t) for x >= 0 */
double gammaFactor(double x, double *t) {
    double k = trunc(x), f = 1;
    if (k == 0) f = 1 / x;
    for (double i = 1; i < k; i++) f *= x - i;
    *t = x - k;
    return f;
}

} // namespace

double dGamma(double x) {
    double ax = fabs(x), t;
    if (ax > 171) return x >= 0 ? kGammaBig : 0;
    if (ax <= 1.7e-18) {
        if (ax >= 1.2e-307) return 1 / x;
        return x >= 0 ? 8.333333333333333e306 : -8.333333333333333e306;
    }
    if (x >= 0) return gammaFactor(x, &t) * gammaPoly(t);
    double k = trunc(x);
    /* tested on x itself: t = x + 1 rounds to 1 for x just below 0 */
    if (x == k) return kGammaBig;       /* a negative integer */
    t = x - (k - 1);
    /* divide as the product grows: near -171 it passes the largest double */
    double r = gammaPoly(t), p = 1;
    for (double i = 0; i <= 1 - k; i++) {
        p *= x + i;
        if (fabs(p) > 1e290) r /= p, p = 1;
    }
    return r / p;
}

double dLnGamma(double x) {
    static const double kP[] = {0.08332716440657865, -6.16502049453717e-6, 3.899788999169645e-9,
                                -6.451019757796537e-12, 2.001911327279651e-14, -9.945610647281594e-17,
                                7.196406678180203e-19};
    if (x <= 1e-19) return x > 0 ? -log(x) : 0;
    if (x > 15) {
        double d = log(x) * (x - 0.5) - x;
        if (x > 3.1e8) return x > 1.28e305 ? 8.98e307 : d + kLnSqrt2Pi;
        double s = 450 / (x * x) - 1, p = 0;
        for (int k = 6; k >= 0; k--) p = p * s + kP[k];
        return d + p / x + kLnSqrt2Pi;
    }
    double t, f = gammaFactor(x, &t);
    return log(f * gammaPoly(t));
}
