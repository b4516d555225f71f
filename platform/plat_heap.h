/* Private heaps: growable heaps of their own address space, destroyed all at once.
   Not serialised: one thread per heap. And the C runtime's own heap: its check,
   walk and totals. */
#ifndef PLAT_HEAP_H
#define PLAT_HEAP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct platHeapTy platHeapTy;

/* A heap that starts with initial bytes of address space and grows up to maximum
   bytes in all (0: without limit). NULL when the space cannot be had. */
platHeapTy *platHeapCreate(size_t initial, size_t maximum);

/* Block of n bytes (n may be 0), 8-aligned; NULL when out of memory. */
void *platHeapAlloc(platHeapTy *h, size_t n);

/* Block p resized to n bytes, contents kept up to the smaller size; may move.
   NULL p: platHeapAlloc. NULL on failure, p then unchanged. */
void *platHeapReAlloc(platHeapTy *h, void *p, size_t n);

/* Releases p; NULL and blocks already freed are ignored. */
void platHeapFree(platHeapTy *h, void *p);

/* The size last asked for p; (size_t)-1 for NULL or a freed block that is still mapped. */
size_t platHeapSize(platHeapTy *h, const void *p);

/* Releases the heap and every block in it. */
void platHeapDestroy(platHeapTy *h);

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
