/*
 * Tests two collectors, reached through the GcOps tables kGc and kGca and looped over through
 * kBoth. The areas covered are size classes, segment layout, freeing, resizing, reachability, heap
 * growth, tracing, roots, areas, allocation descriptors, mark-stack overflow and dead-stack
 * clearing. Expected sizes are derived from each collector's extra bytes and from 4096-byte
 * segments of 1024 words. Reachability tests keep plain addresses only in roots, heap objects or
 * noinline helper frames and pass hidden values back, so the test's own frame holds no reference.
 * An object counts as live when markedNow answers 1 after collectClean. Tests that change the heap
 * size or other process-wide settings run in a fresh process.
 */
#include "runtime/gc/gc_test_util.h"
#include "runtime/gc/gc.h"

#include <regex>
#include <unordered_map>
#include <vector>

using namespace gctest;

namespace {

/* Roots of the reachability tests in the program's bss; volatile, since only the
   collector reads them. */
volatile uintptr_t g_slot[8];

/* Words of a request, by the collector's own rule for sizes up to 64 bytes. */
uint32_t expectWords(const GcOps &g, size_t b)
{
    // The request plus the collector's extra bytes, rounded up to whole 4-byte words; a zero-byte
    // request still takes one word.
    uint32_t w = (uint32_t)(b + g.extra + 3) / 4;
    if (!w) w = 1;
    // Above 32 bytes the count is rounded up to an even number of words: with extra 0, 33 bytes
    // give (33+3)/4 = 9 words, then 10, that is 40 bytes, as the gca row for 33 expects.
    return b > 32 ? (w + 1) & ~1u : w;
}

}  // namespace

/* ================= sizes and segments ================= */

TEST(GcAlloc, SmallRequestsTakeTheWordsOfTheirCollectorsSizeMap)
{
    // One request and the byte count its object must have, extra bytes and size-class rounding
    // included.
    struct Case {
        const GcOps *g;
        int kind;
        size_t req;
        int bytes;
    };
    static const Case kCases[] = {
        {&kGc, MEM_ATOM, 0, 4},        {&kGc, MEM_ATOM, 3, 4},       {&kGc, MEM_ATOM, 4, 8},
        {&kGc, MEM_ATOM, 8, 12},       {&kGc, MEM_COMP, 32, 36},     {&kGc, MEM_COMP, 33, 40},
        {&kGc, MEM_COMP, 40, 48},      {&kGc, MEM_COMP, 63, 64},     {&kGc, MEM_LINK, 64, 72},
        {&kGc, MEM_ATOM_NO_GC, 4, 4},  {&kGc, MEM_COMP_NO_GC, 8, 8}, {&kGc, MEM_LINK_NO_GC, 5, 8},
        {&kGca, MEM_ATOM, 0, 4},       {&kGca, MEM_ATOM, 4, 4},      {&kGca, MEM_ATOM, 5, 8},
        {&kGca, MEM_COMP, 32, 32},     {&kGca, MEM_COMP, 33, 40},    {&kGca, MEM_LINK, 64, 64},
        {&kGca, MEM_ATOM_NO_GC, 4, 4}, {&kGca, MEM_ATOM_NO_GC, 5, 8}, {&kGca, MEM_COMP_NO_GC, 9, 12},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.g->name) + " kind " + std::to_string(c.kind) + " size " + std::to_string(c.req));
        // alloc is indexed by kind, so every kind in the table must be a valid index.
        void *p = c.g->alloc[c.kind](c.req);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(c.g->nBytes(p), c.bytes);
        EXPECT_EQ(c.g->objLen(p), (uint32_t)c.bytes);
        // The object's last byte must map back to its start, so that interior addresses find their
        // object.
        EXPECT_EQ(c.g->objBase((char *)p + c.bytes - 1), p);
        // Kinds with bit 0 set are freed by hand; the reachability cases expect unreferenced NO_GC
        // objects to survive collection.
        if (c.kind & 1) c.g->free(p);
    }
    // The size map itself, checked for every byte count from 0 to 64 against expectWords.
    for (const GcOps *g : kBoth)
        for (size_t b = 0; b <= 64; b++) EXPECT_EQ(g->words(b), expectWords(*g, b)) << g->name << " " << b;
    // A null pointer has size 0, while a small integer and a stack address lie outside the heap
    // and give -1.
    EXPECT_EQ(gcNBytes(nullptr), 0);
    EXPECT_EQ(gcNBytes((void *)100), -1);
    EXPECT_EQ(gcaNBytes((void *)100), -1);
    int local;
    EXPECT_EQ(gcNBytes(&local), -1);
}

// Up to 2048 bytes (2047 when the collector adds extra bytes) a size class takes at most 512
// words, so at least two objects share a segment; beyond that a request simply gets its own
// rounded length.
TEST(GcAlloc, LargerSizesTakeRunsThatFillASegmentWithLittleWaste)
{
    for (const GcOps *g : kBoth) {
        SCOPED_TRACE(g->name);
        uint32_t prev = 0, limit = g->extra ? 2047 : 2048;
        for (uint32_t b = 1; b <= limit; b++) {
            uint32_t w = g->words(b);
            // The class must hold the request with its extra bytes, and classes never shrink as
            // the request grows.
            ASSERT_GE(w * 4, b + g->extra) << b;
            ASSERT_LE(w, 512u) << b;
            ASSERT_GE(w, prev) << b;
            if (b > 64) {
                // The word count must be a fixed point of 1024/(1024/w), so the objects fill the
                // segment's 1024 words with no room for one more: an own size of 100 words gives
                // 10 objects, and the widest size that still gives 10 is 102 words.
                ASSERT_EQ(w, 1024 / (1024 / w)) << b;
                /* as many objects a segment as for a size an eighth larger than needed */
                uint32_t own = (b + g->extra + 3) / 4;
                // Waste bound: the segment holds at least as many objects as a size one eighth
                // larger would give; for own = 100, 1024/113 = 9, while 102-word objects give 10.
                ASSERT_GE(1024 / w, 1024 / (own + own / 8 + 1)) << b;
            }
            prev = w;
        }
        // A large request is just its byte count plus extra, rounded up to words.
        EXPECT_EQ(g->words(5000), (5000 + g->extra + 3) / 4);
    }
}

// Every object of a segment has the same size and kind, and forAll visits them in order from the
// segment start.
TEST(GcAlloc, ASegmentIsCutIntoAsManyObjectsOfOneSizeAsFit)
{
    static const size_t kSizes[] = {1, 12, 100, 400, 1300, 2000};
    static const int kKinds[] = {MEM_ATOM, MEM_COMP, MEM_LINK, MEM_COMP_NO_GC};
    for (const GcOps *g : kBoth)
        for (size_t req : kSizes)
            for (int kind : kKinds) {
                SCOPED_TRACE(std::string(g->name) + " " + std::to_string(req) + " kind " + std::to_string(kind));
                void *p = g->alloc[kind](req);
                ASSERT_NE(p, nullptr);
                uint32_t w = (uint32_t)g->nBytes(p) / 4;
                // Segments are 4096-byte aligned, so masking the low 12 bits finds the segment of
                // any address in it.
                uintptr_t seg = (uintptr_t)p & ~(uintptr_t)4095;
                // Objects start at whole multiples of their size from the segment start.
                EXPECT_EQ(((uintptr_t)p - seg) % (w * 4), 0u);
                struct Seen {
                    uint32_t n, w, kind;
                    uintptr_t next;
                    bool ok;
                } seen = {0, w, (uint32_t)kind, seg, true};
                // forAll calls the callback for each object with its kind and word count and hands
                // the trailing arguments over as a va_list, from which the Seen record is read
                // back; returning 0 continues the walk.
                g->forAll((void *)seg, [](void *o, int k, int, uint32_t words, va_list ap) {
                    Seen *s = va_arg(ap, Seen *);
                    // Each object must start where the previous one ended and carry the expected
                    // size and kind; ok stays false after the first mismatch.
                    s->ok = s->ok && (uintptr_t)o == s->next && words == s->w && (uint32_t)k == s->kind;
                    s->next += words * 4;
                    s->n++;
                    return 0;
                }, &seen);
                EXPECT_TRUE(seen.ok);
                // The segment is cut into 1024 / w objects: for w = 25, forty of them.
                EXPECT_EQ(seen.n, 1024 / w);
                if (kind & 1) g->free(p);
            }
}

