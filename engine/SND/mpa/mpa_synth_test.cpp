/* The synthesis and its output routines against the standard's filter bank computed
   plainly in double precision (matrixing into a 1024-value FIFO, window D from the
   data file), at the three rates, in every channel layout and both widths. */
#include "engine/SND/mpa/mpa_test_util.h"

#include <fstream>

using namespace mpatest;

namespace {

/* The window D[i] from the data file's exact column. */
const std::vector<double> &windowD()
{
    // The window is read once into this static vector and reused by every later call; only the
    // third column of each line is kept, divided by 65536, and lines that are empty or start with
    // '#' are skipped.
    static std::vector<double> d;
    if (d.empty()) {
        std::ifstream in(otest::dataPath("data/synth_window_D.txt"));
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#')
                continue;
            int i;
            double printed, k;
            sscanf(line.c_str(), "%d %lf %lf", &i, &printed, &k);
            d.push_back(k / 65536.0);
        }
    }
    return d;
}

/* An M-band synthesis filter bank as the standard writes it for M = 32; the reduced
   banks take every (32 / M)-th window coefficient. Outputs truncated and clipped. */
struct Model {
    int M;
    std::vector<double> v;
    // v is the FIFO of 32 M values, 1024 when M is 32, and it starts at zero like the synthesis
    // history after mpaSynthInit.
    explicit Model(int m) : M(m), v(32 * m, 0.0) {}

    void row(const double *s, int *out)
    {
        const std::vector<double> &D = windowD();
        // Shifts the FIFO by 2 M values toward the end, dropping the oldest 2 M, so v[0] to v[2M -
        // 1] can take the new row.
        std::copy_backward(v.begin(), v.end() - 2 * M, v.end());
        for (int i = 0; i < 2 * M; i++) {
            double sum = 0.0;
            for (int k = 0; k < M; k++)
                sum += cos((M / 2 + i) * (2 * k + 1) * M_PI / (2 * M)) * s[k];
            v[i] = sum;
        }
        std::vector<double> u(16 * M);
        // Builds u from alternating blocks of v: for M = 32, u[64i + j] = v[128i + j] and u[64i +
        // 32 + j] = v[128i + 96 + j].
        for (int i = 0; i < 8; i++)
            for (int j = 0; j < M; j++) {
                u[2 * M * i + j] = v[4 * M * i + j];
                u[2 * M * i + M + j] = v[4 * M * i + 3 * M + j];
            }
        for (int j = 0; j < M; j++) {
            double sum = 0.0;
            for (int i = 0; i < 16; i++)
                sum += u[M * i + j] * D[(M * i + j) * (32 / M)];
            // The sum is bounded to plus or minus 1e9 before it becomes a float; mpaPcm16 then
            // truncates and clips it as the decoder does.
            out[j] = mpaPcm16((float)fmax(-1e9, fmin(1e9, sum)));
        }
    }
};

// Values lie in [-amp, amp], divided by 1 + sb / 4 in integer steps: sub-bands 0 to 3 get the full
// amplitude, 4 to 7 half of it, and 8 to 11 a third. Rows of width MPA_ROW interleave two
// channels, so sb is the entry index halved.
std::vector<float> randomRows(int n, int width, float amp, uint32_t seed)
{
    Rng rng(seed);
    std::vector<float> rows((size_t)n * width);
    for (size_t i = 0; i < rows.size(); i++) {
        /* louder low sub-bands, as in music */
        int sb = (int)(i % width) / (width == MPA_ROW ? 2 : 1);
        // next() % 20001 gives 0 to 20000; subtracting 10000 and dividing by 10000 gives a value
        // in [-1, 1].
        rows[i] = ((int)(rng.next() % 20001) - 10000) / 10000.0f * amp / (1 + sb / 4);
    }
    return rows;
}

struct Layout {
    const char *name;
    int layout;
};
const Layout kLayouts[] = {{"single", MPA_LAYOUT_SINGLE}, {"both", 1 + MPA_CONV_KEEP}, {"mix", 1 + MPA_CONV_MIX},
                           {"left", 1 + MPA_CONV_LEFT},   {"right", 1 + MPA_CONV_RIGHT}};

