/* String tables (slots of owned string copies, free slots reused) and string
   trees (unbalanced search trees of owned keys with a 32-bit value). */
#ifndef STBL_H
#define STBL_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

typedef struct stblTy {
    int32_t capacity;       /* number of slots */
    int32_t top;            /* one past the highest slot filled */
    int32_t hint;           /* where the search for a free slot starts */
    int32_t cursor;         /* iteration position */
    char **slots;           /* NULL = free */
} stblTy;

typedef struct streeNodeTy {
    struct streeNodeTy *left;
    struct streeNodeTy *right;
    char *key;              /* owned copy */
    uint32_t value;
} streeNodeTy;

#ifdef __cplusplus
static_assert(sizeof(stblTy) == 20 && sizeof(streeNodeTy) == 16, "string table and tree records");
#endif

extern int stbl_incr;       /* growth step in slots (100) */

stblTy *stblCreate(int n);
void stblClose(stblTy *t);
int stblPutStr(stblTy *t, const char *s);
int stblReplStr(stblTy *t, int i, const char *s);
int stblDelStr(stblTy *t, int i);
char *stblStr(stblTy *t, int i);
int stblNEls(stblTy *t);
void stblOpen(stblTy *t);
int stblNext(stblTy *t, char **s);
char *stblNextStr(stblTy *t);
int _stblReAlloc(stblTy *t, int n);

typedef int (*streeCmpFnTy)(const void *key, const void *nodeKey);
typedef streeNodeTy *(*streeMakeFnTy)(const char *key, uint32_t value);
typedef int (*streeRelFnTy)(streeNodeTy *node);
typedef int (*streeForAllFnTy)(streeNodeTy *node, void *arg);

streeNodeTy *streeNew(const char *key, uint32_t value);
streeNodeTy *streePut(streeNodeTy **proot, const char *key, uint32_t value, streeCmpFnTy cmp,
                      streeMakeFnTy make, int *created);
streeNodeTy *streeGet(streeNodeTy *root, const char *key, streeCmpFnTy cmp);
int streeDel(streeNodeTy **proot, const char *key, streeCmpFnTy cmp, streeRelFnTy release);
int streeFree(streeNodeTy *node);
streeNodeTy *streeForAll(streeNodeTy *root, streeForAllFnTy fn, void *arg);

ORVEX_END_DECLS

#endif
