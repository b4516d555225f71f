/* Single layer I and II frames built bit by bit: dequantised values, the rarely
   used codes, the joint-stereo bound of a frame whose mode changed, and frames that
   would read past their end. */
#include "engine/SND/mpa/mpa_test_util.h"

using namespace mpatest;

namespace {

/* A layer I mono frame at 44.1 kHz: sub-band 0 with the given allocation and
   scale-factor index and the sample codes 0, 1, 2, ... (below the level count) */
std::string layerOneFrame(int alloc, int scale, int bitrate)
{
    FrameParams f;
    f.layer = MPA_LAYER_1, f.mode = MPA_MODE_MONO, f.bitrate = bitrate;
    BitWriter w;
    w.bytes = headerBytes(f);
    for (int sb = 0; sb < 32; sb++)
        w.put(sb ? 0 : alloc, 4);
    if (alloc)
        w.put(scale, 6);
    for (int r = 0; r < 12 && alloc; r++)
        w.put(r % ((1 << (alloc + 1)) - 1), alloc + 1);
    w.padTo(frameBytes(f));
    return w.bytes;
}

std::unique_ptr<MpaState> initFrom(const std::string &frame, int band_hz = 24000)
{
    std::unique_ptr<MpaState> st(new MpaState());
    MpaHeader h;
    int br, off;
    int len = mpaFindFrame(st.get(), (const uint8_t *)frame.data(), 4, &h, &br, &off);
    EXPECT_EQ(mpaInit(st.get(), &h, len, 0, 0, 0, band_hz), 1);
    return st;
}

TEST(MpaFrame, LayerOneSamplesAreDequantisedAsGiven)
{
    struct Case {
        const char *name;
        int alloc, scale;
    } cases[] = {
        {"3 levels", 1, 3}, {"15 levels", 3, 10}, {"scale-factor index 63", 3, 63},
        {"32767 levels", 14, 40}, {"allocation 15 reads 16 bits", 15, 50},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string fr = layerOneFrame(c.alloc, c.scale, c.alloc > 8 ? 2 : 1);
        int bytes = (int)fr.size();
        std::unique_ptr<MpaState> st = initFrom(fr);
        std::vector<int16_t> out(MPA_MAX_FRAME_OUT / 2);
        MpaStep step = mpaDecode(st.get(), (const uint8_t *)fr.data(), out.data());
        EXPECT_EQ(step.consumed, (uint32_t)bytes);
        EXPECT_EQ(step.produced, 384u * 2);
        float scale = (float)(65536.0 * pow(2.0, -c.scale / 3.0));
        float step1 = (float)(2.0 / ((1 << (c.alloc + 1)) - 1));
        for (int r = 0; r < 12; r++)
            EXPECT_EQ(st->sample[r * MPA_ROW], (r % ((2 << c.alloc) - 1) - ((1 << c.alloc) - 1)) * (scale * step1))
                << r;
        for (int e = 1; e < MPA_ROW; e++)
            EXPECT_EQ(st->sample[5 * MPA_ROW + e], 0.0f) << e;
    }
}

TEST(MpaFrame, LayerTwoGroupedCodesAboveTheLevelsStillDecode)
{
    /* table c (44.1 kHz mono 32 kbit/s), sub-band 0 at 3 levels, scale index 0: the
       codes 26..31 of every granule */
    FrameParams f;
    f.mode = MPA_MODE_MONO, f.bitrate = 1;
    BitWriter w;
    w.bytes = headerBytes(f);
    w.put(1, 4);  /* sub-band 0: allocation 1, 3 levels */
    for (int sb = 1; sb < 8; sb++)
        w.put(0, sb < 2 ? 4 : 3);
    w.put(2, 2);  /* one scale factor for the three parts */
    w.put(0, 6);
    for (int g = 0; g < 12; g++)
        w.put(26 + g % 6, 5);
    w.padTo(104);
    std::unique_ptr<MpaState> st = initFrom(w.bytes);
    std::vector<int16_t> out(MPA_MAX_FRAME_OUT / 2);
    MpaStep step = mpaDecode(st.get(), (const uint8_t *)w.bytes.data(), out.data());
    ASSERT_EQ(step.consumed, 104u);
    float m = 65536.0f * (float)(2.0 / 3);
    for (int g = 0; g < 12; g++)
        for (int i = 0; i < 3; i++) {
            int code = 26 + g % 6;
            int digit = i == 0 ? code % 3 : i == 1 ? code / 3 % 3 : code / 9;
            EXPECT_EQ(st->sample[(3 * g + i) * MPA_ROW], (digit - 1) * m) << g << " " << i;
        }
}

TEST(MpaFrame, AStreamTurnedSingleChannelKeepsItsTwoChannelSetUp)
{
    /* a single-channel header in a two-channel stream bounds the entries at 32 (16
       sub-bands), as joint stereo with mode extension 3 does */
    FrameParams f;
    f.mode = MPA_MODE_JOINT, f.mode_ext = 3;
    Rng rng(4);
    std::string joint = writeFrame(f, rng);
    std::string single = joint;
    single[3] = (char)((single[3] & 0x0F) | 0xC0);
    FrameParams first;
    std::unique_ptr<MpaState> a = initFrom(writeStream(first, 1, 2));
    std::unique_ptr<MpaState> b = initFrom(writeStream(first, 1, 2));
    std::vector<int16_t> outA(MPA_MAX_FRAME_OUT / 2), outB(MPA_MAX_FRAME_OUT / 2);
    MpaStep sa = mpaDecode(a.get(), (const uint8_t *)joint.data(), outA.data());
    MpaStep sb = mpaDecode(b.get(), (const uint8_t *)single.data(), outB.data());
    EXPECT_EQ(sa.produced, (uint32_t)MPA_MAX_FRAME_OUT);
    EXPECT_EQ(sb.produced, sa.produced);
    EXPECT_EQ(sb.consumed, sa.consumed);
    EXPECT_EQ(outA, outB);
}

TEST(MpaFrame, DamagedAllocationsReadNothingPastTheFrame)
{
    /* every allocation at its largest: far more bits than the frame holds; the
       decoder reads zeros past its end and still gives a whole frame */
    struct Case {
        const char *name;
        int layer, id, sampling, bitrate, mode;
    } cases[] = {
        {"II table b stereo", MPA_LAYER_2, 1, 0, 12, 0},
        {"II lower rates mono", MPA_LAYER_2, 0, 1, 1, 3},
        {"I stereo", MPA_LAYER_1, 1, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameParams f;
        f.layer = c.layer, f.id = c.id;
        f.sampling = c.sampling, f.bitrate = c.bitrate, f.mode = c.mode;
        int n = frameBytes(f);
        std::string fr = headerBytes(f) + std::string(n - 4, '\xFF');
        std::unique_ptr<MpaState> st = initFrom(fr);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[n]);
        memcpy(exact.get(), fr.data(), n);
        std::vector<int16_t> out(MPA_MAX_FRAME_OUT / 2);
        MpaStep step = mpaDecode(st.get(), exact.get(), out.data());
        EXPECT_EQ(step.consumed, (uint32_t)n);
        EXPECT_EQ(step.produced, (uint32_t)st->info.samples * 2);
    }
}

}  // namespace
