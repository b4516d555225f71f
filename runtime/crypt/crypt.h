/* The file cipher: the single-rotor machine of the Unix crypt(1) command keyed
   through the DES-based password hash of crypt(3). For compatibility with files
   made that way; it is not secure encryption. */
#ifndef CRYPT_H
#define CRYPT_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* Codes of the module. */
enum {
    CRYPT_E_NO_MEM = -2,        /* the tables cannot be allocated */
    CRYPT_E_NO_KEY = -66        /* cryptExec before cryptInit */
};

/* Sets the machine up from the key text (at most 64 characters are taken; the
   hash uses the first 8, the salt the first 2): 0, or CRYPT_E_NO_MEM. */
int cryptInit(const char *key);

/* Transforms n bytes in place; the same call enciphers and deciphers. Each call
   starts the rotors afresh: a file must go through in one call. 0, or
   CRYPT_E_NO_KEY without a key. */
int cryptExec(void *buf, uint32_t n);

/* Forgets the key and frees the tables. */
void cryptExit(void);

ORVEX_END_DECLS

#endif
