/* Vector and matrix layouts, conversion, printing, matrix files and name lists. */
#include "numeric/st/st.h"
#include "numeric/st/st_test_util.h"
#include "runtime/mem/mem.h"
#include "runtime/str/mth.h"
#include "test/orvex_test.h"

#include <algorithm>
#include <math.h>
#include <set>
#include <string>

using namespace sttest;

TEST(StMat, IndexAndLengthOfTheGivenCases)
{
    struct Case { int i, j, r; uint32_t mode; int want; };
    // Reading the rows: the symmetric mirror (3, 2) shares index 5 with (2, 3); full (1, 2) is 1 +
    // 4 = 5; zero-diagonal diagonals and the unlisted kind 0x400 give 0.
    static const Case kInd[] = {
        {3, 2, 4, 0x108, 5}, {2, 3, 4, 0x108, 5}, {2, 2, 4, 0x300, 0}, {1, 2, 4, 0x008, 5},
        {2, 1, 4, 0x208, 0}, {3, 3, 4, 0x208, 3}, {1, 2, 4, 0x308, 1}, {3, 1, 4, 0x308, 2}, {2, 2, 4, 0x408, 0},
    };
    for (const auto &c : kInd) {
        SCOPED_TRACE(testing::Message() << c.i << "," << c.j << " mode " << std::hex << c.mode);
        EXPECT_EQ(stMatInd(c.i, c.j, c.r, c.mode), c.want);
    }
    struct Len { int r, c; uint32_t mode; int want; };
    static const Len kLen[] = {
        {4, 4, 0x108, 88}, {4, 4, 0x304, 28}, {3, 5, 0x004, 64}, {5, 9, 0x202, 12}, {5, 9, 0x702, 12},
    };
    for (const auto &c : kLen)
        EXPECT_EQ(stMatLen(c.r, c.c, c.mode), c.want) << c.r << "x" << c.c << " " << std::hex << c.mode;
    EXPECT_EQ(stIVecLen(5), 12);
    EXPECT_EQ(stLVecLen(5), 24);
    EXPECT_EQ(stPVecLen(5), 24);
    EXPECT_EQ(stRVecLen(5), 24);
}

/* Every stored position maps to one index in 1..count, each index used once (the
   mirror position of a symmetric kind shares it), structural zeros give 0. */
TEST(StMat, IndexesCoverTheBlockExactlyOnce)
{
    for (uint32_t kind : {0x000u, 0x100u, 0x200u, 0x300u})
        for (int r = 1; r <= 6; r++) {
            // Full matrices get two extra columns so that non-square shapes are covered; the other
            // kinds are square.
            int c = kind == 0 ? r + 2 : r;
            uint32_t mode = kind | 8;
            // The length is bytes of doubles, so dividing by 8 and dropping slot 0 leaves the
            // number of stored elements.
            int count = stMatLen(r, c, mode) / 8 - 1;
            std::set<int> seen;
            for (int j = 1; j <= c; j++)
                for (int i = 1; i <= r; i++) {
                    int k = stMatInd(i, j, r, mode);
                    SCOPED_TRACE(testing::Message() << "kind " << kind << " r " << r << " (" << i << "," << j << ")");
                    bool stored = kind == 0 || (kind == 0x100) || (kind == 0x200 && i == j) || (kind == 0x300 && i != j);
                    if (!stored) {
                        EXPECT_EQ(k, 0);
                        continue;
                    }
                    ASSERT_GE(k, 1);
                    ASSERT_LE(k, count);
                    if (kind != 0) {
                        EXPECT_EQ(k, stMatInd(j, i, r, mode));
                    }
                    // For symmetric kinds only the upper triangle is inserted, so a mirror is not
                    // counted a second time; a set size equal to count then shows every index is
                    // used exactly once.
                    if (kind == 0 || i <= j) {
                        EXPECT_TRUE(seen.insert(k).second);
                    }
                }
            EXPECT_EQ((int)seen.size(), count) << "kind " << kind << " r " << r;
        }
}

