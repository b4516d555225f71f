/* Allocation patterns run through a manager's alloc, realloc and free, and a runner
   that times them for several managers in turn, beside the first one. */
#ifndef ALLOC_PATTERNS_H
#define ALLOC_PATTERNS_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

struct AllocOps {
    const char *name;
    void *(*alloc)(size_t);
    void *(*realloc)(void *, size_t);
    void (*free)(void *);
};

/* How much each pattern does. */
struct AllocScale {
    int fixedRounds, lifoRounds, growthRounds, picks;
};

class AllocPatterns {
public:
    explicit AllocPatterns(const AllocScale &s) : s_(s)
    {
        srand(7);
        for (int i = 0; i < 1 << 16; i++) sizes_.push_back(8 + (unsigned)(rand() % 2041));
        for (int i = 0; i < s.picks; i++) picks_.push_back((unsigned)rand() % SLOTS);
    }

    // Many blocks of one small size, made and released in batches.
    void smallFixed(const AllocOps &o)
    {
        for (int round = 0; round < s_.fixedRounds; round++) {
            for (int i = 0; i < SLOTS; i++) slot_[i] = o.alloc(32);
            for (int i = 0; i < SLOTS; i++) o.free(slot_[i]);
        }
    }

    // Blocks released in the opposite order, as a stack of scopes does.
    void lifo(const AllocOps &o)
    {
        for (int round = 0; round < s_.lifoRounds; round++) {
            for (int i = 0; i < SLOTS; i++) slot_[i] = o.alloc(sizes_[(i + round) % sizes_.size()] % 256 + 8);
            for (int i = SLOTS - 1; i >= 0; i--) o.free(slot_[i]);
        }
    }

    // A working set of mixed sizes where a random block is replaced at each step.
    void mixed(const AllocOps &o)
    {
        for (int i = 0; i < SLOTS; i++) slot_[i] = o.alloc(sizes_[i]);
        for (size_t i = 0; i < picks_.size(); i++) {
            unsigned k = picks_[i];
            o.free(slot_[k]);
            slot_[k] = o.alloc(sizes_[i % sizes_.size()]);
            *(char *)slot_[k] = (char)i;
        }
        for (int i = 0; i < SLOTS; i++) o.free(slot_[i]);
    }

    // Buffers grown a piece at a time, as a string builder does.
    void reallocGrowth(const AllocOps &o)
    {
        for (int round = 0; round < s_.growthRounds; round++) {
            void *b[8] = {};
            for (size_t n = 16; n <= 65536; n += n / 4 + 8)
                for (auto &p : b) {
                    p = o.realloc(p, n);
                    ((char *)p)[n - 1] = 1;
                }
            for (auto p : b) o.free(p);
        }
    }

    typedef void (AllocPatterns::*Run)(const AllocOps &);
    struct Pattern {
        const char *name;
        Run run;
    };

    /* Times each pattern for every manager and prints the ratios to the first. The
       managers take turns, round by round, so that a change of the host's load hits
       all of them; the best round of each counts. */
    void report(const Pattern *pats, int npats, const AllocOps *ops, int nops)
    {
        std::printf("%-28s %-14s %10s %8s\n", "pattern", "allocator", "ms", "ratio");
        std::vector<double> best((size_t)nops);
        for (int p = 0; p < npats; p++) {
            for (int i = 0; i < nops; i++) {
                (this->*pats[p].run)(ops[i]);   // warm: the managers take their memory once
                best[(size_t)i] = 1e30;
            }
            for (int rep = 0; rep < 3; rep++)
                for (int i = 0; i < nops; i++) {
                    auto t0 = std::chrono::steady_clock::now();
                    (this->*pats[p].run)(ops[i]);
                    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                    best[(size_t)i] = std::min(best[(size_t)i], s);
                }
            for (int i = 0; i < nops; i++)
                std::printf("%-28s %-14s %10.2f %8.2f\n", pats[p].name, ops[i].name, best[(size_t)i] * 1e3,
                            best[(size_t)i] / best[0]);
        }
        std::printf("ratio: time of the allocator / time of glibc malloc (lower is faster)\n");
    }

private:
    enum { SLOTS = 4096 };
    AllocScale s_;
    void *slot_[SLOTS];
    std::vector<unsigned> sizes_, picks_;
};

}  // namespace bench

#endif
