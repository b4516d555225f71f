/* Double vectors and the strided kernels, against the reference BLAS and plain loops. */
#include "numeric/st/st.h"
#include "numeric/st/st_test_util.h"
#include "runtime/mem/mem.h"
#include "runtime/str/mth.h"
#include "test/orvex_test.h"

#include <algorithm>
#include <math.h>

using namespace sttest;

TEST(StDVec, ElementWiseOperationsAndAllocation)
{
    // Each vector keeps a header slot at index 0, so results are read from d + 1 onward and three
    // doubles plus that slot give the 32-byte length checked below.
    std::vector<double> a = vec1({1, -2, 3.5}), b = vec1({0.25, 4, -1});
    double *d = stDVecAlloc(3);
    int32_t n;
    // The allocator writes the element count into the first 4 bytes of the header slot, which is
    // why the count is copied out with memcpy.
    memcpy(&n, d, 4);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(stDVecLen(3), 32);
    EXPECT_EQ(stBVecLen(3), 4);
    // Add returns the destination it was given; passing NULL, as Sub does next, makes it allocate
    // a fresh vector, which is freed at the end.
    EXPECT_EQ(stDVecAdd(d, a.data(), b.data(), 3), d);
    EXPECT_EQ(std::vector<double>(d + 1, d + 4), (std::vector<double>{1.25, 2, 2.5}));
    double *s = stDVecSub(NULL, a.data(), b.data(), 3);
    EXPECT_EQ(std::vector<double>(s + 1, s + 4), (std::vector<double>{0.75, -6, 4.5}));
    stDVecFill(d, 3, -0.5);
    EXPECT_EQ(std::vector<double>(d + 1, d + 4), (std::vector<double>{-0.5, -0.5, -0.5}));
    // Zero with n = 2 clears elements 1 and 2 only, so the third keeps its fill value of -0.5.
    stDVecZero(d, 2);
    EXPECT_EQ(std::vector<double>(d + 1, d + 4), (std::vector<double>{0, 0, -0.5}));

    /* A copy keeps the destination's header; equality is bytewise. */
    std::vector<double> big(6, 9.0);
    // The destination header is set to a known byte pattern first, so the memcmp after the copy
    // can show those 4 bytes were not overwritten.
    memcpy(big.data(), "\x05\0\0\0", 4);
    stDVecCpy(big.data(), a.data(), 3);
    EXPECT_EQ(0, memcmp(big.data(), "\x05\0\0\0", 4));
    EXPECT_TRUE(stDVecEqu(big.data(), a.data(), 3));
    // Only elements 1..3 are copied, so element 4 of the six-slot buffer keeps its 9.0.
    EXPECT_EQ(big[4], 9.0);
    std::vector<double> pz = vec1({0.0}), nz = vec1({-0.0});
    // Equality compares bytes, so +0.0 and -0.0 differ even though they compare equal as doubles.
    EXPECT_EQ(stDVecEqu(pz.data(), nz.data(), 1), 0);
    // A zero-length comparison reads nothing and reports equal.
    EXPECT_EQ(stDVecEqu(a.data(), b.data(), 0), 1);
    _memFree(d);
    _memFree(s);
}

TEST(StDVec, AllocationFailureReturnsNullAndSetsTheErrorWord)
{
    otest::RaiseRecorder rec;
    memMgrTy saved = mem_vars;
    // The allocation hook returns NULL for every request, so both calls that need a new vector
    // fail.
    mem_vars.Alloc = [](size_t) -> void * { return NULL; };
    std::vector<double> a = vec1({1, 2});
    mth_vars = 0;
    double *s = stDVecSub(NULL, a.data(), a.data(), 2);
    double *c = stDVecCpy(NULL, a.data(), 2);
    // The allocator is restored before any assertion, so a failing ASSERT cannot leave later code
    // running with the NULL hook.
    mem_vars = saved;
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(mth_vars, ERR_NO_MEM);
    ASSERT_FALSE(otest::raiseLog().empty());
    EXPECT_EQ(otest::raiseLog()[0].code, ERR_NO_MEM);
    // The error word is cleared so later tests start without this pending ERR_NO_MEM.
    mth_vars = 0;
}

