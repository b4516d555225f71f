/*
 * Holds the exception state exc_vars and the raise family that fills it. Every entry point ends in
 * _excDoRaise, which records the table, severity, code, file name, text, arguments and source
 * location. It then calls the handler hook, or else longjmps to the innermost catcher frame, or
 * else returns the code; a flag bit can switch off each step. excDefExit pops a catcher's frame
 * and ends the failure, while excContinue raises the saved state again. The level helpers let
 * harmless codes through and count down suppression, and errNoToCode turns errno values into
 * library codes.
 */
#include "runtime/exc/exc_internal.h"

#include <errno.h>

// lng 3 asks for English messages, disk 0xFF means no drive, and srcLine -1 means no source line.
excVarsTy exc_vars = {
    .innermost = nullptr,
    .errJmp = nullptr,
    .handler = nullptr,
    .pr = nullptr,
    .exit = nullptr,
    .fName = nullptr,
    .code = 0,
    .msgChain = nullptr,
    .raiseTbl = nullptr,
    .text = nullptr,
    .srcFile = nullptr,
    .srcLine = -1,
    .prgName = nullptr,
    .args = nullptr,
    .prevFilter = nullptr,
    .lng = 3,
    .severity = 0,
    .flags = 0,
    .suppress = 0,
    .disk = 0xFF,
};

/* ---- the raise ---- */

int _excDoRaise(msgTblTy *tbl, uint8_t severity, int code, const char *fName, const char *text,
                void *args, const char *srcFile, int line)
{
    // Code 0 is success and never raises; while suppress is non-zero every raise returns its code
    // and leaves the earlier state as it was.
    if (code == 0 || exc_vars.suppress)
        return code;
    exc_vars.raiseTbl = tbl;
    exc_vars.severity = severity;
    exc_vars.code = code;
    exc_vars.fName = (char *)fName;
    exc_vars.text = (char *)text;
    exc_vars.args = args;
    exc_vars.srcFile = (char *)srcFile;
    exc_vars.srcLine = line;
    exc_vars.suppress = 0;
    // The handler comes first: when one is set and enabled, the raise does not jump itself and
    // returns the code if the handler returns.
    if (!(exc_vars.flags & EXC_FL_NO_HANDLER) && exc_vars.handler) {
        exc_vars.handler();
        return code;
    }
    if (!(exc_vars.flags & EXC_FL_NO_JUMP) && exc_vars.innermost)
        longjmp(exc_vars.innermost->jb, code);
    return code;
}

int _excRaise(int code)
{
    return _excDoRaise(nullptr, EXC_ERROR, code, nullptr, nullptr, nullptr, nullptr, -1);
}

int _excWarn(int code)
{
    return _excDoRaise(nullptr, EXC_WARN, code, nullptr, nullptr, nullptr, nullptr, -1);
}

int _excFatal(int code)
{
    return _excDoRaise(nullptr, EXC_FATAL, code, nullptr, nullptr, nullptr, nullptr, -1);
}

int _excRaiseIo(int code, const char *fName)
{
    return _excDoRaise(nullptr, EXC_ERROR, code, fName, nullptr, nullptr, nullptr, -1);
}

int _excRaiseTblIo(msgTblTy *tbl, int code, const char *fName)
{
    return _excDoRaise(tbl, EXC_ERROR, code, fName, nullptr, nullptr, nullptr, -1);
}

int _excDbgRaise(int code, const char *srcFile, int line)
{
    return _excDoRaise(nullptr, EXC_ERROR, code, nullptr, nullptr, nullptr, srcFile, line);
}

int _excDbgRaiseIo(int code, const char *fName, const char *srcFile, int line)
{
    return _excDoRaise(nullptr, EXC_ERROR, code, fName, nullptr, nullptr, srcFile, line);
}

int _excRaiseNumStrA(uint8_t severity, int code, const char *fmt, va_list args)
{
    // Checked before formatting, so a zero or suppressed raise builds no text.
    if (code == 0 || exc_vars.suppress)
        return code;
    char *text = _excFmtA(fmt, args);
    return _excDoRaise(nullptr, severity, code, nullptr, text, nullptr, nullptr, -1);
}

