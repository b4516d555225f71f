/* Probability vectors over the fast random generator. */
#include "numeric/ai/ai.h"
#include "numeric/rnd/rnd.h"

/* Rescales n weights to the total; a zero sum shares the total out evenly.
   Products, the sum and the quotient wrap at 32 bits. */
template <class W>
static void norm(W *v, int32_t n, int32_t total)
{
    if (n <= 0)
        return;
    uint32_t s = 0;
    for (int32_t i = 0; i < n; i++)
        s += (uint32_t)v[i];
    for (int32_t i = 0; i < n; i++)
        v[i] = (W)(s ? (int32_t)((int64_t)(int32_t)((uint32_t)v[i] * (uint32_t)total) / (int32_t)s) : total / n);
}

/* The first index whose running sum reaches a draw in -(total - 2)..total; failing
   that, the first index of the largest positive weight, or 0. */
template <class W>
static int32_t pick(const W *v, int32_t n, int32_t total)
{
    int32_t r = (int32_t)rndNext() % total + 1, sum = 0, best = 0;
    W top = 0;
    for (int32_t i = 0; i < n; i++) {
        if (v[i] > top) {
            top = v[i];
            best = i;
        }
        sum = (int32_t)((uint32_t)sum + (uint32_t)v[i]);
        if (sum >= r && v[i] != 0)
            return i;
    }
    return best;
}

void aiVec32NormProb(int32_t *v, int32_t n) { norm(v, n, 100000); }
int32_t aiVec32RandInd(const int32_t *v, int32_t n) { return pick(v, n, 100000); }
void aiVec8NormProb(uint8_t *v, int32_t n) { norm(v, n, 100); }
int32_t aiVec8RandInd(const uint8_t *v, int32_t n) { return pick(v, n, 100); }
