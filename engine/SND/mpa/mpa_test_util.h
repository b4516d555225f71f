/* What the decoder's tests share: a writer of layer I and II frames with chosen or
   random allocations, streams encoded by twolame, the reference decode by
   libmpg123, and our decoder run over a whole stream. */
#ifndef ENGINE_SND_MPA_MPA_TEST_UTIL_H
#define ENGINE_SND_MPA_MPA_TEST_UTIL_H

#include "engine/SND/mpa/mpa.h"
#include "engine/SND/mpa/mpa_internal.h"
#include "test/orvex_test.h"

#include <mpg123.h>

#include <math.h>
#include <memory>
#include <stdint.h>
#include <string>
#include <vector>

namespace mpatest {

/* ---------------------------------------------------------------- bits */

struct BitWriter {
    std::string bytes;
    uint32_t acc = 0;
    int held = 0;

    void put(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; i--) {
            acc = (acc << 1) | ((v >> i) & 1);
            if (++held == 8) {
                bytes.push_back((char)acc);
                acc = 0;
                held = 0;
            }
        }
    }
    size_t bits() const { return bytes.size() * 8 + held; }
    /* Zero bits up to n bytes. */
    void padTo(size_t n)
    {
        while (held)
            put(0, 1);
        bytes.resize(n, '\0');
    }
};

/* A small deterministic generator (the tests must not depend on the C library's). */
struct Rng {
    uint32_t s;
    explicit Rng(uint32_t seed) : s(seed * 2654435761u + 1) {}
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    int below(int n) { return (int)(next() % (uint32_t)n); }
};

/* ---------------------------------------------------------------- frames */

/* What a written layer I or II frame carries. */
struct FrameParams {
    int layer = MPA_LAYER_2;
    int id = 1, sampling = 0, bitrate = 8, mode = MPA_MODE_STEREO, mode_ext = 0;
    int protection = 1, padding = 0;
    int free_bytes = 0;        /* free-format frame length (bitrate index 0) */
    int scale_min = 6;         /* lowest scale-factor index chosen */
    int scale_max = 62;
    int fill = 50;             /* percent of entries given an allocation */
    int bands = 32;            /* sub-bands that may be given one */
};

inline std::string headerBytes(const FrameParams &f)
{
    BitWriter w;
    w.put(0xFFF, 12);
    w.put(f.id, 1);
    w.put(f.layer, 2);
    w.put(f.protection, 1);
    w.put(f.bitrate, 4);
    w.put(f.sampling, 2);
    w.put(f.padding, 1);
    w.put(0, 1);
    w.put(f.mode, 2);
    w.put(f.mode_ext, 2);
    w.put(0, 1);
    w.put(1, 1);
    w.put(0, 2);
    return w.bytes;
}

/* Bytes of the frame, padding slot included. */
inline int frameBytes(const FrameParams &f)
{
    std::string h = headerBytes(f);
    MpaHeader hd;
    int len = f.bitrate ? mpaParseHeader((const uint8_t *)h.data(), 4, &hd) : f.free_bytes;
    return len + f.padding * (f.layer == MPA_LAYER_1 ? 4 : 1);
}

/* The layer II table a header selects. */
inline int l2Table(const FrameParams &f)
{
    if (!f.id)
        return MPA_L2_LOWER_RATES;
    return mpa_l2_choice_tbl[f.mode == MPA_MODE_MONO][f.sampling][f.bitrate];
}

/* Allocation of one frame: per sub-band and channel a layer I allocation value or a
   layer II allocation index, plus scale-factor selections and indices. */
struct Alloc {
    int a[32][2] = {};
    int sel[32][2] = {};
    int sf[32][2][3] = {};
};

/* Writes one frame whose allocation, scale factors and samples come from rng, cut
   down until it fits the frame. The allocations written are counted in seen (by
   layer I value or layer II class) when given. */
