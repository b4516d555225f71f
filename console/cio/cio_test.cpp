// Console driver records: opening and closing, the ready drivers and their
// capability words, the null driver, number input and the shared bodies' names.
#include "console/cio/cio.h"
#include "console/cio/cio_null.h"

#include "platform/plat_con.h"
#include "runtime/f/f.h"
#include "runtime/io/h.h"
#include "runtime/mem/mem.h"
#include "runtime/str/num.h"
#include "test/orvex_test.h"

#include <map>
#include <set>

namespace {

// ---- a reader of a fixed text and a writer that records its calls ----

const char *feed;
// Returns the next byte of feed as unsigned, so a high byte is never mistaken for the -1 end mark.
// It advances feed so tests can compare what input is left. A null or used-up feed gives -1.
int feedRd(void) { return feed && *feed ? (unsigned char)*feed++ : -1; }
int okInit(void) { return 0; }
// -17 is the code that cioInit must hand back unchanged when a reader's Init fails.
int failInit(void) { return -17; }

// Starts from the descriptor reader's record so every slot holds a working body, then replaces
// Init and RdWrCh. The number readers and _cioRdCh draw through RdWrCh, so they read feed.
cioRdTy textRd(int (*init)(void) = okInit)
{
    cioRdTy r = cio_hio_rd;
    r.Init = init;
    r.RdWrCh = feedRd;
    return r;
}

// Log of writer calls, one tag per call ended by ';'. For example WrStrXY(3,4,"ab") adds
// "S3,4:ab;" and Flush adds "F;".
std::string calls;
void recWrStrXY(int x, int y, const char *s) { calls += "S" + std::to_string(x) + "," + std::to_string(y) + ":" + s + ";"; }
int recFlush(void) { calls += "F;"; return 0; }
void recSetColor(int a) { calls += "C" + std::to_string(a) + ";"; }
void recClr(void) { calls += "X;"; }

// Starts from cio_hio_wr so slots that are not recorded keep real bodies, then routes four slots
// into the log.
cioWrTy recWr(void)
{
    cioWrTy w = cio_hio_wr;
    w.Init = okInit;
    w.WrStrXY = recWrStrXY;
    w.Flush = recFlush;
    w.SetColor = recSetColor;
    w.Clr = recClr;
    return w;
}

// Each test starts with both drivers closed and the standard records current.
class CioTest : public testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Restores the load-time writer record and the descriptor reader, and clears both remembered
    // record pointers. Without that, cioRdInit(nullptr) in one test would reopen a record left by
    // an earlier one.
    static void reset()
    {
        cio_vars.state = 0;
        cio_rd_vars = cio_hio_rd;
        cio_wr_vars = cio_fio_wr;
        cio_vars.rd = nullptr;
        cio_vars.wr = nullptr;
        calls.clear();
    }
};