// Requests beyond the size map take whole 4096-aligned segments: 5000 bytes take two, 9000 take
// three.
TEST(GcAlloc, LargeObjectsTakeGroupsOfWholeSegments)
{
    for (const GcOps *g : kBoth) {
        SCOPED_TRACE(g->name);
        char *p = (char *)g->alloc[MEM_COMP](5000);
        char *q = (char *)g->alloc[MEM_ATOM](9000);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(q, nullptr);
        // The object's length is the request plus extra rounded up to words, not its two whole
        // segments.
        uint32_t len = (5000 + g->extra + 3) / 4 * 4;
        EXPECT_EQ((uintptr_t)p % 4096, 0u);
        EXPECT_EQ(g->nBytes(p), (int)len);
        // An address in the second segment still finds the object's start, while the first byte
        // past its length finds nothing.
        EXPECT_EQ(g->objBase(p + 4096 + 100), p);
        EXPECT_EQ(g->objBase(p + len - 1), p);
        EXPECT_EQ(g->objBase(p + len), nullptr);
        // The 5000-byte group spans 8192 bytes and the 9000-byte one 12288, so their ranges must
        // not intersect.
        EXPECT_TRUE(q >= p + 8192 || q + 12288 <= p) << "groups overlap";
        for (int i = 0; i < 5000; i++) EXPECT_EQ(p[i], 0) << "COMP not zeroed at " << i;
        int n = 0;
        // A large object is a walk of its own: one visit, whose answer 0 lets the walk end
        // normally with 0.
        EXPECT_EQ(g->forAll(p, [](void *, int, int, uint32_t words, va_list ap) {
            ++*va_arg(ap, int *);
            return words > 512 ? 0 : 1;
        }, &n), 0);
        EXPECT_EQ(n, 1);
        /* the walk ends at the first non-zero answer, which it returns */
        char *small = (char *)g->alloc[MEM_ATOM](8);
        n = 0;
        // Over a segment of small objects the third visit answers 7, so the walk stops there and
        // forAll returns that 7.
        EXPECT_EQ(g->forAll(small, [](void *, int, int, uint32_t, va_list ap) {
            int *seen = va_arg(ap, int *);
            return ++*seen == 3 ? 7 : 0;
        }, &n), 7);
        EXPECT_EQ(n, 3);
        // An address outside the heap yields no visit, so the null callback is never called and
        // the walk answers 0.
        EXPECT_EQ(g->forAll((void *)4096, nullptr), 0);
    }
}

// kind() takes a request and a kind word; MEM_KIND_CLR asks for zeroed memory, and kind words it
// does not know give null.
TEST(GcAlloc, AllocKindZeroesOnRequestAndRefusesUnknownKinds)
{
    for (const GcOps *g : kBoth) {
        SCOPED_TRACE(g->name);
        /* dirty a free object of the size, then take it again */
        for (int round = 0; round < 2; round++) {
            // Round 0 takes a NO_GC object, fills it with 0x5A and frees it; round 1 asks for an
            // ATOM of the same size with the clear flag, which must come back zeroed although ATOM
            // objects otherwise come back as left.
            char *p = (char *)g->kind(60, round ? MEM_ATOM | MEM_KIND_CLR : MEM_ATOM_NO_GC | MEM_KIND_CLR);
            ASSERT_NE(p, nullptr);
            for (int i = 0; i < 60; i++) ASSERT_EQ(p[i], 0) << i;
            memset(p, 0x5A, 60);
            if (!round) g->free(p);
        }
        // Kind 6 and a word with bits beyond the known flags are refused.
        EXPECT_EQ(g->kind(16, 6), nullptr);
        EXPECT_EQ(g->kind(16, 0x1FF), nullptr);
        // 0x10000 times 0x10001 does not fit in 32 bits, and the product must not wrap into a
        // small allocation.
        EXPECT_EQ(g->cAlloc(0x10000, 0x10001), nullptr);
        char *c = (char *)g->cAlloc(7, 9);
        ASSERT_NE(c, nullptr);
        // 7 times 9 is 63 bytes, so the object holds at least that much.
        EXPECT_GE(g->nBytes(c), 63);
    }
}

/* ================= freeing and resizing ================= */

namespace {

// Allocates with a kind word, fills the bytes with 0x6B and hands back only the hidden address;
// noinline keeps the plain pointer in this frame alone.
__attribute__((noinline)) uintptr_t allocFilled(const GcOps &g, int kind, size_t n)
{
    char *p = (char *)g.kind(n, kind);
    if (p) memset(p, 0x6B, n);
    return hide(p);
}

}  // namespace

// Freeing puts the object first in line for its size, so the next request of that size and kind
// returns the same address.
TEST(GcFree, AFreedObjectIsTheNextOfItsSizeAndComesBackZeroed)
{
    for (const GcOps *g : kBoth)
        for (int kind : {MEM_ATOM, MEM_COMP, MEM_COMP_NO_GC, MEM_LINK_NO_GC}) {
            SCOPED_TRACE(std::string(g->name) + " kind " + std::to_string(kind));
            uintptr_t h = allocFilled(*g, kind, 44);
            uint32_t used = g->used();
            g->free(unhide(h));
            // free must lower the count of bytes in use.
            EXPECT_LT(g->used(), used);
            char *q = (char *)g->alloc[kind](44);
            // The freed address is handed out again by the very next allocation of that size and
            // kind.
            EXPECT_EQ(q, unhide(h));
            int zeroed = 1;
            for (int i = 0; i < g->nBytes(q); i++) zeroed &= q[i] == 0;
            // The 0x6B filling left by allocFilled must be gone for kinds not below MEM_COMP and
            // still present for the ATOM kind.
            EXPECT_EQ(zeroed, kind >= MEM_COMP) << "COMP kinds come zeroed, ATOM kinds as left";
            if (kind & 1) g->free(q);
        }
    for (const GcOps *g : kBoth) {
        // free ignores null, non-heap and stack addresses and leaves the memory they point at
        // untouched.
        g->free(nullptr);
        g->free((void *)100);
        int local = 0;
        g->free(&local);
        EXPECT_EQ(local, 0);
    }
}

// After free, a large object's segments no longer belong to it: length 0, no base and size -1 for
// addresses in them.
TEST(GcFree, AFreedLargeObjectGivesBackItsSegments)
{
    for (const GcOps *g : kBoth) {
        SCOPED_TRACE(g->name);
        uintptr_t h = allocFilled(*g, MEM_COMP, 20000);
        char *p = (char *)unhide(h);
        g->free(p);
        EXPECT_EQ(g->objLen(p), 0u);
        EXPECT_EQ(g->objBase(p + 5000), nullptr);
        EXPECT_EQ(g->nBytes(p), -1);
    }
}

