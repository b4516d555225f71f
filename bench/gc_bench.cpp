// Allocation-heavy work through the plain and the automatic collector beside libgc
// and glibc malloc/free: binary trees made and dropped, and a list whose head grows
// while its tail dies.
#include "runtime/gc/gc.h"
#include "runtime/gcb/gcb.h"
#include "runtime/exc/log.h"

#include <gc/gc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

struct Ops {
    const char *name;
    void *(*alloc)(size_t);     /* a block that may hold pointers, zeroed */
    void (*free)(void *);       /* NULL: the collector reclaims */
};

void *mallocClr(size_t n) { return calloc(1, n); }

/* The plain collector collects when asked: here after every 4 MiB. */
size_t g_since;
void *gcAllocCollecting(size_t n)
{
    if ((g_since += n) > (4u << 20)) {
        gcDeGarb();
        g_since = 0;
    }
    return gcAllocComp(n);
}

const Ops kOps[] = {
    {"glibc malloc", mallocClr, free},
    {"gc (4 MiB)", gcAllocCollecting, nullptr},
    {"gca", gcaAllocComp, nullptr},
    {"libgc", gcbAllocComp, nullptr},
};

struct Node {
    Node *l, *r;
};

long sink;
Node *g_long;       /* the long-lived tree (a root) */

Node *make(const Ops &o, int depth)
{
    Node *n = (Node *)o.alloc(sizeof(Node));
    if (depth > 0) {
        n->l = make(o, depth - 1);
        n->r = make(o, depth - 1);
    }
    return n;
}

long check(const Node *n) { return n->l ? 1 + check(n->l) + check(n->r) : 1; }

void drop(const Ops &o, Node *n)
{
    if (!o.free || !n) return;
    drop(o, n->l);
    drop(o, n->r);
    o.free(n);
}

// Binary trees: a long-lived tree of depth 14 while many short-lived ones come and go.
void binaryTrees(const Ops &o)
{
    enum { MIN = 4, MAX = 14 };
    g_long = make(o, MAX);
    for (int d = MIN; d <= MAX; d += 2) {
        int iterations = 1 << (MAX - d + MIN);
        for (int i = 0; i < iterations; i++) {
            Node *t = make(o, d);
            sink += check(t);
            drop(o, t);
        }
    }
    sink += check(g_long);
    drop(o, g_long);
    g_long = nullptr;
}

struct Link {
    Link *next;
    unsigned size;
};

Link *g_head;

// A list of 20000 nodes of 24..88 bytes: each step adds one at the head and
// cuts the last one off.
void listChurn(const Ops &o)
{
    enum { LIVE = 20000, STEPS = 400000 };
    g_head = nullptr;
    unsigned seed = 5;
    Link **ring = (Link **)calloc(LIVE, sizeof(Link *));     /* where the tail is, without scanning */
    for (unsigned i = 0; i < STEPS; i++) {
        seed = seed * 1103515245u + 12345u;
        unsigned size = 24 + (seed >> 16) % 65;
        Link *n = (Link *)o.alloc(size);
        n->size = size;
        n->next = g_head;
        g_head = n;
        Link *old = ring[i % LIVE];
        ring[i % LIVE] = n;
        if (old) {
            /* the node LIVE steps older is the last: its successor in age becomes the tail */
            Link *keep = ring[(i + 1) % LIVE];
            if (keep) keep->next = nullptr;
            if (o.free) o.free(old);
        }
    }
    for (Link *p = g_head; p; p = p->next) sink += p->size;
    if (o.free)
        for (Link *p = g_head, *nx; p; p = nx) {
            nx = p->next;
            o.free(p);
        }
    g_head = nullptr;
    free(ring);
}

struct Pattern {
    const char *name;
    void (*run)(const Ops &);
};

const Pattern kPatterns[] = {
    {"binary trees (depth 4..14)", binaryTrees},
    {"list churn (20000 live)", listChurn},
};

double timeIt(const Pattern &p, const Ops &o)
{
    p.run(o);   // warm: the heaps grow once
    double best = 1e30;
    for (int rep = 0; rep < 2; rep++) {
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
    /* the collectors' informational lines stay out of the log */
    _gcSetCmd(0x20, nullptr, nullptr);
    _gcbInit();
    std::printf("%-28s %-14s %10s %8s %10s\n", "pattern", "allocator", "ms", "ratio", "heap KiB");
    for (const auto &p : kPatterns) {
        double base = 0;
        for (const auto &o : kOps) {
            double t = timeIt(p, o);
            if (&o == &kOps[0]) base = t;
            unsigned long heap = o.alloc == gcAllocCollecting ? gcHeapNBytes() / 1024
                                 : o.alloc == gcaAllocComp ? gcaHeapNBytes() / 1024
                                 : o.alloc == gcbAllocComp ? (unsigned long)GC_get_heap_size() / 1024 : 0;
            std::printf("%-28s %-14s %10.2f %8.2f %10lu\n", p.name, o.name, t * 1e3, t / base, heap);
        }
    }
    std::printf("ratio: time of the allocator / time of glibc malloc (lower is faster)\n");
    return sink == 42 ? 1 : 0;
}
