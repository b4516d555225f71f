/* Layers I and II: set-up, then per frame the allocation, scale factors and samples
   dequantised into rows of 64 sub-band entries (entry = 2 x sub-band + channel for
   two channels) that the output routine synthesises. */
#include "engine/SND/mpa/mpa.h"
#include "engine/SND/mpa/mpa_internal.h"

#include <string.h>

// Layer II allocation fields narrow toward the higher groups: a sub-band in group g reads this
// many bits and looks the value up in that group's 16-entry row of codes.
const uint8_t mpa_l2_group_bits[4] = {4, 4, 3, 2};

/* Layer II table for id 1; modes 0..2 share the first row of each rate. */
const int8_t mpa_l2_choice_tbl[2][3][16] = {
    {
        {1, -1, -1, -1, 2, -1, 2, 0, 0, 0, 1, 1, 1, 1, 1, -1},  /* 44.1 kHz */
        {0, -1, -1, -1, 2, -1, 2, 0, 0, 0, 0, 0, 0, 0, 0, -1},  /* 48 kHz */
        {1, -1, -1, -1, 3, -1, 3, 0, 0, 0, 1, 1, 1, 1, 1, -1},  /* 32 kHz */
    },
    {
        {1, 2, 2, 0, 0, 0, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1},
        {0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1, -1, -1},
        {1, 3, 3, 0, 0, 0, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1},
    },
};

// Indexed by mode * 4 + extension. Stereo and dual rows hold 64, so nothing is shared. Joint
// stereo shares from entry 8, 16, 24 or 32, which is sub-band 4, 8, 12 or 16. The single-channel
// row's 32 equals its entry count, so nothing is shared there either.
const uint8_t mpa_bound_tbl[16] = {64, 64, 64, 64, 8, 16, 24, 32, 64, 64, 64, 64, 32, 32, 32, 32};

/* ---------------------------------------------------------------- set-up */

static int finishSetup(MpaState *s, const MpaHeader *h, const MpaCommonS *c, int two, int frame_bytes,
                       int frameSamples, int clearValues, MpaFrameFn frame)
{
    // A two-channel stream picks layout 1 + conversion, one of the four two-channel layouts; a
    // single-channel stream always uses layout 0.
    int layout = two ? 1 + c->conv : MPA_LAYOUT_SINGLE;
    s->l12.out = mpa_rows_out[c->eight * MPA_OUT_RATES + c->downshift][layout];
    s->l12.frame_bytes = frame_bytes;
    // Output samples per frame over all channels. Layer II stereo at downshift 1 gives 2 * (1152
    // >> 1) = 1152, and out_bytes doubles that for 16-bit output.
    int samples = c->channels * (frameSamples >> c->downshift);
    s->l12.out_bytes = samples * (c->eight ? 1 : 2);
    s->info.channels = c->channels;
    s->info.samples = samples;
    s->info.rate = mpaRate(h) >> c->downshift;
    s->info.bits = c->eight ? 8 : 16;
    s->info.frame_bytes = frame_bytes;
    s->info.type = 0;
    // Entries above the limit are never written by the frame decoders, so zeroing the rows here
    // keeps them silent for every frame.
    memset(s->sample, 0, clearValues * sizeof(float));
    mpaSynthInit(s);
    s->frame = frame;
    return 1;
}

int mpaInitLayer2(MpaState *s, const MpaHeader *h, int frame_bytes, int downshift, int out_format, int band_hz)
{
    /* the 2.5 extension never decodes here: its frames have no 0xFFF sync word */
    if (h->layer != MPA_LAYER_2 || h->sampling == MPA_SAMPLING_RESERVED || h->sync != MPA_SYNC_MPEG)
        return 0;
    // Id 0 streams always use the single lower-rate table. Id 1 picks by mode, sampling index and
    // bitrate index, and a -1 in the choice table refuses the stream.
    int table = MPA_L2_LOWER_RATES;
    if (h->id) {
        table = mpa_l2_choice_tbl[h->mode == MPA_MODE_MONO][h->sampling][h->bitrate];
        if (table < 0)
            return 0;
    }
    MpaCommonS c;
    mpaCommon(h, mpaRate(h), downshift, out_format, band_hz, &c);
    int two = h->mode != MPA_MODE_MONO;
    int sub = 0;
    // group_end holds the running sub-band total in entries. With two channels, a group that ends
    // after 11 sub-bands ends at entry 22; the decoder reads allocations until each group's end.
    for (int g = 0; g < 4; g++) {
        sub += mpa_l2_group_tbl[table][g];
        s->l12.group_end[g] = sub << two;
        s->l12.group_bits[g] = mpa_l2_group_bits[g];
    }
    s->l12.codes = mpa_l2_code_tbl[table][0];
    s->l12.entries = sub << two;
    // The band limit is clipped to the table's sub-bands and expressed in entries: a limit of 12
    // on a stereo stream stops decoding at entry 24.
    s->l12.limit = (c.limit < sub ? c.limit : sub) << two;
    return finishSetup(s, h, &c, two, frame_bytes, 1152, MPA_SAMPLE_VALUES, mpaDecodeLayer2);
}

