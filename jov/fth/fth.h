/* The Forth engine of the script language: entries from C, dictionary headers, the
   word compiler, the data stack seen from C and the code areas. */
#ifndef FTH_H
#define FTH_H

#include "runtime/orvex.h"
#include <setjmp.h>

ORVEX_BEGIN_DECLS

struct fthDicEntry;
struct fthVocTy;
struct tskCTy;

/* Entries: each returns the last error (0 done, 1 the task suspended, negative an error). */
int fthInterpret(const char *text);             /* outer interpreter over text; -1: the current input */
int fthTskRun(uint32_t code);                   /* runs code in the current task; -1 nothing to run */
int fthEvaluate(const char *text);              /* re-entrant: words executed or compiled by STATE */
int fthExecute(uint32_t xt);                    /* pushes xt and executes it */
uint32_t fthExecCode(uint32_t code);            /* calls code with the engine registers; its EAX */
int fthModeSet(int off);                        /* 0 sets no-swap mode, other clears it; 1 when it was off */
void fthReset(void);                            /* after an error: empty stack, STATE 0, HERE committed */

/* Tasks seen from C. */
void fthTskArgs(int n);                         /* moves n pushed cells onto the current task's stack */
void fthTskDone(void);                          /* the current task's run is over */
/* Suspends the current task from C code running below engine code; returns (the last
   error) when the task is resumed, or -1 at once when no engine code runs. */
int fthTskSuspendC(void);
void fthTskAbortC(void);                        /* aborts the current task and leaves the running entry */
void fthThrowC(uint32_t type, uint32_t value);  /* script throw from C; type -1 rethrows */

/* Dictionary. */
void fthVocFirst(struct fthVocTy *voc);         /* moves a vocabulary to the front of the search order */
struct fthDicEntry *fthFind(void);              /* counted name on the stack -> xt flag, or name 0 */
int fthHeaderCreate(const char *name, uint32_t kindWord, uint32_t value, uint32_t w4, uint32_t w5);
struct fthDicEntry *fthHeaderNew(const char *name, uint32_t kindWord); /* bare header, not committed */
struct fthDicEntry *fthHeaderIn(uint32_t kindWord);  /* bare header named by the next input word */
void fthReveal(void);                           /* commits the last header and HERE */
struct fthDicEntry *fthDefBeg(const char *name); /* starts a colon definition: STATE -1 */
void fthDefEnd(void);                           /* ends it with the jump to the function exit */
uint32_t fthForwNew(const uint32_t *name);      /* forward placeholder for a counted name; its code */
uint32_t fthTick(void);                         /* xt of the next input word (placeholder if unknown) */
uint32_t fthHereAlign(void);                    /* aligns HERE to 4 and returns it */
uint32_t fthBodyOf(uint32_t xt);                /* inline data of a call-headed word; raises -104 */
/* Code of a variable word after fthHeaderNew/fthHeaderIn: the call of the variable
   routine, committed; returns the address of its cell, which the caller emits (then
   fthReveal). 0 when the code area cannot grow outside an entry. */
uint32_t fthVarBody(void);

/* Word compiler and readers. */
void fthCompile(uint32_t xt);                   /* inline template or near call at HERE */
void fthLiteral(uint32_t value);                /* compiled literal, or pushed while interpreting */
int fthNumber(void);                            /* counted string on the stack -> value -1, or string 0 */
uint32_t fthWord(void);                         /* delimiter cell on the stack -> next scanner token */
void fthStkChk(void);                           /* raises -253 / -254, else ensures code room */

/* The data stack seen from C (the saved data-stack pointer). */
void fthPush(uint32_t x);
uint32_t fthPop(void);
uint32_t fthTop(void);
void fthDup(void);
void fthDrop(void);
void fthSwap(void);
void fthRot(void);
void fthRevRot(void);
void fthPick(void);
void fthDropN(void);
void fthStore(void);
void fthNot(void);
uint32_t fthStkGet(void);
void fthStkSet(uint32_t p);
uint32_t fthStkTop(void);
void fthStkReset(void);
void fthStkPush(void);
void fthExecTop(void);

/* Jump contexts for errors: a C context and the engine's entry state when it was set,
   so that a long jump out of running engine code leaves the engine as the entries in
   between would have left it. Setting one:
       fthTrapSave(&t); if (setjmp(t.jb) == 0) { ...; } else { ...the error code came... }
   Jumping to it: fthTrapUnwind(&t); longjmp(t.jb, code); from deeper on the same stack. */
typedef struct fthTrapTy {
    jmp_buf jb;
    uint32_t sp;                                /* machine stack of the setter */
    uint32_t mark, leave, flags, thunkSp, fp;   /* entry state and the locals frame */
    struct tskCTy *task;                        /* current task, its run base and try frame */
    uint32_t runBase, tryFrame;
} fthTrapTy;
void fthTrapSave(fthTrapTy *t);
void fthTrapUnwind(const fthTrapTy *t);
extern fthTrapTy *fth_err_jmp;                  /* the engine's trap, set around a compile-and-run */

/* Code areas. */
int jovCodeAreaInit(void);
int jovCodeAreaGrow(void);
int jovCodeRoom(uint32_t n);                    /* 0, or -108 when the area cannot grow */

ORVEX_END_DECLS

#ifdef __cplusplus
extern "C" {
#endif
/* Raises an engine error from C: inside an entry it does not return; outside one it
   records the code and argument and returns. */
void fthRaiseC(int code, uint32_t arg);
#ifdef __cplusplus
}
#endif

#endif
