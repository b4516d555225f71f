/* Engine-text programs against the same programs in C at -O0 and -O2: a loop summing
   10^7 integers, one summing 10^7 scalings through a 64-bit product, recursive
   Fibonacci of 27, a sieve of primes, a numeric integration in doubles and a 64-bit
   recurrence (both over local variables); then task switches against swapcontext and
   calls of a C function through a thunk against direct calls. */
#include "bench/bench.h"
#include "jov/fth/fth_test_env.h"
#include "jov/tsk/tsk.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <ucontext.h>

extern "C" {
int32_t o0_sum(int32_t), o2_sum(int32_t), o0_fib(int32_t), o2_fib(int32_t), o0_scale(int32_t), o2_scale(int32_t);
int32_t o0_sieve(uint8_t *, int32_t), o2_sieve(uint8_t *, int32_t);
double o0_integ(int32_t), o2_integ(int32_t), x87_integ(int32_t);
uint64_t o0_lcg(int32_t), o2_lcg(int32_t);
}

using bench::now;

namespace {

const int32_t kSumN = 10000000, kFibN = 27, kSieveN = 100000, kSieveRuns = 50, kIntegN = 1000000, kLcgN = 1000000;
uint8_t g_flags[kSieveN];

/* Raw x86 for the branches, as the compiler writes them. */
void emit(std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        *(uint8_t *)fth_glob.here++ = b;
}
void rel32To(uint32_t target)
{
    uint32_t rel = target - (fth_glob.here + 4);
    memcpy((void *)fth_glob.here, &rel, 4);
    fth_glob.here += 4;
}
uint32_t rel32Fwd()
{
    uint32_t at = fth_glob.here;
    rel32To(at + 4);
    return at;
}
void patch(uint32_t at) { *(uint32_t *)at = fth_glob.here - (at + 4); }
void popEax() { emit({ 0x8B, 0x03, 0x83, 0xC3, 0x04 }); }   /* mov eax,[ebx]; add ebx,4 */
void text(const char *t)
{
    if (fthEvaluate(t) != 0)
        fprintf(stderr, "engine text failed: %s\n", t), exit(1);
}

/* The programs, compiled from engine text with the branches between the pieces. */
void build()
{
    /* sumloop ( n -- sum ) */
    fthDicEntry *e = fthDefBeg("sumloop");
    emit({ 0xB8 }); rel32To(0); *(uint32_t *)(fth_glob.here - 4) = (uint32_t)e;
    emit({ 0xE8 }); rel32To((uint32_t)fthFrameEnter0);
    text("0 StkSwap");
    uint32_t loop = fth_glob.here;
    text("StkSwap Over $I_ADD StkSwap -1 $I_ADD StkDup");
    popEax(); emit({ 0x85, 0xC0, 0x0F, 0x85 }); rel32To(loop);            /* jnz loop */
    text("Drop");
    fthDefEnd();

    /* scaleloop ( n -- sum of k*1000/7 for k = n..1 ) */
    e = fthDefBeg("scaleloop");
    emit({ 0xB8 }); rel32To(0); *(uint32_t *)(fth_glob.here - 4) = (uint32_t)e;
    emit({ 0xE8 }); rel32To((uint32_t)fthFrameEnter0);
    text("0 StkSwap");
    loop = fth_glob.here;
    text("StkDup 1000 7 */ Rot $I_ADD StkSwap -1 $I_ADD StkDup");
    popEax(); emit({ 0x85, 0xC0, 0x0F, 0x85 }); rel32To(loop);            /* jnz loop */
    text("Drop");
    fthDefEnd();

    /* fib ( n -- f ) */
    e = fthDefBeg("fib");
    emit({ 0xB8 }); rel32To(0); *(uint32_t *)(fth_glob.here - 4) = (uint32_t)e;
    emit({ 0xE8 }); rel32To((uint32_t)fthFrameEnter0);
    emit({ 0x83, 0x3B, 0x02, 0x0F, 0x8C });                                 /* cmp [ebx],2; jl end */
    uint32_t toEnd = rel32Fwd();
    text("StkDup -1 $I_ADD");
    fthCompile(e->code);
    text("StkSwap -2 $I_ADD");
    fthCompile(e->code);
    text("$I_ADD");
    patch(toEnd);
    fthDefEnd();

    /* sieve ( -- count ) over the flag bytes whose address flv holds, below N */
    fthHeaderCreate("flv", FTH_KIND(0x72), (uint32_t)(uintptr_t)g_flags, 0, 0);
    fthHeaderCreate("i", FTH_KIND(0x72), 0, 0, 0);
    fthHeaderCreate("j", FTH_KIND(0x72), 0, 0, 0);
    fthHeaderCreate("cnt", FTH_KIND(0x72), 0, 0, 0);
    e = fthDefBeg("sieve");
    emit({ 0xB8 }); rel32To(0); *(uint32_t *)(fth_glob.here - 4) = (uint32_t)e;
    emit({ 0xE8 }); rel32To((uint32_t)fthFrameEnter0);
    text("0 cnt W32! 2 i W32!");
    uint32_t outer = fth_glob.here;
    text("flv @ i @ $I_ADD C@");
    popEax(); emit({ 0x85, 0xC0, 0x0F, 0x85 });                             /* jnz next */
    uint32_t toNext = rel32Fwd();
    text("cnt @ 1 $I_ADD cnt W32! i @ StkDup $I_ADD j W32!");
    uint32_t inner = fth_glob.here;
    text("j @");
    popEax(); emit({ 0x3D }); rel32To(0); *(int32_t *)(fth_glob.here - 4) = kSieveN;
    emit({ 0x0F, 0x8D });                                                   /* jge next */
    uint32_t toNext2 = rel32Fwd();
    text("1 flv @ j @ $I_ADD W08! j @ i @ $I_ADD j W32!");
    emit({ 0xE9 }); rel32To(inner);
    patch(toNext);
    patch(toNext2);
    text("i @ 1 $I_ADD StkDup i W32!");
    popEax(); emit({ 0x3D }); rel32To(0); *(int32_t *)(fth_glob.here - 4) = kSieveN;
    emit({ 0x0F, 0x8C }); rel32To(outer);                                    /* jl outer */
    text("cnt @");
    fthDefEnd();
}

/* The compiler's local lookup for the two programs below. */
const char *const kLocalNames[] = { "n", "i", "h", "", "hh", "", "sum", "", "x", "", "acc", "" };
int32_t findLocal()
{
    const uint32_t *tok = (const uint32_t *)(uintptr_t)fthTop();
    for (int32_t k = 0; k < (int32_t)(sizeof kLocalNames / sizeof *kLocalNames); k++)
        if (strlen(kLocalNames[k]) == (tok[0] & 0xFFFF) && !memcmp(kLocalNames[k], tok + 1, tok[0] & 0xFFFF))
            return k;
    return -1;
}
void loc(int32_t k) { emit({ 0xB8 }); rel32To(0); *(int32_t *)(fth_glob.here - 4) = k;
                      emit({ 0xE8 }); rel32To((uint32_t)fthLocRt); }
void loc2(int32_t k) { emit({ 0xE8 }); rel32To((uint32_t)fthLoc2Rt); rel32To(0); *(int32_t *)(fth_glob.here - 4) = k; }

/* integ ( n -- d ) and lcg ( n -- l ): a function of one argument n and locals
   i, h, hh, sum, x (doubles) or i, acc (a long), as the compiler would frame them. */
void buildLocals()
{
    fth_rt.locFind = findLocal;
    fthDicEntry *e = fthDefBeg("integ");
    emit({ 0xB9 }); rel32To(0); *(uint32_t *)(fth_glob.here - 4) = 9;          /* locals */
    emit({ 0xBE }); rel32To(0); *(uint32_t *)(fth_glob.here - 4) = 1;          /* arguments */
    emit({ 0xE8 }); rel32To((uint32_t)fthFrameEnter);
    rel32To(0); *(uint32_t *)(fth_glob.here - 4) = (uint32_t)e;
    loc(0);
    text("W32>DBL 1 W32>DBL $D_DIV $D_TO h 2 W32>DBL");
    loc2(2);
    text("$D_DIV $D_TO hh");
    uint32_t loop = fth_glob.here;
    loc2(2);
    loc(1);
    text("W32>DBL $D_MUL");
    loc2(4);
    text("$D_ADD $D_TO x");
    loc2(8);
    loc2(8);
    text("$D_MUL 1072693248 0 $D_ADD 1074790400 0 $D_DIV $D_ADDT sum 1 $I_ADDT i");   /* 1.0, 4.0 */
    loc(0);
    loc(1);
    text("$ISLT");
    popEax(); emit({ 0x85, 0xC0, 0x0F, 0x85 }); rel32To(loop);            /* jnz loop */
    loc2(2);
    loc2(6);
    text("$D_MUL");
    fthDefEnd();

    e = fthDefBeg("lcg");
    emit({ 0xB9 }); rel32To(0); *(uint32_t *)(fth_glob.here - 4) = 11;
    emit({ 0xBE }); rel32To(0); *(uint32_t *)(fth_glob.here - 4) = 1;
    emit({ 0xE8 }); rel32To((uint32_t)fthFrameEnter);
    rel32To(0); *(uint32_t *)(fth_glob.here - 4) = (uint32_t)e;
    loop = fth_glob.here;
    text("536870911 -1 676459565 1284865837");                                 /* m, k */
    loc2(10);
    text("$L_MUL");
    loc(1);
    text("I32>I64 $L_ADD $LUMOD $L_TO acc 1 $I_ADDT i");
    loc(0);
    loc(1);
    text("$ISLT");
    popEax(); emit({ 0x85, 0xC0, 0x0F, 0x85 }); rel32To(loop);
    loc2(10);
    fthDefEnd();
}

/* Runs a word of one argument that leaves two cells; they as one 64-bit value. */
uint64_t runEngine2(const char *word, int32_t arg)
{
    fthStkReset();
    fthPush((uint32_t)arg);
    if (fthExecute(fthtest::xt(word)) != 0)
        fprintf(stderr, "%s failed\n", word), exit(1);
    uint64_t lo = fthPop();
    return (uint64_t)fthPop() << 32 | lo;
}

int32_t runEngine(const char *word, int32_t arg, bool hasArg)
{
    fthStkReset();
    if (hasArg)
        fthPush((uint32_t)arg);
    if (fthExecute(fthtest::xt(word)) != 0)
        fprintf(stderr, "%s failed\n", word), exit(1);
    return (int32_t)fthPop();
}

struct Row {
    const char *name;
    double engine, o0, o2;
};

template <typename F>
double timed(F f, int32_t expect, const char *what)
{
    double t0 = now();
    int32_t r = f();
    double t = now() - t0;
    if (r != expect)
        fprintf(stderr, "%s: result %d, expected %d\n", what, r, expect), exit(1);
    return t;
}

/* ---- task switches and thunk calls ---- */

const int32_t kPingPongs = 200000, kCalls = 5000000;

extern "C" __attribute__((noinline)) int32_t benchAdd(int32_t acc, int32_t n) { return acc + n; }

/* ping ( n -- ) switches to the task in the variable pongTask n times; pong suspends
   back to its owner forever. tloop ( n -- sum ) adds n .. 1 through the C function. */
void buildSwitchAndCall()
{
    fthDicEntry *e = fthDefBeg("pong");
    emit({ 0xB8 }); rel32To(0); *(uint32_t *)(fth_glob.here - 4) = (uint32_t)e;
    emit({ 0xE8 }); rel32To((uint32_t)fthFrameEnter0);
    uint32_t top = fth_glob.here;
    text("TskSuspend");
    emit({ 0xE9 }); rel32To(top);
    fthDefEnd();

    e = fthDefBeg("ping");
    emit({ 0xB8 }); rel32To(0); *(uint32_t *)(fth_glob.here - 4) = (uint32_t)e;
    emit({ 0xE8 }); rel32To((uint32_t)fthFrameEnter0);
    uint32_t loop = fth_glob.here;
    text("pongTask @ TskExec -1 $I_ADD StkDup");
    popEax(); emit({ 0x85, 0xC0, 0x0F, 0x85 }); rel32To(loop);
    text("Drop");
    fthDefEnd();

    fthHeaderCreate("extAdd", FTH_KIND(0x80), (uint32_t)(uintptr_t)benchAdd, 0, 0);
    uint32_t code = ((fthDicEntry *)fth_glob.latest)->code;
    *(uint32_t *)(code + 1) = fth_ccall_tbl[7 + 2] - (code + 5);     /* 32-bit result, 2 cells */
    e = fthDefBeg("tloop");
    emit({ 0xB8 }); rel32To(0); *(uint32_t *)(fth_glob.here - 4) = (uint32_t)e;
    emit({ 0xE8 }); rel32To((uint32_t)fthFrameEnter0);
    text("0 StkSwap");
    loop = fth_glob.here;
    text("StkSwap Over extAdd StkSwap -1 $I_ADD StkDup");
    popEax(); emit({ 0x85, 0xC0, 0x0F, 0x85 }); rel32To(loop);
    text("Drop");
    fthDefEnd();
}

ucontext_t g_uMain, g_uPong;
int32_t g_uLeft;

void uPong()
{
    for (;;)
        swapcontext(&g_uPong, &g_uMain);
}

int32_t swapPingPong(int32_t n)
{
    static uint8_t stk[64 * 1024];
    getcontext(&g_uPong);
    g_uPong.uc_stack.ss_sp = stk;
    g_uPong.uc_stack.ss_size = sizeof stk;
    g_uPong.uc_link = &g_uMain;
    makecontext(&g_uPong, uPong, 0);
    for (g_uLeft = n; g_uLeft; g_uLeft--)
        swapcontext(&g_uMain, &g_uPong);
    return n;
}

int32_t directCalls(int32_t n)
{
    int32_t (*volatile fn)(int32_t, int32_t) = benchAdd;
    int32_t acc = 0;
    for (; n; n--)
        acc = fn(acc, n);
    return acc;
}

} // namespace

