/* Names every benchmark function of the shared header with the x87_ prefix. */
#define P(x) x87_##x
#include "fth_bench_progs.h"
