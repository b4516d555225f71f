/* Numbered failures: the exception state exc_vars, frames, the raise family,
   error levels, non-local jump contexts and the message-table records. */
#ifndef EXC_H
#define EXC_H

#include "runtime/orvex.h"
#include "runtime/exc/err.h"
#include <setjmp.h>

ORVEX_BEGIN_DECLS

typedef struct excVarsTy excVarsTy;
typedef struct msgTblTy msgTblTy;

/* A hardware fault as the platform reports it (platform/plat_sig.h). */
struct platExcRecTy;
/* Fault filter: 0 continue the search, 1 end the process, -1 retry the instruction. */
typedef int (*excFilterTy)(struct platExcRecTy *rec);

/* Message-table node and rows (texts: see msgStr). */
typedef int (*msgHookTy)(uint8_t severity, int code, const char *text);
struct msgTblTy {
    msgTblTy *next;
    uint32_t lng;           /* low byte language (3 English, 5 Russian); 0x800 fallback; 0x1000 cp866, 0x2000 cp1251 */
    uint32_t flags;         /* low nibble default severity; 0x100 registered; 0x400 msgStrRowTy rows; 0x800 library-allocated */
    void *rows;             /* msgRowTy[] or msgStrRowTy[], ended by code 0 */
    msgHookTy hook;         /* NULL = none */
};

typedef struct msgRowTy {
    int32_t code;           /* 0 ends the rows; the end row's format is the default text */
    int32_t flags;          /* low nibble severity; 0x10 needs the file name; 0x20 needs the disk letter */
    const char *fmt;
    void *args;             /* argument list used when the raise gave none */
} msgRowTy;

typedef struct msgStrRowTy {
    int32_t code;
    const char *text;
} msgStrRowTy;

/* A catcher's frame, on the catcher's stack. */
typedef struct excFrameTy {
    struct excFrameTy *prev;
    jmp_buf jb;
} excFrameTy;

struct excVarsTy {
    excFrameTy *innermost;              /* head of the catchers; NULL none */
    jmp_buf *errJmp;                    /* last resort of the standard handler */
    void (*handler)(void);              /* called by the raise unless flags bit 0 */
    void (*pr)(excVarsTy *vars, const char *text);  /* print hook */
    void (*exit)(excVarsTy *vars);      /* exit hook */
    char *fName;                        /* file the failure concerns */
    int32_t code;                       /* pending code; 0 none */
    msgTblTy *msgChain;                 /* message-table chain */
    msgTblTy *raiseTbl;                 /* table given with the raise */
    char *text;                         /* ready text, or the text found by the handler */
    char *srcFile;                      /* source file of a debug raise */
    int32_t srcLine;                    /* its line, else -1 */
    char *prgName;                      /* prefix of printed messages */
    void *args;                         /* va_list for the message format, or NULL */
    excFilterTy prevFilter;             /* fault filter installed before excStdInit */
    uint16_t lng;                       /* wanted message language (3) */
    uint8_t severity;                   /* 0 error, 1 info, 2 warning, 4 fatal */
    uint8_t flags;                      /* EXC_FL_* bits */
    uint8_t suppress;                   /* while non-zero raises return at once */
    uint8_t disk;                       /* drive for "%^c" texts; 0xFF none */
} ORVEX_PACKED;

static_assert(offsetof(excVarsTy, innermost) == 0, "exc_vars layout");
static_assert(offsetof(excVarsTy, errJmp) == 4, "exc_vars layout");
static_assert(offsetof(excVarsTy, handler) == 8, "exc_vars layout");
static_assert(offsetof(excVarsTy, pr) == 12, "exc_vars layout");
static_assert(offsetof(excVarsTy, exit) == 16, "exc_vars layout");
static_assert(offsetof(excVarsTy, fName) == 20, "exc_vars layout");
static_assert(offsetof(excVarsTy, code) == 24, "exc_vars layout");
static_assert(offsetof(excVarsTy, msgChain) == 28, "exc_vars layout");
static_assert(offsetof(excVarsTy, raiseTbl) == 32, "exc_vars layout");
static_assert(offsetof(excVarsTy, text) == 36, "exc_vars layout");
static_assert(offsetof(excVarsTy, srcFile) == 40, "exc_vars layout");
static_assert(offsetof(excVarsTy, srcLine) == 44, "exc_vars layout");
static_assert(offsetof(excVarsTy, prgName) == 48, "exc_vars layout");
static_assert(offsetof(excVarsTy, args) == 52, "exc_vars layout");
static_assert(offsetof(excVarsTy, prevFilter) == 56, "exc_vars layout");
static_assert(offsetof(excVarsTy, lng) == 60, "exc_vars layout");
static_assert(offsetof(excVarsTy, severity) == 62, "exc_vars layout");
static_assert(offsetof(excVarsTy, flags) == 63, "exc_vars layout");
static_assert(offsetof(excVarsTy, suppress) == 64, "exc_vars layout");
static_assert(offsetof(excVarsTy, disk) == 65, "exc_vars layout");
static_assert(sizeof(excVarsTy) == 66, "exc_vars layout");
static_assert(sizeof(va_list) == sizeof(void *), "an argument list travels as one pointer");

