// The engine allocator beside glibc malloc: small blocks made and freed in
// batches, a mixed working set, and one block made and freed at a time.
#include "engine/core/mem.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Each pattern takes an Ops and calls only through it, so the same loop is timed once with each
// allocator.
struct Ops {
    const char *name;
    void *(*alloc)(unsigned);
    void (*free)(void *);
};

// This wrapper adapts malloc to the unsigned size parameter that the alloc member expects.
void *glibc_alloc(unsigned n) { return malloc(n); }

const Ops kOurs = {"zelt::mem_alloc", zelt::mem_alloc, zelt::mem_free};
const Ops kTheirs = {"glibc malloc", glibc_alloc, free};

enum { SLOTS = 4096 };
// All patterns share these slots, and each pattern frees every slot before it returns.
void *slot[SLOTS];
std::vector<unsigned> sizes, picks;

void batches(const Ops &o)
{
    // Sizes are masked with & 63, so every request here is 0..63 bytes.
    for (int round = 0; round < 200; round++) {
        for (int i = 0; i < SLOTS; i++)
            slot[i] = o.alloc(sizes[i] & 63);
        // Blocks are freed in the reverse of the order they were made, the last one first.
        for (int i = SLOTS; i-- > 0;)
            o.free(slot[i]);
    }
}

void mixed(const Ops &o)
{
    for (int i = 0; i < SLOTS; i++)
        slot[i] = o.alloc(sizes[i]);
    // Each of the 1,000,000 picks frees one random slot and refills it with the size sizes[i %
    // SLOTS]. This keeps exactly SLOTS blocks live, and the write into the new block touches its
    // memory.
    for (size_t i = 0; i < picks.size(); i++) {
        unsigned k = picks[i];
        o.free(slot[k]);
        slot[k] = o.alloc(sizes[i % SLOTS]);
        *(char *)slot[k] = (char)i;
    }
    for (int i = 0; i < SLOTS; i++)
        o.free(slot[i]);
}

void single(const Ops &o)
{
    for (int i = 0; i < 1000000; i++) {
        // The volatile store forces the block to be touched, so the alloc/free pair cannot be
        // dropped as unused.
        void *p = o.alloc(24);
        *(volatile char *)p = 1;
        o.free(p);
    }
}

double time_of(void (*fn)(const Ops &), const Ops &o)
{
    // Only the fastest of three runs is kept.
    double best = 1e30;
    for (int rep = 0; rep < 3; rep++) {
        auto t0 = std::chrono::steady_clock::now();
        fn(o);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        best = s < best ? s : best;
    }
    return best;
}

}  // namespace

int main()
{
    // The fixed seed gives the same sizes and picks on every run, so both allocators see the same
    // sequence of requests.
    std::mt19937 rng(1);
    // Seven draws in eight (rng() % 8 nonzero) give 8..127 bytes; the eighth gives 128 + rng() %
    // 400, that is 128..527.
    for (int i = 0; i < SLOTS; i++)
        sizes.push_back(rng() % 8 ? 8 + rng() % 120 : 128 + rng() % 400);
    for (int i = 0; i < 1000000; i++)
        picks.push_back(rng() % SLOTS);
    struct Pattern {
        const char *name;
        void (*fn)(const Ops &);
    } patterns[] = {{"batches of small blocks", batches}, {"mixed working set", mixed}, {"one at a time", single}};
    printf("%-26s %12s %12s %8s\n", "pattern", "ours ms", "glibc ms", "ratio");
    for (const Pattern &p : patterns) {
        // A ratio below 1 means zelt::mem_alloc was faster than glibc.
        double ours = time_of(p.fn, kOurs), theirs = time_of(p.fn, kTheirs);
        printf("%-26s %12.1f %12.1f %8.2f\n", p.name, ours * 1e3, theirs * 1e3, ours / theirs);
    }
    return 0;
}
