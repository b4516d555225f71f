/*
 * Gtest cases for the memory-file heap, run against small heap files written through fmemCreate,
 * fmemAppend and fmemOpen. They pin down the file header, the size a request gets, when a block is
 * split or merged, and how fmemReAlloc grows, shrinks or moves a block. They also cover strings,
 * records and the root block, the damage fmemChk reports, and refusal of damaged files. A seeded
 * random run compares every step with Model, a plain map of blocks that follows the same rules.
 * The helpers word, putWord and viewWord read and write 4-byte words in native order at heap
 * offsets, which are the same in the file and in the view.
 */
#include "runtime/fmap/fmem.h"
#include "test/orvex_test.h"

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Adds nothing to otest::ScratchTest; each TEST_F below names its heap files by bare relative
// names.
class Fmem : public otest::ScratchTest {};

using otest::raised;
using otest::readFile;
using otest::writeFile;

// Uses memcpy, so any offset works even when unaligned; there is no bounds check, so the caller
// must keep off + 4 within the string.
uint32_t word(const std::string &s, size_t off)
{
    uint32_t v = 0;
    memcpy(&v, s.data() + off, 4);
    return v;
}

// Writes into a file image in place; the damage cases use it to plant bad header or block words.
void putWord(std::string &s, size_t off, uint32_t v) { memcpy(&s[off], &v, 4); }

// Reads a word straight from the mapped view of an open heap, so offsets here match those in the
// file.
uint32_t viewWord(fmapTy *h, uint32_t off)
{
    uint32_t v;
    memcpy(&v, h->view + off, 4);
    return v;
}

TEST_F(Fmem, ANewHeapAndItsFirstBlocks)
{
    fmapTy h;
    ASSERT_EQ(fmemCreate(&h, "new.qzf", 0, 64, 0), &h);
    fmemClose(&h);
    std::string f = readFile("new.qzf");
    // A new heap is 40 bytes: a 32-byte header, then the 8-byte tail block at offset 32.
    ASSERT_EQ(f.size(), 40u);
    EXPECT_EQ(f.substr(0, 4), "QZFM");
    struct Field {
        uint32_t off, want;
    };
    // The word at 4 is the version check (changing byte 4 is refused as FMAP_E_DATA below). 8
    // holds the used length 40, 12 the first free offset 32, and 32 the tail's size, which reaches
    // to the end of the range. That is the Model's FMEM_END - FMEM_HDR. The tail's free-list link
    // at 36 is 0.
    for (const Field &x : {Field{4, 0x0101}, {8, 40}, {12, 32}, {20, 0}, {24, 0}, {28, 0}, {32, 0x3FFFFFE0}, {36, 0}})
        EXPECT_EQ(word(f, x.off), x.want) << "offset " << x.off;

    ASSERT_EQ(fmemAppend(&h, "new.qzf", 64, 0), &h);
    EXPECT_EQ(fmemChk(&h), 0);
    // A 1-byte request takes the 8-byte block at 32, whose data starts at 36. Its size word
    // becomes 8|1 = 9, and the tail moves to 40, so the length is 40 + 8 = 48.
    EXPECT_EQ(fmemAlloc(&h, 1), 36u);
    EXPECT_EQ(viewWord(&h, 32), 9u);
    EXPECT_EQ(viewWord(&h, 12), 40u);
    EXPECT_EQ(fmapLen(&h), 48u);
    fmemClose(&h);
    EXPECT_EQ(readFile("new.qzf").size(), 48u);
    EXPECT_EQ(word(readFile("new.qzf"), 40), 0x40000000u - 40);

    ASSERT_EQ(fmemAppend(&h, "new.qzf", 64, 0), &h);
    // Freeing the only block merges it into the tail, so the file shrinks back to 40.
    fmemFree(&h, 36);
    EXPECT_EQ(fmapLen(&h), 40u);
    fmemClose(&h);
    EXPECT_EQ(readFile("new.qzf").size(), 40u);
}

