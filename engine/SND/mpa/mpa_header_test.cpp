/* Frame headers, the header search, free-format measurement, stream set-up, and the
   constant tables checked against the data files. */
#include "engine/SND/mpa/mpa_test_util.h"

#include <fstream>
#include <sstream>

using namespace mpatest;

namespace {

// Each int narrows to uint8_t, so the lists below must hold byte values only.
std::vector<uint8_t> bytesOf(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

// Expected lengths trace mpaParseHeader: layer II 44.1 kHz at 128 kbit/s is 128 * 2880 / 882 = 417
// (truncated from 417.96), and layer I 32 kbit/s is 32 * 240 / 882 = 8, times 4 = 32. The padded
// case gives the same 417 because the length never includes the padding slot. The forbidden index
// reads a table entry of 0, so the length and bitrate are 0 while sync and layer stay filled.
TEST(MpaHeader, FrameLengthsAndBitratesFollowTheHeader)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> b;
        int len, bitrate, sync, layer;
    } cases[] = {
        {"II 44.1 kHz 128 kbit/s", bytesOf({0xFF, 0xFD, 0x80, 0x04}), 417, 128000, 1, MPA_LAYER_2},
        {"II 44.1 kHz 128 kbit/s padded", bytesOf({0xFF, 0xFD, 0x82, 0x04}), 417, 128000, 1, MPA_LAYER_2},
        {"I 44.1 kHz 32 kbit/s", bytesOf({0xFF, 0xFF, 0x10, 0x00}), 32, 32000, 1, MPA_LAYER_1},
        {"I 48 kHz 448 kbit/s", bytesOf({0xFF, 0xFF, 0xE4, 0xC0}), 448, 448000, 1, MPA_LAYER_1},
        {"II 48 kHz 384 kbit/s", bytesOf({0xFF, 0xFC, 0xE4, 0x00}), 1152, 384000, 1, MPA_LAYER_2},
        {"II 24 kHz 160 kbit/s", bytesOf({0xFF, 0xF5, 0xE4, 0x00}), 960, 160000, 1, MPA_LAYER_2},
        {"I 16 kHz 256 kbit/s", bytesOf({0xFF, 0xF7, 0xE8, 0xC0}), 768, 256000, 1, MPA_LAYER_1},
        {"III 32 kHz 320 kbit/s", bytesOf({0xFF, 0xFB, 0xE8, 0x00}), 1440, 320000, 1, MPA_LAYER_3},
        {"III 22.05 kHz 64 kbit/s", bytesOf({0xFF, 0xF3, 0x80, 0x00}), 208, 64000, 1, MPA_LAYER_3},
        {"III 11.025 kHz 32 kbit/s", bytesOf({0xFF, 0xE3, 0x40, 0x00}), 208, 32000, 2, MPA_LAYER_3},
        {"III 8 kHz 8 kbit/s", bytesOf({0xFF, 0xE3, 0x18, 0x00}), 72, 8000, 2, MPA_LAYER_3},
        {"forbidden bitrate", bytesOf({0xFF, 0xFD, 0xF0, 0x00}), 0, 0, 1, MPA_LAYER_2},
        {"reserved layer", bytesOf({0xFF, 0xF9, 0x80, 0x00}), 0, 0, 1, MPA_LAYER_RESERVED},
        {"reserved sampling", bytesOf({0xFF, 0xFD, 0x8C, 0x00}), 0, 0, 1, MPA_LAYER_2},
        {"bad sync", bytesOf({0xFF, 0xDD, 0x80, 0x00}), 0, 0, 0, 0},
        {"no 0xFF", bytesOf({0xFE, 0xFD, 0x80, 0x00}), 0, 0, 0, 0},
        {"cut after three bytes", bytesOf({0xFF, 0xFD, 0x80}), 0, 0, 0, 0},
        {"cut after two bytes", bytesOf({0xFF, 0xFD}), 0, 0, 0, 0},
    };
    // Cases that stop before the fields are read (bad sync, no 0xFF, fewer than four bytes) leave
    // the header zeroed by the parse, so sync is 0 there.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        /* an exact-size copy, so that a read past the bytes shows under asan */
        std::unique_ptr<uint8_t[]> b(new uint8_t[c.b.size()]);
        memcpy(b.get(), c.b.data(), c.b.size());
        MpaHeader h;
        // Starting at -1 shows whether mpaFrameSize wrote the bitrate at all; on an invalid header
        // it must store 0.
        int bitrate = -1;
        EXPECT_EQ(mpaFrameSize(b.get(), (int)c.b.size(), &h, &bitrate), c.len);
        EXPECT_EQ(bitrate, c.bitrate);
        EXPECT_EQ(h.sync, c.sync);
        // Layer is compared only when a sync word was recognised, since the other cases leave the
        // whole header zero.
        if (c.sync) {
            EXPECT_EQ(h.layer, c.layer);
        }
    }
}

