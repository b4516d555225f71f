/*
 * Installs and runs the standard failure handling. excStdInit registers the standard message
 * table, sets the handler, printer and exit hook in exc_vars, takes the program name when none is
 * set, chains a platform fault filter and lists excStdExit to run at exit. On a raise,
 * excStdHandler finds the text and then tries, in order: the innermost frame, a matching context,
 * the error jump target, and finally printing and the exit hook. excStdFilter turns the listed
 * hardware faults into raises. excStdIoInit and excDdxInit each run the standard set-up first and
 * then add their own table.
 */
#include "runtime/exc/exc_internal.h"
#include "runtime/exc/msg.h"
#include "platform/plat_file.h"
#include "platform/plat_proc.h"
#include "platform/plat_sig.h"

#include <stdlib.h>
#include <string.h>

// Set to 1 by excStdInit and back to 0 by excStdExit, which makes each of them a no-op when
// repeated.
int _exc_std_inited;
// Set once by excStdIoInit and never cleared here, so the IO table and exit hook are added at most
// once.
int _exc_std_io_inited;

namespace {
int g_ddxInited;
int g_lastCode;         // msgGetErrNo: survives excDefExit
bool g_exitListed;      // excStdExit is on the exit list
bool g_ownPrgName;      // excStdInit took the program name, so excStdExit gives it back

struct FaultCode {
    int32_t fault;
    int code;
};
// Platform fault codes and the raise codes they become; both division faults give ERR_DIV_ZERO.
const FaultCode kFaultCodes[] = {
    {PLAT_EXC_ACCESS_VIOLATION, ERR_ACCESS_VIOLATION},
    {PLAT_EXC_FLT_DIVIDE_BY_ZERO, ERR_DIV_ZERO},
    {PLAT_EXC_INT_DIVIDE_BY_ZERO, ERR_DIV_ZERO},
    {PLAT_EXC_STACK_OVERFLOW, ERR_STACK_OVERFLOW},
};

// The exit hook that excStdIoInit installs: it exits with -1 (status 255) only for fatal severity
// and otherwise returns, so the handler can finish normally.
void excStdIoExitFnc(excVarsTy *vars)
{
    if (vars->severity & EXC_FATAL)
        exit(-1);
}
} // namespace

int msgGetErrNo(void)
{
    return g_lastCode;
}

void excStdHandler(void)
{
    uint8_t saved = exc_vars.flags;
    exc_vars.flags = saved | EXC_FL_NO_HANDLER | EXC_FL_NO_JUMP;   // a raise in here only records and returns
    // Recorded before anything can jump or return, so msgGetErrNo reports caught raises as well.
    g_lastCode = exc_vars.code;

    char *text = exc_vars.text;
    bool skip = false;                  // a table hook asked for no jump and no print
    if (!text) {
        // A disk of 0xFF means none is set, so the lookup is asked for disk or file-name parts
        // only when the record has them.
        int need = (exc_vars.disk != 0xFF ? MSG_NEED_DISK : 0) | (exc_vars.fName ? MSG_NEED_FNAME : 0);
        text = _excMsgText(exc_vars.code, need, &exc_vars.severity);
        // NULL means a table hook suppressed the message: the flags are restored and nothing is
        // printed, jumped to or exited.
        if (!text) {
            exc_vars.flags = saved;
            return;
        }
        if (text == (char *)-2) {
            skip = true;
            text = nullptr;
        } else if (!*text) {
            // No table knows the code, so it is treated as fatal.
            exc_vars.severity = EXC_FATAL;
        }
        exc_vars.text = text;
    }

    if (!skip) {
        int code = exc_vars.code;
        // Code 0 never jumps. The flags are restored before every longjmp because control does not
        // come back here.
        if (code && !(saved & EXC_FL_NO_JUMP) && exc_vars.innermost) {
            exc_vars.flags = saved;
            longjmp(exc_vars.innermost->jb, code);
        }
        if (_ctx_vars_ptr) {
            // An out-of-memory error looks only for a CTX_NO_MEM context; every other code looks
            // only for CTX_OTHER.
            ctxTy *ctx = _ctx_vars_ptr->find(code == ERR_NO_MEM ? CTX_NO_MEM : CTX_OTHER);
            if (ctx) {
                exc_vars.flags = saved;
                // jmp either jumps away or returns a callback's answer. 0 means handled: the
                // handler returns with nothing printed and no exit, even for a fatal code. A
                // non-zero answer replaces exc_vars.code, and the original text is still printed.
                code = _ctx_vars_ptr->jmp(ctx, code, text);
                exc_vars.flags = saved | EXC_FL_NO_HANDLER | EXC_FL_NO_JUMP;
                exc_vars.code = code;
                if (!code) {
                    exc_vars.flags = saved;
                    return;
                }
            }
        }
        if (exc_vars.errJmp) {
            exc_vars.flags = saved;
            longjmp(*exc_vars.errJmp, code);
        }
    }

    if (!(saved & EXC_FL_NO_PRINT) && text && exc_vars.pr)
        exc_vars.pr(&exc_vars, text);
    if ((exc_vars.severity & EXC_FATAL) && !(saved & EXC_FL_NO_EXIT) && exc_vars.exit)
        exc_vars.exit(&exc_vars);
    exc_vars.flags = saved;
}

