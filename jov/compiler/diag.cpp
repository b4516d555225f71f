/* Diagnostics: messages to "jov.log" and the console, the texts of the error codes, the
   error exit with its traps, the report of uncaught exceptions and ChkForw. */
#include "jov/compiler/diag.h"
#include "jov/compiler/compiler_internal.h"
#include "jov/compiler/sym.h"
#include "jov/host/host.h"
#include "console/cio/cio.h"
#include "platform/plat_file.h"
#include "runtime/exc/exc.h"
#include "runtime/exc/log.h"
#include "runtime/io/io.h"
#include "runtime/mem/mem.h"
#include "runtime/str/pr.h"

#include <stdlib.h>
#include <string.h>

extern "C" {
// jovErrExit tries this trap before fth_err_jmp, so a host that sets it receives the error exits
// ahead of the engine's own trap.
fthTrapTy *jov_err_jmp;
}

/* The log stream and the printing engine's column kept for each destination. */
static fStrmTy s_log;
// Each column is swapped into the printing engine around each print, so tab stops stay right per
// destination: after "abc" on the console only, a following tab pads the console with 5 spaces to
// column 8 but the fresh log with 8.
static int s_logCol, s_conCol;

// With these modes a tab pads to the next tab stop, and the two characters backslash and n in a
// text become a line end.
static const uint32_t kPrCmd = PR_KIND_ESC | PR_KIND_TABS;

/* ---------------------------------------------------------------- messages */

static bool logOpen()
{
    // The log is opened on the first message; while creation fails s_log stays null, so each later
    // message tries again and the console still gets the text.
    if (!s_log) {
        /* a log that cannot be made is no error: the message goes to the console only */
        exc_vars.suppress++;
        s_log = logFCreate("jov.log");
        exc_vars.suppress--;
    }
    return s_log != nullptr;
}

void jovErrPrA(const char *fmt, va_list args)
{
    if (logOpen()) {
        va_list a;
        // The console print below walks args again, and a va_list can be walked only once, so the
        // log works on a copy.
        va_copy(a, args);
        // Mode and column are exchanged for the log's and put back afterwards, so the console's
        // column and the caller's print settings are untouched; the column returned at the end
        // becomes the log's new one.
        uint32_t cmd = _prSetCmd(kPrCmd);
        int col = _prSetOutPos(s_logCol);
        fPrA(s_log, fmt, a);
        // Flushed on every message, so the file holds the text even if the error exit ends the
        // program next.
        _fFlush(s_log);
        s_logCol = _prSetOutPos(col);
        _prSetCmd(cmd);
        va_end(a);
    }
    jovDebShow();
    uint32_t cmd = _prSetCmd(kPrCmd);
    int col = _prSetOutPos(s_conCol);
    cio_wr_vars.PrA(fmt, args);
    cio_wr_vars.Flush();
    s_conCol = _prSetOutPos(col);
    _prSetCmd(cmd);
}

void jovErrPr(const char *fmt, ...)
{
    va_list a;
    va_start(a, fmt);
    jovErrPrA(fmt, a);
    va_end(a);
}

void jovErrPrHdr(void)
{
    jovErrPr(fth_glob.state || jov_top_level ? "\nSyntax error: " : "\nRuntime error: ");
}

/* ---------------------------------------------------------------- error texts */

enum ArgUse { ARG_NONE, ARG_NAME, ARG_FOUND };

// One row per code; arg says what errText does with the name: ARG_NAME feeds it to the text's %s,
// ARG_FOUND appends ", found '...'" when it is not null, ARG_NONE ignores it.
struct ErrText {
    int code;
    const char *text;
    ArgUse arg;
};

