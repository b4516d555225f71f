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
