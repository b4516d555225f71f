/* The host side of the script language: word tables through which hosts give scripts
   their functions, variables and constants, the dictionary entries, name searches over
   vocabularies and class members, the name cache, and the debugger console. */
#ifndef JOV_HOST_H
#define JOV_HOST_H

#include "runtime/orvex.h"

struct fthDicEntry;

ORVEX_BEGIN_DECLS

/* ---- word tables: an array ends with a row whose name is NULL ---- */

/* A row: name, kind word (kind << 16, maybe with JOV_W_NOCASE), value. A name
   "Class::Method" (class part up to the first tab, blank or colon) is registered as
   "$Method$$Class$". */
typedef struct jovWordRow {
    const char *name;
    uint32_t kind;
    uint32_t value;
} jovWordRow;

/* A row of an extension module: one word more, not read. */
typedef struct jovDllWordRow {
    const char *name;
    uint32_t reserved;
    uint32_t kind;
    uint32_t value;
} jovDllWordRow;

/* A C function row (kind 0x80). */
typedef struct jovFncRow {
    const char *name;
    void *fn;
} jovFncRow;

/* Kinds of rows, shifted into a kind word. */
#define JOV_W_CONST   0x00700000u   /* the word pushes the value */
#define JOV_W_VAR     0x00710000u   /* the value is a host variable's address; also a global identifier */
#define JOV_W_VAR_REF 0x00720000u   /* the word keeps the value in a cell of its own; also a global identifier */
#define JOV_W_CODE    0x007F0000u   /* a code word of the engine's register convention */
#define JOV_W_CFUNC   0x00800000u   /* a C function called through the engine's C-call convention */
#define JOV_W_VOC     0x00220000u   /* a vocabulary */
#define JOV_W_NOCASE  0x10000000u   /* the name matches regardless of letter case */
#define JOV_W_MEMBER  0x20000000u   /* a class member entry */
/* Identifier kinds the variable rows enter in the symbol table. */
enum { JOV_ID_HOST_VAR = 241, JOV_ID_HOST_REF = 226 };

int jovKernAddWords(const jovWordRow *rows, const char *voc);
int jovAddWords(const jovWordRow *rows, const char *voc);
int jovDllAddWords(const jovDllWordRow *rows, const char *voc);
int jovAddFncTbl(const jovFncRow *rows);
int jovAddWord(const char *name, uint32_t kind, uint32_t value);

/* ---- the dictionary ---- */

uint32_t jovDicFindCode(const uint32_t *countedName);     /* code address, 0 unknown */
uint32_t jovCode(const char *name);                       /* the same by text, cached */
void jovDicEntryFree(struct fthDicEntry *entry);
struct fthDicEntry *jovDicEntryReuse(const char *name, int len, uint32_t kind);
int jovVocStrCmp(const char *name, const struct fthDicEntry *entry);    /* 0 match, -4 not */
typedef int (*jovVocCmpTy)(const char *name, const struct fthDicEntry *entry);
struct fthDicEntry *jovVocFindAll(const char *name, jovVocCmpTy cmp);

/* ---- class members: a class record is a class type descriptor ---- */

/* A two-ended list of nodes {next, previous, item}. */
typedef struct jovDLstNodeTy {
    struct jovDLstNodeTy *next, *prev;
    void *item;
} jovDLstNodeTy;
typedef struct jovDLstTy {
    jovDLstNodeTy *head, *tail;
} jovDLstTy;

/* The class record: descriptor words 3 to 9. */
typedef struct jovClsRecTy {
    uint32_t kind, size;
    const char *name;
    jovDLstTy ancestors;                /* nodes of ancestor descriptors */
    struct fthDicEntry *statics, *fields, *methods, *ctors, *dtors;
    uint32_t forw, autos, ops;
} jovClsRecTy;

struct fthDicEntry *jovClsFindMember(const char *name, const jovClsRecTy *cls);
struct fthDicEntry *jovClsFindField(const char *name, const jovClsRecTy *cls);
struct fthDicEntry *jovClsFindStatic(const char *name, const jovClsRecTy *cls);
struct fthDicEntry *jovClsFindMethodCmp(const char *name, const jovClsRecTy *cls, jovVocCmpTy cmp);
struct fthDicEntry *jovClsFindCtorCmp(const char *name, const jovClsRecTy *cls, jovVocCmpTy cmp);
struct fthDicEntry *jovClsFindDtorCmp(const char *name, const jovClsRecTy *cls, jovVocCmpTy cmp);
void jovLstAppendPtr(jovDLstTy *list, void *item);
void jovDLstFree(jovDLstTy *list);

/* ---- the debugger console ---- */

/* The debugger console record: the library calls Show and KeyWait only. */
typedef struct jovDebConTy {
    int (*Init)(void);
    void (*Exit)(void);
    int (*Exec)(void);
    int (*Show)(void);          /* makes the consoles current: 0, or an error */
    void *reserved4;
    void (*SrcLines)(void);     /* prints source lines */
    void *reserved6;
    int (*KeyWait)(void);       /* waits for a key; NULL: the console reader */
    uint32_t color;
} jovDebConTy;
extern jovDebConTy jov_deb_con;

int jovDebShow(void);           /* 0, 1 when shown already, or Show's error */
int jovDebConShow(void);        /* 0, or -1 when the start record names no console */
int jovWaitAnyKey(void);        /* "Press any key ...", then the key */
int jovSetDlgMode(int mode);    /* the previous dialog-mode word */

ORVEX_END_DECLS

#ifdef __cplusplus
extern "C" {
#endif
/* Not exported: entries taken out of their vocabularies, ready for reuse. */
extern struct fthDicEntry *jov_dic_free;
#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(jovWordRow) == 12 && sizeof(jovDllWordRow) == 16 && sizeof(jovFncRow) == 8, "rows");
static_assert(sizeof(jovDebConTy) == 36 && offsetof(jovDebConTy, KeyWait) == 28, "jovDebConTy");
static_assert(sizeof(jovDLstNodeTy) == 12, "jovDLstNodeTy");
static_assert(offsetof(jovClsRecTy, ancestors) == 12 && offsetof(jovClsRecTy, fields) == 24
              && offsetof(jovClsRecTy, dtors) == 36 && sizeof(jovClsRecTy) == 13 * 4, "jovClsRecTy");
#endif

#endif
