/*
 * Tests the queue, stack and bit routines with gtest. The queue and the stack are driven by seeded
 * random operations and compared after every step against std::deque and std::vector models, with
 * their byte offsets checked directly. Fixed cases cover overwrite behaviour, raw slots, stack
 * sizing, word pushes, bit arrays, sets, change operations and packed fields, each with worked
 * values.
 */
#include "runtime/que/que.h"
#include "runtime/exc/err.h"
#include "runtime/mem/mem.h"

#include <gtest/gtest.h>

#include <string.h>

#include <array>
#include <deque>
#include <random>
#include <vector>

namespace {

// Walks the queue from the head with the cursor functions.
std::vector<int> contents(queTy *q)
{
    std::vector<int> v;
    // Relies on queFirstElP resetting the cursor, so every call walks the whole queue from the
    // oldest element.
    for (int *p = (int *)queFirstElP(q); p; p = (int *)queNextElP(q)) v.push_back(*p);
    return v;
}

TEST(Que, MatchesModel)
{
    struct Case {
        const char *name;
        int n;
    };
    // One slot makes the queue full after a single push, so the overwrite and refusal paths are
    // hit often.
    const Case kCases[] = {{"one slot", 1}, {"five", 5}, {"seventeen", 17}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // A fixed seed makes each case replay the same operation sequence.
        std::mt19937 rng(7);
        queTy *q = queCreate(c.n, 4);
        ASSERT_NE(q, nullptr);
        std::deque<int> m;
        for (int step = 0; step < 12000; step++) {
            int v = (int)(rng() % 1000), out = -1;
            // Fullness is taken from the model before the operation, since the expected result
            // depends on the starting state.
            bool full = (int)m.size() == c.n;
            switch (rng() % 9) {
            case 0:
                ASSERT_EQ(quePushEl(q, &v), full ? ERR_ARRAY_OVERFLOW : 0);
                if (!full) m.push_back(v);
                break;
            case 1:
                ASSERT_EQ(quePushElOvl(q, &v), 0);
                // When full, the overwrite push drops the oldest element, matching quePushElOvl
                // advancing the head.
                if (full) m.pop_front();
                m.push_back(v);
                break;
            case 2:
                ASSERT_EQ(queInsEl(q, &v), full ? ERR_ARRAY_OVERFLOW : 0);
                if (!full) m.push_front(v);
                break;
            case 3:
                ASSERT_EQ(queInsElOvl(q, &v), 0);
                // When full, the overwrite insert drops the newest element instead.
                if (full) m.pop_back();
                m.push_front(v);
                break;
            case 4:
            case 5:
                ASSERT_EQ(quePopEl(q, &out), m.empty() ? ERR_ARRAY_EMPTY : 0);
                if (!m.empty()) {
                    ASSERT_EQ(out, m.front());
                    m.pop_front();
                }
                break;
            case 6:
                ASSERT_EQ(queTopEl(q, &out), m.empty() ? ERR_ARRAY_EMPTY : 0);
                if (!m.empty()) {
                    ASSERT_EQ(out, m.front());
                }
                ASSERT_EQ(queLastEl(q, &out), m.empty() ? ERR_ARRAY_EMPTY : 0);
                if (!m.empty()) {
                    ASSERT_EQ(out, m.back());
                }
                break;
            case 7: {
                // k ranges from 0 to 3 and is often at or past the size, so the emptying branch
                // runs, including k = 0 on an empty queue.
                int k = (int)(rng() % 4);
                int r = queSkipNEls(q, k);
                // queSkipNEls reports ERR_ARRAY_EMPTY whenever k reaches the count, even when
                // exactly all elements were dropped.
                if (k >= (int)m.size()) {
                    ASSERT_EQ(r, ERR_ARRAY_EMPTY);
                    m.clear();
                } else {
                    ASSERT_EQ(r, 0);
                    m.erase(m.begin(), m.begin() + k);
                }
                break;
            }
            case 8: {
                int *p = (int *)quePopElP(q);
                ASSERT_EQ(p == nullptr, m.empty());
                if (p) {
                    ASSERT_EQ(*p, m.front());
                    m.pop_front();
                }
                break;
            }
            }
            // Offsets must stay inside the buffer after every operation, including the wrap from
            // bufSize back to 0.
            ASSERT_TRUE(q->head >= 0 && q->head < q->bufSize && q->tail >= 0 && q->tail < q->bufSize);
            ASSERT_EQ(contents(q), std::vector<int>(m.begin(), m.end())) << "step " << step;
            ASSERT_EQ(queIsEmpty(q), m.empty() ? 1 : 0);
            ASSERT_EQ(queIsFull(q), (int)m.size() == c.n ? 1 : 0);
            // The free count must equal n minus the size, which shows the spare slot is never
            // counted.
            ASSERT_EQ(queEmptyEls(q), c.n - (int)m.size());
        }
        // The queue is one block, so a single _memFree releases it.
        _memFree(q);
    }
}

TEST(Que, OverwriteDropsOldestAndRawSlots)
{
    // Three 2-byte elements give bufSize 8: four slots, one of which stays spare.
    queTy *q = queCreate(3, 2);
    for (int16_t v = 1; v <= 3; v++) ASSERT_EQ(quePushEl(q, &v), 0);
    int16_t v = 4, out;
    EXPECT_EQ(quePushEl(q, &v), ERR_ARRAY_OVERFLOW);
    // The pushes at offsets 0, 2 and 4 fill the queue; the overwrite drops 1, writes 4 at offset 6
    // and wraps the tail to 0.
    EXPECT_EQ(quePushElOvl(q, &v), 0);
    std::vector<int16_t> got;
    while (quePopEl(q, &out) == 0) got.push_back(out);
    EXPECT_EQ(got, (std::vector<int16_t>{2, 3, 4}));
    EXPECT_EQ(quePopElP(q), nullptr);
    // On an empty queue, queLastElP parks the cursor at the tail.
    EXPECT_EQ(queLastElP(q), nullptr);
    EXPECT_EQ(q->cursor, q->tail);
    // After the pops, head and tail are both 0, but queEl reads by position, so slot 3 still holds
    // the last value written.
    EXPECT_EQ(queEl(q, 3, &out), 0);    // slot 3 holds 4 (the wrap slot)
    EXPECT_EQ(out, 4);
    // Index 4 lies past the n + 1 = 4 slots.
    EXPECT_EQ(queEl(q, 4, &out), ERR_BAD_ARG);
    EXPECT_EQ(queSkipNEls(nullptr, 1), ERR_ARRAY_EMPTY);
    EXPECT_EQ(queEmptyEls(nullptr), 0);
    _memFree(q);

    // odd element size moves byte by byte
    queTy *w = queCreate(2, 7);
    // Seven bytes hold the six letters and the terminating zero, so the popped copy compares as a
    // string.
    char a[7] = "abcdef", b[7] = {};
    // With bufSize 21, inserting into an empty queue steps the head back from 0 to 14, and the pop
    // then wraps it from 21 to 0.
    EXPECT_EQ(queInsEl(w, a), 0);
    EXPECT_EQ(quePopEl(w, b), 0);
    EXPECT_STREQ(b, "abcdef");
    _memFree(w);
}

TEST(Stk, MatchesModel)
{
    std::mt19937 rng(9);
    // Three 12-byte elements make a 36-byte step, so capacity changes often and crosses the
    // rounded blocks of blockFor.
    stkTy *s = stkCreate(12, 3);        // growth 36 bytes: grows often
    ASSERT_NE(s, nullptr);
    std::vector<std::array<int, 3>> m;
    for (int step = 0; step < 15000; step++) {
        std::array<int, 3> v = {(int)rng(), step, -step}, out{};
        // Pushes and pops each take two of the six choices, so the stack size moves like a random
        // walk.
        switch (rng() % 6) {
        case 0:
        case 1:
            ASSERT_EQ(stkPushEl(s, v.data()), 0);
            m.push_back(v);
            break;
        case 2:
            ASSERT_EQ(stkPopEl(s, out.data()), m.empty() ? ERR_STACK_EMPTY : 0);
            if (!m.empty()) {
                    ASSERT_EQ(out, m.back());
                    m.pop_back();
                }
            break;
        case 3:
            ASSERT_EQ(stkTopEl(s, out.data()), m.empty() ? ERR_STACK_EMPTY : 0);
            if (!m.empty()) {
                    ASSERT_EQ(out, m.back());
                }
            break;
        case 4: {
            int k = (int)(rng() % 5);
            int r = stkSwapElN(s, k);
            if (k >= (int)m.size()) {
                ASSERT_EQ(r, ERR_STACK_EMPTY);
            } else {
                ASSERT_EQ(r, 0);
                // Element k below the top is m[size - 1 - k]; k = 0 swaps the top with itself.
                std::swap(m.back(), m[m.size() - 1 - k]);
            }
            break;
        }
        case 5: {
            auto *p = (std::array<int, 3> *)stkPopElP(s);
            ASSERT_EQ(p == nullptr, m.empty());
            if (p) {
                    ASSERT_EQ(*p, m.back());
                    m.pop_back();
                }
            break;
        }
        }
        // top stays at (count - 1) x 12, which is -12 when empty.
        ASSERT_EQ(s->top, ((int)m.size() - 1) * 12);
        // capacity grows in whole steps, so it only needs to cover the bytes in use.
        ASSERT_GE(s->capacity, (int)m.size() * 12);
        for (size_t k = 0; k < m.size(); k++)
            ASSERT_EQ(*(std::array<int, 3> *)stkElNP(s, (int)k), m[m.size() - 1 - k]);
        // Asking for one element past the bottom must give NULL.
        ASSERT_EQ(stkElNP(s, (int)m.size()), nullptr);
    }
    EXPECT_EQ(stkClose(s), 0);
}

TEST(Stk, CreateSizes)
{
    struct Case {
        int size, n, capacity;
    };
    // Each expected capacity is one growth step: 4 x 100, 16 x 10, 10 x 100 at the boundary where
    // 100 elements still apply, 11 x 10, and 8 x 3 for an explicit n.
    const Case kCases[] = {{4, 0, 400}, {16, 0, 160}, {10, -1, 1000}, {11, 0, 110}, {8, 3, 24}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.size);
        stkTy *s = stkCreate(c.size, c.n);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->capacity, c.capacity);
        EXPECT_EQ(s->growth, c.capacity);
        EXPECT_EQ(s->top, -c.size);
        stkClose(s);
    }
    stkTy *s = stkCreate(4, 1);
    EXPECT_EQ(stkPushWo32(s, 0xCAFEF00D), 0);
    // stkCreate(4, 1) holds a single word, so the second push must grow to 8 bytes.
    EXPECT_EQ(stkPushWo32(s, 7), 0);    // grows
    EXPECT_EQ(*(uint32_t *)stkElNP(s, 1), 0xCAFEF00Du);
    // With two elements, index 2 is below the bottom.
    EXPECT_EQ(stkElNP(s, 2), nullptr);
    stkClose(s);

    // other element sizes: the word's low bytes, zero beyond the word
    struct Wo {
        int size;
        uint8_t want[8];
    };
    // The expected bytes are the value's bytes in little-endian order, cut to the element size,
    // with zeros past the word for size 8.
    const Wo kWo[] = {{1, {0x0D}}, {2, {0x0D, 0xF0}}, {3, {0x0D, 0xF0, 0xFE}},
                      {8, {0x0D, 0xF0, 0xFE, 0xCA, 0, 0, 0, 0}}};
    for (const auto &c : kWo) {
        SCOPED_TRACE(c.size);
        stkTy *t = stkCreate(c.size, 1);
        // Filling the buffer with 0xAA shows that stkPushWo32 writes the zero bytes rather than
        // leaving old ones.
        memset(t->buf, 0xAA, (size_t)t->capacity);
        ASSERT_EQ(stkPushWo32(t, 0xCAFEF00D), 0);
        EXPECT_EQ(memcmp(stkTopElP(t), c.want, (size_t)c.size), 0);
        stkClose(t);
    }
}

