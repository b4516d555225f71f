/* Fixed-size chained hash tables mapping a pointer or a string key to a 32-bit value. */
#ifndef HASH_H
#define HASH_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

enum { HASH_PTR_BKTS = 499, HASH_STR_BKTS = 512 };

typedef struct hashPtrEntTy {
    struct hashPtrEntTy *next;
    uint32_t key;
    uint32_t value;
} hashPtrEntTy;

typedef struct hashStrEntTy {
    struct hashStrEntTy *next;
    char *key;
    uint32_t value;
    uint32_t flags;         /* 1: the key is a copy owned by the table; bits 1-8: its length; 9-31: its hash */
} hashStrEntTy;

typedef struct hashPtrTy {
    hashPtrEntTy *bkt[HASH_PTR_BKTS];
} hashPtrTy;

typedef struct hashStrTy {
    hashStrEntTy *bkt[HASH_STR_BKTS];
} hashStrTy;

#ifdef __cplusplus
static_assert(sizeof(hashPtrEntTy) == 12 && sizeof(hashStrEntTy) == 16, "hash entries");
static_assert(sizeof(hashPtrTy) == 1996 && sizeof(hashStrTy) == 2048, "hash tables");
#endif

typedef uint32_t (*hashPtrFnTy)(uint32_t key, uint32_t value, void *arg);
typedef uint32_t (*hashStrFnTy)(const char *key, uint32_t value, void *arg);
typedef uint32_t (*hashMakeFnTy)(const char *key);

hashPtrTy *hashPtrCreate(void);
void hashPtrClose(hashPtrTy *t);
void hashPtrAdd(hashPtrTy *t, uint32_t key, uint32_t value);
int hashPtrAddChk(hashPtrTy *t, uint32_t key, uint32_t value);
int hashPtrSet(hashPtrTy *t, uint32_t key, uint32_t value);
uint32_t hashPtrVal(hashPtrTy *t, uint32_t key);
int hashPtrChk(hashPtrTy *t, uint32_t key);
int hashPtrDel(hashPtrTy *t, uint32_t key);
int hashPtrForAll(hashPtrTy *t, hashPtrFnTy fn, void *arg);

hashStrTy *hashStrCreate(void);
void hashStrClose(hashStrTy *t);
char *hashStrAdd(hashStrTy *t, const char *s, uint32_t value);
const char *hashCStrAdd(hashStrTy *t, const char *s, uint32_t value);
int hashStrAddChk(hashStrTy *t, const char *s, uint32_t value);
int hashCStrAddChk(hashStrTy *t, const char *s, uint32_t value);
uint32_t hashStrFindAdd(hashStrTy *t, const char *s, hashMakeFnTy make);
uint32_t hashCStrFindAdd(hashStrTy *t, const char *s, hashMakeFnTy make);
int hashStrSet(hashStrTy *t, const char *s, uint32_t value);
uint32_t hashStrVal(hashStrTy *t, const char *s);
int hashStrChk(hashStrTy *t, const char *s);
int hashStrDel(hashStrTy *t, const char *s);
int hashStrForAll(hashStrTy *t, hashStrFnTy fn, void *arg);

ORVEX_END_DECLS

/* The lookups of a pointer key are also given inline, the hot path of every user;
   the library holds the same functions out of line. */
#if defined(__GNUC__) && !defined(HASH_OUT_OF_LINE)
#define HASH_INLINE extern __inline__ __attribute__((__gnu_inline__))

/* The first entry of key, or NULL: the walk stops where the key matches or the
   chain ends, and only then looks which of the two it was. */
static __inline__ hashPtrEntTy *hashPtrFind_(const hashPtrTy *t, uint32_t key)
{
    hashPtrEntTy *e = t->bkt[(key >> 2) % HASH_PTR_BKTS], *n;
    if (!e) return e;
    for (;;) {
        n = e->next;
        if ((e->key == key) | (n == NULL)) break;
        e = n;
    }
    return e->key == key ? e : NULL;
}

HASH_INLINE uint32_t hashPtrVal(hashPtrTy *t, uint32_t key)
{
    hashPtrEntTy *e = t ? hashPtrFind_(t, key) : NULL;
    return e ? e->value : 0;
}

HASH_INLINE int hashPtrChk(hashPtrTy *t, uint32_t key) { return t && hashPtrFind_(t, key) ? 1 : 0; }

#undef HASH_INLINE
#endif

#endif