void excStdPrint(excVarsTy *vars, const char *text)
{
    if (!text)
        return;
    if (!vars)
        vars = &exc_vars;
    // Fatal messages go to standard error and all others to standard output, e.g. "exc_test:
    // Number overflow\n".
    int fd = (vars->severity & EXC_FATAL) ? 2 : 1;
    if (vars->prgName) {
        platWriteAll(fd, vars->prgName, strlen(vars->prgName));
        platWriteAll(fd, ": ", 2);
    }
    size_t n = strlen(text);
    platWriteAll(fd, text, n);
    // A line feed is added only when the text lacks one; empty text still gets one.
    if (n == 0 || text[n - 1] != '\n')
        platWriteAll(fd, "\n", 1);
}

void excStdExitFnc(excVarsTy *vars)
{
    (void)vars;
    exit(-1);
}

int excStdFilter(struct platExcRecTy *rec)
{
    for (const FaultCode &f : kFaultCodes)
        if (f.fault == rec->code)
            _excRaise(f.code);
    // Faults not in the table, and listed faults whose raise returns, go on to the filter that was
    // installed before.
    if (exc_vars.prevFilter)
        return exc_vars.prevFilter(rec);
    return PLAT_EXC_CONTINUE_SEARCH;
}

void excStdInit(void)
{
    if (_exc_std_inited)
        return;
    _excStdTblIns(EXC_TBL_STD);
    exc_vars.handler = excStdHandler;
    exc_vars.pr = excStdPrint;
    exc_vars.exit = excStdExitFnc;
    // A name the program set itself is left alone; g_ownPrgName records whether excStdExit must
    // release the name.
    if (!exc_vars.prgName) {
        exc_vars.prgName = _excPrgName();
        g_ownPrgName = exc_vars.prgName != nullptr;
    }
    exc_vars.prevFilter = platSetExcFilter(excStdFilter);
    _exc_std_inited = 1;
    // g_exitListed is never cleared, so excStdExit is listed once even across repeated init and
    // exit cycles.
    if (!g_exitListed) {
        g_exitListed = true;
        platAtExit(excStdExit);
    }
}

void excStdExit(void)
{
    if (!_exc_std_inited)
        return;
    if (g_ownPrgName) {
        _excPrgNameExit(exc_vars.prgName);
        exc_vars.prgName = nullptr;
        g_ownPrgName = false;
    } else {
        // Called with NULL even when no name is owned, so the cached start-up names are still
        // released.
        _excPrgNameExit(nullptr);
    }
    platSetExcFilter(exc_vars.prevFilter);
    exc_vars.prevFilter = nullptr;
    _exc_std_inited = 0;
}

void excStdIoInit(void)
{
    if (_exc_std_io_inited)
        return;
    _exc_std_io_inited = 1;
    excStdInit();
    // The IO table goes to the front of the chain, and the exit hook is replaced so that only
    // fatal errors exit.
    _excStdTblIns(EXC_TBL_IO);
    exc_vars.exit = excStdIoExitFnc;
}

void excDdxInit(void)
{
    if (g_ddxInited)
        return;
    g_ddxInited = 1;
    excStdInit();
    // The DDX table is put at the front of the chain, and the standard exit hook is kept.
    _excStdTblIns(EXC_TBL_DDX);
}
