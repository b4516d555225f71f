/*
 * Tests the diagnostics by running each error inside trapped, which returns the code the error
 * exit jumped with, then comparing the captured console() text and what jov.log gained. Diag
 * resets the compiler state so that messages carry the Runtime prefix and the exit waits for no
 * key. DiagFiles adds work with real files, and the tests that depend on when jov.log is first
 * opened run in a fresh process, since the log stays open once made. DiagEngine starts the
 * interpreter with jovRaiseUncaught as its uncaught hook and rebuilds the symbol tables, so errors
 * come from script text and forward references are laid out as the compiler lays them out.
 */
#include "jov/compiler/diag.h"
#include "jov/compiler/compiler_internal.h"
#include "jov/compiler/diag_test_env.h"
#include "jov/compiler/sym.h"
#include "jov/fth/fth_test_env.h"
#include "runtime/io/io.h"
#include "runtime/mem/mem.h"
#include "test/orvex_test.h"

#include <gtest/gtest.h>
#include <string>

using diagtest::console;
using diagtest::keyWaits;
using diagtest::trapped;

namespace {

/* What the log gained since the mark. */
struct LogMark {
    // The log's size when the mark is made; 0 when there is no log yet, so a log made later counts
    // in full.
    size_t at;
    LogMark() : at(size()) {}
    static size_t size()
    {
        struct stat st;
        return stat("jov.log", &st) == 0 ? (size_t)st.st_size : 0;
    }
    std::string added() const
    {
        std::string s = otest::fileExists("jov.log") ? otest::readFile("jov.log") : "";
        // A log shorter than the mark is returned whole.
        return s.size() >= at ? s.substr(at) : s;
    }
};

class Diag : public testing::Test {
protected:
    diagtest::Console con_;
    void SetUp() override
    {
        // Dialog mode 1 keeps the exit from waiting for a key; state and top level 0 give the
        // "\nRuntime error: " prefix, and errArg 0 gives jovFatal no name.
        jov_dlg_mode = 1;
        fth_glob.state = 0;
        jov_top_level = 0;
        fth_glob.errArg = 0;
    }
};

// Carries an integer in the name pointer, as codes -16 and -110 expect.
const char *num(intptr_t v) { return (const char *)v; }

} // namespace

class DiagFiles : public otest::ScratchTest {
protected:
    diagtest::Console con_;
    void SetUp() override
    {
        ScratchTest::SetUp();
        jov_dlg_mode = 1;
    }
};