TEST(MpaHeader, ParseFillsEveryField)
{
    // 0xF4 gives id 0, layer code 2, protection 0; 0x9B gives index 9, sampling 2, padding 1,
    // private 1; 0x7F gives mode 1, extension 3 and the last three fields 1, 1, 3.
    const uint8_t b[4] = {0xFF, 0xF4, 0x9B, 0x7F};  /* id 0, layer II, CRC, idx 9, 16 kHz */
    MpaHeader h;
    // Index 9 of the id 0 layer II column is 80 kbit/s, and f50 of the id 0 row at sampling 2 is
    // 320, so the length is 720.
    EXPECT_EQ(mpaParseHeader(b, 4, &h), 80 * 2880 / 320);
    const int want[13] = {1, 0, 2, 0, 9, 2, 1, 1, 1, 3, 1, 1, 3};
    // Comparing raw memory works only because MpaHeader is exactly 13 int32_t in this declaration
    // order, which the header's static_assert pins.
    EXPECT_EQ(0, memcmp(&h, want, sizeof want));
}

// Offset -1 means mpaFindFrame found no sync pair and wrote neither offset nor header. A sync pair
// whose header then fails (cut short, reserved layer) still sets the offset and ends the search
// with 0.
TEST(MpaFind, SearchTakesTheFirstSyncWithinTheBytes)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> b;
        int len, offset, sync;  /* offset -1: none written */
    } cases[] = {
        {"0xFF 0xE2 is a 2.5 header", bytesOf({0xFF, 0xE2, 0x40, 0x00}), 208, 0, 2},
        {"0xFF 0xD0 is passed over", bytesOf({0xFF, 0xD0, 0x00, 0xFF, 0xFD, 0x80, 0x04}), 417, 3, 1},
        {"junk before the frame", bytesOf({0x00, 0x49, 0x44, 0xFF, 0xFF, 0x10, 0x00}), 32, 3, 1},
        {"sync byte last", bytesOf({0x00, 0x00, 0xFF}), 0, -1, 0},
        {"no sync", bytesOf({0x12, 0xFE, 0xEF}), 0, -1, 0},
        {"empty", bytesOf({}), 0, -1, 0},
        {"header cut short", bytesOf({0x00, 0xFF, 0xFD, 0x80}), 0, 1, 0},
        {"invalid header stops the search", bytesOf({0xFF, 0xF9, 0x80, 0x00, 0xFF, 0xFD, 0x80, 0x04}), 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<uint8_t[]> b(new uint8_t[c.b.size()]);
        memcpy(b.get(), c.b.data(), c.b.size());
        // A null state is enough here because mpaFindFrame ignores its state argument.
        MpaState *st = nullptr;
        MpaHeader h;
        // Filling the header with 0x5A makes an unwritten header visible as sync 0x5A5A5A5A.
        memset(&h, 0x5A, sizeof h);
        int bitrate = -1, offset = -1;
        EXPECT_EQ(mpaFindFrame(st, b.get(), (int)c.b.size(), &h, &bitrate, &offset), c.len);
        EXPECT_EQ(offset, c.offset);
        if (c.offset < 0)
            EXPECT_EQ(h.sync, 0x5A5A5A5A) << "header written";
        else
            EXPECT_EQ(h.sync, c.sync);
    }
}

