/* Diagnostics of the script language: messages to the console and to "jov.log", the
   error codes and their texts, the one error exit, the report of uncaught exceptions
   and the check for forward references never defined. */
#ifndef JOV_DIAG_H
#define JOV_DIAG_H

#include "runtime/orvex.h"
#include "jov/fth/fth.h"

ORVEX_BEGIN_DECLS

/* The error codes of the script system. */
enum {
    JOV_E_NO_MEM = -2,
    JOV_E_UNKNOWN = -4,             /* name */
    JOV_E_IO = -16,                 /* the I/O code as the name argument */
    JOV_E_IO_OPEN = -17,            /* that code: the file was not found */
    JOV_E_EOF = -21,
    JOV_E_NULL = -69,
    JOV_E_DIV0 = -71,
    JOV_E_TSK_STK = -102,
    JOV_E_NOT_SUSPENDED = -103,
    JOV_E_NOT_DEFINED = -104,
    JOV_E_SEMICOLON = -105,         /* name */
    JOV_E_COMPILE_ONLY = -106,
    JOV_E_EVAL = -107,              /* an error inside a re-entrant evaluation */
    JOV_E_DIC_FULL = -108,
    JOV_E_FORWARD = -109,           /* name */
    JOV_E_RET_STACK = -110,         /* the difference in bytes as the name argument */
    JOV_E_FEW_ARGS = -111,
    JOV_E_LPAREN = -112,
    JOV_E_EQUAL = -113,
    JOV_E_LBRACE = -114,
    JOV_E_RBRACE = -115,
    JOV_E_UNEXP_RBRACE = -116,
    JOV_E_LABEL_BEFORE = -117,
    JOV_E_COMMA = -118,
    JOV_E_UNEXP_COLON = -119,
    JOV_E_LABEL = -120,             /* name */
    JOV_E_UNEXP_COMMA = -121,
    JOV_E_USAGE = -122,             /* name */
    JOV_E_ELSE = -123,
    JOV_E_COLON = -124,
    JOV_E_CASE = -125,
    JOV_E_STK_UNDEF = -126,
    JOV_E_SCOPE = -127,
    JOV_E_REDEF = -128,             /* name */
    JOV_E_RBRACKET = -129,
    JOV_E_CLASS_NAME = -130,        /* name or NULL */
    JOV_E_TYPE_NAME = -131,         /* name or NULL */
    JOV_E_RPAREN = -133,
    JOV_E_UNEXP_RBRACKET = -134,
    JOV_E_ENDIF = -135,
    JOV_E_UNEXP_RPAREN = -136,
    JOV_E_IDENT = -137,             /* name */
    JOV_E_OPERAND = -138,
    JOV_E_STK_EMPTY = -253,
    JOV_E_STK_FULL = -254
};

/* One message to "jov.log" and to the console. */
void jovErrPrA(const char *fmt, va_list args);
void jovErrPr(const char *fmt, ...);
/* "\nSyntax error: " while compiling or at the top level, else "\nRuntime error: ". */
void jovErrPrHdr(void);
/* The code's text with name (a text, or an integer for -16 and -110), then the exit. */
__attribute__((noreturn)) void jovFatalArg(int code, const char *name);
/* The same with the current name (the engine's error argument). */
__attribute__((noreturn)) void jovFatal(int code);
/* The prefix, then the text on the console only, then the exit. */
__attribute__((noreturn)) void jovFatalPr(const char *fmt, ...);
/* The prefix, the text on the console, a key wait; returns. */
void jovWarnPr(const char *fmt, ...);
/* The error exit: to jov_err_jmp, else fth_err_jmp, else the program ends with -1. */
__attribute__((noreturn)) void jovErrExit(void);
/* The engine's report of an exception no script handler caught. */
__attribute__((noreturn)) void jovRaiseUncaught(uint32_t type, uint32_t value);
/* The engine word ChkForw: lists forward references never defined. */
void jovChkForw(void);

extern fthTrapTy *jov_err_jmp;      /* the host's trap; NULL unset */

ORVEX_END_DECLS

#endif