TEST(StMat, VectorsKeepTheirHeaderSlot)
{
    float *r = stRVecAlloc(7);
    int32_t n;
    memcpy(&n, r, 4);
    EXPECT_EQ(n, 7);
    int32_t *p = stPVecAlloc(4);
    // Slot 0 is set by hand, since this allocator does not store the length, and element 4 lies
    // past the n = 3 that is zeroed next.
    p[0] = 99;
    for (int i = 1; i <= 4; i++)
        p[i] = -1;
    EXPECT_EQ(stPVecZero(p, 3), p);
    EXPECT_EQ(p[0], 99);
    EXPECT_EQ(p[1] | p[2] | p[3], 0);
    EXPECT_EQ(p[4], -1);
    int32_t *z = stPVecZero(NULL, 5);
    ASSERT_NE(z, nullptr);
    for (int i = 1; i <= 5; i++)
        EXPECT_EQ(z[i], 0);
    _memFree(r);
    _memFree(p);
    _memFree(z);
}

TEST(StMat, ZeroClearsAllButElementZero)
{
    // A 4 x 4 packed symmetric double matrix holds 10 elements plus slot 0, hence 11 doubles.
    double m[11];
    for (double &d : m)
        d = 7;
    EXPECT_EQ(stMatZero(m, 4, 4, 0x108), m);
    EXPECT_EQ(m[0], 7);
    for (int i = 1; i <= 10; i++)
        EXPECT_EQ(m[i], 0) << i;
}

TEST(StMat, ChangeModeTakesTheUpperTriangleAndConvertsTypes)
{
    /* A full 3 x 3 double matrix whose lower triangle must not be read. */
    double full[10];
    for (int j = 1; j <= 3; j++)
        for (int i = 1; i <= 3; i++)
            full[stMatInd(i, j, 3, 8)] = i > j ? NAN : 10 * i + j + 0.75;
    // Seven floats: slot 0 plus the 6 packed elements of a 3 x 3 triangle.
    float sym[7];
    ASSERT_EQ(stMatChgMode(sym, 0x104, full, 0x008, 3, 3), sym);
    for (int j = 1; j <= 3; j++)
        for (int i = 1; i <= j; i++)
            EXPECT_EQ(sym[stMatInd(i, j, 3, 0x104)], (float)(10 * i + j + 0.75)) << i << "," << j;

    /* Back to full: both triangles from the packed one; to 16 bits: truncated. */
    double back[10];
    stMatChgMode(back, 0x008, sym, 0x104, 3, 3);
    int16_t diag[4] = {0, 0, 0, 0};
    double neg[10];
    for (int k = 1; k <= 9; k++)
        neg[k] = -back[k];
    // Negated values -(11j + 0.75) on the diagonal truncate toward zero to -11j.
    stMatChgMode(diag, 0x202, neg, 0x008, 3, 3);
    for (int j = 1; j <= 3; j++) {
        EXPECT_EQ(diag[j], -(11 * j)) << j;
        for (int i = 1; i <= 3; i++)
            EXPECT_EQ(back[stMatInd(i, j, 3, 8)], (float)(10 * std::min(i, j) + std::max(i, j) + 0.75));
    }
    /* A zero-diagonal source reads 0 on its diagonal; NULL allocates r x r. */
    double z[4] = {0, 1.5, 2.5, 3.5};
    // Packed zero-diagonal indexes 1, 2, 3 stand for (1, 2), (1, 3), (2, 3), so (3, 2) reads 3.5
    // through its mirror and the diagonal reads 0.
    double *f = (double *)stMatChgMode(NULL, 0x008, z, 0x308, 3, 3);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f[stMatInd(2, 2, 3, 8)], 0);
    EXPECT_EQ(f[stMatInd(1, 3, 3, 8)], 2.5);
    EXPECT_EQ(f[stMatInd(3, 2, 3, 8)], 3.5);
    /* An element size other than 2, 4 or 8 reads as 0 and stores nothing. */
    stMatChgMode(f, 0x008, z, 0x303, 3, 3);
    EXPECT_EQ(f[stMatInd(1, 3, 3, 8)], 0);
    double keep[4] = {9, 9, 9, 9};
    // Destination element size 3 stores nothing, so keep is untouched.
    stMatChgMode(keep, 0x203, z, 0x308, 3, 3);
    EXPECT_EQ(std::vector<double>(keep, keep + 4), std::vector<double>(4, 9.0));
    _memFree(f);
}