// Only the four header bytes are needed for the length, so 100 bytes of a 417-byte frame still
// give 417; the caller compares it with what it holds.
TEST(MpaFind, AFrameCutShortStillReportsItsLength)
{
    /* the caller sees a length beyond its bytes and waits for more */
    std::string s = writeStream(FrameParams(), 1, 3).substr(0, 100);
    std::vector<uint8_t> b(s.begin(), s.end());
    MpaHeader h;
    int bitrate, offset;
    EXPECT_EQ(mpaFindFrame(nullptr, b.data(), (int)b.size(), &h, &bitrate, &offset), 417);
    EXPECT_EQ(offset, 0);
}

/* Free-format frames: length bytes each (plus the padding slot where pads says so). */
std::string freeStream(int layer, int len, const std::vector<int> &pads, uint32_t seed)
{
    // The same seed always gives the same filler bytes, so every case rebuilds an identical
    // stream.
    Rng rng(seed);
    std::string s;
    for (int pad : pads) {
        FrameParams f;
        f.layer = layer;
        f.bitrate = 0;
        f.padding = pad;
        std::string fr = headerBytes(f);
        // A padded frame is one slot longer: 4 bytes in layer I, 1 otherwise; mpaFreeFormatSize
        // must strip this to recover len.
        int total = len + pad * (layer == MPA_LAYER_1 ? 4 : 1);
        while ((int)fr.size() < total)
            fr.push_back((char)(rng.below(255)));  /* never 0xFF: no stray pair */
        s += fr;
    }
    return s;
}

// mpaFreeFormatSize searches from byte 24 for the first byte pair equal to the header's, takes
// that distance minus the first frame's padding as the length, and accepts it only if repeated
// headers chain past the window's end. A padded first frame puts the repeat at 301, giving 301 - 1
// = 300.
TEST(MpaFree, LengthIsMeasuredFromTheRepeatedHeader)
{
    struct Case {
        const char *name;
        int layer, len;
        std::vector<int> pads;
        // A window of 310 holds the second header at 300 and nothing further; the chain steps to
        // 600, beyond 307, so 300 is accepted. A window of 299 holds no repeat, so 0.
        int window;      /* bytes searched (0: all) */
        // A stray pair at 100 gives a candidate of 100, but byte 200 is no header, so the chain
        // breaks and the search resumes at 101; a pair at 10 lies below the starting offset of 24.
        int stray;       /* offset of a stray header pair in the first frame (0: none) */
        int want;
    } cases[] = {
        {"layer II, no padding", MPA_LAYER_2, 300, {0, 0, 0, 0, 0}, 0, 0, 300},
        {"layer II, padded first frame", MPA_LAYER_2, 300, {1, 0, 1, 1, 0}, 0, 0, 300},
        {"layer I, padded by 4 bytes", MPA_LAYER_1, 200, {1, 1, 0, 1, 0, 0}, 0, 0, 200},
        {"a stray pair inside the data", MPA_LAYER_2, 300, {0, 0, 0, 0}, 0, 100, 300},
        {"a stray pair before 24 is not looked at", MPA_LAYER_2, 300, {0, 0, 0, 0}, 0, 10, 300},
        {"only the first frame in the window", MPA_LAYER_2, 300, {0, 0}, 299, 0, 0},
        {"a chain to the end of the window", MPA_LAYER_2, 300, {0, 0, 0}, 310, 0, 300},
        {"a first repetition past 2000", MPA_LAYER_2, 2001, {0, 0, 0}, 0, 0, 2001},
        {"no retry from 2000 on", MPA_LAYER_2, 2500, {0, 0, 0}, 0, 2000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string s = freeStream(c.layer, c.len, c.pads, 7);
        if (c.stray) {
            // Copying the first two header bytes plants a pair that matches the sync comparison
            // exactly.
            s[c.stray] = s[0];
            s[c.stray + 1] = s[1];
        }
        if (c.window)
            s.resize(c.window);
        std::vector<uint8_t> b(s.begin(), s.end());
        EXPECT_EQ(mpaFreeFormatSize(b.data(), (int)b.size()), c.want);
        MpaHeader h;
        int bitrate = -1;
        // mpaFrameSize reaches the same measurement through mpaParseHeader, because index 0 is the
        // free-format bitrate.
        EXPECT_EQ(mpaFrameSize(b.data(), (int)b.size(), &h, &bitrate), c.want);
        int per = c.layer == MPA_LAYER_1 ? 960 : 2880;
        EXPECT_EQ(bitrate, c.want * 882 * 1000 / per);
    }
}

// For the 2.5 rate (sync 0xFFE) the id 0 f50 row is twice the true rate, so the multiplier drops
// from 1000 to 500; 300 bytes at 11.025 kHz give 300 * 441 * 500 / 1440 = 45937 bit/s.
TEST(MpaFree, FreeFormatBitratesFollowTheLayer)
{
    struct Case {
        std::vector<uint8_t> head;
        int len, bitrate;
    } cases[] = {
        {bytesOf({0xFF, 0xFB, 0x00, 0x00}), 417, 417 * 882 * 1000 / 2880},  /* III, 44.1 */
        {bytesOf({0xFF, 0xF3, 0x00, 0x00}), 300, 300 * 441 * 1000 / 1440},  /* III, 22.05 */
        {bytesOf({0xFF, 0xE3, 0x00, 0x00}), 300, 300 * 441 * 500 / 1440},   /* III, 11.025 */
        {bytesOf({0xFF, 0xFD, 0x04, 0x00}), 500, 500 * 960 * 1000 / 2880},  /* II, 48 */
        {bytesOf({0xFF, 0xF7, 0x08, 0x00}), 120, 120 * 320 * 1000 / 960},   /* I, 16 */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.len);
        std::string s;
        for (int i = 0; i < 4; i++) {
            // Filler 0x11 never equals 0xFF, so the only matching pairs are the headers, each len
            // bytes apart.
            std::string fr(c.len, '\x11');
            memcpy(&fr[0], c.head.data(), 4);
            s += fr;
        }
        MpaHeader h;
        int bitrate;
        EXPECT_EQ(mpaFrameSize((const uint8_t *)s.data(), (int)s.size(), &h, &bitrate), c.len);
        EXPECT_EQ(bitrate, c.bitrate);
    }
}