// Searched in order by errText; any code missing here, such as JOV_E_EVAL, prints "unknown -107".
static const ErrText kTexts[] = {
    { JOV_E_NO_MEM, "no memory", ARG_NONE },
    { JOV_E_UNKNOWN, "unknown word \"%s\"", ARG_NAME },
    { JOV_E_EOF, "unexpected end of file", ARG_NONE },
    { JOV_E_NULL, "\nassignment to NULL or fetch from NULL pointer", ARG_NONE },
    { JOV_E_DIV0, "division by zero", ARG_NONE },
    { JOV_E_TSK_STK, "\nsuspended task stack overflow", ARG_NONE },
    { JOV_E_NOT_SUSPENDED, "task was not suspended", ARG_NONE },
    { JOV_E_NOT_DEFINED, "not a defined word", ARG_NONE },
    { JOV_E_SEMICOLON, "semicolon was expected \"%s\"", ARG_NAME },
    { JOV_E_COMPILE_ONLY, "not in compile mode", ARG_NONE },
    { JOV_E_DIC_FULL, "dictionary overflow", ARG_NONE },
    { JOV_E_FORWARD, "\nunresolved forward word \"%s\"", ARG_NAME },
    { JOV_E_FEW_ARGS, "\ntoo few args in call of that function", ARG_NONE },
    { JOV_E_LPAREN, "expected '('", ARG_NONE },
    { JOV_E_EQUAL, "expected '='", ARG_NONE },
    { JOV_E_LBRACE, "expected '{'", ARG_NONE },
    { JOV_E_RBRACE, "expected '}'", ARG_NONE },
    { JOV_E_UNEXP_RBRACE, "unexpected '}'", ARG_NONE },
    { JOV_E_LABEL_BEFORE, "before ':' expected label", ARG_NONE },
    { JOV_E_COMMA, "expected ','", ARG_NONE },
    { JOV_E_UNEXP_COLON, "unexpected ':'", ARG_NONE },
    { JOV_E_LABEL, "label '%s' not found", ARG_NAME },
    { JOV_E_UNEXP_COMMA, "unexpected ','", ARG_NONE },
    { JOV_E_USAGE, "\nincorrect usage of word \"%s\"", ARG_NAME },
    { JOV_E_ELSE, "\"else\" without \"if\"", ARG_NONE },
    { JOV_E_COLON, "expected ':'", ARG_NONE },
    { JOV_E_CASE, "\"case\" after \"default\"", ARG_NONE },
    { JOV_E_STK_UNDEF, "data stack undefined", ARG_NONE },
    { JOV_E_SCOPE, "expected '::'", ARG_NONE },
    { JOV_E_REDEF, "\nword \"%s\" is already defined", ARG_NAME },
    { JOV_E_RBRACKET, "expected ']'", ARG_NONE },
    { JOV_E_CLASS_NAME, "expected name of class", ARG_FOUND },
    { JOV_E_TYPE_NAME, "expected name of type", ARG_FOUND },
    { JOV_E_RPAREN, "expected ')'", ARG_NONE },
    { JOV_E_UNEXP_RBRACKET, "unexpected ']'", ARG_NONE },
    { JOV_E_ENDIF, "expected '#endif'", ARG_NONE },
    { JOV_E_UNEXP_RPAREN, "unexpected ')'", ARG_NONE },
    { JOV_E_IDENT, "\nexpected identifier, found '%s'", ARG_NAME },
    { JOV_E_OPERAND, "illegal operand", ARG_NONE },
    { JOV_E_STK_EMPTY, "stack empty,", ARG_NONE },
    { JOV_E_STK_FULL, "stack overflow", ARG_NONE },
};

static void errText(int code, const char *name)
{
    if (code == JOV_E_IO) {
        // For this code the name pointer carries an integer: -17 prints "file not found", any
        // other value such as 5 prints "I/O 5".
        int io = (int)(intptr_t)name;
        if (io == JOV_E_IO_OPEN)
            jovErrPr("file not found");
        else
            jovErrPr("I/O %d", io);
        return;
    }
    if (code == JOV_E_RET_STACK) {
        // The name carries a byte difference; the shift turns it into 4-byte cells, so 4 gives "1
        // element more", -8 gives n = -2 and "2 elements less", and 0 says "less" because only n >
        // 0 says more.
        int n = (int)(intptr_t)name >> 2;
        int count = n < 0 ? -n : n;
        jovErrPr("\nreturn data stack has %d %s %s then declared,", count, count == 1 ? "element" : "elements",
                 n > 0 ? "more" : "less");
        return;
    }
    for (const ErrText &t : kTexts) {
        if (t.code != code)
            continue;
        // Only ARG_NAME texts hold a %s; the others are passed as a format with no arguments, so
        // they must contain no conversion.
        if (t.arg == ARG_NAME)
            jovErrPr(t.text, name);
        else
            jovErrPr(t.text);
        if (t.arg == ARG_FOUND && name)
            jovErrPr(", found '%s'", name);
        return;
    }
    jovErrPr("unknown %d", code);
}

