/*
 * Google Test cases for the failure module. The Exc fixture copies exc_vars, ctx_vars and
 * _ctx_vars_ptr in SetUp and restores them in TearDown after excStdExit, so each test may change
 * global state freely; ExcStd also runs excStdInit. Tests without a handler cover how raises
 * record their arguments, frame jumps, suppression counts, toggles, setters and errno mapping. The
 * context tests cover ctxOpen, ctxFind and ctxJmp. The standard-handler tests capture standard
 * output and error to check printed text and the routing to frames, contexts, the error jump
 * target, the exit hook and hardware faults. otest::raised runs a body and returns the code it was
 * left with, or 0 when the body finished.
 */
#include "runtime/exc/exc.h"
#include "runtime/str/str.h"
#include "platform/plat_sig.h"
#include "platform/plat_sig_faults.h"

#include "test/orvex_test.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <string.h>

#include <string>

using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;

namespace {

msgTblTy g_tbl;
// Cleared by SetUp and set only by a body that ran past its raise, which tells a raise that
// returned from one that jumped.
int g_reached;          // set by a body that ran past its raise

using faults::readBad;
using faults::idiv;
using faults::recurse;

// Each test gets back the global failure state it started with, including contexts and the context
// pointer.
class Exc : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = exc_vars;
        savedCtx_ = ctx_vars;
        savedCtxPtr_ = _ctx_vars_ptr;
        g_reached = 0;
    }
    void TearDown() override
    {
        // Runs before the restore, so an owned program name and the fault filter are given back
        // first.
        excStdExit();
        exc_vars = saved_;
        ctx_vars = savedCtx_;
        _ctx_vars_ptr = savedCtxPtr_;
    }
    excVarsTy saved_;
    ctxVarsTy savedCtx_;
    ctxVarsTy *savedCtxPtr_ = nullptr;
};

class ExcStd : public Exc {
protected:
    void SetUp() override
    {
        Exc::SetUp();
        excStdInit();
    }
};

/* ---- without a handler ---- */

TEST_F(Exc, StaticState)
{
    // The start-up values: no source line, language 3, disk 0xFF for none, no code, no handler and
    // no standard set-up.
    EXPECT_EQ(-1, exc_vars.srcLine);
    EXPECT_EQ(3, exc_vars.lng);
    EXPECT_EQ(0xFF, exc_vars.disk);
    EXPECT_EQ(0, exc_vars.code);
    EXPECT_EQ(nullptr, exc_vars.handler);
    EXPECT_EQ(0, _exc_std_inited);
}

TEST_F(Exc, RaiseFamilyRecordsItsArgumentsAndReturnsTheCode)
{
    struct Case {
        const char *name;
        int (*raise)();
        int code;
        uint8_t severity;
        msgTblTy *tbl;
        const char *fName;
        const char *text;
        const char *srcFile;
        int line;
    };
    // Expected severities: 0 for plain raises, 1 for info, 2 for warnings and 4 for fatal ones.
    // The string variants report ERR_TEXT and store the formatted text. Only the Dbg variants set
    // a source file and line.
    const Case kCases[] = {
        {"_excRaise", [] { return _excRaise(ERR_DATA); }, ERR_DATA, 0, nullptr, nullptr, nullptr, nullptr, -1},
        {"_excWarn", [] { return _excWarn(ERR_DATA); }, ERR_DATA, 2, nullptr, nullptr, nullptr, nullptr, -1},
        {"_excFatal", [] { return _excFatal(ERR_DATA); }, ERR_DATA, 4, nullptr, nullptr, nullptr, nullptr, -1},
        {"_excRaiseIo", [] { return _excRaiseIo(ERR_OPEN, "x.dat"); }, ERR_OPEN, 0, nullptr, "x.dat", nullptr, nullptr, -1},
        {"_excRaiseTblIo", [] { return _excRaiseTblIo(&g_tbl, ERR_OPEN, "x.dat"); }, ERR_OPEN, 0, &g_tbl, "x.dat", nullptr,
         nullptr, -1},
        {"_excDbgRaise", [] { return _excDbgRaise(ERR_DATA, "a.cpp", 12); }, ERR_DATA, 0, nullptr, nullptr, nullptr, "a.cpp", 12},
        {"_excDbgRaiseIo", [] { return _excDbgRaiseIo(ERR_OPEN, "x.dat", "a.cpp", 12); }, ERR_OPEN, 0, nullptr, "x.dat",
         nullptr, "a.cpp", 12},
        {"_excRaiseTbl", [] { return _excRaiseTbl(&g_tbl, 5); }, 5, 0, &g_tbl, nullptr, nullptr, nullptr, -1},
        {"_excRaiseNumStrN", [] { return _excRaiseNumStrN(2, ERR_DATA, "n=%d", 7); }, ERR_DATA, 2, nullptr, nullptr, "n=7",
         nullptr, -1},
        {"_excRaiseStrN", [] { return _excRaiseStrN(0, "%s-%s", "a", "b"); }, ERR_TEXT, 0, nullptr, nullptr, "a-b",
         nullptr, -1},
        {"_excInfoStr", [] { return _excInfoStr("i%d", 1); }, ERR_TEXT, 1, nullptr, nullptr, "i1", nullptr, -1},
        {"_excWarnStr", [] { return _excWarnStr("w"); }, ERR_TEXT, 2, nullptr, nullptr, "w", nullptr, -1},
        {"_excFatalStr", [] { return _excFatalStr("f"); }, ERR_TEXT, 4, nullptr, nullptr, "f", nullptr, -1},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The stale code, text and line prove that each raise overwrites them: text becomes NULL,
        // and srcLine becomes -1 unless a line is given.
        exc_vars.code = 0;
        exc_vars.text = (char *)"stale";
        exc_vars.srcLine = 99;
        EXPECT_EQ(c.code, c.raise());
        EXPECT_EQ(c.code, exc_vars.code);
        EXPECT_EQ(c.severity, exc_vars.severity);
        EXPECT_EQ(c.tbl, exc_vars.raiseTbl);
        EXPECT_EQ(c.fName, exc_vars.fName);
        if (c.text) {
            EXPECT_STREQ(c.text, exc_vars.text);
        } else {
            EXPECT_EQ(nullptr, exc_vars.text);
        }
        EXPECT_EQ(c.srcFile, exc_vars.srcFile);
        EXPECT_EQ(c.line, exc_vars.srcLine);
        // The argument list is cleared once the raise returns.
        EXPECT_EQ(nullptr, exc_vars.args);
    }
}

