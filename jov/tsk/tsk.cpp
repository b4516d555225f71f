/* Script tasks: records, queues and stacks, preparing and running tasks, aborting and
   closing them, and the switch that the engine's task words ask for. */
#include "jov/tsk/tsk.h"
#include "jov/fth/fth.h"
#include "jov/jov_internal.h"
#include "runtime/mem/mem.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

extern "C" {
// Manages script task records: each one owns a single block holding its data and return stacks,
// and sits on a doubly linked queue (ready, scheduled or free) through its que, next and prev
// fields. A task is prepared with a start code and up to eight argument words, then run, aborted,
// recycled or closed. jovTskSet swaps the engine's sp, fp and thunkSp between the outgoing and
// incoming task, and jovTskSwitch also moves the data-stack cells across. Closing a task flagged
// TSK_F_CREATED parks it on the free queue for jovTskGetFree instead of releasing it.
// jovTskQueInit must run before any task is created, and jovTskExit releases everything.
jovTskQueTy jov_tsk_ready_hd, jov_tsk_sched_hd, jov_tsk_free_hd;
jovTskRtTy jov_tsk_rt;
}

static uint32_t s_nameCount;                    /* the task-name counter of jovTskNew */

#define MAIN (fth_glob.mainTask)
#define CURR (fth_glob.currTask)
#define TSK_MAX_ARGS 8

// The body follows the one-word header in tskObjTy, so stepping back one uint32_t from the body
// gives the allocation that _memFree must receive.
static tskObjTy *objOf(tskCTy *t) { return (tskObjTy *)((uint32_t *)t - 1); }

static void fail(int code)
{
    // The optional fatal hook sees the code before the engine raise, so a host can report or stop
    // first.
    if (jov_tsk_rt.fatal)
        jov_tsk_rt.fatal(code);
    fthRaiseC(code, 0);                         /* inside engine code it does not return */
}

/* ---------------------------------------------------------------- queues */

static void unlink(tskCTy *t)
{
    // A task with no queue is left alone, so callers may unlink unconditionally.
    jovTskQueTy *q = (jovTskQueTy *)t->que;
    if (!q)
        return;
    if (t->prev)
        t->prev->next = t->next;
    else
        q->head = t->next;
    if (t->next)
        t->next->prev = t->prev;
    else
        q->tail = t->prev;
    if (!q->head)
        q->tail = nullptr;
    // Cleared links let a later append or pushHead start from a detached node.
    t->next = t->prev = nullptr;
    t->que = nullptr;
}

static void append(jovTskQueTy *q, tskCTy *t)
{
    // Does not unlink first; a task still on another queue must be unlinked by the caller, or that
    // queue keeps pointing at it.
    t->next = nullptr;
    t->prev = q->tail;
    if (q->tail)
        q->tail->next = t;
    else
        q->head = t;
    q->tail = t;
    t->que = q;
}

// Puts the task at the head, which the task-stack functions treat as the top.
static void pushHead(jovTskQueTy *q, tskCTy *t)
{
    t->prev = nullptr;
    t->next = q->head;
    if (q->head)
        q->head->prev = t;
    else
        q->tail = t;
    q->head = t;
    t->que = q;
}

static void freeObjects(tskCTy *t)
{
    if (jov_tsk_rt.memFreeAll)
        jov_tsk_rt.memFreeAll(t);
}

// For example -3 becomes 0 and 12 becomes 8, the size of args.
static int clampCount(int count) { return count < 0 ? 0 : count > TSK_MAX_ARGS ? TSK_MAX_ARGS : count; }

/* ---------------------------------------------------------------- records */

