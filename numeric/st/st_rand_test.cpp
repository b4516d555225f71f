/* The statistical random generator against a plain 64-bit model, and random float vectors. */
#include "numeric/st/st.h"
#include "numeric/rnd/rnd.h"
#include "runtime/mem/mem.h"
#include "test/orvex_test.h"

/* L'Ecuyer's generator with the shuffle, by 64-bit products modulo the primes. */
struct RefRand {
    // s1, s2 and y are the two generator states and the last shuffled output. They are kept in 64
    // bits so that each product below is exact before the modulo.
    int64_t s1, s2, y, tab[32];
    explicit RefRand(int64_t seed)
    {
        s1 = s2 = seed < 1 ? 1 : seed;
        // As in stRRandInit, eight warm-up steps are discarded, then the 32 table entries are
        // filled from the last to the first.
        for (int j = 39; j >= 0; j--) {
            s1 = 40014 * s1 % 2147483563;
            if (j < 32)
                tab[j] = s1;
        }
        y = tab[0];
    }
    double next()
    {
        s1 = 40014 * s1 % 2147483563;
        s2 = 40692 * s2 % 2147483399;
        // y lies in 1 .. 2147483562, so the quotient picks a table index from 0 to 31.
        int j = (int)(y / (1 + 2147483562 / 32));
        y = tab[j] - s2;
        tab[j] = s1;
        if (y < 1)
            y += 2147483562;
        double v = y / 2147483563.0;
        return v > (double)0.99999988f ? (double)0.99999988f : v;
    }
};

TEST(StRand, SequenceMatchesTheModel)
{
    // The largest seed is one below the first modulus, the top of its state range.
    for (int32_t seed : {1, 2, 12345, 2147483562}) {
        SCOPED_TRACE(seed);
        stRRandInit(seed);
        RefRand ref(seed);
        for (int i = 0; i < 2000; i++) {
            double v = stRRand(), w = ref.next();
            ASSERT_NEAR(v, w, 3e-16) << i;   /* the same y to within rounding of the scale */
            ASSERT_GT(v, 0.0);
            ASSERT_LE(v, (double)0.99999988f);
        }
    }
}

TEST(StRand, SeedsBelowOneActAsOne)
{
    std::vector<double> want;
    stRRandInit(1);
    for (int i = 0; i < 50; i++)
        want.push_back(stRRand());
    // INT32_MIN checks the clamp to 1 at the far end of the range.
    for (int32_t seed : {0, -5, INT32_MIN}) {
        stRRandInit(seed);
        for (int i = 0; i < 50; i++)
            ASSERT_EQ(stRRand(), want[i]) << seed << " " << i;
    }
}

TEST(StRand, FirstDrawSeedsWithOneUnlessSeeded)
{
    // In a fresh process nothing has seeded the generator, so the first stRRand seeds it with 1.
    // The second case checks that an explicit seed is not replaced.
    otest::inFreshProcess([] {
        RefRand ref(1);
        for (int i = 0; i < 5; i++)
            EXPECT_EQ(stRRand(), ref.next());
    });
    otest::inFreshProcess([] {
        stRRandInit(77);
        RefRand ref(77);
        EXPECT_EQ(stRRand(), ref.next());
    });
}

TEST(StRand, FloatVectorsScaleTheFastGenerator)
{
    rndInit(4242);
    float *v = stRVecRand(NULL, 6, -2.0f, 3.0f);
    ASSERT_NE(v, nullptr);
    int32_t n;
    // Element 0 of the allocated vector holds its length as an int32_t.
    memcpy(&n, v, 4);
    EXPECT_EQ(n, 6);
    uint32_t s = 4242;
    for (int k = 1; k <= 6; k++) {
        // rndNextR is modelled as this linear congruential step from the seed, with its low 23
        // bits scaled into [0, 1).
        s = s * 1664525u + 1013904223u;
        float want = (float)(s & 0x7FFFFF) / 8388608.0f * 5.0f + -2.0f;
        EXPECT_EQ(v[k], want) << k;
        EXPECT_GE(v[k], -2.0f);
        EXPECT_LT(v[k], 3.0f);
    }
    _memFree(v);
}
