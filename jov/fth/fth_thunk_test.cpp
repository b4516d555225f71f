/*
 * Tests the C-call thunks in fth_ccall_tbl that extern words call through. Callees are made from
 * templates for 0 to 11 cell arguments, five result kinds, and both cdecl and stdcall. Each callee
 * writes its arguments, and whether its stack was 16-byte aligned, into g_call, and returns
 * resultOf's value for those arguments so the cells it leaves can be predicted. Each extern call
 * is placed between two espProbe calls whose frame addresses must match, which shows the machine
 * stack is balanced. Further tests cover host-object methods, callbacks that re-enter the engine,
 * and raises inside a callee, with thunkSp expected back at 0 each time.
 */
#include "jov/fth/fth_test_env.h"

#include <gtest/gtest.h>
#include <array>
#include <string>
#include <utility>

using namespace fthtest;
using Stack = std::vector<int32_t>;

namespace {

/* ---- callees: every arity of cells, each result kind, cdecl and stdcall ---- */

struct Call {
    // Arguments in parameter order, so args[0] is the first parameter.
    std::vector<uint32_t> args;
    bool aligned = false;
};
Call g_call;

/* The stack was 16-byte aligned at the call when the frame pointer, 4 below the
   return address, lies 8 past a multiple of 16. */
#define CALLEE_ALIGNED() ((((uintptr_t)__builtin_frame_address(0)) & 15) == 8)

// Each argument is weighted by its position, so a swapped or missing argument changes the result:
// {100, 101} gives 0x1000 + 700 + 808 = 5604.
uint32_t mix(const std::vector<uint32_t> &a)
{
    uint32_t r = 0x1000;
    for (size_t i = 0; i < a.size(); i++)
        r += a[i] * (uint32_t)(i + 7);
    return r;
}

template <typename R>
R resultOf(const std::vector<uint32_t> &a)
{
    uint32_t m = mix(a);
    // The two halves differ (m and ~m), so swapped result words are caught.
    if constexpr (std::is_same_v<R, uint64_t>)
        return ((uint64_t)m << 32) | (uint32_t)~m;
    else if constexpr (std::is_same_v<R, float>)
        return (float)m * 0.5f;
    else if constexpr (std::is_same_v<R, double>)
        return (double)m * 0.25 + 1e10;
    else if constexpr (std::is_same_v<R, uint32_t>)
        return m;
}

// Maps every index to uint32_t, so a pack of N indices becomes N cell parameters.
template <size_t>
using Cell = uint32_t;

template <typename R, size_t... I>
__attribute__((noinline)) R cdeclFn(Cell<I>... a)
{
    // noinline keeps a real frame, so its address reflects the stack at the call.
    g_call.aligned = CALLEE_ALIGNED();
    g_call.args = { a... };
    if constexpr (!std::is_void_v<R>)
        return resultOf<R>(g_call.args);
}

template <typename R, size_t... I>
__attribute__((noinline, stdcall)) R stdcallFn(Cell<I>... a)
{
    g_call.aligned = CALLEE_ALIGNED();
    g_call.args = { a... };
    if constexpr (!std::is_void_v<R>)
        return resultOf<R>(g_call.args);
}

template <typename R, bool Std, size_t... I>
uint32_t addrOf(std::index_sequence<I...>)
{
    // Takes the address of the callee with sizeof...(I) cell parameters.
    if constexpr (Std)
        return (uint32_t)(uintptr_t)&stdcallFn<R, I...>;
    else
        return (uint32_t)(uintptr_t)&cdeclFn<R, I...>;
}

/* Callees of 0 to 11 cells. */
template <typename R, bool Std, size_t... N>
std::array<uint32_t, sizeof...(N)> calleesOf(std::index_sequence<N...>)
{
    // Expands N = 0 to 11 into an array indexed by cell count.
    return { addrOf<R, Std>(std::make_index_sequence<N>{})... };
}

const size_t kMaxCells = 12;

template <typename R, bool Std>
uint32_t callee(size_t cells)
{
    // Built once for each result type and convention; cells must be below kMaxCells, and the index
    // is not checked.
    static const auto tbl = calleesOf<R, Std>(std::make_index_sequence<kMaxCells>{});
    return tbl[cells];
}

enum Kind { K_VOID, K_INT, K_LONG, K_FLT, K_DBL };

uint32_t calleeFor(Kind k, bool std, size_t cells)
{
    switch (k) {
    case K_VOID: return std ? callee<void, true>(cells) : callee<void, false>(cells);
    case K_INT: return std ? callee<uint32_t, true>(cells) : callee<uint32_t, false>(cells);
    case K_LONG: return std ? callee<uint64_t, true>(cells) : callee<uint64_t, false>(cells);
    case K_FLT: return std ? callee<float, true>(cells) : callee<float, false>(cells);
    // The default case covers K_DBL.
    default: return std ? callee<double, true>(cells) : callee<double, false>(cells);
    }
}

/* The cells a result of the kind leaves, deepest first. */
Stack resultCells(Kind k, const std::vector<uint32_t> &args)
{
    uint32_t w[2];
    switch (k) {
    case K_VOID: return {};
    case K_INT: return { (int32_t)resultOf<uint32_t>(args) };
    case K_LONG: {
        uint64_t v = resultOf<uint64_t>(args);
        // The high word is deeper and the low word on top.
        return { (int32_t)(v >> 32), (int32_t)(uint32_t)v };
    }
    case K_FLT: {
        float f = resultOf<float>(args);
        memcpy(w, &f, 4);
        return { (int32_t)w[0] };
    }
    default: {
        double d = resultOf<double>(args);
        memcpy(w, &d, 8);
        // w[1] is the double's high word on this little-endian target.
        return { (int32_t)w[1], (int32_t)w[0] };    /* the low word on top */
    }
    }
}

/* ---- the engine side ---- */

uint32_t g_esp[2];
int g_espAt;

// Successive calls alternate between the two slots. Since espProbe's frame address follows the
// stack pointer at its call, the probes before and after an extern call agree only if that call
// left the machine stack as it found it.
void espProbe() { g_esp[g_espAt++ & 1] = (uint32_t)(uintptr_t)__builtin_frame_address(0); }

/* An extern word as the compiler finishes it: a C word whose first call is turned into
   the call of the chosen thunk, the C function's address kept behind it. */
uint32_t externWord(const char *name, uint32_t thunk, uint32_t fn)
{
    // The call at the start of the word's code has its 32-bit displacement at code + 1, counted
    // from the end of that 5-byte call at code + 5.
    EXPECT_EQ(fthHeaderCreate(name, FTH_KIND(0x80), fn, 0, 0), 0);
    uint32_t code = ((fthDicEntry *)fth_glob.latest)->code;
    *(uint32_t *)(code + 1) = thunk - (code + 5);
    return code;
}

class FthThunk : public testing::Test {
protected:
    void SetUp() override
    {
        // A 0x40000-byte code area, since the main test defines a few hundred words.
        ASSERT_EQ(start(0x40000), 0);
        fthHeaderCreate("espProbe", FTH_KIND(0x7f), (uint32_t)(uintptr_t)espProbe, 0, 0);
    }
    void TearDown() override { stop(); }
};

// g is the group's index in fth_ccall_tbl, which holds seven entries per group. In host groups the
// top cell is a script object whose first cell is handed on as the first argument.
struct Group {
    int g;
    Kind kind;
    bool host;
    uint32_t w;                 /* cells per argument */
};
// Groups 0 to 4 are plain and 6 to 10 are host; group 5 is not called here.
const Group kGroups[] = {
    { 0, K_VOID, false, 1 }, { 1, K_INT, false, 1 }, { 2, K_LONG, false, 2 }, { 3, K_FLT, false, 1 },
    { 4, K_DBL, false, 2 }, { 6, K_VOID, true, 1 }, { 7, K_INT, true, 1 }, { 8, K_LONG, true, 2 },
    { 9, K_FLT, true, 1 }, { 10, K_DBL, true, 2 },
};

} // namespace

