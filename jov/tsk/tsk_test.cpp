/*
 * Tests the cooperative task module from C and from engine text, on a fixture that starts the
 * engine, empties the queues, makes an unnamed main task current and defines a "probe" word. Probe
 * records the data stack and the current task, so a test can see which task ran and with which
 * cells after control moves between tasks. Tests check queue membership, flags, saved images and
 * stacks after create, close, prep, exec, suspend, abort and copy, and after scheduler passes. A
 * soak test switches ten thousand times between workers that suspend at random depths of mixed C
 * and engine frames.
 */
#include "jov/tsk/tsk.h"
#include "jov/fth/fth_test_env.h"

#include <gtest/gtest.h>
#include <string>

using namespace fthtest;
using Stack = std::vector<int32_t>;

namespace {

// Filled only by probe and cleared in SetUp; entry i of both vectors comes from the same probe
// call, so a recorded stack can be matched to the task that was current.
std::vector<Stack> g_seen;
std::vector<tskCTy *> g_seenTask;
void probe()
{
    // stack() lists cells bottom first, so the last element is the top of the data stack.
    g_seen.push_back(stack());
    g_seenTask.push_back(fth_glob.currTask);
}

// Renders a cell or a pointer as decimal text to splice into engine source; the pointer is cut to
// the 32-bit cell width the engine text uses.
std::string num(uint32_t v) { return std::to_string(v); }
std::string num(const void *p) { return std::to_string((uint32_t)(uintptr_t)p); }

/* An extern word calling fn through entry e of thunk group g. */
void externWord(const char *name, uint32_t fn, int g, int e)
{
    // The new word's code is patched after creation: the 32-bit word at code+1 becomes the thunk
    // address minus (code+5), a displacement counted from five bytes past the code start. With
    // code at 0x1000 and a thunk at 0x2000 the stored value is 0xFFB. Groups hold seven thunks, so
    // group 1 entry 1 is table slot 8.
    ASSERT_EQ(fthHeaderCreate(name, FTH_KIND(0x80), fn, 0, 0), 0);
    uint32_t code = ((fthDicEntry *)fth_glob.latest)->code;
    *(uint32_t *)(code + 1) = fth_ccall_tbl[7 * g + e] - (code + 5);
}

// Linear walk from head through next links; the tail link is not consulted.
bool inQueue(const jovTskQueTy &q, tskCTy *t)
{
    for (tskCTy *p = q.head; p; p = p->next)
        if (p == t)
            return true;
    return false;
}

class Tsk : public testing::Test {
protected:
    void SetUp() override
    {
        // The first test expects a new task's data stack top at stkBlk + 0x400 + 0x8000, so the
        // last two sizes given here set that layout.
        ASSERT_EQ(start(0x40000, 0x400, 0x8000), 0);
        // Every service slot becomes NULL, so each test gets the defaults noted in the header
        // unless it sets a slot itself after this line.
        jov_tsk_rt = jovTskRtTy{};
        jovTskQueInit();
        main_ = jovTskCreate(nullptr);
        ASSERT_NE(main_, nullptr);
        fth_glob.mainTask = main_;
        // SetCurr loads the main task without saving, since no task was current to save into.
        jovTskSetCurr(main_);
        g_seen.clear();
        g_seenTask.clear();
        fthHeaderCreate("probe", FTH_KIND(0x7f), (uint32_t)(uintptr_t)probe, 0, 0);
    }
    void TearDown() override
    {
        // jovTskExit closes and frees every task, so both queues must come out empty whatever a
        // test left behind.
        jovTskExit();
        EXPECT_EQ(jov_tsk_ready_hd.head, nullptr);
        EXPECT_EQ(jov_tsk_free_hd.head, nullptr);
        stop();
    }
    /* Runs text as the main task's start code. */
    int runMain(const char *body)
    {
        // The counter keeps each body's word name distinct, "mainbody0", "mainbody1" and so on,
        // when a test calls runMain more than once.
        static int s_n;
        std::string name = "mainbody" + std::to_string(s_n++);
        EXPECT_EQ(define(name.c_str(), body), 0);
        jovTskToStartA(main_, xt(name.c_str()), 0, nullptr);
        return jovTskExec(main_);
    }
    tskCTy *main_ = nullptr;
};

} // namespace