tskCTy *jovTskCreate(const char *name)
{
    tskObjTy *o = (tskObjTy *)_memAllocClr(sizeof(tskObjTy));
    uint32_t blkSize = fth_glob.dsSize + fth_glob.rsSize + 8;
    // The stack block is only tried once the record exists; either failure frees what was made and
    // raises -2.
    uint8_t *blk = o ? (uint8_t *)_memAlloc(blkSize) : nullptr;
    if (!blk) {
        if (o)
            _memFree(o);
        fail(-2);
        return nullptr;
    }
    o->header = jov_tsk_rt.typeWord;
    tskCTy *t = &o->body;
    t->stkBlk = blk;
    // Both stacks grow down from the end of the block, so an empty data stack has savedSp equal to
    // dsTop.
    t->dsTop = t->savedSp = (uint32_t)(blk + fth_glob.dsSize + fth_glob.rsSize);
    if (name) {
        uint32_t kind = FTH_KIND(0x23);
        // A reused entry is relinked into the current word list by hand and has its stored
        // constant patched to this task. Otherwise a new header is made if there is code room for
        // the name plus 256 bytes. If both fail, nameEntry stays null.
        fthDicEntry *e = jov_tsk_rt.dicEntryReuse ? jov_tsk_rt.dicEntryReuse(name, -1, kind) : nullptr;
        if (e) {
            e->link = fth_glob.current->latest;
            fth_glob.current->latest = e;
            *(uint32_t *)(e->code + 5) = (uint32_t)t;  /* the constant after its call */
        } else if (jovCodeRoom((uint32_t)strlen(name) + 256) == 0 &&
                   fthHeaderCreate(name, kind, (uint32_t)t, jov_tsk_rt.typeWord, 0) == 0) {
            e = (fthDicEntry *)fth_glob.latest;
        }
        t->nameEntry = e;
    }
    // New records start at the tail of the ready queue and count as created, so closing them later
    // recycles them.
    append(&jov_tsk_ready_hd, t);
    t->flags |= TSK_F_CREATED;
    return t;
}

tskCTy *jovTskNew(void)
{
    char name[32];
    // The counter is zero-padded to ten digits, e.g. 7 gives "_tsk_0000000007".
    snprintf(name, sizeof name, "_tsk_%010u", s_nameCount);
    tskCTy *t = jovTskCreate(name);
    // The counter advances even when creation failed, so names never repeat.
    s_nameCount++;
    return t;
}

tskCTy *jovTskCpy(tskCTy *dst, tskCTy *src)
{
    if (!dst || !src || dst == src)
        return dst;
    // The current task's live stack pointer is in fth_glob.sp; its savedSp may be stale.
    uint32_t srcSp = src == CURR ? fth_glob.sp : src->savedSp;
    memcpy(dst->stkBlk, src->stkBlk, fth_glob.dsSize + fth_glob.rsSize + 8);
    dst->owner = src->owner;
    dst->func = src->func;
    dst->runCode = src->runCode;
    dst->start = src->start;
    dst->flags = src->flags;
    dst->runBase = src->runBase;
    dst->imgLen = src->imgLen;
    dst->imgBase = src->imgBase;
    memcpy(dst->args, src->args, sizeof dst->args);
    dst->savedFp = src->savedFp;
    // Keeps the same depth under dst's own top: with src dsTop 0x1000 and sp 0xFF0 (four cells), a
    // dst dsTop of 0x2000 gives 0x1FF0. Queue links, name, block pointers and savedRs stay dst's
    // own.
    dst->savedSp = dst->dsTop - (src->dsTop - srcSp);
    return dst;
}

int jovTskClose(tskCTy *t)
{
    if (!t)
        return 0;
    freeObjects(t);
    // A current task other than main hands the registers back to main before it is removed.
    if (t == CURR && t != MAIN)
        jovTskSet(MAIN);
    unlink(t);
    // Created records keep their block and name and wait on the free queue; only the others are
    // really released.
    if (t->flags & TSK_F_CREATED) {
        append(&jov_tsk_free_hd, t);
        return 0;
    }
    if (t != MAIN && t->nameEntry && jov_tsk_rt.dicEntryFree)
        jov_tsk_rt.dicEntryFree(t->nameEntry);
    if (t == MAIN)
        MAIN = nullptr;
    if (t == CURR)
        CURR = nullptr;
    _memFree(t->stkBlk);
    _memFree(objOf(t));
    return 0;
}

