/* Records shared by the engine and the rest of the script language: the engine state
   record, dictionary entries, vocabularies, the task record and the start record.
   The byte offsets are also given as macros for the engine's assembly. */
#ifndef JOV_INTERNAL_H
#define JOV_INTERNAL_H

/* ---- engine state record fth_glob: byte offsets ---- */
#define FG_IO_RD        0       /* i/o read driver of the script input */
#define FG_CON_RD       4       /* console reader record */
#define FG_CON_WR       8       /* console writer record */
#define FG_FIRST_IN     12      /* input of the first include */
#define FG_CODE_SIZE    16      /* code chunk size */
#define FG_DS_SIZE      20      /* data-stack size of each task */
#define FG_RS_SIZE      24      /* machine-stack image size of each task */
#define FG_OPTIONS      28      /* option flags of the start record */
#define FG_DEB_CON      32      /* debugger console record */
#define FG_MAIN_TASK    36
#define FG_CURR_TASK    40
#define FG_SCHED        44      /* four scheduler words: */
#define FG_SCHED_TASK   44      /*   the task being scheduled, -2 none */
#define FG_SCHED_MODE   48      /*   the pass owner, also the suspension's scheduler mode */
#define FG_SCHED_FIRST  52      /*   the first task of an engine-driven pass */
#define FG_SCHED_LEVEL  56      /*   the level of that pass */
#define FG_SP           60      /* saved EBX */
#define FG_FP           64      /* saved EBP (EBP - ESP while a task is swapped out) */
#define FG_THUNK_SP     68      /* scratch of the extern-C call thunks */
#define FG_IN           72      /* the nine-word input-source block */
#define FG_IN_FILE      72
#define FG_IN_TOKC      76
#define FG_IN_LEX       80
#define FG_IN_LINEBUF   84      /* the input file's own line buffer */
#define FG_IN_BUF       88      /* current input buffer */
#define FG_IN_LEN       92      /* characters in the buffer */
#define FG_IN_POS       96      /* offset of the next character */
#define FG_IN_LINE      100     /* line counter */
#define FG_IN_FLAGS     104     /* 1 return an empty token, 2 the token crossed a line feed */
#define FG_IN_CHAIN     108     /* input-source blocks saved on the machine stack */
#define FG_COMP_HOOK    112     /* compile-hook switch */
#define FG_CURR_OBJ     116
#define FG_EXC_TYPE     120
#define FG_EXC_VALUE    124
#define FG_EXC_EXTRA    128
#define FG_ERR_ARG      132
#define FG_CHUNK_HEAD   136
#define FG_CHUNK_LOW    140
#define FG_CHUNK_HIGH   144
#define FG_CHUNK_BASE   148
#define FG_HERE         152
#define FG_HERE_COMMIT  156
#define FG_FENCE        160
#define FG_FOUND        164
#define FG_LATEST       168
#define FG_WORD_END     172
#define FG_CURRENT      176
#define FG_PARAM        180
#define FG_CHUNK_COUNT  184
#define FG_LAST_ERR     188
#define FG_STATE        192
#define FG_FLAGS        196
#define FG_BASE         200
#define FG_W52          204
#define FG_COLUMN       208
#define FG_W54          212
#define FG_W55          216
#define FG_REDEF        220     /* forward placeholder being redefined */
#define FG_COLON_DEF    224     /* colon definition being compiled */
#define FG_REFILL_LEFT  228     /* characters left at the last refill */
#define FG_LOW_WATER    232     /* refill low-water mark */
#define FG_COMPILER     236
#define FG_SIZE         240

/* Engine flags (FG_FLAGS). */
#define FTH_F_OPTIONS   0x0000001F
#define FTH_F_RUNNING   0x00040000  /* an entry runs engine code */
#define FTH_F_KEEP_IN   0x00800000  /* text entry with -1: keep the input source */
#define FTH_F_NO_SWAP   0x01000000  /* text entry does not swap the input-source block */
#define FTH_F_END_IN    0x08000000  /* end of input */
#define FTH_F_LINE_SKIP 0x20000000  /* the last skip passed a line feed */