int main()
{
    if (fthtest::start() != 0)
        return 1;
    build();
    const int32_t sumExpect = o2_sum(kSumN), fibExpect = o2_fib(kFibN), sieveExpect = o2_sieve(g_flags, kSieveN);
    buildLocals();
    const double integExpect = o2_integ(kIntegN);
    const uint64_t lcgExpect = o2_lcg(kLcgN);
    uint64_t integBits;
    memcpy(&integBits, &integExpect, 8);
    /* results compared as checksums of their bits, which must agree exactly */
    auto sum32 = [](uint64_t v) { return (int32_t)(uint32_t)(v ^ v >> 32); };
    Row more[2];
    more[0] = { "integ 10^6 dbl",
                timed([&] { return sum32(runEngine2("integ", kIntegN)); }, sum32(integBits), "engine integ"),
                timed([&] { double d = o0_integ(kIntegN); uint64_t b; memcpy(&b, &d, 8); return sum32(b); },
                      sum32(integBits), "C -O0 integ"),
                timed([&] { double d = o2_integ(kIntegN); uint64_t b; memcpy(&b, &d, 8); return sum32(b); },
                      sum32(integBits), "C -O2 integ") };
    more[1] = { "lcg 10^6 long", timed([&] { return sum32(runEngine2("lcg", kLcgN)); }, sum32(lcgExpect), "engine lcg"),
                timed([&] { return sum32(o0_lcg(kLcgN)); }, sum32(lcgExpect), "C -O0 lcg"),
                timed([&] { return sum32(o2_lcg(kLcgN)); }, sum32(lcgExpect), "C -O2 lcg") };
    printf("%-16s %10s %10s %10s %12s %12s\n", "program", "engine ms", "C -O0 ms", "C -O2 ms", "engine/-O0",
           "engine/-O2");
    for (const Row &r : more)
        printf("%-16s %10.2f %10.2f %10.2f %12.2f %12.2f\n", r.name, r.engine * 1e3, r.o0 * 1e3, r.o2 * 1e3,
               r.engine / r.o0, r.engine / r.o2);
    /* the C library's doubles go through SSE; the engine's through the x87 unit, which
       an emulator runs far slower: the same program on the x87 at -O0 */
    double tX87 = timed([&] { double d = x87_integ(kIntegN); uint64_t b; memcpy(&b, &d, 8); return sum32(b); },
                        sum32(integBits), "C -O0 x87 integ");
    printf("%-16s %10.2f %10s %10s %12.2f   (C -O0 on the x87)\n", "integ x87", tX87 * 1e3, "", "",
           more[0].engine / tX87);
    fflush(stdout);
    const int32_t scaleExpect = o2_scale(kSumN);
    Row rows[4];
    rows[0] = { "sum 10^7", timed([] { return runEngine("sumloop", kSumN, true); }, sumExpect, "engine sum"),
                timed([] { return o0_sum(kSumN); }, sumExpect, "C -O0 sum"),
                timed([] { return o2_sum(kSumN); }, sumExpect, "C -O2 sum") };
    rows[1] = { "fib 27", timed([] { return runEngine("fib", kFibN, true); }, fibExpect, "engine fib"),
                timed([] { return o0_fib(kFibN); }, fibExpect, "C -O0 fib"),
                timed([] { return o2_fib(kFibN); }, fibExpect, "C -O2 fib") };
    auto engineSieve = [] {
        int32_t r = 0;
        for (int k = 0; k < kSieveRuns; k++) {
            memset(g_flags, 0, sizeof g_flags);
            r = runEngine("sieve", 0, false);
        }
        return r;
    };
    auto cSieve = [](int32_t (*f)(uint8_t *, int32_t)) {
        int32_t r = 0;
        for (int k = 0; k < kSieveRuns; k++)
            r = f(g_flags, kSieveN);
        return r;
    };
    rows[2] = { "sieve 10^5 x50", timed(engineSieve, sieveExpect, "engine sieve"),
                timed([&] { return cSieve(o0_sieve); }, sieveExpect, "C -O0 sieve"),
                timed([&] { return cSieve(o2_sieve); }, sieveExpect, "C -O2 sieve") };
    rows[3] = { "*/ 10^7", timed([] { return runEngine("scaleloop", kSumN, true); }, scaleExpect, "engine */"),
                timed([] { return o0_scale(kSumN); }, scaleExpect, "C -O0 */"),
                timed([] { return o2_scale(kSumN); }, scaleExpect, "C -O2 */") };
    printf("%-16s %10s %10s %10s %12s %12s\n", "program", "engine ms", "C -O0 ms", "C -O2 ms", "engine/-O0",
           "engine/-O2");
    for (const Row &r : rows)
        printf("%-16s %10.2f %10.2f %10.2f %12.2f %12.2f\n", r.name, r.engine * 1e3, r.o0 * 1e3, r.o2 * 1e3,
               r.engine / r.o0, r.engine / r.o2);

    /* the real task module over the engine's test task replaced by a created main task */
    jovTskQueInit();
    tskCTy *mainTask = jovTskCreate(nullptr), *pongTask = jovTskCreate(nullptr);
    fth_glob.mainTask = mainTask;
    jovTskSetCurr(mainTask);
    fthHeaderCreate("pongTask", FTH_KIND(0x72), (uint32_t)(uintptr_t)pongTask, 0, 0);
    buildSwitchAndCall();
    pongTask->start = fthtest::xt("pong");
    double tSwitch = timed([] { runEngine("ping", kPingPongs, true); return (int32_t)kPingPongs; }, kPingPongs,
                           "engine ping-pong");
    double tSwap = timed([] { return swapPingPong(kPingPongs); }, kPingPongs, "swapcontext ping-pong");
    const int32_t callExpect = directCalls(kCalls);
    double tThunk = timed([] { return runEngine("tloop", kCalls, true); }, callExpect, "thunk calls");
    double tDirect = timed([] { return directCalls(kCalls); }, callExpect, "direct calls");
    printf("\n%-24s %10s %10s %12s\n", "program", "engine ms", "C ms", "engine/C");
    printf("%-24s %10.2f %10.2f %12.2f\n", "switch 2x200000", tSwitch * 1e3, tSwap * 1e3, tSwitch / tSwap);
    printf("%-24s %10.2f %10.2f %12.2f\n", "C call 5x10^6", tThunk * 1e3, tDirect * 1e3, tThunk / tDirect);
    jovTskExit();
    fthtest::stop();
    return 0;
}