TEST_F(Fmem, BlockSizesSplitsAndWholeBlocks)
{
    struct Case {
        uint32_t n, block;
    };
    // The block size is max(8, (n + 7) & ~3): 4 gives 11 & ~3 = 8, 8 gives 15 & ~3 = 12, and 100
    // gives 107 & ~3 = 104.
    const Case kSizes[] = {{1, 8}, {4, 8}, {5, 12}, {8, 12}, {9, 16}, {100, 104}};
    fmapTy h;
    ASSERT_EQ(fmemCreate(&h, "s.qzf", 0, 256, 0), &h);
    for (const auto &c : kSizes) {
        SCOPED_TRACE(c.n);
        uint32_t p = fmemAlloc(&h, c.n);
        ASSERT_NE(p, FMEM_FAIL);
        // The size word sits just before the data, and bit 0 marks the block used.
        EXPECT_EQ(viewWord(&h, p - 4), c.block | 1);
    }
    // A zero-byte request fails quietly with FMEM_FAIL rather than raising.
    EXPECT_EQ(raised([&] { EXPECT_EQ(fmemAlloc(&h, 0), FMEM_FAIL); }), 0);

    /* a free block of 16 serves a request of 5 whole (16 - 12 is not more than 8) */
    uint32_t a = fmemAlloc(&h, 12), guard = fmemAlloc(&h, 4);
    // guard keeps a's block away from the tail, so freeing a leaves a separate free 16 instead of
    // a merge.
    fmemFree(&h, a);
    EXPECT_EQ(viewWord(&h, a - 4), 16u);
    EXPECT_EQ(fmemAlloc(&h, 5), a);
    EXPECT_EQ(viewWord(&h, a - 4), 17u);
    /* a free block of 24 is split for 5: 12 used, 12 free */
    uint32_t b = fmemAlloc(&h, 20);
    // This block stops b's freed block from joining the tail, which would always be split.
    fmemAlloc(&h, 4);
    fmemFree(&h, b);
    // need(5) = 12 and 24 - 12 = 12 > 8, so the block is split. b - 4 holds 12|1, and the rest's
    // size word at b - 4 + 12 = b + 8 holds 12.
    EXPECT_EQ(fmemAlloc(&h, 5), b);
    EXPECT_EQ(viewWord(&h, b - 4), 13u);
    EXPECT_EQ(viewWord(&h, b + 8), 12u);
    EXPECT_EQ(fmemChk(&h), 0);
    (void)guard;
    fmemClose(&h);
}

TEST_F(Fmem, FreeMergesWithBothNeighbours)
{
    fmapTy h;
    ASSERT_EQ(fmemCreate(&h, "m.qzf", 0, 256, 0), &h);
    uint32_t p[5];
    for (auto &x : p) x = fmemAlloc(&h, 12);     /* blocks of 16 at 32, 48, 64, 80, 96 */
    EXPECT_EQ(p[0], 36u);
    EXPECT_EQ(p[4], 100u);
    fmemFree(&h, p[1]);
    fmemFree(&h, p[3]);
    // The free list runs in offset order: the head at 12 is block 48, and 48's link at 52 is block
    // 80.
    EXPECT_EQ(viewWord(&h, 12), 48u);
    EXPECT_EQ(viewWord(&h, 52), 80u);
    fmemFree(&h, p[2]);                             /* joins 48 and 80 into 48..96 */
    EXPECT_EQ(viewWord(&h, 48), 48u);
    // The merged block at 48 is 48 bytes, and its link now points at the tail, at 96 + 16 = 112.
    EXPECT_EQ(viewWord(&h, 52), 112u);
    fmemFree(&h, p[4]);                             /* the last block joins the tail */
    EXPECT_EQ(viewWord(&h, 52), 0u);
    EXPECT_EQ(viewWord(&h, 48), 0x40000000u - 48);
    // The tail now starts at 48, so the file is 48 + 8 bytes.
    EXPECT_EQ(fmapLen(&h), 56u);
    // A double free, offset 0 and an offset past the end are all ignored without raising.
    fmemFree(&h, p[4]);                             /* freeing again changes nothing */
    fmemFree(&h, 0);
    fmemFree(&h, 4000);
    EXPECT_EQ(fmapLen(&h), 56u);
    EXPECT_EQ(fmemChk(&h), 0);
    fmemClose(&h);
    EXPECT_EQ(readFile("m.qzf").size(), 56u);
}

