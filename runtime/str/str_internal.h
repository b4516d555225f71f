/* Shared inside the string module: the character tables behind the ch functions. */
#ifndef STR_INTERNAL_H
#define STR_INTERNAL_H

#include "runtime/str/ch.h"

/* 256-entry tables; every entry not named by a rule maps a character to itself. */
extern const uint8_t ch_dos_low_tbl[256];   /* code-page 866 lower case */
extern const uint8_t ch_dos_up_tbl[256];    /* code-page 866 upper case */
extern const uint8_t ch_dos_swap_tbl[256];  /* code-page 866 case swap */
extern const uint8_t ch_win_low_tbl[256];   /* code-page 1251 lower case */
extern const uint8_t ch_win_up_tbl[256];    /* code-page 1251 upper case */
extern const uint8_t ch_win_swap_tbl[256];  /* code-page 1251 case swap */
extern const uint8_t ch_dos_win_tbl[256];   /* 866 to 1251, the printing conversion */
extern const uint8_t ch_win_dos_tbl[256];   /* 1251 to 866, the printing conversion */

/* Blank in the library's sense: 0x01-0x20. */
static inline int chBlank(unsigned char c) { return (unsigned char)(c - 1) < 0x20; }

/* Expands a constant table object T (member v) into an initializer list of 256 entries. */
#define CH_X4(T, i) T.v[(i)], T.v[(i) + 1], T.v[(i) + 2], T.v[(i) + 3]
#define CH_X16(T, i) CH_X4(T, i), CH_X4(T, (i) + 4), CH_X4(T, (i) + 8), CH_X4(T, (i) + 12)
#define CH_X64(T, i) CH_X16(T, i), CH_X16(T, (i) + 16), CH_X16(T, (i) + 32), CH_X16(T, (i) + 48)
#define CH_X256(T) CH_X64(T, 0), CH_X64(T, 64), CH_X64(T, 128), CH_X64(T, 192)

#endif