TEST_F(Tsk, CreateLinksTheTaskAndNamesAWordBoundToIt)
{
    tskCTy *t = jovTskCreate("worker");
    ASSERT_NE(t, nullptr);
    // A created task is appended to the ready queue, here behind the main task made in SetUp.
    EXPECT_EQ(jov_tsk_ready_hd.head, main_);
    EXPECT_EQ(jov_tsk_ready_hd.tail, t);
    EXPECT_EQ(t->que, &jov_tsk_ready_hd);
    EXPECT_EQ(t->flags, (uint32_t)TSK_F_CREATED);
    EXPECT_EQ(t->dsTop, (uint32_t)(uintptr_t)t->stkBlk + 0x400 + 0x8000);
    EXPECT_EQ(t->savedSp, t->dsTop);
    ASSERT_NE(t->nameEntry, nullptr);
    // Bits 16 to 23 of the name word hold the entry's kind byte.
    EXPECT_EQ((t->nameEntry->nameW >> 16) & 0xFF, 0x23u);
    fthPush(1);
    // Interpreting the task's name pushes the task record on top of the 1 already there.
    ASSERT_EQ(fthInterpret("worker"), 0);
    EXPECT_EQ(stack(), (Stack{ 1, (int32_t)(uintptr_t)t }));
    tskCTy *n = jovTskNew();
    ASSERT_NE(n, nullptr);
    // The test expects the naming counter at zero here, giving ten zero-padded digits.
    EXPECT_NE(xt("_tsk_0000000000"), 0u);
}

TEST_F(Tsk, ANameEntryGivenBackIsBoundToTheNextTaskOfThatName)
{
    // Static so the captureless lambdas below can reach it; only captureless lambdas convert to
    // the plain function pointers the service slots hold.
    static fthDicEntry *s_free;
    s_free = nullptr;
    jov_tsk_rt.dicEntryFree = [](fthDicEntry *e) {
        // Unlinks e from the current vocabulary's latest chain by walking the link pointers, then
        // keeps it as the single reusable entry.
        fthDicEntry **p = &fth_glob.current->latest;       /* out of its vocabulary */
        while (*p && *p != e)
            p = &(*p)->link;
        if (*p)
            *p = e->link;
        s_free = e;
    };
    jov_tsk_rt.dicEntryReuse = [](const char *name, int, uint32_t kind) -> fthDicEntry * {
        fthDicEntry *e = s_free;
        // Reuse only when the kind byte matches and the new name fits in the entry's existing
        // length field; the name is copied in and the length updated.
        if (!e || ((e->nameW >> 16) & 0xFF) != ((kind >> 16) & 0xFF) || strlen(name) > (e->nameW & FTH_N_LEN))
            return nullptr;
        s_free = nullptr;
        strcpy(e->name, name);
        e->nameW = (e->nameW & ~FTH_N_LEN) | (uint32_t)strlen(name);
        return e;
    };
    tskCTy *a = jovTskCreate("job");
    fthDicEntry *e = a->nameEntry;
    // The test clears TSK_F_CREATED before closing and then expects the name entry handed to
    // dicEntryFree.
    a->flags &= ~TSK_F_CREATED;
    jovTskClose(a);                                     /* freed, its name word given back */
    EXPECT_EQ(s_free, e);
    EXPECT_EQ(xt("job"), 0u);
    tskCTy *b = jovTskCreate("job");
    EXPECT_EQ(b->nameEntry, e);
    ASSERT_EQ(fthInterpret("job"), 0);
    EXPECT_EQ(stack(), Stack{ (int32_t)(uintptr_t)b });
}

TEST_F(Tsk, ClosedTaskIsReusedResetByPrep)
{
    tskCTy *t = jovTskCreate(nullptr);
    t->owner = main_;
    t->imgLen = 64;
    t->func = 5;
    t->tryFrame = 7;
    t->savedSp = t->dsTop - 12;
    jovTskClose(t);
    EXPECT_EQ(jov_tsk_free_hd.head, t);
    EXPECT_FALSE(inQueue(jov_tsk_ready_hd, t));
    // Prep takes the head of the free queue; the flags carry the word count, 2, in their low bits
    // beside CREATED, TMP and TO_START.
    tskCTy *p = jovTskPrep(0x1234, 2, 7u, 8u);
    EXPECT_EQ(p, t);
    EXPECT_TRUE(inQueue(jov_tsk_ready_hd, p));
    EXPECT_EQ(jov_tsk_free_hd.head, nullptr);
    EXPECT_EQ(p->owner, nullptr);
    EXPECT_EQ(p->imgLen, 0u);
    EXPECT_EQ(p->func, 0u);
    EXPECT_EQ(p->tryFrame, 0u);
    EXPECT_EQ(p->savedSp, p->dsTop);
    EXPECT_EQ(p->start, 0x1234u);
    EXPECT_EQ(p->flags, (uint32_t)(TSK_F_CREATED | TSK_F_TMP | TSK_F_TO_START | 2));
    EXPECT_EQ(p->args[0], 7u);
    EXPECT_EQ(p->args[1], 8u);
}