TEST_F(Exc, FormattedTextIsBoundedByTheSharedBuffer)
{
    std::string big(1000, 'x');
    EXPECT_EQ(ERR_TEXT, _excRaiseStrN(0, "%s", big.c_str()));
    // 1000 characters are cut to 259, the 260-byte shared buffer less its terminator.
    EXPECT_EQ(259u, strlen(exc_vars.text));
}

TEST_F(Exc, FormattedTextMayUseTheSharedBuffer)
{
    // strPr with NULL leaves "name.dat" in the shared buffer, so the argument and the result share
    // storage. The text still comes out whole because _excFmtA builds it in a separate buffer
    // first.
    strPr(nullptr, "%s", "name.dat");
    EXPECT_EQ(ERR_OPEN, _excRaiseNumStrN(0, ERR_OPEN, "cannot open %s!", _str_vars.buf));
    EXPECT_STREQ("cannot open name.dat!", exc_vars.text);
    EXPECT_EQ(_str_vars.buf, exc_vars.text);
}

int g_args[3];
uint8_t g_argsSeverity;
// The args list lives only while the raise runs, so this handler copies its first three ints and
// the severity during the raise.
void copyArgs()
{
    memcpy(g_args, exc_vars.args, sizeof g_args);
    g_argsSeverity = exc_vars.severity;
}

TEST_F(Exc, TableRaisesHandOnArgumentsFromTheNamedOnes)
{
    struct Case {
        const char *name;
        int (*raise)();
        uint8_t severity;
        int args[3];
    };
    // args holds the named parameters in call order: code and two values for the Info, Warn and
    // Fatal variants, and severity, code and value for _excRaiseTblN.
    const Case kCases[] = {
        {"_excInfoTbl", [] { return _excInfoTbl(&g_tbl, ERR_DATA, 7, 8); }, 1, {ERR_DATA, 7, 8}},
        {"_excWarnTbl", [] { return _excWarnTbl(&g_tbl, ERR_DATA, 7, 8); }, 2, {ERR_DATA, 7, 8}},
        {"_excFatalTbl", [] { return _excFatalTbl(&g_tbl, ERR_DATA, 7, 8); }, 4, {ERR_DATA, 7, 8}},
        {"_excRaiseTblN", [] { return _excRaiseTblN(&g_tbl, 2, ERR_DATA, 9); }, 2, {2, ERR_DATA, 9}},
    };
    exc_vars.handler = copyArgs;    // the list lives only while the raise runs
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        memset(g_args, 0, sizeof g_args);
        EXPECT_EQ(ERR_DATA, c.raise());
        EXPECT_EQ(&g_tbl, exc_vars.raiseTbl);
        EXPECT_EQ(c.severity, g_argsSeverity);
        EXPECT_EQ(c.args[0], g_args[0]);
        EXPECT_EQ(c.args[1], g_args[1]);
        EXPECT_EQ(c.args[2], g_args[2]);
    }
}

