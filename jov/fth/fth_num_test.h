/* Test support of the numeric words: a started engine, words applied to cells from C
   (many applications inside one engine entry), a seeded random source and the bit
   patterns of floats and doubles. */
#ifndef FTH_NUM_TEST_H
#define FTH_NUM_TEST_H

#include "jov/fth/fth_test_env.h"

#include <gtest/gtest.h>
#include <functional>
#include <random>
#include <string.h>

namespace fthnum {

using Cells = std::vector<uint32_t>;

class NumTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(fthtest::start(), 0);
        fthHeaderCreate("$drive", FTH_KIND(0x7f), (uint32_t)(uintptr_t)drive, 0, 0);
    }
    void TearDown() override { fthtest::stop(); }

    static std::function<void()> &body()
    {
        static std::function<void()> b;
        return b;
    }
    static void drive() { body()(); }

public:
    /* Runs fn inside one engine entry, where apply() calls words cheaply; the entry's
       result (an error a word raised ends it). */
    static int inEntry(std::function<void()> fn)
    {
        body() = std::move(fn);
        fthStkReset();
        return fthInterpret("$drive");
    }

    /* Inside inEntry: the word xt applied to cells pushed deepest first; the cells it
       leaves, deepest first. */
    static Cells apply(uint32_t xt, const Cells &in)
    {
        uint32_t base = fth_glob.sp;
        for (uint32_t c : in)
            fthPush(c);
        fthExecCode(xt);
        Cells out;
        for (uint32_t p = base; p > fth_glob.sp;)
            out.push_back(*(uint32_t *)(uintptr_t)(p -= 4));
        fth_glob.sp = base;
        return out;
    }

    /* Outside an entry: the word applied to cells; its result code and the stack. */
    static int run(const char *word, const Cells &in, Cells *out)
    {
        fthStkReset();
        for (uint32_t c : in)
            fthPush(c);
        int rc = fthExecute(fthtest::xt(word));
        out->clear();
        for (int32_t c : fthtest::stack())
            out->push_back((uint32_t)c);
        return rc;
    }

    /* The engine takes the next text as usual. */
    static void expectUsable()
    {
        fthStkReset();
        EXPECT_EQ(fthInterpret("40 2 $I_ADD"), 0);
        EXPECT_EQ(fthtest::stack(), std::vector<int32_t>{ 42 });
        fthStkReset();
    }
};

/* A long as two cells: the high half deeper, the low half on top. */
inline Cells cellsOf(uint64_t v) { return { (uint32_t)(v >> 32), (uint32_t)v }; }
inline uint64_t longOf(const Cells &c, size_t at = 0) { return (uint64_t)c[at] << 32 | c[at + 1]; }

inline uint32_t bitsOf(float f)
{
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}
inline uint64_t bitsOf(double d)
{
    uint64_t u;
    memcpy(&u, &d, 8);
    return u;
}
inline float fltOf(uint32_t u)
{
    float f;
    memcpy(&f, &u, 4);
    return f;
}
inline double dblOf(uint64_t u)
{
    double d;
    memcpy(&d, &u, 8);
    return d;
}

/* Values with every width from 1 to 64 bits alike likely, either sign. */
struct Rnd {
    std::mt19937_64 g{ 0x5eed1234u };
    uint64_t bits(int n) { return n >= 64 ? g() : g() & ((1ull << n) - 1); }
    uint64_t u64() { return bits(1 + (int)(g() % 64)); }
    int64_t s64()
    {
        uint64_t v = u64();
        return g() & 1 ? (int64_t)(0 - v) : (int64_t)v;
    }
    uint32_t u32() { return (uint32_t)bits(1 + (int)(g() % 32)); }
    int32_t s32()
    {
        uint32_t v = u32();
        return g() & 1 ? (int32_t)(0u - v) : (int32_t)v;
    }
    /* a finite double of moderate exponent */
    double dbl() { return std::ldexp((double)(int64_t)(g() >> 11) / (double)(1ull << 52) - 0.5, (int)(g() % 120) - 60); }
    float flt() { return (float)dbl(); }
};

} // namespace fthnum

#endif
