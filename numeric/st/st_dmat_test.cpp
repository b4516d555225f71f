/* Matrix products, transposes and row access against the reference BLAS and plain loops. */
#include "numeric/st/st.h"
#include "numeric/st/st_test_util.h"
#include "runtime/mem/mem.h"
#include "runtime/str/mth.h"
#include "test/orvex_test.h"

#include <algorithm>
#include <math.h>

using namespace sttest;

/* C = op(A) op(B) by the reference BLAS, 1-based column-major storage. */
static std::vector<double> blasMul(char ta, char tb, int m, int n, int k, const double *a, int lda, const double *b,
                                   int ldb)
{
    // Slot 0 stays 0 to line up with the 1-based results, while a + 1 and b + 1 hand BLAS the
    // first real element.
    std::vector<double> c(m * n + 1, 0.0);
    double one = 1, zero = 0;
    // BLAS needs a leading dimension of at least 1, which the k = 0 shape would otherwise break.
    lda = std::max(1, lda);
    ldb = std::max(1, ldb);
    dgemm_(&ta, &tb, &m, &n, &k, &one, a + 1, &lda, b + 1, &ldb, &zero, c.data() + 1, &m);
    return c;
}

/* got(i) within tol of want(i) for i = 1..n. */
static void expectClose(const double *got, const double *want, int n, double tol)
{
    // ASSERT_NEAR here returns from this helper only, so the calling test goes on after a
    // mismatch.
    for (int i = 1; i <= n; i++)
        ASSERT_NEAR(got[i], want[i], tol) << "element " << i;
}

/* The dense n x n matrix of a packed symmetric one. */
static std::vector<double> unpack(const double *s, int n)
{
    std::vector<double> d(n * n + 1);
    for (int j = 1; j <= n; j++)
        for (int i = 1; i <= n; i++)
            d[i + (j - 1) * n] = s[stMatInd(i, j, n, 0x108)];
    return d;
}

TEST(StDMat, ProductsMatchTheReferenceBlas)
{
    std::mt19937 g(21);
    struct Shape { int r, k, c; };
    // The shapes cover 1 x 1 x 1, inner sizes that are not multiples of four (2, 7, 9), a long
    // inner size of 40, and k = 0, where the product is all zeros.
    static const Shape kShapes[] = {{3, 2, 4}, {1, 1, 1}, {5, 7, 3}, {16, 9, 11}, {33, 40, 2}, {4, 0, 3}};
    for (const auto &s : kShapes) {
        SCOPED_TRACE(testing::Message() << s.r << "x" << s.k << "x" << s.c);
        std::vector<double> a = randVec(g, s.r * s.k), b = randVec(g, s.k * s.c);
        double *c = stDMatMul(NULL, a.data(), b.data(), s.r, s.k, s.c);
        ASSERT_NE(c, nullptr);
        auto want = blasMul('N', 'N', s.r, s.c, s.k, a.data(), s.r, b.data(), s.k);
        // The tolerance grows with the inner size, since each element sums k rounded products.
        expectClose(c, want.data(), s.r * s.c, 1e-15 * (s.k + 1));
        _memFree(c);

        /* A'B with A p x q and B p x r: p = k here. */
        std::vector<double> at = randVec(g, s.k * s.r);
        // at is read as a k x r matrix A, so A'B is r x c, which matches BLAS with A transposed.
        c = stDMatTransMul(NULL, at.data(), b.data(), s.k, s.r, s.c);
        want = blasMul('T', 'N', s.r, s.c, s.k, at.data(), s.k, b.data(), s.k);
        expectClose(c, want.data(), s.r * s.c, 1e-14 * (s.k + 1));
        _memFree(c);

        /* A'A packed, for A p x n. */
        c = stDMatTransSqr(NULL, at.data(), s.k, s.r);
        want = blasMul('T', 'N', s.r, s.r, s.k, at.data(), s.k, at.data(), s.k);
        auto d = unpack(c, s.r);
        expectClose(d.data(), want.data(), s.r * s.r, 1e-14 * (s.k + 1));
        _memFree(c);
    }
    // n = 13 takes three four-column passes plus one single column in stDMatMul.
    for (int n : {1, 4, 13}) {
        SCOPED_TRACE(n);
        std::vector<double> a = randVec(g, n * n), b = randVec(g, n * n);
        double *c = stDMatSqMul(NULL, a.data(), b.data(), n);
        auto want = blasMul('N', 'N', n, n, n, a.data(), n, b.data(), n);
        expectClose(c, want.data(), n * n, 1e-15 * n);
        auto ata = blasMul('T', 'N', n, n, n, a.data(), n, a.data(), n);
        // Reuses c from stDMatSqMul; both routines must give A'A, and the second sums in long
        // double.
        stDMatSqMulTrans(c, a.data(), n);
        expectClose(c, ata.data(), n * n, 1e-14 * n);
        stDMatSqTransSqr(c, a.data(), n);
        expectClose(c, ata.data(), n * n, 1e-14 * n);
        _memFree(c);
    }
}