TEST_F(Tsk, ExecRunsATaskToItsEndOrItsNextSuspension)
{
    tskCTy *t = jovTskCreate(nullptr);
    ASSERT_EQ(define("body", "probe TskSuspend $I_ADD probe"), 0);
    // The words 10 and 20 are pushed so that word 0 ends up on top; $I_ADD after resumption yields
    // 30.
    jovTskToStart(t, xt("body"), 2, 10u, 20u);
    ASSERT_EQ(jovTskExec(t), 0);
    EXPECT_EQ(jovTskCurr(), t);
    EXPECT_TRUE(jovTskCurrSuspended());
    EXPECT_TRUE(jovTskAlive(t));
    EXPECT_EQ(t->start, xt("body"));
    ASSERT_EQ(jovTskExec(t), 0);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0], (Stack{ 20, 10 }));                    /* word 0 on top */
    EXPECT_EQ(g_seen[1], Stack{ 30 });
    EXPECT_FALSE(jovTskSuspended(t));
    EXPECT_FALSE(jovTskAlive(t));
    EXPECT_EQ(t->start, 0u);
    // With start cleared by the finished run, exec returns 0 without running anything.
    EXPECT_EQ(jovTskExec(t), 0);                                /* nothing to run */
    EXPECT_EQ(g_seen.size(), 2u);
    /* an engine error comes back unchanged and the task stays as it is */
    ASSERT_EQ(define("bad", "1 nosuchword"), 0);
    EXPECT_EQ(jovTskFncExec(t, xt("bad"), 0), FTH_E_FORWARD);
    EXPECT_EQ(t->start, xt("bad"));
}

TEST_F(Tsk, AbortOfTheCurrentTaskTakesEffectAtItsNextSuspension)
{
    static tskCTy *s_t;
    // The unary plus turns the captureless lambda into a function pointer before the integer cast.
    fthHeaderCreate("abortMe", FTH_KIND(0x7f), (uint32_t)(intptr_t) + [] { jovTskAbort(jovTskCurr()); }, 0, 0);
    ASSERT_EQ(define("body", "abortMe 1 TskSuspend 2"), 0);
    // Prep makes this a temporary task, which is why it ends on the free queue below.
    s_t = jovTskPrep(xt("body"), 0);
    ASSERT_EQ(jovTskExec(s_t), 0);
    EXPECT_FALSE(jovTskSuspended(s_t));
    EXPECT_FALSE(jovTskAlive(s_t));
    EXPECT_FALSE(s_t->flags & TSK_F_ABORT);
    EXPECT_EQ(jov_tsk_free_hd.head, s_t);                       /* a temporary task */
    EXPECT_EQ(jovTskCurr(), main_);
    /* another task: unlinked, terminated, its image dropped */
    tskCTy *o = jovTskCreate(nullptr);
    ASSERT_EQ(define("body2", "TskSuspend"), 0);
    jovTskToStartA(o, xt("body2"), 0, nullptr);
    ASSERT_EQ(jovTskExec(o), 0);
    // Makes main current again so the abort below hits a task that is not current.
    jovTskSet(main_);
    // A scheduler slot holding the aborted task is expected to be replaced with -2, the none
    // value.
    fth_glob.sched[0] = (uint32_t)(uintptr_t)o;
    jovTskAbort(o);
    EXPECT_EQ(o->imgLen, 0u);
    EXPECT_EQ(o->start, 0u);
    EXPECT_TRUE(o->flags & TSK_F_TERMINATED);
    EXPECT_EQ(jov_tsk_ready_hd.tail, o);
    EXPECT_EQ(fth_glob.sched[0], (uint32_t)-2);
}

TEST_F(Tsk, ToStartChkWithTheSameStartChangesNothing)
{
    tskCTy *t = jovTskCreate(nullptr);
    ASSERT_EQ(define("body", "TskSuspend"), 0);
    const uint32_t w[2] = { 3, 4 };
    jovTskToStartChkA(t, xt("body"), 2, w);
    ASSERT_EQ(jovTskExec(t), 0);
    uint32_t img = t->imgLen;
    ASSERT_NE(img, 0u);
    uint32_t flags = t->flags;
    // Same start and same words: neither the saved image nor the flags change.
    jovTskToStartChkA(t, xt("body"), 2, w);
    EXPECT_EQ(t->imgLen, img);
    EXPECT_EQ(t->flags, flags);
    EXPECT_EQ(jovTskFncExecChkA(t, xt("body"), 2, w), 0);
    EXPECT_EQ(t->imgLen, img);
    const uint32_t w2[2] = { 3, 5 };
    // One word differs, so the image is dropped, the new words stored and the task set to start
    // again.
    jovTskToStartChkA(t, xt("body"), 2, w2);
    EXPECT_EQ(t->imgLen, 0u);
    EXPECT_EQ(t->args[1], 5u);
    EXPECT_TRUE(t->flags & TSK_F_TO_START);
}

