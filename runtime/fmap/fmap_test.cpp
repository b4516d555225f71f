/*
 * Tests the mapped-file module and its record stream on real files in a scratch folder. Each test
 * opens records through fmapCreate, fmapOpen, fmapAppend or the fm stream and drives reads,
 * writes, growth, lists or text replacement. It then checks the record's fields (mapped, used,
 * pos, flags) and, after close, the file on disk. raised runs a call and gives the code it raised,
 * RaiseRecorder logs raises while the call still returns, and platMapFailView makes the next views
 * fail with a chosen error number.
 */
#include "runtime/fmap/fmap.h"
#include "runtime/io/io.h"
#include "platform/plat_map.h"
#include "test/orvex_test.h"

#include <errno.h>
#include <string>

namespace {

class Fmap : public otest::ScratchTest {};

using otest::raised;
using otest::readFile;
using otest::writeFile;

// A run of letters cycling from base, so each offset's byte is predictable: bytes(100)[3] is 'd'.
std::string bytes(size_t n, char base = 'a')
{
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) s[i] = (char)(base + i % 26);
    return s;
}

TEST_F(Fmap, WritesPastTheViewGrowAndCloseCutsToTheUsedLength)
{
    struct Write {
        uint32_t off, n;
    };
    struct Case {
        const char *name;
        uint32_t init, step;
        std::vector<Write> writes;
        uint32_t closeLen;
        uint32_t wantMapped, wantPos, wantFile;
    };
    // Traced through reach with init 16: a write of 1 at 100 needs 85, more than the step, so
    // mapped is 101. A second write of 10 needs 4 more, and the step gives 32. A step of 64 beats
    // the missing 8, giving 80. A file created empty maps one step on its first write.
    const Case kCases[] = {
        {"one byte at 100 grows by the missing 85", 16, 16, {{100, 1}}, 0, 101, 101, 101},
        {"two records of 10 from the position", 16, 16, {{FMAP_POS, 10}, {FMAP_POS, 10}}, 0, 32, 20, 20},
        {"growth of at least the step", 16, 64, {{20, 4}}, 0, 80, 24, 24},
        {"inside the view: no growth", 64, 16, {{10, 4}}, 0, 64, 14, 14},
        {"an explicit cut length wins", 16, 16, {{0, 100}}, 5, 100, 100, 5},
        {"created empty: mapped by the first write", 0, 16, {{0, 3}}, 0, 16, 3, 3},
        {"the furthest write decides", 16, 16, {{40, 8}, {4, 4}}, 0, 48, 8, 48},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        fmapTy rec;
        // fmapCreate maps init bytes at once, so mapped starts at init, which is 0 for the file
        // created empty.
        ASSERT_EQ(fmapCreate(&rec, "g.bin", c.init, c.step, 0), &rec);
        EXPECT_EQ(rec.mapped, c.init);
        for (const Write &w : c.writes) {
            std::string data = bytes(w.n);
            ASSERT_EQ(fmapWrRec(&rec, w.off, data.data(), w.n), 0);
        }
        EXPECT_EQ(rec.mapped, c.wantMapped);
        EXPECT_EQ(rec.pos, c.wantPos);
        // A closeLen of 0 cuts to used; a nonzero length such as 5 wins over used 100.
        fmapClose(&rec, c.closeLen);
        EXPECT_EQ(readFile("g.bin").size(), c.wantFile);
    }
}

