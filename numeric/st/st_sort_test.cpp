/* Sorting with carried vectors, row and column permutation, ranks, ties and letter values. */
#include "numeric/st/st.h"
#include "numeric/st/st_test_util.h"
#include "runtime/mem/mem.h"
#include "runtime/str/mth.h"
#include "test/orvex_test.h"

#include <algorithm>
#include <map>
#include <math.h>

using namespace sttest;

// The marker that stDVecRank and stDTie treat as missing, in the double form they compare against.
static const double kMiss = (double)st_vars.miss[0];

TEST(StSort, MissingMarkersHaveTheirBitPatterns)
{
    // Pins the raw bits of the three markers, so any change to them fails this test.
    static const uint32_t kBits[3] = {0x03AA2423, 0x7E967697, 0x7E967698};
    EXPECT_EQ(0, memcmp(st_vars.miss, kBits, sizeof kBits));
}

/* The quicksort against std::sort on data with many ties, short and long; the carried
   indices must be the permutation that was applied. */
TEST(StSort, QuicksortMatchesStdSortAndCarriesThePermutation)
{
    // A fixed seed makes every run sort the same data.
    std::mt19937 g(1);
    std::vector<std::vector<double>> inputs;
    // Sizes 0 and 1 return at once. Sizes 11, 12 and 13 straddle the split between partitioning
    // and insertion, and the larger sizes need several stacked segments.
    for (int n : {0, 1, 2, 3, 11, 12, 13, 40, 257, 3000})
        for (int spread : {0, 1, 5, 1000}) {
            // A spread of 0 makes every value 0, spreads of 1 and 5 give heavy ties, and 1000
            // selects distinct reals.
            auto v = spread == 1000 ? randVec(g, n) : tiedVec(g, n, spread);
            inputs.push_back(v);
        }
    std::vector<double> rev(1);
    for (int i = 500; i >= 1; i--)
        rev.push_back(i);
    inputs.push_back(rev);
    for (const auto &in : inputs) {
        int n = (int)in.size() - 1;
        SCOPED_TRACE(testing::Message() << "n " << n);
        std::vector<double> x = in;
        // idx starts as the identity, so after sorting, idx[i] is the original position of x[i].
        std::vector<int16_t> idx(n + 1);
        for (int i = 1; i <= n; i++)
            idx[i] = (int16_t)i;
        EXPECT_EQ(stDVecSort(x.data(), idx.data(), n), n);
        std::vector<double> want(in.begin() + 1, in.end());
        std::sort(want.begin(), want.end());
        ASSERT_EQ(std::vector<double>(x.begin() + 1, x.end()), want);
        // Finding exactly 1..n after sorting idx shows that no index was lost or duplicated.
        std::vector<int16_t> seen(idx.begin() + 1, idx.end());
        std::sort(seen.begin(), seen.end());
        for (int i = 1; i <= n; i++) {
            ASSERT_EQ(seen[i - 1], i);
            ASSERT_EQ(x[i], in[idx[i]]) << i;
        }
        /* Without a carried vector the same order. */
        std::vector<double> y = in;
        // Exchanges do not depend on idx, so passing NULL must give the same x.
        stDVecSort(y.data(), NULL, n);
        EXPECT_EQ(y, x);
    }
    /* 1..n reversed: idx comes out reversed. */
    std::vector<double> x = rev;
    // The distinct values 500 down to 1 fix the permutation uniquely: position i must hold the
    // element that started at 501 - i.
    std::vector<int16_t> idx(501);
    for (int i = 1; i <= 500; i++)
        idx[i] = (int16_t)i;
    stDVecSort(x.data(), idx.data(), 500);
    for (int i = 1; i <= 500; i++)
        EXPECT_EQ(idx[i], 501 - i);
}

