// Gathers a text corpus of source and documentation files and a binary corpus of the bench's own
// executable and a system libc, cuts each into 64 KB blocks, and times the packer and zlib levels
// 1 and 6 first packing and then unpacking every block. Every round trip is checked against the
// original. Run sums each coder's pack and unpack seconds and packed sizes, and main turns them
// into MB/s, a size ratio, and pk's ratios to each zlib level. The define precedes every header so
// that stdio and dirent use 64-bit file offsets.
#define _FILE_OFFSET_BITS 64
// The packer beside zlib levels 1 and 6 on one corpus: pack and unpack
// throughput and the packed ratio, in one run.
#include "runtime/pk/pk.h"

#include <zlib.h>

#include <chrono>
#include <dirent.h>
#include <stdio.h>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// A file that cannot be opened adds nothing, without an error.
void Append(Bytes &to, const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        to.insert(to.end(), buf, buf + n);
    fclose(f);
}

// depth counts further levels to descend; at 0 only the files in dir itself are read, so
// /usr/include is read without its subdirectories.
void AppendTree(Bytes &to, const std::string &dir, int depth)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        // Skips ".", "..", hidden names and anything named build.
        if (n[0] == '.' || n == "build")
            continue;
        std::string p = dir + "/" + n;
        if (e->d_type == DT_DIR && depth > 0)
            AppendTree(to, p, depth - 1);
        else if (e->d_type == DT_REG && (n.ends_with(".cpp") || n.ends_with(".h") || n.ends_with(".md") ||
                                         n.ends_with(".txt") || n.ends_with(".cmake")))
            Append(to, p);
    }
    closedir(d);
}

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Result {
    double packMBs, unpackMBs, ratio;
};

typedef Bytes (*PackFn)(const Bytes &);
typedef bool (*UnpackFn)(const Bytes &, Bytes &);

struct Coder {
    PackFn pack;
    UnpackFn unpack;
};

// Packs and unpacks every block `reps` times with every coder; blocks of 64 KB,
// as body files use them. The coders take turns block by block, so that a
// change of the machine's load weighs on all of them alike.
std::vector<Result> Run(const std::vector<Bytes> &blocks, int reps, const std::vector<Coder> &coders)
{
    // in is the total input size, counted once rather than once per round.
    size_t k = coders.size(), in = 0;
    std::vector<double> tp(k), tu(k);
    std::vector<size_t> out(k);
    // packed keeps each coder's last output for each block; the unpack pass reads it.
    std::vector<std::vector<Bytes>> packed(k, std::vector<Bytes>(blocks.size()));
    for (int r = 0; r < reps; r++)
        for (size_t i = 0; i < blocks.size(); i++)
            for (size_t c = 0; c < k; c++) {
                auto t0 = std::chrono::steady_clock::now();
                packed[c][i] = coders[c].pack(blocks[i]);
                tp[c] += Seconds(t0);
            }
    for (size_t i = 0; i < blocks.size(); i++) {
        in += blocks[i].size();
        for (size_t c = 0; c < k; c++)
            out[c] += packed[c][i].size();
    }
    Bytes buf;
    for (int r = 0; r < reps; r++)
        for (size_t i = 0; i < blocks.size(); i++)
            for (size_t c = 0; c < k; c++) {
                // buf has exactly the block's size; both unpack wrappers succeed only when they
                // fill it completely.
                buf.resize(blocks[i].size());
                auto t0 = std::chrono::steady_clock::now();
                bool ok = coders[c].unpack(packed[c][i], buf);
                tu[c] += Seconds(t0);
                // Any failure or mismatch ends the run with status 1.
                if (!ok || buf != blocks[i]) {
                    fprintf(stderr, "round trip failed\n");
                    exit(1);
                }
            }
    // Both directions are rated by input bytes; for example, 10 MB over 2 rounds in 0.5 s is 40
    // MB/s, and ratio is packed size over input size.
    double mb = (double)in * reps / 1e6;
    std::vector<Result> res;
    for (size_t c = 0; c < k; c++)
        res.push_back({mb / tp[c], mb / tu[c], (double)out[c] / in});
    return res;
}

template <int Level>
Bytes ZPack(const Bytes &b)
{
    // compressBound gives room for compress2's worst case; n becomes the actual packed length.
    uLongf n = compressBound(b.size());
    Bytes o(n);
    compress2(o.data(), &n, b.data(), b.size(), Level);
    o.resize(n);
    return o;
}

bool ZUnpack(const Bytes &p, Bytes &o)
{
    uLongf n = o.size();
    return uncompress(o.data(), &n, p.data(), p.size()) == Z_OK && n == o.size();
}

Bytes PkPack(const Bytes &b)
{
    // Room for the input plus an eighth plus 16 bytes; for example, a 65,536-byte block gets
    // 73,744.
    Bytes o(b.size() + b.size() / 8 + 16);
    o.resize(pkPackMemToMem(b.data(), b.size(), o.data(), o.size()));
    return o;
}

bool PkUnpack(const Bytes &p, Bytes &o)
{
    // Succeeds only when the unpacker returns exactly o.size().
    return pkUnPackMemToMemN(p.data(), p.size(), o.data(), o.size()) == (int)o.size();
}

}  // namespace

int main(int argc, char **argv)
{
    std::string src = __FILE__;
    // The root is the directory above this source file's own directory.
    std::string root = src.substr(0, src.rfind('/')) + "/..";
    Bytes text, bin;
    AppendTree(text, root, 3);
    AppendTree(text, "/usr/include", 0);
    Append(bin, argv[0]);
    Append(bin, "/lib/i386-linux-gnu/libc.so.6");
    // The number of rounds comes from the first argument, or 2 if none is given.
    int reps = argc > 1 ? atoi(argv[1]) : 2;

    for (auto kind : {std::pair<const char *, Bytes *>{"text", &text}, {"binary", &bin}}) {
        std::vector<Bytes> blocks;
        // The last block can be shorter: 150,000 bytes give 65,536, 65,536 and 18,928.
        for (size_t off = 0; off < kind.second->size(); off += 65536)
            blocks.emplace_back(kind.second->begin() + off,
                                kind.second->begin() + std::min(off + 65536, kind.second->size()));
        printf("%s corpus: %.1f MB in %zu blocks of 64 KB, %d passes\n", kind.first, kind.second->size() / 1e6,
               blocks.size(), reps);

        // r keeps the coders' order, which the indices below rely on.
        std::vector<Result> r = Run(blocks, reps, {{PkPack, PkUnpack}, {ZPack<1>, ZUnpack}, {ZPack<6>, ZUnpack}});
        Result pk = r[0], z1 = r[1], z6 = r[2];
        printf("  %-8s %10s %10s %8s\n", "", "pack MB/s", "unpack MB/s", "ratio");
        for (auto row : {std::pair<const char *, Result>{"pk", pk}, {"zlib -1", z1}, {"zlib -6", z6}})
            printf("  %-8s %10.1f %10.1f %8.3f\n", row.first, row.second.packMBs, row.second.unpackMBs, row.second.ratio);
        // Speed ratios above 1 mean pk is faster; a size ratio below 1 means pk packs smaller.
        printf("  pk/zlib-1: pack %.2fx, unpack %.2fx, size %.2fx\n", pk.packMBs / z1.packMBs,
               pk.unpackMBs / z1.unpackMBs, pk.ratio / z1.ratio);
        printf("  pk/zlib-6: pack %.2fx, unpack %.2fx, size %.2fx\n", pk.packMBs / z6.packMBs,
               pk.unpackMBs / z6.unpackMBs, pk.ratio / z6.ratio);
    }
    return 0;
}
