/* Probability vectors: normalisation and weighted draws. */
#include "numeric/ai/ai.h"
#include "numeric/rnd/rnd.h"
#include "test/orvex_test.h"

#include <vector>

TEST(Ai, NormalisationRescalesToTheTotal)
{
    struct Case { std::vector<int32_t> in, want; };
    const Case k32[] = {
        {{1, 1, 2}, {25000, 25000, 50000}}, {{0, 0, 0}, {33333, 33333, 33333}}, {{7}, {100000}},
        {{3, -1}, {150000, -50000}}, {{-1}, {100000}},
    };
    for (const auto &c : k32) {
        std::vector<int32_t> v = c.in;
        aiVec32NormProb(v.data(), (int32_t)v.size());
        EXPECT_EQ(v, c.want);
    }
    std::vector<int32_t> none = {5};
    aiVec32NormProb(none.data(), 0);
    EXPECT_EQ(none[0], 5);
    /* A product that wraps past 32 bits, and a quotient that overflows, both wrap. */
    std::vector<int32_t> big = {50000, 50000};
    aiVec32NormProb(big.data(), 2);
    EXPECT_EQ(big[0], (int32_t)(50000u * 100000u) / 100000);

    struct Case8 { std::vector<uint8_t> in, want; };
    const Case8 k8[] = {{{1, 2}, {33, 66}}, {{0, 0, 0}, {33, 33, 33}}, {{200, 200}, {50, 50}}};
    for (const auto &c : k8) {
        std::vector<uint8_t> v = c.in;
        aiVec8NormProb(v.data(), (int32_t)v.size());
        EXPECT_EQ(v, c.want);
    }
}

/* The draw from the next generator value: r = signed value % total + 1, the first
   non-zero weight whose running sum reaches r, else the first largest weight. */
template <class W>
static int32_t refPick(uint32_t value, const std::vector<W> &v, int32_t total)
{
    int64_t r = (int32_t)value % total + 1, sum = 0;
    for (size_t i = 0; i < v.size(); i++) {
        sum += v[i];
        if (sum >= r && v[i] != 0)
            return (int32_t)i;
    }
    int32_t best = 0;
    for (size_t i = 0; i < v.size(); i++)
        if (v[i] > v[best] || (v[best] <= 0 && v[i] > 0))
            best = (int32_t)i;
    return v.empty() || v[best] <= 0 ? 0 : best;
}

TEST(Ai, WeightedDrawsFollowTheRunningSum)
{
    std::vector<int32_t> zero = {0, 0, 0}, one = {0, 5, 0};
    rndInit(99);
    for (int i = 0; i < 50; i++) {
        EXPECT_EQ(aiVec32RandInd(zero.data(), 3), 0);
        EXPECT_EQ(aiVec32RandInd(one.data(), 3), 1);
    }
    EXPECT_EQ(aiVec32RandInd(zero.data(), 0), 0);

    /* A generator value with the top bit set draws r <= 0: the first non-zero weight. */
    std::vector<int32_t> w = {10, 90000};
    for (uint32_t seed = 0;; seed++) {
        if ((seed * 1664525u + 1013904223u) & 0x80000000u) {
            rndInit(seed);
            EXPECT_EQ(aiVec32RandInd(w.data(), 2), 0);
            break;
        }
    }

    const std::vector<std::vector<int32_t>> k32 = {{25000, 25000, 50000}, {0, 0, 70000, 30000}, {1, 99999}, {-5, 3, 2}};
    const std::vector<std::vector<uint8_t>> k8 = {{33, 66}, {0, 100}, {10, 0, 90}, {0, 0}};
    uint32_t s = 2024;
    rndInit(s);
    for (int i = 0; i < 400; i++) {
        SCOPED_TRACE(i);
        s = s * 1664525u + 1013904223u;
        const auto &a = k32[i % k32.size()];
        ASSERT_EQ(aiVec32RandInd(a.data(), (int32_t)a.size()), refPick(s, a, 100000));
        s = s * 1664525u + 1013904223u;
        const auto &b = k8[i % k8.size()];
        ASSERT_EQ(aiVec8RandInd(b.data(), (int32_t)b.size()), refPick(s, b, 100));
    }
}