tskCTy *jovTskGetFree(void)
{
    // Reuses the head of the free queue, or makes a new named task when it is empty.
    tskCTy *t = jov_tsk_free_hd.head;
    if (!t)
        return jovTskNew();
    unlink(t);
    append(&jov_tsk_ready_hd, t);
    t->tryFrame = 0;
    t->func = 0;
    t->owner = nullptr;
    t->start = 0;
    t->runCode = 0;
    t->savedFp = 0;
    t->objs = t->tmps = nullptr;
    t->imgLen = 0;
    // An empty data stack; flags keep only TSK_F_CREATED, which drops TMP, terminated and any
    // argument count.
    t->savedSp = t->dsTop;
    t->flags = TSK_F_CREATED;
    return t;
}

void jovTskToFree(tskCTy *t)
{
    // Main never goes to the free queue, and a task already there is not appended twice.
    if (!t || t == MAIN || t->que == &jov_tsk_free_hd)
        return;
    unlink(t);
    append(&jov_tsk_free_hd, t);
    if (t == CURR)
        jovTskSet(MAIN);
}

/* ---------------------------------------------------------------- current task */

static void saveRegs(tskCTy *t)
{
    t->savedSp = fth_glob.sp;
    t->savedFp = fth_glob.fp;
    t->savedRs = fth_glob.thunkSp;
}

static void loadRegs(tskCTy *t)
{
    // Loads without saving the outgoing task, so jovTskSetCurr discards the old current task's
    // registers.
    fth_glob.sp = t->savedSp;
    fth_glob.fp = t->savedFp;
    fth_glob.thunkSp = t->savedRs;
    CURR = t;
}

tskCTy *jovTskSet(tskCTy *t)
{
    // A null request means main; the previous current task is returned, and nothing changes if it
    // is already current.
    if (!t)
        t = MAIN;
    tskCTy *prev = CURR;
    if (!t || t == prev)
        return prev;
    if (prev)
        saveRegs(prev);
    loadRegs(t);
    return prev;
}

void jovTskSetCurr(tskCTy *t)
{
    if (!t)
        t = MAIN;
    if (t)
        loadRegs(t);
}

tskCTy *jovTskCurr(void) { return CURR; }
tskCTy *jovTskCurrOwner(void) { return CURR ? CURR->owner : nullptr; }
// A task counts as suspended while imgLen is nonzero.
int jovTskCurrSuspended(void) { return CURR && CURR->imgLen != 0; }
int jovTskSuspended(tskCTy *t) { return t && t->imgLen != 0; }
int jovTskAlive(tskCTy *t) { return t && !(t->flags & TSK_F_TERMINATED); }

tskCTy *jovTskToEnd(tskCTy *t)
{
    if (!t)
        t = MAIN;
    if (!t)
        return nullptr;
    // Moves the task from whatever queue it is on to the tail of the ready queue.
    unlink(t);
    append(&jov_tsk_ready_hd, t);
    return t;
}

/* ---------------------------------------------------------------- preparing */

static const uint32_t kKeepFlags = 0xBBFFFF00;  /* all but the count, suspended and terminated */

void jovTskToStartA(tskCTy *t, uint32_t code, int count, const uint32_t *words)
{
    if (!t)
        t = MAIN;
    count = clampCount(count);
    t->start = code;
    for (int i = 0; i < count; i++)
        t->args[i] = words[i];
    t->imgLen = 0;
    // Clears the old count, suspended and terminated bits, and imgLen is zeroed, so any saved
    // image is dropped and the next run starts fresh with args[0..count-1].
    t->flags = (t->flags & kKeepFlags) | (uint32_t)count | TSK_F_TO_START;
}