/* ---------------------------------------------------------------- set-up */

MpaHeader headerOf(const FrameParams &f)
{
    std::string b = headerBytes(f);
    MpaHeader h;
    // The parse result is discarded; only the fields are used.
    mpaParseHeader((const uint8_t *)b.data(), 4, &h);
    return h;
}

// mpaCommon rounds band_hz * 64 / rate, with band_hz raised to at least 1000, then caps it at 31
// or 15 (32 or 16 less one) or at 8 for downshift 2. 8000 Hz at 44100 gives (512000 + 22050) /
// 44100 = 12; 500 Hz at 48000 is raised to 1000 and gives 1.
TEST(MpaInit, SubBandLimitFollowsTheBandAndTheRate)
{
    struct Case {
        int rate, band_hz, downshift, limit;
    } cases[] = {
        {44100, 24000, 0, 31}, {22050, 24000, 0, 31}, {8000, 24000, 0, 31}, {44100, 8000, 0, 12},
        {48000, 500, 0, 1},    {44100, 24000, 1, 15}, {44100, 24000, 2, 8},  {44100, 4000, 1, 6},
        {44100, 0x7FFFFFFF, 0, 31},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.band_hz);
        MpaHeader h = headerOf(FrameParams());
        MpaCommonS m;
        mpaCommon(&h, c.rate, c.downshift, 0, c.band_hz, &m);
        EXPECT_EQ(m.limit, c.limit);
    }
}

