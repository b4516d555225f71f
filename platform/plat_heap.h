/* Private heaps: growable heaps of their own address space, destroyed all at once.
   Not serialised: one thread per heap. */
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

#ifdef __cplusplus
}
#endif

#endif
