/*
 * Checks the pel size table, then PelFmt::convert against model_convert for every pair of type
 * codes from -1 to 12 and against hand-worked values. It then checks Palette's entry reads, cached
 * table and copying, and how PelFmt copies, keeps or frees the palettes it owns or borrows.
 * Palettes are filled from four-byte records whose reserved byte is 0x5A.
 */
#include "engine/IMG/img_test_model.h"
#include "engine/IMG/pel_fmt.h"
#include "engine/core/mem.h"

#include <gtest/gtest.h>

#include <new>
#include <random>

using namespace zelt::graphics;
using namespace imgtest;

namespace {

TEST(PelFmt, BytesPerPelTableGivesEveryTypeItsSize)
{
    // Code 0 counts 4, Rgb888 3, the palette index 1 and the 16-bit depth 2.
    const int expected[pel_type_count] = {4, 3, 4, 4, 2, 2, 2, 2, 2, 1, 2, 4};
    for (int t = 0; t < pel_type_count; t++)
        EXPECT_EQ(bytes_per_pel[t], expected[t]) << "type " << t;
}

TEST(PelFmt, ConvertMatchesTheRulesForEveryPairOfTypes)
{
    std::mt19937 rng(24);
    // Fixed edge patterns such as a lone top bit of a 16- or 32-bit pel, then 200 values from a
    // seeded generator so a failure repeats.
    std::vector<unsigned> values = {0, 0xFFFFFFFFu, 0x0000FFFFu, 0x00FFFFFFu, 0x80000000u, 0x8000u, 0x7FFFu, 0x0FFFu};
    for (int i = 0; i < 200; i++)
        values.push_back(rng());
    // Codes -1 and 12 lie outside the table, so out-of-range codes are compared too.
    for (int s = -1; s <= 12; s++)
        for (int d = -1; d <= 12; d++)
            for (unsigned v : values) {
                SCOPED_TRACE(testing::Message() << "from " << s << " to " << d << " value " << std::hex << v);
                ASSERT_EQ(PelFmt(s).convert(v, d), model_convert(s, v, d));
            }
}

// Worked by hand: x8888 0xAB102030 into 5551 takes red 0x10 >> 3 = 2, green 0x20 >> 3 = 4, blue
// 0x30 >> 3 = 6 and alpha 1 since the source has none, giving 0x8000 | 2 << 10 | 4 << 5 | 6 =
// 0x8886; 4444 alpha 0 into 8888 becomes 0 << 4 | 15 = 0x0F.
TEST(PelFmt, ConvertGivesTheWorkedValues)
{
    struct Case {
        const char *name;
        int from;
        unsigned value;
        int to;
        unsigned expected;
    } cases[] = {
        {"565 white widens without replication", pel_rgb565, 0xFFFF, pel_rgb888, 0xF8FCF8},
        {"4444 white into 565", pel_rgbx4444, 0x0FFF, pel_rgb565, 30u << 11 | 60u << 5 | 30u},
        {"5551 opaque white into 8888", pel_rgba5551, 0xFFFF, pel_rgba8888, 0xFFF8F8F8},
        {"5551 clear white into 8888", pel_rgba5551, 0x7FFF, pel_rgba8888, 0x00F8F8F8},
        {"5551 alpha set into 4444", pel_rgba5551, 0x8000, pel_rgba4444, 0xF000},
        {"5551 alpha clear into 4444", pel_rgba5551, 0x7FFF, pel_rgba4444, 0x0FFF},
        {"4444 alpha 0 into 8888", pel_rgba4444, 0x0FFF, pel_rgba8888, 0x0FF0F0F0},
        {"4444 alpha 15 into 8888", pel_rgba4444, 0xFFFF, pel_rgba8888, 0xFFF0F0F0},
        {"x8888 loses its x byte", pel_rgbx8888, 0xAB102030, pel_rgbx8888, 0x00102030},
        {"x8888 into 5551", pel_rgbx8888, 0xAB102030, pel_rgba5551, 0x8886},
        {"8888 into 888 keeps 24 bits", pel_rgba8888, 0x7F102030, pel_rgb888, 0x102030},
        {"8888 alpha into 5551 bit 7", pel_rgba8888, 0x80000000, pel_rgba5551, 0x8000},
        {"8888 alpha into 4444 top nibble", pel_rgba8888, 0x9F000000, pel_rgba4444, 0x9000},
        {"4444 alpha into 5551 top bit", pel_rgba4444, 0x8000, pel_rgba5551, 0x8000},
        {"x5551 into itself keeps 16 bits", pel_rgbx5551, 0x8123, pel_rgbx5551, 0x8123},
        {"x4444 into itself keeps 16 bits", pel_rgbx4444, 0xF123, pel_rgbx4444, 0xF123},
        {"bits above the pel are ignored", pel_rgb565, 0x1234FFFF, pel_rgb565, 0xFFFF},
        {"an index without palette has no colour", pel_p8, 5, pel_rgbx8888, 0},
        {"a depth value has no colour", pel_d16, 0xFFFF, pel_rgb565, 0},
        {"no conversion to type 0", pel_rgb565, 0xFFFF, pel_none, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PelFmt(c.from).convert(c.value, c.to), c.expected);
    }
}

/* Four-byte records blue, green, red, reserved. */
std::vector<uint8_t> records(std::initializer_list<unsigned> rgb)
{
    std::vector<uint8_t> r;
    // The low byte of each value is blue; the reserved byte is 0x5A so a test can see that set
    // drops it.
    for (unsigned c : rgb)
        r.insert(r.end(), {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)(c >> 16), 0x5A});
    return r;
}