int g_handlerCalls;
void countingHandler()
{
    ++g_handlerCalls;
}

TEST_F(Exc, CodeZeroRaisesNothing)
{
    // The handler and a prior code are in place to prove that a zero code touches neither.
    exc_vars.handler = countingHandler;
    exc_vars.code = ERR_ARRAY_OVERFLOW;
    g_handlerCalls = 0;
    // Each raise of code 0 returns 0 and the body runs to its end, so raised reports 0.
    EXPECT_EQ(0, otest::raised([] {
        EXPECT_EQ(0, _excRaise(0));
        EXPECT_EQ(0, _excRaiseIo(0, "x"));
        EXPECT_EQ(0, _excRaiseNumStrN(0, 0, "x"));
        g_reached = 1;
    }, otest::kKeepRecord));
    EXPECT_EQ(1, g_reached);
    EXPECT_EQ(0, g_handlerCalls);
    EXPECT_EQ(ERR_ARRAY_OVERFLOW, exc_vars.code);
    EXPECT_EQ(nullptr, exc_vars.fName);
}

TEST_F(Exc, RaiseJumpsToTheInnermostFrame)
{
    // With no handler, the raise longjmps to the frame that raised opened. That frame is popped
    // afterwards, while the record keeps the code.
    EXPECT_EQ(ERR_DATA, otest::raised([] {
        _excRaise(ERR_DATA);
        g_reached = 1;
    }, otest::kKeepRecord));
    EXPECT_EQ(0, g_reached);
    EXPECT_EQ(nullptr, exc_vars.innermost);
    EXPECT_EQ(ERR_DATA, exc_vars.code);
}

int g_inner;
TEST_F(Exc, NestedFramesAndExcContinue)
{
    g_inner = 0;
    int outer = otest::raised([] {
        // excContinue passes the pending error of the inner frame on to the outer one, so both see
        // ERR_OPEN and g_reached stays 0.
        g_inner = otest::raised([] { _excRaiseIo(ERR_OPEN, "x.dat"); }, otest::kKeepRecord);
        excContinue();
        g_reached = 1;
    }, otest::kKeepRecord);
    EXPECT_EQ(ERR_OPEN, g_inner);
    EXPECT_EQ(ERR_OPEN, outer);
    EXPECT_EQ(0, g_reached);
    EXPECT_STREQ("x.dat", exc_vars.fName);
    EXPECT_EQ(nullptr, exc_vars.innermost);
}

TEST_F(Exc, ExcDefExitEndsTheError)
{
    // Frames pushed by hand: each links to the previous innermost frame and becomes innermost;
    // setjmp arms only the inner one.
    excFrameTy outer, inner;
    outer.prev = nullptr;
    exc_vars.innermost = &outer;
    inner.prev = exc_vars.innermost;
    exc_vars.innermost = &inner;
    int code = setjmp(inner.jb);
    if (code == 0) {
        exc_vars.disk = 2;
        _excRaiseIo(ERR_DISK_FULL, "d.dat");
        FAIL() << "the raise returned";
    }
    EXPECT_EQ(ERR_DISK_FULL, code);
    // excDefExit pops the inner frame and ends the error: code is cleared, fName becomes NULL and
    // disk is reset to 0xFF.
    excDefExit(&exc_vars, &inner);
    EXPECT_EQ(&outer, exc_vars.innermost);
    EXPECT_EQ(0, exc_vars.code);
    EXPECT_EQ(nullptr, exc_vars.fName);
    EXPECT_EQ(0xFF, exc_vars.disk);
    EXPECT_EQ(0, excContinue());    // nothing pending
    exc_vars.innermost = nullptr;
}

TEST_F(Exc, SuppressionCountSilencesRaises)
{
    // While suppress is non-zero, a raise returns its code without recording it or jumping, and
    // the count is left as it was.
    exc_vars.suppress = 1;
    exc_vars.code = ERR_ARRAY_OVERFLOW;
    EXPECT_EQ(0, otest::raised([] {
        EXPECT_EQ(ERR_DATA, _excRaise(ERR_DATA));
        g_reached = 1;
    }, otest::kKeepRecord));
    EXPECT_EQ(1, g_reached);
    EXPECT_EQ(ERR_ARRAY_OVERFLOW, exc_vars.code);
    EXPECT_EQ(1, exc_vars.suppress);
}