/* ---- dictionary entry ---- */
#define DE_LINK   0
#define DE_CODE   4
#define DE_NAMEW  8
#define DE_NAME   12

/* Name-word flags and kinds. */
#define FTH_N_LEN       0x0000FFFF
#define FTH_N_KIND      0x00FF0000
#define FTH_N_FORWARD   0x01000000
#define FTH_N_IMMEDIATE 0x02000000
#define FTH_N_PRIVATE   0x04000000
#define FTH_N_HIDDEN    0x08000000
#define FTH_N_NOCASE    0x10000000
#define FTH_N_FUNCTION  0x20000000
#define FTH_KIND(k)     ((uint32_t)(k) << 16)

/* Kinds the engine gives code to (the compiler gives the others their meaning). */
#define FTH_K_VALUE      0x01   /* constant: pushes its value */
#define FTH_K_CONST_W2A  0x11   /* constant with two more words before its code */
#define FTH_K_CONST_W2B  0x12   /* the same */
#define FTH_K_NO_REDIR   0x13   /* its forward placeholders are not redirected by a definition */
#define FTH_K_PRIM       0x20   /* primitive code word (the built-in words) */
#define FTH_K_COLON      0x21   /* colon definition of a script function */
#define FTH_K_VOC        0x22   /* vocabulary */
#define FTH_K_OBJ        0x23   /* object word: value and type; pushes the value */
#define FTH_K_TYPE(n)    (0x40 + (n))   /* type modes 0-3 and 5: a zeroed descriptor block */
#define FTH_K_CONST      0x70   /* constant */
#define FTH_K_VAR_AT     0x71   /* variable at the value's address */
#define FTH_K_VAR        0x72   /* variable with a cell of its own */
#define FTH_K_CODE       0x7f   /* code word in the engine's register convention */
#define FTH_K_CFUNC      0x80   /* C function called with the engine's C-call convention */

/* ---- vocabulary record ---- */
#define VOC_ENTRY  0
#define VOC_LATEST 4
#define VOC_NEXT   8

/* ---- task record tskCTy: offsets from the handle (the body after the header word) ---- */
#define TSK_NEXT        0
#define TSK_PREV        4
#define TSK_QUE         8
#define TSK_STK_BLK     12      /* machine-stack image at its start, data stack down from its top */
#define TSK_DS_TOP      16      /* empty data-stack position */
#define TSK_TRY         20      /* innermost script try frame (absolute), 0 none */
#define TSK_OWNER       24
#define TSK_NAME        28
#define TSK_FUNC        32      /* function being run */
#define TSK_FLAGS       36
#define TSK_RUN_BASE    40      /* ESP at which the current run began */
#define TSK_IMG_LEN     44
#define TSK_IMG_BASE    48
#define TSK_OBJS        52
#define TSK_TMPS        56
#define TSK_START       60
#define TSK_ARGS        64
#define TSK_RUN_CODE    96
#define TSK_SAVED_SP    100
#define TSK_SAVED_FP    104
#define TSK_SAVED_RS    108     /* return-stack mark: the extern-C thunk's machine-stack field */
#define TSK_NEST        112     /* open block frames of the running function */
#define TSK_PRIO        113
#define TSK_COUNT       114
#define TSK_BODY_SIZE   116

#define TSK_F_NARGS       0x000000FF  /* number of argument words */
#define TSK_F_TO_START    0x00000100  /* the argument words are still to be pushed */
#define TSK_F_TMP         0x00000200  /* back to the free-task queue when it ends */
#define TSK_F_SAVED       0x00000400  /* written into the current system image */
#define TSK_F_CREATED     0x00002000  /* closing puts it on the free-task queue */
#define TSK_F_ABORT       0x00008000  /* abort requested while it was current */
#define TSK_F_METHOD      0x02000000  /* argument word 0 is the object of a method */
#define TSK_F_SUSPENDED   0x04000000
#define TSK_F_RESTORE_NEW 0x20000000  /* restore the image below the current ESP */
#define TSK_F_TERMINATED  0x40000000
#define TSK_F_C_SUSPENDED 0x80000000