int mpaInitLayer1(MpaState *s, const MpaHeader *h, int frame_bytes, int downshift, int reserved, int out_format,
                  int band_hz)
{
    (void)reserved;
    // Cleared before the checks, so a refused header leaves no frame routine behind.
    s->frame = 0;
    if (h->layer != MPA_LAYER_1 || h->sampling == MPA_SAMPLING_RESERVED || h->sync != MPA_SYNC_MPEG)
        return 0;
    MpaCommonS c;
    mpaCommon(h, mpaRate(h), downshift, out_format, band_hz, &c);
    int two = h->mode != MPA_MODE_MONO;
    for (int g = 0; g < 4; g++) {
        s->l12.group_end[g] = 32 << two;
        s->l12.group_bits[g] = 4;
    }
    s->l12.codes = 0;
    s->l12.entries = 32 << two;
    s->l12.limit = (c.limit < 32 ? c.limit : 32) << two;
    // 384 samples per channel per frame; 12 rows of 64 are cleared, one row per sample time.
    return finishSetup(s, h, &c, two, frame_bytes, 384, 12 * MPA_ROW, mpaDecodeLayer1);
}

/* ---------------------------------------------------------------- frames */

namespace {

/* MSB-first reader over one frame: a 32-bit accumulator refilled a byte at a time;
   bytes past the frame's end read as zeros, so damaged data never reads beyond it. */
struct Bits {
    const uint8_t *buf;
    uint32_t pos, end, acc;
    int held;

    Bits(const uint8_t *b, uint32_t n) : buf(b), pos(0), end(n), acc(0), held(0) {}

    /* n bits, 1..24 */
    inline uint32_t get(int n)
    {
        // Refill one byte at a time while fewer than n bits are held. Before a refill, held is
        // below 24, so the shift 24 - held is never negative and the byte lands just below the
        // held bits.
        while (held < n) {
            uint32_t byte = pos < end ? buf[pos] : 0;
            pos++;
            acc |= byte << (24 - held);
            held += 8;
        }
        // The top n bits of the accumulator are the next n bits of the stream; shifting them out
        // keeps the following bit at bit 31.
        uint32_t v = acc >> (32 - n);
        acc <<= n;
        held -= n;
        return v;
    }

    inline void skip(uint32_t n)
    {
        // Fewer bits to skip than are held: just shift them out.
        if (n < (uint32_t)held) {
            acc <<= n;
            held -= n;
            return;
        }
        // Otherwise drop the held bits, move pos by whole bytes (clamped at end), and read the
        // leftover 1..7 bits. For example, with 5 held, skipping 20 leaves 15: pos advances 1 byte
        // and 7 bits are read.
        n -= held;
        acc = 0;
        held = 0;
        pos += n >> 3;
        if (pos > end)
            pos = end;
        if (n & 7)
            get(n & 7);
    }
};

/* One decoded entry of the allocation: an entry, or past the joint-stereo bound the
   two channels of a sub-band sharing one allocation and one set of codes. */
struct Item {
    uint8_t entry, cls, shared;
};

/* The header's protection, padding and joint-stereo bound; false without 0xFFF. */
struct FrameHead {
    int pad, bound;
};

bool readHead(Bits &b, FrameHead &fh)
{
    // Reads all 32 header bits: 12 sync, 3 id and layer, 1 protection, 6 bitrate and sampling, 1
    // padding, 1 private, then 4 mode and extension bits.
    if (b.get(12) != 0xFFF)
        return false;
    b.get(3);  /* version and layer */
    int protection = b.get(1);
    b.get(6);  /* bitrate and sampling */
    fh.pad = b.get(1);
    b.get(1);  /* private */
    fh.bound = mpa_bound_tbl[b.get(4)];
    b.skip(protection ? 4 : 20);  /* the rest, and the CRC */
    return true;
}

}  // namespace