// Stereo with a conversion (mix, left or right) reports one channel, while a mono stream ignores
// out_format's conversion bits. A downshift of 9 is clamped to 2, so 44.1 kHz falls to 12000 at
// sampling 1. The 8-bit cases report bits 8, and out_bytes must equal samples times bits over 8.
TEST(MpaInit, OutputDescriptionFollowsLayerChannelsAndOptions)
{
    struct Case {
        const char *name;
        int layer, id, sampling, bitrate, mode, downshift, out_format;
        MpaInfo want;
        int entries, limit;
    } cases[] = {
        {"II stereo", MPA_LAYER_2, 1, 0, 12, 0, 0, 0, {2, 2304, 44100, 16, 835, 0}, 60, 60},
        {"II mono 8-bit", MPA_LAYER_2, 1, 1, 4, 3, 0, 8, {1, 1152, 48000, 8, 192, 0}, 27, 27},
        {"II mixed half rate", MPA_LAYER_2, 1, 2, 8, 1, 1, 1, {1, 576, 16000, 16, 576, 0}, 54, 30},
        {"II right quarter rate", MPA_LAYER_2, 1, 0, 4, 2, 2, 3 | 8, {1, 288, 11025, 8, 208, 0}, 16, 16},
        {"II lower rates", MPA_LAYER_2, 0, 0, 8, 0, 0, 0, {2, 2304, 22050, 16, 417, 0}, 60, 60},
        {"mono ignores the conversion", MPA_LAYER_2, 1, 0, 10, 3, 0, 1, {1, 1152, 44100, 16, 626, 0}, 30, 30},
        {"I stereo", MPA_LAYER_1, 1, 0, 14, 0, 0, 0, {2, 768, 44100, 16, 484, 0}, 64, 62},
        {"I mono quarter rate", MPA_LAYER_1, 0, 1, 4, 3, 2, 0, {1, 96, 6000, 16, 128, 0}, 32, 8},
        {"downshift clamped", MPA_LAYER_1, 1, 1, 4, 0, 9, 0, {2, 192, 12000, 16, 128, 0}, 64, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameParams f;
        f.layer = c.layer, f.id = c.id, f.sampling = c.sampling, f.bitrate = c.bitrate, f.mode = c.mode;
        MpaHeader h = headerOf(f);
        std::unique_ptr<MpaState> st(new MpaState());
        ASSERT_EQ(mpaInit(st.get(), &h, frameBytes(f), c.downshift, 0, c.out_format, 24000), 1);
        MpaInfo info;
        mpaInfo(st.get(), &info);
        // memcmp relies on MpaInfo's six int32_t fields in declared order, type being 0.
        EXPECT_EQ(0, memcmp(&info, &c.want, sizeof info))
            << info.channels << " " << info.samples << " " << info.rate << " " << info.bits << " "
            << info.frame_bytes;
        EXPECT_EQ(st->l12.entries, c.entries);
        EXPECT_EQ(st->l12.limit, c.limit);
        EXPECT_EQ(st->l12.out_bytes, info.samples * info.bits / 8);
    }
}

TEST(MpaInit, FreeFormatLayerTwoTakesTheTableOfItsRate)
{
    const int subBands[3] = {30, 27, 30};  /* 44.1, 48, 32 kHz */
    for (int sf = 0; sf < 3; sf++) {
        FrameParams f;
        f.bitrate = MPA_BITRATE_FREE, f.sampling = sf, f.mode = MPA_MODE_MONO;
        MpaHeader h = headerOf(f);
        std::unique_ptr<MpaState> st(new MpaState());
        // 500 is an arbitrary frame length; a free-format header carries no bitrate for the layer
        // II table choice to use.
        ASSERT_EQ(mpaInit(st.get(), &h, 500, 0, 0, 0, 48000), 1);
        EXPECT_EQ(st->l12.entries, subBands[sf]) << sf;
    }
}

// mpaInit clears the frame routine before any check, so after a refusal mpaDecode returns {0, 0}
// without touching input or output. Layer III falls to the default case, and a frame_bytes below 4
// fails the range check.
TEST(MpaInit, UndecodableStreamsAreRefused)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> b;
        int frame_bytes;
    } cases[] = {
        {"II stereo at 32 kbit/s", bytesOf({0xFF, 0xFD, 0x10, 0x00}), 104},
        {"II stereo at 80 kbit/s", bytesOf({0xFF, 0xFD, 0x50, 0x00}), 261},
        {"II mono at 224 kbit/s", bytesOf({0xFF, 0xFD, 0xB0, 0xC0}), 731},
        {"layer III", bytesOf({0xFF, 0xFB, 0x90, 0x00}), 417},
        {"II at a 2.5 rate", bytesOf({0xFF, 0xE5, 0x90, 0x00}), 417},
        {"I at a 2.5 rate", bytesOf({0xFF, 0xE7, 0x90, 0x00}), 417},
        {"frame shorter than a header", bytesOf({0xFF, 0xFD, 0x90, 0x00}), 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MpaHeader h;
        mpaParseHeader(c.b.data(), 4, &h);
        std::unique_ptr<MpaState> st(new MpaState());
        EXPECT_EQ(mpaInit(st.get(), &h, c.frame_bytes, 0, 0, 0, 24000), 0);
        uint8_t out[MPA_MAX_FRAME_OUT];
        MpaStep step = mpaDecode(st.get(), c.b.data(), out);
        EXPECT_EQ(step.consumed + step.produced, 0u);
    }
    /* fields no parse gives */
    MpaHeader good = headerOf(FrameParams());
    int MpaHeader::*fields[] = {&MpaHeader::sync,     &MpaHeader::id,   &MpaHeader::layer,
                                &MpaHeader::bitrate,  &MpaHeader::mode, &MpaHeader::sampling,
                                &MpaHeader::mode_ext, &MpaHeader::padding};
    for (auto fld : fields) {
        MpaHeader h = good;
        // Every checked field either holds 3 (made 7) or something else (made -1), both outside
        // its bit width, so headerInRange rejects it.
        h.*fld = h.*fld == 3 ? 7 : -1;
        std::unique_ptr<MpaState> st(new MpaState());
        EXPECT_EQ(mpaInit(st.get(), &h, 417, 0, 0, 0, 24000), 0);
    }
}

