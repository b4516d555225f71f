/* Inside the cipher: the crypt(3) password hash it keys the rotors with. */
#ifndef CRYPT_INTERNAL_H
#define CRYPT_INTERNAL_H

#include <stdint.h>

/* The traditional DES-based hash of key (its first 8 characters, 7 bits each)
   with the two salt characters: the salt, then 11 characters of ./0-9A-Za-z, and
   a terminating zero. */
void _cryptDesHash(const char *key, const char salt[2], char out[14]);

/* The hash cryptInit keys the rotors with: salt = the key's first two
   characters (a missing second is the first; an empty key takes ".."). */
void _cryptKeyHash(const char *key, char out[14]);

#endif
