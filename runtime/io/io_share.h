/* What the library's other file modules (f streams, logging) use of io: the
   no-handle test and the find-open searches. Not exported. */
#ifndef IO_SHARE_H
#define IO_SHARE_H

#include "runtime/orvex.h"

/* No handle: 0 or a small negative value. f streams are addresses and may lie
   above 0x7FFFFFFF, so a sign test does not tell them apart. */
static inline int ioNoH(intptr_t h) { return (uintptr_t)h - 1u >= (uintptr_t)-4096; }

/* The find-open searches of the f and h families. tryOpen opens path with mode and
   answers non-zero when it did (keeping what it opened in res). */
typedef int (*ioTryOpenFn)(const char *path, int mode, void *res);
/* element + "\\" + name for each element of list (separator sep). */
int _ioFindLst(const char *name, const char *list, char sep, int mode, ioTryOpenFn tryOpen, void *res);
/* The name as given, then its bare file name in the current folder, then each
   folder of "PATH". */
int _ioFindOpen(const char *name, int mode, ioTryOpenFn tryOpen, void *res);

#endif