// reAlloc keeps the address when the new size fits the object's whole length and is at least half
// of it; for gc, 40 bytes take 48, so 24 and 47 keep it while 16 and 48 move it, and 5000 bytes
// take 8192, so 8191 keeps it while 4000 falls under half.
TEST(GcReAlloc, KeepsTheObjectWhileTheNewSizeFitsAndIsAtLeastHalf)
{
    struct Case {
        const GcOps *g;
        size_t from, to;
        bool same;
    };
    static const Case kCases[] = {
        {&kGc, 40, 24, true},     {&kGc, 40, 16, false},    {&kGc, 40, 47, true},      {&kGc, 40, 48, false},
        {&kGc, 5000, 6000, true}, {&kGc, 5000, 8191, true}, {&kGc, 5000, 8192, false}, {&kGc, 5000, 4000, false},
        {&kGca, 40, 40, true},    {&kGca, 40, 41, false},   {&kGca, 40, 20, true},     {&kGca, 40, 19, false},
        {&kGca, 5000, 8192, true}, {&kGca, 5000, 8193, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.g->name) + " " + std::to_string(c.from) + " -> " + std::to_string(c.to));
        unsigned char *p = (unsigned char *)c.g->alloc[MEM_COMP](c.from);
        ASSERT_NE(p, nullptr);
        // A byte pattern of i*7+1 lets a moved copy be checked byte by byte.
        for (size_t i = 0; i < c.from; i++) p[i] = (unsigned char)(i * 7 + 1);
        unsigned char *q = (unsigned char *)c.g->reAlloc(p, c.to);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q == p, c.same);
        size_t keep = c.from < c.to ? c.from : c.to;
        for (size_t i = 0; i < keep; i++) ASSERT_EQ(q[i], (unsigned char)(i * 7 + 1)) << i;
        // Bytes past the kept prefix, up to the object's full size, must read 0, whether the
        // object moved or shrank in place.
        for (size_t i = keep; i < (size_t)c.g->nBytes(q); i++) ASSERT_EQ(q[i], 0) << "not zero at " << i;
    }
    for (const GcOps *g : kBoth) {
        // A null old pointer makes reAlloc a COMP allocation of that size.
        void *p = g->reAlloc(nullptr, 30);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(g->nBytes(p), g->nBytes(g->alloc[MEM_COMP](30)));
        int local;
        // A stack address is not an object, so reAlloc refuses it with null.
        EXPECT_EQ(g->reAlloc(&local, 10), nullptr);
    }
}

/* ================= reachability ================= */

namespace {

// Where the reference to the target is kept: nowhere, in a root slot, or in a 16-byte object of
// one of the kinds.
enum Holder { H_NONE, H_ROOT, H_ATOM, H_COMP, H_LINK, H_COMP_NO_GC, H_LINK_NO_GC, H_ATOM_NO_GC };
// How the reference is written: the address, an address halfway in, the address with bit 31 set,
// or the first byte past the object.
enum Enc { E_PLAIN, E_INTERIOR, E_TAGGED, E_PAST_END };

// Hidden addresses of the holder (0 when there is none) and of the target.
struct Made {
    uintptr_t holder, target;
};

/* The target and what references it; only hidden addresses come back. */
__attribute__((noinline)) Made makeRef(const GcOps &g, Holder holder, Enc enc, int targetKind, size_t size)
{
    // Each word of the target gets 0x100 + i, so targetIntact can tell whether it was reused or
    // overwritten.
    uint32_t *t = (uint32_t *)g.alloc[targetKind](size);
    for (size_t i = 0; i < size / 4; i++) t[i] = 0x100 + (uint32_t)i;
    uintptr_t ref = (uintptr_t)t;
    // Halfway in, rounded down to a word: 64 bytes give an offset of 32.
    if (enc == E_INTERIOR) ref += size / 2 & ~(size_t)3;
    if (enc == E_TAGGED) ref |= 0x80000000u;
    if (enc == E_PAST_END) ref += size;
    Made m = {0, hide(t)};
    if (holder == H_ROOT) {
        g_slot[0] = ref;
    } else if (holder != H_NONE) {
        // Indexed by Holder; the two leading zeros stand for H_NONE and H_ROOT, which take no
        // holder object.
        static const int kHolderKind[] = {0, 0, MEM_ATOM, MEM_COMP, MEM_LINK, MEM_COMP_NO_GC, MEM_LINK_NO_GC,
                                          MEM_ATOM_NO_GC};
        uintptr_t *h = (uintptr_t *)g.alloc[kHolderKind[holder]](16);
        // The reference goes into the holder's second word.
        h[1] = ref;
        m.holder = hide(h);
        /* collectable holders hang from a root; uncollectable ones from nothing */
        if (holder <= H_LINK) g_slot[0] = (uintptr_t)h;
    }
    return m;
}

/* The checks keep addresses in frames of their own, below the test's. */
__attribute__((noinline)) bool liveAfter(const GcOps &g, uintptr_t hidden)
{
    // Live means markedNow reports exactly 1 for the plain address.
    return markedNow(g, (uintptr_t)unhide(hidden)) == 1;
}

__attribute__((noinline)) void release(const GcOps &g, uintptr_t hidden)
{
    // 0 means nothing to free, so callers pass it for collectable objects.
    if (hidden) g.free(unhide(hidden));
}

__attribute__((noinline)) void rootAt(uintptr_t hidden, uint32_t offset)
{
    // Roots the object through slot 0 at a byte offset, to test references into its middle.
    g_slot[0] = (uintptr_t)unhide(hidden) + offset;
}

__attribute__((noinline)) bool targetIntact(uintptr_t hidden, size_t size)
{
    const uint32_t *t = (const uint32_t *)unhide(hidden);
    // Fails at the first word that lost its 0x100 + i value.
    for (size_t i = 0; i < size / 4; i++)
        if (t[i] != 0x100 + i) return false;
    return true;
}

}  // namespace

// For each case and collector the target must be live exactly when liveGc or liveGca says so,
// after one collection and again after a second.
TEST(GcMark, ObjectsLiveExactlyWhileSomethingTheCollectorScansReferencesThem)
{
    // The roots object is kept for the whole test and is given the g_slot array.
    ScriptedRoots roots(g_slot, sizeof g_slot);
    onCleanStack([&] {
        struct Case {
            const char *what;
            Holder holder;
            Enc enc;
            int kind;
            size_t size;
            int liveGc, liveGca;
        };
        static const Case kCases[] = {
            {"plain pointer from a root", H_ROOT, E_PLAIN, MEM_COMP, 64, 1, 1},
            {"interior pointer from a root", H_ROOT, E_INTERIOR, MEM_COMP, 64, 1, 1},
            {"bit-31 tagged pointer from a root", H_ROOT, E_TAGGED, MEM_COMP, 64, 1, 1},
            {"tagged interior pointer into a large object", H_ROOT, E_TAGGED, MEM_ATOM, 9000, 1, 1},
            {"interior pointer into a large object's second segment", H_ROOT, E_INTERIOR, MEM_COMP, 9000, 1, 1},
            {"pointer just past the object", H_ROOT, E_PAST_END, MEM_COMP, 24, 1, 0},
            {"nothing", H_NONE, E_PLAIN, MEM_COMP, 64, 0, 0},
            {"nothing, large", H_NONE, E_PLAIN, MEM_ATOM, 20000, 0, 0},
            {"pointer inside a reachable ATOM", H_ATOM, E_PLAIN, MEM_COMP, 64, 0, 0},
            {"pointer inside a reachable COMP", H_COMP, E_PLAIN, MEM_COMP, 64, 1, 1},
            {"tagged pointer inside a reachable LINK", H_LINK, E_TAGGED, MEM_ATOM, 64, 1, 1},
            {"interior pointer inside a reachable COMP", H_COMP, E_INTERIOR, MEM_LINK, 200, 1, 1},
            {"pointer inside an unreferenced COMP_NO_GC", H_COMP_NO_GC, E_PLAIN, MEM_COMP, 64, 1, 1},
            {"pointer inside an unreferenced LINK_NO_GC", H_LINK_NO_GC, E_PLAIN, MEM_COMP, 64, 1, 1},
            {"pointer inside an unreferenced ATOM_NO_GC", H_ATOM_NO_GC, E_PLAIN, MEM_COMP, 64, 0, 0},
            {"unreferenced COMP_NO_GC", H_NONE, E_PLAIN, MEM_COMP_NO_GC, 64, 1, 1},
            {"unreferenced ATOM_NO_GC", H_NONE, E_PLAIN, MEM_ATOM_NO_GC, 64, 1, 1},
        };
        for (const GcOps *g : kBoth)
            for (const auto &c : kCases) {
                SCOPED_TRACE(std::string(g->name) + ": " + c.what);
                Made m = makeRef(*g, c.holder, c.enc, c.kind, c.size);
                // The two collectors differ only on a pointer just past the end, which gc counts
                // and gca does not.
                bool live = g == &kGc ? c.liveGc : c.liveGca;
                /* and it stays so over a second collection */
                for (int round = 0; round < 2; round++) {
                    collectClean(*g);
                    EXPECT_EQ(liveAfter(*g, m.target), live);
                    if (live) {
                        EXPECT_TRUE(targetIntact(m.target, c.size));
                    }
                }
                // Clearing slot 0 drops the case's root before the next case; uncollectable
                // holders and targets are then freed by hand, since the cases expect collection to
                // keep them.
                g_slot[0] = 0;
                release(*g, c.holder >= H_COMP_NO_GC ? m.holder : 0);
                release(*g, c.kind & 1 ? m.target : 0);
            }
    });
}