/* Slots of fth_rt. */
#define RT_REFILL        0
#define RT_FORW_FIND     4
#define RT_FORW_ADD      8
#define RT_COMPILE_HOOK  12
#define RT_EXC_TYPE_CHK  16
#define RT_EXC_UNCAUGHT  20
#define RT_HAS_TYPE      24
#define RT_TMP_FREE_ALL  28
#define RT_TSK_CREATE    32
#define RT_TSK_SET       36
#define RT_TSK_SWITCH    40
#define RT_TSK_SCHED     44
#define RT_TSK_INFO      48
#define RT_LOC_FIND      52

/* Entry results besides 0 and the error codes. */
#define FTH_R_SUSPENDED   1       /* the task suspended */
#define FTH_R_NOTHING     (-1)    /* nothing to run, or no entry to suspend or leave */

/* Engine error codes. */
#define FTH_E_UNKNOWN     (-4)
#define FTH_E_IO          (-16)
#define FTH_E_NULL        (-69)
#define FTH_E_DIV0        (-71)
#define FTH_E_TSK_STK     (-102)
#define FTH_E_NOT_DEFINED (-104)
#define FTH_E_SEMICOLON   (-105)
#define FTH_E_COMPILE     (-106)
#define FTH_E_DIC_FULL    (-108)
#define FTH_E_FORWARD     (-109)
#define FTH_E_RET_STACK   (-110)
#define FTH_E_FEW_ARGS    (-111)
#define FTH_E_STK_EMPTY   (-253)
#define FTH_E_STK_FULL    (-254)

#ifndef __ASSEMBLER__

#include "runtime/orvex.h"
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The start record of the script system: nine words. */
typedef struct jovCfg {
    void *ioRd;             /* i/o read driver used to open source files */
    void *conRd;            /* console read driver */
    void *conWr;            /* console write driver */
    intptr_t firstIn;       /* first input: -2 console, 0 standard input, or a source name */
    uint32_t codeSize;      /* bytes of one code area (at least 0x800) */
    uint32_t dsSize;        /* data-stack bytes of every task (at least 0x80) */
    uint32_t rsSize;        /* return-stack bytes, the largest machine-stack image (at least 0x80) */
    uint32_t options;       /* bits 0-4 debug flags; 0x100 no cache read; 0x200 no cache write */
    void *debCon;           /* debugger console record, 0 the default */
} jovCfg;

/* The engine state record: 60 words. */
typedef struct fthGlobTy {
    void *ioRd, *conRd, *conWr;
    intptr_t firstIn;
    uint32_t codeSize, dsSize, rsSize, options;
    void *debCon;
    struct tskCTy *mainTask, *currTask;
    uint32_t sched[4];
    uint32_t sp;            /* saved EBX */
    uint32_t fp;            /* saved EBP */
    uint32_t thunkSp;
    /* input-source block */
    uint32_t inFile, inTokCache, inLex;
    char *inLineBuf;
    char *inBuf;
    int32_t inLen, inPos, inLine;
    uint32_t inFlags;
    uint32_t inChain;
    uint32_t compileHook;
    uint32_t currObj;
    uint32_t excType, excValue, excExtra, errArg;
    uint32_t chunkHead, chunkLow, chunkHigh, chunkBase;
    uint32_t here, hereCommit, fence, found, latest, wordEnd;
    struct fthVocTy *current;
    uint32_t param, chunkCount;
    int32_t lastErr, state;
    uint32_t flags, base, w52, column, w54, w55;
    uint32_t redef, colonDef;
    int32_t refillLeft, lowWater;
    uint32_t compiler;
} fthGlobTy;

/* A dictionary entry; the name is padded with NULs to a multiple of 4. */
typedef struct fthDicEntry {
    struct fthDicEntry *link;   /* previous entry of the vocabulary, 0 ends */
    uint32_t code;              /* execution token */
    uint32_t nameW;             /* length | kind << 16 | flags << 24 */
    char name[4];
} fthDicEntry;

/* A vocabulary record. */
typedef struct fthVocTy {
    fthDicEntry *entry;         /* the vocabulary's own entry */
    fthDicEntry *latest;        /* newest entry of its chain, 0 empty */
    struct fthVocTy *next;      /* next vocabulary of the list of all */
} fthVocTy;

