// Image::copy converting a 1024 x 1024 image between the common format pairs,
// beside pixman's SRC composite of the same pair (a plain loop for the keyed
// copy, which pixman lacks), in megapixels per second.
#include "engine/IMG/image.h"

#include <pixman.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace zelt::graphics;

namespace {

// Every image is N x N, and mpix_per_s counts N * N pels per run.
const int N = 1024;

// The lambda runs five times and only the fastest run counts. For example, a best of 2 ms gives
// 1048576 / 0.002 / 1e6, about 524 MP/s.
template <class Fn>
double mpix_per_s(Fn &&fn)
{
    double best = 1e30;
    for (int rep = 0; rep < 5; rep++) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = s < best ? s : best;
    }
    return (double)N * N / best / 1e6;
}

// This fills all pitch * height bytes, so bytes past width in each row are random too.
void randomise(ImageRow &img, std::mt19937 &rng)
{
    for (int i = 0; i < img.pitch * img.height; i++)
        img.pels[i] = (uint8_t)rng();
}

pixman_image_t *wrap(ImageRow &img, pixman_format_code_t f)
{
    // pixman is handed img.pels itself as its bits, so its composite writes straight into the
    // ImageRow that memcmp later reads.
    return pixman_image_create_bits(f, img.width, img.height, (uint32_t *)img.pels, img.pitch);
}

// ours and theirs are rates in MP/s; same records whether the two destinations ended up
// byte-identical.
struct Row {
    const char *name;
    double ours, theirs;
    bool same;
};

void print(const Row &r, const char *peer)
{
    // Because both figures are rates, a ratio above 1 means the engine was faster.
    printf("%-34s %10.1f %10.1f %8.2f   %-14s %s\n", r.name, r.ours, r.theirs, r.ours / r.theirs, peer,
           r.same ? "same pels" : "pels differ");
}

/* Ours from src into a fresh image of type d, pixman from src into a fresh one of
   format pd; whether both gave the same bytes. */
Row pair(const char *name, ImageRow &src, pixman_format_code_t ps, int d, pixman_format_code_t pd)
{
    ImageRow ours, theirs;
    ours.create_of_type(N, N, d);
    theirs.create_of_type(N, N, d);
    // Both destinations are zeroed over full pitch * N, so row padding cannot make memcmp differ.
    memset(ours.pels, 0, (size_t)ours.pitch * N);
    memset(theirs.pels, 0, (size_t)theirs.pitch * N);
    pixman_image_t *s = wrap(src, ps), *t = wrap(theirs, pd);
    // A palette source needs its colours given to pixman: each entry is converted to rgba8888, and
    // color = 1 marks the table as colour rather than grey.
    if (src.format.palette) {
        static pixman_indexed_t indexed;
        memset(&indexed, 0, sizeof indexed);
        indexed.color = 1;
        for (unsigned i = 0; i < src.format.palette->count; i++)
            indexed.rgba[i] = src.format.palette->entry_as(i, pel_rgba8888);
        pixman_image_set_indexed(s, &indexed);
    }
    Row r{name, 0, 0, false};
    r.ours = mpix_per_s([&] { ours.copy(0, 0, src, nullptr); });
    r.theirs = mpix_per_s([&] { pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, t, 0, 0, 0, 0, 0, 0, N, N); });
    // The comparison runs after the timing runs; since every run writes the same result, the last
    // one is what gets compared.
    r.same = memcmp(ours.pels, theirs.pels, (size_t)ours.pitch * N) == 0;
    pixman_image_unref(s);
    pixman_image_unref(t);
    return r;
}

/* A keyed 565 sprite copy beside the plain loop that does the same. */
Row keyed(ImageRow &src)
{
    ImageRow ours, theirs;
    ours.create_of_type(N, N, pel_rgb565);
    theirs.create_of_type(N, N, pel_rgb565);
    memset(ours.pels, 0, (size_t)ours.pitch * N);
    memset(theirs.pels, 0, (size_t)theirs.pitch * N);
    // The key is cut to 16 bits to match 565 pels.
    const uint16_t key = (uint16_t)src.colour_key_pel;
    Row r{"keyed 565 -> 565 (a quarter keyed)", 0, 0, false};
    r.ours = mpix_per_s([&] { ours.copy(0, 0, src, nullptr); });
    // The loop skips keyed pels and leaves their zeroed destination unchanged, doing what the
    // engine's keyed copy is expected to do.
    r.theirs = mpix_per_s([&] {
        for (int y = 0; y < N; y++) {
            const uint16_t *s = (const uint16_t *)(src.pels + y * src.pitch);
            uint16_t *d = (uint16_t *)(theirs.pels + y * theirs.pitch);
            for (int x = 0; x < N; x++)
                if (s[x] != key)
                    d[x] = s[x];
        }
    });
    r.same = memcmp(ours.pels, theirs.pels, (size_t)ours.pitch * N) == 0;
    return r;
}

}  // namespace

int main()
{
    std::mt19937 rng(24);
    ImageRow x8888, s565, p8, k565;
    x8888.create_of_type(N, N, pel_rgbx8888);
    s565.create_of_type(N, N, pel_rgb565);
    randomise(x8888, rng);
    randomise(s565, rng);
    for (int i = 0; i < N * N; i++)
        ((uint32_t *)x8888.pels)[i] |= 0xFF000000;

    Palette pal;
    // The palette is built from 256 records of 4 random bytes each.
    std::vector<uint8_t> rec(256 * 4);
    for (auto &b : rec)
        b = (uint8_t)rng();
    pal.set(rec.data(), 256);
    p8.create(N, N, PelFmt(pel_p8, &pal));
    pal.release();
    randomise(p8, rng);

    k565.create_of_type(N, N, pel_rgb565);
    randomise(k565, rng);
    // Pels 0, 4, 8 and so on are set to the key, so a quarter of the sprite is skipped by both
    // copies.
    for (int i = 0; i < N * N; i += 4)
        ((uint16_t *)k565.pels)[i] = 0xF81F;
    k565.set_colour_key(0xF81F);

    printf("%-34s %10s %10s %8s   %s\n", "1024 x 1024 copy", "ours MP/s", "peer MP/s", "ours/peer", "peer");
    print(pair("x8888 -> 565", x8888, PIXMAN_x8r8g8b8, pel_rgb565, PIXMAN_r5g6b5), "pixman");
    print(pair("565 -> 8888", s565, PIXMAN_r5g6b5, pel_rgba8888, PIXMAN_a8r8g8b8), "pixman");
    print(pair("565 -> x8888 (x kept)", s565, PIXMAN_r5g6b5, pel_rgbx8888, PIXMAN_x8r8g8b8), "pixman");
    print(pair("8-bit palette -> 8888", p8, PIXMAN_c8, pel_rgba8888, PIXMAN_a8r8g8b8), "pixman");
    print(pair("x8888 -> x8888", x8888, PIXMAN_x8r8g8b8, pel_rgbx8888, PIXMAN_x8r8g8b8), "pixman");
    print(keyed(k565), "plain loop");
    // This note explains why the 565-to-32-bit rows show different pels.
    printf("(565 -> 32-bit pels differ by design: pixman replicates the top bits into the new low bits, the\n"
           " engine fills them with 0.)\n");
    return 0;
}