TEST(StDVec, GivenKernelCases)
{
    std::vector<double> v = vec1({3, -5, 5}), eq = vec1({2, -2, 2, -2});
    // The result is the 1-based position of the first largest magnitude: in {3, -5, 5} the -5 at
    // position 2 wins the tie with the 5.
    EXPECT_EQ(stDVecIndMaxStep(v.data(), 1, 3), 2);
    EXPECT_EQ(stDVecIndMaxStep(eq.data(), 1, 4), 1);
    // With step 2 and n = 2 only elements 1 and 3 are visited; both are 2, so the first is
    // returned.
    EXPECT_EQ(stDVecIndMaxStep(eq.data(), 2, 2), 1);
    EXPECT_EQ(stDVecIndMaxStep(v.data(), 1, 0), 0);
    EXPECT_EQ(stDVecIndMaxStep(v.data(), 1, 1), 1);
    // A step of 0 returns 0, although n = 1 with step 1 returns 1.
    EXPECT_EQ(stDVecIndMaxStep(v.data(), 0, 3), 0);

    std::vector<double> y = vec1({1, 2}), x = vec1({NAN, NAN});
    // With a zero multiplier y comes back unchanged, even though x holds NaN and NaN * 0 would be
    // NaN, so the call must return before touching y.
    EXPECT_EQ(stDVecMulAddStep(y.data(), 1, x.data(), 1, 2, 0.0), 0);
    EXPECT_EQ(y, vec1({1, 2}));

    std::vector<double> p = vec1({1, 2, 3}), q = vec1({4, 5, 6});
    // A negative step on p walks it from the far end, pairing 3*4 + 2*5 + 1*6 = 28.
    EXPECT_EQ(stDVecMulDotStep(p.data(), -1, q.data(), 1, 3), 28);
    EXPECT_EQ(stDVecMulDotStep(p.data(), 1, q.data(), 1, 0), 0);

    std::vector<uint8_t> mask = {0, 1, 0, 1};
    // The mask is indexed like the vectors from 1; its nonzero entries keep elements 1 and 3,
    // giving 1*4 + 3*6.
    EXPECT_EQ(stDVecMulDot(p.data(), q.data(), 3, mask.data()), 4 + 18);
}

/* Strided kernels against the reference BLAS over lengths and increments of
   either sign; the vectors are sized for the widest walk. */
TEST(StDVec, StridedKernelsMatchTheReferenceBlas)
{
    std::mt19937 g(7);
    static const int kIncs[] = {1, 2, 3, -1, -2};
    for (int n : {0, 1, 2, 5, 17, 64})
        for (int ix : kIncs)
            for (int iy : kIncs) {
                SCOPED_TRACE(testing::Message() << "n " << n << " incx " << ix << " incy " << iy);
                // The largest step magnitude is 3, so n * 3 + 1 slots hold the widest walk plus
                // the header slot.
                int len = n * 3 + 1;
                std::vector<double> x = randVec(g, len), y = randVec(g, len);
                double a = 0.375 + n;
                // The Fortran-style routines take their arguments by pointer, so n and both steps
                // are copied into addressable ints, and their vector pointers start at index 1 to
                // skip the header.
                int bn = n, bx = ix, by = iy;
                double want = ddot_(&bn, x.data() + 1, &bx, y.data() + 1, &by), mag = 0;
                // The tolerance scales with the sum of magnitudes, since rounding in a dot product
                // grows with its terms rather than with its result.
                for (int k = 1; k <= len; k++)
                    mag += fabs(x[k]) + fabs(y[k]);
                EXPECT_NEAR(stDVecMulDotStep(x.data(), ix, y.data(), iy, n), want, 1e-15 * mag);

                std::vector<double> y1 = y, y2 = y;
                stDVecMulAddStep(y1.data(), iy, x.data(), ix, n, a);
                daxpy_(&bn, &a, x.data() + 1, &bx, y2.data() + 1, &by);
                for (int k = 1; k <= len; k++)
                    ASSERT_NEAR(y1[k], y2[k], 1e-15 * (fabs(a) + 1)) << k;

                std::vector<double> x1 = x, x2 = x;
                y1 = y2 = y;
                stDVecSwapStep(x1.data(), ix, y1.data(), iy, n);
                dswap_(&bn, x2.data() + 1, &bx, y2.data() + 1, &by);
                EXPECT_EQ(x1, x2);
                EXPECT_EQ(y1, y2);
                // The index search uses x alone, so this runs once for each positive x step
                // instead of once per y step.
                if (ix > 0 && iy == 1) {
                    EXPECT_EQ(stDVecIndMaxStep(x.data(), ix, n), idamax_(&bn, x.data() + 1, &bx));
                }
            }
}