TEST_F(Tsk, StacksPushAndPopToQueues)
{
    jovTskQueTy stk = {};
    tskCTy *a = jovTskCreate(nullptr), *b = jovTskCreate(nullptr);
    // Push links at the head and takes the task off the ready queue; after two pushes b is head
    // and a tail.
    jovTskPush(&stk, a);
    jovTskPush(&stk, b);
    EXPECT_EQ(stk.head, b);
    EXPECT_EQ(stk.tail, a);
    EXPECT_FALSE(inQueue(jov_tsk_ready_hd, a));
    // Only the head, b, moves to the scheduler queue.
    jovTskPopToSched(&stk);
    EXPECT_EQ(jov_tsk_sched_hd.head, b);
    EXPECT_EQ(jovTskPop(&stk), a);
    EXPECT_EQ(a->que, nullptr);
    EXPECT_EQ(stk.head, nullptr);
    EXPECT_EQ(stk.tail, nullptr);
    // Popping an empty stack gives NULL.
    EXPECT_EQ(jovTskPop(&stk), nullptr);
    jovTskPopToReady(&stk);                                     /* empty: nothing */
    jovTskToEnd(a);
    EXPECT_EQ(jov_tsk_ready_hd.tail, a);
}

TEST_F(Tsk, CopyTakesStackBlockAndStartButKeepsQueueLinks)
{
    tskCTy *src = jovTskCreate(nullptr), *dst = jovTskCreate(nullptr);
    ASSERT_EQ(define("body", "1 2 TskSuspend 3"), 0);
    jovTskToStart(src, xt("body"), 1, 9u);
    ASSERT_EQ(jovTskExec(src), 0);
    jovTskSet(main_);
    jovTskPush(&jov_tsk_sched_hd, dst);
    // dst was pushed to the scheduler queue first so the test can see that the copy leaves its
    // queue link alone.
    jovTskCpy(dst, src);
    EXPECT_EQ(dst->que, &jov_tsk_sched_hd);
    EXPECT_EQ(dst->start, src->start);
    EXPECT_EQ(dst->imgLen, src->imgLen);
    EXPECT_EQ(dst->imgBase, src->imgBase);
    EXPECT_EQ(dst->flags, src->flags);
    EXPECT_EQ(dst->dsTop - dst->savedSp, src->dsTop - src->savedSp);
    EXPECT_EQ(memcmp(dst->stkBlk, src->stkBlk, src->imgLen), 0);
    /* the copy resumes where the original suspended, with its own data stack */
    ASSERT_EQ(jovTskExec(dst), 0);
    // 9 is the start word, 1 and 2 were pushed before the suspension and 3 after the copy resumed.
    EXPECT_EQ(stack(), (Stack{ 9, 1, 2, 3 }));
    EXPECT_NE(src->imgLen, 0u);
}

TEST_F(Tsk, ClosingOrFreeingTheCurrentTaskMakesTheMainTaskCurrent)
{
    for (bool close : { true, false }) {
        SCOPED_TRACE(close);
        tskCTy *t = jovTskCreate(nullptr);
        jovTskSet(t);
        // One 4-byte cell pushed on the task's stack, so its saved stack pointer sits 4 below
        // dsTop.
        fthPush(4);
        if (close)
            jovTskClose(t);
        else
            jovTskToFree(t);
        EXPECT_EQ(jovTskCurr(), main_);
        EXPECT_EQ(t->que, &jov_tsk_free_hd);
        EXPECT_EQ(t->dsTop - t->savedSp, 4u);           /* its registers were saved */
    }
    // jovTskToFree is expected to leave the main task on the ready queue.
    jovTskToFree(main_);                                /* never the main task */
    EXPECT_EQ(main_->que, &jov_tsk_ready_hd);
    jovTskClose(nullptr);
    jovTskAbort(nullptr);
}

TEST_F(Tsk, ClearAndOwnerWordsChangeTheTask)
{
    tskCTy *t = jovTskCreate("cl");
    ASSERT_EQ(define("body", "5 6 TskSuspend"), 0);
    jovTskToStartA(t, xt("body"), 0, nullptr);
    ASSERT_EQ(jovTskExec(t), 0);
    jovTskSet(main_);
    ASSERT_NE(t->imgLen, 0u);
    // TskClear drops t's image and marks it terminated; TskSetOwner stores 77 as the owner
    // unchanged.
    ASSERT_EQ(fthInterpret("cl TskClear 77 cl TskSetOwner"), 0);
    EXPECT_EQ(t->imgLen, 0u);
    EXPECT_EQ(t->savedSp, t->dsTop);
    EXPECT_TRUE(t->flags & TSK_F_TERMINATED);
    EXPECT_EQ(t->owner, (tskCTy *)77);
}

