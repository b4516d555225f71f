/* Symbol tables of the compiler: hash tables of identifier entries whose kind is the
   token code of the name, with scope levels, and the side tables of string literals,
   directive names and forward references. */
#ifndef JOV_SYM_H
#define JOV_SYM_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* An identifier entry: one allocation with its name. */
typedef struct jovTblId {
    struct jovTblId *next;      /* bucket chain, newest first */
    void *value;                /* definition record (type, variable, function chain, module) */
    void *value2;               /* macro body (owned), module handle, or the owner's */
    uint32_t flags;             /* JOV_ID_* */
    uint8_t sub;                /* value kind or type class */
    uint8_t kind;               /* token code of the name */
    uint8_t level;              /* scope level, 0 global */
    uint8_t len;                /* name length, 255 for 255 and longer */
    char name[4];               /* the whole name and its NUL */
} jovTblId;

/* A string-literal entry: the text is laid out as a script object of type StrLit. */
typedef struct jovTblStr {
    struct jovTblStr *next;
    void *value, *value2;
    uint32_t flags;
    uint8_t sub, kind, level, len;
    uint32_t type;              /* the StrLit descriptor */
    char text[4];
} jovTblStr;

typedef void (*jovTblFreeFn)(jovTblId *id);

/* A table: header and bucket heads in one allocation. */
typedef struct jovTbl {
    struct jovTbl *next;        /* table chain, newest first */
    uint16_t kind;              /* JOV_TBL_* */
    uint16_t reserved;
    uint32_t count;             /* buckets, a power of two */
    jovTblFreeFn freeFn;        /* run on every entry when the table closes */
    jovTblId *bkt[1];
} jovTbl;

/* Table kinds. An entry of the forward-reference table keeps in value the dictionary
   entry of the function where the reference stood and in value2 its class descriptor
   (each NULL when there is none). */
enum { JOV_TBL_MAIN = 1, JOV_TBL_STR = 2, JOV_TBL_SHARP = 3, JOV_TBL_FORW = 4 };
enum { JOV_TBL_STR_BKTS = 128, JOV_TBL_SHARP_BKTS = 16, JOV_TBL_FORW_BKTS = 32 };

/* Entry flags this module reads; the creator gives the low 16 bits. */
enum {
    JOV_ID_NEW = 0x10,          /* member name; as an argument of jovTblAddIdChk: always create */
    JOV_ID_NOCASE = 0x40,       /* the name matches regardless of letter case */
    JOV_ID_NO_VAL_SEEN = 0x80,  /* already reported as valueless */
    JOV_ID_USED = 0x100,
    JOV_ID_OP = 0x200,          /* visible in operator lookups */
    JOV_ID_FNC = 0x400,         /* value is a chain of function definitions */
    JOV_ID_HIDDEN = 0x800,
    JOV_ID_WORD = 0x1000,       /* keyword or identifier, not punctuation */
    JOV_ID_OWN_VAL2 = 0x4000    /* value2 is an owned block */
};
#define JOV_ID_MEMBER JOV_ID_NEW

/* Lookup flags beyond JOV_ID_WORD: the other main tables of the chain too. */
#define JOV_TBL_ALL 0x80000000u

/* Kinds (token codes) that lookups and freeing look at. */
enum {
    JOV_K_ANY = 255, JOV_K_STR = 85, JOV_K_ARRAY = 139, JOV_K_SUPER = 142,
    JOV_K_DEFINE = 236, JOV_K_TYPE = 237, JOV_K_OP_ID = 243, JOV_K_IMPORT = 245
};
enum { JOV_SUB_CLASS = 25, JOV_SUB_TASK = 30 };

jovTbl *jovTblCreate(int kind, uint32_t count, jovTblFreeFn freeFn);
jovTbl *jovTblInit(uint32_t count);
int jovTblClose(jovTbl *t);
void jovTblCloseCurr(void);
void jovTblDelAll(void);

jovTblId *jovTblNewId(const char *name, int len, int kind, uint32_t flags);
jovTblId *jovTblFindId(const char *name, int kind, uint32_t lookFlags);
jovTblId *jovTblAddIdChk(const char *name, int len, int kind, uint32_t flags);
jovTblId *jovTblFindType(const char *name, int sub);
int jovTblDelId(const char *name, int kind, uint32_t lookFlags);    /* 1 deleted, 0 not found */
void jovTblDelIdKind(int kind, int32_t flags, int sub, int level);
void jovTblHideIdKind(int kind, int32_t flags, int sub, int level);
void jovTblChkUsed(const jovTblId *fnc, int kind, int32_t flags);
void jovTblChkHasVal(const jovTblId *fnc, int kind, int32_t flags);
void jovTblFreeId(jovTblId *id);

jovTblStr *jovTblFindJovStr(const char *text);
jovTblStr *jovTblNewJovStr(const char *text, int len);
jovTblStr *jovTblAddJovStrChk(const char *text, int len);
jovTblId *jovTblFindSharpId(const char *name);
jovTblId *jovTblNewSharpId(const char *name, int len, int kind, uint32_t flags);

ORVEX_END_DECLS

/* Not exported: the state the compiler's parts share. */
#ifdef __cplusplus
extern "C" {
#endif

/* Table state, one instance. */
typedef struct jovTblVarsTy {
    jovTbl *head;               /* the chain */
    jovTbl *curr;               /* lookups and insertions; normally the main table */
    jovTbl *first;              /* the main table */
    jovTbl *str, *forw, *sharp; /* side tables, NULL until made */
    uint32_t member;            /* member names visible (set by the lexer after . :: own has) */
    uint32_t opPending;         /* the next lookup is an operator lookup; every lookup clears it */
} jovTblVarsTy;
extern jovTblVarsTy jov_tbl_vars;

/* What the parts of the compiler that define types and functions give the tables;
   a NULL slot gives the behaviour noted. */
typedef struct jovTblRtTy {
    uint32_t strLitType;                        /* the StrLit descriptor put in string entries (0) */
    int (*fncHasFree)(void *chain);             /* a definition of the chain is a free function (none) */
    void (*fncFree)(void *chain);               /* frees the default-value texts of the chain (nothing) */
} jovTblRtTy;
extern jovTblRtTy jov_tbl_rt;

/* The bucket hash of a name's first n bytes (letters A-Z and a-z alike). */
uint32_t jovTblHash(const char *name, size_t n);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(jovTblId) == 24 && offsetof(jovTblId, name) == 20, "jovTblId");
static_assert(offsetof(jovTblStr, type) == 20 && offsetof(jovTblStr, text) == 24, "jovTblStr");
static_assert(offsetof(jovTbl, count) == 8 && offsetof(jovTbl, bkt) == 16, "jovTbl");
#endif

#endif
