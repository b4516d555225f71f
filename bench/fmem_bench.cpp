// Allocation patterns through the memory-file heap (the file-backed manager's
// operations) beside glibc malloc.
#include "runtime/fmap/fmem.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
    {"mem_fmm_vars", _memFmmAlloc, _memFmmReAlloc, _memFmmFree},
};

enum { SLOTS = 4096 };
void *slot[SLOTS];
std::vector<unsigned> sizes, picks;

// Many blocks of one small size, made and released in batches.
void smallFixed(const Ops &o)
{
    for (int round = 0; round < 100; round++) {
        for (int i = 0; i < SLOTS; i++) slot[i] = o.alloc(32);
        for (int i = 0; i < SLOTS; i++) o.free(slot[i]);
    }
}

// Blocks released in the opposite order, as a stack of scopes does.
void lifo(const Ops &o)
{
    for (int round = 0; round < 100; round++) {
        for (int i = 0; i < SLOTS; i++) slot[i] = o.alloc(sizes[(i + round) % sizes.size()] % 256 + 8);
        for (int i = SLOTS - 1; i >= 0; i--) o.free(slot[i]);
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
    for (int round = 0; round < 60; round++) {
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
    {"lifo (8..263)", lifo},
    {"mixed sizes (8..2048)", mixed},
    {"realloc growth (to 64 KiB)", reallocGrowth},
};

double timeIt(const Pattern &p, const Ops &o)
{
    p.run(o);   // warm: the heaps take their memory once
    double best = 1e30;
    for (int rep = 0; rep < 3; rep++) {
        auto t0 = std::chrono::steady_clock::now();
        p.run(o);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s < best) best = s;
    }
    return best;
}

}  // namespace

int main()
{
    // the manager's heap without making it current: its operations are called directly
    if (_memFmmInit() != 0) {
        std::fprintf(stderr, "fmem_bench: cannot create the heap file\n");
        return 1;
    }
    srand(7);
    for (int i = 0; i < 1 << 16; i++) sizes.push_back(8 + (unsigned)(rand() % 2041));
    for (int i = 0; i < 400000; i++) picks.push_back((unsigned)rand() % SLOTS);

    std::printf("%-28s %-14s %10s %8s\n", "pattern", "allocator", "ms", "ratio");
    for (const auto &p : kPatterns) {
        double base = 0;
        for (const auto &o : kOps) {
            double t = timeIt(p, o);
            if (&o == &kOps[0]) base = t;
            std::printf("%-28s %-14s %10.2f %8.2f\n", p.name, o.name, t * 1e3, t / base);
        }
    }
    std::printf("ratio: time of the allocator / time of glibc malloc (lower is faster)\n");
    return 0;
}