// Entry 0 of each group is the plain call routine for its result kind. Group 5's other entries
// equal group 6's, and those of groups 6 to 10 differ from their plain group's.
TEST_F(FthThunk, TableHoldsElevenGroupsOfSeven)
{
    const uint32_t entry0[] = { (uint32_t)fthCCallVoid, (uint32_t)fthCCallInt, (uint32_t)fthCCallLong,
                                (uint32_t)fthCCallFlt, (uint32_t)fthCCallDbl };
    for (int g = 0; g < 11; g++) {
        SCOPED_TRACE(g);
        // Maps groups 0 to 4 to themselves, group 5 to group 0, and groups 6 to 10 to g - 6.
        int plain = g < 5 ? g : g == 5 ? 0 : g - 6;
        EXPECT_EQ(fth_ccall_tbl[7 * g], entry0[plain]);     /* entry 0 is shared by result kind */
        for (int k = 1; k < 7; k++) {
            EXPECT_NE(fth_ccall_tbl[7 * g + k], 0u);
            if (g == 5) {
                EXPECT_EQ(fth_ccall_tbl[7 * g + k], fth_ccall_tbl[7 * 6 + k]);
            } else if (g > 5) {
                EXPECT_NE(fth_ccall_tbl[7 * g + k], fth_ccall_tbl[7 * plain + k]);
            }
        }
    }
}