void jovTskToStartChkA(tskCTy *t, uint32_t code, int count, const uint32_t *words)
{
    if (!t)
        t = MAIN;
    count = clampCount(count);
    // With the same code, count and words nothing is reset, so a suspended task carries on where
    // it was.
    bool differs = (t->flags & TSK_F_NARGS) != (uint32_t)count || t->start != code;
    for (int i = 0; i < count; i++)
        if (t->args[i] != words[i]) {
            t->args[i] = words[i];
            differs = true;
        }
    if (!differs)
        return;
    t->start = code;
    t->imgLen = 0;
    t->flags = (t->flags & kKeepFlags) | (uint32_t)count | TSK_F_TO_START;
}

/* Collects count variadic words (at most 8). */
static int takeWords(int count, va_list ap, uint32_t *words)
{
    // Variadic words past the eighth are never read; each must be passed as a 32-bit value.
    count = clampCount(count);
    for (int i = 0; i < count; i++)
        words[i] = va_arg(ap, uint32_t);
    return count;
}

void jovTskToStart(tskCTy *t, uint32_t code, int count, ...)
{
    uint32_t w[TSK_MAX_ARGS];
    va_list ap;
    va_start(ap, count);
    count = takeWords(count, ap, w);
    va_end(ap);
    jovTskToStartA(t, code, count, w);
}

void jovTskToStartChk(tskCTy *t, uint32_t code, int count, ...)
{
    uint32_t w[TSK_MAX_ARGS];
    va_list ap;
    va_start(ap, count);
    count = takeWords(count, ap, w);
    va_end(ap);
    jovTskToStartChkA(t, code, count, w);
}

tskCTy *jovTskPrep(uint32_t code, int count, ...)
{
    uint32_t w[TSK_MAX_ARGS];
    va_list ap;
    va_start(ap, count);
    count = takeWords(count, ap, w);
    va_end(ap);
    tskCTy *t = jovTskGetFree();
    if (!t)
        return nullptr;
    // TMP makes jovTskExec or jovTskSwitch return the task to the free queue once it finishes.
    t->flags |= TSK_F_TMP;
    jovTskToStartA(t, code, count, w);
    return t;
}

/* ---------------------------------------------------------------- running */

int jovTskExec(tskCTy *t)
{
    if (!t)
        t = MAIN;
    // With no start code and no saved image there is nothing to run, and 0 is returned.
    if (!t || (!t->start && !t->imgLen))
        return 0;
    jovTskSet(t);
    if (t->flags & TSK_F_TO_START) {
        int n = (int)(t->flags & TSK_F_NARGS);
        // Arguments are pushed last first, so args[0] ends on top.
        for (int i = n - 1; i >= 0; i--)
            fthPush(t->args[i]);
        fthTskArgs(n);
        t->flags &= ~TSK_F_TO_START;
    }
    // runCode records what was started, so a start code replaced during the run is kept below.
    t->runCode = t->start;
    int r = fthTskRun(t->start);
    // Results 1 and 2 leave the task in place unless an abort was requested; other nonzero results
    // are passed back with no cleanup.
    if ((r == 1 || r == 2) && !(t->flags & TSK_F_ABORT))
        return 0;
    if (r != 0 && r != 1 && r != 2)
        return r;
    if (t->start == t->runCode)
        t->start = 0;
    t->runCode = 0;
    // Main is never marked terminated.
    if (t != MAIN) {
        t->flags |= TSK_F_TERMINATED;
        freeObjects(t);
    }
    if (t->flags & TSK_F_TMP)
        jovTskToFree(t);
    t->imgLen = 0;
    t->flags &= ~TSK_F_ABORT;
    return 0;
}

int jovTskFncExecA(tskCTy *t, uint32_t code, int count, const uint32_t *words)
{
    if (!t)
        t = MAIN;
    count = clampCount(count);
    t->start = code;
    for (int i = 0; i < count; i++)
        t->args[i] = words[i];
    t->flags = (t->flags & ~TSK_F_NARGS) | (uint32_t)count;
    // Unlike jovTskToStartA the saved image is kept: a suspended task resumes, and only an idle
    // one starts afresh.
    if (!t->imgLen)
        t->flags |= TSK_F_TO_START;
    return jovTskExec(t);
}