TEST_F(Tsk, FncCallPushesTheWordsFirstOnTop)
{
    ASSERT_EQ(define("f", "probe"), 0);
    // The first word, 1, ends on top, the same order as jovTskToStart.
    EXPECT_EQ(jovFncCall(xt("f"), 3, 1u, 2u, 3u), 0);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], (Stack{ 3, 2, 1 }));
}

/* ---------------------------------------------------------------- engine task words */

TEST_F(Tsk, FreshTaskWhoseCodeEndsGivesControlBackToItsOwner)
{
    ASSERT_EQ(define("child", "probe 100"), 0);
    // With 0 before TskStart the started task is a fresh one other than main; the test later finds
    // it on the free queue as a temporary task.
    std::string body = "5 " + num(xt("child")) + " 0 TskStart probe 7";
    ASSERT_EQ(runMain(body.c_str()), 0);
    ASSERT_EQ(g_seen.size(), 2u);
    tskCTy *child = g_seenTask[0];
    EXPECT_NE(child, main_);
    EXPECT_EQ(g_seen[0], Stack{ 5 });                           /* the starter's cells moved over */
    EXPECT_EQ(g_seenTask[1], main_);
    // The child's 100 comes back on main's stack above the 5 main had before the start.
    EXPECT_EQ(g_seen[1], (Stack{ 5, 100 }));                    /* and came back with the result */
    EXPECT_EQ(stack(), (Stack{ 5, 100, 7 }));
    EXPECT_TRUE(child->flags & TSK_F_TERMINATED);
    EXPECT_EQ(child->que, &jov_tsk_free_hd);                    /* temporary: back for reuse */
    EXPECT_EQ(jovTskCurr(), main_);
}

TEST_F(Tsk, SuspendAndExecHandControlAndCellsBackAndForth)
{
    tskCTy *t = jovTskCreate("pp");
    // Trace: the child pushes 10 and suspends, main pushes 1, exec resumes the child over 10 1,
    // which pushes 20, sees its owner main, suspends; main pushes 2, the child pushes 30 and ends,
    // main pushes 3.
    ASSERT_EQ(define("body", "10 TskSuspend 20 TskCurrOwner probe Drop TskSuspend 30"), 0);
    std::string b = num(xt("body")) + " pp TskStart 1 pp TskExec 2 pp TskExec 3";
    ASSERT_EQ(runMain(b.c_str()), 0);
    EXPECT_EQ(stack(), (Stack{ 10, 1, 20, 2, 30, 3 }));
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0], (Stack{ 10, 1, 20, (int32_t)(uintptr_t)main_ }));
    EXPECT_TRUE(t->flags & TSK_F_TERMINATED);
    EXPECT_EQ(t->imgLen, 0u);
    EXPECT_EQ(main_->imgLen, 0u);
}

namespace {

uint32_t suspendInC(uint32_t x)
{
    // Volatile locals filled from x must survive the suspension, which shows the C frame was kept
    // while other code ran.
    volatile uint32_t keep[32];
    for (int i = 0; i < 32; i++)
        keep[i] = x ^ (uint32_t)i;
    int r = fthTskSuspendC();
    for (int i = 0; i < 32; i++)
        if (keep[i] != (x ^ (uint32_t)i))
            return 0xBAD;
    // 0xBAD marks a changed frame; for x = 41 and r = 0 the result is 42.
    return x + 1 + (uint32_t)r;
}

} // namespace

TEST_F(Tsk, TaskSuspendedInsideCIsResumedIntoIt)
{
    externWord("extSusp", (uint32_t)(uintptr_t)suspendInC, 1, 1);
    tskCTy *t = jovTskCreate("ct");
    ASSERT_EQ(define("body", "41 extSusp"), 0);
    // Main starts ct, which suspends inside suspendInC; main probes once, then TskExec resumes the
    // C call, which returns 42 in place of the 41.
    std::string b = num(xt("body")) + " ct TskStart TskCurr probe Drop ct TskExec";
    ASSERT_EQ(runMain(b.c_str()), 0);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_TRUE(t->flags & TSK_F_TERMINATED);
    EXPECT_FALSE(t->flags & TSK_F_C_SUSPENDED);
    EXPECT_EQ(stack(), Stack{ 42 });
}

/* A task that leaves the entry with $SUSP_GLOB is run again from C by another entry;
   when its code ends it returns to its owner, which resumes inside the first entry's
   run and finishes under the second. */