TEST_F(Exc, ErrLevDecCountsDownThenRaises)
{
    // errLevDec counts 2 down to 1 without raising. From 1 it reaches 0 and raises, and at 0 the
    // IO variant raises as well.
    exc_vars.suppress = 2;
    EXPECT_EQ(0, otest::raised([] { EXPECT_EQ(ERR_OPEN, errLevDec(ERR_OPEN)); }, otest::kKeepRecord));
    EXPECT_EQ(1, exc_vars.suppress);
    EXPECT_EQ(0, exc_vars.code);
    EXPECT_EQ(ERR_OPEN, otest::raised([] { errLevDec(ERR_OPEN); }, otest::kKeepRecord));
    EXPECT_EQ(0, exc_vars.suppress);
    EXPECT_EQ(ERR_READ, otest::raised([] { errIoLevDec(ERR_READ, "r.dat"); }, otest::kKeepRecord));
    EXPECT_STREQ("r.dat", exc_vars.fName);
}

int g_chkCode;
TEST_F(Exc, ErrLevChkRaisesAllButTheQuietCodes)
{
    struct Case {
        int code;
        bool raises;
    };
    // ERR_OK, ERR_EOF and ERR_OUT_OF_RANGE pass quietly; every other code, including the bare 3,
    // is raised.
    const Case kCases[] = {{ERR_OK, false}, {ERR_EOF, false}, {ERR_OUT_OF_RANGE, false}, {ERR_DATA, true}, {ERR_NO_MEM, true}, {3, true}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.code);
        g_chkCode = c.code;
        g_reached = 0;
        int got = otest::raised([] {
            EXPECT_EQ(g_chkCode, errLevChk(g_chkCode));
            g_reached = 1;
        }, otest::kKeepRecord);
        EXPECT_EQ(c.raises ? c.code : 0, got);
        EXPECT_EQ(c.raises ? 0 : 1, g_reached);
    }
    EXPECT_EQ(ERR_OPEN, otest::raised([] { errIoLevChk(ERR_OPEN, "o.dat"); }, otest::kKeepRecord));
    EXPECT_STREQ("o.dat", exc_vars.fName);
    // Suppression also silences errLevChk, which still returns the code.
    exc_vars.suppress = 1;
    EXPECT_EQ(0, otest::raised([] { EXPECT_EQ(ERR_DATA, errLevChk(ERR_DATA)); }, otest::kKeepRecord));
}

TEST_F(Exc, TogglesCopyTheirBitAndReturnTheOldFlags)
{
    struct Case {
        const char *name;
        uint8_t (*toggle)(int);
        uint8_t bit;
    };
    // A non-zero argument sets the toggle's bit and zero clears it; each call returns the old
    // flags. With 0x0F and bit 0x02, clearing leaves 0x0D.
    const Case kCases[] = {
        {"excToggleStd", excToggleStd, EXC_FL_NO_HANDLER},
        {"excToggleRaise", excToggleRaise, EXC_FL_NO_JUMP},
        {"excTogglePr", excTogglePr, EXC_FL_NO_PRINT},
        {"excToggleExit", excToggleExit, EXC_FL_NO_EXIT},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        exc_vars.flags = 0;
        EXPECT_EQ(0, c.toggle(0xFF));
        EXPECT_EQ(c.bit, exc_vars.flags);
        exc_vars.flags = 0x0F;
        EXPECT_EQ(0x0F, c.toggle(0));
        EXPECT_EQ(0x0F & ~c.bit, exc_vars.flags);
    }
    exc_vars.flags = 0;
}

TEST_F(Exc, TogglesSwitchTheHandlerAndTheFrameJump)
{
    exc_vars.handler = countingHandler;
    g_handlerCalls = 0;
    // EXC_FL_NO_HANDLER skips the handler, but the raise still jumps to the frame.
    excToggleStd(1);
    EXPECT_EQ(ERR_DATA, otest::raised([] { _excRaise(ERR_DATA); }, otest::kKeepRecord));   // no handler: straight to the frame
    EXPECT_EQ(0, g_handlerCalls);
    excToggleStd(0);
    // EXC_FL_NO_JUMP with no handler makes the raise return its code inside the frame.
    excToggleRaise(2);
    exc_vars.handler = nullptr;
    EXPECT_EQ(0, otest::raised([] { EXPECT_EQ(ERR_DATA, _excRaise(ERR_DATA)); }, otest::kKeepRecord));
    excToggleRaise(0);
    EXPECT_EQ(ERR_DATA, otest::raised([] { _excRaise(ERR_DATA); }, otest::kKeepRecord));
}