int jovTskFncExecChkA(tskCTy *t, uint32_t code, int count, const uint32_t *words)
{
    if (!t)
        t = MAIN;
    count = clampCount(count);
    bool differs = (t->flags & TSK_F_NARGS) != (uint32_t)count || t->start != code;
    for (int i = 0; i < count; i++)
        if (t->args[i] != words[i]) {
            t->args[i] = words[i];
            differs = true;
        }
    // Nothing differs, so nothing runs and 0 is returned.
    if (!differs)
        return 0;
    t->start = code;
    t->flags = (t->flags & ~TSK_F_NARGS) | (uint32_t)count;
    if (!t->imgLen)
        t->flags |= TSK_F_TO_START;
    return jovTskExec(t);
}

int jovTskFncExec(tskCTy *t, uint32_t code, int count, ...)
{
    uint32_t w[TSK_MAX_ARGS];
    va_list ap;
    va_start(ap, count);
    count = takeWords(count, ap, w);
    va_end(ap);
    return jovTskFncExecA(t, code, count, w);
}

int jovTskFncExecChk(tskCTy *t, uint32_t code, int count, ...)
{
    uint32_t w[TSK_MAX_ARGS];
    va_list ap;
    va_start(ap, count);
    count = takeWords(count, ap, w);
    va_end(ap);
    return jovTskFncExecChkA(t, code, count, w);
}

int jovFncCall(uint32_t code, int count, ...)
{
    va_list ap;
    va_start(ap, count);
    // With count 3 the words go to sp, sp+4 and sp+8, and sp drops three cells. A negative count
    // pushes nothing, and there is no eight-word limit here.
    uint32_t *to = (uint32_t *)fth_glob.sp - (count > 0 ? count : 0);
    for (int i = 0; i < count; i++)
        to[i] = va_arg(ap, uint32_t);           /* the first word ends on top */
    va_end(ap);
    if (count > 0)
        fth_glob.sp = (uint32_t)to;
    return fthExecute(code);
}

void jovTskAbort(tskCTy *t)
{
    if (!t)
        return;
    // The current task cannot be torn down while it runs; the flag is acted on by jovTskExec or
    // jovTskSwitch.
    if (t == CURR) {
        t->flags |= TSK_F_ABORT;
        return;
    }
    if (t->que)
        unlink(t);
    t->flags &= ~TSK_F_SUSPENDED;
    append((t->flags & TSK_F_TMP) ? &jov_tsk_free_hd : &jov_tsk_ready_hd, t);
    t->runCode = 0;
    t->start = 0;
    t->flags |= TSK_F_TERMINATED;
    t->imgLen = 0;
    // Clears the scheduler slot with -2, which jovTskSwitch treats as no task.
    if (fth_glob.sched[0] == (uint32_t)t)
        fth_glob.sched[0] = (uint32_t)-2;
}

/* ---------------------------------------------------------------- task stacks */

void jovTskPush(jovTskQueTy *stk, tskCTy *t)
{
    if (!stk || !t)
        return;
    unlink(t);
    pushHead(stk, t);
}

tskCTy *jovTskPop(jovTskQueTy *stk)
{
    tskCTy *t = stk ? stk->head : nullptr;
    if (t)
        unlink(t);
    return t;
}

void jovTskPopTo(jovTskQueTy *stk, jovTskQueTy *que)
{
    // With a null destination nothing is popped, so the stack is left unchanged.
    if (tskCTy *t = que ? jovTskPop(stk) : nullptr)
        append(que, t);
}

void jovTskPopToSched(jovTskQueTy *stk) { jovTskPopTo(stk, &jov_tsk_sched_hd); }
void jovTskPopToReady(jovTskQueTy *stk) { jovTskPopTo(stk, &jov_tsk_ready_hd); }

/* ---------------------------------------------------------------- switch */