/* In a process of its own, so that "jov.log" is made in this folder by the first message. */
TEST_F(DiagFiles, EveryCodePrintsItsTextOnTheConsoleAndInTheLog)
{
    // The cases include codes absent from the table (-107, -132, -1), which fall back to "unknown
    // N", and the four -110 rows trace bytes into elements, 0 reading as "less".
    otest::inFreshProcess([] {
        struct Case {
            int code;
            const char *name;
            const char *text;
        } cases[] = {
            { -2, nullptr, "no memory" },
            { -4, "frob", "unknown word \"frob\"" },
            { -16, num(-17), "file not found" },
            { -16, num(5), "I/O 5" },
            { -21, nullptr, "unexpected end of file" },
            { -69, nullptr, "\nassignment to NULL or fetch from NULL pointer" },
            { -71, nullptr, "division by zero" },
            { -102, nullptr, "\nsuspended task stack overflow" },
            { -103, nullptr, "task was not suspended" },
            { -104, nullptr, "not a defined word" },
            { -105, "f", "semicolon was expected \"f\"" },
            { -106, nullptr, "not in compile mode" },
            { -107, nullptr, "unknown -107" },
            { -108, nullptr, "dictionary overflow" },
            { -109, "fw", "\nunresolved forward word \"fw\"" },
            { -110, num(4), "\nreturn data stack has 1 element more then declared," },
            { -110, num(-8), "\nreturn data stack has 2 elements less then declared," },
            { -110, num(0), "\nreturn data stack has 0 elements less then declared," },
            { -110, num(-4), "\nreturn data stack has 1 element less then declared," },
            { -111, nullptr, "\ntoo few args in call of that function" },
            { -112, nullptr, "expected '('" },
            { -113, nullptr, "expected '='" },
            { -114, nullptr, "expected '{'" },
            { -115, nullptr, "expected '}'" },
            { -116, nullptr, "unexpected '}'" },
            { -117, nullptr, "before ':' expected label" },
            { -118, nullptr, "expected ','" },
            { -119, nullptr, "unexpected ':'" },
            { -120, "L1", "label 'L1' not found" },
            { -121, nullptr, "unexpected ','" },
            { -122, "x", "\nincorrect usage of word \"x\"" },
            { -123, nullptr, "\"else\" without \"if\"" },
            { -124, nullptr, "expected ':'" },
            { -125, nullptr, "\"case\" after \"default\"" },
            { -126, nullptr, "data stack undefined" },
            { -127, nullptr, "expected '::'" },
            { -128, "w", "\nword \"w\" is already defined" },
            { -129, nullptr, "expected ']'" },
            { -130, nullptr, "expected name of class" },
            { -130, "7", "expected name of class, found '7'" },
            { -131, nullptr, "expected name of type" },
            { -131, "Q", "expected name of type, found 'Q'" },
            { -132, nullptr, "unknown -132" },
            { -133, nullptr, "expected ')'" },
            { -134, nullptr, "unexpected ']'" },
            { -135, nullptr, "expected '#endif'" },
            { -136, nullptr, "unexpected ')'" },
            { -137, "9", "\nexpected identifier, found '9'" },
            { -138, nullptr, "illegal operand" },
            { -253, nullptr, "stack empty," },
            { -254, nullptr, "stack overflow" },
            { -1, nullptr, "unknown -1" },
        };
        diagtest::Console con;
        jov_dlg_mode = 1;
        for (const Case &c : cases) {
            SCOPED_TRACE(c.code);
            console().clear();
            LogMark mark;
            // The trap receives the code itself because jovFatalArg stores it in lastErr before
            // the exit jumps.
            int code = trapped([&] { jovFatalArg(c.code, c.name); });
            EXPECT_EQ(code, c.code);
            EXPECT_EQ(fth_glob.lastErr, c.code);
            std::string msg = std::string("\nRuntime error: ") + c.text;
            // The console gains the exit's line end, the log does not, so the two expectations
            // differ by exactly "\n".
            EXPECT_EQ(console(), msg + "\n") << "the exit adds a line end on the console";
            EXPECT_EQ(mark.added(), msg);
        }
    });
}

TEST_F(Diag, FatalTakesTheCurrentNameAndThePrefixFollowsTheState)
{
    struct Case {
        int state, top;
        const char *prefix;
    } cases[] = {
        { 0, 0, "\nRuntime error: " }, { -1, 0, "\nSyntax error: " }, { 0, 1, "\nSyntax error: " },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix);
        fth_glob.state = c.state;
        jov_top_level = c.top;
        // errArg is a 32-bit word holding the text's address, which jovFatal passes on as the
        // name.
        fth_glob.errArg = (uint32_t)"zz";
        console().clear();
        EXPECT_EQ(trapped([] { jovFatal(-4); }), -4);
        EXPECT_EQ(console(), std::string(c.prefix) + "unknown word \"zz\"\n");
    }
    // The globals are restored for the tests that follow, which expect the Runtime prefix.
    fth_glob.state = 0;
    jov_top_level = 0;
}

TEST_F(Diag, TheExitJumpsToTheHostTrapThenToTheEnginesTrap)
{
    bool hostDone = false;
    int engine = trapped(
        [&] {
            // The inner trapped takes the first error through the host's trap; once it returns
            // that slot is empty, so the second error falls through to the engine's trap.
            int host = trapped([] { jovFatal(-71); });
            EXPECT_EQ(host, -71) << "the host's trap comes first";
            hostDone = true;
            jovFatal(-21);
        },
        &fth_err_jmp);
    EXPECT_TRUE(hostDone);
    EXPECT_EQ(engine, -21);
    EXPECT_EQ(jov_err_jmp, nullptr);
    EXPECT_EQ(fth_err_jmp, nullptr);
}

