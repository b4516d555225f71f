/* The packing engine with streamed input and output. */
#ifndef PK_INTERNAL_H
#define PK_INTERNAL_H

#include "runtime/pk/pk.h"

/* Called when the input runs out: the number of new bytes at the same input
   address, 0 at the end of the input. */
typedef uint32_t (*pkRefillFn)(void *user);
/* Called when the output buffer is full with the number of bytes in it; the
   output then restarts at the buffer's start. Non-zero stops packing with -9. */
typedef int (*pkFlushFn)(void *user, uint32_t n);

typedef struct pkIoTy {
    const uint8_t *in;      /* input block */
    uint32_t inLen;         /* bytes at in */
    uint8_t *out;           /* output buffer */
    uint32_t outCap;        /* its size */
    pkRefillFn refill;      /* NULL: the input ends after inLen bytes */
    pkFlushFn flush;        /* NULL: a full output buffer is the -9 failure */
    void *user;             /* handed to refill and flush */
} pkIoTy;

/* Packs; the bytes written since the last flush, -2 or -9 (not raised). */
int pkPackRun(pkIoTy *io);

#endif
