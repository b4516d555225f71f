/*
 * Tests the growable arrays by comparing random operations against a vector model, then checks
 * growth, init calls, cursor shifts and the raised codes at the edges. Memory and file images are
 * round-tripped and damaged, with each damaged case run both under a catcher and without one. A
 * scoped replacement of the memory manager's allocators shows that darrLoad refuses an oversized
 * count before it allocates.
 */
#include "runtime/darr/darr.h"
#include "runtime/exc/exc.h"
#include "runtime/mem/mem.h"

#include "test/orvex_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::vector<int> elems(darrTy *p)
{
    // Reads the elements as ints, so it fits only arrays created with element size 4.
    std::vector<int> v(p->count);
    if (p->count) memcpy(v.data(), p->data, v.size() * sizeof(int));
    return v;
}

// Indices go up to size + 2, so out-of-range, gap and past-the-end cases all occur. After every
// step, the contents, the cursor, count ≤ capacity and a capacity that is a multiple of the step 3
// are all checked.
TEST(Darr, MatchesModel)
{
    std::mt19937 rng(31);
    darrTy a;
    ASSERT_EQ(darrCreate(&a, 0, 4, 3), &a);
    std::vector<int> m;
    int cursor = 0;
    for (int step = 0; step < 12000; step++) {
        int v = (int)rng(), out;
        int i = m.empty() ? (int)(rng() % 4) : (int)(rng() % (m.size() + 3));
        switch (rng() % 8) {
        case 0:
            ASSERT_EQ(darrAppend(&a, &v), (int)m.size());
            m.push_back(v);
            break;
        case 1:
            ASSERT_EQ(darrPutEl(&a, i, &v), i);
            // The model's resize fills the gap with zeros, so the array must read its gap as zero
            // too.
            if (i >= (int)m.size()) m.resize(i + 1);
            m[i] = v;
            break;
        case 2:
            ASSERT_EQ(darrInsEl(&a, i, &v), i);
            if (i < (int)m.size()) {
                m.insert(m.begin() + i, v);
                // An insert before the cursor shifts it, as the model cursor does here; an insert
                // past the end behaves like a put and leaves it alone.
                if (i < cursor) cursor++;
            } else {
                m.resize(i + 1);
                m[i] = v;
            }
            break;
        case 3:
            ASSERT_EQ(darrDelEl(&a, i), i < (int)m.size() ? 0 : ERR_OUT_OF_RANGE);
            if (i < (int)m.size()) {
                m.erase(m.begin() + i);
                if (i < cursor) cursor--;
            }
            break;
        case 4: {
            int j = (int)(rng() % (m.size() + 1));
            bool ok = i < (int)m.size() && j < (int)m.size();
            ASSERT_EQ(darrSwap(&a, i, j), ok ? 0 : ERR_OUT_OF_RANGE);
            if (ok) std::swap(m[i], m[j]);
            break;
        }
        case 5:
            ASSERT_EQ(darrEl(&a, i, &out), i < (int)m.size() ? i : ERR_OUT_OF_RANGE);
            if (i < (int)m.size()) {
                ASSERT_EQ(out, m[i]);
            }
            break;
        case 6:
            if (cursor < (int)m.size()) {
                ASSERT_EQ(darrNextEl(&a, &out), cursor);
                ASSERT_EQ(out, m[cursor++]);
            } else {
                ASSERT_EQ(darrNextEl(&a, &out), ERR_OUT_OF_RANGE);
            }
            break;
        case 7:
            if (rng() % 4 == 0) {
                // Sometimes moves both cursors anywhere in 0..size, so that puts at the cursor
                // also land inside the array and at its end.
                a.cursor = cursor = (int)(rng() % (m.size() + 1));
            } else {
                ASSERT_EQ(darrPutNextEl(&a, &v), cursor);
                if (cursor >= (int)m.size()) m.resize(cursor + 1);
                m[cursor++] = v;
            }
            break;
        }
        ASSERT_EQ(elems(&a), m) << "step " << step;
        ASSERT_EQ(a.cursor, cursor);
        ASSERT_LE(a.count, a.capacity);
        ASSERT_EQ(a.capacity % 3, 0);
        // Lowering count directly leaves old elements above 50 in the block, so later puts past
        // count check that clearGap zeroes them.
        if (m.size() > 200) {
            m.resize(50);
            a.count = 50;
            if (cursor > 50) a.cursor = cursor = 50;
        }
    }
    darrClose(&a);
}

int g_initCalls;
// Counts its calls and marks each new slot as -1, so the tests can tell slots prepared by init
// from zeroed ones.
void initMinus(void *data, int first, int n)
{
    g_initCalls++;
    for (int k = 0; k < n; k++) ((int *)data)[first + k] = -1;
}