TEST_F(Tsk, GlobalSuspensionAndResumeUnderAnotherEntry)
{
    tskCTy *t = jovTskCreate("gs");
    ASSERT_EQ(define("body", "1 $SUSP_GLOB 2"), 0);
    std::string b = num(xt("body")) + " gs TskStart 3 probe";
    // $SUSP_GLOB leaves the entry with t current and main's image saved, so main counts as
    // suspended.
    ASSERT_EQ(runMain(b.c_str()), 0);                           /* left with 1: main counts as suspended */
    EXPECT_EQ(jovTskCurr(), t);
    EXPECT_NE(t->imgLen, 0u);
    EXPECT_NE(main_->imgLen, 0u);
    EXPECT_EQ(stack(), Stack{ 1 });
    // Running t from C finishes its body; control returns to its owner main, which pushes 3 and
    // probes 1 2 3.
    ASSERT_EQ(jovTskExec(t), 0);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seenTask[0], main_);
    EXPECT_EQ(g_seen[0], (Stack{ 1, 2, 3 }));
    EXPECT_EQ(jovTskCurr(), main_);
    EXPECT_EQ(main_->imgLen, 0u);
    EXPECT_TRUE(t->flags & TSK_F_TERMINATED);
}

namespace {

tskCTy *g_pass[3];
int g_passAt;

} // namespace

TEST_F(Tsk, SchedulerPassRunsTasksAsCoroutinesBackToThePassOwner)
{
    fth_rt.tskSchedFirst = [](uint32_t level) -> uint32_t {
        // The pass owner is recorded in slot 1; only level 9 yields a first task, so the pass at
        // level 1 runs nothing.
        fth_glob.sched[1] = (uint32_t)(uintptr_t)fth_glob.currTask;  /* the pass owner */
        g_passAt = 0;
        return level == 9 ? (uint32_t)(uintptr_t)g_pass[0] : (uint32_t)-2;
    };
    jov_tsk_rt.schedNext = []() -> uint32_t {
        // Returns g_pass[1] once, then -2, ending the pass after two tasks.
        return ++g_passAt < 2 ? (uint32_t)(uintptr_t)g_pass[g_passAt] : (uint32_t)-2;
    };
    ASSERT_EQ(define("ba", "TskCurr probe Drop 11 TskSuspend"), 0);
    ASSERT_EQ(define("bb", "TskCurr probe Drop 22 TskSuspend"), 0);
    g_pass[0] = jovTskCreate(nullptr);
    g_pass[1] = jovTskCreate(nullptr);
    g_pass[0]->start = xt("ba");
    g_pass[1]->start = xt("bb");
    ASSERT_EQ(runMain("1 $EXEC_TSK_ALL 9 $EXEC_TSK_ALL probe"), 0);   /* level 1: none ready */
    ASSERT_EQ(g_seenTask.size(), 3u);
    EXPECT_EQ(g_seenTask[0], g_pass[0]);
    EXPECT_EQ(g_seenTask[1], g_pass[1]);
    EXPECT_EQ(g_seenTask[2], main_);
    // Each pass task pushed its value and suspended back to the pass owner, so main sees 11 then
    // 22.
    EXPECT_EQ(g_seen[2], (Stack{ 11, 22 }));
    EXPECT_EQ(g_pass[1]->owner, main_);                          /* owned by the pass owner */
    EXPECT_NE(g_pass[0]->imgLen, 0u);
    EXPECT_NE(g_pass[1]->imgLen, 0u);
    fth_glob.sched[1] = 0;
}

TEST_F(Tsk, TaskWordsCreateSetAndInform)
{
    fth_rt.tskInfo = [](tskCTy *t) -> uint32_t { return t ? t->flags | 0x1000000 : 0; };
    ASSERT_EQ(fthInterpret("0 TskNew"), 0);
    Stack s = stack();
    ASSERT_EQ(s.size(), 1u);
    tskCTy *t = (tskCTy *)(uintptr_t)(uint32_t)s[0];
    EXPECT_TRUE(inQueue(jov_tsk_ready_hd, t));
    fthStkReset();
    // 5 is pushed on main's stack; after TskSet, 6 and the TskCurr result land on t's stack.
    std::string text = "5 " + num(t) + " TskSet 6 TskCurr";
    ASSERT_EQ(fthInterpret(text.c_str()), 0);
    EXPECT_EQ(jovTskCurr(), t);
    EXPECT_EQ(stack(), (Stack{ 6, (int32_t)(uintptr_t)t }));     /* on the new task's stack */
    jovTskSet(main_);
    // Switching back restores main's stack holding only the 5.
    EXPECT_EQ(stack(), Stack{ 5 });
    fthStkReset();
    text = num(t) + " TskInfo";
    ASSERT_EQ(fthInterpret(text.c_str()), 0);
    EXPECT_EQ(stack(), Stack{ (int32_t)(t->flags | 0x1000000) });
}

