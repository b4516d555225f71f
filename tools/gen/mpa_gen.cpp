// Writes the MPEG audio decoder's constant tables (mpa_tbl.cpp) from the plain-text
// data files of engine/SND/mpa/data and from the formulas that define the others.
// Usage: mpa_gen <mpa_tbl.cpp> <data folder>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

namespace {

typedef std::vector<double> Row;

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "mpa_gen: %s\n", what.c_str());
    std::exit(1);
}

// The records of a data file: '#' lines are comments, other lines numbers.
std::vector<Row> readData(const std::string &dir, const char *name)
{
    std::string path = dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        fail("cannot read " + path);
    std::vector<Row> rows;
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        char *p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p == '#' || *p == '\n' || *p == '\r' || !*p)
            continue;
        Row r;
        for (;;) {
            char *end;
            double v = std::strtod(p, &end);
            if (end == p)
                break;
            r.push_back(v);
            p = end;
        }
        rows.push_back(r);
    }
    std::fclose(f);
    if (rows.empty())
        fail(path + " holds no records");
    return rows;
}

FILE *out;

void floats(const char *decl, const std::vector<double> &v)
{
    std::fprintf(out, "%s = {", decl);
    for (size_t i = 0; i < v.size(); i++)
        std::fprintf(out, "%s%a,", i % 4 ? " " : "\n   ", (double)(float)v[i]);
    std::fprintf(out, "\n};\n\n");
}

void ints(const char *decl, const std::vector<long> &v, int perLine = 16)
{
    std::fprintf(out, "%s = {", decl);
    for (size_t i = 0; i < v.size(); i++)
        std::fprintf(out, "%s%ld,", i % perLine ? " " : "\n   ", v[i]);
    std::fprintf(out, "\n};\n\n");
}

// Bit rates by id, layer and index; rates by id * 4 + sampling index.
void writeStreamTables(const std::string &dir)
{
    std::vector<Row> br = readData(dir, "bitrate_index.txt");
    if (br.size() != 15)
        fail("bitrate_index.txt: 15 rows expected");
    // columns: index, MPEG-1 I, II, III, lower rates I, lower rates II and III
    const int col[2][3] = {{4, 5, 5}, {1, 2, 3}};
    std::vector<long> kbps;
    for (int id = 0; id < 2; id++)
        for (int layer = 0; layer < 3; layer++)
            for (int i = 0; i < 16; i++)
                kbps.push_back(i < 15 ? (long)br[i].at(col[id][layer]) : 0);
    ints("const int16_t mpa_bitrate_tbl[2][3][16]", kbps);

    std::vector<Row> fs = readData(dir, "sampling_frequency.txt");
    if (fs.size() != 3)
        fail("sampling_frequency.txt: 3 rows expected");
    std::vector<long> hz, f50;
    for (int id = 0; id < 2; id++)
        for (int i = 0; i < 4; i++) {
            long r = i < 3 ? (long)fs[i].at(id ? 1 : 2) : 0;
            hz.push_back(r);
            f50.push_back(r / 50);
        }
    ints("const int32_t mpa_rate_tbl[8]", hz);
    ints("const int16_t mpa_f50_tbl[8]", f50);
}

// Classes: 0 none, then the quantisation classes in order of their levels.
struct Cls {
    long levels, grouped, bits;
};

std::vector<Cls> writeClassTables(const std::string &dir)
{
    std::vector<Row> q = readData(dir, "l2_quant_class.txt");
    if (q.size() != 17)
        fail("l2_quant_class.txt: 17 rows expected");
    std::vector<Cls> cls(1, Cls{0, 0, 0});
    for (const Row &r : q)  // class steps grouped samples bits nb C D
        cls.push_back(Cls{(long)r.at(1), (long)r.at(2), (long)r.at(4)});
    std::fprintf(out, "const MpaClassS mpa_class_tbl[18] = {\n");
    for (const Cls &c : cls) {
        long triple = c.grouped ? c.bits : 3 * c.bits;
        double step = c.levels ? 2.0 / c.levels : 0.0;
        std::fprintf(out, "    {%ld, %ld, %ld, %ld, %a},\n", c.bits, c.grouped, triple,
                     c.grouped ? 0 : (c.levels - 1) / 2, (double)(float)step);
    }
    std::fprintf(out, "};\n\n");
    return cls;
}

