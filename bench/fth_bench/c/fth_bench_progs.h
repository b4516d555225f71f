/* The benchmark programs in C; included once per optimisation level with P() naming
   the functions. */
#include <stdint.h>
#include <string.h>

int32_t P(sum)(int32_t n)
{
    int32_t acc = 0;
    for (; n != 0; n--)
        acc += n;
    return acc;
}

int32_t P(scale)(int32_t n)
{
    uint32_t acc = 0;
    for (; n != 0; n--)
        acc += (uint32_t)(int32_t)((int64_t)n * 1000 / 7);
    return (int32_t)acc;
}

int32_t P(fib)(int32_t n)
{
    return n < 2 ? n : P(fib)(n - 1) + P(fib)(n - 2);
}

int32_t P(sieve)(uint8_t *fl, int32_t n)
{
    int32_t cnt = 0;
    memset(fl, 0, (size_t)n);
    for (int32_t i = 2; i < n; i++) {
        if (fl[i])
            continue;
        cnt++;
        for (int32_t j = i + i; j < n; j += i)
            fl[j] = 1;
    }
    return cnt;
}

/* The midpoint rule for the integral of 4 / (1 + x^2) over [0, 1] in n steps. */
double P(integ)(int32_t n)
{
    double h = 1.0 / (double)n, hh = h / 2.0, sum = 0.0;
    for (int32_t i = 0; i < n; i++) {
        double x = (double)i * h + hh;
        sum += 4.0 / (1.0 + x * x);
    }
    return sum * h;
}

/* A 64-bit recurrence: acc := (acc * k + i) mod m for i = 0 .. n - 1. */
uint64_t P(lcg)(int32_t n)
{
    const uint64_t k = 0x2851F42D4C957F2Dull, m = 0x1FFFFFFFFFFFFFFFull;
    uint64_t acc = 0;
    for (int32_t i = 0; i < n; i++)
        acc = (acc * k + (uint64_t)(int64_t)i) % m;
    return acc;
}