// With MEM_KIND_LARGE a 20000-byte object stays only for references near its start: a root 9000
// bytes in keeps the plain object but not the flagged one.
TEST(GcMark, ALargeObjectMarkedForReferencesNearItsStartIgnoresPointersFurtherIn)
{
    onCleanStack([&] {
        for (const GcOps *g : kBoth)
            for (int near : {0, (int)MEM_KIND_LARGE}) {
                SCOPED_TRACE(std::string(g->name) + (near ? " near start" : " anywhere"));
                uintptr_t h = allocFilled(*g, MEM_COMP | near, 20000);
                rootAt(h, 9000);
                collectClean(*g);
                EXPECT_EQ(liveAfter(*g, h), !near);
                if (!near) {
                    // A reference 100 bytes in keeps the plain object too.
                    rootAt(h, 100);
                    collectClean(*g);
                    EXPECT_TRUE(liveAfter(*g, h));
                }
                g_slot[0] = 0;
            }
    });
}

/* ================= a random object graph ================= */

namespace {

// SLOTS root slots, LINKS link words per object, and HDR header words (id and kind) before the
// links.
enum { SLOTS = 48, LINKS = 4, HDR = 2 };

volatile uint32_t g_roots[SLOTS];   /* the graph's roots: the program's bss */

// A reference in the model: a target index into objs, or -1 for none, and its Enc.
struct Ref {
    int target = -1;
    int enc = E_PLAIN;
};

// One allocated object: address, byte length, kind, whether it was freed or found to be garbage,
// and the links the model holds for it.
struct Obj {
    uintptr_t addr;
    uint32_t bytes;
    int kind;
    bool dead;
    Ref links[LINKS];
};

/* The model of the graph; it lives in the C heap, which the collector does not scan. */
struct World {
    const GcOps *g;
    std::vector<Obj> objs;
    Ref roots[SLOTS];
    // Address to index for objects not yet dead, to recognise an address the collector hands out
    // again.
    std::unordered_map<uintptr_t, int> byAddr;
    // xorshift state, which must not be zero or it stays zero.
    uint64_t rng;
    std::vector<int> reach;             /* reachable objects, when not dirty */
    std::vector<uint32_t> stamp;        /* == epoch: reached by the last walk */
    // Raised before each walk, so the stamp 0 given to new objects never counts as reached.
    uint32_t epoch = 0;
    std::vector<int> todo;              /* scratch of the walk, kept to spare the C heap */
    bool dirty = true;
    // Totals checked at the end: successful allocations, explicit frees, reused addresses, and
    // objects verified live or dead.
    int allocs = 0, frees = 0, reused = 0, checkedLive = 0, checkedDead = 0;
    // Empty while all checks pass; only the first failure is kept.
    std::string failure;