/* A script task; a handle points here, one header word lies in front. */
typedef struct tskCTy {
    struct tskCTy *next, *prev;
    void *que;
    uint8_t *stkBlk;
    uint32_t dsTop;
    uint32_t tryFrame;
    struct tskCTy *owner;
    fthDicEntry *nameEntry;
    uint32_t func;
    uint32_t flags;
    uint32_t runBase;
    uint32_t imgLen;
    uint32_t imgBase;
    void *objs, *tmps;
    uint32_t start;
    uint32_t args[8];
    uint32_t runCode;
    uint32_t savedSp, savedFp, savedRs;
    uint8_t nest, prio, countdown, reserved;
} tskCTy;

typedef struct tskObjTy {
    uint32_t header;            /* the task class's type word */
    tskCTy body;
} tskObjTy;

#define JOV_OFF(T, f, o) static_assert(offsetof(T, f) == (o), #T "." #f)
static_assert(sizeof(jovCfg) == 36, "jovCfg");
JOV_OFF(jovCfg, codeSize, 16); JOV_OFF(jovCfg, options, 28); JOV_OFF(jovCfg, debCon, 32);
static_assert(sizeof(fthGlobTy) == FG_SIZE && FG_SIZE == 60 * 4, "fth_glob");
JOV_OFF(fthGlobTy, codeSize, FG_CODE_SIZE); JOV_OFF(fthGlobTy, mainTask, FG_MAIN_TASK);
JOV_OFF(fthGlobTy, currTask, FG_CURR_TASK); JOV_OFF(fthGlobTy, sched, FG_SCHED);
JOV_OFF(fthGlobTy, sp, FG_SP); JOV_OFF(fthGlobTy, fp, FG_FP); JOV_OFF(fthGlobTy, thunkSp, FG_THUNK_SP);
JOV_OFF(fthGlobTy, inFile, FG_IN_FILE); JOV_OFF(fthGlobTy, inLineBuf, FG_IN_LINEBUF);
JOV_OFF(fthGlobTy, inBuf, FG_IN_BUF); JOV_OFF(fthGlobTy, inLen, FG_IN_LEN);
JOV_OFF(fthGlobTy, inPos, FG_IN_POS); JOV_OFF(fthGlobTy, inLine, FG_IN_LINE);
JOV_OFF(fthGlobTy, inFlags, FG_IN_FLAGS); JOV_OFF(fthGlobTy, inChain, FG_IN_CHAIN);
JOV_OFF(fthGlobTy, compileHook, FG_COMP_HOOK); JOV_OFF(fthGlobTy, excType, FG_EXC_TYPE);
JOV_OFF(fthGlobTy, errArg, FG_ERR_ARG); JOV_OFF(fthGlobTy, chunkHead, FG_CHUNK_HEAD);
JOV_OFF(fthGlobTy, chunkBase, FG_CHUNK_BASE); JOV_OFF(fthGlobTy, here, FG_HERE);
JOV_OFF(fthGlobTy, hereCommit, FG_HERE_COMMIT); JOV_OFF(fthGlobTy, fence, FG_FENCE);
JOV_OFF(fthGlobTy, found, FG_FOUND); JOV_OFF(fthGlobTy, latest, FG_LATEST);
JOV_OFF(fthGlobTy, wordEnd, FG_WORD_END); JOV_OFF(fthGlobTy, current, FG_CURRENT);
JOV_OFF(fthGlobTy, param, FG_PARAM); JOV_OFF(fthGlobTy, chunkCount, FG_CHUNK_COUNT);
JOV_OFF(fthGlobTy, lastErr, FG_LAST_ERR); JOV_OFF(fthGlobTy, state, FG_STATE);
JOV_OFF(fthGlobTy, flags, FG_FLAGS); JOV_OFF(fthGlobTy, base, FG_BASE);
JOV_OFF(fthGlobTy, column, FG_COLUMN); JOV_OFF(fthGlobTy, redef, FG_REDEF);
JOV_OFF(fthGlobTy, colonDef, FG_COLON_DEF); JOV_OFF(fthGlobTy, refillLeft, FG_REFILL_LEFT);
JOV_OFF(fthGlobTy, lowWater, FG_LOW_WATER); JOV_OFF(fthGlobTy, compiler, FG_COMPILER);
static_assert(sizeof(fthDicEntry) == 16, "fthDicEntry");
JOV_OFF(fthDicEntry, code, DE_CODE); JOV_OFF(fthDicEntry, nameW, DE_NAMEW); JOV_OFF(fthDicEntry, name, DE_NAME);
static_assert(sizeof(fthVocTy) == 12, "fthVocTy");
static_assert(sizeof(tskCTy) == TSK_BODY_SIZE && sizeof(tskObjTy) == 120, "tskCTy");
JOV_OFF(tskCTy, stkBlk, TSK_STK_BLK); JOV_OFF(tskCTy, dsTop, TSK_DS_TOP); JOV_OFF(tskCTy, tryFrame, TSK_TRY);
JOV_OFF(tskCTy, owner, TSK_OWNER); JOV_OFF(tskCTy, func, TSK_FUNC); JOV_OFF(tskCTy, flags, TSK_FLAGS);
JOV_OFF(tskCTy, runBase, TSK_RUN_BASE); JOV_OFF(tskCTy, imgLen, TSK_IMG_LEN); JOV_OFF(tskCTy, imgBase, TSK_IMG_BASE);
JOV_OFF(tskCTy, objs, TSK_OBJS); JOV_OFF(tskCTy, tmps, TSK_TMPS); JOV_OFF(tskCTy, start, TSK_START);
JOV_OFF(tskCTy, args, TSK_ARGS); JOV_OFF(tskCTy, runCode, TSK_RUN_CODE); JOV_OFF(tskCTy, savedSp, TSK_SAVED_SP);
JOV_OFF(tskCTy, savedFp, TSK_SAVED_FP); JOV_OFF(tskCTy, savedRs, TSK_SAVED_RS); JOV_OFF(tskCTy, nest, TSK_NEST);
JOV_OFF(tskCTy, prio, TSK_PRIO); JOV_OFF(tskCTy, countdown, TSK_COUNT);
#undef JOV_OFF