TEST(MpaDecode, WrongSyncWordGivesNothing)
{
    FrameParams f;
    std::string s = writeStream(f, 1, 1);
    MpaHeader h = headerOf(f);
    std::unique_ptr<MpaState> st(new MpaState());
    ASSERT_EQ(mpaInit(st.get(), &h, 417, 0, 0, 0, 24000), 1);
    // 0xE5 keeps layer II but turns the sync into the 2.5 word; the frame routine rejects it and
    // writes nothing, as the 0x1234 sentinel proves.
    s[1] = (char)0xE5;  /* 0xFFE */
    std::vector<int16_t> out(MPA_MAX_FRAME_OUT / 2, 0x1234);
    MpaStep step = mpaDecode(st.get(), (const uint8_t *)s.data(), out.data());
    EXPECT_EQ(step.consumed, 0u);
    EXPECT_EQ(step.produced, 0u);
    EXPECT_EQ(out[0], 0x1234);
}

/* ---------------------------------------------------------------- tables */

std::vector<std::vector<double>> dataRows(const char *name)
{
    std::ifstream in(otest::dataPath(std::string("data/") + name));
    EXPECT_TRUE(in.good()) << name;
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with '#' are skipped; each other line becomes the doubles
        // read from it in order.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ls(line);
        std::vector<double> r;
        double v;
        while (ls >> v)
            r.push_back(v);
        rows.push_back(r);
    }
    return rows;
}

TEST(MpaTables, RatesAndClassesAreThoseTheDecoderStates)
{
    // Both tables are indexed id * 4 + sampling, so MPEG-1 rates sit in 4..6, the reserved code
    // gives 0, and f50 is each rate divided by 50.
    const int hz[8] = {22050, 24000, 16000, 0, 44100, 48000, 32000, 0};
    const int f50[8] = {441, 480, 320, 0, 882, 960, 640, 0};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(mpa_rate_tbl[i], hz[i]) << i;
        EXPECT_EQ(mpa_f50_tbl[i], f50[i]) << i;
    }
    const int levels[18] = {0, 3, 5, 7, 9, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535};
    const int triple[18] = {0, 5, 7, 9, 10, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45, 48};
    for (int c = 0; c < 18; c++) {
        SCOPED_TRACE(c);
        const MpaClassS &k = mpa_class_tbl[c];
        EXPECT_EQ(k.triple, triple[c]);
        // Only classes 1, 2 and 4 (3, 5 and 9 levels) pack three samples in one code; for the rest
        // the levels are 2 * half + 1.
        EXPECT_EQ(k.grouped, c == 1 || c == 2 || c == 4);
        if (c) {
            EXPECT_EQ(k.step, (float)(2.0 / levels[c]));
            if (!k.grouped) {
                EXPECT_EQ(2 * k.half + 1, levels[c]);
            }
        }
    }
    const int groups[5][4] = {{3, 8, 12, 4}, {3, 8, 12, 7}, {2, 0, 6, 0}, {2, 0, 10, 0}, {4, 0, 7, 19}};
    for (int t = 0; t < 5; t++)
        for (int g = 0; g < 4; g++)
            EXPECT_EQ(mpa_l2_group_tbl[t][g], groups[t][g]) << t << " " << g;
    /* the bit rates the tests above rely on, by id, layer column and index */
    EXPECT_EQ(mpa_bitrate_tbl[1][1][8], 128);
    EXPECT_EQ(mpa_bitrate_tbl[0][2][8], 64);
    EXPECT_EQ(mpa_bitrate_tbl[1][0][14], 448);
    EXPECT_EQ(mpa_bitrate_tbl[0][0][14], 256);
    EXPECT_EQ(mpa_bitrate_tbl[1][2][15], 0);
}

