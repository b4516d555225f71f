/* The string hash shared with the script language's symbol tables. */
#ifndef HASH_INTERNAL_H
#define HASH_INTERNAL_H

#include <stdint.h>

/* The raise of a failed allocation ("No memory"). */
enum { HASH_E_NO_MEM = -2 };

/* T[c] for every byte; 'a'-'z' share the entries of 'A'-'Z'. */
extern const uint32_t hash_str_tbl[256];

/* h = (h >> 1) ^ T[c] over the bytes of s; the bucket is h & 0x1FF. */
static inline uint32_t hashStrH(const char *s)
{
    uint32_t h = 0;
    for (const unsigned char *p = (const unsigned char *)s; *p; p++) h = (h >> 1) ^ hash_str_tbl[*p];
    return h;
}

#endif
