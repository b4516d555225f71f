/* Shared by the compression and archive code. */
#ifndef GZ_INTERNAL_H
#define GZ_INTERNAL_H

#include "runtime/gz/gz.h"

#include <stdio.h>
#include <zlib.h>

enum { GZ_BUF = 16384 };    /* the i/o buffer of gzip files, members and the writer */

/* zlib's result as a library code. */
int gzCode(int zlibResult);

/* A z_stream that allocates through the current memory manager. */
void gzStreamInit(z_stream *zs);

/* Opens a file for the archive and gzip code. */
FILE *gzFOpen(const char *path, const char *mode);

/* NULL and -1 (a failed open) are no handle; any other value is an address,
   also above 2 GB. */
static inline int gzNoHandle(const void *h) { return h == NULL || (intptr_t)h == -1; }

/* Little-endian fields of the archive records. */
static inline uint32_t gzGet16(const uint8_t *p) { return p[0] | (uint32_t)p[1] << 8; }
static inline uint32_t gzGet32(const uint8_t *p) { return gzGet16(p) | gzGet16(p + 2) << 16; }
static inline void gzPut16(uint8_t *p, uint32_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
static inline void gzPut32(uint8_t *p, uint32_t v) { gzPut16(p, v); gzPut16(p + 2, v >> 16); }

/* Record signatures: plain, and the obscured variant of the library's own. */
enum { ZIP_SIG_LOCAL, ZIP_SIG_CENTRAL, ZIP_SIG_END };
uint32_t zipSig(int which, int obscured);
/* The byte every name byte of an obscured member is XOR-ed with. */
uint8_t zipNameKey(void);

#endif