TEST(MpaSynth, RowsOutputMatchesTheFilterBank)
{
    // The rows are split into calls of 13 and 27, so synth_pos and the history must carry over
    // between calls.
    const int nRows = 40;
    for (int ds = 0; ds < 3; ds++)
        for (const Layout &l : kLayouts)
            for (float amp : {3000.0f, 60000.0f}) {
                SCOPED_TRACE(testing::Message() << "downshift " << ds << " " << l.name << " amp " << amp);
                // Downshift 0, 1 and 2 give M = 32, 16 and 8; the 16-bit routines are in rows ds
                // of the table and the 8-bit ones in rows 3 + ds.
                const int M = 32 >> ds;
                std::vector<float> rows = randomRows(nRows, MPA_ROW, amp, ds * 10 + l.layout);
                std::unique_ptr<MpaState> st(new MpaState());
                mpaSynthInit(st.get());
                // Only the keep layout writes two interleaved channels; every other layout writes
                // one.
                int chans = l.layout == 1 + MPA_CONV_KEEP ? 2 : 1;
                std::vector<int16_t> out(nRows * M * chans);
                /* in two calls: the history carries across */
                mpa_rows_out[ds][l.layout](st.get(), rows.data(), out.data(), 13);
                mpa_rows_out[ds][l.layout](st.get(), rows.data() + 13 * MPA_ROW, out.data() + 13 * M * chans,
                                           nRows - 13);
                std::vector<Model> models(chans, Model(M));
                std::vector<int> want(out.size());
                int clipped = 0;
                for (int r = 0; r < nRows; r++)
                    for (int c = 0; c < chans; c++) {
                        const float *row = &rows[r * MPA_ROW];
                        double s[32];
                        for (int k = 0; k < M; k++) {
                            switch (l.layout) {
                            case MPA_LAYOUT_SINGLE: s[k] = row[k]; break;
                            case 1 + MPA_CONV_MIX: s[k] = (row[2 * k] + row[2 * k + 1]) * 0.5; break;
                            case 1 + MPA_CONV_RIGHT: s[k] = row[2 * k + 1]; break;
                            // This covers keep, where c picks the left or right entry, and left,
                            // where c is always 0.
                            default: s[k] = row[2 * k + c];
                            }
                        }
                        // Mirrors matrix, which zeroes sub-band 15 at half rate.
                        if (M == 16)
                            s[15] = 0.0;
                        int o[32];
                        models[c].row(s, o);
                        for (int j = 0; j < M; j++) {
                            want[(r * M + j) * chans + c] = o[j];
                            // Counts the model's samples at the 16-bit limits: amplitude 60000
                            // must reach them, 3000 must not.
                            clipped += o[j] == 32767 || o[j] == -32768;
                        }
                    }
                Diff d = compare(out, want);
                // A difference of 1 is allowed because float and double sums can fall on opposite
                // sides of a truncation step.
                EXPECT_LE(d.max, 1);
                EXPECT_EQ(clipped > 0, amp > 10000) << "the loud rows clip, the quiet ones do not";
                /* 8-bit output is the 16-bit output's high byte, offset to 128 */
                st.reset(new MpaState());
                mpaSynthInit(st.get());
                std::vector<uint8_t> out8(out.size());
                mpa_rows_out[3 + ds][l.layout](st.get(), rows.data(), out8.data(), nRows);
                for (size_t i = 0; i < out.size(); i++)
                    ASSERT_EQ(out8[i], (uint8_t)((out[i] >> 8) ^ 0x80)) << i;
            }
}

TEST(MpaSynth, GranuleOutputMatchesTheFilterBank)
{
    for (int ds = 0; ds < 3; ds++)
        for (int two = 0; two < 2; two++) {
            SCOPED_TRACE(testing::Message() << "downshift " << ds << " channels " << 1 + two);
            const int M = 32 >> ds;
            std::unique_ptr<MpaState> st(new MpaState());
            mpaSynthInit(st.get());
            // Three granules of 18 rows give M samples per row for each channel.
            std::vector<int16_t> out(3 * 18 * M * (1 + two));
            std::vector<std::vector<float>> rows;
            for (int c = 0; c <= two; c++)
                rows.push_back(randomRows(3 * 18, 32, 4000.0f, 100 + ds * 2 + c));
            // Calls for the two channels alternate; each channel keeps its own synth_pos[c] and
            // history slot, so the interleaving does not mix their state.
            for (int g = 0; g < 3; g++)  /* three granules, channel 0 then 1 */
                for (int c = 0; c <= two; c++)
                    mpa_granule_out[ds][two](st.get(), &rows[c][g * 18 * 32], &out[g * 18 * M * (1 + two)], c);
            std::vector<int> want(out.size());
            for (int c = 0; c <= two; c++) {
                Model m(M);
                for (int r = 0; r < 3 * 18; r++) {
                    double s[32];
                    for (int k = 0; k < M; k++)
                        s[k] = rows[c][r * 32 + k];
                    if (M == 16)
                        s[15] = 0.0;
                    int o[32];
                    m.row(s, o);
                    for (int j = 0; j < M; j++)
                        want[(r * M + j) * (1 + two) + c] = o[j];
                }
            }
            EXPECT_LE(compare(out, want).max, 1);
        }
}