    // xorshift with shifts 13, 7 and 17, then the bits from 16 up reduced modulo n; n must not be
    // 0.
    uint32_t next(uint32_t n)
    {
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        return (uint32_t)(rng >> 16) % n;
    }
};

// The 32-bit word stored for a reference: 0 for none, else the target address, 4 bytes in for
// E_INTERIOR or with bit 31 set for E_TAGGED; callers draw the encoding with next(3), so
// E_PAST_END never occurs.
uint32_t encode(const World &w, Ref r)
{
    if (r.target < 0) return 0;
    uint32_t a = (uint32_t)w.objs[r.target].addr;
    switch (r.enc) {
    case E_INTERIOR: return a + 4;
    case E_TAGGED: return a | 0x80000000u;
    default: return a;
    }
}

/* Small values only: no payload word may look like a heap address. */
uint32_t payload(int id, uint32_t k) { return ((uint32_t)id * 13 + k) & 0xFFF; }

// Recomputes the reachable set only after a root or link changed: a depth-first walk from the
// roots over the model's links that stamps each object once with the epoch, so cycles end.
void reachability(World &w)
{
    if (!w.dirty) return;
    w.epoch++;
    // New objects get stamp 0; older stamps stay and are outdated by the new epoch.
    w.stamp.resize(w.objs.size(), 0);
    w.reach.clear();
    w.todo.clear();
    auto visit = [&](int t) {
        if (t >= 0 && w.stamp[t] != w.epoch) {
            w.stamp[t] = w.epoch;
            w.todo.push_back(t);
        }
    };
    for (auto &r : w.roots) visit(r.target);
    while (!w.todo.empty()) {
        int i = w.todo.back();
        w.todo.pop_back();
        w.reach.push_back(i);
        for (auto &r : w.objs[i].links) visit(r.target);
    }
    w.dirty = false;
}

bool reachable(World &w, int i)
{
    reachability(w);
    // The size check covers indices the stamps do not reach.
    return (size_t)i < w.stamp.size() && w.stamp[i] == w.epoch;
}

/* References to t from the roots and the reachable objects. */
int incoming(World &w, int t)
{
    // Links of unreachable objects are not counted, so a count of 1 where a root holds t means
    // that root is the only path to it.
    reachability(w);
    int n = 0;
    for (auto &r : w.roots) n += r.target == t;
    for (int i : w.reach)
        for (auto &r : w.objs[i].links) n += r.target == t;
    return n;
}

int pickHolder(World &w)
{
    reachability(w);
    // Up to eight random picks among reachable objects; ATOM objects are skipped since they hold
    // no links, and -1 comes back when every pick fails or nothing is reachable.
    for (int tries = 0; tries < 8 && !w.reach.empty(); tries++) {
        int i = w.reach[w.next((uint32_t)w.reach.size())];
        if (w.objs[i].kind != MEM_ATOM) return i;
    }
    return -1;
}

void setLink(World &w, int holder, int k, Ref r)
{
    Obj &o = w.objs[holder];
    // The model and the object's own link word change together, so the collector sees the graph
    // the model describes.
    o.links[k] = r;
    ((uint32_t *)o.addr)[HDR + k] = encode(w, r);
    w.dirty = true;
}

void setRoot(World &w, int slot, Ref r)
{
    w.roots[slot] = r;
    // The bss root slot gets the same encoded word as the model.
    g_roots[slot] = encode(w, r);
    w.dirty = true;
}

bool contentOk(const World &w, int i)
{
    const Obj &o = w.objs[i];
    const uint32_t *p = (const uint32_t *)o.addr;
    // Header: the id masked to 12 bits, then the kind.
    if (p[0] != ((uint32_t)i & 0xFFF) || p[1] != (uint32_t)o.kind) return false;
    uint32_t first = HDR;
    // Only non-ATOM objects carry link words; in an ATOM those words hold payload like the rest.
    if (o.kind != MEM_ATOM) {
        for (int k = 0; k < LINKS; k++)
            if (p[HDR + k] != encode(w, o.links[k])) return false;
        first = HDR + LINKS;
    }
    for (uint32_t k = first; k < o.bytes / 4; k++)
        if (p[k] != payload(i, k)) return false;
    return true;
}

int freeLink(World &w, int holder)
{
    // From a random start, the first empty link; when all are taken, the random one, whose old
    // reference is overwritten.
    int k = (int)w.next(LINKS);
    for (int i = 0; i < LINKS; i++)
        if (w.objs[holder].links[(k + i) % LINKS].target < 0) return (k + i) % LINKS;
    return k;
}

int freeRoot(World &w)
{
    // The same search over the root slots.
    int k = (int)w.next(SLOTS);
    for (int i = 0; i < SLOTS; i++)
        if (w.roots[(k + i) % SLOTS].target < 0) return (k + i) % SLOTS;
    return k;
}

__attribute__((noinline)) void allocOne(World &w)
{
    // COMP three times in five, LINK and ATOM once each.
    static const int kKinds[] = {MEM_COMP, MEM_COMP, MEM_COMP, MEM_LINK, MEM_ATOM};
    int kind = kKinds[w.next(5)];
    // Nine objects in ten get 0 to 59 more words; the rest get 600 to 1999, over 2400 bytes, which
    // is past the size map and takes whole segments.
    uint32_t words = HDR + LINKS + (w.next(10) ? w.next(60) : 600 + w.next(1400));
    uint32_t *p = (uint32_t *)w.g->alloc[kind](words * 4);
    if (!p) {
        w.failure = "allocation failed";
        return;
    }
    w.allocs++;
    // An address still in byAddr belongs to an object the model has not retired; the collector may
    // give it out only if that object was unreachable.
    auto old = w.byAddr.find((uintptr_t)p);
    if (old != w.byAddr.end()) {
        /* the collector gave this address back: its object had to be garbage */
        int o = old->second;
        if (reachable(w, o) && w.failure.empty()) w.failure = "a reachable object's memory was handed out again";
        w.objs[o].dead = true;
        w.reused++;
    }
    int id = (int)w.objs.size();
    Obj o = {(uintptr_t)p, words * 4, kind, false, {}};
    w.objs.push_back(o);
    w.byAddr[(uintptr_t)p] = id;
    p[0] = (uint32_t)id & 0xFFF;
    p[1] = (uint32_t)kind;
    // Link words start as 0 in objects that hold links; every other word gets the payload, which
    // contentOk checks later.
    for (uint32_t k = HDR; k < words; k++) p[k] = kind == MEM_ATOM || k >= HDR + LINKS ? payload(id, k) : 0;
    // Three new objects in four hang from a reachable holder, the rest from a root slot; the
    // encoding is plain, interior or tagged.
    int holder = w.next(4) ? pickHolder(w) : -1;
    Ref r;
    r.target = id;
    r.enc = (int)w.next(3);
    /* mostly into a free place, so the graph grows */
    if (holder >= 0) setLink(w, holder, freeLink(w, holder), r);
    else setRoot(w, freeRoot(w), r);
}

__attribute__((noinline)) void mutateOne(World &w)
{
    // 40% relink, 20% drop a reference, 12% detach and free, 28% check a reachable object's
    // content.
    uint32_t op = w.next(100);
    if (op < 40) {
        /* relink: a reachable holder now references a reachable object */
        int h = pickHolder(w);
        if (h < 0 || w.reach.empty()) return;
        Ref r;
        r.target = w.reach[w.next((uint32_t)w.reach.size())];
        r.enc = (int)w.next(3);
        setLink(w, h, (int)w.next(LINKS), r);
    } else if (op < 60) {
        /* drop a root or a link */
        if (w.next(2)) {
            setRoot(w, (int)w.next(SLOTS), Ref());
        } else {
            int h = pickHolder(w);
            if (h >= 0) setLink(w, h, (int)w.next(LINKS), Ref());
        }
    } else if (op < 72) {
        /* detach a root's object; free it when nothing else references it */
        int slot = (int)w.next(SLOTS);
        int t = w.roots[slot].target;
        if (t < 0) return;
        // Counted before the root is cleared: 1 means this root is the only reference from
        // anything reachable.
        bool alone = incoming(w, t) == 1;
        setRoot(w, slot, Ref());
        if (alone) {
            // Freed by hand and taken out of byAddr, so a later allocation may return the address
            // without it counting as reuse.
            w.g->free((void *)w.objs[t].addr);
            w.objs[t].dead = true;
            w.byAddr.erase(w.objs[t].addr);
            w.frees++;
        }
    } else {
        reachability(w);
        if (!w.reach.empty()) {
            int i = w.reach[w.next((uint32_t)w.reach.size())];
            // Only the first failure is recorded.
            if (!contentOk(w, i) && w.failure.empty()) w.failure = "object " + std::to_string(i) + " changed";
        }
    }
}

/* After a collection: everything reachable marked and intact, the rest not marked. */
__attribute__((noinline)) void verify(World &w)
{
    // Stops at the first failure; dead objects are skipped since their memory may belong to
    // another object by now.
    for (size_t i = 0; i < w.objs.size() && w.failure.empty(); i++) {
        Obj &o = w.objs[i];
        if (o.dead) continue;
        int m = markedNow(*w.g, o.addr);
        if (reachable(w, (int)i)) {
            if (m != 1) w.failure = "reachable object " + std::to_string(i) + " not marked";
            else if (!contentOk(w, (int)i)) w.failure = "reachable object " + std::to_string(i) + " changed";
            w.checkedLive++;
        } else {
            if (m == 1) w.failure = "unreachable object " + std::to_string(i) + " kept";
            // An unreachable object is garbage from now on: it leaves byAddr so its memory may be
            // handed out again.
            o.dead = true;
            w.byAddr.erase(o.addr);
            w.checkedDead++;
        }
    }
}

}  // namespace

// The model drives 12000 allocations with one mutation each and a collection every 1500, checking
// marks and contents against the model after each collection.
TEST(GcMark, RandomGraphKeepsEveryReachableObjectAndReclaimsTheRest)
{
    ScriptedRoots roots(g_roots, sizeof g_roots);
    onCleanStack([&] {
        for (const GcOps *g : kBoth) {
            SCOPED_TRACE(g->name);
            // World is allocated with new, in the C heap, so its copies of addresses do not count
            // as references.
            World *w = new World();
            w->g = g;
            // The seed mixes in the ops table's address, so each collector gets its own sequence.
            w->rng = 0x9E3779B97F4A7C15ull ^ (uintptr_t)g;
            int collections = 0;
            while (w->allocs < 12000 && w->failure.empty()) {
                allocOne(*w);
                mutateOne(*w);
                if (w->allocs % 1500 == 0) {
                    collectClean(*g);
                    verify(*w);
                    collections++;
                }
            }
            EXPECT_EQ(w->failure, "");
            // 12000 / 1500 gives exactly 8 collections when no allocation fails.
            EXPECT_GE(collections, 8);
            EXPECT_GT(w->checkedDead, 2000);
            EXPECT_GT(w->checkedLive, 1000);
            EXPECT_GT(w->frees, 100);
            // Clearing the roots releases the graph before the next collector runs.
            for (int i = 0; i < SLOTS; i++) g_roots[i] = 0;
            delete w;
        }
    });
}

/* ================= heap growth ================= */

