/* The host system's version in the original system's form: low byte major
   version, next byte minor, bits 16-30 the build, bit 31 set for the older
   consumer family. The value is a setting of this layer. */
#ifndef PLAT_OS_H
#define PLAT_OS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Version word reported by default: 5.1, build 2600, of the NT family. */
enum { PLAT_OS_DEFAULT_VERSION = 0x0A280105 };

uint32_t platOsVersion(void);

/* Sets the reported version word; returns the previous one. */
uint32_t platOsSetVersion(uint32_t version);

/* The C runtime heap: its check and its walk over the blocks. */
enum { PLAT_HEAP_EMPTY = -1, PLAT_HEAP_OK = -2 };

/* PLAT_HEAP_OK or PLAT_HEAP_EMPTY for a sound heap, another status (-3 bad
   block begin, -4 bad block, -5 bad block end, -6 bad pointer) otherwise. */
int platHeapChk(void);

/* Calls fn for every block of the heap; 0, or -64 when the C runtime of this
   host offers no walk (only the totals of platHeapTotals then). */
int platHeapWalk(void (*fn)(void *ctx, size_t size, int used), void *ctx);

/* Bytes in use and bytes free in the heap, as far as the C runtime tells. */
void platHeapTotals(size_t *used, size_t *free_);

/* Scripted heap for tests: sizes of n used blocks and the check status;
   n < 0 returns to the real heap. */
void platHeapScript(const size_t *sizes, int n, int chk);

#ifdef __cplusplus
}
#endif

#endif
