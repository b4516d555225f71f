/*
 * Exercises the process log and the debug boxes through their recorded effects instead of real
 * output. The log tests run in a scratch directory, read back the files the log functions write
 * and inspect the raises those functions record. The dbg tests swap the platform box for a hook
 * that stores each box's text, caption and type and answers with a chosen button, so layout,
 * truncation, hook order and nesting can be checked. Death tests cover the paths that end the
 * process, and a scripted heap drives the memory statistics.
 */
#include "runtime/exc/dbg.h"
#include "runtime/exc/log.h"
#include "runtime/exc/exc.h"
#include "platform/plat_box.h"
#include "platform/plat_heap.h"
#include "platform/plat_proc.h"

#include "test/orvex_test.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <string>
#include <vector>


namespace {

class Log : public otest::RecordingScratchTest {
protected:
    void TearDown() override
    {
        // The log name and the printing switch are process-wide and outlive a test, and later
        // tests expect "qz.log" with printing on, so both are reset here.
        logSetFName("qz.log");
        logSetPrInfo(1);
        otest::RecordingScratchTest::TearDown();
    }
};

TEST_F(Log, WritesToQzLogThenToTheNewName)
{
    // Both files start non-empty so the test can tell the first write to "qz.log", which leaves
    // only "5\n", from the write to a renamed log, which keeps "kept\n" in front.
    otest::writeFile("qz.log", "old contents\n");
    otest::writeFile("other.log", "kept\n");
    // logPr returns the count of characters written: "%d\n" with 5 gives "5\n", 2 characters.
    EXPECT_EQ(logPr("%d\n", 5), 2);
    EXPECT_EQ(otest::readFile("qz.log"), "5\n");         /* created afresh */
    EXPECT_EQ(logPr("%s", "more"), 4);
    EXPECT_EQ(otest::readFile("qz.log"), "5\nmore");
    // logSetFName returns the name it replaces.
    EXPECT_STREQ(logSetFName("other.log"), "qz.log");
    EXPECT_EQ(logPr("x%c\n", 'y'), 3);
    EXPECT_EQ(otest::readFile("other.log"), "kept\nxy\n");  /* appended */
    EXPECT_EQ(otest::readFile("qz.log"), "5\nmore");
    EXPECT_EQ(logWrStr("raw"), 3);
    EXPECT_EQ(otest::readFile("other.log"), "kept\nxy\nraw");
    // Output goes to a file, so the log does not report a terminal.
    EXPECT_EQ(logIsTty(), 0);
    // None of these writes raised anything.
    EXPECT_TRUE(otest::raiseLog().empty());
}

TEST_F(Log, PrintingOff)
{
    logSetFName("off.log");
    // logSetPrInfo returns the previous setting: 1 here, then 0 and 1 on the two calls below.
    EXPECT_EQ(logSetPrInfo(0), 1);
    // With printing off logPr still returns 1 but never creates the file.
    EXPECT_EQ(logPr("%d", 5), 1);
    EXPECT_FALSE(otest::fileExists("off.log"));
    EXPECT_EQ(logSetPrInfo(1), 0);
    EXPECT_EQ(logSetPrInfo(1), 1);
}

TEST_F(Log, OverlongTextIsFatalAndNeverOverflows)
{
    logSetFName("long.log");
    std::string big(3000, 'b');
    // A 3000-character text is cut to 1023 characters, which is both the return value and exactly
    // what reaches the file; it also raises ERR_TEXT once, with severity bit 4 set and a text
    // naming logPr.
    EXPECT_EQ(logPr("%s", big.c_str()), 1023);
    ASSERT_EQ(otest::raiseLog().size(), 1u);
    EXPECT_EQ(otest::raiseLog()[0].code, ERR_TEXT);
    EXPECT_EQ(otest::raiseLog()[0].severity & 4, 4);
    EXPECT_EQ(otest::raiseLog()[0].text, "'logPr' clobbered stack");
    EXPECT_EQ(otest::readFile("long.log"), big.substr(0, 1023));
}

TEST_F(Log, FailedWriteIsFatal)
{
    // /dev/full opens but fails every write for lack of space, which forces the write-error path;
    // systems without it skip the test.
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no /dev/full";
    logSetFName("/dev/full");
    // The failed write makes logPr return ERR_WRITE and raise once with severity bit 4 set.
    EXPECT_EQ(logPr("%s", "x"), ERR_WRITE);
    ASSERT_EQ(otest::raiseLog().size(), 1u);
    EXPECT_EQ(otest::raiseLog()[0].severity & 4, 4);
    EXPECT_EQ(otest::raiseLog()[0].text, "write to log file failed");
}

TEST_F(Log, StreamLogs)
{
    fStrmTy s = logFCreate("f.log");
    // A created stream counts as valid only when it is neither null nor -1.
    ASSERT_FALSE(s == nullptr || s == (fStrmTy)-1);
    // logFPr returns 0 on success, and the text is already in the file before the stream is
    // closed.
    EXPECT_EQ(logFPr(s, "%d-", 7), 0);
    EXPECT_EQ(otest::readFile("f.log"), "7-");             /* flushed */
    // logFWrStr reports success as 1, unlike logFPr's 0.
    EXPECT_EQ(logFWrStr(s, "ab"), 1);
    EXPECT_EQ(otest::readFile("f.log"), "7-ab");
    // The printing switch also silences stream logs: logFPr returns 1 and the file keeps "7-ab".
    logSetPrInfo(0);
    EXPECT_EQ(logFPr(s, "zz"), 1);
    logSetPrInfo(1);
    EXPECT_EQ(logFClose(s), 0);
    EXPECT_EQ(otest::readFile("f.log"), "7-ab");
    // Closing a null stream returns 0.
    EXPECT_EQ(logFClose(nullptr), 0);
    // A path in a missing directory yields nullptr and a single ERR_CREATE raise.
    EXPECT_EQ(logFCreate("nodir/x.log"), nullptr);
    ASSERT_EQ(otest::raiseLog().size(), 1u);
    EXPECT_EQ(otest::raiseLog()[0].code, ERR_CREATE);
}

/* ---- boxes ---- */

struct Box { std::string text, caption; unsigned type; };
// Every box the hook received, in call order; cleared in SetUp.
std::vector<Box> g_boxes;
// The button the hook answers with.
int g_answer;
// Order of screen hook calls, filled by the hooks below.
std::vector<std::string> g_events;

// Box hook that records the call and answers with g_answer instead of showing anything.
int boxHook(void *, const char *text, const char *caption, unsigned type)
{
    g_boxes.push_back({text, caption, type});
    return g_answer;
}

// Cuts the executable path the way captions are expected to be: a path longer than keep becomes
// "..." plus its last keep-3 characters, exactly keep long. For example, a 100-character path with
// keep 64 gives "..." and its last 61 characters.
std::string exeShown(size_t keep)
{
    char path[4096];
    platExePath(path, sizeof path);
    std::string p = path;
    return p.size() > keep ? "..." + p.substr(p.size() - keep + 3) : p;
}

// Sends every box to boxHook and captures stderr. TearDown discards the capture and resets the
// hook, the screen functions and exc_vars.srcFile, which tests set.
class Dbg : public testing::Test {
protected:
    void SetUp() override
    {
        g_boxes.clear();
        g_events.clear();
        g_answer = 0;
        platBoxSetHook(boxHook);
        testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        testing::internal::GetCapturedStderr();
        platBoxSetHook(nullptr);
        dbgScrFncSet(nullptr);
        exc_vars.srcFile = nullptr;
    }
};

TEST_F(Dbg, MessageBox)
{
    g_answer = PLAT_ID_OK;
    EXPECT_EQ(dbgMsgBox("n=%d", 3), PLAT_ID_OK);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, "n=3");
    // The caption is the executable path cut to 64 characters.
    EXPECT_EQ(g_boxes[0].caption, exeShown(64));
    EXPECT_EQ(g_boxes[0].type, PLAT_MB_ICONINFO | PLAT_MB_SYSTEMMODAL | PLAT_MB_SETFOREGROUND);