inline std::string writeFrame(const FrameParams &f, Rng &rng, std::vector<int> *seen = nullptr,
                              const Alloc *fixed = nullptr)
{
    int chans = f.mode == MPA_MODE_MONO ? 1 : 2;
    int bound = f.mode == MPA_MODE_JOINT ? 4 + 4 * f.mode_ext : 32;
    int table = f.layer == MPA_LAYER_2 ? l2Table(f) : -1;
    int sblimit = 32;
    int nbal[32];
    if (table >= 0) {
        int sb = 0;
        sblimit = 0;
        for (int g = 0; g < 4; g++)
            for (int i = 0; i < mpa_l2_group_tbl[table][g]; i++)
                nbal[sb++] = mpa_l2_group_bits[g], sblimit++;
    } else {
        for (int sb = 0; sb < 32; sb++)
            nbal[sb] = 4;
    }
    auto cls = [&](int sb, int a) {
        if (table < 0)
            return a;
        int g = 0, end = mpa_l2_group_tbl[table][0];
        while (sb >= end)
            end += mpa_l2_group_tbl[table][++g];
        return (int)mpa_l2_code_tbl[table][g][a];
    };
    auto bitsOf = [&](int sb, int a) -> int {  /* sample bits of one frame */
        if (!a)
            return 0;
        if (table < 0)
            return 12 * (a + 1);
        return 12 * mpa_class_tbl[cls(sb, a)].triple;
    };
    Alloc al;
    if (fixed)
        al = *fixed;
    else
        for (int sb = 0; sb < sblimit; sb++)
            for (int ch = 0; ch < chans; ch++) {
                int a = sb < f.bands && rng.below(100) < f.fill ? 1 + rng.below((1 << nbal[sb]) - 1) : 0;
                if (table < 0 && a == 15)
                    a = 14;  /* forbidden in layer I */
                al.a[sb][ch] = a;
                al.sel[sb][ch] = rng.below(4);
                for (int k = 0; k < 3; k++)
                    al.sf[sb][ch][k] = f.scale_min + rng.below(f.scale_max - f.scale_min + 1);
            }
    for (int sb = bound; sb < 32; sb++)
        al.a[sb][1] = al.a[sb][0];
    int budget = frameBytes(f) * 8;
    for (;;) {
        int bits = 32 + (f.protection ? 0 : 16);
        for (int sb = 0; sb < sblimit; sb++)
            for (int ch = 0; ch < chans; ch++) {
                if (ch == 0 || sb < bound)
                    bits += nbal[sb];
                int a = al.a[sb][ch];
                if (!a)
                    continue;
                if (table < 0)
                    bits += 6;
                else
                    bits += 2 + 6 * (al.sel[sb][ch] == 0 ? 3 : al.sel[sb][ch] == 2 ? 1 : 2);
                if (ch == 0 || sb < bound)
                    bits += bitsOf(sb, a);
            }
        if (bits <= budget || fixed)
            break;
        int sb = rng.below(sblimit), ch = rng.below(chans);
        al.a[sb][ch] = 0;
        if (sb >= bound)
            al.a[sb][0] = al.a[sb][1] = 0;
    }

    BitWriter w;
    w.bytes = headerBytes(f);
    if (!f.protection)
        w.put(0xBEEF, 16);  /* the CRC is never checked */
    for (int sb = 0; sb < sblimit; sb++)
        for (int ch = 0; ch < (sb < bound ? chans : 1); ch++) {
            w.put(al.a[sb][ch], nbal[sb]);
            if (seen)
                (*seen)[cls(sb, al.a[sb][ch])]++;
        }
    if (table >= 0)
        for (int sb = 0; sb < sblimit; sb++)
            for (int ch = 0; ch < chans; ch++)
                if (al.a[sb][ch])
                    w.put(al.sel[sb][ch], 2);
    for (int sb = 0; sb < sblimit; sb++)
        for (int ch = 0; ch < chans; ch++) {
            if (!al.a[sb][ch])
                continue;
            const int *sf = al.sf[sb][ch];
            if (table < 0) {
                w.put(sf[0], 6);
                continue;
            }
            switch (al.sel[sb][ch]) {
            case 0:
                w.put(sf[0], 6), w.put(sf[1], 6), w.put(sf[2], 6);
                break;
            case 2:
                w.put(sf[0], 6);
                break;
            default:
                w.put(sf[0], 6), w.put(sf[2], 6);
            }
        }
    for (int gr = 0; gr < 12; gr++)
        for (int sb = 0; sb < sblimit; sb++)
            for (int ch = 0; ch < (sb < bound ? chans : 1); ch++) {
                int a = al.a[sb][ch];
                if (!a)
                    continue;
                if (table < 0) {
                    w.put(rng.below((1 << (a + 1)) - 1), a + 1);
                    continue;
                }
                const MpaClassS &k = mpa_class_tbl[cls(sb, a)];
                int levels = 2 * k.half + 1;
                if (k.grouped) {
                    int l = cls(sb, a) == 1 ? 3 : cls(sb, a) == 2 ? 5 : 9;
                    w.put(rng.below(l) + l * rng.below(l) + l * l * rng.below(l), k.bits);
                } else {
                    for (int i = 0; i < 3; i++)
                        w.put(rng.below(levels), k.bits);
                }
            }
    w.padTo(frameBytes(f));
    return w.bytes;
}