/* The compiler's switches that #pragma sets: twenty words, pushed and popped as one. */
typedef struct jovPragmaTy {
    int32_t darrIncr;       /* dynamic-array growth increment */
    uint32_t engFlags;      /* engine flag bits 0xc01f kept by debug, chk_index and chk_addr */
    int32_t debug;
    int32_t chkIndex;
    int32_t chkAddr;
    int32_t chkUsed;        /* report unused variables at the end of a function */
    int32_t chkRet;
    int32_t chkHasVal;      /* report variables without value */
    int32_t chkRedef;
    int32_t canRedef;
    int32_t jvxIn;          /* read token caches */
    int32_t jvxOut;         /* write token caches */
    int32_t autoNew;
    int32_t prPcode;        /* list the generated code in the error printer */
    int32_t prCls;
    int32_t w15;
    int32_t prLex;
    int32_t prTask;
    int32_t externC;
    int32_t lang;           /* 1 C declaration syntax, 0 jov */
} jovPragmaTy;
static_assert(sizeof(jovPragmaTy) == 20 * 4 && offsetof(jovPragmaTy, prPcode) == 13 * 4
              && offsetof(jovPragmaTy, lang) == 19 * 4, "jovPragmaTy");
extern jovPragmaTy jov_pragma;

/* Modes of the script system that the diagnostics read. */
extern int32_t jov_dlg_mode;    /* non-zero in dialog mode: the error exit waits for no key */
extern int32_t jov_top_level;   /* 1 while a text's top level is being compiled */

/* Services of the script run time that the engine calls; the run time fills these in
   when it starts. A NULL slot gives the behaviour noted. */