    std::string big(600, 'm');
    // A text over 511 characters keeps its first 511, followed by "User message too long".
    dbgMsgBox("%s", big.c_str());
    EXPECT_EQ(g_boxes[1].text, big.substr(0, 511) + "User message too long");
}

TEST_F(Dbg, ErrorReportLayout)
{
    g_answer = PLAT_ID_IGNORE;
    // With no file, line, code or text, the report holds only the program line and the retry hint;
    // answering Ignore returns 0.
    EXPECT_EQ(_dbgErrMsg(nullptr, 0, 0, nullptr), 0);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].caption, "Debug Error Message");
    EXPECT_EQ(g_boxes[0].text, "Program   : " + exeShown(64) + "\n\n\nPress Retry to debug the application");
    EXPECT_EQ(g_boxes[0].type,
              PLAT_MB_ABORTRETRYIGNORE | PLAT_MB_SYSTEMMODAL | PLAT_MB_ICONSTOP | PLAT_MB_SETFOREGROUND);

    std::string src(300, 's');
    std::string raiser = "raiser/" + std::string(100, 'r') + ".c";
    // srcFile and srcLine, set here as a raise would set them, add the excRaise line to the
    // report.
    exc_vars.srcFile = (char *)raiser.c_str();
    exc_vars.srcLine = 12;
    g_answer = PLAT_ID_RETRY;
    // Long paths are cut to "..." and their tail: the 300-character file name keeps 61 characters
    // and the raiser path 51. Answering Retry returns 1. The expected decimal -32767 equals
    // 0x8001, the low 16 bits of the code, read as signed.
    EXPECT_EQ(_dbgErrMsg(src.c_str(), 7, 0x12348001, "bad %s", "thing"), 1);
    EXPECT_EQ(g_boxes[1].text, "Program   : " + exeShown(64) + "\n" +
                                   "File      : ..." + src.substr(300 - 61) + "\n" +
                                   "Line      : 7\n" +
                                   "excRaise  : ..." + raiser.substr(raiser.size() - 51) + " 12\n" +
                                   "Error Code: 0x12348001 (-32767)\n" +
                                   "\nbad thing\n\nPress Retry to debug the application");
    // The report clears srcFile after using it.
    EXPECT_EQ(exc_vars.srcFile, nullptr);
}

