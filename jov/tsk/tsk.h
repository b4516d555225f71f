/* Script tasks: the task records with their stack blocks, the ready, schedule and
   free-task queues, task stacks, and running and switching tasks. Tasks are
   cooperative and run on the caller's thread. */
#ifndef JOV_TSK_H
#define JOV_TSK_H

#include "runtime/orvex.h"

struct tskCTy;
struct fthDicEntry;

ORVEX_BEGIN_DECLS

/* A queue or a task stack: tasks linked through their next and previous words. */
typedef struct jovTskQueTy {
    struct tskCTy *head;
    struct tskCTy *tail;
} jovTskQueTy;

extern jovTskQueTy jov_tsk_ready_hd;            /* new and aborted tasks */
extern jovTskQueTy jov_tsk_sched_hd;            /* tasks of the scheduler passes */

/* A NULL task argument stands for the main task where noted. */
struct tskCTy *jovTskCreate(const char *name);  /* name or NULL; NULL when out of memory */
struct tskCTy *jovTskNew(void);                 /* named "_tsk_%010d" by a counter */
struct tskCTy *jovTskCpy(struct tskCTy *dst, struct tskCTy *src);
int jovTskClose(struct tskCTy *task);           /* NULL does nothing; 0 */
struct tskCTy *jovTskSet(struct tskCTy *task);  /* NULL: main; the previous current task */
void jovTskSetCurr(struct tskCTy *task);        /* NULL: main; loads without saving */
struct tskCTy *jovTskCurr(void);
struct tskCTy *jovTskCurrOwner(void);
int jovTskCurrSuspended(void);
int jovTskSuspended(struct tskCTy *task);
int jovTskAlive(struct tskCTy *task);
struct tskCTy *jovTskToEnd(struct tskCTy *task); /* NULL: main; to the end of the ready queue */
void jovTskToStartA(struct tskCTy *task, uint32_t code, int count, const uint32_t *words);
void jovTskToStart(struct tskCTy *task, uint32_t code, int count, ...);
void jovTskToStartChkA(struct tskCTy *task, uint32_t code, int count, const uint32_t *words);
void jovTskToStartChk(struct tskCTy *task, uint32_t code, int count, ...);
struct tskCTy *jovTskPrep(uint32_t code, int count, ...);
int jovTskExec(struct tskCTy *task);            /* NULL: main; 0, or an engine error code */
int jovTskFncExecA(struct tskCTy *task, uint32_t code, int count, const uint32_t *words);
int jovTskFncExec(struct tskCTy *task, uint32_t code, int count, ...);
int jovTskFncExecChkA(struct tskCTy *task, uint32_t code, int count, const uint32_t *words);
int jovTskFncExecChk(struct tskCTy *task, uint32_t code, int count, ...);
int jovFncCall(uint32_t code, int count, ...);  /* the engine's last result */
void jovTskAbort(struct tskCTy *task);
void jovTskPush(jovTskQueTy *stk, struct tskCTy *task);
struct tskCTy *jovTskPop(jovTskQueTy *stk);
void jovTskPopTo(jovTskQueTy *stk, jovTskQueTy *que);
void jovTskPopToSched(jovTskQueTy *stk);
void jovTskPopToReady(jovTskQueTy *stk);

ORVEX_END_DECLS

#ifdef __cplusplus
extern "C" {
#endif

/* Services of the rest of the run time that tasks use; the run time fills them in when
   it starts. A NULL slot gives the behaviour noted. */
typedef struct jovTskRtTy {
    uint32_t typeWord;                          /* header word of every task record */
    void (*memFreeAll)(struct tskCTy *task);    /* frees the task's owned objects (NULL: nothing) */
    /* a free name entry of the kind whose room holds the name, renamed; NULL none (NULL: none) */
    struct fthDicEntry *(*dicEntryReuse)(const char *name, int len, uint32_t kindWord);
    void (*dicEntryFree)(struct fthDicEntry *entry); /* takes an entry out of its vocabulary (NULL: nothing) */
    uint32_t (*schedNext)(void);                /* next task of the pass; 0 or -2 none (NULL: 0) */
    void (*fatal)(int code);                    /* the run time's fatal error; does not return
                                                   (NULL: the engine's raise) */
} jovTskRtTy;
extern jovTskRtTy jov_tsk_rt;

/* Not exported. */
struct tskCTy *jovTskGetFree(void);
void jovTskToFree(struct tskCTy *task);
struct tskCTy *jovTskSwitch(struct tskCTy *target, uint32_t code);
void jovTskQueInit(void);                       /* empties the queues, hands the engine its task services */
void jovTskQueClose(jovTskQueTy *que);          /* closes and frees every task of a queue */
void jovTskExit(void);                          /* closes and frees every task */
extern jovTskQueTy jov_tsk_free_hd;

#ifdef __cplusplus
}
#endif

#endif
