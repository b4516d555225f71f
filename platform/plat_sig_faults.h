/* Tests only: code that faults on purpose, the way programs really do. */
#ifndef PLAT_SIG_FAULTS_H
#define PLAT_SIG_FAULTS_H

#include <limits.h>
#include <stdint.h>

namespace faults {

inline volatile uintptr_t badAddr = 8;      // unmapped; not a null pointer, so no sanitizer report

__attribute__((noinline)) inline int readBad()
{
    return *(volatile int *)badAddr;
}

/* An integer division the compiler cannot fold or check. */
__attribute__((noinline)) inline int idiv(int a, int b)
{
    int q;
    asm volatile("cltd\n\tidivl %2" : "=a"(q) : "0"(a), "c"(b) : "edx", "cc");
    return q;
}

inline volatile int depthLimit = INT_MAX;

__attribute__((noinline)) inline int recurse(int n)
{
    volatile char pad[512];
    pad[0] = (char)n;
    if (n > depthLimit)
        return 0;
    return recurse(n + 1) + pad[0];
}

}  // namespace faults

#endif