TEST_F(Dbg, DisabledReports)
{
    // Passing nullptr disables reports and returns the previous, non-null state, which is passed
    // back later to enable them again.
    void *on = dbgErrMsgEnable(nullptr);
    EXPECT_NE(on, nullptr);
    exc_vars.srcFile = (char *)"x.c";
    // While disabled, the report shows nothing and returns 0, yet still clears srcFile.
    EXPECT_EQ(_dbgErrMsg("f.c", 1, 5, "msg"), 0);
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(exc_vars.srcFile, nullptr);
    // Restoring returns the disabled state, nullptr.
    EXPECT_EQ(dbgErrMsgEnable(on), nullptr);
}

void *ownerHook(const char *, const char *) { g_events.push_back("owner"); return nullptr; }
void beforeBox() { g_events.push_back("before"); }
void afterBox() { g_events.push_back("after"); }
void beforeErr(int v) { g_events.push_back("beforeErr " + std::to_string(v)); }
void afterErr(int v) { g_events.push_back("afterErr " + std::to_string(v)); }

TEST_F(Dbg, ScreenHooksWrapTheBoxes)
{
    const dbgScrFncTy hooks = {ownerHook, beforeBox, afterBox, beforeErr, afterErr};
    dbgScrFncSet(&hooks);
    g_answer = PLAT_ID_IGNORE;
    _dbgErrMsg(nullptr, 0, 0, nullptr);
    // The error hooks bracket the owner and box hooks; in this run beforeErr receives 0 and
    // afterErr 5.
    std::vector<std::string> want = {"beforeErr 0", "owner", "before", "after", "afterErr 5"};
    EXPECT_EQ(g_events, want);
}