TEST(StDMat, ProductsWithAPackedSymmetricFactor)
{
    /* The given case: (1, 1, 1) times [[1, 2, 3], [2, 4, 5], [3, 5, 6]]. */
    std::vector<double> s = vec1({1, 2, 4, 3, 5, 6}), row = vec1({1, 1, 1});
    double *c = stDMatMulTri(NULL, row.data(), s.data(), 1, 3);
    EXPECT_EQ(std::vector<double>(c + 1, c + 4), (std::vector<double>{6, 11, 14}));
    _memFree(c);

    std::mt19937 g(4);
    for (int n : {1, 2, 5, 9}) {
        SCOPED_TRACE(n);
        // sp is a packed n x n, a is 3 x n and x is n x 2; unpack gives the dense S that BLAS
        // multiplies.
        std::vector<double> sp = randVec(g, n * (n + 1) / 2), a = randVec(g, 3 * n), x = randVec(g, n * 2);
        auto sd = unpack(sp.data(), n);
        c = stDMatMulTri(NULL, a.data(), sp.data(), 3, n);
        auto want = blasMul('N', 'N', 3, n, n, a.data(), 3, sd.data(), n);
        expectClose(c, want.data(), 3 * n, 1e-14 * n);
        _memFree(c);
        c = stDTriMulMat(NULL, sp.data(), x.data(), n, 2);
        want = blasMul('N', 'N', n, 2, n, sd.data(), n, x.data(), n);
        expectClose(c, want.data(), 2 * n, 1e-14 * n);
        /* Each column of the result is the product with that column alone. */
        double *c2 = stDTriMulMat(NULL, sp.data(), x.data() + n, n, 1);
        expectClose(c2, c + n, n, 0.0);
        _memFree(c);
        _memFree(c2);
    }
}

