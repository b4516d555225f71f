/*
 * Table-driven tests of the image layer: clip_rect; ImageRow's pitch, lock offsets, allocation
 * limits and clone; the explicit and destructor unlocks of Image::Lock; pel_at, colour keys and
 * create; and apply with its slot dispatch and rectangle clipping. RecordingOp logs which slot
 * each apply calls and the rectangle that slot saw. fill_numbered writes each pel's own
 * coordinates, so the copy tests can check every destination pel against a model of where the
 * source should land. Each table row runs under SCOPED_TRACE with its name or type.
 */
#include "engine/IMG/image.h"
#include "engine/IMG/img_test_model.h"
#include "engine/IMG/op.h"
#include "engine/IMG/op_assign.h"
#include "engine/core/mem.h"
#include "engine/io/exc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace zelt::graphics;
using namespace imgtest;

namespace {

TEST(Rect, ClipRaisesTheCornersAndTellsWhetherAnythingIsLeft)
{
    // The fourth row keeps left and top at 12, past the new right and bottom: clipping moves edges
    // but does not reorder them.
    struct Case {
        Rect r, lim, expected;
        bool kept;
    } cases[] = {
        {{2, 3, 8, 9}, {0, 0, 10, 10}, {2, 3, 8, 9}, true},
        {{-2, -3, 12, 13}, {0, 0, 10, 10}, {0, 0, 10, 10}, true},
        {{8, 8, 12, 12}, {0, 0, 10, 10}, {8, 8, 10, 10}, true},
        {{12, 12, 16, 16}, {0, 0, 10, 10}, {12, 12, 10, 10}, false},
        {{3, 3, 3, 5}, {0, 0, 10, 10}, {3, 3, 3, 5}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom);
        Rect r = c.r;
        EXPECT_EQ(clip_rect(&r, c.lim.left, c.lim.top, c.lim.right, c.lim.bottom), c.kept);
        EXPECT_EQ(memcmp(&r, &c.expected, sizeof r), 0);
    }
}

TEST(ImageRow, LockGivesTheFirstPelOfTheRectangleAndThePitch)
{
    // The expected offsets are top x pitch + left x bytes per pel: 3 x 15 + 2 x 3 = 51 for Rgb888,
    // 2 x 7 + 3 = 17 for P8, 1 x 18 + 8 x 2 = 34 for Rgbx4444 and 1 x 8 + 1 x 4 = 12 for D32.
    struct Case {
        int type, width, height;
        bool whole;
        Rect r;
        int pitch, offset;
    } cases[] = {
        {pel_rgb888, 5, 4, false, {2, 3, 4, 4}, 15, 51},
        {pel_p8, 7, 3, false, {3, 2, 5, 3}, 7, 17},
        {pel_rgb565, 3, 3, false, {1, 1, 2, 2}, 6, 8},
        {pel_rgbx4444, 9, 2, false, {8, 1, 9, 2}, 18, 34},
        {pel_d32, 2, 2, false, {1, 1, 2, 2}, 8, 12},
        {pel_rgba8888, 10, 4, true, {0, 0, 10, 4}, 40, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " width " << c.width);
        ImageRow img;
        img.create_of_type(c.width, c.height, c.type);
        EXPECT_EQ(img.pitch, c.pitch);
        Image::Lock l(&img, Image::lock_read);
        img.lock(l, c.whole ? nullptr : &c.r, Image::lock_read);
        EXPECT_EQ(l.bits, img.pels + c.offset);
        EXPECT_EQ(l.pitch, c.pitch);
        EXPECT_EQ(memcmp(&l.rect, &c.r, sizeof l.rect), 0);
    }
    // Without storage, lock still fills the rectangle and pitch but gives null bits, and the
    // destructor of l then unlocks nothing.
    ImageRow empty;
    Image::Lock l(&empty, Image::lock_read);
    Rect r = {1, 1, 2, 2};
    empty.lock(l, &r, Image::lock_read);
    EXPECT_EQ(l.bits, nullptr) << "an image without storage gives no pels";
}

TEST(ImageLock, DestructorUnlocksOnlyAHeldLock)
{
    PaddedImage img;
    img.create_of_type(4, 4, pel_rgb565);
    {
        Image::Lock held(&img, Image::lock_write);
        img.lock(held, nullptr, Image::lock_write);
        Image::Lock released(&img, Image::lock_read);
        img.lock(released, nullptr, Image::lock_read);
        img.unlock(released);
        // bits is nulled after the explicit unlock, as the Lock rule asks, so the destructor skips
        // this lock.
        released.bits = nullptr;
        // This lock is never locked, so its destructor leaves the counts alone.
        Image::Lock never(&img, Image::lock_read);
    }
    EXPECT_EQ(img.locks, 2);
    EXPECT_EQ(img.unlocks, 2) << "one explicit unlock and one by the held lock's destructor";
}

TEST(Image, PelAtReadsTheBytesOfThePelLittleEndian)
{
    const uint8_t bytes[4] = {0x81, 0x92, 0xA3, 0xB4};
    // Type 1 reads three bytes, types 2 and 3 read four, types 4 to 8 read two and type 9 reads
    // one. Types 0, 10 and 11 give 0 because pel_at reads only types 1 to 9.
    const unsigned expected[pel_type_count] = {0,      0xA39281, 0xB4A39281, 0xB4A39281, 0x9281, 0x9281,
                                               0x9281, 0x9281,   0x9281,     0x81,       0,      0};
    for (int t = 0; t < pel_type_count; t++) {
        SCOPED_TRACE(testing::Message() << "type " << t);
        PaddedImage img;
        img.create_of_type(4, 3, t);
        memcpy(img.at(2, 1), bytes, bytes_per_pel[t]);
        EXPECT_EQ(img.pel_at(2, 1), expected[t]);
        EXPECT_EQ(img.last_mode, Image::lock_read);
        EXPECT_EQ(img.unlocks, img.locks);
    }
}

TEST(Image, ColourKeyKeepsThePelAndItsColour)
{
    ImageRow img;
    img.create_of_type(2, 2, pel_rgb565);
    img.set_colour_key(0xF800);
    EXPECT_TRUE(img.colour_key_on);
    EXPECT_EQ(img.colour_key_pel, 0xF800u);
    EXPECT_EQ(img.colour_key_colour, 0xF80000u);
    img.clear_colour_key();
    EXPECT_FALSE(img.colour_key_on);
    EXPECT_EQ(img.colour_key_pel, 0xF800u) << "clearing keeps the stored key";

    Palette pal;
    // Entry 1 holds 0x60, 0x50, 0x40, which read low byte first give 0x405060.
    const uint8_t rec[8] = {0x30, 0x20, 0x10, 0, 0x60, 0x50, 0x40, 0};
    pal.set(rec, 2);
    ImageRow indexed;
    indexed.create(2, 2, PelFmt(pel_p8, &pal));
    // The palette is released before the key is set, so the image's own copy of the palette serves
    // the lookup.
    pal.release();  // the image owns a copy
    indexed.set_colour_key(1);
    EXPECT_EQ(indexed.colour_key_colour, 0x405060u) << "an index keys its palette colour";
}

TEST(Image, CreateStartsAnewWithoutKeyAndClipsToTheNewSize)
{
    ImageRow img;
    img.create_of_type(4, 4, pel_rgbx8888);
    img.set_colour_key(7);
    img.clip_on = 1;
    Rect small = {1, 1, 2, 2};
    img.set_clip(&small);
    // Rgb565 takes 2 bytes a pel, so width 6 gives pitch 12. With clip_on set, the clip becomes
    // {0, 0, 6, 5}, and release has cleared the key.
    img.create_of_type(6, 5, pel_rgb565);
    EXPECT_FALSE(img.colour_key_on);
    EXPECT_EQ(img.pitch, 12);
    EXPECT_EQ(img.clip.right, 6);
    EXPECT_EQ(img.clip.bottom, 5);
    EXPECT_EQ(img.clip.left, 0);

    ImageRow unclipped;
    // clip_on is 0 here, so create leaves the rectangle at {1, 1, 2, 2}.
    unclipped.set_clip(&small);
    unclipped.create_of_type(6, 5, pel_rgb565);
    EXPECT_EQ(unclipped.clip.right, 2) << "without clipping the rectangle stays";
}

TEST(ImageRow, AllocateRefusesSizesAndTypesThatGiveNoBlock)
{
    // 65536 x 65536 x 4 is 2^34 bytes, past 0x7FFFFFFF. 0x40000001 x 4 wraps to 4 bytes a row in
    // 32 bits, which the long long arithmetic catches.
    struct Case {
        const char *name;
        int w, h, type;
    } cases[] = {
        {"negative width", -1, 4, pel_rgb565},
        {"negative height", 4, -1, pel_rgb565},
        {"product past 2 GiB", 65536, 65536, pel_rgba8888},
        {"product wrapping 32 bits", 0x40000001, 4, pel_rgba8888},
        {"type above 11", 4, 4, 12},
        {"negative type", 4, 4, -3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageRow img;
        EXPECT_THROW(img.create_of_type(c.w, c.h, c.type), zelt::Exc);
        // allocate throws before mem_alloc, so pels stays null.
        EXPECT_EQ(img.pels, nullptr);
    }
}

/* An operation that records which slot was called and the rectangle it saw. */
class RecordingOp : public UOp {
public:
    void on_palette() override { hit(0); }
    void on_type9(int) override { hit(1); }
    void on_type10(int) override { hit(2); }
    void on_type11(int) override { hit(3); }
    void on_Rgbx4444(int) override { hit(4); }
    void on_Rgba4444(int) override { hit(5); }
    void on_Rgbx5551(int) override { hit(6); }
    void on_Rgba5551(int) override { hit(7); }
    void on_Rgb565(int) override { hit(8); }
    void on_Rgb888(int) override { hit(9); }
    void on_Rgba8888(int) override { hit(10); }
    void on_Rgbx8888(int) override { hit(11); }
    // Each slot logs its number and copies *rect, which during apply points at the cut rectangle
    // rather than the caller's.
    void hit(int s)
    {
        slots.push_back(s);
        seen = *rect;
    }
    std::vector<int> slots;
    Rect seen = {0, 0, 0, 0};
};

TEST(Image, ApplyCallsTheSlotOfTheFormat)
{
    // Indexed by type, each entry is the number hit() records for that type's slot; -1 marks type
    // 0, which calls nothing without a palette.
    const int slot_of_type[pel_type_count] = {-1, 9, 11, 10, 8, 6, 7, 4, 5, 1, 2, 3};
    Palette pal;
    for (int t = 0; t < pel_type_count; t++) {
        for (bool with_palette : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type " << t << (with_palette ? " with palette" : ""));
            ImageRow img;
            img.create(3, 2, with_palette ? PelFmt(t, &pal) : PelFmt(t));
            RecordingOp op;
            img.apply(op);
            std::vector<int> expected;
            // With a palette, every type, type 0 included, expects only on_palette.
            if (with_palette)
                expected = {0};
            else if (slot_of_type[t] >= 0)
                expected = {slot_of_type[t]};
            EXPECT_EQ(op.slots, expected);
        }
    }
}

TEST(Image, ApplyDefaultsAndClipsTheRectangleAndRestoresIt)
{
    // "cut to the image" turns {-3, 6, 12, 20} into {0, 6, 10, 8} on the 10 x 8 image. "outside
    // the image" leaves left 10 equal to right 10, so no slot is called.
    struct Case {
        const char *name;
        bool clip_on;
        Rect clip;
        bool given;
        Rect r;
        bool called;
        Rect seen;
    } cases[] = {
        {"null is the whole image", false, {}, false, {}, true, {0, 0, 10, 8}},
        {"given rectangle unchanged", false, {}, true, {2, 3, 5, 6}, true, {2, 3, 5, 6}},
        {"clipped", true, {0, 0, 4, 4}, true, {2, 3, 5, 6}, true, {2, 3, 4, 4}},
        {"null clipped", true, {1, 2, 4, 4}, false, {}, true, {1, 2, 4, 4}},
        {"clipped away", true, {0, 0, 4, 4}, true, {5, 5, 7, 7}, false, {}},
        {"cut to the image", false, {}, true, {-3, 6, 12, 20}, true, {0, 6, 10, 8}},
        {"outside the image", false, {}, true, {10, 0, 12, 2}, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageRow img;
        img.create_of_type(10, 8, pel_rgb565);
        img.clip_on = c.clip_on;
        // set_clip runs in every row; without clip_on the rectangle has no effect.
        img.set_clip(&c.clip);
        RecordingOp op;
        op.rect = c.given ? &c.r : nullptr;
        img.apply(op);
        ASSERT_EQ(op.slots.size(), c.called ? 1u : 0u);
        if (c.called) {
            EXPECT_EQ(memcmp(&op.seen, &c.seen, sizeof(Rect)), 0)
                << op.seen.left << "," << op.seen.top << "," << op.seen.right << "," << op.seen.bottom;
        }
        EXPECT_EQ(op.rect, c.given ? &c.r : nullptr);
    }
}

/* A w x h Rgbx8888 image whose pel at (x, y) is base + y * 256 + x. */
void fill_numbered(ImageRow &img, int w, int h, unsigned base)
{
    img.create_of_type(w, h, pel_rgbx8888);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            ((uint32_t *)img.pels)[y * w + x] = base + (unsigned)(y * 256 + x);
}

TEST(Image, CopyPlacesTheSourceRectangleAndHonoursClipping)
{
    // In "clip rectangle inside, source shifted", the source placed at (0, 1) starts left of and
    // above the clip {2, 3, 7, 9}. Copying therefore starts at destination (2, 3) with source pel
    // (2, 2) and covers 2 x 2 pels.
    struct Case {
        const char *name;
        bool clip_on;
        Rect clip;
        int x, y;
        bool whole;
        Rect s;
    } cases[] = {
        {"clipped to its 2 x 2 corner", true, {0, 0, 10, 10}, 8, 8, true, {}},
        {"clipped away", true, {0, 0, 10, 10}, 12, 12, true, {}},
        {"clipping off: the whole source", false, {}, 3, 2, true, {}},
        {"a source rectangle", false, {}, 5, 6, false, {1, 1, 3, 4}},
        {"clip rectangle inside, source shifted", true, {2, 3, 7, 9}, 0, 1, true, {}},
        {"source rectangle clipped on the left", true, {4, 0, 10, 10}, 2, 2, false, {1, 0, 4, 3}},
        {"partly outside without clipping", false, {}, -2, 8, true, {}},
        {"source rectangle past the source", false, {}, 0, 0, false, {2, 2, 9, 9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageRow src, dst;
        fill_numbered(src, 4, 4, 0xA0000000);
        fill_numbered(dst, 10, 10, 0x50000000);
        dst.clip_on = c.clip_on;
        dst.set_clip(&c.clip);
        dst.copy(c.x, c.y, src, c.whole ? nullptr : &c.s);
        Rect s = c.whole ? Rect{0, 0, 4, 4} : c.s;
        Rect lim = c.clip_on ? c.clip : Rect{0, 0, 10, 10};
        for (int y = 0; y < 10; y++)
            for (int x = 0; x < 10; x++) {
                int sx = x - c.x + s.left, sy = y - c.y + s.top;
                // A pel is expected from the source only inside the destination limit, inside s
                // once shifted by (x, y), and inside the 4 x 4 source; every other pel must keep
                // its numbered value.
                bool written = x >= lim.left && x < lim.right && y >= lim.top && y < lim.bottom && sx >= s.left &&
                               sx < s.right && sy >= s.top && sy < s.bottom && sx < 4 && sy < 4;
                unsigned expected = written ? 0xA0000000 + sy * 256 + sx : 0x50000000 + y * 256 + x;
                ASSERT_EQ(((uint32_t *)dst.pels)[y * 10 + x], expected) << "at " << x << "," << y;
            }
    }
}

TEST(Image, CopyOfAKeyedSourceIgnoresTheSourcesClipping)
{
    ImageRow src, dst;
    fill_numbered(src, 3, 3, 0);
    fill_numbered(dst, 6, 6, 0x7000);
    // Pel (1, 1) of the 3 x 3 source holds 0x0101, so only the centre is keyed.
    src.set_colour_key(0x0101);  // the centre
    src.clip_on = 1;
    Rect far = {0, 0, 1, 1};
    src.set_clip(&far);  // clipping belongs to an image as a destination
    dst.copy(2, 2, src, nullptr);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++) {
            uint32_t got = ((uint32_t *)dst.pels)[(y + 2) * 6 + x + 2];
            // The keyed centre leaves destination pel (3, 3) as it was; every other source pel
            // lands 2 pels right and 2 pels down.
            EXPECT_EQ(got, x == 1 && y == 1 ? 0x7000u + 3 * 256 + 3 : (unsigned)(y * 256 + x));
        }
}

TEST(ImageRow, CloneCopiesSizeFormatPaletteAndEveryPel)
{
    Palette pal;
    const uint8_t rec[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    pal.set(rec, 2);
    struct Case {
        const char *name;
        PelFmt fmt;
        bool keyed;
    } cases[] = {
        {"indexed with palette", PelFmt(pel_p8, &pal), false},
        {"keyed 565", PelFmt(pel_rgb565), true},
        {"depth", PelFmt(pel_d32), false},
        {"24-bit odd width", PelFmt(pel_rgb888), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageRow img;
        img.create(5, 3, c.fmt);
        // Every byte of every row gets the pattern 0, 1, 2, so the compare below covers all bytes.
        for (int i = 0; i < img.pitch * 3; i++)
            img.pels[i] = (uint8_t)(i * 7 % 3);
        if (c.keyed)
            img.set_colour_key(img.pel_at(0, 0));
        std::unique_ptr<ImageRow> copy((ImageRow *)img.clone());
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->width, 5);
        EXPECT_EQ(copy->height, 3);
        EXPECT_EQ(copy->format.type, c.fmt.type);
        EXPECT_FALSE(copy->colour_key_on);
        // The compare covers pitch x 3 bytes, which is 15 bytes a row for the 24-bit case at width
        // 5.
        EXPECT_EQ(memcmp(copy->pels, img.pels, img.pitch * 3), 0);
        if (c.fmt.palette) {
            ASSERT_NE(copy->format.palette, nullptr);
            EXPECT_NE(copy->format.palette, img.format.palette);
            EXPECT_TRUE(copy->format.owns_palette);
            // Entry 1 is {4, 5, 6}, which read low byte first gives 0x060504, here taken from the
            // copy's own palette.
            EXPECT_EQ(copy->format.convert(1, pel_rgbx8888), 0x060504u);
        }
    }
    pal.release();
}

TEST(ImageContext, DefaultContextKeepsFormatsAndSizesAndMakesCopies)
{
    ImageRow img;
    ImageContext *ctx = img.context();
    EXPECT_EQ(ctx, image_context_std());
    for (int t = 0; t < pel_type_count; t++)
        EXPECT_EQ(ctx->nearest_pel_fmt(t), t);
    int w = 300, h = 7;
    ctx->adjust_size(&w, &h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 7);
    EXPECT_EQ(ctx->create_op5(1, 2, 3, 4, 5), nullptr);
    EXPECT_EQ(ctx->create_op5_b(1, 2, 3, 4, 5), nullptr);
    EXPECT_EQ(ctx->create_op6(1, 2, 3, 4, 5, 6), nullptr);
    // The block comes from the engine allocator, so it goes back with mem_free.
    OpAssignStd *op = ctx->create_assign();
    ASSERT_NE(op, nullptr);
    zelt::mem_free(op);
}

}  // namespace