TEST(StSort, ShellSortsFollowDirectionAndMagnitudeFlags)
{
    struct Case { std::vector<double> in; int flags; std::vector<double> want; };
    // In these cases 0x01 gives ascending order and 0x10 compares magnitudes: by magnitude and
    // descending, 3, -5, 1 become -5, 3, 1.
    const Case kCases[] = {
        {{3, -5, 1}, 0x00, {3, 1, -5}}, {{3, -5, 1}, 0x11, {1, 3, -5}},
        {{3, -5, 1}, 0x01, {-5, 1, 3}}, {{3, -5, 1}, 0x10, {-5, 3, 1}},
    };
    for (const auto &c : kCases) {
        std::vector<double> x{0}, y{0};
        x.insert(x.end(), c.in.begin(), c.in.end());
        // y holds 10 times each original position, so y[i] == 10 * idx[i] shows that the double
        // carried vector moved just as the index vector did.
        y.insert(y.end(), {10, 20, 30});
        std::vector<int16_t> idx = {0, 1, 2, 3};
        std::vector<double> x2 = x;
        stDVecSortD(x.data(), y.data(), 3, c.flags);
        stDVecSortI(x2.data(), idx.data(), 3, c.flags);
        for (int i = 1; i <= 3; i++) {
            EXPECT_EQ(x[i], c.want[i - 1]) << "flags " << c.flags << " " << i;
            EXPECT_EQ(x2[i], x[i]);
            EXPECT_EQ(y[i], 10 * idx[i]);
            EXPECT_EQ(c.in[idx[i] - 1], x[i]);
        }
    }
    /* Random data with ties: the keys come out as std::stable_sort orders them. */
    std::mt19937 g(2);
    // Only keys are compared with the stable sort, because equal keys, such as opposite signs
    // under 0x10, may come out in any order; idx checks the rest.
    for (int flags : {0x00, 0x01, 0x10, 0x11})
        for (int n : {2, 9, 400}) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << " n " << n);
            std::vector<double> in = tiedVec(g, n, 6), x = in;
            std::vector<int16_t> idx(n + 1);
            for (int i = 1; i <= n; i++)
                idx[i] = (int16_t)i;
            stDVecSortI(x.data(), idx.data(), n, flags);
            auto key = [&](double v) { return (flags & 0x10) ? fabs(v) : v; };
            std::vector<double> want(in.begin() + 1, in.end());
            std::stable_sort(want.begin(), want.end(), [&](double a, double b) {
                return (flags & 1) ? key(a) < key(b) : key(a) > key(b);
            });
            for (int i = 1; i <= n; i++) {
                ASSERT_EQ(key(x[i]), key(want[i - 1])) << i;
                ASSERT_EQ(x[i], in[idx[i]]) << i;
            }
        }
}

TEST(StSort, MatrixRowsAndColumnsFollowTheCycles)
{
    /* Rows of a 3 x 2 matrix by (2, 3, 1). */
    std::vector<double> a = vec1({1, 2, 3, 10, 20, 30});
    // perm (2, 3, 1) makes row 1 take old row 2, row 2 take old row 3 and row 3 take old row 1.
    // That is one cycle, so every entry is zeroed.
    std::vector<int16_t> perm = {0, 2, 3, 1};
    EXPECT_EQ(stDMatSort(a.data(), perm.data(), NULL, 3, 2, 1), a.data());
    EXPECT_EQ(a, vec1({2, 3, 1, 20, 30, 10}));
    EXPECT_EQ(perm, (std::vector<int16_t>{0, 0, 0, 0}));

    /* Columns by a random permutation with fixed points: position i gets old column perm(i). */
    std::mt19937 g(6);
    for (int c : {1, 2, 7, 30}) {
        SCOPED_TRACE(c);
        const int r = 3;
        std::vector<double> m = randVec(g, r * c), old = m;
        std::vector<int16_t> p(c + 1);
        for (int i = 1; i <= c; i++)
            p[i] = (int16_t)i;
        // Only the first half is shuffled, so the upper columns stay fixed points and must keep
        // their perm entries.
        std::shuffle(p.begin() + 1, p.begin() + 1 + c / 2, g);
        std::vector<int16_t> orig = p;
        // Given work of r + 1 slots for a 1-based column, stDMatSort allocates nothing.
        std::vector<double> work(r + 1);
        stDMatSort(m.data(), p.data(), work.data(), r, c, 0);
        for (int j = 1; j <= c; j++) {
            for (int i = 1; i <= r; i++)
                ASSERT_EQ(m[i + (j - 1) * r], old[i + (orig[j] - 1) * r]) << i << "," << j;
            // Entries on a cycle are zeroed, and fixed points are kept.
            EXPECT_EQ(p[j], orig[j] == j ? j : 0) << j;
        }
    }
}