TEST(StDMat, TransposeRowsColumnsAndIdentity)
{
    std::vector<double> a = vec1({1, 4, 2, 5, 3, 6});
    // a is [[1, 2, 3], [4, 5, 6]] stored by columns, and its 3 x 2 transpose stores the columns
    // (1, 2, 3) and (4, 5, 6).
    double *t = stDMatTrans(NULL, a.data(), 2, 3);
    EXPECT_EQ(std::vector<double>(t + 1, t + 7), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    _memFree(t);

    /* Row 2 of a 2 x 3 matrix, then column 3. */
    double *r = stDMatGetRow(a.data(), 2, 3, NULL, 2);
    // Row 2 walks flat indices 2, 4 and 6 with step 2, the row count.
    EXPECT_EQ(std::vector<double>(r + 1, r + 4), (std::vector<double>{4, 5, 6}));
    double col[3];
    // Column 3 starts at flat index (3 - 1) * 2 + 1 = 5 with step 1, reading a[5] = 3 and a[6] =
    // 6; slot 0 of col stays unused.
    stDMatGetRow(a.data(), 1, 2, col, (3 - 1) * 2 + 1);
    EXPECT_EQ(col[1], 3);
    EXPECT_EQ(col[2], 6);
    std::vector<double> src = vec1({-1, -2, -3});
    // Writes row 1 at indices 1, 3 and 5, leaving row 2 as it was.
    stDMatPutRow(a.data(), 2, 3, src.data(), 1);
    EXPECT_EQ(a, vec1({-1, 4, -2, 5, -3, 6}));
    _memFree(r);

    double *id = stDMatSingle(NULL, 3);
    for (int j = 1; j <= 3; j++)
        for (int i = 1; i <= 3; i++)
            EXPECT_EQ(id[i + (j - 1) * 3], i == j ? 1.0 : 0.0);
    _memFree(id);
}

TEST(StDMat, FillWritesExactlyTheStoredElements)
{
    struct Case { int r, c; uint32_t mode; int count; };
    // Mode 0x004 asks for 4-byte elements but is still filled as 12 doubles. 0x300 stores 6
    // elements of a 4 x 4, 0x200 stores 5 of a 5 x 5, and 0 x 0 stores none.
    static const Case kCases[] = {{2, 2, 0x100, 3}, {0, 0, 0x100, 0}, {3, 4, 0x004, 12}, {4, 4, 0x300, 6}, {5, 5, 0x200, 5}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.r << "x" << c.c << " " << std::hex << c.mode);
        std::vector<double> m(20, -1.0);
        stDMatFill(m.data(), c.r, c.c, c.mode, 2.5);
        // Slot 0 is the header and must never be filled.
        EXPECT_EQ(m[0], -1.0);
        for (int k = 1; k < 20; k++)
            EXPECT_EQ(m[k], k <= c.count ? 2.5 : -1.0) << k;
    }
}

TEST(StDMat, SelectNormaliseAndRotate)
{
    /* Mask (1, 0, 1) over a packed 3 x 3 keeps (1, 1), (1, 3), (3, 3). */
    std::vector<double> s = vec1({11, 12, 22, 13, 23, 33});
    // mask[0] is unused, since the flags are read from index 1.
    std::vector<uint8_t> mask = {0, 1, 0, 1};
    double *c = stDMatTriSelect(NULL, s.data(), 3, 2, mask.data());
    EXPECT_EQ(std::vector<double>(c + 1, c + 4), (std::vector<double>{11, 13, 33}));
    _memFree(c);

    std::mt19937 g(8);
    std::vector<double> a = randVec(g, 16);
    // Each column must then have a sum of squares of 1.
    stDMatSqNormSqr(a.data(), 4);
    for (int j = 0; j < 4; j++) {
        double q = 0;
        for (int i = 1; i <= 4; i++)
            q += a[j * 4 + i] * a[j * 4 + i];
        EXPECT_NEAR(q, 1.0, 1e-15) << j;
    }

    /* Columns of P Q for P 5 x 3 and Q 3 x 3; a column outside 1..3 changes nothing. */
    std::vector<double> p = randVec(g, 15), q = randVec(g, 9);
    // pq is the full 5 x 3 product, so its column 3 starts at pq.data() + (3 - 1) * 5 = pq.data()
    // + 10.
    auto pq = blasMul('N', 'N', 5, 3, 3, p.data(), 5, q.data(), 3);
    std::vector<double> ox(6, 0), oy(6, 0), keep(6, 7.0);
    // colX = 3 and colY = 1 pick columns 3 and 1 of P Q.
    stDVecMatRotXY(ox.data(), oy.data(), p.data(), q.data(), 5, 3, 3, 1);
    expectClose(ox.data(), pq.data() + 10, 5, 1e-15);
    expectClose(oy.data(), pq.data(), 5, 1e-15);
    // The pointer passed in must come back, with all six slots still holding 7.
    for (int col : {0, 4}) {
        std::vector<double> o = keep;
        EXPECT_EQ(stDVecMatRot(o.data(), p.data(), q.data(), 5, 3, col), o.data());
        EXPECT_EQ(o, keep);
    }
}