TEST_F(Exc, SettersReturnWhatWasThere)
{
    // lng starts at 3, as StaticState checks.
    EXPECT_EQ(3, excSetLng(0x1005));
    EXPECT_EQ(0x1005, exc_vars.lng);
    jmp_buf a, b;
    EXPECT_EQ(nullptr, excSetErrJmp(&a));
    EXPECT_EQ(&a, excSetErrJmp(&b));
    EXPECT_EQ(&b, excSetErrJmp(nullptr));
    excSetPr(excStdPrint);
    EXPECT_EQ(excStdPrint, exc_vars.pr);
    excSetExit(excStdExitFnc);
    EXPECT_EQ(excStdExitFnc, exc_vars.exit);

    msgTblTy t1 = {}, t2 = {};
    exc_vars.msgChain = nullptr;
    excInsMsgTbl(&t1);
    excInsMsgTbl(&t2);
    // NULL is ignored, and each new table goes to the front of the chain.
    excInsMsgTbl(nullptr);
    EXPECT_EQ(&t2, exc_vars.msgChain);
    EXPECT_EQ(&t1, t2.next);
    EXPECT_EQ(nullptr, t1.next);
    struct Again {
        msgTblTy *tbl;
        msgTblTy *first, *second;
    };
    // Inserting a table already on the chain moves it to the front without listing it twice; the
    // first case is already in front.
    const Again kAgain[] = {{&t1, &t1, &t2}, {&t1, &t1, &t2}, {&t2, &t2, &t1}};
    for (const auto &c : kAgain) {
        excInsMsgTbl(c.tbl);        // listed once, at the front
        EXPECT_EQ(c.first, exc_vars.msgChain);
        EXPECT_EQ(c.second, c.first->next);
        EXPECT_EQ(nullptr, c.second->next);
    }
    exc_vars.msgChain = nullptr;
}

TEST_F(Exc, ErrNoToCode)
{
    struct Case {
        int err;
        int code;
    };
    // errno 0 maps to 0, and unlisted or negative values map to ERR_UNKNOWN.
    const Case kCases[] = {
        {0, 0},          {ENOENT, ERR_PATH_NOT_FOUND}, {EIO, ERR_IO},     {EBADF, ERR_BAD_ARG},   {EFAULT, ERR_BAD_ARG},  {EINVAL, ERR_BAD_ARG},
        {ENOMEM, ERR_NO_MEM},    {EACCES, ERR_ACCESS_DENIED}, {ENOSYS, ERR_PROGRAM}, {EEXIST, ERR_UNKNOWN}, {ENOSPC, ERR_UNKNOWN}, {40, ERR_UNKNOWN},
        {-1, ERR_UNKNOWN},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(c.code, errNoToCode(c.err));
    }
}

/* ---- contexts ---- */

struct StateCtx {
    // ctxOpen copies the state registered with ctxInit into the bytes after the record; here that
    // is one int.
    ctxTy ctx;
    int saved;      // the state bytes follow the record
};

TEST_F(Exc, CtxJmpNeedsAContextOnTheChain)
{
    ctx_vars.head = nullptr;
    StateCtx a;
    // ctxJmp refuses NULL, an empty chain and a context that was never opened, and in each case
    // leaves the chain as it was.
    EXPECT_EQ(ERR_NOT_FOUND, ctxJmp(nullptr, ERR_DATA, nullptr));
    EXPECT_EQ(ERR_NOT_FOUND, ctxJmp(&a.ctx, ERR_DATA, nullptr));     // empty chain
    ctxOpen(&a.ctx, CTX_OTHER, nullptr);
    StateCtx stray;
    EXPECT_EQ(ERR_NOT_FOUND, ctxJmp(nullptr, ERR_DATA, nullptr));
    EXPECT_EQ(ERR_NOT_FOUND, ctxJmp(&stray.ctx, ERR_DATA, nullptr));
    EXPECT_EQ(&a.ctx, ctx_vars.head);
    // Unlinks the context by hand so the chain ends as it began.
    ctx_vars.head = a.ctx.next;
}