TEST_F(CioTest, ReadyDriversDeclareTheirOwnSlots)
{
    // Null operation of each slot (words 2..9 of a reader, 2..15 of a writer).
    const void *rdNull[] = {(void *)cioEmptyRdInit, nullptr, (void *)cioEmptyRdCh, (void *)cioEmptyHit,
                            (void *)cioEmptyRd, (void *)cioEmptyRdWait, (void *)cioEmptyRdStr,
                            (void *)cioEmptyExit};
    // A nullptr entry marks a slot with no null operation, so its capability bit is not compared.
    const void *wrNull[] = {(void *)cioEmptyWrInit, nullptr, nullptr, nullptr, nullptr,
                            (void *)cioEmptyFlush, (void *)cioEmptyX, (void *)cioEmptyY,
                            (void *)cioEmptyLX, (void *)cioEmptyLY, (void *)cioEmptyGoXY,
                            (void *)cioEmptyClr, (void *)cioEmptyClrLn, (void *)cioEmptyShowAll};
    struct RdCase {
        const char *name;
        const cioRdTy *rd;
        uint32_t caps;
        intptr_t handle;
    };
    const RdCase rds[] = {
        {"conio", &cio_conio_rd, 0x1c, -2},
        {"fio", &cio_fio_rd, 0x84, (intptr_t)stdin},
        {"hio", &cio_hio_rd, 0x04, 0},
    };
    for (const RdCase &c : rds) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rd->caps, c.caps);
        EXPECT_EQ(c.rd->handle, c.handle);
        // Views the record from Init onward as an array of function pointers, so slot[n-1] is the
        // slot that capability bit n describes. For hio, caps 0x04 sets only bit 2, whose slot has
        // no null entry, so every other compared slot, Init included, must be the null operation.
        void *const *slot = (void *const *)&c.rd->Init;
        for (int n = 1; n <= 8; n++) {
            SCOPED_TRACE(n);
            EXPECT_NE(slot[n - 1], nullptr);
            if (rdNull[n - 1]) {
                // The shift binds tighter than &, so this tests bit n of caps. The bit must be set
                // exactly when the slot differs from its null operation.
                EXPECT_EQ((c.caps >> n & 1) != 0, slot[n - 1] != rdNull[n - 1]);
            }
        }
    }
    struct WrCase {
        const char *name;
        const cioWrTy *wr;
        uint32_t caps;
        intptr_t handle;
    };
    const WrCase wrs[] = {
        {"fio", &cio_fio_wr, 0x7c, (intptr_t)stdout},
        {"hio", &cio_hio_wr, 0x3c, 1},
    };
    for (const WrCase &c : wrs) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.wr->caps, c.caps);
        EXPECT_EQ(c.wr->handle, c.handle);
        void *const *slot = (void *const *)&c.wr->Init;
        // All 32 writer slots must be filled, but only the first 14 have null operations to
        // compare against.
        for (int n = 1; n <= 32; n++)
            EXPECT_NE(slot[n - 1], nullptr) << n;
        for (int n = 1; n <= 14; n++) {
            if (wrNull[n - 1]) {
                EXPECT_EQ((c.caps >> n & 1) != 0, slot[n - 1] != wrNull[n - 1]) << n;
            }
        }
    }
    // Pr of the stream writer is printf itself. The load-time writer checked below has the same
    // caps and handle but fStdPr, so it is a separate record.
    EXPECT_EQ((void *)cio_fio_wr.Pr, (void *)printf);
    EXPECT_EQ((void *)cio_hio_wr.Pr, (void *)_hStdPr);
}

TEST(CioLoad, LoadTimeDriversAreTheDescriptorReaderAndTheStreamWriter)
{
    // Runs in a fresh process because every other test rewrites the shared records. State must
    // still be 0 as set at load time.
    otest::inFreshProcess([] {
        EXPECT_EQ(cio_vars.state, 0u);
        EXPECT_EQ(memcmp(&cio_rd_vars, &cio_hio_rd, sizeof cio_rd_vars), 0);
        EXPECT_EQ(cio_wr_vars.caps, 0x7cu);
        EXPECT_EQ(cio_wr_vars.handle, (intptr_t)stdout);
        EXPECT_EQ((void *)cio_wr_vars.Pr, (void *)fStdPr);
        EXPECT_EQ((void *)cio_wr_vars.PrA, (void *)fStdPrA);
        EXPECT_EQ((void *)cio_wr_vars.WrCh, (void *)_fStdWrCh);
        // A null record before any reader was given starts the load-time reader.
        EXPECT_EQ(cioRdInit(nullptr), 0);
        EXPECT_EQ(cio_vars.state, (uint32_t)CIO_ST_RD_OPEN);
        EXPECT_EQ(memcmp(&cio_rd_vars, &cio_hio_rd, sizeof cio_rd_vars), 0);
    });
}

TEST_F(CioTest, AnOpenReaderIsNeverReplaced)
{
    // The second record gets different caps so that a replacement would show up in
    // cio_rd_vars.caps.
    cioRdTy first = textRd(), second = textRd();
    second.caps = 0x1234;
    ASSERT_EQ(cioRdInit(&first), 0);
    // Opening while a reader is open still returns 0, but the first record stays current.
    EXPECT_EQ(cioRdInit(&second), 0);
    EXPECT_EQ(cio_rd_vars.caps, first.caps);
    EXPECT_EQ(cio_vars.rd, &first);
    // Closed, a null record reopens the one last given.
    cioRdExit();
    EXPECT_EQ(cio_vars.state & CIO_ST_RD_OPEN, 0u);
    // After the close, a null record reopens the one last given rather than the load-time reader.
    EXPECT_EQ(cioRdInit(nullptr), 0);
    EXPECT_EQ(cio_vars.rd, &first);
    EXPECT_EQ(cio_vars.state, (uint32_t)CIO_ST_RD_OPEN);
}