TEST_F(Fmem, ReAllocStaysInPlaceWhenItCan)
{
    fmapTy h;
    ASSERT_EQ(fmemCreate(&h, "r.qzf", 0, 256, 0), &h);
    // The blocks are a at 32 (size 16), b at 48 (need(28) = 35 & ~3 = 32) and c at 80 (size 8); c
    // keeps the hole at 48 away from the tail.
    uint32_t a = fmemAlloc(&h, 12), b = fmemAlloc(&h, 28), c = fmemAlloc(&h, 4);
    memcpy(h.view + a, "abcdefghijkl", 12);
    struct Case {
        const char *name;
        uint32_t block, n, want, wantSize;
    };
    fmemFree(&h, b);                                /* a free 32 behind a */
    // Traced, the cases run as follows. 30 needs 36, and 16 + 32 free = 48 leaves 12 ≥ 8, split
    // off at 68. 8 needs 12; the freed 24 joins the free 12 behind, making a 36 at 44. 9 needs 16
    // and takes 16 of 12 + 36, leaving 32. 8 needs 12, and a surplus of 4 stays in the block.
    const Case kCases[] = {
        {"grows into the free block behind", a, 30, a, 36},
        {"shrinks and frees the rest", a, 8, a, 12},
        {"grows a little into the free block behind", a, 9, a, 16},
        {"a small surplus stays", a, 8, a, 16},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(fmemReAlloc(&h, k.block, k.n), k.want);
        EXPECT_EQ(viewWord(&h, k.want - 4), k.wantSize | 1);
        EXPECT_EQ(std::string((char *)h.view + a, 8), "abcdefgh");
        EXPECT_EQ(fmemChk(&h), 0);
    }
    /* too big for the hole: moves behind c, contents kept, old block freed */
    uint32_t m = fmemReAlloc(&h, a, 100);
    // No hole near a holds 104 bytes, so the block moves past c. Only the first min(old, new)
    // bytes carry over, and the old block's used bit is cleared.
    EXPECT_GT(m, c);
    EXPECT_EQ(std::string((char *)h.view + m, 8), "abcdefgh");
    EXPECT_EQ(viewWord(&h, a - 4) & 1, 0u);
    /* the block before the tail grows into the tail */
    uint32_t t = fmemReAlloc(&h, m, 4000);
    EXPECT_EQ(t, m);
    // The block starts at m - 4, need(4000) = 4007 & ~3 = 4004, and the tail takes 8 more.
    EXPECT_EQ(fmapLen(&h), m - 4 + 4004 + 8);
    // Offset 0 acts as a plain allocation. The freed a merged with the hole behind it, so the
    // first fit is again at 32.
    EXPECT_EQ(fmemReAlloc(&h, 0, 5), 36u);
    EXPECT_EQ(raised([&] { EXPECT_EQ(fmemReAlloc(&h, t, 0), FMEM_FAIL); }), 0);
    // Unlike fmemFree, which ignores offsets that are not blocks, fmemReAlloc raises FMAP_E_ARG
    // for an offset that does not start a block's data.
    EXPECT_EQ(raised([&] { fmemReAlloc(&h, 7, 10); }), FMAP_E_ARG);
    EXPECT_EQ(fmemChk(&h), 0);
    fmemClose(&h);
}