TEST(MpaTables, LayerTwoTableChoiceAgreesWithTheDataFile)
{
    auto rows = dataRows("l2_alloc_select_mpeg1.txt");
    ASSERT_FALSE(rows.empty());
    const int rate[3] = {44100, 48000, 32000};
    int checked = 0;
    for (int mono = 0; mono < 2; mono++)
        for (int sf = 0; sf < 3; sf++)
            for (int idx = 0; idx < 15; idx++) {
                int t = mpa_l2_choice_tbl[mono][sf][idx];
                if (t < 0)
                    continue;
                // The data file is keyed by the bitrate per channel, so a stereo bitrate is halved
                // before the lookup.
                int perCh = mpa_bitrate_tbl[1][1][idx] / (mono ? 1 : 2);
                bool found = false;
                for (auto &r : rows)
                    if ((int)r[0] == rate[sf] && (int)r[1] == perCh) {
                        EXPECT_EQ(t, (int)r[2]) << rate[sf] << " " << perCh;
                        found = true;
                    }
                EXPECT_TRUE(found) << rate[sf] << " " << perCh;
                checked++;
            }
    // 66 is the count of choice entries that are not negative; any entry added or removed changes
    // it.
    EXPECT_EQ(checked, 66);
}

TEST(MpaTables, ScaleFactorsAndStepsAgreeWithTheDataFiles)
{
    auto sf = dataRows("l12_scalefactor.txt");
    ASSERT_EQ(sf.size(), 63u);
    for (int i = 0; i < 63; i++)
        EXPECT_NEAR(mpa_scale_tbl[i], sf[i][1] * 32768.0, sf[i][1] * 32768.0 * 1e-7) << i;
    // Index 63 lies outside the file; it continues the rule 65536 * 2^(-i/3) down to 2^-21.
    EXPECT_EQ(mpa_scale_tbl[63], (float)(65536.0 * pow(2.0, -21.0)));
    auto l1 = dataRows("l1_allocation.txt");
    ASSERT_EQ(l1.size(), 15u);
    for (int a = 1; a < 15; a++)
        EXPECT_EQ(mpa_l1_step_tbl[a], (float)(2.0 / l1[a][2])) << a;
    // Allocation 15 has no row to check against, so its step is pinned at 2/65535.
    EXPECT_EQ(mpa_l1_step_tbl[15], (float)(2.0 / 65535));
}

// Each grouped code splits into base-levels digits, lowest first, each centred by subtracting
// (levels - 1) / 2. For 3 levels, 5 gives 2, 1, 0, that is 1, 0, -1, and codes above 26 such as 27
// still decode, with the top digit out of range: -1, -1, 2.
TEST(MpaTables, GroupedCodesGiveCentredDigits)
{
    struct Case {
        int levels, code, d0, d1, d2;
    } cases[] = {
        {3, 26, 1, 1, 1},  {3, 0, -1, -1, -1}, {3, 27, -1, -1, 2}, {3, 31, 0, 0, 2},   {3, 5, 1, 0, -1},
        {5, 124, 2, 2, 2}, {5, 127, 0, -2, 3},   {5, 62, 0, 0, 0},   {9, 728, 4, 4, 4},  {9, 1023, 2, 1, 8},
        {9, 364, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.levels << " " << c.code);
        int d[3];
        for (int i = 0; i < 3; i++)
            d[i] = c.levels == 3 ? mpa_group3_tbl[c.code][i]
                   : c.levels == 5 ? mpa_group5_tbl[c.code][i]
                                   : mpa_group9_tbl[c.code][i];
        EXPECT_EQ(d[0], c.d0);
        EXPECT_EQ(d[1], c.d1);
        EXPECT_EQ(d[2], c.d2);
    }
}

}  // namespace