/* Every group and entry against cdecl and stdcall callees: the arguments arrive with
   the top cell first, the result replaces them, the machine stack is as before and
   the callee found its stack aligned. */
TEST_F(FthThunk, EveryGroupAndEntryCallsWithItsCellsAndResult)
{
    static uint32_t s_host;
    static uint32_t s_obj[1];
    s_obj[0] = (uint32_t)(uintptr_t)&s_host;
    for (const Group &gr : kGroups)
        for (int e = 0; e < 7; e++)
            for (bool std : { false, true }) {
                std::string name = "ext" + std::to_string(gr.g) + "_" + std::to_string(e) + (std ? "s" : "c");
                SCOPED_TRACE(name);
                /* entry 6 is given an arity no fixed entry has */
                uint32_t cells = e < 6 ? (uint32_t)e * gr.w : (gr.w == 2 ? 7u : 6u) + (gr.host ? 1 : 0);
                externWord(name.c_str(), fth_ccall_tbl[7 * gr.g + e], calleeFor(gr.kind, std, cells));
                std::string body = "espProbe " + name + " espProbe";
                ASSERT_EQ(define(("w" + name).c_str(), body.c_str()), 0);

                fthStkReset();
                // A sentinel below the arguments, which must survive to show the callee took only
                // its own cells.
                fthPush(0xABCD);
                std::vector<uint32_t> expect(cells);
                for (uint32_t i = cells; i-- > 0;)
                    fthPush(expect[i] = 100 + i);       /* the cell at depth i is 100 + i */
                if (gr.host && cells > 0) {
                    // Replaces the top cell with s_obj; the callee must then get &s_host, the
                    // object's first cell, as its first argument.
                    fth_glob.sp += 4;                   /* the top cell is the script object */
                    fthPush((uint32_t)(uintptr_t)s_obj);
                    expect[0] = (uint32_t)(uintptr_t)&s_host;
                }
                // Entry 6's cell count goes on top, or just beneath the object in host groups.
                if (e == 6) {
                    if (gr.host) {
                        uint32_t obj = fthPop();
                        fthPush(cells);
                        fthPush(obj);
                    } else {
                        fthPush(cells);
                    }
                }
                // Clears what an earlier case recorded, so a callee that is never reached cannot
                // pass.
                g_call = Call{};
                g_espAt = 0;
                ASSERT_EQ(fthExecute(xt(("w" + name).c_str())), 0);
                EXPECT_EQ(g_call.args, expect);
                EXPECT_TRUE(g_call.aligned);
                EXPECT_EQ(g_esp[0], g_esp[1]);
                Stack want = { 0xABCD };
                for (int32_t c : resultCells(gr.kind, expect))
                    want.push_back(c);
                EXPECT_EQ(stack(), want);
                // No thunk frame may remain after the word returns.
                EXPECT_EQ(fth_glob.thunkSp, 0u);
            }
}

