/* Damaged streams: bits flipped, bytes overwritten, false sync words put in, cut
   short, spliced. Each goes through the search, the set-up and the frames in an
   exact-size buffer (so that a read past it shows under asan); results stay
   consistent and nothing is written past the frame's output. */
#include "engine/SND/mpa/mpa_test_util.h"

using namespace mpatest;

namespace {

std::string mutate(std::string s, Rng &rng)
{
    int n = 1 + rng.below(3);
    for (int k = 0; k < n && !s.empty(); k++) {
        size_t at = rng.below((int)s.size());
        switch (rng.below(6)) {
        case 0:
            for (int i = 1 + rng.below(8); i > 0; i--)
                s[rng.below((int)s.size())] ^= (char)(1 << rng.below(8));
            break;
        case 1:
            for (int i = 1 + rng.below(16); i > 0 && at < s.size(); i--)
                s[at++] = (char)rng.below(256);
            break;
        case 2: {  /* a false header, often a plausible one */
            const char sync[] = {'\xFF', (char)(0xE0 | rng.below(32)), (char)rng.below(256), (char)rng.below(256)};
            s.insert(at, sync, 2 + rng.below(3));
            break;
        }
        case 3:
            s.resize(at);
            break;
        case 4: {
            size_t from = rng.below((int)s.size()), len = rng.below(600);
            s.insert(at, s.substr(from, len));
            break;
        }
        default:
            s.erase(at, rng.below(300));
        }
    }
    return s;
}

/* Runs a stream as the sound front end does, with the state and output buffer
   given (one each for all cases: the emulator runs short of address space for
   asan's quarantine otherwise); returns the frames decoded. */
int runDamaged(const std::string &stream, int downshift, int out_format, int band_hz, MpaState *state,
               std::vector<uint8_t> &out)
{
    size_t n = stream.size();
    std::unique_ptr<uint8_t[]> b(new uint8_t[n]);
    memcpy(b.get(), stream.data(), n);
    MpaState *st = state;
    MpaHeader h;
    int br, off, frames = 0;
    int len = mpaFindFrame(st, b.get(), (int)n, &h, &br, &off);
    if (!len || !mpaInit(st, &h, len, downshift, 0, out_format, band_hz))
        return 0;
    MpaInfo info;
    mpaInfo(st, &info);
    int slot = h.layer == MPA_LAYER_1 ? 4 : 1;  /* the stream's, whatever later headers say */
    int outBytes = info.samples * info.bits / 8;
    EXPECT_LE(outBytes, MPA_MAX_FRAME_OUT);
    size_t at = 0;
    for (int k = 0; k < 6; k++) {
        len = mpaFindFrame(st, b.get() + at, (int)(n - at), &h, &br, &off);
        if (!len)
            break;
        at += off;
        if ((size_t)len > n - at || (size_t)(info.frame_bytes + h.padding * slot) > n - at)
            break;
        memset(out.data(), 0xA5, out.size());
        MpaStep step = mpaDecode(st, b.get() + at, out.data());
        if (!step.consumed) {
            EXPECT_EQ(step.produced, 0u);
            at += 1;
            continue;
        }
        EXPECT_EQ(step.consumed, (uint32_t)(info.frame_bytes + h.padding * slot));
        EXPECT_EQ(step.produced, (uint32_t)outBytes);
        for (size_t i = outBytes; i < out.size(); i++)
            if (out[i] != 0xA5) {
                ADD_FAILURE() << "output written past the frame at " << i;
                break;
            }
        at += step.consumed;
        frames++;
    }
    return frames;
}

TEST(MpaDamage, DamagedStreamsNeverReadOrWriteOutOfBounds)
{
    struct Base {
        const char *name;
        int layer, id, sampling, bitrate, mode, mode_ext, protection, free_bytes;
    } bases[] = {
        {"II stereo", MPA_LAYER_2, 1, 0, 4, 0, 0, 1, 0},
        {"II joint, CRC", MPA_LAYER_2, 1, 1, 10, 1, 1, 0, 0},
        {"II lower rates mono", MPA_LAYER_2, 0, 2, 6, 3, 0, 1, 0},
        {"II free format", MPA_LAYER_2, 1, 2, 0, 3, 0, 1, 240},
        {"I joint", MPA_LAYER_1, 1, 0, 4, 1, 2, 1, 0},
        {"I mono, lower rates", MPA_LAYER_1, 0, 1, 3, 3, 0, 0, 0},
    };
    std::vector<std::string> streams;
    uint32_t seed = 1;
    for (const Base &c : bases) {
        FrameParams f;
        f.layer = c.layer, f.id = c.id, f.sampling = c.sampling, f.bitrate = c.bitrate, f.mode = c.mode;
        f.mode_ext = c.mode_ext, f.protection = c.protection, f.free_bytes = c.free_bytes;
        streams.push_back(writeStream(f, 3, seed++));
    }
    Rng rng(2024);
    std::unique_ptr<MpaState> st(new MpaState());
    std::vector<uint8_t> out(MPA_MAX_FRAME_OUT + 64);
    int decoded = 0, cases = 12000;
    for (int i = 0; i < cases; i++) {
        SCOPED_TRACE(i);
        std::string s = mutate(streams[i % streams.size()], rng);
        /* mostly the quarter rate, whose synthesis is cheap; every path now and then */
        int ds = i % 8 ? 2 : i % 3;
        int fmt = rng.below(16) & (MPA_OUT_8BIT | MPA_OUT_CONV_MASK);
        decoded += runDamaged(s, ds, fmt, 1000 + rng.below(30000), st.get(), out);
        if (HasFailure())
            break;
    }
    EXPECT_GT(decoded, cases) << "the damaged streams should still decode frames";
}

}  // namespace
