/* Chained hash tables of pointer and string keys, and the string hash. */
#define HASH_OUT_OF_LINE                /* the functions themselves */
#include "runtime/hash/hash.h"
#include "runtime/hash/hash_internal.h"
#include "runtime/exc/exc.h"
#include "runtime/mem/mem.h"
#include "runtime/str/str.h"

#include <string.h>

/* ---- the string hash table T ---- */

struct HashTbl {
    uint32_t v[256];
};

/* Entries 0-3 are fixed; the rest come from a fixed xorshift sequence, and the
   lower-case letters take the entries of their upper-case partners. */
static constexpr HashTbl makeTbl()
{
    HashTbl t{};
    t.v[0] = 0xC94396F5u;
    t.v[1] = 0x8869532Au;
    t.v[2] = 0x747BC53Du;
    t.v[3] = 0xAA5BF891u;
    uint32_t x = 0x6D2B79F5u;
    for (int c = 4; c < 256; c++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        t.v[c] = (c >= 'a' && c <= 'z') ? t.v[c - 0x20] : x;
    }
    return t;
}

static constexpr HashTbl kTbl = makeTbl();
static_assert(kTbl.v['q'] == kTbl.v['Q'] && kTbl.v[3] == 0xAA5BF891u, "hash table folding");

const uint32_t hash_str_tbl[256] = {
#define R(i) kTbl.v[i], kTbl.v[i + 1], kTbl.v[i + 2], kTbl.v[i + 3], kTbl.v[i + 4], kTbl.v[i + 5], kTbl.v[i + 6], kTbl.v[i + 7]
#define R64(i) R(i), R(i + 8), R(i + 16), R(i + 24), R(i + 32), R(i + 40), R(i + 48), R(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R
};

/* ---- pointer keys ---- */

static inline hashPtrEntTy **ptrBkt(hashPtrTy *t, uint32_t key) { return &t->bkt[(key / 4) % HASH_PTR_BKTS]; }

static hashPtrEntTy **ptrFind(hashPtrTy *t, uint32_t key)
{
    hashPtrEntTy **pp = ptrBkt(t, key);
    while (*pp && (*pp)->key != key) pp = &(*pp)->next;
    return pp;
}

hashPtrTy *hashPtrCreate(void) { return (hashPtrTy *)memAllocClr(sizeof(hashPtrTy)); }

void hashPtrClose(hashPtrTy *t)
{
    if (!t) return;
    for (int i = 0; i < HASH_PTR_BKTS; i++)
        for (hashPtrEntTy *e = t->bkt[i], *nx; e; e = nx) {
            nx = e->next;
            _memFree(e);
        }
    _memFree(t);
}

void hashPtrAdd(hashPtrTy *t, uint32_t key, uint32_t value)
{
    if (!t) return;
    hashPtrEntTy *e = (hashPtrEntTy *)memAlloc(sizeof(hashPtrEntTy));
    if (!e) return;
    hashPtrEntTy **b = ptrBkt(t, key);
    e->key = key;
    e->value = value;
    e->next = *b;
    *b = e;
}

int hashPtrAddChk(hashPtrTy *t, uint32_t key, uint32_t value)
{
    if (!t || *ptrFind(t, key)) return 0;
    hashPtrAdd(t, key, value);
    return 1;
}

int hashPtrSet(hashPtrTy *t, uint32_t key, uint32_t value)
{
    hashPtrEntTy *e = t ? *ptrFind(t, key) : NULL;
    if (!e) return 0;
    e->value = value;
    return 1;
}

uint32_t hashPtrVal(hashPtrTy *t, uint32_t key)
{
    hashPtrEntTy *e = t ? *ptrFind(t, key) : NULL;
    return e ? e->value : 0;
}

int hashPtrChk(hashPtrTy *t, uint32_t key) { return t && *ptrFind(t, key) ? 1 : 0; }

