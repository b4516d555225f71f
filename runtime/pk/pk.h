/* The packer: an LZ77 coder with an 8 KB window whose stream carries no header
   and ends with an end marker (the format of the body files' packer 0). */
#ifndef PK_H
#define PK_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* Packs src into dst; the packed size, or raises and returns -2 (no work area)
   or -9 (dst too small; its contents are then undefined). */
int pkPackMemToMem(const void *src, uint32_t srcLen, void *dst, uint32_t dstCap);

/* Unpacks a well-formed stream; the number of bytes written. Trusts the stream
   and the room at dst: callers inside the library use pkUnPackMemToMemN. */
int pkUnPackMemToMem(const void *src, void *dst);

/* Unpacks reading at most srcLen bytes and writing at most dstCap bytes; the
   number of bytes written, or raises and returns -5 when the stream is damaged
   (runs past srcLen or dstCap, refers before dst, or has no end marker). */
int pkUnPackMemToMemN(const void *src, uint32_t srcLen, void *dst, uint32_t dstCap);

ORVEX_END_DECLS

#endif
