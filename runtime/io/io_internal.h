/* Shared inside the io folder (io, h); what other modules use is in io_share.h. */
#ifndef IO_INTERNAL_H
#define IO_INTERNAL_H

#include "runtime/orvex.h"
#include "runtime/io/io_share.h"
#include "runtime/str/num.h"
#include "runtime/str/pr.h"

/* Opens with the C runtime's open flags; a read-write open that is refused is
   retried read-only (for openers that only need to read). */
int ioOpenRd(const char *name, int flags);

#endif