TEST_F(CioTest, AFailingInitLeavesTheDriverClosedWithItsCode)
{
    cioRdTy bad = textRd(failInit);
    cioWrTy wr = recWr();
    EXPECT_EQ(cioInit(&bad, &wr), -17);
    EXPECT_EQ(cio_vars.state, 0u);
    // The reader is opened first, and its failure stops cioInit before the writer's Init is
    // called.
    EXPECT_EQ(cio_vars.wr, nullptr);        // the writer is not tried
    // The failed reader's copy stays in cio_rd_vars even though the state word shows it closed.
    EXPECT_EQ(cio_rd_vars.Init, failInit);  // the copy stays
    cioRdTy good = textRd();
    EXPECT_EQ(cioInit(&good, &wr), 0);
    EXPECT_EQ(cio_vars.state, (uint32_t)(CIO_ST_RD_OPEN | CIO_ST_WR_OPEN));
}

TEST_F(CioTest, StreamDriversTakeTheStandardStreams)
{
    // Zeroed handles must be filled in by Init with stdin and stdout, in both the driver record
    // and the current copy.
    cio_fio_rd.handle = 0;
    cio_fio_wr.handle = 0;
    ASSERT_EQ(cioInit(&cio_fio_rd, &cio_fio_wr), 0);
    EXPECT_EQ(cio_fio_rd.handle, (intptr_t)stdin);
    EXPECT_EQ(cio_rd_vars.handle, (intptr_t)stdin);
    EXPECT_EQ(cio_fio_wr.handle, (intptr_t)stdout);
    EXPECT_EQ(cio_wr_vars.handle, (intptr_t)stdout);
}

TEST_F(CioTest, StdInitDoesNothingWhileAWriterIsOpen)
{
    cioWrTy wr = recWr();
    ASSERT_EQ(cioWrInit(&wr), 0);
    // With a writer already open, cioStdInit makes no writer call and opens no reader.
    cioStdInit();
    EXPECT_EQ(calls, "");
    EXPECT_EQ(cio_vars.wr, &wr);
    EXPECT_EQ(cio_vars.state & CIO_ST_RD_OPEN, 0u);
}

TEST_F(CioTest, TextLinesGoToTheirRowsThenFlush)
{
    cioWrTy wr = recWr();
    ASSERT_EQ(cioWrInit(&wr), 0);
    // A list holding only the terminator still gives exactly one Flush.
    const char *none[] = {nullptr};
    cioWrTxtXY(3, 4, none);
    EXPECT_EQ(calls, "F;");
    calls.clear();
    const char *two[] = {"ab", "", "c", nullptr};
    cioWrTxtXY(3, 4, two);
    // Each string goes to row y+i at column x, empty strings included, followed by one Flush.
    EXPECT_EQ(calls, "S3,4:ab;S3,5:;S3,6:c;F;");
}

TEST_F(CioTest, NumbersReadThroughTheCurrentReader)
{
    struct Case {
        const char *text;
        int kind;               // 0 cioRdInt32, 1 cioRdWo32 radix 0, 2 radix 16
        uint32_t value;
        const char *rest;       // input left afterwards
    };
    // The character that ends a number is consumed too, so "\t+42 9" leaves "9". Control bytes
    // before the digits are skipped like blanks. Radix 0 reads "0x1F" as hex 31 and "017" as octal
    // 15, and radix 16 reads "ff" as 255 without a prefix.
    const Case cases[] = {
        {"  -12x", 0, (uint32_t)-12, ""},
        {"\t+42 9", 0, 42, "9"},
        {"\x01\x1f" "7\n", 0, 7, ""},
        {"0x1F;", 1, 31, ""},
        {"017 ", 1, 15, ""},
        {"99", 1, 99, ""},
        {"ff", 2, 255, ""},
    };
    cioRdTy rd = textRd();
    ASSERT_EQ(cioRdInit(&rd), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        feed = c.text;
        // -12 is compared as uint32_t so that one comparison covers both signed and unsigned
        // reads.
        uint32_t v = c.kind == 0 ? (uint32_t)cioRdInt32() : cioRdWo32(c.kind == 1 ? 0 : 16);
        EXPECT_EQ(v, c.value);
        EXPECT_STREQ(feed, c.rest);
    }
    int st = 0;
    feed = " -5 ";
    EXPECT_EQ(cioRdInt32Fl(&st), -5);
    EXPECT_NE(st & NUM_FL_MINUS, 0);
    feed = "xyz";
    // "xyz" has no digit in radix 10, so the flagged read must report NUM_FL_ERR.
    cioRdWo32Fl(10, &st);
    EXPECT_NE(st & NUM_FL_ERR, 0);
    feed = "";
    // With the feed empty, _cioRdCh reaches feedRd through RdWrCh and returns -1.
    EXPECT_EQ(_cioRdCh(), -1);
}

