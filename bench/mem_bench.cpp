// Allocation patterns through the standard, block and system managers beside glibc malloc.
#include "runtime/mem/mem.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Ops {
    const char *name;
    void *(*alloc)(size_t);
    void *(*realloc)(void *, size_t);
    void (*free)(void *);
};

const Ops kOps[] = {
    {"glibc malloc", malloc, realloc, free},
    {"mem_std_vars", mem_std_vars.Alloc, mem_std_vars.ReAlloc, mem_std_vars.Free},
    {"mem_blk_vars", mem_blk_vars.Alloc, mem_blk_vars.ReAlloc, mem_blk_vars.Free},
    {"mem_sys_vars", mem_sys_vars.Alloc, mem_sys_vars.ReAlloc, mem_sys_vars.Free},
};

enum { SLOTS = 4096 };
void *slot[SLOTS];
std::vector<unsigned> sizes, picks;
volatile unsigned sink;

// Many blocks of one small size, made and released in batches.
void smallFixed(const Ops &o)
{
    for (int round = 0; round < 400; round++) {
        for (int i = 0; i < SLOTS; i++) slot[i] = o.alloc(32);
        for (int i = 0; i < SLOTS; i++) o.free(slot[i]);
    }
}

// A working set of mixed sizes where a random block is replaced at each step.
void mixed(const Ops &o)
{
    for (int i = 0; i < SLOTS; i++) slot[i] = o.alloc(sizes[i]);
    for (size_t i = 0; i < picks.size(); i++) {
        unsigned k = picks[i];
        o.free(slot[k]);
        slot[k] = o.alloc(sizes[i % sizes.size()]);
        *(char *)slot[k] = (char)i;
    }
    for (int i = 0; i < SLOTS; i++) o.free(slot[i]);
}

// Buffers grown a piece at a time, as a string builder does.
void reallocGrowth(const Ops &o)
{
    for (int round = 0; round < 300; round++) {
        void *b[8] = {};
        for (size_t n = 16; n <= 65536; n += n / 4 + 8)
            for (auto &p : b) {
                p = o.realloc(p, n);
                ((char *)p)[n - 1] = 1;
            }
        for (auto p : b) o.free(p);
    }
}

struct Pattern {
    const char *name;
    void (*run)(const Ops &);
};

const Pattern kPatterns[] = {
    {"small fixed (32 bytes)", smallFixed},
    {"mixed sizes (8..2048)", mixed},
    {"realloc growth (to 64 KiB)", reallocGrowth},
};

double timeOnce(const Pattern &p, const Ops &o)
{
    auto t0 = std::chrono::steady_clock::now();
    p.run(o);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main()
{
    srand(7);
    for (int i = 0; i < 1 << 16; i++) sizes.push_back(8 + (unsigned)(rand() % 2041));
    for (int i = 0; i < 2000000; i++) picks.push_back((unsigned)rand() % SLOTS);

    std::printf("%-28s %-14s %10s %8s\n", "pattern", "allocator", "ms", "ratio");
    // The allocators take turns, round by round, so that a change of the host's
    // load hits all of them; the best round of each counts.
    const int kN = sizeof kOps / sizeof kOps[0];
    for (const auto &p : kPatterns) {
        double best[kN];
        for (int i = 0; i < kN; i++) {
            p.run(kOps[i]);     // warm: the managers take their memory once
            best[i] = 1e30;
        }
        for (int rep = 0; rep < 3; rep++)
            for (int i = 0; i < kN; i++) best[i] = std::min(best[i], timeOnce(p, kOps[i]));
        for (int i = 0; i < kN; i++)
            std::printf("%-28s %-14s %10.2f %8.2f\n", p.name, kOps[i].name, best[i] * 1e3, best[i] / best[0]);
    }
    std::printf("ratio: time of the allocator / time of glibc malloc (lower is faster)\n");
    return 0;
}