TEST_F(Fmem, StringsRecordsAndTheRoot)
{
    fmapTy h;
    ASSERT_EQ(fmemCreate(&h, "t.qzf", 0, 256, 0), &h);
    // A new heap has no root: its length is 0, and reading it succeeds without copying.
    EXPECT_EQ(fmemSysLen(&h), 0u);
    char buf[64] = {};
    EXPECT_EQ(fmemSysRd(&h, buf), 0);
    // A NULL string yields offset 0, not FMEM_FAIL.
    EXPECT_EQ(fmemStrAlloc(&h, NULL), 0u);
    uint32_t s = fmemStrAlloc(&h, "hello");
    ASSERT_NE(s, FMEM_FAIL);
    EXPECT_STREQ((char *)h.view + s, "hello");
    uint32_t r = fmemWrRec(&h, 1, "0123456789", 10);
    ASSERT_NE(r, FMEM_FAIL);
    EXPECT_EQ(fmemRdRec(&h, r, buf, 10), r);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    // Reading at an offset past the used length fails with FMEM_FAIL rather than raising.
    EXPECT_EQ(fmemRdRec(&h, 0x100000, buf, 4), FMEM_FAIL);
    // Writing into an existing record at an inner offset returns that same offset.
    EXPECT_EQ(fmemWrRec(&h, r + 2, "AB", 2), r + 2);

    struct Root {
        uint32_t str, rec, n;
    } root = {s, r, 42};
    uint32_t at = fmemSysWr(&h, &root, sizeof root);
    ASSERT_NE(at, FMEM_FAIL);
    EXPECT_EQ(fmemSysLen(&h), sizeof root);
    // A root that still fits its block is rewritten in place, and the stored length follows the
    // last write.
    EXPECT_EQ(fmemSysWr(&h, &root, 8), at);          /* fits: same block */
    EXPECT_EQ(fmemSysLen(&h), 8u);
    std::string big(100, 'x');
    uint32_t moved = fmemSysWr(&h, big.data(), 100);
    EXPECT_EQ(fmemSysLen(&h), 100u);
    memset(buf, 0, sizeof buf);
    char bigBuf[100];
    EXPECT_EQ(fmemSysRd(&h, bigBuf), 0);
    EXPECT_EQ(std::string(bigBuf, 100), big);
    ASSERT_NE(moved, FMEM_FAIL);
    // After the 100-byte root, a 12-byte root fits that block and stays there.
    EXPECT_EQ(fmemSysWr(&h, &root, sizeof root), moved);
    EXPECT_STREQ(fmemName(&h), "t.qzf");
    fmemClose(&h);
}

/* The root record and what it points to survive closing the heap in one process
   and opening it in another. */
TEST(FmemFile, TheRootSurvivesCloseAndReopenInAnotherProcess)
{
    const char *name = "fmem_root_survives.qzf";
    struct Root {
        uint32_t names[3];
        uint32_t count;
    };
    static const char *const kNames[] = {"alpha", "beta", "gamma"};
    // Only a run without ORVEX_FRESH_CHILD deletes a leftover file first.
    if (!getenv("ORVEX_FRESH_CHILD"))
        remove(name);
    otest::inFreshProcess([&] {
        fmapTy h;
        ASSERT_EQ(fmemCreate(&h, name, 0, 64, 0), &h);
        Root root = {{0, 0, 0}, 3};
        for (int i = 0; i < 3; i++) {
            // Each 50-byte block takes 56 bytes, so the strings lie between them. The first one,
            // at data offset 36, is freed below, leaving a hole that the check must accept after
            // reopening.
            fmemAlloc(&h, 50);      /* some blocks in between, freed again below */
            root.names[i] = fmemStrAlloc(&h, kNames[i]);
        }
        fmemFree(&h, 36);
        ASSERT_NE(fmemSysWr(&h, &root, sizeof root), FMEM_FAIL);
        fmemClose(&h);
    });
    fmapTy *h = fmemOpen(NULL, name);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(fmemChk(h), 0);
    ASSERT_EQ(fmemSysLen(h), sizeof(Root));
    Root root;
    ASSERT_EQ(fmemSysRd(h, &root), 0);
    EXPECT_EQ(root.count, 3u);
    for (int i = 0; i < 3; i++) {
        char buf[16] = {};
        // The length includes the terminator, so the buffer comes back as a C string.
        EXPECT_EQ(fmemRdRec(h, root.names[i], buf, (uint32_t)strlen(kNames[i]) + 1), root.names[i]);
        EXPECT_STREQ(buf, kNames[i]);
    }
    /* read-only: nothing can change it */
    EXPECT_EQ(raised([&] { fmemAlloc(h, 4); }), FMAP_E_DENIED);
    EXPECT_EQ(raised([&] { fmemSysWr(h, "x", 1); }), FMAP_E_DENIED);
    fmemClose(h);
    remove(name);
}

