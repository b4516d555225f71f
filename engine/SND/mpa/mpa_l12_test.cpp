/* Layers I and II decoded whole and compared with libmpg123: streams of our own
   frame writer that cover every allocation and class, and streams that twolame
   encodes from music-like PCM. */
#include "engine/SND/mpa/mpa_test_util.h"

using namespace mpatest;

namespace {

/* The reference as our output rules make it: libmpg123's float output without
   sub-band 31, truncated toward zero and clipped. */
std::vector<int> referencePcm(const std::string &stream, RefOut *r, int from = 31)
{
    *r = mpg123Decode(stream, true, from);
    // Each float sample becomes an integer by truncation toward zero and clipping, the same rule
    // the decoder applies.
    std::vector<int> v(r->f.size());
    for (size_t i = 0; i < v.size(); i++)
        v[i] = truncSample(r->f[i]);
    return v;
}

/* Every frame's own length plus its padding slot, as the stream holds them. */
std::vector<uint32_t> frameLengths(const std::string &s, int free_bytes)
{
    std::vector<uint32_t> lens;
    const uint8_t *b = (const uint8_t *)s.data();
    size_t at = 0;
    while (at + 4 <= s.size()) {
        MpaHeader h;
        // Only the four header bytes are parsed; the padding slot is added to the returned length
        // below.
        int len = mpaParseHeader(b + at, 4, &h);
        if (!h.sync)
            break;
        // Free-format headers carry no length, so the case supplies it.
        if (h.bitrate == MPA_BITRATE_FREE)
            len = free_bytes;
        len += h.padding * (h.layer == MPA_LAYER_1 ? 4 : 1);
        lens.push_back(len);
        at += len;
    }
    return lens;
}

void expectMatchesReference(const std::string &stream, int free_bytes, const char *name)
{
    OurOut ours = decodeAll(stream);
    ASSERT_EQ(ours.init, 1);
    RefOut ref;
    std::vector<int> want = referencePcm(stream, &ref);
    ASSERT_EQ(ref.channels, ours.info.channels);
    ASSERT_EQ(ref.rate, ours.info.rate);
    std::vector<uint32_t> lens = frameLengths(stream, free_bytes);
    // One step per frame: the decoder's step count must equal the number of frames the headers
    // describe.
    ASSERT_EQ(ours.steps.size(), lens.size());
    for (size_t i = 0; i < lens.size(); i++) {
        EXPECT_EQ(ours.steps[i].consumed, lens[i]) << "frame " << i;
        // produced is in bytes: samples counts all channels, and 16-bit output takes two bytes
        // each.
        EXPECT_EQ(ours.steps[i].produced, (uint32_t)ours.info.samples * 2) << "frame " << i;
    }
    ASSERT_EQ(ours.s16.size(), want.size());
    Diff d = compare(ours.s16, want);
    // A difference of 1 per sample is allowed between the two truncated outputs.
    EXPECT_LE(d.max, 1);
    // The normal 16-bit output of libmpg123 is only printed for comparison, never asserted.
    RefOut normal = mpg123Decode(stream, false);
    Diff n = compare(ours.s16, normal.s16);
    printf("%-34s max %d  rms %.4f  | libmpg123 16-bit: max %d psnr %.1f dB\n", name, d.max, d.rms, n.max,
           n.psnr);
}

/* The layer I frames fill sub-band 31 at random, which is never decoded, so their
   distance from libmpg123's normal output is large; the stream that leaves it empty
   shows what the band limit and the truncation alone cost. */
TEST(MpaStreams, WrittenFramesMatchTheReference)
{
    struct Case {
        const char *name;
        int layer, id, sampling, bitrate, mode, mode_ext, protection, padding, free_bytes, fill, bands;
    } cases[] = {
        {"I 44.1 stereo 448", MPA_LAYER_1, 1, 0, 14, 0, 0, 1, 0, 0, 60, 32},
        {"I 48 joint 384 ext 0, CRC", MPA_LAYER_1, 1, 1, 12, 1, 0, 0, 0, 0, 60, 32},
        {"I 32 joint 320 ext 1, padded", MPA_LAYER_1, 1, 2, 10, 1, 1, 1, 1, 0, 60, 32},
        {"I 44.1 joint 416 ext 2", MPA_LAYER_1, 1, 0, 13, 1, 2, 1, 0, 0, 70, 32},
        {"I 44.1 joint 416 ext 3", MPA_LAYER_1, 1, 0, 13, 1, 3, 1, 0, 0, 70, 32},
        {"I 48 mono 256", MPA_LAYER_1, 1, 1, 8, 3, 0, 1, 0, 0, 60, 32},
        {"I 22.05 dual 256", MPA_LAYER_1, 0, 0, 14, 2, 0, 1, 0, 0, 60, 32},
        {"I 44.1 stereo 384, 31 sub-bands", MPA_LAYER_1, 1, 0, 12, 0, 0, 1, 0, 0, 60, 31},
        {"I 16 mono 128, free format", MPA_LAYER_1, 0, 2, 0, 3, 0, 1, 0, 180, 60, 32},
        {"II table a, 48 stereo 256", MPA_LAYER_2, 1, 1, 12, 0, 0, 1, 0, 0, 60, 32},
        {"II table b, 44.1 joint 320 ext 0", MPA_LAYER_2, 1, 0, 13, 1, 0, 1, 0, 0, 70, 32},
        {"II table b, 32 joint 384 ext 3", MPA_LAYER_2, 1, 2, 14, 1, 3, 0, 1, 0, 70, 32},
        {"II table c, 44.1 mono 48, padded", MPA_LAYER_2, 1, 0, 2, 3, 0, 1, 1, 0, 60, 32},
        {"II table d, 32 stereo 96, CRC", MPA_LAYER_2, 1, 2, 6, 0, 0, 0, 0, 0, 70, 32},
        {"II lower rates, 24 joint 160 ext 1", MPA_LAYER_2, 0, 1, 14, 1, 1, 1, 0, 0, 70, 32},
        {"II lower rates, 16 mono 144", MPA_LAYER_2, 0, 2, 13, 3, 0, 1, 0, 0, 70, 32},
        {"II free format, 48 dual", MPA_LAYER_2, 1, 1, 0, 2, 0, 1, 0, 700, 60, 32},
    };
    std::vector<int> seenI(18), seenII(18);
    // Each case takes the next seed, so the streams differ from case to case.
    uint32_t seed = 11;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameParams f;
        f.layer = c.layer, f.id = c.id, f.sampling = c.sampling, f.bitrate = c.bitrate;
        f.mode = c.mode, f.mode_ext = c.mode_ext, f.protection = c.protection, f.padding = c.padding;
        f.free_bytes = c.free_bytes, f.fill = c.fill, f.bands = c.bands;
        // Twelve frames per case.
        std::string s = writeStream(f, 12, seed++, c.layer == MPA_LAYER_1 ? &seenI : &seenII);
        expectMatchesReference(s, c.free_bytes, c.name);
    }
    // Allocation 15 is left out, matching the decoder's note that the standard forbids it.
    for (int a = 0; a < 15; a++)
        EXPECT_GT(seenI[a], 0) << "layer I allocation " << a << " never written";
    for (int c = 0; c < 18; c++)
        EXPECT_GT(seenII[c], 0) << "layer II class " << c << " never written";
}

