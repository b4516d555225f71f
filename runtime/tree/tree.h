/* Keyed elements (tbl), unbalanced search trees over them (tree) and identifier
   tables with nesting levels (idTbl). Keys of the integer kinds 1-6 are passed
   by value in the key argument; every other kind passes the key's address. */
#ifndef TREE_H
#define TREE_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

typedef int (*tblCmpFnTy)(const void *key, const void *elKey);
typedef int (*tblKeyLenFnTy)(const void *key);
typedef void (*tblDiscardFnTy)(void *value);

/* Key kinds. */
enum {
    TBL_I8 = 1, TBL_U8 = 2, TBL_I16 = 3, TBL_U16 = 4, TBL_I32 = 5, TBL_U32 = 6,
    TBL_STR = 7, TBL_STRI = 8
};

/* Descriptor flags. */
enum {
    TBL_LEN = 0x1,          /* variable keys stored with a 16-bit length; treePut takes a value and its length */
    TBL_LEV = 0x4,          /* identifier entries carry a 16-bit level after their link */
    TBL_ALLOC = 0x8,        /* descriptor allocated by the library */
    TBL_CREATED = 0x40,     /* treePut takes the address of a "created" byte */
    TBL_OWN_BLK = 0x400,    /* identifier table owns its further block */
    TBL_OWN_IDX = 0x800,    /* identifier table owns its sorted index */
    TBL_BYVAL = 0x1000,     /* values are passed in place of their address */
    TBL_DIRTY = 0x8000      /* elements changed since the sorted index was built */
};

/* A user key kind: stands in for a kind number. */
typedef struct tblKindTy {
    uint16_t kind;
    uint16_t keySize;       /* 0 for keys of variable size */
    tblCmpFnTy cmp;
    tblKeyLenFnTy keyLen;
} tblKindTy;

typedef struct tblTy {
    tblCmpFnTy cmp;         /* compare(key, element key) for string and user kinds */
    tblKeyLenFnTy keyLen;   /* length of a variable-size key */
    uint32_t flags;
    tblDiscardFnTy discard; /* called with the value address of every removed element */
    uint16_t kind;
    uint16_t keySize;       /* 0 for variable-size keys */
    uint16_t hdrSize;       /* bytes in front of every element's key */
    uint8_t prefixSize;     /* 0, 1 or 2 bytes of key length in front of the key */
    void *root;             /* tree: the root node */
} tblTy;

/* Tree node header. */
typedef struct treeNodeTy {
    struct treeNodeTy *left;
    struct treeNodeTy *right;
} treeNodeTy;

/* Identifier table: entries start with their chain link and, with TBL_LEV, a 16-bit level. */
typedef struct idTblTy {
    tblTy tbl;
    int32_t nBkts;          /* bucket count */
    int32_t nEls;           /* element count */
    int32_t iterBkt;        /* next bucket of the iteration */
    uint16_t level;
    uint16_t descSize;      /* bytes of the whole descriptor */
    void *iterEnt;          /* entry of the iteration */
    void **bkts;            /* chain heads */
    void **sorted;          /* nEls entries sorted by value */
    uintptr_t valKind;      /* kind number 1-8 or a tblKindTy address, for the values */
    void *block;            /* further owned block */
} idTblTy;

typedef struct idEntTy {
    struct idEntTy *next;
    uint16_t level;
} idEntTy;

#ifdef __cplusplus
static_assert(sizeof(tblKindTy) == 12, "user kind record");
static_assert(__builtin_offsetof(tblTy, kind) == 16 && __builtin_offsetof(tblTy, prefixSize) == 22 &&
              __builtin_offsetof(tblTy, root) == 24 && sizeof(tblTy) == 28, "tblTy layout");
static_assert(__builtin_offsetof(idTblTy, nBkts) == 28 && __builtin_offsetof(idTblTy, level) == 40 &&
              __builtin_offsetof(idTblTy, iterEnt) == 44 && __builtin_offsetof(idTblTy, block) == 60 &&
              sizeof(idTblTy) == 64, "idTblTy layout");
static_assert(sizeof(treeNodeTy) == 8, "tree node header");
#endif

tblTy *tblOpen(tblTy *tbl, uintptr_t kind, tblDiscardFnTy discard, uint32_t flags, int size, int hdrSize);
void tblKeySetKind(tblTy *tbl, uintptr_t kind);
void tblSetCmpFnc(tblTy *tbl, tblCmpFnTy fn);
int tblKeyLen(tblTy *tbl, const void *key);
int tblKeyCmp(tblTy *tbl, const void *key, const void *elKey);
void *tblNewEl(tblTy *tbl, const void *key, const void *value, int valueLen);
void *tblGetKey(tblTy *tbl, void *el);
void *tblGetVal(tblTy *tbl, void *el);
int tblPutVal(tblTy *tbl, void *el, const void *src, int n);
int _tblKeyLen(const void *s);
int _tblStrCmp(const void *a, const void *b);
int streeCmp(const void *a, const void *b);
int _tblStrICmp(const void *a, const void *b);

void *treePut(tblTy *tbl, const void *key, ...);
void *treeGet(tblTy *tbl, const void *key);
void treeDel(tblTy *tbl, const void *key);
void treeDelAll(tblTy *tbl);
void treeClose(tblTy *tbl);

void idTblIncLev(idTblTy *t);
void idTblDecLev(idTblTy *t);
void idTblDelBlk(idTblTy *t);
void idTblDelAll(idTblTy *t);
void idTblReInit(idTblTy *t);
void *idTblNext(idTblTy *t);
int idTblSortVal(idTblTy *t);
void *idTblFindVal(idTblTy *t, const void *value);
void idTblClose(idTblTy *t);

ORVEX_END_DECLS

#endif
