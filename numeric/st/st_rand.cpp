/* The statistical random generator: L'Ecuyer's two multiplicative generators
   combined through a 32-entry Bays-Durham shuffle, and random float vectors. */
#include "numeric/st/st.h"
#include "numeric/rnd/rnd.h"

enum {
    kM1 = 2147483563, kA1 = 40014, kQ1 = 53668,
    kM2 = 2147483399, kA2 = 40692, kQ2 = 52774,
    kTab = 32, kDiv = 1 + (kM1 - 1) / kTab,
};

static int32_t s_tab[kTab], s_y, s_s1, s_s2, s_inited;

/* s = a * s mod m by Schrage's method, in wrapping 32-bit arithmetic. */
static inline int32_t step(int32_t s, int32_t a, int32_t q, int32_t m)
{
    int32_t k = s / q;
    s = (int32_t)((uint32_t)a * (uint32_t)s - (uint32_t)k * (uint32_t)m);
    return s < 0 ? s + m : s;
}

void stRRandInit(int32_t seed)
{
    if (seed < 1)
        seed = 1;
    s_s1 = s_s2 = seed;
    for (int j = kTab + 7; j >= 0; j--) {
        s_s1 = step(s_s1, kA1, kQ1, kM1);
        if (j < kTab)
            s_tab[j] = s_s1;
    }
    s_y = s_tab[0];
    s_inited = 1;
}

double stRRand(void)
{
    static const double kMax = (double)0.99999988f;
    if (!s_inited)
        stRRandInit(1);
    s_s1 = step(s_s1, kA1, kQ1, kM1);
    s_s2 = step(s_s2, kA2, kQ2, kM2);
    int32_t j = s_y / kDiv;
    s_y = s_tab[j] - s_s2;
    s_tab[j] = s_s1;
    if (s_y < 1)
        s_y += kM1 - 1;
    double v = s_y * 4.656613057391769e-10;
    return v > kMax ? kMax : v;
}

float *stRVecRand(float *v, int32_t n, float lo, float hi)
{
    if (!v && !(v = stRVecAlloc(n)))
        return NULL;
    float d = hi - lo;
    for (int32_t k = 1; k <= n; k++)
        v[k] = rndNextR() * d + lo;
    return v;
}