TEST_F(Fmap, DataSurvivesGrowthAndReopening)
{
    // A step of 3 forces many small remaps, so the data must survive each one.
    fmapTy *w = fmapCreate(NULL, "d.bin", 8, 3, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->flags, (uint32_t)(FMAP_F_OWNED | FMAP_F_WRITABLE));
    std::string all;
    for (int i = 0; i < 40; i++) {
        std::string piece = bytes(7 + i % 5, (char)('A' + i % 20));
        ASSERT_EQ(fmapWrRec(w, FMAP_POS, piece.data(), (uint32_t)piece.size()), 0);
        all += piece;
    }
    ASSERT_EQ(fmapWrByte(w, FMAP_POS, 'z'), 0);
    // The expected bytes below spell the word and half-word in little-endian order.
    ASSERT_EQ(fmapWrWo32(w, FMAP_POS, 0x04030201u), 0);
    ASSERT_EQ(_fmapWrWo16(w, FMAP_POS, 0xBEEF), 0);
    all += std::string("z\x01\x02\x03\x04\xEF\xBE", 7);
    EXPECT_EQ(fmapLen(w), all.size());
    EXPECT_EQ(std::string((char *)fmapBase(w), all.size()), all);
    EXPECT_STREQ(fmapName(w), "d.bin");
    fmapClose(w, 0);
    EXPECT_EQ(readFile("d.bin"), all);

    fmapTy *r = fmapOpen(NULL, "d.bin");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mapped, all.size());
    EXPECT_EQ(fmapRdByte(r, 3), (uint8_t)all[3]);
    // The word starts one byte into the last seven bytes, right after the 'z'.
    EXPECT_EQ(fmapRdWo32(r, all.size() - 7 + 1), 0x04030201u);
    uint16_t w16 = 0;
    EXPECT_EQ(_fmapRdWo16(r, all.size() - 2, &w16), 0);
    EXPECT_EQ(w16, 0xBEEF);
    fmapClose(r, 0);

    /* append: the old bytes stay, the position starts at 0 */
    fmapTy *a = fmapAppend(NULL, "d.bin", 16, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->used, all.size());
    // Append maps the file size plus the step of 16 and starts pos at 0, so the tail is written at
    // used explicitly.
    EXPECT_EQ(a->mapped, all.size() + 16);
    EXPECT_EQ(a->pos, 0u);
    ASSERT_EQ(fmapWrRec(a, a->used, "tail", 4), 0);
    fmapClose(a, 0);
    EXPECT_EQ(readFile("d.bin"), all + "tail");
}

TEST_F(Fmap, ReadsCheckTheMappedLengthAndAlwaysMoveThePosition)
{
    writeFile("r.bin", bytes(100));
    fmapTy rec;
    ASSERT_EQ(fmapOpen(&rec, "r.bin"), &rec);
    EXPECT_EQ(rec.flags, 0u);
    struct Case {
        const char *name;
        uint32_t off, n;
        bool copy;
        int want;
        uint32_t wantPos;
    };
    // Each read moves pos to offset + n even past the end: 97 + 4 gives 101, FMAP_POS + 1 then
    // gives 102, and 0xFFFFFFF0 + 0x20 wraps to 0x10.
    const Case kCases[] = {
        {"inside", 10, 5, true, 0, 15},
        {"the position as offset", FMAP_POS, 5, true, 0, 20},
        {"no destination: only the position", 50, 30, false, 0, 80},
        {"up to the end", 96, 4, true, 0, 100},
        {"one byte past the end", 97, 4, true, FMAP_E_EOF, 101},
        {"from the position past the end", FMAP_POS, 1, true, FMAP_E_EOF, 102},
        {"far past", 0xFFFFFFF0u, 0x20, true, FMAP_E_EOF, 0x10},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        char buf[64] = {};
        uint32_t from = c.off == FMAP_POS ? rec.pos : c.off;
        // raised must stay 0: reads past the end return FMAP_E_EOF without raising.
        EXPECT_EQ(raised([&] { EXPECT_EQ(fmapRdRec(&rec, c.off, c.copy ? buf : NULL, c.n), c.want); }), 0);
        EXPECT_EQ(rec.pos, c.wantPos);
        if (c.want == 0 && c.copy) {
            EXPECT_EQ(std::string(buf, c.n), bytes(100).substr(from, c.n));
        }
    }
    uint8_t b = 1;
    uint32_t w = 1;
    // The checked byte and word reads return 0 past the end. The underscore forms report EOF and
    // do not touch their output, so b stays 1.
    EXPECT_EQ(fmapRdByte(&rec, 100), 0);
    EXPECT_EQ(fmapRdWo32(&rec, 98), 0u);
    EXPECT_EQ(_fmapRdByte(&rec, 100, &b), FMAP_E_EOF);
    EXPECT_EQ(_fmapRdWo32(&rec, 97, &w), FMAP_E_EOF);
    EXPECT_EQ(b, 1);
    fmapClose(&rec, 0);
}