namespace {

// Eight upper-case hex digits, as the trace lines print addresses.
std::string hex8(uintptr_t v)
{
    char b[16];
    snprintf(b, sizeof b, "%08lX", (unsigned long)v);
    return b;
}

size_t countOf(const std::string &text, const std::string &part)
{
    size_t n = 0;
    // Searches again from one past each hit, so overlapping occurrences count too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

/* Bytes of a large request that takes exactly segs segments. */
size_t segsRequest(const GcOps &g, uint32_t segs) { return segs * 4096u - g.extra - 3; }

}  // namespace

// Built on GcLogTest, whose logText and clearLog the tests use to read and reset the log.
class GcHeap : public GcLogTest {};

// A request that does not fit adds its own segments plus one for each 16 KiB of heap; with a
// maximum set, growth stops and the allocation returns null.
TEST_F(GcHeap, GrowsByThePlannedSectionAndFailsPastItsMaximum)
{
    otest::inFreshProcess([&] {
        for (const GcOps *g : kBoth) {
            SCOPED_TRACE(g->name);
            std::string nm = g->name;
            g->words(1);    /* prepares: one section of 16 segments */
            // 16 segments of 4096 bytes, 64 KiB.
            EXPECT_EQ(g->heap(), 16u * 4096);
            memPrStSet(0x08);
            /* 20 segments do not fit: 20 + heap / 16 KiB planned */
            ASSERT_NE(g->alloc[MEM_COMP](segsRequest(*g, 20)), nullptr);
            memPrStClr(0x08);
            // 20 segments plus 65536 / 16384 = 4 give 24 added and 40 in all, which the log shows
            // as 96 K added and 160 K used.
            EXPECT_EQ(g->heap(), (16u + 24) * 4096);
            EXPECT_TRUE(std::regex_search(logText(), std::regex(nm + "HeapExpand\t: [0-9a-f]{8} incr heap by    96 K, "
                                                                       "used   160 K, total [ 0-9]{5} K\n")));
            /* past 512 segments: the need and a slop, at least 512 */
            ASSERT_EQ((nm == "gc" ? gcHeapExpand : gcaHeapExpand)(9u << 20), 0);
            // Heap size before the large request, to measure its growth.
            uint32_t before = g->heap();
            ASSERT_NE(g->alloc[MEM_ATOM](segsRequest(*g, 3072)), nullptr);
            // 3072 segments requested; the heap must grow by those and 32 more.
            EXPECT_EQ(g->heap() - before, (3072u + 32) * 4096);
            /* the maximum holds growth back */
            EXPECT_EQ(g->setMax(g->heap()), g->heap());
            // With the maximum at the current heap, a 4000-segment request cannot be met: null,
            // and one "No memory" line in the log.
            EXPECT_EQ(g->alloc[MEM_COMP](segsRequest(*g, 4000)), nullptr);
            EXPECT_EQ(countOf(logText(), nm + "GcOrExpand\t: No memory. Returning NULL!\n"), 1u);
            // After setMax(0) the test expects the same request to succeed and the log to report
            // memory available again.
            g->setMax(0);
            EXPECT_NE(g->alloc[MEM_COMP](segsRequest(*g, 4000)), nullptr);
            EXPECT_EQ(countOf(logText(), nm + "GcOrExpand\t: Memory available again ...\n"), 1u);
        }
    });
}

// With print flags 0x07 set, allocations, frees and reclaims write lines giving the object's range
// and length.
TEST_F(GcHeap, TracesNameEveryAllocationFreeAndReclaim)
{
    onCleanStack([&] {
        for (const GcOps *g : kBoth) {
            SCOPED_TRACE(g->name);
            // memPrStSet returns the flags set before, so only the bits it added are cleared
            // afterwards.
            uint32_t saved = memPrStSet(0x07);
            char *p = (char *)g->alloc[MEM_COMP](10);
            int len = g->nBytes(p);
            g->free(p);
            // Two 40-byte LINK allocations; the check below expects a single traced line for them.
            g->alloc[MEM_LINK](40);
            g->alloc[MEM_LINK](40);
            // A 6000-byte ATOM that nothing references, so the collection below reclaims it.
            uintptr_t big = allocFilled(*g, MEM_ATOM, 6000);
            int bigLen = (int)(6000 + g->extra + 3) / 4 * 4;
            collectClean(*g);
            memPrStClr(0x07 & ~saved);
            std::string log = logText();
            // The range as the trace prints it: first and last byte in eight hex digits each, then
            // the length.
            std::string range = hex8((uintptr_t)p) + " - " + hex8((uintptr_t)p + len - 1) + " len " + std::to_string(len) + "\n";
            EXPECT_EQ(countOf(log, "Alloc\t COMP      \t: " + range), 1u) << log;
            EXPECT_EQ(countOf(log, "Free\t COMP      \t: " + range), 1u);
            EXPECT_EQ(countOf(log, "Alloc\t LINK      \t: "), 1u) << "the free-list pop of a LINK is not traced";
            char rec[64];
            // The reclaim line prints the address in lower case, written here as ~big from the
            // hidden value, with the rounded length.
            snprintf(rec, sizeof rec, "Reclaim\t\t: %08lx len %d\n", (unsigned long)~big, bigLen);
            EXPECT_EQ(countOf(log, rec), 1u);
            clearLog();
        }
    });
}

/* ================= roots and the command word ================= */

namespace {

// Stores the plain address where the caller says and returns only the hidden one, so the reference
// lives only in *where.
__attribute__((noinline)) uintptr_t storeNew(const GcOps &g, uintptr_t *where)
{
    void *p = g.alloc[MEM_COMP](32);
    *where = (uintptr_t)p;
    return hide(p);
}

// One line of the root report: start, end one past the last byte, and length.
std::string rootLine(const void *lo, size_t len)
{
    char b[96];
    snprintf(b, sizeof b, "  0x%08lX - 0x%08lX len %7ld \n", (unsigned long)(uintptr_t)lo,
             (unsigned long)((uintptr_t)lo + len), (long)len);
    return b;
}

}  // namespace

class GcRoots : public GcLogTest {};

// Added root ranges are merged, scanned for references, and dropped by clrRoots or by command
// 0x100.
TEST_F(GcRoots, AddedRangesMergeKeepTheirReferentsAndGoWhenCleared)
{
    onCleanStack([&] {
        for (const GcOps *g : kBoth) {
            SCOPED_TRACE(g->name);
            /* the C heap is no root: only the ranges added make it one */
            std::vector<uintptr_t> buf(64, 0);
            // buf holds 64 words, more than every range added below.
            char *a = (char *)buf.data();
            g->addRoots(a, a + 100);
            // Overlapping ranges [a, a+100) and [a+50, a+200) must merge into one of 200 bytes,
            // leaving no line for the first.
            g->addRoots(a + 50, a + 200);
            g->prRoots();
            std::string log = logText();
            EXPECT_EQ(countOf(log, rootLine(a, 200)), 1u) << log;
            EXPECT_EQ(countOf(log, rootLine(a, 100)), 0u);

            // The object's only reference sits in buf[1], inside the added range.
            uintptr_t t = storeNew(*g, &buf[1]);
            collectClean(*g);
            EXPECT_TRUE(liveAfter(*g, t));
            // After clrRoots the same word no longer counts, so the object goes.
            g->clrRoots();
            collectClean(*g);
            EXPECT_FALSE(liveAfter(*g, t));

            /* the command word: 0x80 adds, 0x40 ends the command first, 0x100 forgets */
            clearLog();
            g->setCmd(0x80, a, a + 64);
            // 0xC0 carries 0x40 with 0x80; the range it names must not show in the report.
            g->setCmd(0xC0, a + 128, a + 192);
            g->prRoots();
            log = logText();
            EXPECT_EQ(countOf(log, rootLine(a, 64)), 1u);
            EXPECT_EQ(countOf(log, rootLine(a + 128, 64)), 0u);
            // 0x100 drops every root range, so the report totals 0.
            g->setCmd(0x100, nullptr, nullptr);
            clearLog();
            g->prRoots();
            log = logText();
            EXPECT_EQ(countOf(log, "Static roots:\nTotal len: 0\n"), 1u) << log;
            clearLog();
        }
    });
}

// Command 0x20 silences a collection's log and 0x10 brings it back.
TEST_F(GcRoots, CommandsSwitchTheLogAndTheAutomaticCollection)
{
    for (const GcOps *g : kBoth) {
        g->setCmd(0x20, nullptr, nullptr);
        g->collect();
        EXPECT_EQ(logText(), "");
        g->setCmd(0x10, nullptr, nullptr);
        g->collect();
        EXPECT_EQ(countOf(logText(), std::string(g->name) + "TryGcInner\t: init full collection "), 1u);
        clearLog();
    }
    EXPECT_NE(gcaSetAutoGc(0), 0);
    EXPECT_EQ(gcaSetAutoGc(1), 0);
    EXPECT_NE(gcaHeapSetExpand(0), 0);
    EXPECT_EQ(gcaHeapSetExpand(1), 0);
}

// Each broken check ends the process with its message; EXPECT_DEATH runs it in a child process.
TEST(GcFatal, BrokenPromisesEndTheProgramWithTheirTexts)
{
    /* in the C heap: ranges inside the program's data would join its data's set */
    std::vector<uint64_t> mem(600);
    // 4800 bytes, room for 520 ranges 8 bytes apart.
    char *buf = (char *)mem.data();
    for (const GcOps *g : kBoth) {
        std::string nm = g->name;
        // prObjNotSame on two distinct addresses must abort with the collector's ObjIsSame text.
        EXPECT_DEATH(g->prObjNotSame(buf, buf + 8), nm + "ObjIsSame test failed");
        // Each range is 4 bytes followed by a 4-byte gap, so none merge, and 520 of them exceed
        // the collector's count of root sets.
        EXPECT_DEATH(
            {
                for (int i = 0; i < 520; i++) g->addRoots(buf + 8 * i, buf + 8 * i + 4);
            },
            "Too many root sets");
    }
}

/* ================= areas ================= */

TEST(GcArea, AreaObjectsCarryALinkAndLiveUntilTheirAreaIsFreed)
{
    // Area indices start at 1 and come in order.
    int a = gcAreaCreate(), b = gcAreaCreate();
    ASSERT_GE(a, 1);
    ASSERT_EQ(b, a + 1);
    // gcAreaSet returns the area it replaces; 0 means none.
    EXPECT_EQ(gcAreaSet(b), 0);
    char *p = (char *)gcAllocComp(10);
    char *q = (char *)gcAllocComp(10);
    // Objects allocated inside an area carry a 4-byte link word before them, which is where their
    // base lies.
    EXPECT_EQ(gcObjBase(p), p - 4);
    // The area's head holds the newest object's link address, and each link points to the one
    // before it.
    EXPECT_EQ(_mem_area[b], (uint32_t)(uintptr_t)(q - 4));
    EXPECT_EQ(*(uint32_t *)(q - 4), (uint32_t)(uintptr_t)(p - 4)) << "front insertion";
    gcFree(p);
    // Freeing p takes it out of the chain, so q's link becomes 0.
    EXPECT_EQ(*(uint32_t *)(q - 4), 0u) << "unlinked";
    EXPECT_EQ(gcAreaSet(0), b);
    char *r = (char *)gcAllocComp(10);
    // Outside an area an object has no link word.
    EXPECT_EQ(gcObjBase(r), r);
    gcFree(q);      /* not in the current area's list: left to its area */
    EXPECT_EQ(_mem_area[b], (uint32_t)(uintptr_t)(q - 4));

    /* objects of an area stay while the area holds them, whatever references them */
    uintptr_t h = hide(gcAreaAlloc(a, 40));
    // gcAreaAlloc takes the area as an argument and leaves the current area unchanged.
    EXPECT_EQ(_mem_area_cur, 0);
    collectClean(kGc);
    // The area's list keeps the object through a collection although nothing else references it.
    EXPECT_TRUE(liveAfter(kGc, h + 4)) << "the object starts at its link";
    // Growing to 4000 bytes gives an object that still carries its link and heads area a's list.
    char *grown = (char *)gcAreaReAlloc(a, unhide(h), 4000);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(gcObjBase(grown), grown - 4);
    EXPECT_EQ(_mem_area[a], (uint32_t)(uintptr_t)(grown - 4));

    gcAreaFreeAll(a);
    gcAreaFreeAll(b);
    // A freed area's slot holds 0xFFFFFFFF, and gcAreaCreate hands such slots out again, lowest
    // first.
    EXPECT_EQ(_mem_area[a], 0xFFFFFFFFu);
    EXPECT_EQ(gcAreaCreate(), a) << "a released index comes back first";
    EXPECT_EQ(gcAreaCreate(), b);
    gcAreaFreeAll(a);
    gcAreaFreeAll(b);
    EXPECT_EQ(mem_gca_vars.AreaCreate(), 0) << "the automatic collector has no areas";
}

/* ================= descriptors ================= */

namespace {

// One allocation descriptor with what it must produce: the kind code, whether areas exist, the
// objBase that applies, and the prefix.
struct DescCase {
    const char *name;
    memMgrTy *desc;
    uint32_t kind;
    int areas;
    void *(*objBase)(const void *);
    int prefix;     /* bytes of the debugging prefix before a block */
};

// Names the case in gtest output.
void PrintTo(const DescCase &c, std::ostream *os) { *os << c.name; }

// Both collectors, each plain and with debugging; only gc offers areas.
const DescCase kDescs[] = {
    {"gc", &mem_gc_vars, 0x10, 1, gcObjBase, 0},
    {"dbg_gc", &mem_dbg_gc_vars, 0x11, 0, gcObjBase, 16},
    {"gca", &mem_gca_vars, 0x20, 0, gcaObjBase, 0},
    {"dbg_gca", &mem_dbg_gca_vars, 0x21, 0, gcaObjBase, 16},
};

}  // namespace

class GcDescriptor : public testing::TestWithParam<DescCase> {};

// memInit routes memAlloc, memReAlloc, memCAlloc and the related calls through the chosen
// descriptor.
TEST_P(GcDescriptor, MemInitRoutesTheAllocationFamilyThroughTheCollector)
{
    const DescCase c = GetParam();
    otest::inFreshProcess([&] {
        // The second memInit with the standard descriptor must not replace the first:
        // mem_vars.kind still shows the collector's code.
        memInit(c.desc);
        memInit(&mem_std_vars);
        EXPECT_EQ(mem_vars.kind, c.kind);
        char *p = (char *)memAlloc(100);
        ASSERT_NE(p, nullptr);
        // Each block starts prefix bytes after the collector's object base.
        EXPECT_EQ(c.objBase(p), p - c.prefix);
        for (int i = 0; i < 100; i++) p[i] = (char)i;
        p = (char *)memReAlloc(p, 3000);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(c.objBase(p), p - c.prefix);
        // memReAlloc to 3000 bytes keeps the first 100 bytes.
        for (int i = 0; i < 100; i++) ASSERT_EQ(p[i], (char)i);
        char *z = (char *)memCAlloc(3, 7);
        for (int i = 0; i < 21; i++) ASSERT_EQ(z[i], 0);
        EXPECT_NE(c.objBase(memAllocAtom(10)), nullptr);
        EXPECT_NE(c.objBase(memAllocNoGc(10)), nullptr);
        // memFreeP frees the block and sets the pointer to null.
        memFreeP(&p);
        EXPECT_EQ(p, nullptr);
        // Only a descriptor with areas gives an index of 1 or more.
        EXPECT_EQ(memAreaCreate() >= 1, c.areas == 1);
        mem_vars.DeGarb();
        EXPECT_EQ(mem_vars.SetCmd(0x20, nullptr, nullptr), 0);
    });
}

// Test names use the descriptor names.
INSTANTIATE_TEST_SUITE_P(All, GcDescriptor, testing::ValuesIn(kDescs),
                         [](const testing::TestParamInfo<DescCase> &i) { return std::string(i.param.name); });

// A report after one 32-byte COMP object survives a collection: one section, the 15 segments after
// the object's free, and one segment in use with one mark.
TEST_F(GcHeap, SegmentReportListsSectionsFreeGroupsAndSegmentsInUse)
{
    otest::inFreshProcess([&] {
        // Log output stays off while the object is made and collected, and comes back on for the
        // report.
        logSetPrInfo(0);
        // The only reference lies in g_slot[0], so the object is marked.
        uintptr_t h = storeNew(kGc, (uintptr_t *)&g_slot[0]);
        gcDeGarb();
        logSetPrInfo(1);
        clearLog();
        gcPrAllSegs();
        std::string log = logText();
        // The expected report puts the object's segment at the start of the section.
        uint32_t obj = (uint32_t)(uintptr_t)unhide(h), seg = obj & ~4095u;
        char b[160];
        snprintf(b, sizeof b, "Heap sections:\nSection   0 0x%08lX - 0x%08lX len    65536 not in black list\n",
                 (unsigned long)seg, (unsigned long)seg + 65536);
        EXPECT_EQ(countOf(log, b), 1u) << log;
        // 61440 bytes are the section's other 15 segments.
        snprintf(b, sizeof b, "Free segments:\n  0x%08lX len    61440 not black listed\nTotal of 61440 bytes on free list\n",
                 (unsigned long)seg + 4096);
        EXPECT_EQ(countOf(log, b), 1u);
        // obj_bytes 36 is the 32-byte request in gc's size class.
        snprintf(b, sizeof b, "Segments in use:\n  Addr          len  kind    obj_bytes   n_marks\n"
                              "  0x%08lX     4096 COMP            36   1 \n\nblocks = 1, n_bytes = 4096\n",
                 (unsigned long)seg);
        EXPECT_EQ(countOf(log, b), 1u) << log;
        EXPECT_EQ(countOf(log, "Total heap size: 65536\n"), 1u);
        // The total counts the collector's own store besides the heap, at least one segment more.
        EXPECT_GE(gcHeapTotalNBytes(), gcHeapNBytes() + 4096) << "the internal store is taken too";
        g_slot[0] = 0;
    });
}

/* ================= mark-stack overflow ================= */

namespace {

// COMB nodes of TEETH leaf pointers each: 40 * 126 = 5040 leaves.
enum { COMB = 40, TEETH = 126 };

/* A comb: each node holds TEETH leaves and then the next node, so that marking,
   last in first out, keeps every node's leaves waiting: 5000 entries. */
__attribute__((noinline)) void makeComb(const GcOps &g)
{
    uint32_t **prev = nullptr;
    for (int n = 0; n < COMB; n++) {
        // A node holds TEETH leaves and, in its last word, the next node.
        uint32_t **node = (uint32_t **)g.alloc[MEM_COMP]((TEETH + 1) * 4);
        for (int t = 0; t < TEETH; t++) {
            node[t] = (uint32_t *)g.alloc[MEM_COMP](8);
            // Each leaf keeps its index masked to 12 bits, so combMarked can tell it was not
            // reused.
            node[t][0] = (uint32_t)(n * TEETH + t) & 0xFFF;
        }
        // Each node hangs from the previous one, the first from g_slot[1].
        if (prev) prev[TEETH] = (uint32_t *)node;
        else g_slot[1] = (uintptr_t)node;
        prev = node;
    }
}

__attribute__((noinline)) int combMarked(const GcOps &g)
{
    int marked = 0;
    uint32_t **node = (uint32_t **)g_slot[1];
    // Follows the chain from g_slot[1] to the null last link and counts leaves that are marked and
    // keep their index.
    for (int n = 0; node; n++, node = (uint32_t **)node[TEETH])
        for (int t = 0; t < TEETH; t++)
            marked += markedNow(g, (uintptr_t)node[t]) == 1 && node[t][0] == ((uint32_t)(n * TEETH + t) & 0xFFF);
    return marked;
}

}  // namespace

// The first collection must overflow the mark stack and still mark all 5040 leaves; once the stack
// has grown, a second one must not overflow.
TEST_F(GcHeap, MarkingRecoversWhenItsStackOverflows)
{
    ScriptedRoots roots(g_slot, sizeof g_slot);
    otest::inFreshProcess([&] {
        for (const GcOps *g : kBoth) {
            SCOPED_TRACE(g->name);
            std::string nm = g->name;
            makeComb(*g);
            collectClean(*g);
            EXPECT_EQ(combMarked(*g), COMB * TEETH);
            std::string log = logText();
            EXPECT_GE(countOf(log, nm + "MarkStkSetOvl\t: mark stack overflow; curr_obj_p size = 4096 entries\n"), 1u)
                << log;
            if (nm == "gca") {
                // gca also logs that its mark stack grew to 8192 frames.
                EXPECT_EQ(countOf(log, "gcaAllocMarkStk: grew mark stack to 8192 frames\n_words"), 1u);
            }
            /* the stack grew for the next time */
            clearLog();
            collectClean(*g);
            EXPECT_EQ(combMarked(*g), COMB * TEETH);
            EXPECT_EQ(countOf(logText(), "overflow"), 0u);
            // Dropping the root lets the comb go before the next collector.
            g_slot[1] = 0;
            clearLog();
        }
    });
}

/* ================= dead stack ================= */

namespace {

/* The same chain of frames twice: first it leaves the only reference to an object
   at its bottom, then it collects from there, over frames it never wrote. */
__attribute__((noinline)) uintptr_t deep(const GcOps &g, int depth, int collect)
{
    // 64 volatile words per frame, so 40 frames leave the object's address deep below the caller.
    volatile uintptr_t frame[64];
    if (depth) {
        // The returned value passes through frame[0] of each frame on the way back.
        uintptr_t r = deep(g, depth - 1, collect);
        frame[0] = r;
        return frame[0];
    }
    if (collect) {
        // In the second descent the deepest frame collects where the first stored the address;
        // these frames declare frame[5] but never write it.
        g.collect();
        return 0;
    }
    void *p = g.alloc[MEM_COMP](40);
    // The plain address stays in frame[5] of the deepest frame after it returns; only the hidden
    // value goes up.
    frame[5] = (uintptr_t)p;
    return hide(p);
}

__attribute__((noinline)) void allocSome(const GcOps &g)
{
    // Eight 6000-byte allocations between the two descents, which the test expects to clear the
    // dead stack under gca.
    for (int i = 0; i < 8; i++) g.alloc[MEM_COMP](6000);
}

}  // namespace

TEST(GcAuto, AllocationsClearDeadStackSoThatItsLeftoversDoNotKeepObjects)
{
    otest::inFreshProcess([] {
        onCleanStack([] {
        for (const GcOps *g : kBoth) {
            SCOPED_TRACE(g->name);
            // Command 0x20 silences the collection log.
            g->setCmd(0x20, nullptr, nullptr);
            // A first collection before the object exists.
            g->collect();
            // The object's only reference is left in dead stack below this frame.
            uintptr_t h = deep(*g, 40, 0);
            g->collect();
            allocSome(*g);
            // Collects from the same depth without writing the old slots.
            deep(*g, 40, 1);
            /* the plain collector clears nothing: the leftover keeps the object */
            EXPECT_EQ(liveAfter(*g, h), g == &kGc);
        }
        });
    });
}