TEST(StMat, IntegerShellSortCarriesTheCompanion)
{
    struct Case { std::vector<int16_t> in; int flags; std::vector<int16_t> want; };
    static const Case kCases[] = {
        {{3, -5, 1}, 0x11, {1, 3, -5}}, {{3, -5, 1}, 0x00, {3, 1, -5}}, {{3, -5, 1}, 0x01, {-5, 1, 3}},
        {{3, -5, 1}, 0x10, {-5, 3, 1}}, {{7}, 0, {7}}, {{}, 1, {}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " n " << c.in.size());
        int n = (int)c.in.size();
        std::vector<int16_t> v{0}, w{0};
        v.insert(v.end(), c.in.begin(), c.in.end());
        // The companion starts as the positions 1..n, so after sorting w[i] names the original
        // position of v[i].
        for (int i = 1; i <= n; i++)
            w.push_back((int16_t)i);
        stIVecSortI(v.data(), w.data(), n, c.flags);
        for (int i = 1; i <= n; i++) {
            EXPECT_EQ(v[i], c.want[i - 1]) << i;
            EXPECT_EQ(v[i], c.in[w[i] - 1]) << i;
        }
    }
    std::mt19937 g(5);
    // Values from -9 to 9 over 300 slots force many ties and equal magnitudes.
    std::uniform_int_distribution<int> u(-9, 9);
    for (int flags : {0x00, 0x01, 0x10, 0x11}) {
        std::vector<int16_t> v(301), w(301), orig;
        for (int i = 1; i <= 300; i++) {
            v[i] = (int16_t)u(g);
            w[i] = (int16_t)i;
        }
        orig = v;
        stIVecSortI(v.data(), w.data(), 300, flags);
        auto key = [&](int x) { return (flags & 0x10) ? std::abs(x) : x; };
        std::vector<int> keys, want;
        for (int i = 1; i <= 300; i++) {
            keys.push_back(key(v[i]));
            want.push_back(key(orig[i]));
            // Each sorted value must equal the original at the position its companion carries.
            EXPECT_EQ(v[i], orig[w[i]]);
        }
        std::sort(want.begin(), want.end());
        if (!(flags & 1))
            std::reverse(want.begin(), want.end());
        EXPECT_EQ(keys, want) << "flags " << flags;
    }
}

/* ------------------------------------------------------------ printing */

/* The printout built the plain way: column blocks, row pages, numbers with printf. */
static std::string expectedPrint(const char *title, const double *m, int r, int c, int width, int dec, int line,
                                 int page)
{
    std::string s;
    char buf[64];
    // Four characters go to the row label; the reference reads m as a full column-major matrix.
    int per = (line - 4) / width;
    for (int c0 = 1; c0 <= c; c0 += per)
        for (int r0 = 1; r0 <= r; r0 += page) {
            if (title)
                s += std::string("\n") + title + "\n";
            s += "\n    ";
            for (int j = c0; j < c0 + per && j <= c; j++) {
                snprintf(buf, sizeof buf, "%*d", width, j);
                s += buf;
            }
            s += "\n";
            for (int i = r0; i < r0 + page && i <= r; i++) {
                snprintf(buf, sizeof buf, "%4d", i);
                s += buf;
                for (int j = c0; j < c0 + per && j <= c; j++) {
                    snprintf(buf, sizeof buf, "%*.*f", width, dec, m[i + (j - 1) * r]);
                    s += buf;
                }
                s += "\n";
            }
        }
    return s + "\n";
}

class StMatFile : public otest::ScratchTest {};

TEST_F(StMatFile, PrintSplitsColumnBlocksAndRowPages)
{
    struct Case { const char *title; int r, c; stMatPrFmtTy fmt; int width, dec, line, page; };
    static const Case kCases[] = {
        {"Loadings", 69, 2, {0, 0, 0, 0, 0}, 8, 3, 72, 68},
        {NULL, 3, 20, {0, 0, 0, 0, 0}, 8, 3, 72, 68},
        {"T", 5, 7, {10, 1, 0, 34, 2}, 10, 1, 34, 2},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.r << "x" << c.c);
        std::vector<double> m(c.r * c.c + 1);
        for (int k = 1; k <= c.r * c.c; k++)
            m[k] = (k % 7 - 3) * 1.2345 + k;
        fStrmTy f = fCreate("pr.txt");
        ASSERT_NE(f, nullptr);
        stMatPr(f, c.title, m.data(), c.r, c.c, 8, &c.fmt);
        fClose(f);
        EXPECT_EQ(otest::readFile("pr.txt"), expectedPrint(c.title, m.data(), c.r, c.c, c.width, c.dec, c.line, c.page));
    }
    /* A symmetric float matrix prints both triangles; a zero-diagonal one zeros. */
    float s[4] = {0, 1.5f, 2.5f, 3.5f};
    // Packed s holds (1, 1), (1, 2), (2, 2) as 1.5, 2.5, 3.5, giving the full form dense; the
    // zero-diagonal kind reads s[1] as both off-diagonals and zeros the diagonal.
    double dense[5] = {0, 1.5, 2.5, 2.5, 3.5}, zd[5] = {0, 0, 1.5, 1.5, 0};
    for (auto [mode, want] : {std::pair{0x104u, dense}, std::pair{0x304u, zd}}) {
        fStrmTy f = fCreate("s.txt");
        stMatPr(f, NULL, s, 2, 2, mode, NULL);
        fClose(f);
        EXPECT_EQ(otest::readFile("s.txt"), expectedPrint(NULL, want, 2, 2, 8, 3, 72, 68)) << std::hex << mode;
    }
}

