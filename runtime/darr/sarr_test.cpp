/*
 * Checks the string array against a vector-of-optional model that follows its own cursor, driven
 * by a seeded random sequence of operations. Further tests check the exact image layout and round
 * trip, the refusal of damaged image headers, and 16-bit strings whose units contain zero bytes.
 */
#include "runtime/darr/darr.h"
#include "runtime/exc/exc.h"
#include "runtime/mem/mem.h"

#include "test/orvex_test.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string.h>
#include <string>
#include <vector>

namespace {

// nullopt stands for a NULL slot.
typedef std::vector<std::optional<std::string>> Model;

Model items(sarrTy *p)
{
    Model v;
    for (int i = 0; i < p->count; i++) {
        if (p->items[i]) v.emplace_back(p->items[i]);
        else v.emplace_back();
    }
    return v;
}

TEST(Sarr, MatchesModel)
{
    std::mt19937 rng(41);
    // A small capacity with step 5 forces many regrowths.
    sarrTy *p = sarrCreate(nullptr, 2, 5);
    ASSERT_TRUE(p->flags & DARR_ALLOC);
    Model m;
    int cursor = 0;
    for (int step = 0; step < 12000; step++) {
        std::string s = "s" + std::to_string(rng() % 1000);
        // Indexes reach size + 2, so out-of-range deletes and gap-making puts both occur.
        int i = (int)(rng() % (m.size() + 3));
        switch (rng() % 8) {
        case 0:
            ASSERT_EQ(sarrAppend(p, s.c_str()), (int)m.size());
            m.push_back(s);
            break;
        case 1:
            ASSERT_EQ(sarrPut(p, i, s.c_str()), i);
            if (i >= (int)m.size()) m.resize(i + 1);
            m[i] = s;
            break;
        case 2:
            ASSERT_EQ(sarrInsStr(p, i, s.c_str()), i);
            if (i < (int)m.size()) {
                m.insert(m.begin() + i, s);
                // The model shifts its cursor the way sarrInsStr does.
                if (i < cursor) cursor++;
            } else {
                m.resize(i + 1);
                m[i] = s;
            }
            break;
        case 3:
            ASSERT_EQ(sarrDel(p, i), i < (int)m.size() ? 0 : ERR_OUT_OF_RANGE);
            if (i < (int)m.size()) {
                m.erase(m.begin() + i);
                if (i < cursor) cursor--;
            }
            break;
        case 4:
            ASSERT_EQ(sarrPutNext(p, s.c_str()), cursor);
            if (cursor >= (int)m.size()) m.resize(cursor + 1);
            m[cursor++] = s;
            break;
        case 5:
            if (cursor < (int)m.size()) {
                ASSERT_EQ(sarrPutPrev(p, s.c_str()), cursor);
                m[cursor] = s;
                // From 0 the cursor moves to the size, not to the last item.
                cursor = cursor == 0 ? (int)m.size() : cursor - 1;
            } else {
                ASSERT_EQ(sarrPutPrev(p, s.c_str()), ERR_BAD_RANGE);
            }
            break;
        case 6: {
            char *r = sarrPrev(p);
            if (cursor < (int)m.size()) {
                ASSERT_EQ(r == nullptr, !m[cursor]);
                if (r) {
                    ASSERT_EQ(std::string(r), *m[cursor]);
                }
                cursor = cursor == 0 ? (int)m.size() : cursor - 1;
            } else {
                ASSERT_EQ(r, nullptr);
            }
            break;
        }
        case 7:
            // Places the cursor anywhere from 0 to size in both.
            p->cursor = cursor = (int)(rng() % (m.size() + 1));
            break;
        }
        ASSERT_EQ(items(p), m) << "step " << step;
        ASSERT_EQ(p->cursor, cursor);
        // Slots past count must stay NULL.
        for (int k = p->count; k < p->capacity; k++) ASSERT_EQ(p->items[k], nullptr);
        // Trimming keeps the size near 150. Deleting the last item pulls the cursor back only when
        // it lay past the new size.
        while (m.size() > 150) {
            ASSERT_EQ(sarrDel(p, (int)m.size() - 1), 0);
            m.pop_back();
            if (cursor > (int)m.size()) cursor--;
        }
    }
    sarrClose(p);
}

TEST(Sarr, ImageLayoutAndRoundTrip)
{
    sarrTy a;
    sarrCreate(&a, 4, 4);
    sarrAppend(&a, "a");
    sarrPut(&a, 2, "bc");
    // An extra flag bit that must survive the round trip.
    a.flags |= 0x40;
    int size = 0;
    uint8_t *img = (uint8_t *)sarrToMem(&a, &size);
    ASSERT_NE(img, nullptr);
    const uint8_t want[] = {'a', 0, 'b', 'c', 0};
    // A 24-byte header, one bitmap byte for three items, then "a\0bc\0".
    ASSERT_EQ(size, 24 + 1 + 5);
    sarrImgTy h;
    memcpy(&h, img, sizeof h);
    EXPECT_EQ(h.count, 3);
    EXPECT_EQ(h.flags, 0x40u);
    // Items 0 and 2 are present: 0x80 | 0x20.
    EXPECT_EQ(img[24], 0xA0);
    EXPECT_EQ(memcmp(img + 25, want, 5), 0);

    sarrTy *b = sarrFromMem(nullptr, img);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(items(b), items(&a));
    EXPECT_EQ(b->capacity, 4);
    // Loaded with nullptr, so the copy owns its struct.
    EXPECT_EQ(b->flags, 0x40u | DARR_ALLOC);
    EXPECT_NE(b->items[0], a.items[0]);     // copies
    sarrClose(b);
    _memFree(img);

    a.cursor = 0;
    // From 0, prev returns item 0 and sets the cursor to the count.
    EXPECT_STREQ(sarrPrev(&a), "a");
    EXPECT_EQ(a.cursor, 3);
    sarrClose(&a);
}

TEST(Sarr, DamagedImagesAreRefused)
{
    struct Case {
        const char *name;
        sarrImgTy h;
    };
    // Each header breaks one rule that is checked before any allocation.
    const Case kCases[] = {
        {"count above capacity", {0, 0, 100000, 2, 1, 0}},
        {"negative count", {0, 0, -3, 2, 1, 0}},
        {"negative step", {0, 0, 0, 2, -1, 0}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        uint8_t img[64] = {};
        memcpy(img, &c.h, sizeof c.h);
        EXPECT_EQ(otest::raised([&] { sarrFromMem(nullptr, img); }), ERR_DATA);
        EXPECT_EQ(sarrFromMem(nullptr, img), nullptr);
    }
}

TEST(Sarr, WideStrings)
{
    const uint16_t w1[] = {0x0100, 0x0041, 0}, w2[] = {0x0442, 0};   // zero bytes inside the units
    sarrTy *p = sarrCreate(nullptr, 0, 2);
    EXPECT_EQ(wSArrAppend(p, w1), 0);
    EXPECT_EQ(wSArrPut(p, 2, w2), 2);
    // The array now holds w2, w1, NULL, w2.
    EXPECT_EQ(wSArrIns(p, 0, w2), 0);
    EXPECT_EQ(memcmp(p->items[1], w1, sizeof w1), 0);
    int size;
    uint8_t *img = (uint8_t *)wSArrToMem(p, &size);
    // One bitmap byte, then 4 + 6 + 4 bytes for the three present strings.
    EXPECT_EQ(size, 24 + 1 + 4 + 6 + 4);
    // Items 0, 1 and 3: 0x80 | 0x40 | 0x10.
    EXPECT_EQ(img[24], 0xD0);
    sarrTy *q = wSArrFromMem(nullptr, img);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(memcmp(q->items[1], w1, sizeof w1), 0);
    EXPECT_EQ(memcmp(q->items[3], w2, sizeof w2), 0);
    EXPECT_EQ(q->items[2], nullptr);
    q->cursor = 1;
    // Writes at 1 and moves the cursor to 0.
    EXPECT_EQ(wSArrPutPrev(q, w2), 1);
    EXPECT_EQ(memcmp(wSArrGetPrev(q), w2, sizeof w2), 0);
    EXPECT_EQ(q->cursor, 4);             // from 0 the cursor goes to the count
    // With the cursor at the count, putNext appends.
    EXPECT_EQ(wSArrPutNext(q, w1), 4);
    EXPECT_EQ(q->count, 5);
    sarrClose(q);
    sarrClose(p);
    _memFree(img);
}

}  // namespace