TEST_F(CioTest, NullWriterIsAQuietEightyByTwentyFiveScreen)
{
    // The ready-driver test ties this writer's size, position and cursor slots to the null
    // operations, so these calls exercise the null writer's answers.
    ASSERT_EQ(cioWrInit(&cio_fio_wr), 0);
    EXPECT_EQ(cio_wr_vars.LX(), 80);
    EXPECT_EQ(cio_wr_vars.LY(), 25);
    EXPECT_EQ(cio_wr_vars.Color(), 7);
    EXPECT_EQ(cio_wr_vars.RdChColor(), 7);
    EXPECT_EQ(cio_wr_vars.X(), 0);
    EXPECT_EQ(cio_wr_vars.Y(), 0);
    cio_wr_vars.GoXY(10, 10);
    // GoXY is ignored, so the reported column stays 0.
    EXPECT_EQ(cio_wr_vars.X(), 0);
    EXPECT_EQ(cio_wr_vars.RegLen(10, 10), 0);
    EXPECT_EQ(cio_wr_vars.RdReg(nullptr, 0, 0, 10, 10), nullptr);
    char buf[4] = "abc";
    EXPECT_EQ(cioEmptyRdStr(buf, 4), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(cioEmptyRdCh(), -1);
    EXPECT_EQ(cioEmptyHit(), 0);
    ASSERT_EQ(cioRdInit(&cio_hio_rd), 0);
    // cioEmptyHit returns the reader's open bit, so it flips to nonzero once a reader is open.
    EXPECT_EQ(cioEmptyHit(), 1);        // an open stream counts as having input
}

TEST_F(CioTest, ConsoleInputReaderGivesTheConioBytes)
{
    // A scripted 80 by 25 console lets key records be queued and screen cells be read back.
    ASSERT_EQ(platConUseScript(80, 25), 0);
    platConInRecTy recs[2] = {};
    recs[0].type = PLAT_CON_KEY;
    recs[0].ev.key = {1, 1, PLAT_VK_UP, 0x48, 0, PLAT_CON_ENHANCED};
    recs[1].type = PLAT_CON_KEY;
    recs[1].ev.key = {1, 1, 'A', 0x1E, 'a', 0};
    ASSERT_EQ(platConWriteInput(recs, 2), 2);
    ASSERT_EQ(cioRdInit(&cio_conio_rd), 0);
    EXPECT_NE(cio_rd_vars.Hit(), 0);
    // The enhanced up-arrow arrives as two reads, 0xE0 and then its scan code 0x48.
    EXPECT_EQ(cio_rd_vars.RdCh(), 0xE0);
    EXPECT_EQ(cio_rd_vars.RdCh(), 0x48);
    // RdWrCh echoes the character, which cell 0,0 then confirms.
    EXPECT_EQ(cio_rd_vars.RdWrCh(), 'a');  // echoed on the console
    EXPECT_EQ(cio_rd_vars.Hit(), 0);
    platConCellTy cell;
    platConRectTy r = {0, 0, 0, 0};
    ASSERT_EQ(platConReadCells(&cell, 1, 1, &r), 0);
    EXPECT_EQ(cell.ch, 'a');
    // Puts back the default console so later tests do not see the script.
    platConUseDefault();
}

// ---- one body under many names ----

const char *const kEmptyNames[] = {
    "cioEmptyExit", "cioEmptyClr", "cioEmptyClrLn", "cioEmptyGoXY", "cioEmptySetColor",
    "_memBlkDeGarb", "_memDummyAddRoots", "_memDummyAreaFreeAll", "_memDummyDeGarb",
    "_memDummyExit", "_memFmmDeGarb", "_memStdDeGarb", "_memSysDeGarb", "_mouHideCurs",
    "_mouShowCurs", "gcHeapSetExpand", "gcSetAddrOffs", "gcSetAutoGc", "gcaSetAddrOffs",
    "gcbNoop", "gcbSetAddrOffs", "jovDebConExit", "jovDebConPrSrcLines", "jovLibGmExit",
    "jovLibKbdExit", "jovLibMemExit", "jovScrFlush", "plcInterrupt", "portDelay",
};
// Each list must match the alias declarations in cio_empty.cpp. The first name of a group is the
// body that is actually defined.
const char *const kZeroNames[] = {
    "cioEmptyFlush", "cioEmptyRd", "cioEmptyX", "cioEmptyY", "cioEmptyShowAll",
    "cioEmptyHideCurs", "cioEmptyShowCurs", "cioEmptySetNormCurs", "cioEmptySetFatCurs",
    "cioEmptyRegLen", "_hFlush", "_memBlkChk", "_memBlkSetCmd", "_memDummyAreaCreate",
    "_memDummyAreaSet", "_memDummyChk", "_memFmmChk", "_memFmmSetCmd", "_memStdChk",
    "_memStdSetCmd", "_memSysChk", "_memSysSetCmd", "dpmiCli", "dpmiFreeSel", "dpmiGetSelBase",
    "fmIsTty", "ioEmptyFlush", "jovDebConExec", "jovDebConInit", "plcNewVar", "tioRd",
    "tioRdWait", "unzFileIsTty", "wayInit",
};
struct Group {
    const char *const *names;
    size_t n;
};
const char *const kRdWait[] = {"_cioRdCh", "cioEmptyRdWait"};
const char *const kColor[] = {"cioEmptyColor", "cioEmptyRdChColor"};
const char *const kXY3[] = {"cioEmptyWrChXY", "cioEmptyWrStrXY", "cioEmptyWrReg"};
const char *const kXY5[] = {"cioEmptyFillXY", "cioEmptyScroll"};
const Group kGroups[] = {
    {kEmptyNames, sizeof kEmptyNames / sizeof *kEmptyNames},
    {kZeroNames, sizeof kZeroNames / sizeof *kZeroNames},
    {kRdWait, 2}, {kColor, 2}, {kXY3, 3}, {kXY5, 2},
};

// Lists the shared library's defined dynamic symbols with nm. Every name in a group must share one
// address, and no two groups may share an address.
TEST(CioShared, EveryNameOfASharedBodyIsOneExportedAddress)
{
    std::string out = "nm_out.txt";
    pid_t pid;
    const char *argv[] = {"nm", "-D", "--defined-only", ORVEX_SO_PATH, nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Sends nm's standard output to nm_out.txt, which is then parsed.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(posix_spawnp(&pid, "nm", &fa, nullptr, (char **)argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_EQ(otest::waitExit(pid), 0);
    std::map<std::string, std::string> addr;
    std::string text = otest::readFile(out);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t s1 = line.find(' '), s2 = line.rfind(' ');
        // Keeps only lines whose type letter is T: the first field is the address and the last is
        // the name. For example "00001230 T cioEmptyClr" maps cioEmptyClr to "00001230".
        if (s1 != std::string::npos && s2 > s1 && line[s1 + 1] == 'T')
            addr[line.substr(s2 + 1)] = line.substr(0, s1);
    }
    std::set<std::string> seen;
    for (const Group &g : kGroups) {
        SCOPED_TRACE(g.names[0]);
        // A missing defining name stops the group. A missing alias maps to an empty string and
        // fails the comparison below.
        ASSERT_TRUE(addr.count(g.names[0]));
        std::string a = addr[g.names[0]];
        EXPECT_TRUE(seen.insert(a).second) << "two groups share " << a;
        for (size_t i = 0; i < g.n; i++)
            EXPECT_EQ(addr[g.names[i]], a) << g.names[i];
    }
}

// Compares addresses as seen in the static link. It also calls two names with and without
// arguments to show the zero body ignores them.
TEST(CioShared, SharedBodiesAreOneFunctionInTheStaticLinkToo)
{
    EXPECT_EQ((void *)cioEmptyClr, (void *)cioEmptyExit);
    EXPECT_EQ((void *)_memStdDeGarb, (void *)cioEmptyExit);
    EXPECT_EQ((void *)tioRdWait, (void *)cioEmptyFlush);
    EXPECT_EQ((void *)_memStdChk, (void *)cioEmptyFlush);
    EXPECT_EQ((void *)cioEmptyRdWait, (void *)_cioRdCh);
    EXPECT_EQ(_memStdChk("", "", 0), 0);
    EXPECT_EQ(wayInit(), 0);
}

} // namespace