TEST(StSort, MatrixSortWithoutWorkMemoryLeavesTheMatrix)
{
    otest::RaiseRecorder rec;
    std::vector<double> a = vec1({1, 2, 3}), keep = a;
    std::vector<int16_t> perm = {0, 3, 2, 1};
    memMgrTy saved = mem_vars;
    // An allocator that always fails, with no work vector passed, forces the failure path.
    mem_vars.Alloc = [](size_t) -> void * { return NULL; };
    double *r = stDMatSort(a.data(), perm.data(), NULL, 3, 1, 1);
    // The allocator is restored before any assertion runs, so a failing check cannot leave it in
    // place for later tests.
    mem_vars = saved;
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(mth_vars, ERR_NO_MEM);
    EXPECT_EQ(a, keep);
    // mth_vars is cleared so that later tests start from 0.
    mth_vars = 0;
}

/* Average ranks the plain way: values below plus half the ties around. */
static std::vector<double> refRank(const std::vector<double> &x)
{
    // One formula serves every value: a lone value has eq of 1 and gets less + 1, matching the
    // separate case in stDVecRank.
    std::vector<double> r(x.size(), 0.0);
    for (size_t i = 1; i < x.size(); i++) {
        if (x[i] == kMiss) {
            r[i] = kMiss;
            continue;
        }
        int less = 0, eq = 0;
        for (size_t k = 1; k < x.size(); k++)
            if (x[k] != kMiss) {
                less += x[k] < x[i];
                eq += x[k] == x[i];
            }
        r[i] = less + (eq + 1) / 2.0;
    }
    return r;
}

TEST(StSort, RanksAndTieCorrections)
{
    struct Case { std::vector<double> x, want; };
    // The cases cover a pair of ties, a missing value that is neither ranked nor counted, and an
    // all-tied vector ranked (3 + 1) / 2 = 2.
    const Case kCases[] = {
        {vec1({10, 20, 20, 30}), vec1({1, 2.5, 2.5, 4})},
        {vec1({10, kMiss, 20, 30}), vec1({1, kMiss, 2, 3})},
        {vec1({5, 5, 5}), vec1({2, 2, 2})},
    };
    for (const auto &c : kCases) {
        std::vector<double> d(c.x.size());
        EXPECT_EQ(stDVecRank(d.data(), c.x.data(), (int)c.x.size() - 1), d.data());
        EXPECT_EQ(std::vector<double>(d.begin() + 1, d.end()), std::vector<double>(c.want.begin() + 1, c.want.end()));
    }
    std::vector<double> r = vec1({1, 2.5, 2.5, 4});
    // The groups have sizes 1, 2 and 1, giving (8 - 2) / 12 = 0.5 and 2 * 1 / 2 = 1; groups of
    // size 1 add nothing.
    EXPECT_EQ(stDTie(r.data(), 4, 1), 0.5);
    EXPECT_EQ(stDTie(r.data(), 4, 0), 1);

    std::mt19937 g(12);
    for (int n : {1, 6, 80}) {
        SCOPED_TRACE(n);
        std::vector<double> x = tiedVec(g, n, 4);
        // Each vector gets one missing value; for n = 1 it is the only value.
        x[1 + n / 2] = kMiss;
        double *d = stDVecRank(NULL, x.data(), n);
        ASSERT_NE(d, nullptr);
        std::vector<double> want = refRank(x);
        EXPECT_EQ(std::vector<double>(d + 1, d + n + 1), std::vector<double>(want.begin() + 1, want.end()));
        // Equal ranks form one tie group, so counting each rank value gives the group sizes; the
        // marker is left out, as stDTie leaves it out.
        std::map<double, int> groups;
        for (int i = 1; i <= n; i++)
            if (d[i] > 0 && d[i] != kMiss)
                groups[d[i]]++;
        double t1 = 0, t0 = 0;
        for (auto [v, t] : groups) {
            t1 += (double(t) * t * t - t) / 12.0;
            t0 += t * (t - 1) / 2.0;
        }
        EXPECT_DOUBLE_EQ(stDTie(d, n, 1), t1);
        EXPECT_DOUBLE_EQ(stDTie(d, n, 0), t0);
        _memFree(d);
    }
}

