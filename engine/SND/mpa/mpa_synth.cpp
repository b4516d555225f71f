/* Polyphase synthesis: each row of sub-band samples goes through the matrixing (a
   fast DCT whose 32 values stand for the standard's 64, by symmetry) into a slot of
   the channel's circular history, and the window over the last 16 slots gives one
   block of PCM. The family of output routines covers the three rates, the two
   sample widths and the channel layouts. */
#include "engine/SND/mpa/mpa.h"
#include "engine/SND/mpa/mpa_internal.h"

#include <string.h>

void mpaSynthInit(MpaState *s)
{
    memset(s->synth_hist, 0, sizeof s->synth_hist);
    s->synth_pos[0] = s->synth_pos[1] = 0;
}

namespace {

/* y[m] = sum x[k] cos(m (2k + 1) pi / 2N), by Lee's decomposition: the even outputs are
   the half-size transform of the mirrored sums, the odd ones neighbouring pairs of
   the half-size transform of the weighted differences. */
template <int N>
struct Dct {
    static inline void run(const float *x, float *y)
    {
        const float *c = mpa_dct_tbl + (32 - N);
        float a[N / 2], d[N / 2], ya[N / 2], yd[N / 2];
        for (int k = 0; k < N / 2; k++) {
            a[k] = x[k] + x[N - 1 - k];
            d[k] = (x[k] - x[N - 1 - k]) * c[k];
        }
        Dct<N / 2>::run(a, ya);
        Dct<N / 2>::run(d, yd);
        for (int m = 0; m < N / 2 - 1; m++) {
            y[2 * m] = ya[m];
            y[2 * m + 1] = yd[m] + yd[m + 1];
        }
        y[N - 2] = ya[N / 2 - 1];
        y[N - 1] = yd[N / 2 - 1];
    }
};

template <>
struct Dct<1> {
    static inline void run(const float *x, float *y) { y[0] = x[0]; }
};

template <bool EIGHT>
struct Out;
template <>
struct Out<false> {
    typedef int16_t T;
    static inline T conv(float v) { return (T)mpaPcm16(v); }
};
template <>
struct Out<true> {
    typedef uint8_t T;
    static inline T conv(float v) { return mpaPcm8(v); }
};

/* One block of M samples from history h whose newest slot is at p; output j goes to
   o[j * stride]. Slot r back in time sits at p + M r; the even taps read the slots
   2t, the odd taps the slots 2t + 1. Output j and M - j share their history values;
   the window group of M - j is that of j read backwards. */
template <int M, bool EIGHT>
inline void window(const float *h, int p, typename Out<EIGHT>::T *o, int stride)
{
    constexpr int SPAN = 16 * M, HALF = M / 2, GROUP = 32 / M;
    int off[16];
    for (int r = 0; r < 16; r++)
        off[r] = (p + M * r) & (SPAN - 1);

    const float *g = mpa_win_tbl;
    float sum = 0.0f;
    for (int t = 0; t < 8; t++)
        sum += h[off[2 * t] + HALF] * g[2 * t] + h[off[2 * t + 1] + HALF] * g[2 * t + 1];
    o[0] = Out<EIGHT>::conv(sum);

    for (int j = 1; j < HALF; j++) {
        g = mpa_win_tbl + 16 * GROUP * j;
        float s1 = 0.0f, s2 = 0.0f;
        for (int t = 0; t < 8; t++) {
            float a = h[off[2 * t] + HALF + j];
            float b = h[off[2 * t + 1] + HALF - j];
            s1 += a * g[2 * t] + b * g[2 * t + 1];
            s2 += b * g[14 - 2 * t] - a * g[15 - 2 * t];
        }
        o[j * stride] = Out<EIGHT>::conv(s1);
        o[(M - j) * stride] = Out<EIGHT>::conv(s2);
    }

    g = mpa_win_tbl + 256;
    sum = 0.0f;
    for (int t = 0; t < 8; t++)
        sum += h[off[2 * t + 1]] * g[t];
    o[HALF * stride] = Out<EIGHT>::conv(sum);
}

/* Transforms x into the slot at p of history h. */
template <int M>
inline void matrix(float *x, float *h, int p)
{
    if (M == 16)
        x[15] = 0.0f;  /* sub-band 15 never contributes at half rate */
    Dct<M>::run(x, h + p);
}

/* Layers I and II: rows of 64 entries, in the layout's way. */
template <int M, bool EIGHT, int LAYOUT>
void rowsOut(MpaState *s, const float *rows, void *output, int n)
{
    typedef typename Out<EIGHT>::T T;
    T *o = (T *)output;
    int p = s->synth_pos[0];
    float x[32];
    for (int r = 0; r < n; r++, rows += MPA_ROW) {
        switch (LAYOUT) {
        case MPA_LAYOUT_SINGLE:
            for (int k = 0; k < M; k++)
                x[k] = rows[k];
            break;
        case 1 + MPA_CONV_KEEP:
        case 1 + MPA_CONV_LEFT:
            for (int k = 0; k < M; k++)
                x[k] = rows[2 * k];
            break;
        case 1 + MPA_CONV_MIX:
            for (int k = 0; k < M; k++)
                x[k] = (rows[2 * k] + rows[2 * k + 1]) * 0.5f;
            break;
        default:
            for (int k = 0; k < M; k++)
                x[k] = rows[2 * k + 1];
        }
        matrix<M>(x, s->synth_hist[0], p);
        if (LAYOUT == 1 + MPA_CONV_KEEP) {
            for (int k = 0; k < M; k++)
                x[k] = rows[2 * k + 1];
            matrix<M>(x, s->synth_hist[1], p);
            window<M, EIGHT>(s->synth_hist[0], p, o, 2);
            window<M, EIGHT>(s->synth_hist[1], p, o + 1, 2);
            o += 2 * M;
        } else {
            window<M, EIGHT>(s->synth_hist[0], p, o, 1);
            o += M;
        }
        p = (p - M) & (16 * M - 1);
    }
    s->synth_pos[0] = p;
}

/* Layer III: 18 rows of 32 values of one channel; two-channel output writes every
   second sample from the channel's own slot. */
template <int M, bool EIGHT, bool TWO>
void granuleOut(MpaState *s, const float *rows, void *output, int channel)
{
    typedef typename Out<EIGHT>::T T;
    int c = TWO ? channel & 1 : 0;
    T *o = (T *)output + c;
    int p = s->synth_pos[c];
    float x[32];
    for (int r = 0; r < 18; r++, rows += 32) {
        for (int k = 0; k < M; k++)
            x[k] = rows[k];
        matrix<M>(x, s->synth_hist[c], p);
        window<M, EIGHT>(s->synth_hist[c], p, o, TWO ? 2 : 1);
        o += TWO ? 2 * M : M;
        p = (p - M) & (16 * M - 1);
    }
    s->synth_pos[c] = p;
}

#define MPA_ROWS_FAMILY(M, E) \
    {rowsOut<M, E, 0>, rowsOut<M, E, 1>, rowsOut<M, E, 2>, rowsOut<M, E, 3>, rowsOut<M, E, 4>}

}  // namespace

const MpaRowsFn mpa_rows_out[2 * MPA_OUT_RATES][MPA_LAYOUTS] = {
    MPA_ROWS_FAMILY(32, false), MPA_ROWS_FAMILY(16, false), MPA_ROWS_FAMILY(8, false),
    MPA_ROWS_FAMILY(32, true),  MPA_ROWS_FAMILY(16, true),  MPA_ROWS_FAMILY(8, true),
};

const MpaGranuleFn mpa_granule_out[2 * MPA_OUT_RATES][2] = {
    {granuleOut<32, false, false>, granuleOut<32, false, true>},
    {granuleOut<16, false, false>, granuleOut<16, false, true>},
    {granuleOut<8, false, false>, granuleOut<8, false, true>},
    {granuleOut<32, true, false>, granuleOut<32, true, true>},
    {granuleOut<16, true, false>, granuleOut<16, true, true>},
    {granuleOut<8, true, false>, granuleOut<8, true, true>},
};
