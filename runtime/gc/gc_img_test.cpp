/*
 * Tests heap images for both collectors. One test builds a 300-node graph of five kinds in a fresh
 * process and saves it, with a root word after the image. The parent loads it back at other
 * addresses, then checks every link, the words that must not change, and that the graph survives a
 * collection. The other test feeds whole, cut, patched and randomly damaged images and expects
 * only GC_IMG_OK, GC_IMG_SHORT or GC_IMG_NO_MEM, with a collection after each load. g_table holds
 * a collector's table while its graph is built and saved.
 */
#include "runtime/gc/gc_test_util.h"

#include <random>
#include <vector>

using namespace gctest;

namespace {

// Every 50th node (i % 50 == 49) is a 6000-byte MEM_COMP object spanning two segments; its word
// 1200 (byte 4800) lies in the second one.
enum { NODES = 300, MAGIC = 0x5A5A, LARGE_EVERY = 50, LARGE_BYTES = 6000 };

volatile uintptr_t g_table[2];  /* each collector's saved table while it is built */

/* What the saving process tells the loading one besides the image. */
struct Old {
    // node5 and node7 are t[6] and t[8], the saved addresses of nodes 5 and 7, since t[i + 1]
    // holds node i.
    uint32_t table, node5, node7;
};

int nodeKind(int i)
{
    static const int kKinds[] = {MEM_COMP, MEM_LINK, MEM_ATOM, MEM_COMP_NO_GC, MEM_LINK_NO_GC};
    // E.g. i = 7 gives kKinds[2], MEM_ATOM; i = 49 gives MEM_COMP instead of kKinds[4].
    return i % LARGE_EVERY == LARGE_EVERY - 1 ? MEM_COMP : kKinds[i % 5];
}

/* A table of NODES nodes; pointer nodes point at the next node, large ones also
   from their second segment at the first node. Garbage first, so that the saved
   objects do not sit at the heap's first addresses. */
__attribute__((noinline)) Old build(const GcOps &g, int which)
{
    for (int i = 0; i < 64; i++) g.alloc[MEM_ATOM](4000);
    uint32_t *t = (uint32_t *)g.alloc[MEM_COMP]((NODES + 4) * 4);
    g_table[which] = (uintptr_t)t;
    t[0] = MAGIC;
    for (int i = 0; i < NODES; i++) {
        // Small nodes are 16 to 40 bytes, cycling with i % 7.
        size_t n = nodeKind(i) == MEM_COMP && i % LARGE_EVERY == LARGE_EVERY - 1 ? LARGE_BYTES : 16 + 4 * (i % 7);
        uint32_t *p = (uint32_t *)g.alloc[nodeKind(i)](n);
        p[0] = (uint32_t)i;
        // MEM_ATOM nodes keep i * 3 in word 1; their words are never relocated, so the value
        // survives the load.
        p[1] = nodeKind(i) == MEM_ATOM ? (uint32_t)i * 3 : 0;
        t[i + 1] = (uint32_t)(uintptr_t)p;
    }
    // Links are set in a second pass because node i + 1 does not exist yet when node i is made.
    for (int i = 0; i + 1 < NODES; i++) {
        uint32_t *p = (uint32_t *)(uintptr_t)t[i + 1];
        if (nodeKind(i) != MEM_ATOM) p[1] = t[i + 2];
        if (i % LARGE_EVERY == LARGE_EVERY - 1) p[1200] = t[1];
    }
    // Objects are word aligned, so adding 1 gives low bits 01, which relocate leaves alone.
    t[NODES + 1] = t[6] + 1;                /* low bits 01: not a pointer */
    // Setting the top bit puts the word above the saved range, so it is also left alone.
    t[NODES + 2] = t[8] | 0x80000000u;      /* tagged: above the old range, kept as is */
    return {(uint32_t)(uintptr_t)t, t[6], t[8]};
}

std::string imgPath(const GcOps &g) { return std::string("gc_image_") + g.name + ".bin"; }

/* The loaded graph against what was saved; "" when it matches. */
__attribute__((noinline)) std::string checkLoaded(const GcOps &g, uint32_t table, const Old &old)
{
    const uint32_t *t = (const uint32_t *)(uintptr_t)table;
    if (g.objBase(t) != t || t[0] != MAGIC) return "table";
    for (int i = 0; i < NODES; i++) {
        const uint32_t *p = (const uint32_t *)(uintptr_t)t[i + 1];
        if (g.objBase(p) != p) return "node " + std::to_string(i) + " not relocated";
        if (p[0] != (uint32_t)i) return "node " + std::to_string(i) + " id";
        // The last node, 299, is a large MEM_COMP whose word 1 the link pass never set, so 0 is
        // expected there and its word 1200 is not checked.
        uint32_t next = nodeKind(i) == MEM_ATOM ? (uint32_t)i * 3 : i + 1 < NODES ? t[i + 2] : 0;
        if (p[1] != next) return "node " + std::to_string(i) + " link";
        if (i % LARGE_EVERY == LARGE_EVERY - 1 && i + 1 < NODES && p[1200] != t[1])
            return "node " + std::to_string(i) + " second segment";
    }
    // Equal addresses would mean node 5 was not moved.
    if (t[6] == old.node5) return "node 5 kept its address";
    if (t[NODES + 1] != old.node5 + 1) return "word with low bits 01 changed";
    if (t[NODES + 2] != (old.node7 | 0x80000000u)) return "tagged word changed";
    return "";
}

int g_released;

// Counts each object slot that load offers before the old heap is released.
int countRelease(void *, int, int, uint32_t, va_list)
{
    g_released++;
    return 0;
}

// Counts the nodes whose mark bit is set; the table holds every node directly, so a rooted table
// marks all of them.
__attribute__((noinline)) int allMarked(const GcOps &g, uint32_t table)
{
    const uint32_t *t = (const uint32_t *)(uintptr_t)table;
    int n = 0;
    for (int i = 0; i < NODES; i++) n += markedNow(g, t[i + 1]) == 1;
    return n;
}

}  // namespace