TEST(Darr, GrowthEdges)
{
    darrTy *p = darrCreate(nullptr, 0, 4, 4);
    ASSERT_TRUE(p->flags & DARR_ALLOC);
    int x = 5;
    darrAppend(p, &x);
    EXPECT_EQ(p->capacity, 4);
    darrClose(p);

    p = darrCreate(nullptr, 0, 4, 4);
    // Need 11 with step 4: three steps from capacity 0 give 12.
    EXPECT_EQ(darrPutEl(p, 10, &x), 10);
    EXPECT_EQ(p->capacity, 12);
    EXPECT_EQ(p->count, 11);
    // Index 11 lies inside the capacity but at count, so it is out of range.
    EXPECT_EQ(darrDelEl(p, 11), ERR_OUT_OF_RANGE);
    darrClose(p);

    g_initCalls = 0;
    p = darrCreateInit(nullptr, 2, 4, 3, initMinus);
    EXPECT_TRUE(p->flags & DARR_INIT);
    // One call covers both initial slots.
    EXPECT_EQ(g_initCalls, 1);
    darrPutEl(p, 6, &x);                // two growths of 3
    EXPECT_EQ(g_initCalls, 3);
    int out;
    // Slot 4 was never written; with init set the gap is not zeroed, so it still reads -1.
    darrEl(p, 4, &out);
    EXPECT_EQ(out, -1);
    darrClose(p);

    darrTy a;
    darrCreate(&a, 3, 1, 1);
    for (char c : {'a', 'b', 'c'}) darrAppend(&a, &c);
    a.cursor = 2;
    char xch = 'x';
    darrInsEl(&a, 1, &xch);
    EXPECT_EQ(std::string((char *)a.data, 4), "axbc");
    EXPECT_EQ(a.cursor, 3);
    EXPECT_FALSE(a.flags & DARR_ALLOC);
    darrClose(&a);

    // darrEl returns the code for a null array without raising, while darrAppend and darrSwap
    // raise ERR_NOT_CREATED.
    EXPECT_EQ(darrEl(nullptr, 0, &out), ERR_OUT_OF_RANGE);
    EXPECT_EQ(otest::raised([&] { darrAppend(nullptr, &x); }), ERR_NOT_CREATED);
    EXPECT_EQ(otest::raised([&] { darrSwap(nullptr, 0, 0); }), ERR_NOT_CREATED);
}

TEST(Darr, MemoryImageRoundTrip)
{
    darrTy *p = darrCreateInit(nullptr, 4, 4, 2, initMinus);
    p->flags |= 0x20000;
    // Starting at capacity 4 with step 2, the seven appends grow it to 6 and then 8.
    for (int k = 0; k < 7; k++) darrAppend(p, &k);
    p->cursor = 3;
    int size = 0;
    uint8_t *img = (uint8_t *)darrToMem(p, &size);
    EXPECT_EQ(size, 28 + 7 * 4);
    darrImgTy h;
    memcpy(&h, img, sizeof h);
    // The extra flag bit survives while DARR_ALLOC and DARR_INIT are stripped.
    EXPECT_EQ(h.flags, 0x20000u);       // without 0x8 and 0x100
    EXPECT_EQ(h.zero, 0);
    EXPECT_EQ(h.capacity, 8);
    EXPECT_EQ(h.count, 7);

    darrTy mine;
    ASSERT_EQ(darrFromMem(&mine, img), &mine);
    EXPECT_EQ(mine.flags, 0x20000u);
    EXPECT_EQ(elems(&mine), elems(p));
    EXPECT_EQ(mine.cursor, 3);
    EXPECT_EQ(mine.capacity, 8);
    darrClose(&mine);

    g_initCalls = 0;
    darrTy *q = darrInitFromMem(nullptr, img, initMinus);
    EXPECT_EQ(g_initCalls, 1);          // for the one free slot
    EXPECT_EQ(((int *)q->data)[7], -1);
    darrClose(q);
    darrClose(p);
    _memFree(img);
}