extern excVarsTy exc_vars;
extern int _exc_std_inited;         /* excStdInit done (cleared by excStdExit) */
extern int _exc_std_io_inited;      /* excStdIoInit done (never cleared) */

/* Severities. */
enum { EXC_ERROR = 0, EXC_INFO = 1, EXC_WARN = 2, EXC_FATAL = 4 };

/* Bits of exc_vars.flags: each set bit switches a step of the raise off. */
enum {
    EXC_FL_NO_HANDLER = 1,      /* the raise calls no handler hook */
    EXC_FL_NO_JUMP = 2,         /* no jump to the innermost frame */
    EXC_FL_NO_PRINT = 4,        /* the standard handler prints nothing */
    EXC_FL_NO_EXIT = 8,         /* the standard handler calls no exit hook */
};

/* The raise family: each returns the code when it returns at all. */
int _excDoRaise(msgTblTy *tbl, uint8_t severity, int code, const char *fName, const char *text,
                void *args, const char *srcFile, int line);
int _excRaise(int code);
int _excWarn(int code);
int _excFatal(int code);
int _excRaiseIo(int code, const char *fName);
int _excRaiseTblIo(msgTblTy *tbl, int code, const char *fName);
int _excDbgRaise(int code, const char *srcFile, int line);
int _excDbgRaiseIo(int code, const char *fName, const char *srcFile, int line);
int _excRaiseNumStrA(uint8_t severity, int code, const char *fmt, va_list args);
int _excRaiseNumStrN(uint8_t severity, int code, const char *fmt, ...);
int _excRaiseStrA(uint8_t severity, const char *fmt, va_list args);
int _excRaiseStrN(uint8_t severity, const char *fmt, ...);
int _excInfoStr(const char *fmt, ...);
int _excWarnStr(const char *fmt, ...);
int _excFatalStr(const char *fmt, ...);
int _excRaiseTbl(msgTblTy *tbl, int code);
int _excInfoTbl(msgTblTy *tbl, int code, ...);
int _excWarnTbl(msgTblTy *tbl, int code, ...);
int _excFatalTbl(msgTblTy *tbl, int code, ...);
int _excRaiseTblN(msgTblTy *tbl, int severity, int code, ...);

int excContinue(void);
void excDefExit(excVarsTy *vars, excFrameTy *frame);
void excInsMsgTbl(msgTblTy *tbl);
void excSetExit(void (*fn)(excVarsTy *));
void excSetPr(void (*fn)(excVarsTy *, const char *));
jmp_buf *excSetErrJmp(jmp_buf *target);
uint16_t excSetLng(uint16_t lng);
uint8_t excToggleStd(int v);
uint8_t excToggleRaise(int v);
uint8_t excTogglePr(int v);
uint8_t excToggleExit(int v);
int msgGetErrNo(void);

int errLevChk(int code);
int errIoLevChk(int code, const char *fName);
int errLevDec(int code);
int errIoLevDec(int code, const char *fName);
int errNoToCode(int err);

void excStdInit(void);
void excStdIoInit(void);
void excDdxInit(void);
void excStdExit(void);
void excStdHandler(void);
void excStdPrint(excVarsTy *vars, const char *text);
void excStdExitFnc(excVarsTy *vars);
int excStdFilter(struct platExcRecTy *rec);

/* Non-local jump contexts with an accepted-error mask. */
enum {
    CTX_NO_MEM = 4,             /* out-of-memory errors (ERR_NO_MEM) */
    CTX_OTHER = 8,              /* every other error */
};
/* A context: the caller gives room for the ctxInit state bytes after the record. */
typedef struct ctxTy {
    struct ctxTy *next;
    jmp_buf jb;
    uint32_t mask;
    int32_t code;
    void *data;
    int (*callback)(struct ctxTy *ctx, int code);    /* used instead of the jump when set */
    /* the saved state bytes follow (ctxInit's length) */
} ctxTy;

typedef struct ctxVarsTy {
    ctxTy *head;
    void *state;
    uint32_t stateLen;
    ctxTy *(*find)(uint32_t mask);
    int (*jmp)(ctxTy *ctx, int code, void *data);
} ctxVarsTy;

extern ctxVarsTy ctx_vars;
extern ctxVarsTy *_ctx_vars_ptr;

void ctxInit(void *state, uint32_t len);
ctxTy *ctxOpen(ctxTy *ctx, uint32_t mask, void *data);
ctxTy *ctxFind(uint32_t mask);
int ctxJmp(ctxTy *ctx, int code, void *data);

ORVEX_END_DECLS

/* The catch pattern, inline in every catcher:
 *   excFrameTy fr; int code;
 *   fr.prev = exc_vars.innermost; exc_vars.innermost = &fr;
 *   if ((code = setjmp(fr.jb)) == 0) { ...body...; exc_vars.innermost = fr.prev; }
 *   else { exc_vars.innermost = fr.prev; ...clean up; excDefExit / excContinue / own code... }
 * No C++ object with a destructor may live in a frame that a raise can jump over. */

#endif