typedef struct fthRtTy {
    int (*refill)(void);                        /* more input: new count, 0 end, < 0 failure (NULL: end) */
    uint32_t (*forwFind)(const uint32_t *name); /* code of a registered placeholder, or 0 (NULL: none) */
    void (*forwAdd)(fthDicEntry *entry);        /* registers a new placeholder (NULL: nothing) */
    int (*compileHook)(uint32_t *token);        /* compiler offered a word in compile state: 1 taken */
    uint32_t (*excTypeChk)(void);               /* substitutes the default exception type; 8 when the
                                                   thrown type carries one more cell, else 0 (NULL: 0) */
    void (*excUncaught)(uint32_t type, uint32_t value); /* report of an uncaught error; may not return */
    uint32_t (*hasType)(uint32_t x);            /* type descriptor of a handle, or 0 (NULL: none) */
    void (*tmpFreeAll)(void);                   /* frees the returning function's temporaries */
    struct tskCTy *(*tskCreate)(const char *name);   /* a new task named by name or 0 (NULL: 0) */
    struct tskCTy *(*tskSet)(struct tskCTy *task);   /* makes the task current, saving and loading the
                                                        task registers (NULL: nothing) */
    /* Switches from the current task, whose image is saved, to a task, 0 (a fresh temporary
       task given code) or -1 (the scheduler's choice); leaves the new task's registers in
       the state record. NULL: the switching words do nothing. */
    struct tskCTy *(*tskSwitch)(struct tskCTy *target, uint32_t code);
    uint32_t (*tskSchedFirst)(uint32_t level);  /* first due task of a pass; 0 or -2 none (NULL: 0) */
    uint32_t (*tskInfo)(struct tskCTy *task);   /* the information record of a task (NULL: 0) */
    /* The counted name on top of the data stack (left there) as an argument or local of the
       function being compiled: its cell index from the locals frame, or -1 (NULL: -1). */
    int32_t (*locFind)(void);
} fthRtTy;
static_assert(offsetof(fthRtTy, excTypeChk) == RT_EXC_TYPE_CHK && offsetof(fthRtTy, excUncaught) == RT_EXC_UNCAUGHT
              && offsetof(fthRtTy, tmpFreeAll) == RT_TMP_FREE_ALL && offsetof(fthRtTy, refill) == RT_REFILL
              && offsetof(fthRtTy, tskCreate) == RT_TSK_CREATE && offsetof(fthRtTy, tskSet) == RT_TSK_SET
              && offsetof(fthRtTy, tskSwitch) == RT_TSK_SWITCH && offsetof(fthRtTy, tskSchedFirst) == RT_TSK_SCHED
              && offsetof(fthRtTy, tskInfo) == RT_TSK_INFO
              && offsetof(fthRtTy, locFind) == RT_LOC_FIND, "fth_rt");

extern fthRtTy fth_rt;
extern fthGlobTy fth_glob;
extern fthVocTy fth_voc_root, fth_voc_system;
extern fthVocTy *fth_voc_head;                 /* list of all vocabularies */
extern fthVocTy *fth_order[8];                 /* search order, slot 0 first */
/* Character tables: upper case; bytes 8-31 as blanks; digit values (0xFE point, 0xFD sign, 0xFF none). */
typedef struct fthCharTbl {
    uint8_t t[256];
} fthCharTbl;
extern const fthCharTbl fth_upper_tbl, fth_blank_tbl, fth_digit_tbl;

/* Inline templates: code of a word and the length of its copied body. */
typedef struct fthTplTy {
    uint32_t code;
    uint32_t len;
} fthTplTy;
extern const fthTplTy fth_tpl_tbl[];
extern const uint32_t fth_tpl_count;

/* Extern-C call thunks: 11 groups of 7 (no result, 32-bit, 64-bit, float, double; then a
   copy of group 6; then the same five with a host object first). Entry k < 6 moves a fixed
   number of cells, entry 6 takes the count from the data stack. */
#define FTH_CCALL_GROUPS 11
#define FTH_CCALL_COUNT  77
extern const uint32_t fth_ccall_tbl[FTH_CCALL_COUNT];

/* The code fragments the compiler's emitter copies: 0 pop a count and a saved data-stack
   pointer and compute the cells between; 1 pop EAX; 2 push EAX; 3 drop; 4 test EAX. */
#define FTH_CODE_TPL_COUNT 5
extern const fthTplTy fth_code_tpl_tbl[FTH_CODE_TPL_COUNT];

#ifdef __cplusplus
}
#endif

#endif /* __ASSEMBLER__ */
#endif
