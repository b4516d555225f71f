/*
 * Tests the debugging allocation layer of both collectors in kBoth. Each debugging object carries
 * a 16-byte prefix before its data (source file pointer, line, requested size, start tag) and an
 * end tag after the data rounded up to 4 bytes. The tests cover that layout, how a debugging free
 * and resize mark, release and copy objects, and how a collection reports overwritten tags.
 * Expected reports are rebuilt with describe and hexLine and compared byte for byte with
 * logText(), and the log is cleared between steps. Invalid pointers end the process, so those
 * cases run as death tests outside the fixture.
 */
#include "runtime/gc/gc_test_util.h"

using namespace gctest;

namespace {

// clobbered stores its object here so it outlives the collection that checks it; volatile keeps
// the store from being dropped, and each case zeroes the slot afterwards.
volatile uintptr_t g_keep[4];   /* roots of the checked objects */

// Expected tags are the low 32 bits of the data address XORed with the values of GC_DBG_START_XOR
// and GC_DBG_END_XOR, so each object's tags differ.
uint32_t startTag(const void *data) { return (uint32_t)(uintptr_t)data ^ 0xFEDCEDCBu; }
uint32_t endTag(const void *data) { return (uint32_t)(uintptr_t)data ^ 0xBCDECDEFu; }

// Builds the report text after "at ": the faulting word's address, then the object's data address,
// both as eight hex digits, then rest, which carries the source or "destructed" part and the
// closing parenthesis.
std::string describe(const void *fault, const void *data, const std::string &rest)
{
    char b[64];
    snprintf(b, sizeof b, "%08lX \n\t\t  in object %08lX (", (unsigned long)(uintptr_t)fault,
             (unsigned long)(uintptr_t)data);
    return b + rest;
}

// fmt must hold exactly one conversion for an unsigned long, which receives p's address.
std::string hexLine(const char *fmt, const void *p)
{
    char b[128];
    snprintf(b, sizeof b, fmt, (unsigned long)(uintptr_t)p);
    return b;
}

}  // namespace

class GcDbg : public GcLogTest {};

// Odd kinds are the uncollectable ones, so the test frees them itself; the even ones are left to
// the collector.
TEST_F(GcDbg, AnObjectCarriesItsSourceSizeAndTagsAroundTheData)
{
    static const char kFile[] = "layout.c";
    for (const GcOps *g : kBoth)
        for (int kind = 0; kind < 6; kind++) {
            SCOPED_TRACE(std::string(g->name) + " kind " + std::to_string(kind));
            char *p = (char *)g->dbgAlloc[kind](10, kFile, 12);
            ASSERT_NE(p, nullptr);
            const uint32_t *w = (const uint32_t *)g->objBase(p);
            // objBase gives the prefix start, not the data pointer: the 16-byte prefix is part of
            // the object.
            ASSERT_EQ((char *)w, p - 16);
            EXPECT_EQ(w[0], (uint32_t)(uintptr_t)kFile);
            EXPECT_EQ(w[1], 12u);
            EXPECT_EQ(w[2], 10u);
            EXPECT_EQ(w[3], startTag(p));
            EXPECT_EQ(*(const uint32_t *)(p + 12), endTag(p)) << "behind the data, size rounded up to 4";
            EXPECT_EQ(w[g->nBytes(p - 16) / 4 - 1], endTag(p)) << "in the object's last word";
            // 10 data bytes plus GC_DBG_EXTRA (20) bytes of prefix and end tag.
            EXPECT_GE(g->nBytes(p - 16), 30);
            if (kind & 1) g->dbgFree(p, kFile, 13);
        }
}

TEST_F(GcDbg, FreeMarksCollectableObjectsFreedAndReportsASecondFree)
{
    for (const GcOps *g : kBoth) {
        SCOPED_TRACE(g->name);
        char *p = (char *)g->dbgAlloc[MEM_COMP](10, "twice.c", 5);
        // len is the whole object in bytes; freeing overwrites the size field at word 2 with it,
        // so a value other than the requested size means "freed".
        uint32_t len = (uint32_t)g->nBytes(p - 16);
        g->dbgFree(p, "twice.c", 6);
        EXPECT_EQ(((uint32_t *)(p - 16))[2], len) << "the size field marks it freed";
        EXPECT_EQ(g->objBase(p), p - 16) << "a collectable object is left to the collector";
        EXPECT_EQ(logText(), "");
        g->dbgFree(p, "twice.c", 7);
        // The second free reports the size field (p - 8) as the faulting word; approx. len is len
        // minus the 20 extra bytes, e.g. 32 - 20 = 12.
        EXPECT_EQ(logText(), "found deallocated object at " +
                                 describe(p - 8, p, "destructed, approx. len = " + std::to_string(len - 20) + ")\n"));
        /* an uncollectable one is freed: the next of its size takes its place */
        char *u = (char *)g->dbgAlloc[MEM_COMP_NO_GC](10, "nogc.c", 1);
        g->dbgFree(u, "nogc.c", 2);
        // The freed block goes back to its free list and is the first one taken for the same
        // request size.
        EXPECT_EQ((char *)g->dbgAlloc[MEM_COMP_NO_GC](10, "nogc.c", 3), u);
        g->dbgFree(u, "nogc.c", 4);
        /* a block without the prefix is reported */
        clearLog();
        void *plain = g->alloc[MEM_COMP](40);
        g->dbgFree(plain, nullptr, 0);
        // A block from the plain allocator has no prefix, so it is only reported.
        EXPECT_EQ(logText(), hexLine("no debugging info for object %08lX \n", plain));
        clearLog();
    }
}