TEST_F(Fmem, TheCheckFindsDamage)
{
    fmapTy h;
    ASSERT_EQ(fmemCreate(&h, "c.qzf", 0, 256, 0), &h);
    EXPECT_EQ(fmemChk(&h), 0);
    // With 8-byte requests, a is at block 32, b at 44 and c at 56 (12 bytes each), and the tail is
    // at 68. Freeing b makes it the only free block before the tail.
    uint32_t a = fmemAlloc(&h, 8), b = fmemAlloc(&h, 8), c = fmemAlloc(&h, 8);
    fmemFree(&h, b);
    (void)c;
    ASSERT_EQ(fmemChk(&h), 0);
    struct Case {
        const char *name;
        uint32_t off, value;
    };
    // In these cases, c + 8 is the tail at 68, so the head skips b. b is a data offset, not a
    // block start. b's link word is set to 32 and to b + 8, which is c's used block. c + 8 is also
    // the tail's size word.
    const Case kCases[] = {
        {"a used block's size word of 3", a - 4, 3},
        {"a used block marked free", a - 4, 12},
        {"a size past the end", a - 4, 0x40000001},
        {"a free block marked used", b - 4, 13},
        {"the free list skips a free block", 12, c + 8},
        {"the free list points inside a block", 12, b},
        {"a free link backwards", b, 32},
        {"a free link to the adjacent block", b, b + 8},
        {"the tail's size", c + 8, 0x1000},
    };
    for (const auto &k : kCases) {
        SCOPED_TRACE(k.name);
        uint32_t old = viewWord(&h, k.off);
        // Each case patches one word and then restores it, and the check must pass again before
        // the next case, so the cases stay independent.
        memcpy(h.view + k.off, &k.value, 4);
        EXPECT_EQ(fmemChk(&h), FMEM_CHK_BAD);
        memcpy(h.view + k.off, &old, 4);
        EXPECT_EQ(fmemChk(&h), 0);
    }
    fmemClose(&h);
    fmapTy none;
    memset(&none, 0, sizeof none);
    // A zeroed fmapTy has no view, and the check returns FMAP_E_UNMAPPED instead of reading.
    EXPECT_EQ(fmemChk(&none), FMAP_E_UNMAPPED);
}

/* A sound heap file of a few blocks with a root. */
std::string soundHeap()
{
    fmapTy h;
    EXPECT_EQ(fmemCreate(&h, "sound.qzf", 0, 64, 0), &h);
    uint32_t p[6];
    // The requests are 10, 17, 24, 31, 38 and 45 bytes. Freeing the 2nd and 5th leaves two
    // separate free blocks plus the tail on the list, plus a root.
    for (int i = 0; i < 6; i++) p[i] = fmemAlloc(&h, 10 + 7 * i);
    fmemFree(&h, p[1]);
    fmemFree(&h, p[4]);
    fmemSysWr(&h, "root", 4);
    fmemClose(&h);
    return readFile("sound.qzf");
}