int hashPtrDel(hashPtrTy *t, uint32_t key)
{
    if (!t) return 0;
    hashPtrEntTy **pp = ptrFind(t, key), *e = *pp;
    if (!e) return 0;
    *pp = e->next;
    _memFree(e);
    return 1;
}

int hashPtrForAll(hashPtrTy *t, hashPtrFnTy fn, void *arg)
{
    if (!t) return 0;
    for (int i = 0; i < HASH_PTR_BKTS; i++)
        for (hashPtrEntTy *e = t->bkt[i]; e; e = e->next) e->value = fn(e->key, e->value, arg);
    return 0;
}

/* ---- string keys ---- */

/* An entry's flags keep, beside the ownership bit, the key's length in bits 1-8
   (LEN_LONG from 255 bytes on) and its hash above the bucket bits: a chain walk
   compares keys only where both agree, and keys of a known equal length word by
   word, without looking for their ends. */
enum { OWNED = 1u, LEN_SHIFT = 1, LEN_LONG = 0xFFu, HASH_HI = ~0x1FFu };

/* The hash of a key and the tag its entry's flags carry. */
typedef struct keyTy {
    uint32_t h;
    uint32_t tag;           /* (h & HASH_HI) | length field */
    uint32_t len;
} keyTy;

/* Byte by byte up to a word boundary, then a word at a time up to the word that
   holds the NUL. That word is read whole, past the NUL: an aligned word never
   reaches into the next page, but may into the next block (no address check). */
__attribute__((no_sanitize_address)) static inline keyTy keyOf(const char *s)
{
    const uint32_t *T = hash_str_tbl;
    const unsigned char *p = (const unsigned char *)s;
    uint32_t h = 0;
    while (((uintptr_t)p & 3) && *p) h = (h >> 1) ^ T[*p++];
    if (((uintptr_t)p & 3) == 0)
        for (;;) {
            uint32_t w = *(const uint32_t *)p;
            if ((w - 0x01010101u) & ~w & 0x80808080u) break;      /* a NUL in w */
            h = (h >> 1) ^ T[w & 0xFF];
            h = (h >> 1) ^ T[(w >> 8) & 0xFF];
            h = (h >> 1) ^ T[(w >> 16) & 0xFF];
            h = (h >> 1) ^ T[w >> 24];
            p += 4;
        }
    while (*p) h = (h >> 1) ^ T[*p++];
    uint32_t len = (uint32_t)(p - (const unsigned char *)s);
    return keyTy{h, (h & HASH_HI) | ((len < LEN_LONG ? len : LEN_LONG) << LEN_SHIFT), len};
}

/* Whether the first n bytes of a and b agree; both hold at least n bytes. */
static inline bool sameBytes(const char *a, const char *b, uint32_t n)
{
    uint32_t x, y, d = 0;
    if (n < 4) {
        while (n--) d |= (uint8_t)(*a++ ^ *b++);
        return d == 0;
    }
    memcpy(&x, a + n - 4, 4);                   /* the last word, overlapping the others */
    memcpy(&y, b + n - 4, 4);
    d = x ^ y;
    for (; n > 4; n -= 4, a += 4, b += 4) {
        memcpy(&x, a, 4);
        memcpy(&y, b, 4);
        d |= x ^ y;
    }
    return d == 0;
}

static hashStrEntTy **strFindH(hashStrTy *t, const char *s, const keyTy &k)
{
    hashStrEntTy **pp = &t->bkt[k.h & 0x1FF];
    for (hashStrEntTy *e; (e = *pp) != NULL; pp = &e->next)
        if (((e->flags ^ k.tag) & ~OWNED) == 0 &&
            (k.len < LEN_LONG ? sameBytes(e->key, s, k.len) : strcmp(e->key, s) == 0))
            break;
    return pp;
}

static inline hashStrEntTy **strFind(hashStrTy *t, const char *s) { return strFindH(t, s, keyOf(s)); }