// Box hook that opens a second box from inside the first.
int reenter(void *, const char *text, const char *caption, unsigned type)
{
    g_boxes.push_back({text, caption, type});
    if (g_boxes.size() == 1)
        dbgMsgBox("inner");
    return PLAT_ID_OK;
}

TEST_F(Dbg, BoxDuringABox)
{
    platBoxSetHook(reenter);
    dbgMsgBox("outer");
    ASSERT_EQ(g_boxes.size(), 2u);
    EXPECT_EQ(g_boxes[1].text, "inner");
    // A box opened while another is showing gets its own caption and an OK button with the stop
    // icon.
    EXPECT_EQ(g_boxes[1].caption, "Debug Message - SECOND CALL");
    EXPECT_EQ(g_boxes[1].type, PLAT_MB_OK | PLAT_MB_ICONSTOP | PLAT_MB_SYSTEMMODAL | PLAT_MB_SETFOREGROUND);
}

TEST(DbgDeath, AbortEndsTheProgram)
{
    // Answering Abort ends the process, and stderr carries the report caption.
    EXPECT_DEATH(
        {
            platBoxSetHook([](void *, const char *, const char *, unsigned) { return (int)PLAT_ID_ABORT; });
            _dbgErrMsg("f.c", 1, 0, nullptr);
        },
        "Debug Error Message");
}

TEST(DbgDeath, MemoryErrorBox)
{
    // A memory error writes its report to stderr and exits with 255. Status -4 names a bad block,
    // and with an empty name, no file and status -9, the status is printed in parentheses.
    EXPECT_EXIT(dbgMsgErrMem("name", -4, "f.c", 7), testing::ExitedWithCode(255),
                "\\[Error\\]\nFile        : f.c\nLine        : 7\nMemory Error: Bad Blockdbg_MEM_MESSname");
    EXPECT_EXIT(dbgMsgErrMem("", -9, nullptr, 0), testing::ExitedWithCode(255),
                "Memory Error:  \\(-9\\)");
    // PLAT_HEAP_EMPTY and PLAT_HEAP_OK return without ending the process.
    dbgMsgErrMem("x", PLAT_HEAP_EMPTY, nullptr, 0);
    dbgMsgErrMem("x", PLAT_HEAP_OK, nullptr, 0);
}

TEST(DbgHeap, Histogram)
{
    static const size_t kSizes[] = {3, 4, 5, 100};
    platHeapScript(kSizes, 4, PLAT_HEAP_OK);
    int32_t hist[32], sum = 0, count = 0;
    // Bins start filled with 0x55 bytes, so any bin the histogram leaves unwritten fails the
    // check.
    memset(hist, 0x55, sizeof hist);
    EXPECT_EQ(dbgMemHist(hist, &sum, &count), 0);
    for (int i = 0; i < 32; i++) {
        // Expected bin i counts sizes s with 2^(i-1) < s <= 2^i: 3 and 4 go to bin 2, 5 to bin 3
        // and 100 to bin 7. The sum is 3+4+5+100 = 112 over 4 blocks.
        int want = i == 2 ? 2 : i == 3 || i == 7 ? 1 : 0;
        EXPECT_EQ(hist[i], want) << i;
    }
    EXPECT_EQ(sum, 112);
    EXPECT_EQ(count, 4);
    sum = count = 0;
    // dbgMemUsed reports the same totals without the bins.
    EXPECT_EQ(dbgMemUsed(&sum, &count), 0);
    EXPECT_EQ(sum, 112);
    EXPECT_EQ(count, 4);
    platHeapScript(nullptr, -1, 0);
    // With status -6 the walk fails, and dbgMemUsed exits with 255 with a message naming itself.
    EXPECT_EXIT(
        {
            platHeapScript(kSizes, 4, -6);
            dbgMemUsed(&sum, &count);
        },
        testing::ExitedWithCode(255), "Bad Pointerdbg_MEM_MESSdbgMemUsed");
}

} // namespace