namespace {

/* A rooted debugging object with some of its words overwritten. */
__attribute__((noinline)) void clobbered(const GcOps &g, const char *file, int whichTag)
{
    char *p = (char *)g.dbgAlloc[MEM_COMP](10, file, 7);
    g_keep[0] = (uintptr_t)p;
    if (whichTag == 0) memset(p - 4, 0, 4);     /* start tag */
    else memset(p + 12, 0, 4);                  /* the end tag, here also the last word */
}

}  // namespace

TEST_F(GcDbg, CollectionsReportClobberedObjectsTheyFind)
{
    struct Case {
        const char *file;
        int tag;
        // The final parenthesis comes from rest; a cleared start tag yields "destructed" with the
        // object's length less the 20 extra bytes instead of the source.
        const char *rest;   /* after the object's addresses; %s: the collector's name */
    };
    static const Case kCases[] = {
        {"clob.c", 1, "clob.c:7, len = 10)\n"},
        {"", 1, "empty (destructed?):7, len = 10)\n"},
        {"clob.c", 0, "destructed, approx. len = 12)\n"},
    };
    for (const GcOps *g : kBoth)
        for (const auto &c : kCases) {
            SCOPED_TRACE(std::string(g->name) + " tag " + std::to_string(c.tag) + " '" + c.file + "'");
            clobbered(*g, c.file, c.tag);
            // With logSetPrInfo(0) in force during the collection, the expected log holds only the
            // bad-object line.
            logSetPrInfo(0);
            g->collect();
            logSetPrInfo(1);
            char *p = (char *)g_keep[0];
            std::string want = std::string(g->name) + "DbgChkMarkedSeg: bad object at " +
                               describe(c.tag ? p + 12 : p - 4, p, c.rest);
            EXPECT_EQ(logText(), want);
            /* freed, it is no longer checked, whatever still points at it */
            g->dbgFree(p, nullptr, 0);
            clearLog();
            g_keep[0] = 0;
        }
}

// Growing past what the object holds gives a new object with a fresh prefix; the old one gets the
// freed mark seen in the free test.
TEST_F(GcDbg, ResizeCopiesIntoANewObjectAndFreesTheOld)
{
    for (const GcOps *g : kBoth) {
        SCOPED_TRACE(g->name);
        char *p = (char *)g->dbgAlloc[MEM_COMP](10, "re.c", 1);
        memcpy(p, "0123456789", 10);
        char *q = (char *)g->dbgReAlloc(p, 300, "re.c", 2);
        ASSERT_NE(q, nullptr);
        EXPECT_NE(q, p);
        EXPECT_EQ(memcmp(q, "0123456789", 10), 0);
        EXPECT_EQ(((uint32_t *)(q - 16))[2], 300u);
        EXPECT_EQ(((uint32_t *)(p - 16))[2], (uint32_t)g->nBytes(p - 16)) << "the old one is marked freed";
        // Shrinking to 4 bytes keeps the first 4 data bytes.
        char *r = (char *)g->dbgReAlloc(q, 4, "re.c", 3);
        EXPECT_EQ(memcmp(r, "0123", 4), 0);
        EXPECT_EQ(logText(), "");
        /* without the prefix: reported, then resized plainly */
        char *plain = (char *)g->alloc[MEM_COMP](16);
        memcpy(plain, "abcdefghijklmnop", 16);
        char *grown = (char *)g->dbgReAlloc(plain, 200, "re.c", 4);
        EXPECT_EQ(logText(), std::string("_") + g->name +
                                 hexLine("DbgReAlloc called on pointer %08lX without debugging info\n", plain));
        EXPECT_EQ(memcmp(grown, "abcdefghijklmnop", 16), 0);
        // The plain block is resized plainly, so the result has no prefix and is its own object
        // start.
        EXPECT_EQ(g->objBase(grown), grown);
        /* a smashed old object is reported on the way, and again by the free */
        clearLog();
        char *s = (char *)g->dbgAlloc[MEM_COMP](10, "smash.c", 9);
        memset(s + 12, 0, 4);
        g->dbgReAlloc(s, 20, "smash.c", 10);
        std::string where = describe(s + 12, s, "smash.c:9, len = 10)\n");
        // The cleared end tag is reported once by the resize and again by the free of the old
        // object inside it, with the same location text.
        EXPECT_EQ(logText(), std::string("_") + g->name + "DbgReAlloc: found smashed object at " + where +
                                 "found destructed object at " + where);
        clearLog();
        // A null block makes the debugging resize allocate.
        EXPECT_NE(g->dbgReAlloc(nullptr, 8, "re.c", 11), nullptr);
    }
}

TEST_F(GcDbg, AFailedAllocationIsLoggedWithItsSource)
{
    for (const GcOps *g : kBoth) {
        EXPECT_EQ(g->dbgAlloc[MEM_ATOM](0xF0000000u, "big.c", 99), nullptr);
        // The request is logged in decimal together with the file and line that made it.
        EXPECT_EQ(logText(), std::string("_") + g->name + "DbgAllocAtom(4026531840) returning NULL (big.c:99)\n");
        clearLog();
    }
}

TEST(GcDbgFatal, InvalidPointersEndTheProgram)
{
    for (const GcOps *g : kBoth) {
        int local = 0;
        std::string nm = g->name;
        // The pattern [0-9A-F]{8} matches the stack address, which differs per run.
        EXPECT_DEATH(g->dbgFree(&local, "bad.c", 3),
                     "_" + nm + "DbgFree\t: file 'bad.c', line 3\n\t\t  Attempt to free invalid pointer [0-9A-F]{8}\n"
                                "free\\(invalid pointer\\)");
        EXPECT_DEATH(g->dbgReAlloc(&local, 8, "bad.c", 4),
                     "Attempt to reallocate invalid pointer [0-9A-F]{8}\nrealloc\\(invalid pointer\\)");
    }
}