TEST(Darr, DamagedMemoryImagesAreRefused)
{
    struct Case {
        const char *name;
        darrImgTy h;
    };
    const Case kCases[] = {
        {"count above capacity", {0, 0, 4, 1000000, 2, 1, 0}},
        {"negative count", {0, 0, 4, -1, 2, 1, 0}},
        {"zero element size", {0, 0, 0, 1, 2, 1, 0}},
        {"huge capacity", {0, 0, 0x10000, 1, 0x10000, 1, 0}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Zero padding after the header keeps any element copy inside the buffer.
        uint8_t img[sizeof(darrImgTy) + 8] = {};
        memcpy(img, &c.h, sizeof c.h);
        // The sentinel shows the raise left the lambda before the assignment ran.
        darrTy *r = (darrTy *)1;
        EXPECT_EQ(otest::raised([&] { r = darrFromMem(nullptr, img); }), ERR_DATA);
        EXPECT_EQ(r, (darrTy *)1);      // the raise left before a result
        int before = exc_vars.code;
        EXPECT_EQ(darrFromMem(nullptr, img), nullptr);   // without a catcher: NULL
        (void)before;
    }
}

// The current manager refusing blocks above 1 MB, for one scope.
memMgrTy g_saved;
// The allocators are captureless lambdas, so the saved manager is kept in a global; the destructor
// restores it when the scope ends.
struct SmallBlocksOnly {
    SmallBlocksOnly()
    {
        g_saved = mem_vars;
        mem_vars.Alloc = [](size_t n) { return n > (1u << 20) ? nullptr : g_saved.Alloc(n); };
        mem_vars.ReAlloc = [](void *p, size_t n) { return n > (1u << 20) ? nullptr : g_saved.ReAlloc(p, n); };
    }
    ~SmallBlocksOnly() { mem_vars = g_saved; }
};

struct DarrFile : ::testing::Test {
    std::string path = "darr_image.bin";
    // Removes the image file after each test, whether it passed or failed.
    void TearDown() override { unlink(path.c_str()); }
    int open(int flags) { return ::open(path.c_str(), flags, 0644); }
};

TEST_F(DarrFile, RoundTripAndDamage)
{
    // Element size 8 with step 5: nine appends grow capacity 2 to 7 and then 12, which the loaded
    // copy must match.
    darrTy *p = darrCreate(nullptr, 2, 8, 5);
    for (int64_t k = 0; k < 9; k++) {
        int64_t v = k * 1000003;
        darrAppend(p, &v);
    }
    int fd = open(O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_EQ(darrSave(p, fd), 0);
    close(fd);
    // The null array is checked before the descriptor is used, so the closed fd is never touched.
    EXPECT_EQ(darrSave(nullptr, fd), ERR_OUT_OF_RANGE);

    fd = open(O_RDONLY);
    darrTy *q = darrLoad(nullptr, fd);
    close(fd);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->count, 9);
    EXPECT_EQ(q->capacity, p->capacity);
    EXPECT_EQ(memcmp(q->data, p->data, 9 * 8), 0);
    darrClose(q);

    // into a caller's array smaller than the image: it grows
    darrTy small;
    // Capacity 1 with step 1; darrLoad must grow it to 9 to hold the image.
    darrCreate(&small, 1, 8, 1);
    fd = open(O_RDONLY);
    EXPECT_EQ(darrLoad(&small, fd), &small);
    close(fd);
    EXPECT_EQ(small.count, 9);
    EXPECT_EQ(memcmp(small.data, p->data, 9 * 8), 0);
    darrClose(&small);

    // wrong element size
    darrTy other;
    darrCreate(&other, 1, 4, 1);
    fd = open(O_RDONLY);
    EXPECT_EQ(otest::raised([&] { darrLoad(&other, fd); }), ERR_FILE_DATA);
    close(fd);
    darrClose(&other);

    // truncated in the data, then in the header
    struct Case {
        const char *name;
        off_t len;
        int code;
    };
    // The truncations shrink the same file in turn. The 97-byte file fails the bytes-left check
    // for the 72 data bytes, while the 10- and 0-byte files fail the header read.
    const Case kCases[] = {{"short data", 28 + 8 * 9 - 3, ERR_READ_PAST_END}, {"short header", 10, ERR_READ_PAST_END}, {"empty", 0, ERR_READ_PAST_END}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(truncate(path.c_str(), c.len), 0);
        fd = open(O_RDONLY);
        darrTy *r = (darrTy *)1;
        EXPECT_EQ(otest::raised([&] { r = darrLoad(nullptr, fd); }), c.code);
        close(fd);
        // Reopened so that the call without a catcher reads the header from the start again.
        fd = open(O_RDONLY);
        EXPECT_EQ(darrLoad(nullptr, fd), nullptr);
        close(fd);
    }

    // count above capacity in the header
    darrImgTy bad = {0, 0, 4, 50, 2, 1, 0};
    fd = open(O_WRONLY | O_TRUNC);
    ASSERT_EQ(write(fd, &bad, sizeof bad), (ssize_t)sizeof bad);
    close(fd);
    fd = open(O_RDONLY);
    EXPECT_EQ(otest::raised([&] { darrLoad(nullptr, fd); }), ERR_FILE_DATA);
    close(fd);

    // a count far beyond the file's end: refused as a short read before anything
    // is allocated (the header alone would ask for 2 GB)
    darrImgTy huge = {0, 0, 4, 0x1FFFFFF0, 0x1FFFFFF0, 1, 0};
    fd = open(O_WRONLY | O_TRUNC);
    ASSERT_EQ(write(fd, &huge, sizeof huge), (ssize_t)sizeof huge);
    ASSERT_EQ(write(fd, "12345678", 8), 8);
    close(fd);
    fd = open(O_RDONLY);
    {
        SmallBlocksOnly only;
        EXPECT_EQ(otest::raised([&] { darrLoad(nullptr, fd); }), ERR_READ_PAST_END);
    }
    close(fd);

    // a failed read: a descriptor open for writing only
    fd = open(O_WRONLY);
    EXPECT_EQ(otest::raised([&] { darrLoad(nullptr, fd); }), ERR_READ);
    // a failed write: a descriptor open for reading only
    close(fd);
    fd = open(O_RDONLY);
    EXPECT_EQ(otest::raised([&] { darrSave(p, fd); }), ERR_WRITE);
    close(fd);
    darrClose(p);
}

}  // namespace
