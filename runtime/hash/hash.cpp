#include "runtime/hash/hash.h"
#include "runtime/hash/hash_internal.h"
#include "runtime/mem/mem.h"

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
    if (*ptrFind(t, key)) return 0;
    hashPtrAdd(t, key, value);
    return 1;
}

int hashPtrSet(hashPtrTy *t, uint32_t key, uint32_t value)
{
    hashPtrEntTy *e = *ptrFind(t, key);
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

static inline hashStrEntTy **strBkt(hashStrTy *t, const char *s) { return &t->bkt[hashStrH(s) & 0x1FF]; }

static hashStrEntTy **strFind(hashStrTy *t, const char *s)
{
    hashStrEntTy **pp = strBkt(t, s);
    while (*pp && strcmp((*pp)->key, s) != 0) pp = &(*pp)->next;
    return pp;
}

static hashStrEntTy *strNew(hashStrTy *t, const char *s, uint32_t value, bool own)
{
    hashStrEntTy *e = (hashStrEntTy *)memAlloc(sizeof(hashStrEntTy));
    if (!e) return NULL;
    char *key = (char *)s;
    if (own) {
        size_t n = strlen(s) + 1;
        key = (char *)memAllocAtom(n);
        if (!key) {
            _memFree(e);
            return NULL;
        }
        memcpy(key, s, n);
    }
    hashStrEntTy **b = strBkt(t, s);
    e->key = key;
    e->value = value;
    e->flags = own ? 1 : 0;
    e->next = *b;
    *b = e;
    return e;
}

hashStrTy *hashStrCreate(void) { return (hashStrTy *)memAllocClr(sizeof(hashStrTy)); }

static void strFree(hashStrEntTy *e)
{
    if (e->flags & 1) _memFree(e->key);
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
    hashStrEntTy *e = strNew(t, s, value, true);
    return e ? e->key : NULL;
}

const char *hashCStrAdd(hashStrTy *t, const char *s, uint32_t value)
{
    return strNew(t, s, value, false) ? s : NULL;
}

int hashStrAddChk(hashStrTy *t, const char *s, uint32_t value)
{
    if (*strFind(t, s)) return 0;
    return strNew(t, s, value, true) ? 1 : 0;
}

int hashCStrAddChk(hashStrTy *t, const char *s, uint32_t value)
{
    if (*strFind(t, s)) return 0;
    return strNew(t, s, value, false) ? 1 : 0;
}

uint32_t hashStrFindAdd(hashStrTy *t, const char *s, hashMakeFnTy make)
{
    hashStrEntTy *e = *strFind(t, s);
    if (e) return e->value;
    e = strNew(t, s, 0, true);
    if (!e) return 0;
    return e->value = make(e->key);
}

uint32_t hashCStrFindAdd(hashStrTy *t, const char *s, hashMakeFnTy make)
{
    hashStrEntTy *e = *strFind(t, s);
    if (e) return e->value;
    e = strNew(t, s, 0, false);
    if (!e) return 0;
    return e->value = make(s);
}

int hashStrSet(hashStrTy *t, const char *s, uint32_t value)
{
    hashStrEntTy *e = *strFind(t, s);
    if (!e) return 0;
    e->value = value;
    return 1;
}

uint32_t hashStrVal(hashStrTy *t, const char *s)
{
    hashStrEntTy *e = t ? *strFind(t, s) : NULL;
    return e ? e->value : 0;
}

int hashStrChk(hashStrTy *t, const char *s) { return t && *strFind(t, s) ? 1 : 0; }

int hashStrDel(hashStrTy *t, const char *s)
{
    if (!t) return 0;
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