TEST_F(Fmem, DamagedOrForeignFilesAreRefused)
{
    const std::string sound = soundHeap();
    struct Case {
        const char *name;
        std::function<void(std::string &)> damage;
        int readCode;               /* of a read-only open; 0: it opens, the check finds the damage */
    };
    const Case kCases[] = {
        {"foreign magic", [](std::string &s) { s[0] = 'X'; }, FMAP_E_DATA},
        {"another version", [](std::string &s) { s[4] = 2; }, FMAP_E_DATA},
        {"shorter than a header", [](std::string &s) { s.resize(20); }, FMAP_E_DATA},
        {"first free unaligned", [](std::string &s) { putWord(s, 12, 33); }, FMAP_E_DATA},
        {"first free beyond the file", [](std::string &s) { putWord(s, 12, 0x1000000); }, FMAP_E_DATA},
        {"first free on a used block", [](std::string &s) { putWord(s, 12, 32); }, FMAP_E_DATA},
        {"cut short", [](std::string &s) { s.resize(s.size() - 8); }, 0},
        {"used length wrong", [](std::string &s) { putWord(s, 8, word(s, 8) + 4); }, 0},
        {"a used block's size", [](std::string &s) { putWord(s, 32, 3); }, 0},
        {"a free list loop", [](std::string &s) { putWord(s, word(s, 12) + 4, word(s, 12)); }, 0},
        {"an empty file", [](std::string &s) { s.clear(); }, FMAP_E_OPEN},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string bad = sound;
        c.damage(bad);
        writeFile("bad.qzf", bad);
        fmapTy h;
        // Every kind of damage makes a writable open raise FMAP_E_DATA, return nullptr and leave
        // the file byte for byte as it was.
        EXPECT_EQ(raised([&] { EXPECT_EQ(fmemAppend(&h, "bad.qzf", 64, 0), nullptr); }), FMAP_E_DATA);
        EXPECT_EQ(readFile("bad.qzf"), bad);
        if (c.readCode) {
            EXPECT_EQ(raised([&] { EXPECT_EQ(fmemOpen(&h, "bad.qzf"), nullptr); }), c.readCode);
        } else {
            ASSERT_EQ(fmemOpen(&h, "bad.qzf"), &h);
            EXPECT_EQ(fmemChk(&h), FMEM_CHK_BAD);
            fmemClose(&h);
        }
        /* nothing stays open: a writer may have the file */
        fmapTy *w = fmapAppend(NULL, "bad.qzf", 0, 0);
        EXPECT_NE(w, nullptr);
        fmapClose(w, 0);
    }
}

/* Random byte damage: every open either refuses with -5 or gives a heap that
   the reading functions, the check and (when writable) the block functions
   handle without a fault. */
TEST_F(Fmem, MutatedFilesNeverCrash)
{
    const std::string sound = soundHeap();
    // The fixed seed makes every run hit the same 400 damaged files.
    std::mt19937 rng(12);
    int refused = 0, opened = 0;
    for (int round = 0; round < 400; round++) {
        std::string bad = sound;
        for (int k = 1 + rng() % 3; k > 0; k--) {
            size_t at = rng() % bad.size();
            // Two rounds in three flip one bit; the rest store a random byte.
            bad[at] = rng() % 3 ? (char)(bad[at] ^ (1 << rng() % 8)) : (char)rng();
        }
        writeFile("mut.qzf", bad);
        fmapTy h;
        char buf[256];
        // A read-only open may accept damage in blocks. The check must still return 0 or
        // FMEM_CHK_BAD, and reading a root no longer than buf must not fault.
        if (raised([&] { fmemOpen(&h, "mut.qzf"); }) == 0) {
            int chk = fmemChk(&h);
            EXPECT_TRUE(chk == 0 || chk == FMEM_CHK_BAD);
            if (fmemSysLen(&h) <= sizeof buf) fmemSysRd(&h, buf);
            fmemClose(&h);
        }
        int code = raised([&] { fmemAppend(&h, "mut.qzf", 64, 0); });
        if (code) {
            EXPECT_EQ(code, FMAP_E_DATA);
            refused++;
            continue;
        }
        opened++;
        // A writable open that succeeds must give a heap that passes the check, so any damage it
        // let through was harmless.
        EXPECT_EQ(fmemChk(&h), 0);
        std::vector<uint32_t> held;
        // The loop walks the blocks by their size words from FMEM_HDR. It stops at a zero size or
        // at the block reaching FMEM_END, which is the tail, and collects the data offset of each
        // used block.
        for (uint32_t b = FMEM_HDR, w; (w = viewWord(&h, b)) & ~3u && b + (w & ~3u) < FMEM_END; b += w & ~3u)
            if (w & 1) held.push_back(b + 4);
        // Raised errors are tolerated here, but the heap must still pass the check afterwards.
        raised([&] {
            uint32_t a = fmemAlloc(&h, 20), b = fmemAlloc(&h, 3);
            fmemFree(&h, a);
            fmemReAlloc(&h, b, 90);
            for (uint32_t off : held) fmemFree(&h, off);
        });
        EXPECT_EQ(fmemChk(&h), 0);
        fmemClose(&h);
    }
    // These floors make sure both the refusing path and the working path were exercised.
    EXPECT_GT(refused, 50);
    EXPECT_GT(opened, 20);
}