// The five layer II allocation tables as four groups of equal sub-bands each:
// the group sizes and the 16 class codes of every group.
void writeAllocTables(const std::string &dir, const std::vector<Cls> &cls)
{
    const char *files[5] = {"l2_alloc_B2a.txt", "l2_alloc_B2b.txt", "l2_alloc_B2c.txt", "l2_alloc_B2d.txt",
                            "l2_alloc_lsf_B1.txt"};
    const int slotBits[4] = {4, 4, 3, 2};
    std::vector<long> sizes, codes;
    for (const char *file : files) {
        std::vector<Row> rows = readData(dir, file);
        long size[4] = {0, 0, 0, 0};
        long code[4][16] = {};
        int slot = -1;
        for (size_t sb = 0; sb < rows.size(); sb++) {
            const Row &r = rows[sb];
            int nbal = (int)r.at(1);
            if (r.size() != 2u + (1u << nbal))
                fail(std::string(file) + ": row length does not match its field width");
            bool sameAsPrev = sb > 0 && rows[sb - 1].size() == r.size() &&
                              std::equal(r.begin() + 1, r.end(), rows[sb - 1].begin() + 1);
            if (!sameAsPrev) {
                int next = slot + 1;
                while (next < 4 && slotBits[next] != nbal)
                    next++;
                if (next == 4)
                    fail(std::string(file) + ": sub-band groups out of order");
                slot = next;
                for (int a = 0; a < (1 << nbal); a++) {
                    long steps = (long)r[2 + a], c = -1;
                    for (size_t k = 0; k < cls.size(); k++)
                        if (cls[k].levels == steps)
                            c = (long)k;
                    if (c < 0)
                        fail(std::string(file) + ": a level count of no class");
                    code[slot][a] = c;
                }
            }
            size[slot]++;
        }
        for (int g = 0; g < 4; g++) {
            sizes.push_back(size[g]);
            for (int a = 0; a < 16; a++)
                codes.push_back(code[g][a]);
        }
    }
    ints("const uint8_t mpa_l2_group_tbl[5][4]", sizes, 4);
    ints("const uint8_t mpa_l2_code_tbl[5][4][16]", codes);
}

// Layer I and II constants defined by formula.
void writeFormulaTables()
{
    std::vector<double> scale, step1;
    for (int i = 0; i < 64; i++)
        scale.push_back(65536.0 * std::pow(2.0, -i / 3.0));
    floats("const float mpa_scale_tbl[64]", scale);
    for (int a = 0; a < 16; a++)
        step1.push_back(a ? 2.0 / (std::ldexp(1.0, a + 1) - 1.0) : 0.0);
    floats("const float mpa_l1_step_tbl[16]", step1);

    // Grouped codes: three digits, least significant first, each minus the middle level.
    const struct {
        const char *decl;
        int levels, codes;
    } groups[3] = {{"const int8_t mpa_group3_tbl[32][3]", 3, 32},
                   {"const int8_t mpa_group5_tbl[128][3]", 5, 128},
                   {"const int16_t mpa_group9_tbl[1024][3]", 9, 1024}};
    for (const auto &g : groups) {
        std::vector<long> d;
        int mid = (g.levels - 1) / 2;
        for (int c = 0; c < g.codes; c++) {
            d.push_back(c % g.levels - mid);
            d.push_back(c / g.levels % g.levels - mid);
            d.push_back(c / (g.levels * g.levels) - mid);
        }
        ints(g.decl, d, 24);
    }

    // Transform coefficients: 0.5 / cos((2k + 1) pi / 4n) for n = 16, 8, 4, 2, 1.
    const double pi = 4.0 * std::atan(1.0);
    std::vector<double> c;
    for (int n = 16; n >= 1; n /= 2)
        for (int k = 0; k < n; k++)
            c.push_back(0.5 / std::cos((2 * k + 1) * pi / (4.0 * n)));
    floats("const float mpa_dct_tbl[31]", c);
}

// The synthesis window D[i] = k / 65536, grouped by output position: 16 taps for
// positions 0..15 (D[64t + j], then -D[64t + 32 + j], t = 0..7), 8 for position 16.
void writeWindow(const std::string &dir)
{
    std::vector<Row> rows = readData(dir, "synth_window_D.txt");
    if (rows.size() != 512)
        fail("synth_window_D.txt: 512 rows expected");
    std::vector<double> d(512);
    for (int i = 0; i < 512; i++) {
        if ((int)rows[i].at(0) != i)
            fail("synth_window_D.txt: rows out of order");
        d[i] = rows[i].at(2) / 65536.0;
    }
    std::vector<double> w;
    for (int j = 0; j < 16; j++)
        for (int t = 0; t < 8; t++) {
            w.push_back(d[64 * t + j]);
            w.push_back(-d[64 * t + 32 + j]);
        }
    for (int t = 0; t < 8; t++)
        w.push_back(-d[64 * t + 48]);
    floats("const float mpa_win_tbl[264]", w);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        fail("usage: mpa_gen <mpa_tbl.cpp> <data folder>");
    out = std::fopen(argv[1], "w");
    if (!out)
        fail(std::string("cannot write ") + argv[1]);
    std::string dir = argv[2];
    std::fprintf(out, "/* Generated by tools/gen/mpa_gen.cpp from engine/SND/mpa/data; do not edit. */\n");
    std::fprintf(out, "#include \"engine/SND/mpa/mpa_internal.h\"\n\n");
    writeStreamTables(dir);
    std::vector<Cls> cls = writeClassTables(dir);
    writeAllocTables(dir, cls);
    writeFormulaTables();
    writeWindow(dir);
    if (std::ferror(out) || std::fclose(out))
        fail(std::string("cannot write ") + argv[1]);
    return 0;
}