int _excRaiseNumStrN(uint8_t severity, int code, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = _excRaiseNumStrA(severity, code, fmt, ap);
    va_end(ap);
    return r;
}

int _excRaiseStrA(uint8_t severity, const char *fmt, va_list args)
{
    // String raises carry ERR_TEXT, which marks the raise as carrying a ready text.
    return _excRaiseNumStrA(severity, ERR_TEXT, fmt, args);
}

int _excRaiseStrN(uint8_t severity, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = _excRaiseNumStrA(severity, ERR_TEXT, fmt, ap);
    va_end(ap);
    return r;
}

int _excInfoStr(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = _excRaiseNumStrA(EXC_INFO, ERR_TEXT, fmt, ap);
    va_end(ap);
    return r;
}

int _excWarnStr(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = _excRaiseNumStrA(EXC_WARN, ERR_TEXT, fmt, ap);
    va_end(ap);
    return r;
}

int _excFatalStr(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = _excRaiseNumStrA(EXC_FATAL, ERR_TEXT, fmt, ap);
    va_end(ap);
    return r;
}

int _excRaiseTbl(msgTblTy *tbl, int code)
{
    return _excDoRaise(tbl, EXC_ERROR, code, nullptr, nullptr, nullptr, nullptr, -1);
}

// The texts of these tables read their arguments from the list starting at the
// named parameters themselves: every argument of a cdecl call lies on the stack,
// the named ones just below the variable ones, one word each.
#define EXC_ARGS_FROM(ap, nNamed) ((void *)((char *)(ap) - (nNamed) * sizeof(int)))

// One word back, the list starts at code itself, so a table format reads code first and then the
// variadic values.
int _excInfoTbl(msgTblTy *tbl, int code, ...)
{
    va_list ap;
    va_start(ap, code);
    int r = _excDoRaise(tbl, EXC_INFO, code, nullptr, nullptr, EXC_ARGS_FROM(ap, 1), nullptr, -1);
    va_end(ap);
    return r;
}

int _excWarnTbl(msgTblTy *tbl, int code, ...)
{
    va_list ap;
    va_start(ap, code);
    int r = _excDoRaise(tbl, EXC_WARN, code, nullptr, nullptr, EXC_ARGS_FROM(ap, 1), nullptr, -1);
    va_end(ap);
    return r;
}

int _excFatalTbl(msgTblTy *tbl, int code, ...)
{
    va_list ap;
    va_start(ap, code);
    int r = _excDoRaise(tbl, EXC_FATAL, code, nullptr, nullptr, EXC_ARGS_FROM(ap, 1), nullptr, -1);
    va_end(ap);
    return r;
}

int _excRaiseTblN(msgTblTy *tbl, int severity, int code, ...)
{
    va_list ap;
    va_start(ap, code);
    // Two words back, the list starts at severity, followed by code and then the variadic values.
    int r = _excDoRaise(tbl, (uint8_t)severity, code, nullptr, nullptr, EXC_ARGS_FROM(ap, 2), nullptr, -1);
    va_end(ap);
    return r;
}

/* ---- frames and state ---- */

int excContinue(void)
{
    // With no pending code this returns 0; otherwise it raises the saved state again, so a catcher
    // that has popped its frame passes the failure to the next outer one.
    if (!exc_vars.code)
        return 0;
    return _excDoRaise(exc_vars.raiseTbl, exc_vars.severity, exc_vars.code, exc_vars.fName, exc_vars.text,
                       exc_vars.args, exc_vars.srcFile, exc_vars.srcLine);
}

// Makes frame->prev the innermost frame and clears the pending code, file name and drive, which
// ends the failure; a NULL vars means exc_vars.
void excDefExit(excVarsTy *vars, excFrameTy *frame)
{
    if (!vars)
        vars = &exc_vars;
    if (frame)
        vars->innermost = frame->prev;
    vars->disk = 0xFF;
    vars->fName = nullptr;
    vars->code = 0;
}