// lastErr is set before the exit because jumpTo hands it to longjmp, so the trap receives this
// code as its result.
void jovFatalArg(int code, const char *name)
{
    jovErrPrHdr();
    fth_glob.lastErr = code;
    errText(code, name);
    jovErrExit();
}

void jovFatal(int code)
{
    fth_glob.lastErr = code;
    jovFatalArg(code, (const char *)fth_glob.errArg);
}

// The text goes straight to the console writer, so the log gets only the prefix; lastErr is left
// as it is, so the trap receives whatever code was set before.
void jovFatalPr(const char *fmt, ...)
{
    jovErrPrHdr();
    va_list a;
    va_start(a, fmt);
    cio_wr_vars.PrA(fmt, a);
    va_end(a);
    cio_wr_vars.Flush();
    jovErrExit();
}

void jovWarnPr(const char *fmt, ...)
{
    jovErrPrHdr();
    va_list a;
    va_start(a, fmt);
    cio_wr_vars.PrA(fmt, a);
    va_end(a);
    cio_wr_vars.WrCh('\n');
    // Waits whatever jov_dlg_mode is, then returns to the caller.
    jovWaitAnyKey();
}

/* ---------------------------------------------------------------- the error exit */

static __attribute__((noreturn)) void jumpTo(fthTrapTy *t)
{
    fthTrapUnwind(t);
    longjmp(t->jb, fth_glob.lastErr);
}

void jovErrExit(void)
{
    // This line end goes to the console only, so the log ends with the message itself.
    cio_wr_vars.WrCh('\n');
    // Any nonzero dialog mode skips the wait; otherwise a debugger console with a KeyWait hook
    // waits in place of jovWaitAnyKey.
    if (!jov_dlg_mode) {
        const jovDebConTy *d = (const jovDebConTy *)fth_glob.debCon;
        if (d && d->KeyWait)
            d->KeyWait();
        else
            jovWaitAnyKey();
    }
    // Only a handle above 0 counts as an open cache: it is closed and marked -1, its file removed
    // and its name freed; with 0 or less the name and the file are left alone.
    if (jov_jvx_wr.handle > 0) {
        io_wr_vars.Close((ioHTy)jov_jvx_wr.handle);
        jov_jvx_wr.handle = -1;
        if (jov_jvx_wr.name) {
            platRemove(jov_jvx_wr.name);
            mem_vars.Free(jov_jvx_wr.name);
            jov_jvx_wr.name = nullptr;
        }
    }
    fth_glob.excType = fth_glob.excValue = fth_glob.excExtra = 0;
    // Host trap first, then the engine's; with neither the process ends with status -1, which a
    // parent sees as 255.
    if (jov_err_jmp)
        jumpTo(jov_err_jmp);
    if (fth_err_jmp)
        jumpTo(fth_err_jmp);
    exit(-1);
}

/* ---------------------------------------------------------------- uncaught exceptions */

enum { K_STR_LIT = 15, K_STR = 16 };
static const uint32_t kNoObject = 0x10000;     /* handles at or below are null */

void jovRaiseUncaught(uint32_t type, uint32_t value)
{
    // A type above kNoObject is read as a pointer to a descriptor whose first word's low byte is
    // the kind; at or below it the kind is 0.
    uint32_t kind = type > kNoObject ? *(const uint32_t *)type & 0xFF : 0;
    if (kind != K_STR_LIT && kind != K_STR)
        jovFatal((int)value);
    const char *text = (const char *)value;
    // For K_STR the value points at an object whose first word is the text pointer; for K_STR_LIT
    // the value is the text itself.
    if (kind == K_STR && value > kNoObject)
        text = *(const char *const *)value;
    jovErrPrHdr();
    // WrStr prints the text with no format or escape handling, so "%s" and a backslash-n stay
    // literal; a value at or below kNoObject or a null text prints nothing after the prefix.
    cio_wr_vars.WrStr(value > kNoObject && text ? text : "");
    cio_wr_vars.Flush();
    jovErrExit();
}

