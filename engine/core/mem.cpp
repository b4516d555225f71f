/* The engine's allocator: blocks of up to 512 bytes in 8-byte size classes, carved
   from 64 KB chunks and kept on free lists of the thread that freed them, with a
   shared depot between threads; larger blocks from the C heap. Under
   AddressSanitizer every block comes from the C heap, so the checker sees each one. */
#include "engine/core/mem.h"

#include <mutex>
#include <stdint.h>
#include <stdlib.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZELT_MEM_PLAIN 1
#endif

#ifndef ZELT_MEM_PLAIN
namespace {

constexpr unsigned kGrain = 8;
constexpr unsigned kSmallMax = 512;
constexpr unsigned kClasses = kSmallMax / kGrain;
constexpr unsigned kChunkShift = 16;
constexpr unsigned kChunk = 1u << kChunkShift;

static_assert(sizeof(void *) == 4, "the chunk map covers a 32-bit address space");

struct FreeBlock {
    FreeBlock *next;
};

/* Class + 1 of every 64 KB region that is a chunk of small blocks, 0 elsewhere.
   Chunks are never given back, so an entry once set stays true. */
uint8_t chunk_class[1u << (32 - kChunkShift)];

struct Depot {
    FreeBlock *head;  // blocks handed back by threads
    char *carve;      // unused rest of the class's newest chunk
    char *carve_end;
};
Depot depot[kClasses];
std::mutex depot_lock;

/* A thread's free lists. Zero-initialised; dead once the thread's end has handed
   them to the depot (frees after that go to the depot directly). */
struct Cache {
    FreeBlock *head[kClasses];
    unsigned count[kClasses];
    bool dead;
    bool flusher;
};
thread_local Cache cache;

/* Hands the thread's lists to the depot when the thread ends. */
struct Flusher {
    Flusher() { cache.flusher = true; }
    ~Flusher();
};
thread_local Flusher flusher;

constexpr unsigned class_size(unsigned c) { return (c + 1) * kGrain; }

/* Blocks moved between a thread and the depot at once: about 4 KB, at least 8. */
constexpr unsigned batch(unsigned c) { return 4096 / class_size(c) < 8 ? 8 : 4096 / class_size(c); }

/* Up to n blocks of class c as a list, from the depot's free blocks first, then
   carved; *got says how many (fewer when memory runs out). Caller holds the lock. */
FreeBlock *depot_take(unsigned c, unsigned n, unsigned *got)
{
    Depot &d = depot[c];
    FreeBlock *head = nullptr;
    unsigned k = 0;
    while (k < n && d.head) {
        FreeBlock *b = d.head;
        d.head = b->next;
        b->next = head;
        head = b;
        k++;
    }
    const unsigned size = class_size(c);
    while (k < n) {
        if ((unsigned)(d.carve_end - d.carve) < size) {
            char *chunk = (char *)aligned_alloc(kChunk, kChunk);
            if (!chunk)
                break;
            chunk_class[(uintptr_t)chunk >> kChunkShift] = (uint8_t)(c + 1);
            d.carve = chunk;
            d.carve_end = chunk + kChunk;
        }
        FreeBlock *b = (FreeBlock *)d.carve;
        d.carve += size;
        b->next = head;
        head = b;
        k++;
    }
    *got = k;
    return head;
}

/* Puts the list head..tail of class c back into the depot. Caller holds the lock. */
void depot_put(unsigned c, FreeBlock *head, FreeBlock *tail)
{
    tail->next = depot[c].head;
    depot[c].head = head;
}

Flusher::~Flusher()
{
    std::lock_guard<std::mutex> g(depot_lock);
    for (unsigned c = 0; c < kClasses; c++) {
        FreeBlock *h = cache.head[c];
        if (!h)
            continue;
        FreeBlock *t = h;
        while (t->next)
            t = t->next;
        depot_put(c, h, t);
        cache.head[c] = nullptr;
        cache.count[c] = 0;
    }
    cache.dead = true;
}

/* The thread's list of class c is empty: takes a batch from the depot. */
void *refill(unsigned c)
{
    Cache &k = cache;
    unsigned got;
    if (k.dead) {
        std::lock_guard<std::mutex> g(depot_lock);
        return depot_take(c, 1, &got);
    }
    if (!k.flusher)
        (void)&flusher;  // first use constructs it, so the thread's end flushes
    FreeBlock *list;
    {
        std::lock_guard<std::mutex> g(depot_lock);
        list = depot_take(c, batch(c), &got);
    }
    if (!list)
        return nullptr;
    k.head[c] = list->next;
    k.count[c] = got - 1;
    return list;
}

/* The thread holds too many blocks of class c: one batch goes to the depot. */
void spill(unsigned c)
{
    Cache &k = cache;
    FreeBlock *h = k.head[c], *t = h;
    for (unsigned i = 1; i < batch(c); i++)
        t = t->next;
    k.head[c] = t->next;
    k.count[c] -= batch(c);
    std::lock_guard<std::mutex> g(depot_lock);
    depot_put(c, h, t);
}

}  // namespace
#endif

void *zelt::mem_alloc(unsigned size)
{
#ifdef ZELT_MEM_PLAIN
    return malloc(size ? size : 1);
#else
    if (size > kSmallMax)
        return malloc(size);
    unsigned c = size ? (size - 1) / kGrain : 0;
    Cache &k = cache;
    FreeBlock *b = k.head[c];
    if (b) {
        k.head[c] = b->next;
        k.count[c]--;
        return b;
    }
    return refill(c);
#endif
}

void zelt::mem_free(void *block)
{
#ifdef ZELT_MEM_PLAIN
    free(block);
#else
    if (!block)
        return;
    unsigned c = chunk_class[(uintptr_t)block >> kChunkShift];
    if (!c) {
        free(block);
        return;
    }
    c--;
    FreeBlock *b = (FreeBlock *)block;
    Cache &k = cache;
    if (k.dead) {
        std::lock_guard<std::mutex> g(depot_lock);
        depot_put(c, b, b);
        return;
    }
    b->next = k.head[c];
    k.head[c] = b;
    if (++k.count[c] > 2 * batch(c))
        spill(c);
#endif
}