void excInsMsgTbl(msgTblTy *tbl)
{
    if (!tbl)
        return;
    // a table inserted again moves to the front; linking it twice would close a ring
    msgTblTy *prev = nullptr, *t = exc_vars.msgChain;
    // Finds tbl and the entry before it so tbl can be unlinked before going to the front; e.g. the
    // chain A, B, C with tbl C becomes C, A, B.
    while (t && t != tbl) {
        prev = t;
        t = t->next;
    }
    if (t && prev)
        prev->next = tbl->next;
    else if (t)
        exc_vars.msgChain = tbl->next;
    tbl->next = exc_vars.msgChain;
    exc_vars.msgChain = tbl;
}

void excSetExit(void (*fn)(excVarsTy *))
{
    exc_vars.exit = fn;
}

void excSetPr(void (*fn)(excVarsTy *, const char *))
{
    exc_vars.pr = fn;
}

jmp_buf *excSetErrJmp(jmp_buf *target)
{
    jmp_buf *prev = exc_vars.errJmp;
    exc_vars.errJmp = target;
    return prev;
}

uint16_t excSetLng(uint16_t lng)
{
    uint16_t prev = exc_vars.lng;
    exc_vars.lng = lng;
    return prev;
}

namespace {
// Only the given bit changes, taking the value of the same bit in v; e.g. toggle(EXC_FL_NO_JUMP,
// 2) sets it and v 0 clears it. The whole old flags byte is returned for restoring.
uint8_t toggle(uint8_t bit, int v)
{
    uint8_t prev = exc_vars.flags;
    exc_vars.flags = (uint8_t)((prev & ~bit) | (v & bit));
    return prev;
}
} // namespace

uint8_t excToggleStd(int v) { return toggle(EXC_FL_NO_HANDLER, v); }
uint8_t excToggleRaise(int v) { return toggle(EXC_FL_NO_JUMP, v); }
uint8_t excTogglePr(int v) { return toggle(EXC_FL_NO_PRINT, v); }
uint8_t excToggleExit(int v) { return toggle(EXC_FL_NO_EXIT, v); }

/* ---- error levels ---- */

int errLevChk(int code)
{
    return errIoLevChk(code, nullptr);
}

int errIoLevChk(int code, const char *fName)
{
    // ERR_OK, ERR_EOF and ERR_OUT_OF_RANGE pass straight through and are never raised.
    if (code == ERR_OK || code == ERR_EOF || code == ERR_OUT_OF_RANGE)
        return code;
    if (exc_vars.suppress == 0)
        _excRaiseIo(code, fName);
    return code;
}

int errLevDec(int code)
{
    return errIoLevDec(code, nullptr);
}

int errIoLevDec(int code, const char *fName)
{
    // Each call lowers suppress and returns while it stays non-zero; only the call that brings it
    // to 0, or any call when it is already 0, raises the code. E.g. with suppress 2 the first call
    // leaves 1 and returns, and the second reaches 0 and raises.
    if (exc_vars.suppress && --exc_vars.suppress)
        return code;
    return errIoLevChk(code, fName);
}

namespace {
struct ErrNoCode {
    int err;
    int code;
};
const ErrNoCode kErrNoCodes[] = {
    {0, 0},
    {ENOENT, ERR_PATH_NOT_FOUND},
    {EIO, ERR_IO},
    {EBADF, ERR_BAD_ARG},
    {EFAULT, ERR_BAD_ARG},
    {EINVAL, ERR_BAD_ARG},
    {ENOMEM, ERR_NO_MEM},
    {EACCES, ERR_ACCESS_DENIED},
    {ENOSYS, ERR_PROGRAM},
};
} // namespace

// errno 0 maps to ERR_OK through the first row; any value not listed gives ERR_UNKNOWN.
int errNoToCode(int err)
{
    for (const ErrNoCode &e : kErrNoCodes)
        if (e.err == err)
            return e.code;
    return ERR_UNKNOWN;
}