TEST_F(Diag, WithoutATrapTheProgramEndsWithMinusOne)
{
    ASSERT_EQ(jov_err_jmp, nullptr);
    ASSERT_EQ(fth_err_jmp, nullptr);
    // exit(-1) reaches the parent as status 255, the low 8 bits of -1.
    EXPECT_EXIT(jovFatal(-71), testing::ExitedWithCode(255), "");
}

TEST_F(Diag, TheExitWaitsForAKeyOutsideDialogMode)
{
    static int hookCalls;
    // Static, like hookCalls, so the capture-less lambdas below can use them and convert to plain
    // function pointers; the copy keeps every other hook of jov_deb_con.
    static jovDebConTy deb;
    deb = jov_deb_con;
    deb.Show = [] { return 0; };
    deb.KeyWait = [] {
        hookCalls++;
        return 0;
    };
    struct Case {
        int dlg;
        bool hook;
        int waits, hooks;
        const char *tail;
    } cases[] = {
        { 0, false, 1, 0, "\nPress any key ...\n" },
        { 1, false, 0, 0, "\n" },
        { 0, true, 0, 1, "\n" },
        { 5, true, 0, 0, "\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tail);
        jov_dlg_mode = c.dlg;
        fth_glob.debCon = c.hook ? &deb : nullptr;
        hookCalls = 0;
        keyWaits() = 0;
        console().clear();
        EXPECT_EQ(trapped([] { jovFatal(-69); }), -69);
        EXPECT_EQ(keyWaits(), c.waits);
        EXPECT_EQ(hookCalls, c.hooks);
        std::string text = console();
        // Only the tail is compared, since the text before it is the error message.
        ASSERT_GE(text.size(), strlen(c.tail));
        EXPECT_EQ(text.substr(text.size() - strlen(c.tail)), c.tail);
    }
}

TEST_F(DiagFiles, AHalfWrittenTokenCacheIsDeleted)
{
    ioWrInit(&io_hio_wr);
    ioHTy h = io_wr_vars.Create("a.jvx");
    ASSERT_GT(h, 0);
    ASSERT_EQ(io_wr_vars.WrRec(h, "\0\0\0\0tok", 7), 7);
    // The name comes from mem_vars because the exit hands it back to mem_vars.Free.
    char *name = (char *)mem_vars.Alloc(6);
    strcpy(name, "a.jvx");
    jov_jvx_wr.handle = h;
    jov_jvx_wr.name = name;
    // Nonzero exception fields, so the test can show that the exit clears them.
    fth_glob.excType = 1;
    fth_glob.excValue = 2;
    fth_glob.excExtra = 3;
    EXPECT_EQ(trapped([] { jovFatal(-21); }), -21);
    EXPECT_FALSE(otest::fileExists("a.jvx"));
    EXPECT_EQ(jov_jvx_wr.handle, -1);
    EXPECT_EQ(jov_jvx_wr.name, nullptr);
    EXPECT_EQ(fth_glob.excType | fth_glob.excValue | fth_glob.excExtra, 0u) << "the pending exception is cleared";

    /* no cache being written: the file of that name stays */
    otest::writeFile("b.jvx", "x");
    // Handle 0 means no cache is open: the exit neither removes the file nor frees the name, which
    // is why a literal can stand as the name here.
    jov_jvx_wr.handle = 0;
    jov_jvx_wr.name = (char *)"b.jvx";
    EXPECT_EQ(trapped([] { jovFatal(-21); }), -21);
    EXPECT_TRUE(otest::fileExists("b.jvx"));
    // Reset so later tests start with no cache.
    jov_jvx_wr = jovJvxWrTy{};
}

TEST_F(DiagFiles, MessagesKeepTheirColumnsAndALogThatCannotBeMadeIsTriedAgain)
{
    otest::inFreshProcess([] {
        diagtest::Console con;
        // While jov.log is a folder the first message reaches the console only; after the folder
        // goes, the next message makes the log.
        ASSERT_EQ(mkdir("jov.log", 0755), 0);       /* a folder: the log cannot be made */
        jovErrPr("abc");
        EXPECT_EQ(console(), "abc");
        ASSERT_EQ(rmdir("jov.log"), 0);
        jovErrPr("\t|%d\n", 7);
        jovErrPr("\tx\\n");
        // The console was at column 3 after "abc", so the tab adds 5 spaces; the log starts at
        // column 0 and gets 8; the backslash-n in the second text became a line end.
        EXPECT_EQ(console(), "abc     |7\n        x\n");
        EXPECT_EQ(otest::readFile("jov.log"), "        |7\n        x\n") << "the log keeps a column of its own";
    });
}

TEST_F(DiagFiles, FatalPrAndWarnPrLeaveTheirTextOutOfTheLog)
{
    otest::inFreshProcess([] {
        diagtest::Console con;
        jov_dlg_mode = 1;
        // lastErr is set inside the call because jovFatalPr leaves it unchanged, so the trap
        // receives -5.
        EXPECT_EQ(trapped([] { fth_glob.lastErr = -5; jovFatalPr("bad %d", 5); }), -5);
        EXPECT_EQ(console(), "\nRuntime error: bad 5\n");
        // Only the prefix reaches the log, since the formatted text goes to the console alone.
        EXPECT_EQ(otest::readFile("jov.log"), "\nRuntime error: ");
        console().clear();
        jov_dlg_mode = 0;
        jovWarnPr("w%s", "x");
        // With dialog mode 0 the warning waits for a key, then returns instead of jumping.
        EXPECT_EQ(console(), "\nRuntime error: wx\nPress any key ...\n");
        EXPECT_EQ(keyWaits(), 1);
        EXPECT_EQ(otest::readFile("jov.log"), "\nRuntime error: \nRuntime error: ");
    });
}

/* ---------------------------------------------------------------- with the engine */

namespace {

class DiagEngine : public testing::Test {
protected:
    diagtest::Console con_;
    void SetUp() override
    {
        ASSERT_EQ(fthtest::start(), 0);
        // Uncaught exceptions from script code now end in jovRaiseUncaught and the error exit.
        fth_rt.excUncaught = jovRaiseUncaught;
        jov_dlg_mode = 1;
        jovTblDelAll();
        jovTblInit(512);
    }
    void TearDown() override
    {
        jovTblDelAll();
        fthtest::stop();
    }
};

/* C words that run text through nested evaluations: inner runs g_inner, outer runs
   "9 inner". */
const char *g_inner;
void evalInner(void) { fthEvaluate(g_inner); }
void evalOuter(void) { fthEvaluate("9 inner"); }

} // namespace

TEST_F(DiagEngine, AnErrorInEngineCodeReachesTheTrapAndLeavesTheEngineUsable)
{
    ASSERT_EQ(fthHeaderCreate("inner", FTH_KIND(0x7f), (uint32_t)evalInner, 0, 0), 0);
    ASSERT_EQ(fthHeaderCreate("outer", FTH_KIND(0x7f), (uint32_t)evalOuter, 0, 0), 0);
    struct Case {
        const char *text, *inner;
        int code;
        const char *msg;
    } cases[] = {
        { "5 0 /MOD", "", -71, "\nRuntime error: division by zero\n" },
        { "1 2 frob", "", -109, "\nRuntime error: \nunresolved forward word \"frob\"\n" },
        { "7 inner 8", "3 0 /MOD", -71, "\nRuntime error: division by zero\n" },
        { "outer", "2 0 /MOD", -71, "\nRuntime error: division by zero\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        g_inner = c.inner;
        console().clear();
        // The input chain is saved to check that unwinding through nested evaluations restores it.
        uint32_t chain = fth_glob.inChain;
        int code = trapped([&] { fthInterpret(c.text); });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(console(), c.msg);
        // No running or keep-input flag, input chain or try frame survives the jump, and after
        // fthReset a plain addition still runs.
        EXPECT_EQ(fth_glob.flags & (FTH_F_RUNNING | FTH_F_KEEP_IN), 0u);
        EXPECT_EQ(fth_glob.inChain, chain);
        EXPECT_EQ(fth_glob.currTask->tryFrame, 0u);
        fthReset();
        ASSERT_EQ(fthInterpret("2 3 $I_ADD"), 0);
        EXPECT_EQ(fthtest::stack(), std::vector<int32_t>{ 5 });
        fthStkReset();
    }
}

TEST_F(DiagEngine, TheEnginesTrapCatchesWhenTheHostSetsNone)
{
    bool done = false;
    int code = trapped([&] {
        fthInterpret("4 0 /MOD");
        done = true;
    }, &fth_err_jmp);
    // done stays false because the exit jumps out of fthInterpret and never returns.
    EXPECT_FALSE(done);
    EXPECT_EQ(code, -71);
    EXPECT_EQ(fth_glob.flags & FTH_F_RUNNING, 0u);
}

TEST_F(DiagEngine, UncaughtTextExceptionsPrintTheirTextUnchanged)
{
    // Fake descriptors whose first word gives the kind: 15 and 16 are the text kinds, 7 is not, so
    // its value is taken as an error code; strObj is a Str object whose first word points at its
    // text.
    static const uint32_t strLit[3] = { 15, (uint32_t)-1, 0 }, str[3] = { 16, 16, 0 }, int32[3] = { 7, 4, 0 };
    static const char *text = "100%s\\n";
    static const char *strObj[1] = { "in a Str" };
    struct Case {
        uint32_t type, value;
        int code;
        const char *msg;
    } cases[] = {
        { (uint32_t)strLit, (uint32_t)text, 0, "\nRuntime error: 100%s\\n\n" },
        { (uint32_t)str, (uint32_t)strObj, 0, "\nRuntime error: in a Str\n" },
        { 0, (uint32_t)-71, -71, "\nRuntime error: division by zero\n" },
        { (uint32_t)int32, (uint32_t)-69, -69, "\nRuntime error: \nassignment to NULL or fetch from NULL pointer\n" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.msg);
        console().clear();
        fth_glob.lastErr = 0;
        // The text cases leave lastErr at 0, and a longjmp with value 0 makes setjmp return 1, so
        // only a nonzero result is checked.
        EXPECT_NE(trapped([&] { jovRaiseUncaught(c.type, c.value); }), 0) << "the exit jumped";
        EXPECT_EQ(fth_glob.lastErr, c.code);
        EXPECT_EQ(console(), c.msg);
    }
}

namespace {

/* A method with its function record and class descriptor, laid out in the code area as
   the compiler lays them out. */
fthDicEntry *fakeMethod(const char *cls, const char *name)
{
    // Layout from p: p[0] holds the descriptor's address so descName accepts it, the class name at
    // p + 20, the record at p + 30 with 29 in its first word and the descriptor in its sixth, the
    // entry at p + 50, and its code at p + 61, right after the word holding the record.
    uint32_t *p = (uint32_t *)fthHereAlign();
    uint32_t *desc = p + 1;                 /* the word in front holds the descriptor's address */
    p[0] = (uint32_t)desc;
    char *clsName = (char *)(p + 20);
    strcpy(clsName, cls);
    desc[0] = 25;
    desc[2] = (uint32_t)clsName;
    uint32_t *rec = p + 30;
    rec[0] = 29;
    rec[5] = (uint32_t)desc;
    fthDicEntry *e = (fthDicEntry *)(p + 50);
    e->nameW = (uint32_t)strlen(name) | FTH_KIND(0x21) | FTH_N_FUNCTION;
    strcpy(e->name, name);
    uint32_t *front = p + 60;
    front[0] = (uint32_t)rec;
    e->code = (uint32_t)(front + 1);
    // here is moved past the layout so later allocations do not overwrite it.
    fth_glob.here = fth_glob.hereCommit = (uint32_t)(p + 64);
    return e;
}

uint32_t forward(const char *name)
{
    uint32_t buf[16] = {};
    // A counted name: a length word, then the characters, zero padded.
    buf[0] = (uint32_t)strlen(name);
    memcpy(buf + 1, name, buf[0]);
    return fthForwNew(buf);
}

} // namespace

TEST_F(DiagEngine, ChkForwListsTheForwardReferencesNeverDefined)
{
    fthDicEntry *meth = fakeMethod("Cls", "run");
    forward("top1");
    // The returned address is used as the forward entry's code; the word written in front of it
    // names the method that referenced it, as jovChkForw reads it.
    uint32_t inMeth = forward("inMeth");
    *(uint32_t *)(inMeth - 4) = (uint32_t)meth;
    ASSERT_EQ(fthtest::define("fn", "inFn"), 0);
    forward("solved");
    // Defining the name after its forward keeps it out of the report, as the expected text shows.
    ASSERT_EQ(fthHeaderCreate("solved", FTH_KIND(0x70), 1, 0, 0), 0);

    jovTbl *main = jov_tbl_vars.curr;
    // A "defd" in the main table, so the "defd" put in the forward table below is skipped as
    // defined elsewhere.
    jovTblId *defd = jovTblNewId("defd", -1, 224, 0);
    jovTblCreate(JOV_TBL_FORW, JOV_TBL_FORW_BKTS, jovTblFreeId);
    jovTblId *g = jovTblNewId("gamma", -1, 224, 0);
    g->value = meth;
    // value2 is the class descriptor, read as the sixth word of the method's record.
    g->value2 = (void *)((uint32_t *)(*(uint32_t *)(meth->code - 4)))[5];
    jovTblNewId("defd", -1, 224, 0);
    // Creating the forward table switched the current table, so the main one is put back.
    jov_tbl_vars.curr = main;
    ASSERT_NE(defd, nullptr);

    bool done = false;
    trapped([&] {
        jovChkForw();
        done = true;
    });
    EXPECT_FALSE(done) << "a report ends in the error exit";
    EXPECT_EQ(jov_tbl_vars.forw, nullptr);
    char line[128];
    std::string want = "Undefined forward references:";
    // "inMeth" is reported in Cls::run and "top1" at top level; "inFn" in "fn" and "gamma" from
    // the forward table follow.
    for (const char *n : { "inMeth", "top1" }) {
        snprintf(line, sizeof line, "\n  %-25s", n);
        want += line;
        want += strcmp(n, "top1") ? ": in function \"Cls::run\"" : ": at top level";
    }
    snprintf(line, sizeof line, "\n  %-25s: in function \"fn\"", "inFn");
    want += line;
    snprintf(line, sizeof line, "\n  %-25s: in function \"Cls::run\"", "gamma");
    want += line;
    // The final line end is the one the error exit writes.
    EXPECT_EQ(console(), want + "\n");
}

TEST_F(DiagEngine, ChkForwWithNothingToReportReturns)
{
    // An empty forward table and no forward entries in the dictionary: nothing is reported, so the
    // call returns normally and prints nothing.
    jovTblCreate(JOV_TBL_FORW, JOV_TBL_FORW_BKTS, jovTblFreeId);
    jov_tbl_vars.curr = jov_tbl_vars.first;
    bool done = false;
    trapped([&] {
        jovChkForw();
        done = true;
    });
    EXPECT_TRUE(done);
    EXPECT_EQ(jov_tbl_vars.forw, nullptr);
    EXPECT_EQ(console(), "");
}