TEST_F(Exc, CtxJmpPopsInnerContextsAndRestoresTheState)
{
    int state = 1;
    // Registers a 4-byte state, so each ctxOpen saves the current value of state into its saved
    // field.
    ctxInit(&state, sizeof state);
    ctx_vars.head = nullptr;
    _ctx_vars_ptr = nullptr;
    static StateCtx outer, inner;
    static char data[] = "data";
    EXPECT_EQ(&outer.ctx, ctxOpen(&outer.ctx, CTX_NO_MEM, nullptr));
    // With the pointer cleared, ctxOpen sets it to ctx_vars.
    EXPECT_EQ(&ctx_vars, _ctx_vars_ptr);
    EXPECT_EQ(1, outer.saved);
    state = 2;
    ctxOpen(&inner.ctx, CTX_OTHER, nullptr);
    // Masks 8 and 4 select the inner CTX_OTHER and outer CTX_NO_MEM contexts. Mask 12 matches both
    // and finds the innermost first, and 16 matches neither.
    EXPECT_EQ(&inner.ctx, ctxFind(8));
    EXPECT_EQ(&outer.ctx, ctxFind(4));
    EXPECT_EQ(&inner.ctx, ctxFind(12));
    EXPECT_EQ(nullptr, ctxFind(16));
    state = 3;
    int code = setjmp(outer.ctx.jb);
    if (code == 0) {
        // Jumping to the outer context pops the inner one, restores state to the 1 saved at the
        // outer opening, and stores the data and code there.
        ctxJmp(&outer.ctx, ERR_DATA, data);
        FAIL() << "ctxJmp returned";
    }
    EXPECT_EQ(ERR_DATA, code);
    EXPECT_EQ(1, state);
    EXPECT_EQ(&outer.ctx, ctx_vars.head);
    EXPECT_EQ(data, outer.ctx.data);
    EXPECT_EQ(ERR_DATA, outer.ctx.code);
    ctx_vars.head = outer.ctx.next;
    // Undoes the state registration so that later ctxOpen calls save nothing.
    ctxInit(nullptr, 0);
}

int g_cbCode;
int g_cbResult;
int ctxCallback(ctxTy *, int code)
{
    g_cbCode = code;
    return g_cbResult;
}

TEST_F(Exc, CtxCallbackAnswersInsteadOfTheJump)
{
    ctx_vars.head = nullptr;
    StateCtx a;
    ctxOpen(&a.ctx, CTX_OTHER, nullptr);
    a.ctx.callback = ctxCallback;
    g_cbResult = 42;
    // With a callback set, ctxJmp returns its answer instead of jumping. Code 0 passes on the code
    // already stored in the context.
    EXPECT_EQ(42, ctxJmp(&a.ctx, ERR_DATA, nullptr));
    EXPECT_EQ(ERR_DATA, g_cbCode);
    EXPECT_EQ(42, ctxJmp(&a.ctx, 0, nullptr));      // code 0 keeps the stored one
    EXPECT_EQ(ERR_DATA, g_cbCode);
    ctx_vars.head = a.ctx.next;
}

/* ---- the standard handler ---- */

TEST_F(ExcStd, UncaughtWarningPrintsToStandardOutputAndReturns)
{
    CaptureStdout();
    // ERR_NUM_OVERFLOW is a warning, so with no frame the handler prints to standard output and
    // returns, and the flags are back to 0.
    int r = _excRaise(ERR_NUM_OVERFLOW);
    std::string out = GetCapturedStdout();
    EXPECT_EQ(ERR_NUM_OVERFLOW, r);
    EXPECT_EQ("exc_test: Number overflow\n", out);
    EXPECT_EQ(ERR_NUM_OVERFLOW, msgGetErrNo());
    EXPECT_EQ(EXC_WARN, exc_vars.severity);
    EXPECT_EQ(0, exc_vars.flags);
}

TEST_F(ExcStd, CaughtRaisePrintsNothing)
{
    CaptureStdout();
    CaptureStderr();
    // Inside a frame the handler jumps before printing, so nothing appears on either stream.
    int r = otest::raised([] { _excRaise(ERR_NUM_OVERFLOW); }, otest::kKeepRecord);
    EXPECT_EQ(ERR_DATA, otest::raised([] { _excRaise(ERR_DATA); }, otest::kKeepRecord));
    std::string out = GetCapturedStdout() + GetCapturedStderr();
    EXPECT_EQ(ERR_NUM_OVERFLOW, r);
    EXPECT_EQ("", out);
    EXPECT_EQ(ERR_DATA, msgGetErrNo());
    EXPECT_EQ(0, exc_vars.flags);
    excFrameTy fr;
    fr.prev = nullptr;
    excDefExit(&exc_vars, &fr);
    EXPECT_EQ(ERR_DATA, msgGetErrNo());   // survives the end of the error
}