/* ---------------------------------------------------------------- ChkForw */

static bool inCode(uint32_t p) { return p >= fth_glob.chunkLow && p + 16 <= fth_glob.chunkHigh; }

/* The name of a type descriptor (it lies in the code area and the word in front of it
   holds its own address), or NULL. */
static const char *descName(uint32_t d)
{
    // The address must lie in the code area with 16 bytes to spare, be 4-aligned and be held by
    // the word before it; the name pointer is the third word.
    if (!inCode(d) || (d & 3) || ((const uint32_t *)d)[-1] != d)
        return nullptr;
    return (const char *)((const uint32_t *)d)[2];
}

/* The class of a method: the word in front of its code points at its function record,
   whose sixth word is the owner class. */
static const char *methodClass(const fthDicEntry *fn)
{
    if (!(fn->nameW & FTH_N_FUNCTION) || !inCode(fn->code - 4))
        return nullptr;
    uint32_t rec = *(const uint32_t *)(fn->code - 4);
    // The record must be in the code area, aligned, with 29 in the low byte of its first word; any
    // failure gives no class, and the function prints without a prefix.
    if (!inCode(rec) || (rec & 3) || (*(const uint32_t *)rec & 0xFF) != 29)
        return nullptr;
    return descName(((const uint32_t *)rec)[5]);
}

static void forwHeader(bool &any)
{
    // The header is printed once, before the first entry reported; any then stays true and makes
    // jovChkForw end in the error exit.
    if (!any) {
        jovDebShow();
        jovErrPr("Undefined forward references:");
        any = true;
    }
}

static void inFunction(const char *cls, const char *fn)
{
    jovErrPr(": in function \"%s%s%s\"", cls ? cls : "", cls ? "::" : "", fn);
}

/* An identifier of exactly this name in a table other than the side tables. */
static bool definedElsewhere(const jovTblId *f)
{
    // Each table's bucket is picked with count - 1 as a mask, which relies on every bucket count
    // being a power of two.
    size_t n = strlen(f->name);
    uint32_t h = jovTblHash(f->name, n);
    for (jovTbl *t = jov_tbl_vars.head; t; t = t->next) {
        // The forward table would always hold the name, so it is skipped along with the string and
        // sharp tables.
        if (t == jov_tbl_vars.str || t == jov_tbl_vars.sharp || t == jov_tbl_vars.forw)
            continue;
        for (const jovTblId *e = t->bkt[h & (t->count - 1)]; e; e = e->next)
            if (!strcmp(e->name, f->name))
                return true;
    }
    return false;
}

void jovChkForw(void)
{
    bool any = false;
    for (fthVocTy *v = fth_voc_head; v; v = v->next) {
        for (const fthDicEntry *e = v->latest; e; e = e->link) {
            if (!(e->nameW & FTH_N_FORWARD))
                continue;
            forwHeader(any);
            jovErrPr("\n  %-25s", e->name);
            // The word before the forward entry's code holds the entry of the function that
            // referenced it; zero or an address outside the code area means the reference was at
            // top level.
            uint32_t fn = inCode(e->code - 4) ? *(const uint32_t *)(e->code - 4) : 0;
            if (fn && inCode(fn))
                inFunction(methodClass((const fthDicEntry *)fn), ((const fthDicEntry *)fn)->name);
            else
                jovErrPr(": at top level");
        }
    }
    // The compiler's forward table: value holds the referencing function, value2 its class
    // descriptor; names by now defined in another table are skipped.
    if (jovTbl *t = jov_tbl_vars.forw) {
        for (uint32_t i = 0; i < t->count; i++) {
            for (const jovTblId *e = t->bkt[i]; e; e = e->next) {
                if (definedElsewhere(e))
                    continue;
                forwHeader(any);
                jovErrPr("\n  %-25s", e->name);
                if (const fthDicEntry *fn = (const fthDicEntry *)e->value)
                    inFunction(e->value2 ? descName((uint32_t)e->value2) : nullptr, fn->name);
            }
        }
    }
    // Closed and cleared whether or not anything was reported, so a second call skips this pass.
    jovTblClose(jov_tbl_vars.forw);
    jov_tbl_vars.forw = nullptr;
    if (any)
        jovErrExit();
}