MpaStep mpaDecodeLayer2(MpaState *s, const uint8_t *input, void *output)
{
    const MpaL12Setup &L = s->l12;
    // The reader stops at the unpadded length until the padding flag is known; it is then extended
    // by one byte when the flag is set.
    Bits b(input, L.frame_bytes);
    FrameHead fh;
    if (!readHead(b, fh))
        return MpaStep{0, 0};
    b.end = L.frame_bytes + fh.pad;

    /* allocation: per entry its class, and the list of entries to decode */
    uint8_t cls[MPA_ROW + 2] = {};
    Item items[MPA_ROW];
    int n = 0, decode = 0;
    uint32_t skip = 0;
    int e = 0;
    for (int g = 0; g < 4; g++) {
        // Each group has its own row of 16 codes, found at L.codes + 16 * g.
        const uint8_t *codes = L.codes + 16 * g;
        int bits = L.group_bits[g];
        while (e < L.group_end[g]) {
            int c = codes[b.get(bits)];
            // From the bound on, one allocation field covers entries e and e + 1 (both channels of
            // a sub-band), and e advances by two.
            int shared = e >= fh.bound;
            cls[e] = (uint8_t)c;
            if (shared)
                cls[e + 1] = (uint8_t)c;
            items[n++] = Item{(uint8_t)e, (uint8_t)c, (uint8_t)shared};
            // Items come in entry order, so decode counts the prefix that starts below the limit.
            // Each item above the limit adds the bits of its three samples per granule to skip.
            if (e < L.limit)
                decode = n;
            else
                skip += mpa_class_tbl[c].triple;
            e += 1 + shared;
        }
    }

    /* scale-factor selection, then the three part multipliers */
    uint8_t sel[MPA_ROW];
    // Every selection field comes before any scale factor, and only allocated entries carry one;
    // the value 4 marks none.
    for (e = 0; e < L.entries; e++)
        sel[e] = cls[e] ? (uint8_t)b.get(2) : 4;
    float mult[MPA_ROW + 2][3];
    // Scale factors are read for every allocated entry, even above the limit, to keep the reader's
    // position. Each multiplier is the scale factor times the class step.
    for (e = 0; e < L.entries; e++) {
        if (!cls[e])
            continue;
        float step = mpa_class_tbl[cls[e]].step;
        float *m = mult[e];
        // Selection 0 sends one factor per part. Selection 1 shares the first factor between parts
        // 0 and 1. Selection 2 uses one factor for all three parts. Selection 3 shares the second
        // factor between parts 1 and 2.
        switch (sel[e]) {
        case 0:
            m[0] = mpa_scale_tbl[b.get(6)] * step;
            m[1] = mpa_scale_tbl[b.get(6)] * step;
            m[2] = mpa_scale_tbl[b.get(6)] * step;
            break;
        case 1:
            m[0] = m[1] = mpa_scale_tbl[b.get(6)] * step;
            m[2] = mpa_scale_tbl[b.get(6)] * step;
            break;
        case 2:
            m[0] = m[1] = m[2] = mpa_scale_tbl[b.get(6)] * step;
            break;
        default:
            m[0] = mpa_scale_tbl[b.get(6)] * step;
            m[1] = m[2] = mpa_scale_tbl[b.get(6)] * step;
        }
    }

    /* samples: 3 parts x 4 granules of three rows */
    for (int p = 0; p < 3; p++)
        for (int g = 0; g < 4; g++) {
            // The row index is 12p + 3g: part p covers rows 12p..12p + 11, and each granule takes
            // three consecutive rows, 36 rows in all.
            float *row = s->sample + MPA_ROW * (12 * p + 3 * g);
            for (int i = 0; i < decode; i++) {
                int en = items[i].entry, c = items[i].cls;
                /* the second entry of a pair is written only below the limit */
                int second = items[i].shared && en + 1 < L.limit;
                if (!c) {
                    row[en] = row[MPA_ROW + en] = row[2 * MPA_ROW + en] = 0.0f;
                    if (second)
                        row[en + 1] = row[MPA_ROW + en + 1] = row[2 * MPA_ROW + en + 1] = 0.0f;
                    continue;
                }
                const MpaClassS &k = mpa_class_tbl[c];
                int v0, v1, v2;
                // Grouped classes pack three samples into one code. Class 1 is looked up in the
                // 3-level table, class 2 in the 5-level table, and any other grouped class in
                // mpa_group9_tbl.
                if (k.grouped) {
                    uint32_t code = b.get(k.bits);
                    if (c == 1) {
                        v0 = mpa_group3_tbl[code][0], v1 = mpa_group3_tbl[code][1], v2 = mpa_group3_tbl[code][2];
                    } else if (c == 2) {
                        v0 = mpa_group5_tbl[code][0], v1 = mpa_group5_tbl[code][1], v2 = mpa_group5_tbl[code][2];
                    } else {
                        v0 = mpa_group9_tbl[code][0], v1 = mpa_group9_tbl[code][1], v2 = mpa_group9_tbl[code][2];
                    }
                } else {
                    // Plain codes are centred by subtracting half. For 15 levels, half is 7, so
                    // codes 0..14 become -7..7.
                    v0 = (int)b.get(k.bits) - k.half;
                    v1 = (int)b.get(k.bits) - k.half;
                    v2 = (int)b.get(k.bits) - k.half;
                }
                // A shared pair uses the same codes, with each channel scaled by its own
                // multiplier for this part.
                float m = mult[en][p];
                row[en] = v0 * m;
                row[MPA_ROW + en] = v1 * m;
                row[2 * MPA_ROW + en] = v2 * m;
                if (second) {
                    m = mult[en + 1][p];
                    row[en + 1] = v0 * m;
                    row[MPA_ROW + en + 1] = v1 * m;
                    row[2 * MPA_ROW + en + 1] = v2 * m;
                }
            }
            // After each granule, jump past the samples of the items above the limit, which follow
            // the decoded ones in the stream.
            if (skip)
                b.skip(skip);
        }

    // 36 rows of 64 entries go to the output routine: 1152 samples per channel before downshift.
    L.out(s, s->sample, output, 36);
    return MpaStep{(uint32_t)(L.frame_bytes + fh.pad), (uint32_t)L.out_bytes};
}