/* The heap against a plain model of the same rules, checked after every step:
   same offsets, same blocks, the free list in offset order, never two free
   blocks side by side, contents kept; closing and reopening on the way. */
class Model {
public:
    struct Blk {
        uint32_t size;
        bool used;
    };
    // A map from block offset to block, starting as one free tail that spans the whole range.
    std::map<uint32_t, Blk> blk{{FMEM_HDR, {FMEM_END - FMEM_HDR, false}}};

    // The same rounding fmemAlloc uses: 5 gives 12, and 1 gives 8.
    static uint32_t need(uint32_t n) { return std::max<uint32_t>(8, (n + 7) & ~3u); }
    uint32_t tail() const { return blk.rbegin()->first; }

    // First fit in offset order. The tail is always split. Any other block is split only when more
    // than 8 bytes are left over, so a free 16 serves a 12 whole.
    uint32_t alloc(uint32_t n)
    {
        uint32_t nd = need(n);
        for (auto &[off, b] : blk) {
            if (b.used || b.size < nd) continue;
            bool isTail = off == tail();
            if (isTail || b.size - nd > 8) {
                blk[off + nd] = {b.size - nd, false};
                b.size = nd;
            }
            b.used = true;
            return off + 4;
        }
        return FMEM_FAIL;
    }

    // The block merges with a free block behind it first, then with a free block before it, which
    // absorbs it. The test frees only live blocks.
    void free(uint32_t p)
    {
        auto it = blk.find(p - 4);
        it->second.used = false;
        auto nx = std::next(it);
        if (nx != blk.end() && !nx->second.used) {
            it->second.size += nx->second.size;
            blk.erase(nx);
        }
        if (it != blk.begin()) {
            auto pv = std::prev(it);
            if (!pv->second.used) {
                pv->second.size += it->second.size;
                blk.erase(it);
            }
        }
    }

    /* FMEM_FAIL when the block must move. */
    uint32_t reAllocInPlace(uint32_t p, uint32_t n)
    {
        // The block grows into a free next block only when that makes it large enough. It splits
        // when at least 8 bytes are left over. rest includes a free next block, so when shrinking
        // 36 to 12 with a free 12 behind, rest is 36 + 12 - 12 = 36 as one block.
        uint32_t b = p - 4, nd = need(n);
        auto it = blk.find(b);
        auto nx = std::next(it);
        bool hasNx = nx != blk.end() && !nx->second.used;
        uint32_t size = it->second.size, total = size;
        bool absorb = size < nd && hasNx && size + nx->second.size >= nd;
        if (absorb) total += nx->second.size;
        if (total < nd) return FMEM_FAIL;
        if (total - nd >= 8) {
            uint32_t rest = hasNx ? size + nx->second.size - nd : total - nd;
            if (hasNx) blk.erase(nx);
            it->second.size = nd;
            blk[b + nd] = {rest, false};
        } else if (absorb) {
            blk.erase(nx);
            it->second.size = total;
        }
        return p;
    }
};