TEST(MpaSynth, ChannelsInterleaveLeftThenRight)
{
    std::vector<float> rows = randomRows(24, MPA_ROW, 5000.0f, 9);
    std::vector<int16_t> out[5];
    for (const Layout &l : kLayouts) {
        std::unique_ptr<MpaState> st(new MpaState());
        mpaSynthInit(st.get());
        // Each buffer is sized for two channels; the one-channel layouts fill only the first 24 *
        // 32 samples.
        out[l.layout].resize(24 * 32 * 2);
        mpa_rows_out[0][l.layout](st.get(), rows.data(), out[l.layout].data(), 24);
    }
    const std::vector<int16_t> &both = out[1 + MPA_CONV_KEEP];
    for (int i = 0; i < 24 * 32; i++) {
        ASSERT_EQ(both[2 * i], out[1 + MPA_CONV_LEFT][i]) << i;
        ASSERT_EQ(both[2 * i + 1], out[1 + MPA_CONV_RIGHT][i]) << i;
        // Mix averages before synthesis and truncation, so it can differ from the integer mean of
        // left and right by 1.
        ASSERT_LE(abs(out[1 + MPA_CONV_MIX][i] - (both[2 * i] + both[2 * i + 1]) / 2), 1) << i;
    }
}

TEST(MpaSynth, SilenceAndTheTopSubBandAtHalfRate)
{
    struct Case {
        const char *name;
        int ds, eight, entry;   /* entry set to a large value in the second run (-1: none) */
    } cases[] = {
        {"zeros after zeros, 16-bit", 0, 0, -1},
        {"zeros after zeros, 8-bit", 0, 1, -1},
        {"zeros at quarter rate, 8-bit", 2, 1, -1},
        {"sub-band 15 at half rate", 1, 0, 15},
        {"sub-band 15 at half rate, 8-bit", 1, 1, 15},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> rows(36 * MPA_ROW, 0.0f);
        if (c.entry >= 0)
            for (int r = 0; r < 36; r++)
                rows[r * MPA_ROW + c.entry] = 20000.0f * (r % 2 ? 1 : -1);
        std::unique_ptr<MpaState> st(new MpaState());
        mpaSynthInit(st.get());
        int n = 36 * (32 >> c.ds), bytes = n * (c.eight ? 1 : 2);
        std::vector<uint8_t> out(bytes + 16, 0x55);
        MpaRowsFn fn = mpa_rows_out[c.eight * 3 + c.ds][MPA_LAYOUT_SINGLE];
        fn(st.get(), rows.data(), out.data(), 36);
        for (int i = 0; i < n; i++) {
            int v = c.eight ? out[i] : ((int16_t *)out.data())[i];
            // Silence is 128 in 8-bit output and 0 in 16-bit output.
            ASSERT_EQ(v, c.eight ? 128 : 0) << i;
        }
        EXPECT_EQ(out[bytes], 0x55) << "wrote past the frame";
    }
}

TEST(MpaSynth, SamplesTruncateTowardZeroAndClip)
{
    struct Case {
        float sum;
        int s16, s8;
    } cases[] = {
        {32767.9f, 32767, 255}, {-32768.7f, -32768, 0}, {40000.0f, 32767, 255}, {-1e30f, -32768, 0},
        {-0.9f, 0, 128},        {0.9f, 0, 128},         {-1.0f, -1, 127},       {-255.5f, -255, 127},
        {-256.0f, -256, 127},   {-257.0f, -257, 126},   {255.9f, 255, 128},     {256.0f, 256, 129},
        {NAN, 32767, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sum);
        EXPECT_EQ(mpaPcm16(c.sum), c.s16);
        EXPECT_EQ(mpaPcm8(c.sum), c.s8);
    }
}

}  // namespace