TEST(MpaStreams, SubBandsAboveTheBandAreSkipped)
{
    struct Case {
        const char *name;
        // Each from value is the band divided by the sub-band width rate/64, rounded up: 8000 /
        // 689 ≈ 11.6 gives 12; 3000 / 750 = 4; 10000 / 500 = 20; 500 / 750 gives 1.
        int layer, sampling, bitrate, mode, band_hz, from;
    } cases[] = {
        {"II table b, 8 kHz band at 44.1 kHz", MPA_LAYER_2, 0, 12, 1, 8000, 12},
        {"II table a, 3 kHz band at 48 kHz", MPA_LAYER_2, 1, 12, 0, 3000, 4},
        {"I stereo, 10 kHz band at 32 kHz", MPA_LAYER_1, 2, 12, 0, 10000, 20},
        {"I mono, 1 kHz band at 48 kHz", MPA_LAYER_1, 1, 12, 3, 500, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameParams f;
        f.layer = c.layer, f.sampling = c.sampling, f.bitrate = c.bitrate, f.mode = c.mode, f.fill = 80;
        std::string s = writeStream(f, 6, 77);
        OurOut ours = decodeAll(s, 0, 0, c.band_hz);
        RefOut ref;
        // The reference is cut at the same sub-band, so both sides drop the same bands.
        std::vector<int> want = referencePcm(s, &ref, c.from);
        ASSERT_EQ(ours.s16.size(), want.size());
        EXPECT_LE(compare(ours.s16, want).max, 1);
    }
}

TEST(MpaStreams, OutputOptionsFollowTheStereoDecode)
{
    struct Case {
        const char *name;
        int layer, bitrate, mode;
    } cases[] = {
        {"II joint stereo", MPA_LAYER_2, 12, MPA_MODE_JOINT},
        {"I stereo", MPA_LAYER_1, 10, MPA_MODE_STEREO},
    };
    for (const Case &c : cases)
        for (int ds = 0; ds < 3; ds++) {
            SCOPED_TRACE(testing::Message() << c.name << ", downshift " << ds);
            FrameParams f;
            f.layer = c.layer, f.bitrate = c.bitrate, f.mode = c.mode, f.scale_min = 12;
            std::string s = writeStream(f, 5, 31 + ds);
            OurOut both = decodeAll(s, ds), eight = decodeAll(s, ds, MPA_OUT_8BIT);
            OurOut left = decodeAll(s, ds, MPA_CONV_LEFT), right = decodeAll(s, ds, MPA_CONV_RIGHT);
            OurOut mix = decodeAll(s, ds, MPA_CONV_MIX);
            ASSERT_EQ(both.steps.size(), 5u);
            ASSERT_EQ(both.s16.size(), 5u * both.info.samples);
            // 768 and 2304 are two channels of 384 and 1152 samples, halved per downshift step;
            // for example, layer II at downshift 2 gives 576.
            ASSERT_EQ(both.info.samples, (c.layer == MPA_LAYER_1 ? 768 : 2304) >> ds);
            ASSERT_EQ(eight.s8.size(), both.s16.size());
            // Each conversion yields one channel, half the size of the interleaved output.
            ASSERT_EQ(left.s16.size() * 2, both.s16.size());
            ASSERT_EQ(right.s16.size() * 2, both.s16.size());
            ASSERT_EQ(mix.s16.size() * 2, both.s16.size());
            for (size_t i = 0; i < both.s16.size(); i++)
                ASSERT_EQ(eight.s8[i], (uint8_t)((both.s16[i] >> 8) ^ 0x80)) << i;
            for (size_t i = 0; i < left.s16.size(); i++) {
                ASSERT_EQ(left.s16[i], both.s16[2 * i]) << i;
                ASSERT_EQ(right.s16[i], both.s16[2 * i + 1]) << i;
                // The mix may differ by at most 1 from the integer mean of the left and right
                // samples.
                ASSERT_LE(abs(mix.s16[i] - (both.s16[2 * i] + both.s16[2 * i + 1]) / 2), 1) << i;
            }
        }
}

TEST(MpaStreams, TwolameStreamsMatchTheReference)
{
    struct Case {
        const char *name;
        int rate, channels;
        std::vector<std::string> opts;
    } cases[] = {
        {"twolame 44.1 stereo 192", 44100, 2, {"-m", "s", "-b", "192"}},
        {"twolame 48 joint 128", 48000, 2, {"-m", "j", "-b", "128"}},
        {"twolame 44.1 joint 128 padded CRC", 44100, 2, {"-m", "j", "-b", "128", "-d", "-p"}},
        {"twolame 48 stereo 384", 48000, 2, {"-m", "s", "-b", "384"}},
        {"twolame 44.1 dual 256", 44100, 2, {"-m", "d", "-b", "256"}},
        {"twolame 32 stereo 64", 32000, 2, {"-m", "s", "-b", "64"}},
        {"twolame 32 mono 64", 32000, 1, {"-m", "m", "-b", "64"}},
        {"twolame 44.1 mono 48", 44100, 1, {"-m", "m", "-b", "48"}},
        {"twolame 22.05 stereo 64", 22050, 2, {"-m", "s", "-b", "64"}},
        {"twolame 24 joint 96", 24000, 2, {"-m", "j", "-b", "96"}},
        {"twolame 16 mono 32", 16000, 1, {"-m", "m", "-b", "32"}},
    };
    uint32_t seed = 5;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // 1.5 seconds of music-like PCM per case, each with its own seed.
        std::string s = twolame(musicPcm(c.rate, c.channels, 1.5, seed++), c.rate, c.channels, c.opts);
        // Guards against an empty or failed encode before any comparison is made.
        ASSERT_GT(s.size(), 1000u);
        expectMatchesReference(s, 0, c.name);
    }
}

}  // namespace
