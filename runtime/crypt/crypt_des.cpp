/* The traditional crypt(3) password hash: DES with a salt-perturbed expansion,
   25 encryptions of a zero block under a key of the password's first 8
   characters, written as 11 characters of ./0-9A-Za-z after the salt. */
#include "runtime/crypt/crypt_internal.h"

#include <string.h>

namespace {

/* Bit positions count from 1 at the most significant end, as the standard writes them. */
const uint8_t kIP[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
};

const uint8_t kP[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
};

const uint8_t kPC1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4,
};

const uint8_t kPC2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};

const uint8_t kShift[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

/* S-boxes: row (outer bits) * 16 + column (inner four bits). */
const uint8_t kS[8][64] = {
    {14, 4,  13, 1,  2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0,  7,
     0,  15, 7,  4,  14, 2,  13, 1,  10, 6,  12, 11, 9,  5,  3,  8,
     4,  1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,  3,  10, 5,  0,
     15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7,  2,  13, 12, 0,  5,  10,
     3,  13, 4,  7,  15, 2,  8,  14, 12, 0,  1,  10, 6,  9,  11, 5,
     0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,  9,  3,  2,  15,
     13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,
     13, 7,  0,  9,  3,  4,  6,  10, 2,  8,  5,  14, 12, 11, 15, 1,
     13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12, 5,  10, 14, 7,
     1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2,  8,  5,  11, 12, 4,  15,
     13, 8,  11, 5,  6,  15, 0,  3,  4,  7,  2,  12, 1,  10, 14, 9,
     10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14, 5,  2,  8,  4,
     3,  15, 0,  6,  10, 1,  13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0,  14, 9,
     14, 11, 2,  12, 4,  7,  13, 1,  5,  0,  15, 10, 3,  9,  8,  6,
     4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,  6,  3,  0,  14,
     11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11,
     10, 15, 4,  2,  7,  12, 9,  5,  6,  1,  13, 14, 0,  11, 3,  8,
     9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10, 1,  13, 11, 6,
     4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,
     13, 0,  11, 7,  4,  9,  1,  10, 14, 3,  5,  12, 2,  15, 8,  6,
     1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,  0,  5,  9,  2,
     6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,
     1,  15, 13, 8,  10, 3,  7,  4,  12, 5,  6,  11, 0,  14, 9,  2,
     7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13, 15, 3,  5,  8,
     2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

uint64_t permute(uint64_t in, int inBits, const uint8_t *tbl, int outBits)
{
    uint64_t out = 0;
    for (int i = 0; i < outBits; i++) out = out << 1 | ((in >> (inBits - tbl[i])) & 1);
    return out;
}

/* S-box k followed by P, by the box's raw 6-bit input. */
struct SpTab {
    uint32_t sp[8][64];
    uint8_t fp[64];     /* the final permutation, the inverse of kIP */
    SpTab()
    {
        for (int k = 0; k < 8; k++)
            for (int x = 0; x < 64; x++) {
                int row = (x >> 4 & 2) | (x & 1), col = x >> 1 & 15;
                sp[k][x] = (uint32_t)permute((uint64_t)kS[k][row * 16 + col] << (28 - 4 * k), 32, kP, 32);
            }
        for (int i = 0; i < 64; i++) fp[kIP[i] - 1] = (uint8_t)(i + 1);
    }
};

const SpTab &spTab()
{
    static const SpTab t;
    return t;
}

/* A salt character's six bits: ./0-9A-Za-z count 0-63. */
uint32_t saltBits(uint8_t c)
{
    int v = c;
    if (v > 'Z') v -= 6;
    if (v > '9') v -= 7;
    return (uint32_t)(v - '.') & 63;
}

char b64(uint32_t v)
{
    v += '.';
    if (v > '9') v += 7;
    if (v > 'Z') v += 6;
    return (char)v;
}

}  // namespace

void _cryptDesHash(const char *key, const char salt[2], char out[14])
{
    const SpTab &t = spTab();

    /* key: 7 bits of each of the first 8 characters, the low bit of each byte 0 */
    uint64_t k64 = 0;
    for (int i = 0; i < 8; i++) {
        uint8_t c = key && *key ? (uint8_t)*key++ : 0;
        k64 = k64 << 8 | (uint8_t)(c << 1);
    }
    uint64_t cd = permute(k64, 64, kPC1, 56);
    uint32_t c28 = (uint32_t)(cd >> 28), d28 = (uint32_t)cd & 0xFFFFFFF;
    uint8_t sub[16][8];
    for (int r = 0; r < 16; r++) {
        for (int s = 0; s < kShift[r]; s++) {
            c28 = (c28 << 1 | c28 >> 27) & 0xFFFFFFF;
            d28 = (d28 << 1 | d28 >> 27) & 0xFFFFFFF;
        }
        uint64_t k48 = permute((uint64_t)c28 << 28 | d28, 56, kPC2, 48);
        for (int j = 0; j < 8; j++) sub[r][j] = (uint8_t)(k48 >> (42 - 6 * j) & 63);
    }

    /* salt bit j of character i swaps expansion bits 6i+j and 6i+j+24: within
       boxes i and i+4, the bit j places from the top */
    uint32_t swap[2];
    for (int i = 0; i < 2; i++) {
        uint32_t s = saltBits((uint8_t)salt[i]), m = 0;
        for (int j = 0; j < 6; j++)
            if (s >> j & 1) m |= 1u << (5 - j);
        swap[i] = m;
    }

    /* IP of the zero block is zero; between encryptions FP and IP cancel, leaving the halves swapped */
    uint32_t l = 0, r = 0;
    for (int iter = 0; iter < 25; iter++) {
        for (int round = 0; round < 16; round++) {
            uint64_t e = (uint64_t)(r & 1) << 33 | (uint64_t)r << 1 | r >> 31;
            uint32_t box[8];
            for (int k = 0; k < 8; k++) box[k] = (uint32_t)(e >> (28 - 4 * k)) & 63;
            for (int i = 0; i < 2; i++) {
                uint32_t d = (box[i] ^ box[i + 4]) & swap[i];
                box[i] ^= d;
                box[i + 4] ^= d;
            }
            uint32_t f = 0;
            for (int k = 0; k < 8; k++) f |= t.sp[k][box[k] ^ sub[round][k]];
            uint32_t nr = l ^ f;
            l = r;
            r = nr;
        }
        uint32_t x = l;
        l = r;
        r = x;
    }
    uint64_t block = permute((uint64_t)l << 32 | r, 64, t.fp, 64);

    out[0] = salt[0];
    out[1] = salt[1];
    for (int i = 0; i < 11; i++) {
        int shift = 58 - 6 * i;
        uint32_t v = shift >= 0 ? (uint32_t)(block >> shift) & 63 : (uint32_t)(block << 2) & 63;
        out[2 + i] = b64(v);
    }
    out[13] = 0;
    explicit_bzero(sub, sizeof sub);
    explicit_bzero(&k64, sizeof k64);
    explicit_bzero(&cd, sizeof cd);
}

void _cryptKeyHash(const char *key, char out[14])
{
    char salt[2];
    salt[0] = key && key[0] ? key[0] : '.';
    salt[1] = key && key[0] && key[1] ? key[1] : salt[0];
    _cryptDesHash(key, salt, out);
}