TEST_F(Fmap, ReadOnlyFilesIgnoreWrites)
{
    writeFile("ro.bin", bytes(100));
    fmapTy *r = fmapOpen(NULL, "ro.bin");
    ASSERT_NE(r, nullptr);
    // pos is set by hand to show that ignored writes leave it alone.
    r->pos = 7;
    EXPECT_EQ(raised([&] {
                  EXPECT_EQ(fmapWrRec(r, 0, "XYZ", 3), 0);
                  EXPECT_EQ(fmapWrByte(r, 200, 'x'), 0);
                  EXPECT_EQ(_fmapWrWo32(r, 0, 1), 0);
                  EXPECT_EQ(fmapUpdate(r, FMAP_POS, 50), 0);
              }),
              0);
    EXPECT_EQ(r->pos, 7u);
    EXPECT_EQ(r->used, 100u);
    // Growth, unlike a write, refuses a read-only record and raises FMAP_E_DENIED.
    EXPECT_EQ(raised([&] { fmapChgLen(r, 10); }), FMAP_E_DENIED);
    EXPECT_EQ(r->mapped, 100u);
    EXPECT_EQ(fmapRdByte(r, 0), 'a');
    // Seeking from the end counts from used, 100, so -4 lands at 96.
    EXPECT_EQ(fmSeek(r, -4, 2), 96);
    EXPECT_EQ(fmTell(r), 96);
    fmapClose(r, 0);
    EXPECT_EQ(readFile("ro.bin"), bytes(100));
}

TEST_F(Fmap, WithoutAViewTheCheckedFormsRaiseAndTheOthersReturn)
{
    // A zeroed record with fd -1 has no view and is not a writable open file, so every access sees
    // it as unmapped.
    fmapTy none;
    memset(&none, 0, sizeof none);
    none.fd = -1;
    struct Case {
        const char *name;
        std::function<int()> call;
        int wantRaise;
        int wantResult;
    };
    uint8_t b;
    uint32_t w;
    // Checked forms raise FMAP_E_UNMAPPED; the byte and word readers then return 0 and the others
    // return the code. Underscore forms do not raise here and return the code.
    const Case kCases[] = {
        {"fmapRdRec", [&] { return fmapRdRec(&none, 0, &b, 1); }, FMAP_E_UNMAPPED, FMAP_E_UNMAPPED},
        {"fmapRdByte", [&] { return (int)fmapRdByte(&none, 0); }, FMAP_E_UNMAPPED, 0},
        {"fmapRdWo32", [&] { return (int)fmapRdWo32(&none, 0); }, FMAP_E_UNMAPPED, 0},
        {"_fmapRdByte", [&] { return _fmapRdByte(&none, 0, &b); }, 0, FMAP_E_UNMAPPED},
        {"_fmapRdWo32", [&] { return _fmapRdWo32(&none, 0, &w); }, 0, FMAP_E_UNMAPPED},
        {"fmapWrRec", [&] { return fmapWrRec(&none, 0, "x", 1); }, FMAP_E_UNMAPPED, FMAP_E_UNMAPPED},
        {"fmapWrWo32", [&] { return fmapWrWo32(&none, 0, 1); }, FMAP_E_UNMAPPED, FMAP_E_UNMAPPED},
        {"_fmapWrByte", [&] { return _fmapWrByte(&none, 0, 1); }, 0, FMAP_E_UNMAPPED},
        {"_fmapWrWo16", [&] { return _fmapWrWo16(&none, 0, 1); }, 0, FMAP_E_UNMAPPED},
        {"fmapUpdate", [&] { return fmapUpdate(&none, 0, 1); }, FMAP_E_UNMAPPED, FMAP_E_UNMAPPED},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        otest::RaiseRecorder rec;
        EXPECT_EQ(c.call(), c.wantResult);
        if (c.wantRaise) {
            ASSERT_EQ(otest::raiseLog().size(), 1u);
            EXPECT_EQ(otest::raiseLog()[0].code, c.wantRaise);
        } else {
            EXPECT_TRUE(otest::raiseLog().empty());
        }
    }
}