namespace {

struct Host {
    int32_t base;
    int32_t add(int32_t a, int32_t b)
    {
        g_call.aligned = CALLEE_ALIGNED();
        return base + 10 * a + b;
    }
    double scale(double f)
    {
        g_call.aligned = CALLEE_ALIGNED();
        return base * f;
    }
    int64_t wide(int32_t a)
    {
        g_call.aligned = CALLEE_ALIGNED();
        return (int64_t)base << 32 | (uint32_t)a;
    }
};

template <typename M>
uint32_t methodAddr(M pmf)
{
    uint32_t fn;
    memcpy(&fn, &pmf, 4);       /* a non-virtual member pointer starts with the function */
    return fn;
}

} // namespace

TEST_F(FthThunk, HostObjectMethodsGetTheHostObject)
{
    static Host host{ 7 };
    static uint32_t obj[1] = { (uint32_t)(uintptr_t)&host };
    // The cell counts include the object: hAdd uses group 7 entry 3 for the object, a and b, while
    // hScale and hWide use entry 6 with counts of 3 and 2.
    externWord("hAdd", fth_ccall_tbl[7 * 7 + 3], methodAddr(&Host::add));
    externWord("hScale", fth_ccall_tbl[7 * 10 + 6], methodAddr(&Host::scale));
    externWord("hWide", fth_ccall_tbl[7 * 8 + 6], methodAddr(&Host::wide));

    fthPush(4);                                 /* b */
    fthPush(3);                                 /* a */
    fthPush((uint32_t)(uintptr_t)obj);
    g_call.aligned = false;
    ASSERT_EQ(fthExecute(xt("hAdd")), 0);
    EXPECT_TRUE(g_call.aligned);
    // base + 10 * a + b with a = 3, the cell just below the object: 7 + 30 + 4 = 41.
    EXPECT_EQ(stack(), Stack{ 7 + 30 + 4 });

    fthStkReset();
    double f = 1.5, r;
    uint32_t w[2];
    memcpy(w, &f, 8);
    // The high word goes deeper and the low word on top, matching the order of a double result.
    fthPush(w[1]);
    fthPush(w[0]);
    fthPush(3);                                 /* cells: the object and the double */
    fthPush((uint32_t)(uintptr_t)obj);
    g_call.aligned = false;
    ASSERT_EQ(fthExecute(xt("hScale")), 0);
    EXPECT_TRUE(g_call.aligned);
    ASSERT_EQ(stack().size(), 2u);
    // With the low word on top, the 8 bytes at sp read back as a double: 7 * 1.5 = 10.5.
    memcpy(&r, (const void *)fth_glob.sp, 8);
    EXPECT_EQ(r, 10.5);

    fthStkReset();
    fthPush(0x12345678);
    fthPush(2);
    fthPush((uint32_t)(uintptr_t)obj);
    ASSERT_EQ(fthExecute(xt("hWide")), 0);
    // The 64-bit result leaves base's 7 as the deeper high word and a as the low word on top.
    EXPECT_EQ(stack(), (Stack{ 7, 0x12345678 }));
}

namespace {

uint32_t g_fieldA, g_fieldB;
bool g_alignedA, g_alignedB;

uint32_t cbInner(uint32_t x)
{
    g_alignedB = CALLEE_ALIGNED();
    g_fieldB = fth_glob.thunkSp;
    return x * 3;
}

uint32_t cbOuter(uint32_t x)
{
    g_alignedA = CALLEE_ALIGNED();
    g_fieldA = fth_glob.thunkSp;
    // The canary shows that the nested engine run left this C frame untouched.
    volatile uint32_t canary[8];
    for (int i = 0; i < 8; i++)
        canary[i] = x + i;
    fthPush(x + 1);
    int rc = fthExecute(xt("callInner"));
    uint32_t r = fthPop();
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(canary[i], x + i);
    EXPECT_EQ(fth_glob.thunkSp, g_fieldA);      /* the inner call gave the field back */
    // 0 marks a failed inner run, which makes the final stack check fail.
    return rc == 0 ? r + 1 : 0;
}

} // namespace