TEST_F(ExcStd, PrintedTextsGetOneLineFeed)
{
    struct Case {
        const char *name;
        int (*raise)();
        const char *out;
    };
    const Case kCases[] = {
        // raised texts are formatted like every string print: a line feed becomes CR LF
        {"ends in a line feed", [] { return _excRaiseStrN(0, "done\n"); }, "exc_test: done\r\n"},
        {"without", [] { return _excInfoStr("x=%d", 4); }, "exc_test: x=4\n"},
        {"warning of a code", [] { return _excWarn(ERR_DATA); }, "exc_test: Data error\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        CaptureStdout();
        c.raise();
        EXPECT_EQ(c.out, GetCapturedStdout());
    }
}

TEST_F(ExcStd, PrintAndExitTogglesSilenceTheHandler)
{
    // Toggle 4 sets EXC_FL_NO_PRINT and 8 sets EXC_FL_NO_EXIT: the fatal ERR_DATA is still printed
    // to standard error but the raise returns.
    excTogglePr(4);
    CaptureStdout();
    EXPECT_EQ(ERR_NUM_OVERFLOW, _excRaise(ERR_NUM_OVERFLOW));
    EXPECT_EQ("", GetCapturedStdout());
    excTogglePr(0);
    excToggleExit(8);
    CaptureStderr();
    EXPECT_EQ(ERR_DATA, _excRaise(ERR_DATA));       // fatal, yet back here
    EXPECT_EQ("exc_test: Data error\n", GetCapturedStderr());
}

TEST_F(ExcStd, ToggleRaiseSkipsTheInnermostFrame)
{
    // With jumps off, the frame is passed over; the handler prints the warning and the body goes
    // on, so raised reports 0.
    excToggleRaise(2);
    CaptureStdout();
    EXPECT_EQ(0, otest::raised([] { EXPECT_EQ(ERR_NUM_OVERFLOW, _excRaise(ERR_NUM_OVERFLOW)); }, otest::kKeepRecord));
    EXPECT_EQ("exc_test: Number overflow\n", GetCapturedStdout());
    excToggleRaise(0);
    EXPECT_EQ(ERR_NUM_OVERFLOW, otest::raised([] { _excRaise(ERR_NUM_OVERFLOW); }, otest::kKeepRecord));
}

TEST_F(ExcStd, ErrorJumpTargetIsTheLastResort)
{
    jmp_buf jb;
    // With no frame and no context, the handler longjmps to the error jump target and restores the
    // flags first.
    excSetErrJmp(&jb);
    int code = setjmp(jb);
    if (code == 0) {
        _excRaise(ERR_DATA);
        FAIL() << "the raise returned";
    }
    EXPECT_EQ(ERR_DATA, code);
    EXPECT_EQ(0, exc_vars.flags);
    excSetErrJmp(nullptr);
}

TEST_F(ExcStd, ContextsTakeTheErrorsOfTheirMask)
{
    ctx_vars.head = nullptr;
    static StateCtx mem;
    // A CTX_NO_MEM context takes only ERR_NO_MEM, and its data is set to the message text.
    ctxOpen(&mem.ctx, CTX_NO_MEM, nullptr);
    int code = setjmp(mem.ctx.jb);
    if (code == 0) {
        _excRaise(ERR_NO_MEM);
        FAIL() << "the raise returned";
    }
    EXPECT_EQ(ERR_NO_MEM, code);
    EXPECT_STREQ("No memory", (const char *)mem.ctx.data);
    EXPECT_EQ(0, exc_vars.flags);

    CaptureStdout();                    // not an out-of-memory error: printed, not taken
    EXPECT_EQ(ERR_NUM_OVERFLOW, _excRaise(ERR_NUM_OVERFLOW));
    EXPECT_EQ("exc_test: Number overflow\n", GetCapturedStdout());

    // A CTX_OTHER context takes the other codes, and it stays at the head of the chain after the
    // jump.
    static StateCtx other;
    ctxOpen(&other.ctx, CTX_OTHER, nullptr);
    code = setjmp(other.ctx.jb);
    if (code == 0) {
        _excRaise(ERR_NUM_OVERFLOW);
        FAIL() << "the raise returned";
    }
    EXPECT_EQ(ERR_NUM_OVERFLOW, code);
    EXPECT_EQ(&other.ctx, ctx_vars.head);
    ctx_vars.head = nullptr;
}

TEST_F(ExcStd, ContextCallbackDecides)
{
    ctx_vars.head = nullptr;
    StateCtx a;
    ctxOpen(&a.ctx, CTX_OTHER, nullptr);
    a.ctx.callback = ctxCallback;

    // The callback answers 0, so the fatal ERR_DATA is neither printed nor exited on, and
    // exc_vars.code is cleared.
    g_cbResult = 0;                     // handled: nothing printed, no exit for a fatal code
    CaptureStderr();
    EXPECT_EQ(ERR_DATA, _excRaise(ERR_DATA));
    EXPECT_EQ("", GetCapturedStderr());
    EXPECT_EQ(ERR_DATA, g_cbCode);
    EXPECT_EQ(0, exc_vars.code);

    // A non-zero answer lets the handler go on: the original text is printed, and the code
    // recorded is the callback's.
    g_cbResult = ERR_DIV_ZERO;                   // goes on with the callback's code
    CaptureStdout();
    EXPECT_EQ(ERR_NUM_OVERFLOW, _excRaise(ERR_NUM_OVERFLOW));
    EXPECT_EQ("exc_test: Number overflow\n", GetCapturedStdout());
    EXPECT_EQ(ERR_DIV_ZERO, exc_vars.code);
    EXPECT_EQ(0, exc_vars.flags);
    ctx_vars.head = nullptr;
}

TEST_F(ExcStd, HardwareFaultsArriveAsCodes)
{
    struct Case {
        const char *name;
        void (*fault)();
        int code;
    };
    // The repeated access violations show that the filter still works after a fault it has already
    // handled. INT_MIN / -1 also arrives as ERR_DIV_ZERO.
    const Case kCases[] = {
        {"access violation", [] { readBad(); }, ERR_ACCESS_VIOLATION},
        {"access violation again", [] { readBad(); }, ERR_ACCESS_VIOLATION},
        {"division by zero", [] { idiv(1, 0); }, ERR_DIV_ZERO},
        {"INT_MIN / -1", [] { idiv(INT_MIN, -1); }, ERR_DIV_ZERO},
        {"access violation after", [] { readBad(); }, ERR_ACCESS_VIOLATION},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.code, otest::raised(c.fault, otest::kKeepRecord));
        EXPECT_EQ(c.code, msgGetErrNo());
        EXPECT_EQ(nullptr, exc_vars.innermost);
    }
}

