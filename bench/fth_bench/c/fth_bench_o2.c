/* Names every benchmark function of the shared header with the o2_ prefix. */
#define P(x) o2_##x
#include "fth_bench_progs.h"