TEST(Palette, ConvertsItsEntriesThroughTheFormat)
{
    Palette pal;
    auto rec = records({0x000000, 0x111111, 0x222222, 0x333333, 0x444444, 0x102030});
    pal.set(rec.data(), 6);
    ASSERT_EQ(pal.entry_format, pel_rgbx8888);
    ASSERT_EQ(pal.count, 6u);
    EXPECT_EQ(((uint32_t *)pal.entries)[5], 0x102030u) << "the reserved byte becomes x byte 0";
    PelFmt fmt(pel_p8, &pal);
    // Entry 5 is 0x102030: into 565, red 0x10 >> 3 = 2, green 0x20 >> 2 = 8 and blue 0x30 >> 3 = 6
    // give 2 << 11 | 8 << 5 | 6 = 0x1106; into 8888 alpha becomes 0xFF since the entries have
    // none; a palette-index target and index 6, past the count, both give 0.
    struct Case {
        unsigned index;
        int to;
        unsigned expected;
    } cases[] = {
        {5, pel_rgb565, 0x1106}, {5, pel_rgba8888, 0xFF102030}, {5, pel_rgbx8888, 0x102030},
        {5, pel_rgb888, 0x102030}, {5, pel_p8, 0}, {6, pel_rgbx8888, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " to " << c.to);
        EXPECT_EQ(fmt.convert(c.index, c.to), c.expected);
        EXPECT_EQ(pal.entry_as(c.index, c.to), c.expected);
    }
    EXPECT_EQ(pal.entry(5), 0x302010u) << "device entry: red, green, blue, flags from byte 0";
    EXPECT_EQ(pal.entry(6), 0u);
    pal.release();
}

TEST(Palette, EntriesOfOtherFormatsConvertByTheirOwnLayout)
{
    uint16_t e565[2] = {0xF800, 0x07E0};
    Palette pal;
    // The entries point at a stack array, so this test never calls release, which would hand them
    // to mem_free.
    pal.entry_format = pel_rgb565;
    pal.count = 2;
    pal.entries = e565;
    // 0xF800 has red 31, widened to 31 << 3 = 0xF8 with alpha all ones; 0x07E0 has green 63,
    // widened to 0xFC.
    EXPECT_EQ(pal.entry_as(0, pel_rgba8888), 0xFFF80000u);
    EXPECT_EQ(pal.entry_as(1, pel_rgb888), 0x00FC00u);
    EXPECT_EQ(pal.entry(0), 0u) << "device entries come from format 2 only";
    pal.entry_format = pel_p8;
    EXPECT_EQ(pal.entry_as(0, pel_rgba8888), 0u);
}

TEST(Palette, TableIsBuiltOncePerFormatAndDroppedWhenTheEntriesChange)
{
    Palette pal;
    // Red, green and blue each sit at the top of their 8 bits, so each narrows to all ones in its
    // 565 field.
    auto rec = records({0xF80000, 0x00FC00, 0x0000F8});
    pal.set(rec.data(), 3);
    const uint16_t *t4 = (const uint16_t *)pal.table(pel_rgb565);
    ASSERT_NE(t4, nullptr);
    EXPECT_EQ(t4[0], 0xF800);
    EXPECT_EQ(t4[1], 0x07E0);
    EXPECT_EQ(t4[2], 0x001F);
    EXPECT_EQ(t4[3], 0) << "indexes past the count read as 0";
    EXPECT_EQ(t4[255], 0);
    EXPECT_EQ(pal.table(pel_rgb565), t4) << "the same type gives the cached block";
    EXPECT_EQ(pal.table_format, pel_rgb565);

    const uint32_t *t2 = (const uint32_t *)pal.table(pel_rgbx8888);
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(pal.table_format, pel_rgbx8888) << "another type replaces the table";
    EXPECT_EQ(t2[1], 0x00FC00u);
    EXPECT_EQ(pal.table(pel_rgbx8888), t2);

    auto rec2 = records({0x123456});
    pal.set(rec2.data(), 1);
    EXPECT_EQ(pal.table_format, 0) << "new entries make the table stale";
    // Rows of Rgb888 are three bytes, so row 1 starts at byte 3.
    const uint8_t *t1b = (const uint8_t *)pal.table(pel_rgb888);
    EXPECT_EQ(get_pel(t1b, 3), 0x123456u);
    EXPECT_EQ(get_pel(t1b + 3, 3), 0u);
    // Type 0 and code 12 are refused before any allocation.
    EXPECT_EQ(pal.table(pel_none), nullptr);
    EXPECT_EQ(pal.table(12), nullptr);
    pal.release();
    EXPECT_EQ(pal.entries, nullptr);
    EXPECT_EQ(pal.table_data, nullptr);
}