MpaStep mpaDecodeLayer1(MpaState *s, const uint8_t *input, void *output)
{
    const MpaL12Setup &L = s->l12;
    Bits b(input, L.frame_bytes);
    FrameHead fh;
    if (!readHead(b, fh))
        return MpaStep{0, 0};
    b.end = L.frame_bytes + 4 * fh.pad;

    /* allocation a: a + 1 bits per sample (0: none; 15, which the standard forbids,
       reads 16) */
    uint8_t alloc[MPA_ROW + 2] = {};
    Item items[MPA_ROW];
    int n = 0, decode = 0;
    uint32_t skip = 0;
    for (int e = 0; e < L.entries;) {
        // One 4-bit allocation per entry, or per shared pair past the bound. The shared case also
        // sets alloc[e + 1], so that entry's scale factor is read below.
        int a = b.get(4);
        int shared = e >= fh.bound;
        alloc[e] = (uint8_t)a;
        if (shared)
            alloc[e + 1] = (uint8_t)a;
        items[n++] = Item{(uint8_t)e, (uint8_t)a, (uint8_t)shared};
        if (e < L.limit)
            decode = n;
        else if (a)
            skip += a + 1;
        e += 1 + shared;
    }

    float mult[MPA_ROW + 2];
    // One scale factor for each allocated entry, within the limit or not, to keep the reader in
    // step.
    for (int e = 0; e < L.entries; e++)
        if (alloc[e])
            mult[e] = mpa_scale_tbl[b.get(6)] * mpa_l1_step_tbl[alloc[e]];

    for (int r = 0; r < 12; r++) {
        float *row = s->sample + MPA_ROW * r;
        for (int i = 0; i < decode; i++) {
            int en = items[i].entry, a = items[i].cls;
            int second = items[i].shared && en + 1 < L.limit;
            float v = 0.0f, w = 0.0f;
            if (a) {
                // Centres the (a + 1)-bit code. With a = 2, 3 bits are read (0..7) and 3 is
                // subtracted, giving -3..4, which is then scaled by 2/7 times the scale factor.
                int x = (int)b.get(a + 1) - ((1 << a) - 1);
                v = x * mult[en];
                if (second)
                    w = x * mult[en + 1];
            }
            // Unallocated entries below the limit are written as zero in each row.
            row[en] = v;
            if (second)
                row[en + 1] = w;
        }
        if (skip)
            b.skip(skip);
    }

    L.out(s, s->sample, output, 12);
    return MpaStep{(uint32_t)(L.frame_bytes + 4 * fh.pad), (uint32_t)L.out_bytes};
}
