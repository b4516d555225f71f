/* The linear congruential generator. */
#include "numeric/rnd/rnd.h"

#include <string.h>

uint32_t rnd_seed = 1;

// Unsigned arithmetic wraps modulo 2^32, and the new state is also the result.
uint32_t rndNext(void) { return rnd_seed = rnd_seed * 1664525u + 1013904223u; }

uint32_t rndNextN(uint32_t n) { return rndNext() % n; }

float rndNextR(void)
{
    // 0x3F800000 is 1.0f; the low 23 bits become its fraction, giving [1, 2) before 1 is
    // subtracted.
    uint32_t bits = (rndNext() & 0x7FFFFFu) | 0x3F800000u;
    float f;
    memcpy(&f, &bits, 4);
    return f - 1.0f;
}

void rndInit(uint32_t x) { rnd_seed = x; }

uint32_t rndGetSeed(void) { return rnd_seed; }