TEST_F(FthThunk, CFunctionCallsBackIntoTheEngineWhichCallsAnotherCFunction)
{
    externWord("extOuter", fth_ccall_tbl[7 + 1], (uint32_t)(uintptr_t)cbOuter);
    externWord("extInner", fth_ccall_tbl[7 + 1], (uint32_t)(uintptr_t)cbInner);
    ASSERT_EQ(define("callInner", "extInner 1000 $I_ADD"), 0);
    ASSERT_EQ(define("top", "9 5 extOuter"), 0);
    g_alignedA = g_alignedB = false;
    ASSERT_EQ(fthExecute(xt("top")), 0);
    // 9 stays, extOuter takes 5, and callInner gets 6: 6 * 3 = 18, plus 1000 in callInner, plus 1
    // in cbOuter gives 1019.
    EXPECT_EQ(stack(), (Stack{ 9, 6 * 3 + 1000 + 1 }));
    EXPECT_TRUE(g_alignedA);
    EXPECT_TRUE(g_alignedB);
    EXPECT_NE(g_fieldA, 0u);
    // The inner call's thunk frame lies deeper on the machine stack, at a lower address.
    EXPECT_LT(g_fieldB, g_fieldA);              /* chained below the outer call */
    EXPECT_EQ(fth_glob.thunkSp, 0u);
}

TEST_F(FthThunk, ErrorRaisedInsideACalleeLeavesThroughTheEngine)
{
    static int s_after;
    s_after = 0;
    auto raising = +[](uint32_t code) -> uint32_t {
        // fthRaiseC does not return here, so s_after stays 0.
        fthRaiseC((int)code, 0);
        s_after = 1;
        return 0;
    };
    externWord("extRaise", fth_ccall_tbl[7 + 1], (uint32_t)(uintptr_t)raising);
    /* caught by a try of the calling function: the thunk field is back to the outer one */
    beginFn("guarded", 0, 0);
    emitMov(0xB9, 1);
    uint32_t h = emitMov(0xB8, 0);
    emitCall((uint32_t)fthTry);
    ASSERT_EQ(compile("-71 extRaise"), 0);
    uint32_t c = emitMov(0xB8, 0);
    emitCall((uint32_t)fthTryEnd);
    // Both immediates point at the code after fthTryEnd, so a caught raise and a normal finish
    // resume in the same place.
    patchHere(h);
    patchHere(c);
    fthDefEnd();
    // Runs guarded from inside a C callee. The raise is caught within guarded, thunkSp must then
    // be back at its value on entry, and guarded leaves -71 for the pop.
    externWord("extOuter2", fth_ccall_tbl[7 + 1], (uint32_t)(uintptr_t) + [](uint32_t x) -> uint32_t {
        uint32_t field = fth_glob.thunkSp;
        fthExecute(xt("guarded"));
        EXPECT_EQ(fth_glob.thunkSp, field);
        return x + fthPop();
    });
    ASSERT_EQ(fthInterpret("2 extOuter2"), 0);
    EXPECT_EQ(stack(), Stack{ 2 - 71 });
    EXPECT_EQ(s_after, 0);
    EXPECT_EQ(fth_glob.thunkSp, 0u);
    /* uncaught: the entry returns the code */
    fthStkReset();
    // The uncaught code comes back from fthInterpret; the trailing 2 never runs and the stack is
    // left empty.
    EXPECT_EQ(fthInterpret("1 -16 extRaise 2"), -16);
    EXPECT_EQ(fth_glob.thunkSp, 0u);
    EXPECT_TRUE(stack().empty());
}