TEST_F(StMatFile, PrintWithoutAStreamGoesToStandardOutput)
{
    otest::inFreshProcess([] {
        double m[5] = {0, 1, -2, 3.25, 4};
        ASSERT_NE(freopen("out.txt", "w", stdout), nullptr);
        // A NULL stream makes the printer use its own stream, which must reach the redirected
        // stdout once it is flushed.
        stMatPr(NULL, "M", m, 2, 2, 8, NULL);
        fflush(stdout);
        EXPECT_EQ(otest::readFile("out.txt"), expectedPrint("M", m, 2, 2, 8, 3, 72, 68));
    });
}

TEST_F(StMatFile, WrittenFileHoldsHeaderAndElements)
{
    double m[11];
    for (int k = 0; k <= 10; k++)
        m[k] = k * 0.5 - 1;
    stMatHdrTy hdr;
    // The 0xA5 fill shows which header bytes the writer sets: the first 12 are checked against the
    // table, and the remaining 12 keep the fill.
    memset(&hdr, 0xA5, sizeof hdr);
    mth_vars = 0;
    ASSERT_EQ(stMatWrBin("sym.mat", &hdr, m, 4, 4, 0x1108), 0);
    std::string b = otest::readFile("sym.mat");
    // A 24-byte header plus the 10 stored doubles after slot 0.
    ASSERT_EQ(b.size(), 24u + 80u);
    static const unsigned char kHead[12] = {'Q', 'Z', 'M', 'X', 0x00, 0x01, 4, 0, 4, 0, 0x08, 0x11};
    EXPECT_EQ(0, memcmp(b.data(), kHead, 12));
    EXPECT_EQ(b.substr(12, 12), std::string(12, '\xA5'));
    EXPECT_EQ(0, memcmp(b.data() + 24, &m[1], 80));

    struct Case { int r, c; uint32_t mode; size_t size; };
    // Sizes: 15 floats = 60 bytes, 5 int16 = 10, 6 floats = 24, and a 0 x 0 matrix writes only the
    // header.
    static const Case kSizes[] = {{3, 5, 0x004, 24 + 60}, {5, 9, 0x202, 24 + 10}, {4, 4, 0x304, 24 + 24}, {0, 0, 8, 24}};
    for (const auto &c : kSizes) {
        ASSERT_EQ(stMatWrBin("x.mat", &hdr, m, c.r, c.c, c.mode), 0);
        EXPECT_EQ(otest::readFile("x.mat").size(), c.size) << c.r << "x" << c.c << " " << std::hex << c.mode;
    }
    /* A pending numeric error leaves the header alone in the file. */
    mth_vars = ERR_NOT_POSITIVE;
    ASSERT_EQ(stMatWrBin("err.mat", &hdr, m, 4, 4, 0x108), 0);
    mth_vars = 0;
    EXPECT_EQ(otest::readFile("err.mat").size(), 24u);
}

TEST_F(StMatFile, UncreatableFileReportsAndFails)
{
    otest::RaiseRecorder rec;
    stMatHdrTy hdr = {};
    double m[2] = {0, 1};
    // The parent directory does not exist, so creation fails and ERR_CREATE is both raised and
    // returned.
    EXPECT_EQ(stMatWrBin("no/such/dir/a.mat", &hdr, m, 1, 1, 8), ERR_CREATE);
    ASSERT_FALSE(otest::raiseLog().empty());
    EXPECT_EQ(otest::raiseLog()[0].code, ERR_CREATE);
}

/* ------------------------------------------------------------ name lists */