TEST_F(Tsk, AbortCurrInsideASwitchedTaskLeavesTheEntry)
{
    tskCTy *t = jovTskCreate("ab");
    ASSERT_EQ(define("body", "1 2 TskAbortCurr 3"), 0);
    std::string b = num(xt("body")) + " ab TskStart 4";
    // TskAbortCurr leaves the entry with t current and terminated; 1 and 2 are gone, and neither 3
    // nor main's 4 runs.
    ASSERT_EQ(runMain(b.c_str()), 0);
    EXPECT_EQ(jovTskCurr(), t);
    EXPECT_TRUE(t->flags & TSK_F_TERMINATED);
    EXPECT_TRUE(stack().empty());
}

/* ---------------------------------------------------------------- soak */

namespace {

// Depth ranges over 0..6, since step takes the bottom when level equals depth.
const int kWorkers = 3, kSwitches = 10000, kMaxDepth = 6;

struct Worker {
    tskCTy *task;
    uint32_t rng;
    int resumes;
};
Worker g_w[kWorkers];
uint32_t g_token;
int g_failures;
// About 10000 suspensions spread over 7 depths and 2 kinds give roughly 714 per cell, well above
// the 100 the test demands.
int g_depthSeen[kMaxDepth + 1][2];      /* suspensions by depth, from the engine word and from C */
uint32_t g_maxImage;

void fail(const char *what)
{
    // Every failure is counted but only the first five are reported.
    if (g_failures++ < 5)
        ADD_FAILURE() << what;
}

// A 32-bit linear congruential step; the high 16 bits are returned.
uint32_t next(uint32_t &r) { return (r = r * 1664525 + 1013904223) >> 16; }

/* The bottom of a path: hands a token out with the data stack, suspends (from C or
   through the engine word), and checks the token that comes back. */
void suspendHere(Worker &w, bool fromC)
{
    // The driver checks this xor'ed token after the switch; on resumption the driver's next token
    // must be on top.
    fthPush(g_token ^ 0x5A5A5A5A);
    if (fromC) {
        if (fthTskSuspendC() != 0)
            fail("suspension from C returned an error");
    } else {
        fthExecute(xt("TskSuspend"));
    }
    if (fthPop() != g_token)
        fail("token lost across the switch");
    w.resumes++;
}

uint32_t step(uint32_t packed);

/* An engine frame: eframe ( packed -- ) calls step through a thunk and checks the
   result against its argument, read again from its locals frame. */
uint32_t viaEngine(uint32_t packed)
{
    fthPush(packed);
    fthExecute(xt("eframe"));
    return packed * 7 + 3;
}

/* packed: worker, level, depth, path bits (1 = engine frame), suspension kind */
uint32_t step(uint32_t packed)
{
    Worker &w = g_w[packed & 3];
    // Packed layout: bits 0-1 worker, 2-4 level, 5-7 depth, 8-15 path, bit 16 suspension kind.
    uint32_t level = (packed >> 2) & 7, depth = (packed >> 5) & 7, path = (packed >> 8) & 0xFF;
    if (level == depth) {
        g_depthSeen[depth][(packed >> 16) & 1]++;
        suspendHere(w, (packed >> 16) & 1);
        return packed * 7 + 3;
    }
    // Only the level field is replaced, so depth, path and kind carry down unchanged.
    uint32_t down = (packed & ~(7u << 2)) | ((level + 1) << 2);
    // A path bit set at this level sends the next level through an engine frame; otherwise step
    // recurses in C with a canary frame.
    if ((path >> level) & 1)
        return viaEngine(down) == down * 7 + 3 ? packed * 7 + 3 : 0;
    volatile uint32_t canary[12];
    for (int i = 0; i < 12; i++)
        canary[i] = packed + (uint32_t)i * 0x01010101;
    uint32_t r = step(down);
    for (int i = 0; i < 12; i++)
        if (canary[i] != packed + (uint32_t)i * 0x01010101)
            fail("a C frame changed across switches");
    // packed*7+3 is the check value every caller compares; a mismatch returns 0 and fails the
    // caller's check in turn.
    return r == down * 7 + 3 ? packed * 7 + 3 : 0;
}

void verify(uint32_t packed, uint32_t result)
{
    if (result != packed * 7 + 3)
        fail("an engine frame lost its locals or its data stack");
}

/* The body of each worker: takes the starter's token, then walks random paths of C
   and engine frames forever, suspending at the bottom of each. */
uint32_t workerMain(uint32_t id)
{
    Worker &w = g_w[id];
    // The first token is popped here, not in suspendHere, so each worker's first run counts no
    // resume.
    if (fthPop() != g_token)
        fail("first token lost");
    // Never returns, so a worker always suspends and never ends.
    for (;;) {
        uint32_t depth = next(w.rng) % (kMaxDepth + 1);
        uint32_t path = next(w.rng) & 0xFF, kind = next(w.rng) & 1;
        step(id | (depth << 5) | (path << 8) | (kind << 16));
    }
}

/* The driver, in C below the main task's engine code: switches to a worker chosen at
   random and checks its own frame, the machine stack and the data stack each time. */
uint32_t driver(uint32_t)
{
    volatile uint32_t canary[16];
    for (int i = 0; i < 16; i++)
        canary[i] = 0xC0DE0000u + (uint32_t)i;
    // The data stack pointer and frame address recorded here must be unchanged after every switch.
    uint32_t rng = 12345, sp0 = fth_glob.sp;
    uintptr_t frame = (uintptr_t)__builtin_frame_address(0);
    for (int i = 0; i < kSwitches; i++) {
        Worker &w = g_w[next(rng) % kWorkers];
        g_token = 0x1000 + (uint32_t)i;
        fthPush(g_token);
        fthPush((uint32_t)(uintptr_t)w.task);
        // The word pushed above and the task record are the operands TskExec takes.
        fthExecute(xt("TskExec"));
        if (fth_glob.currTask != fth_glob.mainTask)
            fail("control came back to another task");
        // The worker handed back the token xor 0x5A5A5A5A; after popping it the stack must be
        // exactly where it started.
        if (fthPop() != (g_token ^ 0x5A5A5A5A) || fth_glob.sp != sp0)
            fail("data stack differs after the switch");
        if (!w.task->imgLen || w.task->owner != fth_glob.mainTask)
            fail("the worker did not suspend to its owner");
        if (w.task->imgLen > g_maxImage)
            g_maxImage = w.task->imgLen;
        if ((uintptr_t)__builtin_frame_address(0) != frame)
            fail("machine stack differs after the switch");
        for (int k = 0; k < 16; k++)
            if (canary[k] != 0xC0DE0000u + (uint32_t)k)
                fail("the driver's frame changed");
    }
    return (uint32_t)kSwitches;
}

} // namespace