/* Both blocks are had before the raise: a raise that jumps away leaves nothing. */
static hashStrEntTy *strNew(hashStrTy *t, const char *s, const keyTy &k, uint32_t value, bool own)
{
    hashStrEntTy *e = (hashStrEntTy *)_memAlloc(sizeof(hashStrEntTy));
    char *key = own ? _strAlloc(s) : (char *)s;
    if (!e || !key) {
        _memFree(e);
        if (own) _memFree(key);
        _excRaise(HASH_E_NO_MEM);
        return NULL;
    }
    hashStrEntTy **b = &t->bkt[k.h & 0x1FF];
    e->key = key;
    e->value = value;
    e->flags = k.tag | (own ? OWNED : 0);
    e->next = *b;
    *b = e;
    return e;
}

hashStrTy *hashStrCreate(void) { return (hashStrTy *)memAllocClr(sizeof(hashStrTy)); }

static void strFree(hashStrEntTy *e)
{
    if (e->flags & OWNED) _memFree(e->key);
    _memFree(e);
}

void hashStrClose(hashStrTy *t)
{
    if (!t) return;
    for (int i = 0; i < HASH_STR_BKTS; i++)
        for (hashStrEntTy *e = t->bkt[i], *nx; e; e = nx) {
            nx = e->next;
            strFree(e);
        }
    _memFree(t);
}

char *hashStrAdd(hashStrTy *t, const char *s, uint32_t value)
{
    if (!t || !s) return NULL;
    hashStrEntTy *e = strNew(t, s, keyOf(s), value, true);
    return e ? e->key : NULL;
}

const char *hashCStrAdd(hashStrTy *t, const char *s, uint32_t value)
{
    return t && s && strNew(t, s, keyOf(s), value, false) ? s : NULL;
}

static int addChk(hashStrTy *t, const char *s, uint32_t value, bool own)
{
    if (!t || !s) return 0;
    keyTy k = keyOf(s);
    if (*strFindH(t, s, k)) return 0;
    return strNew(t, s, k, value, own) ? 1 : 0;
}

int hashStrAddChk(hashStrTy *t, const char *s, uint32_t value) { return addChk(t, s, value, true); }

int hashCStrAddChk(hashStrTy *t, const char *s, uint32_t value) { return addChk(t, s, value, false); }

static uint32_t findAdd(hashStrTy *t, const char *s, hashMakeFnTy make, bool own)
{
    if (!t || !s) return 0;
    keyTy k = keyOf(s);
    hashStrEntTy *e = *strFindH(t, s, k);
    if (e) return e->value;
    e = strNew(t, s, k, 0, own);
    if (!e) return 0;
    return e->value = make(e->key);
}

uint32_t hashStrFindAdd(hashStrTy *t, const char *s, hashMakeFnTy make) { return findAdd(t, s, make, true); }

uint32_t hashCStrFindAdd(hashStrTy *t, const char *s, hashMakeFnTy make) { return findAdd(t, s, make, false); }

int hashStrSet(hashStrTy *t, const char *s, uint32_t value)
{
    hashStrEntTy *e = t && s ? *strFind(t, s) : NULL;
    if (!e) return 0;
    e->value = value;
    return 1;
}

uint32_t hashStrVal(hashStrTy *t, const char *s)
{
    hashStrEntTy *e = t && s ? *strFind(t, s) : NULL;
    return e ? e->value : 0;
}

int hashStrChk(hashStrTy *t, const char *s) { return t && s && *strFind(t, s) ? 1 : 0; }

int hashStrDel(hashStrTy *t, const char *s)
{
    if (!t || !s) return 0;
    hashStrEntTy **pp = strFind(t, s), *e = *pp;
    if (!e) return 0;
    *pp = e->next;
    strFree(e);
    return 1;
}

int hashStrForAll(hashStrTy *t, hashStrFnTy fn, void *arg)
{
    if (!t) return 0;
    for (int i = 0; i < HASH_STR_BKTS; i++)
        for (hashStrEntTy *e = t->bkt[i]; e; e = e->next) e->value = fn(e->key, e->value, arg);
    return 0;
}