TEST(Bit, ArraysSetsAndFields)
{
    uint8_t p[4] = {};
    // Bit 0 is the high bit of byte 0 and bit 9 is mask 0x40 of byte 1; setting a bit that is
    // already set returns -1.
    EXPECT_EQ(bitArrSet(p, 0), 0);
    EXPECT_EQ(p[0], 0x80);
    EXPECT_EQ(bitArrSet(p, 9), 0);
    EXPECT_EQ(p[1], 0x40);
    EXPECT_EQ(bitArrSet(p, 9), -1);
    EXPECT_EQ(bitArrGet(p, 9), -1);
    EXPECT_EQ(bitArrToggle(p, 9), -1);
    EXPECT_EQ(bitArrGet(p, 9), 0);
    EXPECT_EQ(bitArrClr(p, 0), -1);
    EXPECT_EQ(p[0], 0);

    struct Case {
        const char *name;
        uint8_t b0, b1;
        int n, all, one;
    };
    // For n = 10 only the two high bits of byte 1 count, so 0x3F in byte 1 is ignored.
    const Case kCases[] = {
        {"full ten", 0xFF, 0xC0, 10, 1, 1}, {"missing ninth", 0xFF, 0x80, 10, 0, 1},
        {"beyond n ignored", 0x00, 0x3F, 10, 0, 0}, {"whole bytes", 0xFF, 0xFF, 16, 1, 1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        uint8_t b[2] = {c.b0, c.b1};
        EXPECT_EQ(bitArrAll(b, c.n), c.all);
        EXPECT_EQ(bitArrOne(b, c.n), c.one);
        EXPECT_EQ(bitArrNone(b, c.n), 1 - c.one);
    }

    uint8_t a[2] = {0xF0, 0x81}, b[2] = {0x30, 0x01}, d[2] = {0x0F, 0x02};
    // b's bits 0x30 and 0x01 lie inside a's 0xF0 and 0x81, while d shares no bit with a.
    EXPECT_EQ(bitArrAllOf(a, b, 16), 1);
    EXPECT_EQ(bitArrAllOf(a, d, 16), 0);
    EXPECT_EQ(bitArrOneOf(a, d, 16), 0);
    EXPECT_EQ(bitArrNoneOf(a, d, 16), 1);
    // With n = 9 both bytes are compared, and byte 0 already shares 0x30.
    EXPECT_EQ(bitArrOneOf(a, b, 9), 1);

    uint8_t *set = bitSetCreate(20, 1, 19, 5, -1);
    // In byte 0, index 1 is 0x40 and index 5 is 0x04; index 19 is 0x10 in byte 2.
    EXPECT_EQ(set[0], 0x44);
    EXPECT_EQ(set[2], 0x10);
    _memFree(set);
    const int list[] = {0, 30, -1};
    // The list reaches index 30, so the set is sized by that index rather than by its two entries.
    uint8_t *setA = bitSetCreateA(list);
    EXPECT_EQ(bitArrGet(setA, 30), -1);
    EXPECT_EQ(setA[0], 0x80);
    _memFree(setA);

    EXPECT_EQ(bitWo32Chg(0xF0F0, 0x0FF0, 0), 0xF000u);
    EXPECT_EQ(bitWo32Chg(0xF0F0, 0x0FF0, 1), 0xFFF0u);
    // Only the low byte 0x02 of op counts, which selects xor.
    EXPECT_EQ(bitWo16Chg(0xF0F0, 0x0FF0, 0x102), 0xFF00u);
    EXPECT_EQ(bitByChg(0x0F, 0xFF, 2), 0xF0u);

    uint8_t f[2] = {};
    // A byte holds four 2-bit fields, so field 1 sits at shift 4, giving 0x30.
    EXPECT_EQ(bitByFldSet(f, 1, 2, 3), 0x30u);
    EXPECT_EQ(bitByFldGet(f, 1, 2), 3u);
    EXPECT_EQ(bitByFldSet(f, 3, 3, 5), 0x14u);          // two 3-bit fields a byte: byte 1, bits 4-2
    uint16_t w[2] = {0, 0xE000};
    // A 16-bit word holds five 3-bit fields, so field 5 is the top three bits of word 1.
    EXPECT_EQ(bitWo16FldGet(w, 5, 3), 7u);
    EXPECT_EQ(bitWo16FldGet(w, 4, 3), 0u);
    uint32_t x[2] = {};
    // A 32-bit word holds three 10-bit fields: field 2 sits at shift 2, and field 3 begins word 1
    // at shift 22.
    EXPECT_EQ(bitWo32FldSet(x, 2, 10, 0x3FF), 0x3FF << 2);
    EXPECT_EQ(bitWo32FldGet(x, 2, 10), 0x3FFu);
    EXPECT_EQ(bitWo32FldSet(x, 3, 10, 1), 1u << 22);
}

}  // namespace
