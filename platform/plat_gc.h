/* What a collector needs of the process: the writable data of the loaded modules
   and the calling thread's stack. */
#ifndef PLAT_GC_H
#define PLAT_GC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called with one range [lo, hi); a non-zero result stops the walk. */
typedef int (*platGcRangeFnTy)(void *ctx, uintptr_t lo, uintptr_t hi);

/* Calls fn for the initialised data and bss of every loaded module (the program
   and its libraries) in load order; returns fn's non-zero result or 0. */
int platGcDataRanges(platGcRangeFnTy fn, void *ctx);

/* Highest address + 1 of the calling thread's stack. */
uintptr_t platGcStackTop(void);

/* Scripted data ranges for tests: n pairs {lo, hi} stand for the modules' data;
   n < 0 returns to the real ones. The pairs are copied (at most 16). */
void platGcScriptRanges(const uintptr_t *pairs, int n);

#ifdef __cplusplus
}
#endif

#endif