TEST(Palette, AssignCopiesTheEntriesButNotTheTable)
{
    Palette a, b;
    auto rec = records({0x010203, 0x040506});
    a.set(rec.data(), 2);
    // b's own table must outlive assign, which leaves table_data for the next table call to free.
    a.table(pel_rgb565);
    b.set(rec.data(), 1);
    const void *b_table = b.table(pel_rgba8888);
    b.assign(a);
    EXPECT_EQ(b.count, 2u);
    EXPECT_EQ(b.entry_format, pel_rgbx8888);
    EXPECT_NE(b.entries, a.entries);
    // Two Rgbx8888 entries are 8 bytes.
    EXPECT_EQ(memcmp(b.entries, a.entries, 8), 0);
    EXPECT_EQ(b.table_format, 0);
    EXPECT_EQ(b.table_data, b_table) << "its old table block stays until rebuilt";
    b.assign(b);
    EXPECT_EQ(b.count, 2u) << "assigning a palette to itself keeps it";
    EXPECT_EQ(b.entry_as(1, pel_rgbx8888), 0x040506u);
    a.release();
    b.release();
}

/* A palette record of the engine allocator, as the formats own them. */
Palette *new_palette(std::initializer_list<unsigned> rgb)
{
    // Built with placement new in a mem_alloc block, as free_palette expects when the owning
    // format lets it go.
    Palette *p = new (zelt::mem_alloc(sizeof(Palette))) Palette();
    auto rec = records(rgb);
    p->set(rec.data(), (unsigned)rgb.size());
    return p;
}

TEST(PelFmt, AssignmentOwnsACopyOfThePalette)
{
    Palette borrowed;
    auto rec = records({0xAABBCC, 0x112233});
    borrowed.set(rec.data(), 2);
    auto *src = new PelFmt(pel_p8, &borrowed);
    PelFmt copy;
    // The assignment allocates a new owned palette, so copy no longer depends on borrowed.
    copy = *src;
    EXPECT_EQ(copy.type, pel_p8);
    ASSERT_NE(copy.palette, nullptr);
    EXPECT_NE(copy.palette, &borrowed);
    EXPECT_TRUE(copy.owns_palette);
    EXPECT_EQ(copy.palette->count, 2u);
    EXPECT_EQ(copy.convert(1, pel_rgbx8888), 0x112233u);
    delete src;  // a borrowed palette stays with its owner
    EXPECT_EQ(borrowed.entry_as(0, pel_rgbx8888), 0xAABBCCu);
    borrowed.release();

    PelFmt direct(pel_rgb565);
    // A format without palette frees the owned copy through free_palette.
    copy = direct;
    EXPECT_EQ(copy.type, pel_rgb565);
    EXPECT_EQ(copy.palette, nullptr) << "the owned palette went with the assignment";
    EXPECT_FALSE(copy.owns_palette);
}

TEST(PelFmt, AssignmentToItselfOrFromAFormatBorrowingItsPaletteKeepsThePalette)
{
    PelFmt owner(pel_p8);
    owner.palette = new_palette({0x010203, 0x040506, 0x070809});
    owner.owns_palette = 1;
    Palette *before = owner.palette;
    // Self-assignment returns at once, so the owned palette is neither copied nor freed.
    owner = owner;
    EXPECT_EQ(owner.palette, before);
    EXPECT_EQ(owner.palette->count, 3u);

    // borrower points at owner's palette without owning it; the next line frees that palette,
    // borrower is not used again, and its destructor leaves the pointer alone.
    PelFmt borrower(pel_p8, owner.palette);
    owner = borrower;  // the copy is taken before the old palette goes
    ASSERT_NE(owner.palette, nullptr);
    EXPECT_EQ(owner.palette->count, 3u);
    EXPECT_EQ(owner.convert(2, pel_rgbx8888), 0x070809u);

    // The copy constructor goes through operator=, so copied owns a palette of its own.
    PelFmt copied(owner);
    EXPECT_NE(copied.palette, owner.palette);
    EXPECT_EQ(copied.convert(0, pel_rgbx8888), 0x010203u);
}

}  // namespace
