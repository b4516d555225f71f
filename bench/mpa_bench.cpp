// Decoding three minutes of layer II audio (twolame, 44.1 kHz joint stereo at 192
// kbit/s, and 48 kHz mono at 96) with our MPEG audio decoder beside libmpg123's
// 16-bit output, in times real-time; the ratio is our time over theirs.
#include "engine/SND/mpa/mpa.h"

#include <mpg123.h>

#include <math.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// posix_spawn takes the environment as an explicit argument; passing environ runs twolame with the
// bench's own environment.
extern char **environ;

namespace {

/* Chords with vibrato, noise bursts and a moving stereo image. */
std::string music(int rate, int channels, int seconds)
{
    const int W = 4096;
    std::vector<float> wave(W);
    // One period of W samples built from six harmonics, each with amplitude 1/h²; for example, h =
    // 2 adds a quarter-height sine at twice the base frequency.
    for (int i = 0; i < W; i++)
        for (int h = 1; h <= 6; h++)
            wave[i] += (float)(sin(2 * M_PI * h * i / W) / (h * h));
    long n = (long)rate * seconds;
    // Interleaved 16-bit samples: 180 s at 44.1 kHz stereo is 7,938,000 frames and 31,752,000
    // bytes.
    std::string pcm(n * channels * 2, '\0');
    int16_t *o = (int16_t *)&pcm[0];
    const double base[4] = {110.0, 164.8, 220.0, 329.6};
    double phase[4] = {0, 0, 0, 0}, noise = 0;
    uint32_t r = 1;
    for (long i = 0; i < n; i++) {
        double t = (double)i / rate, v = 0;
        for (int k = 0; k < 4; k++) {
            // Every two seconds the pitch factor steps through 1, 1.2, 1.4 and 1.6; for example,
            // at t = 5 s, (int)(2.5) % 4 = 2 gives 1.4.
            phase[k] += base[k] * (1 + (int)(t / 2) % 4 * 0.2) / rate;
            // Keeping the phase in [0, 1) keeps phase * W a valid index into wave.
            phase[k] -= floor(phase[k]);
            v += wave[(int)(phase[k] * W)];
        }
        // A xorshift step that always starts from 1, so the noise is the same on every run.
        r ^= r << 13, r ^= r >> 17, r ^= r << 5;
        // A one-pole low-pass over the top 16 bits, recentred to roughly -1..1.
        noise = 0.7 * noise + 0.3 * ((int)(r >> 16) - 32768) / 32768.0;
        // The index wraps with & (W - 1), which is correct only because W is a power of two.
        double pan = 0.5 + 0.4 * wave[(int)(t * 0.3 * W) & (W - 1)] / 1.6;
        for (int c = 0; c < channels; c++) {
            // Channel 0 takes 1 - pan and channel 1 takes pan; the noise is loud for the first
            // 0.05 s of each half second and quiet for the rest.
            double s = 7000 * v * (c ? pan : 1 - pan) + (fmod(t, 0.5) < 0.05 ? 4000 : 300) * noise;
            // Clamping to the int16_t range before the cast stops loud sums from wrapping around.
            o[i * channels + c] = (int16_t)fmax(-32768, fmin(32767, s));
        }
    }
    return pcm;
}

// Writes the PCM to a raw file in the working directory, runs twolame on it and returns the
// encoded stream; a failed write or encode ends the program with status 1.
std::string encode(const std::string &pcm, int rate, int channels, const char *mode, const char *kbps)
{
    const char *in = "mpa_bench_in.raw", *out = "mpa_bench_out.mp2";
    FILE *f = fopen(in, "wb");
    if (!f || fwrite(pcm.data(), 1, pcm.size(), f) != pcm.size() || fclose(f)) {
        perror(in);
        exit(1);
    }
    std::string r = std::to_string(rate), n = std::to_string(channels);
    // The rate and channel count go on the command line because a raw file carries no header.
    const char *argv[] = {ORVEX_TWOLAME, "--quiet", "-r", "-s", r.c_str(), "-N", n.c_str(), "-m", mode, "-b",
                          kbps, in, out, nullptr};
    pid_t pid;
    int st;
    if (posix_spawn(&pid, ORVEX_TWOLAME, nullptr, nullptr, (char **)argv, environ) != 0 ||
        waitpid(pid, &st, 0) < 0 || !WIFEXITED(st) || WEXITSTATUS(st)) {
        fprintf(stderr, "twolame failed\n");
        exit(1);
    }
    std::string s;
    f = fopen(out, "rb");
    char buf[65536];
    size_t k;
    // A missing output file yields an empty string instead of an error.
    while (f && (k = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, k);
    if (f)
        fclose(f);
    // Both files are removed, so the second stream can reuse the same names.
    unlink(in);
    unlink(out);
    return s;
}

/* Our decoder over the whole stream as the sound front end drives it; PCM bytes. */
size_t ours(const std::string &s, unsigned *sum)
{
    std::unique_ptr<MpaState> st(new MpaState());
    const uint8_t *b = (const uint8_t *)s.data();
    int n = (int)s.size(), at = 0, off, br;
    MpaHeader h;
    // The first header found sets up the decoder; finding no frame, or a failed init, makes the
    // function return zero bytes.
    int len = mpaFindFrame(st.get(), b, n, &h, &br, &off);
    if (!len || !mpaInit(st.get(), &h, len, 0, 0, 0, 24000))
        return 0;
    // MPA_MAX_FRAME_OUT / 2 samples of 16 bits give MPA_MAX_FRAME_OUT bytes for one frame's
    // output.
    int16_t pcm[MPA_MAX_FRAME_OUT / 2];
    size_t total = 0;
    for (;;) {
        // Each pass searches again from at; off is the distance from at to the start of the frame
        // found.
        len = mpaFindFrame(st.get(), b + at, n - at, &h, &br, &off);
        // Stops when no frame is found, or when the frame plus its padding would run past the end
        // of the stream.
        if (!len || len + h.padding > n - at - off)
            break;
        at += off;
        MpaStep step = mpaDecode(st.get(), b + at, pcm);
        // A step that consumes nothing ends the loop, so the decoder cannot stall on the same
        // bytes.
        if (!step.consumed)
            break;
        *sum += (unsigned)pcm[100];
        total += step.produced;
        at += (int)step.consumed;
    }
    return total;
}

// Feeds the whole stream to libmpg123 in one call, then drains the decoded output 64 KiB at a
// time.
size_t theirs(const std::string &s, unsigned *sum)
{
    mpg123_handle *mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET, 0.0);
    // Clearing every format and then allowing only signed 16-bit at the two test rates gives the
    // same sample type as our decoder.
    mpg123_format_none(mh);
    mpg123_format(mh, 44100, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_format(mh, 48000, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(mh);
    std::vector<unsigned char> buf(1 << 16);
    size_t done = 0, total = 0;
    int ret = mpg123_decode(mh, (const unsigned char *)s.data(), s.size(), buf.data(), buf.size(), &done);
    for (;;) {
        // The first call's output is counted here too, since done already holds what that call
        // wrote.
        total += done;
        // Sample 100 is read only when more than 200 bytes came out, so it lies within what was
        // written.
        if (done > 200)
            *sum += (unsigned)((int16_t *)buf.data())[100];
        if (ret == MPG123_ERR || ret == MPG123_NEED_MORE || ret == MPG123_DONE)
            break;
        // Later calls pass no input and only collect the output still buffered.
        ret = mpg123_decode(mh, nullptr, 0, buf.data(), buf.size(), &done);
    }
    mpg123_delete(mh);
    return total;
}

template <class Fn>
double best(Fn &&fn, size_t *bytes)
{
    double t = 1e30;
    unsigned sum = 0;
    // The fastest of three runs is kept; bytes holds the count from the last run.
    for (int rep = 0; rep < 3; rep++) {
        auto t0 = std::chrono::steady_clock::now();
        *bytes = fn(&sum);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        t = s < t ? s : t;
    }
    // Printing on a checksum match makes the sums affect the output, so the decoded samples count
    // as used.
    if (sum == 12345)
        putchar(' ');
    return t;
}

}  // namespace

int main()
{
    mpg123_init();
    const int seconds = 180;
    struct Stream {
        const char *name;
        int rate, channels;
        const char *mode, *kbps;
    } streams[] = {
        {"layer II 44.1 kHz joint 192", 44100, 2, "j", "192"},
        {"layer II 48 kHz mono 96", 48000, 1, "m", "96"},
    };
    printf("%-30s %12s %12s %8s\n", "3 minutes of", "ours x rt", "mpg123 x rt", "ratio");
    for (const Stream &s : streams) {
        // Each stream is synthesized and encoded once, before and outside the timing.
        std::string mp2 = encode(music(s.rate, s.channels, seconds), s.rate, s.channels, s.mode, s.kbps);
        size_t ob = 0, tb = 0;
        double to = best([&](unsigned *sum) { return ours(mp2, sum); }, &ob);
        double tt = best([&](unsigned *sum) { return theirs(mp2, sum); }, &tb);
        // Times real-time is 180 s divided by the decode time; for example, 0.9 s gives 200.
        printf("%-30s %12.1f %12.1f %8.2f   (%zu and %zu PCM bytes)\n", s.name, seconds / to, seconds / tt, to / tt,
               ob, tb);
    }
    return 0;
}