TEST_F(Tsk, TenThousandSwitchesAtVaryingCAndEngineDepthsKeepEveryStack)
{
    externWord("extStep", (uint32_t)(uintptr_t)step, 1, 1);
    externWord("extVerify", (uint32_t)(uintptr_t)verify, 0, 2);
    externWord("extWorker", (uint32_t)(uintptr_t)workerMain, 1, 1);
    externWord("extDriver", (uint32_t)(uintptr_t)driver, 1, 1);
    /* eframe ( packed -- ): 1 argument, 2 locals; extStep, then its argument again from
       the locals frame and extVerify (packed result) */
    beginFn("eframe", 1, 2);
    emit({ 0x8B, 0x45, 0x00, 0x83, 0xEB, 0x04, 0x89, 0x03 });
    // The emitted bytes and compiled calls form eframe's body, consuming the argument the emitted
    // code takes from the locals frame.
    ASSERT_EQ(compile("extStep"), 0);
    emit({ 0x8B, 0x45, 0x00, 0x83, 0xEB, 0x04, 0x89, 0x03 });
    ASSERT_EQ(compile("extVerify"), 0);
    fthDefEnd();
    beginFn("work", 1, 0);
    emit({ 0x8B, 0x45, 0x00, 0x83, 0xEB, 0x04, 0x89, 0x03 });
    ASSERT_EQ(compile("extWorker"), 0);
    fthDefEnd();
    g_failures = 0;
    g_maxImage = 0;
    memset(g_depthSeen, 0, sizeof g_depthSeen);
    for (int i = 0; i < kWorkers; i++) {
        // Each worker gets a distinct seed, 77, 1077 and 2077, so their paths differ.
        g_w[i] = Worker{ jovTskCreate(nullptr), 77u + (uint32_t)i * 1000, 0 };
        const uint32_t id = (uint32_t)i;
        jovTskToStartA(g_w[i].task, xt("work"), 1, &id);
        g_w[i].task->flags &= ~TSK_F_TO_START;         /* the switch pushes the word */
    }
    // The driver runs as C under main's engine code and returns kSwitches as its result.
    ASSERT_EQ(runMain("0 extDriver"), 0);
    EXPECT_EQ(g_failures, 0);
    EXPECT_EQ(stack(), Stack{ kSwitches });
    int resumes = 0;
    for (const Worker &w : g_w) {
        EXPECT_NE(w.task->imgLen, 0u);
        resumes += w.resumes;
    }
    EXPECT_EQ(resumes, kSwitches - kWorkers);           /* every switch but the first of each */
    for (int d = 0; d <= kMaxDepth; d++)
        for (int k = 0; k < 2; k++)
            EXPECT_GT(g_depthSeen[d][k], 100) << "depth " << d << " kind " << k;
    // An image over 1024 bytes shows deep mixed stacks were saved and restored.
    EXPECT_GT(g_maxImage, 1024u);
    // Expected back at zero after the run.
    EXPECT_EQ(fth_glob.thunkSp, 0u);
}