/* frames frames of random content. */
inline std::string writeStream(const FrameParams &f, int frames, uint32_t seed, std::vector<int> *seen = nullptr)
{
    Rng rng(seed);
    std::string s;
    for (int i = 0; i < frames; i++)
        s += writeFrame(f, rng, seen);
    return s;
}

/* ---------------------------------------------------------------- twolame */

/* A few seconds of something like music: chords of harmonic tones with vibrato,
   noise bursts and a moving stereo image, as 16-bit interleaved PCM. The tones
   come from one wave table (the emulator makes sin() slow). */
inline std::string musicPcm(int rate, int channels, double seconds, uint32_t seed)
{
    const int W = 4096;
    static float wave[W];
    if (wave[1] == 0.0f)
        for (int i = 0; i < W; i++)
            for (int h = 1; h <= 6; h++)
                wave[i] += (float)(sin(2 * M_PI * h * i / W) / (h * h));
    Rng rng(seed);
    int n = (int)(rate * seconds);
    std::string pcm((size_t)n * channels * 2, '\0');
    int16_t *o = (int16_t *)&pcm[0];
    const double base[4] = {110.0, 164.8, 220.0, 329.6};
    double phase[4] = {0, 0.25, 0.5, 0.75}, lfo = 0.0, noise = 0.0;
    for (int i = 0; i < n; i++) {
        double t = (double)i / rate;
        lfo += 5.0 / rate;
        double vib = 1 + 0.004 * wave[(int)(lfo * W) & (W - 1)];
        double env = 0.55 + 0.45 * wave[(int)(t * 0.7 * W) & (W - 1)];
        double v = 0.0;
        for (int k = 0; k < 4; k++) {
            phase[k] += base[k] * vib * (1 + (int)(t * 2) % 3 * 0.25) / rate;
            phase[k] -= floor(phase[k]);
            v += wave[(int)(phase[k] * W)];
        }
        noise = 0.7 * noise + 0.3 * ((int)(rng.next() >> 16) - 32768) / 32768.0;
        double burst = fmod(t, 0.5) < 0.05 ? 0.5 : 0.03;
        double pan = 0.5 + 0.4 * wave[(int)(t * 0.3 * W) & (W - 1)];
        for (int c = 0; c < channels; c++) {
            double g = channels == 1 ? 1.0 : c ? pan : 1 - pan;
            double s = 5000 * env * v * g * 2 + 9000 * burst * noise * (c ? 1 : -0.8);
            o[i * channels + c] = (int16_t)fmax(-32768, fmin(32767, s));
        }
    }
    return pcm;
}

/* Encodes PCM with twolame (a host program: started directly, not under the
   emulator) and returns the stream. */
inline std::string twolame(const std::string &pcm, int rate, int channels, const std::vector<std::string> &opts)
{
    if (!otest::hostTool(ORVEX_TWOLAME))
        return "";
    std::string in = "tl_in.raw", out = "tl_out.mp2";
    otest::writeFile(in, pcm);
    std::vector<std::string> args = {ORVEX_TWOLAME, "--quiet", "-r", "-s", std::to_string(rate), "-N",
                                     std::to_string(channels)};
    args.insert(args.end(), opts.begin(), opts.end());
    args.push_back(in);
    args.push_back(out);
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, ORVEX_TWOLAME, nullptr, nullptr, argv.data(), environ) != 0) {
        ADD_FAILURE() << "cannot start " << ORVEX_TWOLAME;
        return "";
    }
    EXPECT_EQ(otest::waitExit(pid), 0) << "twolame failed";
    std::string s = otest::readFile(out);
    unlink(in.c_str());
    unlink(out.c_str());
    return s;
}

/* ---------------------------------------------------------------- reference */

struct RefOut {
    int rate = 0, channels = 0;
    std::vector<float> f;      /* floating-point output, full scale 1.0 */
    std::vector<int16_t> s16;  /* 16-bit output */
};

/* libmpg123's decode of a whole stream, float or its normal 16-bit output, with the
   sub-bands from `from` on removed by its equaliser. */