/* Walks the list's records; every name must lie inside the block of len bytes. */
static std::vector<std::pair<int, std::string>> walk(const stNameLstTy *l, size_t len)
{
    std::vector<std::pair<int, std::string>> out;
    const char *base = (const char *)l, *rec = base + sizeof(stNameLstTy);
    for (int i = 0; i < l->n; i++) {
        int32_t num;
        memcpy(&num, rec, 4);
        std::string names;
        // The byte at offset 4 of a record is its name count.
        for (int k = 0; k < (uint8_t)rec[4]; k++) {
            const char *s = stNameLstStr(l, rec, k);
            // strnlen is bounded by the bytes left in the block, so a name without a terminator
            // cannot carry the read past the end.
            size_t room = len - (size_t)(s - base);
            names += std::string(s, strnlen(s, room)) + ";";
        }
        out.push_back({num, names});
        rec = stNameLstNext(l, rec);
    }
    return out;
}

TEST_F(StMatFile, NameListBuildAndReadBack)
{
    // The name list ends at a NULL pointer, cast so that it passes through the variadic arguments
    // as a pointer.
    stNameLstTy *l = stNameLstBuild("age", "income", (const char *)NULL);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->state, 1);
    EXPECT_EQ(l->n, 2);
    EXPECT_EQ(l->last, 1);
    EXPECT_EQ(l->width, 6);
    EXPECT_EQ(l->one, 1);
    // Records start after a 20-byte header; with width 6 each record is 14 bytes.
    const char *rec = (const char *)l + 20;
    EXPECT_EQ(stNameLstNext(l, rec) - rec, 14);
    // Names are zero-padded to width + 1 bytes, here "age" and four NULs.
    EXPECT_EQ(std::string(stNameLstStr(l, rec, 0), 7), std::string("age\0\0\0\0", 7));
    // 20 header bytes, two 14-byte records and a 4-byte end marker.
    const size_t len = 2 * 14 + 24;
    int32_t end;
    memcpy(&end, (const char *)l + 20 + 28, 4);
    EXPECT_EQ(end, -1);
    auto recs = walk(l, len);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0], (std::pair<int, std::string>{1, "age;"}));
    EXPECT_EQ(recs[1], (std::pair<int, std::string>{2, "income;"}));

    /* The list as a file: the header pair and the whole image read back. */
    fStrmTy f = fCreate("vars.nbi");
    ASSERT_EQ(stNameLstWrHdr(f, l), 0);
    // The rest of the block after the 20-byte header is written as one record.
    fWrRec(f, (const char *)l + 20, len - 20);
    fClose(f);
    f = fOpen("vars.nbi");
    stNameLstTy h;
    ASSERT_EQ(stNameLstRdHdr(f, &h), 0);
    EXPECT_EQ(stNameLstRdHdr(f, &h), 0);
    char rest[12];
    EXPECT_EQ(fRdRec(f, rest, 12), 12);
    // After two header reads and a 12-byte read, a third header read finds too little left and
    // returns ERR_READ.
    EXPECT_EQ(stNameLstRdHdr(f, &h), ERR_READ);
    fClose(f);
    // The bare name "vars" finds vars.nbi, and the block read back matches the built one byte for
    // byte, state word included.
    stNameLstTy *r = stNameLstRd("vars", 9);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(0, memcmp(r, l, len));
    _memFree(r);
    _memFree(l);
}

TEST_F(StMatFile, NameListReadFallsBackByExtension)
{
    stNameLstTy *l = stNameLstBuild("x", (const char *)NULL);
    std::string img((const char *)l, 1 * 9 + 24);
    // The state word is cleared in the file; the reader must set it to 1 again.
    img[0] = 0;   /* the reader sets the state word */
    otest::writeFile("data.pbi", img);
    // Byte 25 is the first name byte of the one record, so the .vbi copy names its variable y.
    otest::writeFile("data.vbi", std::string(img).replace(25, 1, "y"));
    // With no data.nbi, data.pbi is read ahead of data.vbi.
    stNameLstTy *r = stNameLstRd("data", 5);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->state, 1);
    EXPECT_EQ(walk(r, img.size()), (std::vector<std::pair<int, std::string>>{{1, "x;"}}));
    _memFree(r);
    r = stNameLstRd("data.vbi", 5);
    EXPECT_EQ(walk(r, img.size()), (std::vector<std::pair<int, std::string>>{{1, "y;"}}));
    _memFree(r);
    _memFree(l);

    /* None of the three: the open of data.vbi fails and n unnamed records come back. */
    otest::RaiseRecorder rec;
    // Only one open failure is raised, naming none.vbi, and five unnamed records of 7 bytes each
    // come back, followed by the end marker at 20 + 35.
    r = stNameLstRd("none", 5);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(otest::raiseLog().size(), 1u);
    EXPECT_EQ(otest::raiseLog()[0].code, ERR_OPEN);
    EXPECT_NE(otest::raiseLog()[0].fName.find("none.vbi"), std::string::npos);
    EXPECT_EQ((std::vector<int32_t>{r->state, r->n, r->last, r->width, r->one}),
              (std::vector<int32_t>{1, 5, 4, 0, 1}));
    auto recs = walk(r, 7 * 5 + 24);
    ASSERT_EQ(recs.size(), 5u);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(recs[i], (std::pair<int, std::string>{i + 1, ""}));
    int32_t end;
    memcpy(&end, (const char *)r + 20 + 35, 4);
    EXPECT_EQ(end, -1);
    _memFree(r);
}