TEST(StDVec, NormNeitherOverflowsNorUnderflows)
{
    struct Case { std::vector<double> v; double want; };
    const Case kCases[] = {
        {vec1({3e200, 4e200}), 5e200}, {vec1({3e-200, 4e-200}), 5e-200}, {vec1({3, 4}), 5},
        {vec1({0, 0}), 0}, {vec1({1e-30, 3e30, 4e30}), 5e30}, {vec1({1e-25, 1}), 1}, {vec1({1e20, 1, 1e-21}), 1e20},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.want);
        // The length passed is one less than the vector size because slot 0 is the header.
        EXPECT_NEAR(stDVecEuclNorm(c.v.data(), (int)c.v.size() - 1), c.want, 1e-15 * c.want);
    }
    EXPECT_EQ(stDVecEuclNorm(NULL, 0), 0);
    std::mt19937 g(3);
    for (int n : {1, 10, 300}) {
        std::vector<double> v = randVec(g, n);
        // The reference sum uses long double, so it is not limited by the double squaring that the
        // huge and tiny cases would overflow or underflow.
        long double q = 0;
        for (int i = 1; i <= n; i++)
            q += (long double)v[i] * v[i];
        EXPECT_NEAR(stDVecEuclNorm(v.data(), n), (double)sqrtl(q), 1e-14 * (double)sqrtl(q)) << n;
    }
}

TEST(StDVec, MinMaxMeanAndDeviation)
{
    std::mt19937 g(9);
    for (int n : {1, 2, 7, 200}) {
        std::vector<double> v = randVec(g, n);
        double mn, mx, mean, sd, s = 0;
        stDVecMinMax(v.data(), n, &mn, &mx);
        EXPECT_EQ(mn, *std::min_element(v.begin() + 1, v.end()));
        EXPECT_EQ(mx, *std::max_element(v.begin() + 1, v.end()));
        stDVecMeanSd(v.data(), n, &mean, &sd);
        for (int i = 1; i <= n; i++)
            s += v[i];
        EXPECT_NEAR(mean, s / n, 1e-15);
        if (n == 1) {
            EXPECT_EQ(mean, v[1]);
            // A single element gives a NaN deviation because the sample form divides by n - 1 = 0.
            EXPECT_TRUE(std::isnan(sd));
            continue;
        }
        double d = 0;
        for (int i = 1; i <= n; i++)
            d += (v[i] - s / n) * (v[i] - s / n);
        // The deviation is the sample form, with the n - 1 divisor.
        EXPECT_NEAR(sd, sqrt(d / (n - 1)), 1e-12) << n;
    }
}

class StDVecFile : public otest::ScratchTest {};

TEST_F(StDVecFile, ReadBinaryFillsWhatTheFileHolds)
{
    const double vals[3] = {1.5, -2.25, 1e300};
    otest::writeFile("v.bin", std::string((const char *)vals, sizeof vals));
    fStrmTy f = fOpen("v.bin");
    // A NULL destination makes the reader allocate, and the raw doubles land in elements 1..3.
    double *v = stDVecRdBin(f, NULL, 3);
    fClose(f);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(0, memcmp(v + 1, vals, sizeof vals));
    /* A short file leaves the rest as it was. */
    std::vector<double> w = vec1({7, 7, 7, 7});
    // Only 16 bytes are written, two doubles, so elements 3 and 4 of w must stay 7.
    otest::writeFile("s.bin", std::string((const char *)vals, 16));
    f = fOpen("s.bin");
    stDVecRdBin(f, w.data(), 4);
    fClose(f);
    EXPECT_EQ(w, vec1({1.5, -2.25, 7, 7}));
    _memFree(v);
}
