/* Shared by the file modules (io, h, f, logging). */
#ifndef IO_INTERNAL_H
#define IO_INTERNAL_H

#include "runtime/orvex.h"
#include "runtime/str/num.h"
#include "runtime/str/pr.h"

/* No handle: 0 or a small negative value. f streams are addresses and may lie
   above 0x7FFFFFFF, so a sign test does not tell them apart. */
static inline int ioNoH(intptr_t h) { return (uintptr_t)h - 1u >= (uintptr_t)-4096; }

/* Opens with the C runtime's open flags; a read-write open that is refused is
   retried read-only (for openers that only need to read). */
int ioOpenRd(const char *name, int flags);

#endif