// Runs in its own thread so that only this thread's small stack overflows. It returns a pointer to
// a static, so the code outlives the thread, and the code stays 0 if the thread set-up fails.
void *overflowInThread(void *)
{
    static int code;
    code = 0;
    if (platSigThreadInit() == 0) {
        code = otest::raised([] { recurse(0); }, otest::kKeepRecord);
        platSigThreadExit();
    }
    return &code;
}

TEST_F(ExcStd, StackOverflowArrivesAsItsCode)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // A 256 KiB stack, so the recursion overflows quickly.
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    ASSERT_EQ(0, pthread_create(&t, &attr, overflowInThread, nullptr));
    pthread_attr_destroy(&attr);
    void *res = nullptr;
    pthread_join(t, &res);
    EXPECT_EQ(ERR_STACK_OVERFLOW, *(int *)res);
}

TEST_F(ExcStd, UncaughtFatalRunsTheExitHook)
{
    // exit(-1) shows up as status 255, and the fatal message is matched on standard error. The
    // last case shows a text line feed printed as CR LF.
    EXPECT_EXIT(_excRaise(ERR_NO_MEM), ::testing::ExitedWithCode(255), "exc_test: No memory\n");
    EXPECT_EXIT(readBad(), ::testing::ExitedWithCode(255), "exc_test: Memory access violation\n");
    EXPECT_EXIT(_excFatalStr("bad %d\n", 3), ::testing::ExitedWithCode(255), "exc_test: bad 3\r\n");
}

TEST_F(ExcStd, InitOnceAndExitUndoes)
{
    EXPECT_EQ(1, _exc_std_inited);
    EXPECT_STREQ("exc_test", exc_vars.prgName);
    EXPECT_EQ(excStdHandler, exc_vars.handler);
    // A second init is a no-op: there was no filter before the first one, so prevFilter stays
    // NULL.
    excStdInit();                       // once: the filter before stays the one we found
    EXPECT_EQ(nullptr, exc_vars.prevFilter);
    // Exit releases the owned name and puts back the earlier filter, which was none.
    excStdExit();
    EXPECT_EQ(0, _exc_std_inited);
    EXPECT_EQ(nullptr, exc_vars.prgName);
    EXPECT_EQ(nullptr, platSetExcFilter(nullptr));

    static char mine[] = "mine";
    exc_vars.prgName = mine;            // a name the program set stays its own
    excStdInit();
    EXPECT_EQ(mine, exc_vars.prgName);
    excStdExit();
    EXPECT_EQ(mine, exc_vars.prgName);
}

TEST_F(ExcStd, IoInitExitsOnlyForFatal)
{
    // The IO set-up replaces the exit hook with one that returns for warnings and exits only for
    // fatal severity.
    excStdIoInit();
    EXPECT_EQ(1, _exc_std_io_inited);
    ASSERT_NE(excStdExitFnc, exc_vars.exit);
    exc_vars.severity = EXC_WARN;
    exc_vars.exit(&exc_vars);           // returns
    exc_vars.severity = EXC_FATAL;
    EXPECT_EXIT(exc_vars.exit(&exc_vars), ::testing::ExitedWithCode(255), "");
    EXPECT_EXIT(_excRaise(ERR_DATA), ::testing::ExitedWithCode(255), "exc_test: Data error");
}

} // namespace
