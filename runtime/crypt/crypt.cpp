/* The crypt(1) rotor machine: a rotor, its inverse and a reflector built from the
   key's crypt(3) hash; every byte passes rotor, reflector and back. */
#include "runtime/crypt/crypt.h"
#include "runtime/crypt/crypt_internal.h"
#include "runtime/mem/mem.h"

#include <string.h>

enum { ROTOR = 256 };

/* rotor, inverse rotor, reflector: one block of the current manager */
static uint8_t *crypt_tab;

int cryptInit(const char *key)
{
    if (!crypt_tab && !(crypt_tab = (uint8_t *)_memAlloc(3 * ROTOR)))
        return CRYPT_E_NO_MEM;
    uint8_t *t1 = crypt_tab, *t2 = crypt_tab + ROTOR, *t3 = crypt_tab + 2 * ROTOR;
    char text[65] = {0};
    if (key)
        strncpy(text, key, 64);
    char hash[14];
    _cryptKeyHash(text, hash);

    /* the original's arithmetic: 32-bit signed seed, signed characters */
    int32_t seed = 123;
    for (int i = 0; i < 13; i++) seed = seed * (int8_t)hash[i] + i;
    for (int i = 0; i < ROTOR; i++) {
        t1[i] = (uint8_t)i;
        t3[i] = 0;
    }
    for (int i = 0; i < ROTOR; i++) {
        seed = 5 * seed + (int8_t)hash[i % 13];
        uint32_t random = (uint32_t)(seed % 65521);
        int k = ROTOR - 1 - i;
        int ic = (int)(random & 0xFF) % (k + 1);
        random >>= 8;
        uint8_t tmp = t1[k];
        t1[k] = t1[ic];
        t1[ic] = tmp;
        if (t3[k] != 0 || k == 0)
            continue;
        ic = (int)(random & 0xFF) % k;
        while (t3[ic] != 0) ic = (ic + 1) % k;
        t3[k] = (uint8_t)ic;
        t3[ic] = (uint8_t)k;
    }
    for (int i = 0; i < ROTOR; i++) t2[t1[i]] = (uint8_t)i;
    explicit_bzero(text, sizeof text);
    explicit_bzero(hash, sizeof hash);
    explicit_bzero(&seed, sizeof seed);
    return 0;
}

int cryptExec(void *buf, uint32_t n)
{
    if (!crypt_tab)
        return CRYPT_E_NO_KEY;
    const uint8_t *t1 = crypt_tab, *t2 = crypt_tab + ROTOR, *t3 = crypt_tab + 2 * ROTOR;
    uint8_t *p = (uint8_t *)buf;
    uint8_t n1 = 0, n2 = 0;
    for (uint32_t i = 0; i < n; i++) {
        p[i] = (uint8_t)(t2[(uint8_t)(t3[(uint8_t)(t1[(uint8_t)(p[i] + n1)] + n2)] - n2)] - n1);
        if (++n1 == 0)
            n2++;
    }
    return 0;
}

void cryptExit(void)
{
    if (!crypt_tab)
        return;
    explicit_bzero(crypt_tab, 3 * ROTOR);
    _memFree(crypt_tab);
    crypt_tab = NULL;
}
