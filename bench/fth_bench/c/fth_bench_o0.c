/* Names every benchmark function of the shared header with the o0_ prefix. */
#define P(x) o0_##x
#include "fth_bench_progs.h"