TEST_F(Fmap, OpenFailuresRaiseAndLeaveNothingOpen)
{
    // An empty file cannot be mapped, while held.bin stays open for reading during the cases.
    writeFile("empty.bin", "");
    writeFile("held.bin", "held");
    fmapTy *held = fmapOpen(NULL, "held.bin");
    ASSERT_NE(held, nullptr);
    struct Case {
        const char *name;
        std::function<fmapTy *()> open;
        int want;
    };
    const Case kCases[] = {
        {"missing file", [] { return fmapOpen(NULL, "none.bin"); }, FMAP_E_OPEN},
        {"empty file", [] { return fmapOpen(NULL, "empty.bin"); }, FMAP_E_OPEN},
        {"folder missing", [] { return fmapCreate(NULL, "no/dir.bin", 16, 16, 0); }, -27},
        {"a folder", [] { return fmapCreate(NULL, ".", 16, 16, 0); }, FMAP_E_DENIED},
        {"held by a reader", [] { return fmapAppend(NULL, "held.bin", 16, 0); }, FMAP_E_DENIED},
        {"no name", [] { return fmapOpen(NULL, NULL); }, FMAP_E_ARG},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Each opener runs twice: once under raised for the code, and once under a RaiseRecorder
        // so it returns and its NULL result can be checked.
        fmapTy *got = (fmapTy *)1;
        EXPECT_EQ(raised([&] { got = c.open(); }), c.want);
        otest::RaiseRecorder rec;
        EXPECT_EQ(c.open(), nullptr);
    }
    fmapClose(held, 0);
    /* nothing kept a hold: a writer gets the files now */
    for (const char *n : {"empty.bin", "held.bin"}) {
        // Append succeeds on the empty file too, since update maps size + step, here 16 bytes.
        fmapTy *w = fmapAppend(NULL, n, 16, 0);
        EXPECT_NE(w, nullptr) << n;
        fmapClose(w, 0);
    }
    EXPECT_EQ(readFile("held.bin"), "held");
}

TEST_F(Fmap, AFailedGrowthKeepsTheOldViewAndRaisesTheReason)
{
    fmapTy rec;
    ASSERT_EQ(fmapCreate(&rec, "full.bin", 16, 16, 0), &rec);
    ASSERT_EQ(fmapWrRec(&rec, 0, "0123456789", 10), 0);
    struct Case {
        const char *name;
        int err;
        int want;
    };
    const Case kCases[] = {{"disk full", ENOSPC, FMAP_E_FULL}, {"no memory", ENOMEM, FMAP_E_NO_MEM}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // Only the next view fails. The underscore form then returns the code but still raises
        // once, because it passes RAISE_GROWTH.
        platMapFailView(1, c.err);
        EXPECT_EQ(raised([&] { EXPECT_EQ(fmapWrRec(&rec, 100, "x", 1), c.want); }), c.want);
        platMapFailView(1, c.err);
        otest::RaiseRecorder r;
        EXPECT_EQ(_fmapWrByte(&rec, 100, 'x'), c.want);
        EXPECT_EQ(otest::raiseLog().size(), 1u);
        // The failed growth leaves the old view in place, so mapped, used, pos and the data are
        // unchanged.
        EXPECT_EQ(rec.mapped, 16u);
        EXPECT_EQ(rec.used, 10u);
        EXPECT_EQ(rec.pos, 10u);
        EXPECT_EQ(std::string((char *)rec.view, 10), "0123456789");
    }
    platMapFailView(0, 0);
    ASSERT_EQ(fmapWrRec(&rec, 100, "x", 1), 0);
    fmapClose(&rec, 0);
    EXPECT_EQ(readFile("full.bin").substr(0, 10), "0123456789");
    // The write at 100 sets used to 101, and close cuts the file to that length.
    EXPECT_EQ(readFile("full.bin").size(), 101u);
}

