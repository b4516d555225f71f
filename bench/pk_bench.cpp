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

void AppendTree(Bytes &to, const std::string &dir, int depth)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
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

// Packs and unpacks every block `reps` times; blocks of 64 KB, as body files use them.
template <class PackFn, class UnpackFn>
Result Run(const std::vector<Bytes> &blocks, int reps, PackFn pack, UnpackFn unpack)
{
    size_t in = 0, out = 0;
    std::vector<Bytes> packed(blocks.size());
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; r++)
        for (size_t i = 0; i < blocks.size(); i++)
            packed[i] = pack(blocks[i]);
    double tp = Seconds(t0);
    for (size_t i = 0; i < blocks.size(); i++) {
        in += blocks[i].size();
        out += packed[i].size();
    }
    Bytes buf;
    t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; r++)
        for (size_t i = 0; i < blocks.size(); i++) {
            buf.resize(blocks[i].size());
            if (!unpack(packed[i], buf) || buf != blocks[i]) {
                fprintf(stderr, "round trip failed\n");
                exit(1);
            }
        }
    double tu = Seconds(t0);
    double mb = (double)in * reps / 1e6;
    return {mb / tp, mb / tu, (double)out / in};
}

}  // namespace

int main(int argc, char **argv)
{
    std::string src = __FILE__;
    std::string root = src.substr(0, src.rfind('/')) + "/..";
    Bytes text, bin;
    AppendTree(text, root, 3);
    AppendTree(text, "/usr/include", 0);
    Append(bin, argv[0]);
    Append(bin, "/lib/i386-linux-gnu/libc.so.6");
    int reps = argc > 1 ? atoi(argv[1]) : 2;

    for (auto kind : {std::pair<const char *, Bytes *>{"text", &text}, {"binary", &bin}}) {
        std::vector<Bytes> blocks;
        for (size_t off = 0; off < kind.second->size(); off += 65536)
            blocks.emplace_back(kind.second->begin() + off,
                                kind.second->begin() + std::min(off + 65536, kind.second->size()));
        printf("%s corpus: %.1f MB in %zu blocks of 64 KB, %d passes\n", kind.first, kind.second->size() / 1e6,
               blocks.size(), reps);

        Result pk = Run(
            blocks, reps,
            [](const Bytes &b) {
                Bytes o(b.size() + b.size() / 8 + 16);
                o.resize(pkPackMemToMem(b.data(), b.size(), o.data(), o.size()));
                return o;
            },
            [](const Bytes &p, Bytes &o) { return pkUnPackMemToMemN(p.data(), p.size(), o.data(), o.size()) == (int)o.size(); });
        auto zl = [&](int level) {
            return Run(
                blocks, reps,
                [level](const Bytes &b) {
                    uLongf n = compressBound(b.size());
                    Bytes o(n);
                    compress2(o.data(), &n, b.data(), b.size(), level);
                    o.resize(n);
                    return o;
                },
                [](const Bytes &p, Bytes &o) {
                    uLongf n = o.size();
                    return uncompress(o.data(), &n, p.data(), p.size()) == Z_OK && n == o.size();
                });
        };
        Result z1 = zl(1), z6 = zl(6);
        printf("  %-8s %10s %10s %8s\n", "", "pack MB/s", "unpack MB/s", "ratio");
        for (auto row : {std::pair<const char *, Result>{"pk", pk}, {"zlib -1", z1}, {"zlib -6", z6}})
            printf("  %-8s %10.1f %10.1f %8.3f\n", row.first, row.second.packMBs, row.second.unpackMBs, row.second.ratio);
        printf("  pk/zlib-1: pack %.2fx, unpack %.2fx, size %.2fx\n", pk.packMBs / z1.packMBs,
               pk.unpackMBs / z1.unpackMBs, pk.ratio / z1.ratio);
        printf("  pk/zlib-6: pack %.2fx, unpack %.2fx, size %.2fx\n", pk.packMBs / z6.packMBs,
               pk.unpackMBs / z6.unpackMBs, pk.ratio / z6.ratio);
    }
    return 0;
}
