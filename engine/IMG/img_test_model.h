/* What the image library's tests share: a plain model of the pel layouts and
   conversion rules to check the library against, and an image kind with padded,
   odd-pitched rows that counts its locks and can refuse them. */
#ifndef ENGINE_IMG_IMG_TEST_MODEL_H
#define ENGINE_IMG_IMG_TEST_MODEL_H

#include "engine/IMG/image.h"
#include "engine/io/exc.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace imgtest {

using namespace zelt::graphics;

/* Channel positions and widths of the direct formats, by type code 1 to 8. */
struct Layout {
    int size;
    int rs, rb, gs, gb, bs, bb;  // red, green, blue
    int as, ab;                  // alpha (ab 0: none)
    int xs, xb;                  // x bits (xb 0: none)
};
inline const Layout &layout(int type)
{
    static const Layout k[9] = {
        {},
        {3, 16, 8, 8, 8, 0, 8, 0, 0, 0, 0},    // 1 Rgb888
        {4, 16, 8, 8, 8, 0, 8, 0, 0, 24, 8},   // 2 Rgbx8888
        {4, 16, 8, 8, 8, 0, 8, 24, 8, 0, 0},   // 3 Rgba8888
        {2, 11, 5, 5, 6, 0, 5, 0, 0, 0, 0},    // 4 Rgb565
        {2, 10, 5, 5, 5, 0, 5, 0, 0, 15, 1},   // 5 Rgbx5551
        {2, 10, 5, 5, 5, 0, 5, 15, 1, 0, 0},   // 6 Rgba5551
        {2, 8, 4, 4, 4, 0, 4, 0, 0, 12, 4},    // 7 Rgbx4444
        {2, 8, 4, 4, 4, 0, 4, 12, 4, 0, 0},    // 8 Rgba4444
    };
    return k[type];
}
inline bool direct(int type) { return type >= 1 && type <= 8; }
inline unsigned field(unsigned v, int shift, int bits) { return bits ? (v >> shift) & ((1u << bits) - 1) : 0; }
inline unsigned size_mask(int type) { return layout(type).size == 4 ? 0xFFFFFFFFu : (1u << 8 * layout(type).size) - 1; }

/* A colour channel from one width to another: top bits kept, zero low bits added. */
inline unsigned colour(unsigned c, int from, int to) { return from > to ? c >> (from - to) : c << (to - from); }

/* The alpha rules, as listed: no source alpha gives all ones. */
inline unsigned alpha(unsigned a, int from, int to)
{
    if (from == 0)
        return (1u << to) - 1;
    if (from == to)
        return a;
    if (from == 8 && to == 1)
        return a >> 7;
    if (from == 8 && to == 4)
        return a >> 4;
    if (from == 4 && to == 1)
        return a >> 3;
    if (from == 1)
        return a ? (1u << to) - 1 : 0;
    if (from == 4 && to == 8)
        return a * 16 + 15;
    ADD_FAILURE() << "no alpha rule from " << from << " to " << to;
    return 0;
}

/* Colour (and alpha) channels of pel v of type s in the layout of type d, x bits 0. */
inline unsigned channels(int d, int s, unsigned v)
{
    const Layout &S = layout(s), &D = layout(d);
    unsigned out = colour(field(v, S.rs, S.rb), S.rb, D.rb) << D.rs | colour(field(v, S.gs, S.gb), S.gb, D.gb) << D.gs |
                   colour(field(v, S.bs, S.bb), S.bb, D.bb) << D.bs;
    if (D.ab)
        out |= alpha(field(v, S.as, S.ab), S.ab, D.ab) << D.as;
    return out;
}

/* PelFmt::convert of pel v from type s to type d. */
inline unsigned model_convert(int s, unsigned v, int d)
{
    if (!direct(s) || !direct(d))
        return 0;
    v &= size_mask(s);
    if (s == d)
        return d == 2 ? v & 0xFFFFFF : v;
    return channels(d, s, v);
}

/* The copy's new destination pel: old destination pel old, source pel v. */
inline unsigned model_assign(int d, int s, unsigned old, unsigned v)
{
    if (s == d || (d == 2 && s == 3))
        return v & size_mask(s);
    const Layout &D = layout(d);
    return channels(d, s, v) | field(old, D.xs, D.xb) << D.xs;
}

/* The bytes of a pel, little-endian. */
inline unsigned get_pel(const uint8_t *p, int n)
{
    unsigned v = 0;
    for (int i = n; i-- > 0;)
        v = v << 8 | p[i];
    return v;
}
inline void put_pel(uint8_t *p, int n, unsigned v)
{
    for (int i = 0; i < n; i++)
        p[i] = (uint8_t)(v >> 8 * i);
}

/* An image whose rows are pad bytes longer than their pels (an odd pitch when pad
   is odd) and whose block starts lead bytes into its storage, like a device
   surface. It counts locks and unlocks, and throws on the lock numbered
   fail_lock (1 = the first). */
class PaddedImage : public Image {
public:
    explicit PaddedImage(int pad = 3, int lead = 5) : pad(pad), lead(lead) {}
    ~PaddedImage() { PaddedImage::release(); }
    Image *clone() override { return nullptr; }
    void release() override { store.clear(); }
    void allocate() override
    {
        pitch = bytes_per_pel[format.type] * width + pad;
        store.assign((size_t)lead + (size_t)pitch * height + 8, 0xEE);
    }
    void lock(Lock &l, const Rect *r, int mode) override
    {
        locks++;
        if (locks == fail_lock)
            throw zelt::Exc(__FILE__, __LINE__, "PaddedImage::lock. Refused.");
        Rect whole = {0, 0, width, height};
        l.rect = r ? *r : whole;
        l.pitch = pitch;
        l.bits = store.data() + lead + l.rect.top * pitch + l.rect.left * bytes_per_pel[format.type];
        last_mode = mode;
    }
    void unlock(Lock &) override { unlocks++; }

    uint8_t *at(int x, int y) { return store.data() + lead + y * pitch + x * bytes_per_pel[format.type]; }

    int pad, lead, pitch = 0;
    std::vector<uint8_t> store;
    int locks = 0, unlocks = 0, fail_lock = 0, last_mode = -1;
};

}  // namespace imgtest

#endif
