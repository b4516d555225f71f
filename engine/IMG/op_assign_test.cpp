/*
 * Checks Image::copy against the plain model of img_test_model.h: each pair of source and
 * destination kinds must run exactly the expected entry of assign_passes, seen through the trace
 * hook, and write exactly the bytes the model predicts into padded, odd-pitched images. Further
 * tests pin single-pel conversions, which bits a colour key compares, the palette table being
 * built once, byte copies of indexed images, and the locking done for empty rectangles and for a
 * failing source lock.
 */
#include "engine/IMG/img_test_model.h"
#include "engine/IMG/op_assign.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace zelt::graphics;
using namespace imgtest;

namespace {

/* What the source or destination of a copy is: a type code, with or without a palette. */
struct Kind {
    int type;
    bool palette;
};
std::string name_of(Kind k) { return std::to_string(k.type) + (k.palette ? "+palette" : ""); }

// Where record_pass appends; the trace hook is a plain function pointer with no context, so the
// vector is reached through this global.
std::vector<int> *g_trace;
void record_pass(int index) { g_trace->push_back(index); }

/* Collects the passes run while alive. */
struct Trace {
    std::vector<int> passes;
    // Only one Trace may be alive at a time: each constructor takes over g_trace, and the
    // destructor only clears the hook.
    Trace()
    {
        g_trace = &passes;
        assign_pass_trace = record_pass;
    }
    ~Trace() { assign_pass_trace = nullptr; }
};

/* Key mask of a direct type: every bit of the pel but the x bits. */
unsigned model_key_mask(int type)
{
    const Layout &l = layout(type);
    // For Rgbx5551 this is 0xFFFF without bit 15, 0x7FFF; for Rgb888 it is 0xFFFFFF, so a key's
    // high byte never counts.
    return size_mask(type) & ~(l.xb ? ((1u << l.xb) - 1) << l.xs : 0);
}

/* The pass the copy must run for a pair, or -1. */
int expected_pass(Kind d, Kind s, bool keyed)
{
    // Mirrors the two-stage dispatch: a palette or 8-bit destination takes only an 8-bit source,
    // palette or not, by the byte pass; a direct destination takes a palette source by the palette
    // pass and a direct source by the rect pass; every other pair runs nothing.
    if (d.palette || d.type == pel_p8)
        return s.type == pel_p8 ? assign_byte_index(keyed) : -1;
    if (!direct(d.type))
        return -1;
    if (s.palette)
        return assign_pal_index(pel_format_index(d.type), keyed);
    if (direct(s.type))
        return assign_rect_index(pel_format_index(d.type), pel_format_index(s.type), keyed);
    return -1;
}

TEST(OpAssign, EveryPassIsReachedByItsFormatPairAndWritesWhatTheRulesSay)
{
    std::vector<Kind> kinds;
    for (int t = 0; t < pel_type_count; t++)
        kinds.push_back({t, false});
    kinds.push_back({pel_p8, true});

    std::mt19937 rng(120);
    std::set<int> reached;
    const unsigned pal_rgb[6] = {0x000000, 0xFFFFFF, 0x102030, 0xF0E0D0, 0x7F807F, 0x0F1F2F};
    // The 5 by 3 source lands at (2, 1) of the 8 by 6 destination and fits inside it, so no
    // clipping is involved.
    const int sw = 5, sh = 3, dw = 8, dh = 6, x = 2, y = 1;
    for (Kind dk : kinds)
        for (Kind sk : kinds)
            for (bool keyed : {false, true}) {
                SCOPED_TRACE("into " + name_of(dk) + " from " + name_of(sk) + (keyed ? " keyed" : ""));
                Palette pal;
                uint8_t rec[24];
                for (int i = 0; i < 6; i++)
                    put_pel(rec + 4 * i, 4, pal_rgb[i] | 0xA5000000);
                pal.set(rec, 6);

                // Different pads and leads on the two sides, so a pass that mixes up the pitches
                // or start offsets of source and destination writes the wrong bytes.
                PaddedImage src(3, 1), dst(1, 7);
                src.create(sw, sh, sk.palette ? PelFmt(sk.type, &pal) : PelFmt(sk.type));
                dst.create(dw, dh, dk.palette ? PelFmt(dk.type, &pal) : PelFmt(dk.type));
                // Random pels, pad bytes included; for an 8-bit source most indexes then fall
                // outside the six palette entries.
                for (auto &b : src.store)
                    b = (uint8_t)rng();
                if (sk.type == pel_p8)
                    for (int i = 0; i < sw; i++)
                        src.at(i, 0)[0] = (uint8_t)i;  // indexes inside the palette too
                for (auto &b : dst.store)
                    b = (uint8_t)rng();
                if (keyed) {
                    // Both key pels lie inside the copied source, so a keyed pass must leave out
                    // at least two pels.
                    src.set_colour_key(src.pel_at(1, 1));
                    memcpy(src.at(3, 2), src.at(1, 1), bytes_per_pel[sk.type]);  // the key twice
                }
                const std::vector<uint8_t> before = dst.store;

                Trace trace;
                dst.copy(x, y, src, nullptr);

                int pass = expected_pass(dk, sk, keyed);
                if (pass < 0) {
                    EXPECT_TRUE(trace.passes.empty());
                    EXPECT_EQ(dst.store, before) << "a pair without a pass writes nothing";
                    continue;
                }
                // Exactly one pass per copy; ASSERT stops the test here, since the checks below
                // read that pass's table entry.
                ASSERT_EQ(trace.passes, std::vector<int>{pass});
                reached.insert(pass);
                const AssignPass &p = assign_passes[pass];
                EXPECT_EQ(p.dst_type, dk.type);
                EXPECT_EQ(p.src_type, sk.type);
                EXPECT_EQ(p.keyed, (int)keyed);
                EXPECT_EQ(p.kind, dk.type == pel_p8 ? assign_pass_byte : sk.palette ? assign_pass_pal : assign_pass_rect);
                EXPECT_EQ(dst.locks, dst.unlocks);
                EXPECT_EQ(src.locks, src.unlocks);

                std::vector<uint8_t> expected = before;
                const int dn = bytes_per_pel[dk.type], sn = bytes_per_pel[sk.type];
                for (int j = 0; j < sh; j++)
                    for (int i = 0; i < sw; i++) {
                        const unsigned sp = get_pel(src.at(i, j), sn);
                        // The same offset in expected as the destination pel has in dst's storage,
                        // so pad and lead bytes keep their old values.
                        uint8_t *out = expected.data() + (dst.at(x + i, y + j) - dst.store.data());
                        const unsigned old = get_pel(out, dn);
                        unsigned v;
                        if (p.kind == assign_pass_byte) {
                            // The byte pass compares only the key's low byte, the palette pass the
                            // whole key, the rect pass only the bits of model_key_mask.
                            if (keyed && sp == (src.colour_key_pel & 0xFF))
                                continue;
                            v = sp;
                        } else if (p.kind == assign_pass_pal) {
                            if (keyed && sp == src.colour_key_pel)
                                continue;
                            // Palette entries are modelled as the Rgbx8888 colours of pal_rgb;
                            // indexes past the six entries are expected to give 0.
                            v = sp < 6 ? model_convert(pel_rgbx8888, pal_rgb[sp], dk.type) : 0;
                        } else {
                            if (keyed && (sp & model_key_mask(sk.type)) == (src.colour_key_pel & model_key_mask(sk.type)))
                                continue;
                            v = model_assign(dk.type, sk.type, old, sp);
                        }
                        put_pel(out, dn, v);
                    }
                ASSERT_EQ(dst.store, expected);
                pal.release();
            }
    // Across all pairs, each of the assign_pass_count entries must have run at least once, so no
    // table entry is unreachable.
    for (int i = 0; i < assign_pass_count; i++)
        EXPECT_TRUE(reached.count(i)) << "pass " << i << " (into " << assign_passes[i].dst_type << " from "
                                      << assign_passes[i].src_type << ") was never reached";
}

/* One pel of type s copied onto one pel of type d that held old. */
unsigned copy_one(int d, unsigned old, int s, unsigned v)
{
    // The destination is two pels wide and filled with 0x66 before its first pel is set, so a
    // store wider than one pel shows in the second.
    ImageRow src, dst;
    src.create_of_type(1, 1, s);
    dst.create_of_type(2, 1, d);
    memset(dst.pels, 0x66, dst.pitch);
    put_pel(src.pels, bytes_per_pel[s], v);
    put_pel(dst.pels, bytes_per_pel[d], old);
    dst.copy(0, 0, src, nullptr);
    EXPECT_EQ(dst.pels[bytes_per_pel[d]], 0x66) << "the next pel is not touched";
    return get_pel(dst.pels, bytes_per_pel[d]);
}

// Worked: 565 white gives 31, 63, 31, widened to 0xF8, 0xFC, 0xF8 with the old x byte 0x5A kept;
// 4444 0x7FFF gives channels 15, widened to 30, and alpha 7 >> 3 = 0, so 0x7800 | 0x03C0 | 0x1E =
// 0x7BDE.
TEST(OpAssign, PelsConvertAsInTheWorkedExamples)
{
    struct Case {
        const char *name;
        int s;
        unsigned v;
        int d;
        unsigned old, expected;
    } cases[] = {
        {"565 white into x8888 keeps x", pel_rgb565, 0xFFFF, pel_rgbx8888, 0x5A000000, 0x5AF8FCF8},
        {"x5551 white into 565", pel_rgbx5551, 0x7FFF, pel_rgb565, 0, 0xFFDF},
        {"4444 alpha 0 into 8888", pel_rgba4444, 0x0000, pel_rgba8888, 0, 0x0F000000},
        {"4444 alpha 15 into 8888", pel_rgba4444, 0xF000, pel_rgba8888, 0, 0xFF000000},
        {"5551 alpha set into 4444", pel_rgba5551, 0x8000, pel_rgba4444, 0, 0xF000},
        {"5551 alpha clear into 4444", pel_rgba5551, 0x0000, pel_rgba4444, 0xFFFF, 0x0000},
        {"x8888 ignores its x byte as alpha", pel_rgbx8888, 0x12AABBCC, pel_rgba8888, 0, 0xFFAABBCC},
        {"8888 into x8888 copies alpha into x", pel_rgba8888, 0x7F010203, pel_rgbx8888, 0, 0x7F010203},
        {"x8888 into itself copies x", pel_rgbx8888, 0x12AABBCC, pel_rgbx8888, 0x99000000, 0x12AABBCC},
        {"8-bit white narrows by truncation", pel_rgba8888, 0x00FFFFFF, pel_rgb565, 0, 0xFFFF},
        {"x4444 keeps its x nibble", pel_rgba8888, 0xFFFFFFFF, pel_rgbx4444, 0xA000, 0xAFFF},
        {"x5551 keeps its x bit", pel_rgb888, 0x0000F8, pel_rgbx5551, 0x8000, 0x801F},
        {"8888 alpha into 5551", pel_rgba8888, 0x80000000, pel_rgba5551, 0, 0x8000},
        {"4444 alpha 7 into 5551", pel_rgba4444, 0x7FFF, pel_rgba5551, 0, 0x7BDE},
        {"4444 alpha 8 into 5551", pel_rgba4444, 0x8000, pel_rgba5551, 0, 0x8000},
        {"565 into 888", pel_rgb565, 0x07E0, pel_rgb888, 0, 0x00FC00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(copy_one(c.d, c.old, c.s, c.v), c.expected);
    }
}

// The destination holds 0x12345678 and no converted pel here equals it, so an unchanged
// destination means the pel was left out; x bits never count toward the key, alpha bits do.
TEST(OpAssign, KeyedCopiesCompareOnlyTheBitsThatMean)
{
    struct Case {
        const char *name;
        int s;
        unsigned key, v;
        bool skipped;
    } cases[] = {
        {"x5551 key itself", pel_rgbx5551, 0x0001, 0x0001, true},
        {"x5551 differs in x only", pel_rgbx5551, 0x0001, 0x8001, true},
        {"5551 differs in alpha", pel_rgba5551, 0x0001, 0x8001, false},
        {"5551 key itself", pel_rgba5551, 0x0001, 0x0001, true},
        {"x8888 differs in x only", pel_rgbx8888, 0x00102030, 0xFF102030, true},
        {"8888 differs in alpha", pel_rgba8888, 0x00102030, 0xFF102030, false},
        {"x4444 differs in x only", pel_rgbx4444, 0x0123, 0xF123, true},
        {"4444 differs in alpha", pel_rgba4444, 0x0123, 0xF123, false},
        {"888 key with a high byte", pel_rgb888, 0xAB102030, 0x102030, true},
        {"565 differs in blue", pel_rgb565, 0xF800, 0xF801, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageRow src, dst;
        src.create_of_type(1, 1, c.s);
        dst.create_of_type(1, 1, pel_rgba8888);
        put_pel(src.pels, bytes_per_pel[c.s], c.v);
        put_pel(dst.pels, 4, 0x12345678);
        src.set_colour_key(c.key);
        dst.copy(0, 0, src, nullptr);
        EXPECT_EQ(get_pel(dst.pels, 4) == 0x12345678, c.skipped);
    }
}

TEST(OpAssign, PaletteSourcesCopyTheirCachedTableEntries)
{
    Palette pal;
    // As in the first test, a record is a little-endian Rgbx8888 colour: entry 0 is 0x102030, in
    // 565 0x10 >> 3 = 2, 0x20 >> 2 = 8, 0x30 >> 3 = 6, giving 0x1106; entry 2 is pure red, 0xF800.
    const uint8_t rec[12] = {0x30, 0x20, 0x10, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0xF8, 0};
    pal.set(rec, 3);
    ImageRow src, dst;
    src.create(4, 1, PelFmt(pel_p8, &pal));
    pal.release();
    const uint8_t indexes[4] = {0, 1, 2, 1};
    memcpy(src.pels, indexes, 4);
    dst.create_of_type(4, 1, pel_rgb565);
    struct Case {
        const char *name;
        bool keyed;
        unsigned key;
        uint16_t expected[4];
    } cases[] = {
        {"unkeyed", false, 0, {0x1106, 0xFFFF, 0xF800, 0xFFFF}},
        {"keyed index 1", true, 1, {0x1106, 0xAAAA, 0xF800, 0xAAAA}},
        {"a key above 255 never matches", true, 0x101, {0x1106, 0xFFFF, 0xF800, 0xFFFF}},
    };
    const void *table = nullptr;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before each case, so a left-out pel shows as 0xAAAA.
        for (int i = 0; i < 4; i++)
            ((uint16_t *)dst.pels)[i] = 0xAAAA;
        if (c.keyed)
            src.set_colour_key(c.key);
        else
            src.clear_colour_key();
        dst.copy(0, 0, src, nullptr);
        EXPECT_EQ(memcmp(dst.pels, c.expected, 8), 0);
        EXPECT_EQ(src.format.palette->table_format, pel_rgb565);
        // Three copies in a row, each needing the 565 table: its pointer must not change after the
        // first.
        if (table) {
            EXPECT_EQ(src.format.palette->table_data, table) << "the table is built once";
        }
        table = src.format.palette->table_data;
    }
}

TEST(OpAssign, IndexedImagesCopyTheirBytesUnchanged)
{
    struct Case {
        const char *name;
        bool dst_palette, src_palette, keyed;
        unsigned key;
        uint8_t expected[4];
    } cases[] = {
        {"plain", false, false, false, 0, {7, 5, 200, 5}},
        {"keyed by the key's low byte", false, false, true, 0x105, {7, 0xEE, 200, 0xEE}},
        {"into a palette image, palettes ignored", true, true, false, 0, {7, 5, 200, 5}},
    };
    Palette pal;
    const uint8_t rec[4] = {1, 2, 3, 0};
    pal.set(rec, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageRow src, dst;
        src.create(4, 1, c.src_palette ? PelFmt(pel_p8, &pal) : PelFmt(pel_p8));
        dst.create(4, 1, c.dst_palette ? PelFmt(pel_p8, &pal) : PelFmt(pel_p8));
        const uint8_t indexes[4] = {7, 5, 200, 5};
        memcpy(src.pels, indexes, 4);
        // 0xEE marks the bytes a keyed copy leaves out; the key 0x105 matches index 5 by its low
        // byte.
        memset(dst.pels, 0xEE, 4);
        if (c.keyed)
            src.set_colour_key(c.key);
        dst.copy(0, 0, src, nullptr);
        EXPECT_EQ(memcmp(dst.pels, c.expected, 4), 0);
    }
    pal.release();
}

TEST(OpAssign, EmptySourceRectanglesLockAndUnlockButWriteNothing)
{
    // Rects are left, top, right, bottom: zero width, zero height, and both negative.
    const Rect empties[] = {{2, 1, 2, 3}, {2, 1, 4, 1}, {3, 2, 1, 1}};
    for (const Rect &r : empties) {
        SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "," << r.right << "," << r.bottom);
        PaddedImage src, dst;
        src.create_of_type(4, 4, pel_rgb565);
        dst.create_of_type(4, 4, pel_rgbx8888);
        const std::vector<uint8_t> before = dst.store;
        PelAssign pel;
        // Calls the pass directly with the empty rectangle; each side is still locked once, in its
        // own mode, and unlocked once.
        assign_passes[assign_rect_index(pel_format_index(pel_rgbx8888), pel_format_index(pel_rgb565), false)].run(
            dst, 1, 1, src, r, pel);
        EXPECT_EQ(dst.store, before);
        EXPECT_EQ(dst.locks, 1);
        EXPECT_EQ(dst.unlocks, 1);
        EXPECT_EQ(src.locks, 1);
        EXPECT_EQ(src.unlocks, 1);
        EXPECT_EQ(dst.last_mode, Image::lock_write);
        EXPECT_EQ(src.last_mode, Image::lock_read);
    }
}

TEST(OpAssign, AFailingSourceLockReleasesTheDestinationAndWritesNothing)
{
    for (bool palette_source : {false, true}) {
        SCOPED_TRACE(palette_source ? "palette source" : "direct source");
        Palette pal;
        const uint8_t rec[4] = {1, 2, 3, 0};
        pal.set(rec, 1);
        PaddedImage src, dst;
        src.create(3, 3, palette_source ? PelFmt(pel_p8, &pal) : PelFmt(pel_rgb565));
        pal.release();
        dst.create_of_type(3, 3, pel_rgba8888);
        const std::vector<uint8_t> before = dst.store;
        // The first source lock throws after the destination is locked; leaving through the
        // destination lock's destructor gives the one unlock counted below, and the refused source
        // is never unlocked.
        src.fail_lock = 1;
        EXPECT_THROW(dst.copy(0, 0, src, nullptr), zelt::Exc);
        EXPECT_EQ(dst.locks, 1);
        EXPECT_EQ(dst.unlocks, 1);
        EXPECT_EQ(src.unlocks, 0);
        EXPECT_EQ(dst.store, before);
    }
}

}  // namespace