/* No memory for the contents: the block names the file instead, word 0 cleared. */
static size_t g_failSize;
TEST_F(StMatFile, NameListWithoutMemoryForItsContentsNamesTheFile)
{
    stNameLstTy *l = stNameLstBuild("a", "b", (const char *)NULL);
    otest::writeFile("m.nbi", std::string((const char *)l, 2 * 9 + 24));
    _memFree(l);
    otest::RaiseRecorder rec;
    memMgrTy saved = mem_vars;
    static void *(*realAlloc)(size_t);
    realAlloc = saved.Alloc;
    g_failSize = 2 * 9 + 24;
    // Only an allocation exactly the size of the file's contents fails; every other request goes
    // to the real allocator.
    mem_vars.Alloc = [](size_t n) -> void * { return n == g_failSize ? NULL : realAlloc(n); };
    stNameLstTy *r = stNameLstRd("m.nbi", 2);
    mem_vars = saved;
    ASSERT_NE(r, nullptr);
    ASSERT_FALSE(otest::raiseLog().empty());
    EXPECT_EQ(otest::raiseLog()[0].code, ERR_NO_MEM);
    EXPECT_EQ(r->state, 0);
    // In this fallback the block holds the file name from byte 4 onward, with the state word 0.
    EXPECT_STREQ((const char *)r + 4, "m.nbi");
    _memFree(r);
}

/* Damaged files (cut short, bytes changed) either read back as the file was, with
   every record inside the block, or are refused with "Bad data in file" and the
   unnamed list of the expected count. */
TEST_F(StMatFile, DamagedNameListsAreRefusedNotWalkedOff)
{
    stNameLstTy *l = stNameLstBuild("alpha", "be", "gamma0", (const char *)NULL);
    const std::string good((const char *)l, 3 * 14 + 24);
    _memFree(l);
    std::mt19937 g(11);
    std::vector<std::string> damaged;
    // Every third prefix of the file, from empty to one byte short of the whole.
    for (size_t cut = 0; cut < good.size(); cut += 3)
        damaged.push_back(good.substr(0, cut));
    for (int t = 0; t < 120; t++) {
        std::string d = good;
        int flips = 1 + t % 3;
        for (int f = 0; f < flips; f++)
            d[g() % d.size()] = (char)(t % 2 ? g() : 0xFF);
        damaged.push_back(d);
    }
    otest::RaiseRecorder rec;
    for (size_t t = 0; t < damaged.size(); t++) {
        SCOPED_TRACE(t);
        otest::writeFile("bad.nbi", damaged[t]);
        otest::raiseLog().clear();
        stNameLstTy *r = stNameLstRd("bad.nbi", 4);
        ASSERT_NE(r, nullptr);
        // A raised error must be a bad-data report, with the four unnamed records asked for.
        if (!otest::raiseLog().empty()) {
            EXPECT_EQ(otest::raiseLog()[0].code, ERR_FILE_DATA);
            EXPECT_EQ(r->n, 4);
            EXPECT_EQ(walk(r, 7 * 4 + 24).size(), 4u);
        } else {
            ASSERT_GE(damaged[t].size(), 20u);
            EXPECT_EQ(r->state, 1);
            // An accepted file must come back byte for byte after its state word, and its records
            // must stay inside the bytes the file held.
            EXPECT_EQ(0, memcmp((const char *)r + 4, damaged[t].data() + 4, damaged[t].size() - 4));
            EXPECT_EQ(walk(r, damaged[t].size()).size(), (size_t)r->n);
        }
        _memFree(r);
    }
}