/* Letter values by Tukey's depths: depth (n + 1)/2, then (floor(previous) + 1)/2; a
   half depth averages its neighbours; upper values count from the top. */
static std::vector<double> refLetters(const std::vector<double> &x, int n, int k)
{
    std::vector<double> out(k + 1, 0.0);
    int mid = (k + 1) / 2;
    // at averages the two order statistics around a depth that may be a half, counting from x[1]
    // or, for top, from x[n].
    auto at = [&](double depth, bool top) {
        int lo = (int)floor(depth), hi = (int)ceil(depth);
        return top ? (x[n + 1 - lo] + x[n + 1 - hi]) / 2 : (x[lo] + x[hi]) / 2;
    };
    // For n = 4 the median depth is 2.5, averaging x[2] and x[3]; the next depth is (2 + 1) / 2 =
    // 1.5.
    double depth = (n + 1) / 2.0;
    out[mid] = at(depth, false);
    for (int s = 1; s <= (k - 3) / 2; s++) {
        depth = (floor(depth) + 1) / 2;
        out[mid - s] = at(depth, false);
        out[mid + s] = at(depth, true);
    }
    // The ends are set last, so with k = 3 only the ends and the median are written.
    out[1] = x[1];
    out[k] = x[n];
    return out;
}

TEST(StSort, LetterValues)
{
    std::vector<double> five = vec1({1, 2, 3, 4, 5}), four = vec1({1, 2, 3, 4});
    // -7 in every slot shows which slots stDVecQuant leaves untouched.
    std::vector<double> d(8, -7.0);
    stDVecQuant(d.data(), 5, five.data(), 5);
    EXPECT_EQ(std::vector<double>(d.begin() + 1, d.begin() + 6), (std::vector<double>{1, 2, 3, 4, 5}));
    stDVecQuant(d.data(), 5, four.data(), 4);
    EXPECT_EQ(std::vector<double>(d.begin() + 1, d.begin() + 6), (std::vector<double>{1, 1.5, 2.5, 3.5, 4}));
    std::fill(d.begin(), d.end(), -7.0);
    // An even k of 6 acts as 5: the maximum lands in slot 5, and slot 6 keeps -7.
    stDVecQuant(d.data(), 6, five.data(), 5);
    EXPECT_EQ(d[5], 5);
    EXPECT_EQ(d[6], -7.0);
    std::fill(d.begin(), d.end(), -7.0);
    // Asking for fewer than 3 letter values returns the given vector unwritten.
    EXPECT_EQ(stDVecQuant(d.data(), 2, five.data(), 5), d.data());
    EXPECT_EQ(d, std::vector<double>(8, -7.0));

    std::mt19937 g(13);
    // Starting at n = 1 keeps the cases where c reaches 1 and both halves of a depth are the same
    // element.
    for (int n = 1; n <= 40; n++)
        for (int k : {3, 5, 7, 9, 11}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " k " << k);
            std::vector<double> x = randVec(g, n);
            std::sort(x.begin() + 1, x.end());
            double *q = stDVecQuant(NULL, k, x.data(), n);
            ASSERT_NE(q, nullptr);
            auto want = refLetters(x, n, k);
            for (int i = 1; i <= k; i++)
                ASSERT_EQ(q[i], want[i]) << i;
            _memFree(q);
        }
}