tskCTy *jovTskSwitch(tskCTy *target, uint32_t code)
{
    tskCTy *p = CURR;
    bool fromPass = false;
    // A null target gets a temporary task from the free list running code. A target of -1 asks the
    // scheduler hook, falls back to sched[1] on 0, -2 or the current task, and stays on the
    // current task if that also gives nothing.
    if (!target) {
        target = jovTskGetFree();
        if (!target)
            return p;
        target->flags |= TSK_F_TMP;
        target->start = code;
    } else if (target == (tskCTy *)-1) {
        uint32_t next = jov_tsk_rt.schedNext ? jov_tsk_rt.schedNext() : 0;
        if (next == 0 || next == (uint32_t)-2 || next == (uint32_t)p) {
            target = (tskCTy *)fth_glob.sched[1];
        } else {
            target = (tskCTy *)next;
            fromPass = true;
            if (!target->start)
                target->start = code;
        }
        if (!target || target == (tskCTy *)-2)
            target = p;
    }
    saveRegs(p);
    if (target != p) {
        /* every cell of p's data stack goes onto the target's, in the same order */
        uint32_t n = p->dsTop - p->savedSp;
        // Three cells on p move 12 bytes onto the target's stack, and p's stack becomes empty.
        target->savedSp -= n;
        memmove((void *)target->savedSp, (const void *)p->savedSp, n);
        p->savedSp = p->dsTop;
    }
    tskCTy *result = p;
    // A finished or aborted task being left has its run state cleared. A TMP one is recycled, and
    // the null result tells the caller it is gone.
    if ((p->flags & (TSK_F_TERMINATED | TSK_F_ABORT)) && p != target) {
        if (p->start == p->runCode)
            p->start = 0;
        p->runCode = 0;
        p->owner = nullptr;
        p->imgLen = 0;
        p->flags &= ~TSK_F_ABORT;
        if (p->flags & TSK_F_TMP) {
            freeObjects(p);
            if (p != MAIN && p->que != &jov_tsk_free_hd) {
                unlink(p);
                append(&jov_tsk_free_hd, p);
            }
            result = nullptr;
        }
    }
    loadRegs(target);
    // Only a task without a saved image is started: its arguments go above the moved cells with
    // args[0] on top, and its owner is sched[1] when the scheduler chose it, else the caller.
    if (!target->imgLen) {
        int n = (int)(target->flags & TSK_F_NARGS);
        for (int i = n - 1; i >= 0; i--)
            fthPush(target->args[i]);
        target->runCode = target->start;
        target->flags &= ~(TSK_F_SUSPENDED | TSK_F_TO_START);
        target->owner = fromPass ? (tskCTy *)fth_glob.sched[1] : p;
    }
    return result;
}

/* ---------------------------------------------------------------- start and end */

void jovTskQueInit(void)
{
    // Clearing the heads after tasks exist would drop them from every queue.
    jov_tsk_ready_hd = jov_tsk_sched_hd = jov_tsk_free_hd = jovTskQueTy{};
    fth_rt.tskCreate = jovTskCreate;
    fth_rt.tskSet = jovTskSet;
    fth_rt.tskSwitch = jovTskSwitch;
}

void jovTskQueClose(jovTskQueTy *q)
{
    while (tskCTy *t = q->head) {
        // Without clearing CREATED, closing a task would put it back on the free queue, and
        // emptying that queue would never end.
        t->flags &= ~TSK_F_CREATED;
        jovTskClose(t);
    }
}

void jovTskExit(void)
{
    if (tskCTy *m = MAIN) {
        m->flags &= ~TSK_F_CREATED;
        jovTskClose(m);
    }
    // Main has been freed, and no closed task may stay recorded as current while the queues are
    // emptied.
    CURR = nullptr;
    jovTskQueClose(&jov_tsk_ready_hd);
    jovTskQueClose(&jov_tsk_free_hd);
    jovTskQueClose(&jov_tsk_sched_hd);
    MAIN = CURR = nullptr;
}