inline RefOut mpg123Decode(const std::string &stream, bool asFloat, int from = 32)
{
    RefOut r;
    static bool ready = mpg123_init() == MPG123_OK;
    EXPECT_TRUE(ready);
    int err = 0;
    mpg123_handle *mh = mpg123_new(nullptr, &err);
    EXPECT_NE(mh, nullptr);
    if (!mh)
        return r;
    mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET, 0.0);
    mpg123_format_none(mh);
    const long *rates;
    size_t nr;
    mpg123_rates(&rates, &nr);
    for (size_t i = 0; i < nr; i++)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO,
                      asFloat ? MPG123_ENC_FLOAT_32 : MPG123_ENC_SIGNED_16);
    for (int band = from; band < 32; band++)
        mpg123_eq(mh, MPG123_LR, band, 0.0);
    mpg123_open_feed(mh);
    std::vector<unsigned char> buf(1 << 16);
    size_t done = 0;
    int ret = mpg123_decode(mh, (const unsigned char *)stream.data(), stream.size(), buf.data(), buf.size(), &done);
    for (;;) {
        if (ret == MPG123_NEW_FORMAT) {
            long rate;
            int enc;
            mpg123_getformat(mh, &rate, &r.channels, &enc);
            r.rate = (int)rate;
        }
        if (done) {
            if (asFloat)
                r.f.insert(r.f.end(), (float *)buf.data(), (float *)(buf.data() + done));
            else
                r.s16.insert(r.s16.end(), (int16_t *)buf.data(), (int16_t *)(buf.data() + done));
        }
        if (ret == MPG123_ERR || ret == MPG123_NEED_MORE || ret == MPG123_DONE)
            break;
        ret = mpg123_decode(mh, nullptr, 0, buf.data(), buf.size(), &done);
    }
    mpg123_delete(mh);
    return r;
}

/* A reference float sample as our output rules make it: truncated toward zero, clipped. */
inline int truncSample(float v) { return mpaPcm16(v * 32768.0f); }

/* ---------------------------------------------------------------- ours */

struct OurOut {
    MpaInfo info = {};
    std::vector<int16_t> s16;
    std::vector<uint8_t> s8;
    std::vector<MpaStep> steps;
    int init = 0;
};

/* Decodes a whole stream as the sound front end does: find, set up, then per frame
   find and decode while the frame is whole in the bytes left. */
inline OurOut decodeAll(const std::string &stream, int downshift = 0, int out_format = 0, int band_hz = 24000)
{
    OurOut o;
    std::unique_ptr<MpaState> owner(new MpaState());
    MpaState &st = *owner;
    const uint8_t *b = (const uint8_t *)stream.data();
    int n = (int)stream.size(), at = 0, off = 0, br = 0;
    MpaHeader h;
    int len = mpaFindFrame(&st, b, n, &h, &br, &off);
    if (!len)
        return o;
    o.init = mpaInit(&st, &h, len, downshift, 0, out_format, band_hz);
    if (!o.init)
        return o;
    mpaInfo(&st, &o.info);
    int slot = h.layer == MPA_LAYER_1 ? 4 : 1;
    uint8_t pcm[MPA_MAX_FRAME_OUT];
    for (;;) {
        off = -1;
        h.sync = 0;
        len = mpaFindFrame(&st, b + at, n - at, &h, &br, &off);
        /* the last frame of a free-format stream has no later header to measure
           by: it has the stream's length */
        if (!len && h.sync && h.bitrate == MPA_BITRATE_FREE && off >= 0)
            len = o.info.frame_bytes;
        if (!len)
            break;
        at += off;
        if (o.info.frame_bytes + h.padding * slot > n - at || len > n - at)
            break;
        MpaStep step = mpaDecode(&st, b + at, pcm);
        if (!step.consumed)
            break;
        o.steps.push_back(step);
        if (o.info.bits == 8)
            o.s8.insert(o.s8.end(), pcm, pcm + step.produced);
        else
            o.s16.insert(o.s16.end(), (int16_t *)pcm, (int16_t *)(pcm + step.produced));
        at += (int)step.consumed;
    }
    return o;
}

/* Largest and RMS difference of two sample sequences over their common length. */
struct Diff {
    int max = 0;
    double rms = 0.0, psnr = 0.0;
};

template <class A, class B>
Diff compare(const A &a, const B &b)
{
    Diff d;
    size_t n = a.size() < b.size() ? a.size() : b.size();
    double sq = 0.0;
    for (size_t i = 0; i < n; i++) {
        int e = (int)a[i] - (int)b[i];
        if (abs(e) > d.max)
            d.max = abs(e);
        sq += (double)e * e;
    }
    d.rms = n ? sqrt(sq / n) : 0.0;
    d.psnr = sq > 0 ? 10 * log10(32767.0 * 32767.0 / (sq / n)) : INFINITY;
    return d;
}

}  // namespace mpatest

#endif