/* The fresh process starts in the test's working folder, where the files go. */
TEST(GcImage, LoadsInAnotherProcessAtOtherAddressesWithPointersRelocated)
{
    ScriptedRoots roots(g_table, sizeof g_table);
    const std::string dir = "";
    otest::inFreshProcess([&] {
        for (int which = 0; which < 2; which++) {
            const GcOps &g = *kBoth[which];
            Old old = build(g, which);
            FILE *f = fopen((dir + imgPath(g)).c_str(), "wb");
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(g.save(f), 0);
            // This word is read back with loadP, which relocates it to the table's new address.
            fwrite(&old.table, 4, 1, f);            /* a root after the image */
            fclose(f);
            otest::writeFile(dir + imgPath(g) + ".old", std::string((const char *)&old, sizeof old));
        }
    });
    for (int which = 0; which < 2; which++) {
        const GcOps &g = *kBoth[which];
        SCOPED_TRACE(g.name);
        std::string oldBytes = otest::readFile(dir + imgPath(g) + ".old");
        ASSERT_EQ(oldBytes.size(), sizeof(Old));
        Old old;
        memcpy(&old, oldBytes.data(), sizeof old);
        // Gives the load a heap of this process to release, so g_released is above 0.
        g.alloc[MEM_COMP](100);     /* something of this process to release */
        FILE *f = fopen((dir + imgPath(g)).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        g_released = 0;
        EXPECT_EQ(g.load(f, countRelease), GC_IMG_OK);
        EXPECT_GT(g_released, 0) << "every object of the old heap is offered before it goes";
        uint32_t table = g.loadP(f);
        EXPECT_EQ(g.loadP(f), 0xFFFFFFFFu) << "nothing after the root";
        fclose(f);
        // endLoad comes after both loadP calls because loadP relocates only while the table of the
        // load is held.
        g.endLoad();
        EXPECT_NE(table, old.table) << "the image came back at other addresses";
        EXPECT_EQ(checkLoaded(g, table, old), "");
        /* the relocated pointers hold the graph together through a collection */
        g_table[which] = table;
        collectClean(g);
        EXPECT_EQ(allMarked(g, table), NODES);
        EXPECT_EQ(checkLoaded(g, table, old), "");
        g_table[which] = 0;
        remove(imgPath(g).c_str());
        remove((imgPath(g) + ".old").c_str());
    }
}

namespace {

/* The image of a small graph, as bytes. */
__attribute__((noinline)) std::string smallImage(const GcOps &g, int which)
{
    // 12 nodes; node 5 is MEM_COMP and 6000 bytes, so the image holds a two-segment group.
    uint32_t *t = (uint32_t *)g.alloc[MEM_COMP](64);
    g_table[which] = (uintptr_t)t;
    for (int i = 0; i < 12; i++) {
        uint32_t *p = (uint32_t *)g.alloc[nodeKind(i)](i == 5 ? LARGE_BYTES : 24);
        p[0] = (uint32_t)i;
        t[i] = (uint32_t)(uintptr_t)p;
    }
    FILE *f = tmpfile();
    g.save(f);
    std::string bytes;
    rewind(f);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    fclose(f);
    g_table[which] = 0;
    return bytes;
}

// Loads with no callback and drops the relocation table at once, so each call starts clean.
int loadBytes(const GcOps &g, const std::string &bytes)
{
    FILE *f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    int rc = g.load(f, nullptr);
    fclose(f);
    g.endLoad();
    return rc;
}

std::string with32(std::string s, size_t at, uint32_t v)
{
    memcpy(&s[at], &v, 4);
    return s;
}

std::string withByte(std::string s, size_t at, uint8_t v)
{
    s[at] = (char)v;
    return s;
}

}  // namespace

TEST(GcImage, ShortOrDamagedImagesGiveTheirCodesWithoutACrash)
{
    ScriptedRoots roots(g_table, sizeof g_table);
    for (int which = 0; which < 2; which++) {
        const GcOps &g = *kBoth[which];
        SCOPED_TRACE(g.name);
        const std::string img = smallImage(g, which);
        // The smallest useful image: the 12-byte header, a 10-byte record head and 128 mark bytes.
        ASSERT_GT(img.size(), 12u + 10 + 128);
        uint32_t count;
        memcpy(&count, &img[8], 4);
        ASSERT_GE(count, 2u);
        /* the first segment's record: address, size, kind, flags, data */
        struct Case {
            const char *what;
            std::string bytes;
            int code;
        };
        // Offsets: count at 8, the first record's address at 12, size at 16, kind at 20, flags at
        // 21, data from 22. A count above the records runs into the end of the stream. 0x3F000000
        // words is above the 0x1FC00000 that loadSeg allows, so it gives GC_IMG_NO_MEM. Kind 9 is
        // at least GC_KINDS (6).
        const Case kCases[] = {
            {"whole", img, GC_IMG_OK},
            {"empty", "", GC_IMG_SHORT},
            {"cut in the header", img.substr(0, 8), GC_IMG_SHORT},
            {"header only", img.substr(0, 12), GC_IMG_SHORT},
            {"cut in a segment's data", img.substr(0, 12 + 10 + 100), GC_IMG_SHORT},
            {"last mark byte missing", img.substr(0, img.size() - 1), GC_IMG_SHORT},
            {"count larger than the segments", with32(img, 8, count + 3), GC_IMG_SHORT},
            {"count zero", with32(img, 8, 0), GC_IMG_OK},
            {"object size zero", with32(img, 16, 0), GC_IMG_SHORT},
            {"unknown kind", withByte(img, 20, 9), GC_IMG_SHORT},
            {"object larger than memory", with32(img, 16, 0x3F000000u), GC_IMG_NO_MEM},
        };
        for (const auto &c : kCases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(loadBytes(g, c.bytes), c.code);
            g.collect();
        }
        // Seeded per collector so every run damages the same bytes; every fourth round cuts the
        // image at a random length, and the others XOR 1 to 4 random bytes with a nonzero value.
        std::mt19937 rng(13 + which);
        for (int round = 0; round < 150; round++) {
            std::string m = img;
            if (round % 4 == 0) {
                m.resize(rng() % img.size());
            } else {
                for (int k = 0, n = 1 + (int)(rng() % 4); k < n; k++) m[rng() % m.size()] ^= (char)(1 + rng() % 255);
            }
            int rc = loadBytes(g, m);
            EXPECT_TRUE(rc == GC_IMG_OK || rc == GC_IMG_SHORT || rc == GC_IMG_NO_MEM) << "round " << round << ": " << rc;
            // Collecting after each load exercises the collector on whatever the damaged image
            // left in the heap.
            g.collect();
        }
    }
}