TEST_F(Fmap, UpdateClaimsBytesWithoutWriting)
{
    fmapTy rec;
    ASSERT_EQ(fmapCreate(&rec, "u.bin", 0, 8, 0), &rec);
    ASSERT_EQ(fmapWrRec(&rec, 0, "ab", 2), 0);
    // FMAP_POS means the used length 2, so 10 bytes are claimed: used and pos become 12. The later
    // update at 4 moves pos to 6 and leaves used.
    ASSERT_EQ(fmapUpdate(&rec, FMAP_POS, 10), 0);
    EXPECT_EQ(rec.used, 12u);
    EXPECT_EQ(rec.pos, 12u);
    ASSERT_EQ(fmapUpdate(&rec, 4, 2), 0);
    EXPECT_EQ(rec.used, 12u);
    EXPECT_EQ(rec.pos, 6u);
    fmapClose(&rec, 0);
    // The claimed bytes, never written, read back as zeros.
    EXPECT_EQ(readFile("u.bin"), std::string("ab") + std::string(10, '\0'));
}

TEST_F(Fmap, RecordStream)
{
    // Opening for writing without append goes through fmapCreate, so the close cuts the file to
    // what this stream wrote.
    fmapTy *w = fmOpenMd("s.bin", IO_MD_WR | IO_MD_BIN);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(fmWrRec(w, "hello ", 6), 6);
    EXPECT_EQ(fmWrRec(w, "world", 5), 5);
    EXPECT_EQ(fmTell(w), 11);
    EXPECT_EQ(fmSeek(w, 0, 2), 11);       /* the end of the data, not of the view */
    EXPECT_EQ(fmSeek(w, -5, 1), 6);
    EXPECT_EQ(fmWrRec(w, "W", 1), 1);
    EXPECT_EQ(fmSeek(w, 0, 0), 0);
    char buf[16] = {};
    EXPECT_EQ(fmRdRec(w, buf, 11), 11);
    EXPECT_STREQ(buf, "hello World");
    // fmClose returns the platform's last error as fmapClose restored it, so the error is reset
    // first.
    platMapSetLastErr(0);
    EXPECT_EQ(fmClose(w), 0);
    EXPECT_EQ(readFile("s.bin"), "hello World");

    struct Case {
        const char *name;
        int mode;
        bool writable;
        const char *wantAfter;
    };
    const Case kCases[] = {
        {"read", IO_MD_RD, false, "hello World"},
        {"append: update at 0", IO_MD_WR | IO_MD_APPEND, true, "HELLO World"},
        {"create", IO_MD_CREATE, true, "HELLO"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        fmapTy *f = fmOpenMd("s.bin", c.mode);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ((f->flags & FMAP_F_WRITABLE) != 0, c.writable);
        EXPECT_EQ(fmTell(f), 0);
        // A read-only stream refuses the write with FMAP_E_DENIED instead of counting the bytes.
        EXPECT_EQ(fmWrRec(f, "HELLO", 5), c.writable ? 5 : FMAP_E_DENIED);
        platMapSetLastErr(77);      /* the close keeps the last error it found */
        EXPECT_EQ(fmClose(f), 77);
        EXPECT_EQ(readFile("s.bin"), c.wantAfter);
    }
    fmapTy *r = fmOpen("s.bin");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(fmRdRec(r, buf, 4), 4);
    // The second read fails past the 5-byte file but still moves the position to 8.
    EXPECT_EQ(fmRdRec(r, buf, 4), FMAP_E_EOF);
    EXPECT_EQ(fmTell(r), 8);
    fmClose(r);
    fmapTy *c = fmCreate("c.bin");
    ASSERT_NE(c, nullptr);
    // A created stream has no view until written, and close cuts it to empty.
    EXPECT_EQ(c->mapped, 0u);
    EXPECT_EQ(fmRdRec(c, buf, 1), FMAP_E_EOF);
    fmClose(c);
    EXPECT_EQ(readFile("c.bin"), "");
}

TEST_F(Fmap, ListsKeptInTheFile)
{
    fmapTy rec;
    ASSERT_EQ(fmapCreate(&rec, "l.bin", 64, 16, 0), &rec);
    const uint32_t head = 0;
    // Each insert goes in front, so 16, 32 and 48 read back as 48, 32, 16.
    for (uint32_t node : {16u, 32u, 48u}) EXPECT_EQ(fmapLstIns(&rec, head, node), node);
    auto order = [&] {
        std::vector<uint32_t> v;
        // The walk stops at 10 nodes, so a looping list cannot hang the test.
        for (uint32_t n = fmapRdWo32(&rec, head); n && v.size() < 10; n = fmapRdWo32(&rec, n)) v.push_back(n);
        return v;
    };
    EXPECT_EQ(order(), (std::vector<uint32_t>{48, 32, 16}));
    struct Case {
        const char *name;
        uint32_t node, want;
        std::vector<uint32_t> after;
    };
    const Case kCases[] = {
        {"not in the list", 8, 48, {48, 32, 16}},
        {"middle", 32, 48, {48, 16}},
        {"first: the second comes first", 48, 16, {16}},
        {"the last one", 16, 0, {}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fmapLstDel(&rec, head, c.node), c.want);
        EXPECT_EQ(order(), c.after);
    }
    /* two nodes: deleting the last leaves the first */
    fmapLstIns(&rec, head, 16);
    fmapLstIns(&rec, head, 32);
    // Deleting the tail 16 returns the head's first node, 32.
    EXPECT_EQ(fmapLstDel(&rec, head, 16), 32u);
    /* a damaged list that loops ends the walk */
    fmapWrWo32(&rec, 32, 32);
    // Node 32 now links to itself. The search for 60 stops after its bounded count and returns the
    // first node, 32.
    EXPECT_EQ(fmapLstDel(&rec, head, 60), 32u);
    // A head at 1000 lies past the 64-byte view, so reading it fails with FMAP_E_EOF, which is
    // raised, and -1 is returned.
    EXPECT_EQ(raised([&] { EXPECT_EQ(fmapLstIns(&rec, 1000, 16), (uint32_t)-1); }), FMAP_E_EOF);
    fmapClose(&rec, 0);
}

TEST_F(Fmap, TextReplacement)
{
    struct Case {
        const char *name;
        std::string src;
        std::vector<const char *> pats, reps;
        int want;
        std::string out;
    };
    // In "passes chain", "cat" becomes "bat" after the first pass and "dog" after the second. With
    // no pattern nothing is written and FMAP_E_NONE is returned.
    const Case kCases[] = {
        {"the example", "aab ab", {"ab"}, {"xyz"}, 0, "axyz xyz"},
        {"no match", "hello", {"xy"}, {"z"}, FMAP_E_NONE, "hello"},
        {"matches do not overlap", "aaaa", {"aa"}, {"b"}, 0, "bb"},
        {"back after a partial match", "ababac", {"abac"}, {"X"}, 0, "abX"},
        {"empty replacement", "a-b-c", {"-"}, {nullptr}, 0, "abc"},
        {"passes chain", "cat", {"c", "bat"}, {"b", "dog"}, 0, "dog"},
        {"everything replaced away", "xx", {"x"}, {""}, 0, ""},
        {"no pattern", "abc", {}, {}, FMAP_E_NONE, ""},
        {"grows past the source length", "a", {"a"}, {"0123456789"}, 0, "0123456789"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        writeFile("src.txt", c.src);
        std::vector<const char *> pats(c.pats), reps(c.reps);
        // Both arrays end in NULL, because fmapRplTxtAll stops at the first NULL pattern.
        pats.push_back(nullptr);
        reps.push_back(nullptr);
        EXPECT_EQ(fmapRplTxtAll("dst.txt", "src.txt", pats.data(), reps.data()), c.want);
        EXPECT_EQ(readFile("dst.txt"), c.out);
        EXPECT_EQ(readFile("src.txt"), c.src);
    }
    const char *pat[] = {"a", nullptr}, *rep[] = {"b", nullptr};
    EXPECT_EQ(raised([&] { fmapRplTxtAll("dst.txt", "none.txt", pat, rep); }), FMAP_E_OPEN);
    // A missing destination folder raises FMAP_E_CREATE after the source opened for reading is
    // closed.
    EXPECT_EQ(raised([&] { fmapRplTxtAll("no/dst.txt", "src.txt", pat, rep); }), FMAP_E_CREATE);
    /* the source as its own destination is refused, not truncated under its view */
    writeFile("same.txt", "aaa");
    EXPECT_EQ(raised([&] { fmapRplTxtAll("same.txt", "same.txt", pat, rep); }), FMAP_E_CREATE);
    EXPECT_EQ(readFile("same.txt"), "aaa");
}

}  // namespace