void expectSame(fmapTy *h, const Model &m)
{
    ASSERT_EQ(fmemChk(h), 0);
    // The file ends right after the 8-byte tail.
    ASSERT_EQ(fmapLen(h), m.tail() + 8);
    // Walks the model's blocks against the size words in the view. It follows the heap's free list
    // alongside, so each free block must be the next link in order, and the list must end at 0.
    uint32_t off = FMEM_HDR, expectFree = viewWord(h, FMEM_O_FREE);
    bool prevFree = false;
    for (const auto &[o, b] : m.blk) {
        ASSERT_EQ(off, o);
        uint32_t w = viewWord(h, o);
        ASSERT_EQ(w & ~3u, b.size) << "block at " << o;
        ASSERT_EQ((w & 1) != 0, b.used) << "block at " << o;
        if (!b.used) {
            ASSERT_FALSE(prevFree) << "two free blocks side by side at " << o;
            ASSERT_EQ(expectFree, o) << "free list order";
            expectFree = viewWord(h, o + 4);
        }
        prevFree = !b.used;
        off += b.size;
    }
    ASSERT_EQ(expectFree, 0u);
}

TEST_F(Fmem, MatchesAModelOverManySteps)
{
    fmapTy h;
    ASSERT_EQ(fmemCreate(&h, "model.qzf", 0, 4096, 0), &h);
    Model m;
    struct Live {
        uint32_t off, n;
        uint8_t fill;
    };
    std::vector<Live> live;
    std::mt19937 rng(2024);
    // Sizes are up to 64 bytes 70% of the time, up to 1000 bytes 25%, and up to 40000 bytes 5%.
    auto size = [&] {
        uint32_t r = rng() % 100;
        return r < 70 ? 1 + rng() % 64 : r < 95 ? 1 + rng() % 1000 : 1 + rng() % 40000;
    };
    // Byte i of a live block holds fill + i, wrapping at 256, so any moved or overwritten byte
    // shows.
    auto intact = [&](const Live &l, uint32_t n) {
        for (uint32_t i = 0; i < n; i++)
            if (h.view[l.off + i] != (uint8_t)(l.fill + i)) return false;
        return true;
    };
    auto fill = [&](Live &l, uint32_t from) {
        for (uint32_t i = from; i < l.n; i++) h.view[l.off + i] = (uint8_t)(l.fill + i);
    };
    for (int step = 0; step < 12000; step++) {
        SCOPED_TRACE(step);
        uint32_t op = rng() % 10;
        // Steps allocate when nothing is live and 40% of the time, free 40%, and reallocate 20%.
        if (live.empty() || op < 4) {
            uint32_t n = size();
            Live l = {fmemAlloc(&h, n), n, (uint8_t)rng()};
            ASSERT_EQ(l.off, m.alloc(n));
            fill(l, 0);
            live.push_back(l);
        } else if (op < 8) {
            size_t k = rng() % live.size();
            ASSERT_TRUE(intact(live[k], live[k].n));
            fmemFree(&h, live[k].off);
            m.free(live[k].off);
            // Removal moves the last entry into the freed slot, so the order of live blocks does
            // not matter.
            live[k] = live.back();
            live.pop_back();
        } else {
            Live &l = live[rng() % live.size()];
            uint32_t n = size();
            uint32_t want = m.reAllocInPlace(l.off, n);
            if (want == FMEM_FAIL) {
                // A move is modeled as an allocation before freeing the old block, so the new
                // block can never land on the old one.
                want = m.alloc(n);
                m.free(l.off);
            }
            uint32_t got = fmemReAlloc(&h, l.off, n);
            ASSERT_EQ(got, want);
            Live moved = {got, l.n, l.fill};
            ASSERT_TRUE(intact(moved, std::min(l.n, n)));
            l = moved;
            uint32_t old = l.n;
            l.n = n;
            if (n > old) fill(l, old);
        }
        expectSame(&h, m);
        // Every 3000 steps the heap is closed and reopened, so the file alone must reproduce the
        // model.
        if (step % 3000 == 2999) {
            fmemClose(&h);
            ASSERT_EQ(readFile("model.qzf").size(), m.tail() + 8);
            ASSERT_EQ(fmemAppend(&h, "model.qzf", 4096, 0), &h);
            expectSame(&h, m);
        }
    }
    fmemClose(&h);
}

}  // namespace
