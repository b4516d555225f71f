/* What the preprocessor's files share: the module state, input levels, macro
   definitions, character classes and the steps each file offers the others. */
#ifndef CP_INTERNAL_H
#define CP_INTERNAL_H

#include "devtools/cp/cp.h"

#include <stdint.h>

/* Sizes and limits. */
enum {
    CP_LEVEL_BUF = 4096,        /* text of a file line piece or of one expansion, its 0 included */
    CP_WORK_LEN = 16386,        /* work buffer: characters, a 0 follows */
    CP_TOKEN_LEN = 127,         /* significant characters of an identifier */
    CP_IDENT_LEN = 16385,       /* characters of an identifier kept for the output */
    CP_ARG_AREA = 32772,        /* parameter names while defining, argument texts while expanding */
    CP_MAX_PARAMS = 31,         /* parameters of a definition, arguments of a call */
    CP_MAX_EXPANSION = 4095,    /* characters of one expanded macro */
    CP_MAX_DEPTH = 999,         /* nested expansions in progress */
    CP_LINE_BUF = 16386,        /* the first size of the line buffer of cpRdStrToPrg */
    CP_LINE_MAX = 1 << 24,      /* the line buffer grows up to this many characters, then cuts */
    CP_HASH = 128,              /* chains of the macro table */
    CP_MAX_COND = 31,           /* open conditionals */
    CP_MAX_INCLUDES = 31,       /* include directories */
    CP_MAX_FILES = 200,         /* nested file levels */
    CP_DIAG_LEN = 4096          /* a composed diagnostic */
};

/* Characters with a meaning inside the texts the preprocessor builds. */
enum {
    CP_NOEXP = 29,      /* the identifier that follows is not looked up as a macro */
    CP_SEP = 30,        /* token separator: pastes after an identifier, never written */
    CP_PARAM = 176,     /* 176 + i: parameter i of a replacement text */
    CP_ESC = 207,       /* a source byte of 176..208 follows as itself */
    CP_QPARAM = 208     /* followed by 176 + i: parameter i alone inside a quoted literal */
};

/* Character classes; the operator characters carry their #if operator codes. */
enum {
    CP_CL_OTHER = 0,
    CP_CL_DIGIT = 1,
    CP_CL_LETTER = 2,
    CP_CL_QUOTE = 65,
    CP_CL_DOT = 66,
    CP_CL_SPACE = 67,
    CP_CL_BACKSLASH = 68,
    CP_CL_END = 69,
    CP_CL_BAD = 100
};

extern const uint8_t cp_class[256];

static inline int cpIsLetter(int c) { return cp_class[c & 0xFF] == CP_CL_LETTER && c > 0; }
static inline int cpIsDigit(int c) { return cp_class[c & 0xFF] == CP_CL_DIGIT; }
static inline int cpIsIdent(int c) { return c > 0 && (cp_class[c & 0xFF] == CP_CL_LETTER || cp_class[c & 0xFF] == CP_CL_DIGIT); }
static inline int cpIsSpace(int c) { return cp_class[c & 0xFF] == CP_CL_SPACE; }

/* An input level: a file (its current line piece), a macro expansion or a
   pushed-back string. The innermost is current. */
typedef struct cpFileTy {
    struct cpFileTy *parent;
    uint8_t *pos;           /* next character */
    uint8_t *end;           /* end of the text */
    int32_t savedLine;      /* line counter of this level while an inner one is current */
    int32_t handle;         /* input handle of a file level */
    int32_t isFile;
    int32_t back;           /* a pushed-back character read before pos, or -1 */
    char *name;             /* file name, macro name or "" (inside the allocation) */
    char *lineName;         /* name set by #line, or null */
    int32_t finished;       /* inner text levels ended since a character was last taken here */
    int32_t size;           /* bytes of buf */
    uint8_t *buf;
} cpFileTy;

/* Argument counts other than 0..31. */
enum { CP_OBJECT = -1, CP_LINE_MACRO = -2, CP_FILE_MACRO = -3 };

typedef struct cpDefTy {
    struct cpDefTy *link;
    char *repl;             /* owned encoded replacement, or null */
    uint32_t hash;          /* sum of the name's bytes plus its length */
    int8_t nArgs;           /* 0..31 function-like, else CP_OBJECT, CP_LINE_MACRO, CP_FILE_MACRO */
    char name[1];           /* the name and its 0, in the same allocation */
} cpDefTy;

/* Conditional entry bits. */
enum { CP_IF_ON = 1, CP_IF_ELSE = 2, CP_IF_TAKEN = 4 };

/* Diagnostic kinds, indexes of their labels. */
enum { CP_FATAL = 0, CP_ERROR = 1, CP_IERROR = 2, CP_WARNING = 3, CP_IWARNING = 4, CP_NOTE = 5 };

typedef struct cpVarsTy {
    int inited;
    uint32_t opts;
    cpOpsTy ops;
    void *out;
    cpFileTy *cur;
    int32_t nFiles;         /* file levels open */
    int32_t line;
    int32_t errors;
    int32_t depth;          /* expansions in progress */
    char outermost[CP_TOKEN_LEN + 1];
    char *lastMarker;       /* name written by the last line marker, or null */
    int resync;             /* a line marker is due */
    int32_t spaces;         /* pending spaces of the text line */
    int lastOut;            /* last character written on the text line */
    int wrote;              /* something was written on the text line */
    int literal;            /* a quoted literal or a comment is being read */
    int definition;         /* a macro body or a #set line is being read */
    uint8_t cond[CP_MAX_COND + 1];  /* cond[0]: compiling; then the open conditionals */
    int32_t nCond;
    int32_t skip;           /* #skip depth */
    char *incl[CP_MAX_INCLUDES];
    int32_t nIncl;
    char *work;             /* CP_WORK_LEN + 1 */
    char *fname;            /* include candidates, CP_WORK_LEN + 1 */
    char *args;             /* CP_ARG_AREA */
    int32_t argLen;
    int32_t argAt[CP_MAX_PARAMS];
    char tok[CP_TOKEN_LEN + 1];     /* significant part of the last identifier */
    int32_t tokLen;
    char *ident;            /* the whole last identifier or number, CP_IDENT_LEN + 1 */
    int32_t identLen;
    cpDefTy *tbl[CP_HASH];
    char *setAside;         /* old replacement of a macro being redefined */
    int tblReady;
    char *lineBuf;          /* output lines for cpRdStrToPrg */
    int32_t lineLen, lineCap, lineRd;
} cpVarsTy;

extern cpVarsTy cp_vars;

/* Diagnostics, for tests: every composed text (fatal ones too) goes here; the
   default writes errors, warnings and notes to the standard error stream. */
extern void (*cp_diag_hook)(int kind, const char *text);
void cpDiagStderr(int kind, const char *text);

/* ---- cp.cpp: levels, the reader, diagnostics, output */
int cpRdRaw(void);
int cpRd(void);
void cpUnRd(int c);
int cpSkipWs(void);
void cpPushStr(const char *s, int n);
cpFileTy *cpPushLevel(int size, const char *name, int isFile, int handle);
cpFileTy *cpFileLevel(void);
void cpFatal(const char *fmt, ...) __attribute__((noreturn));
void cpError(int kind, const char *fmt, ...);
void cpPut(int c);
void cpPutStr(const char *s);
void cpMarker(void);
void cpSync(int counter);
int cpCopyLiteral(int q, void (*put)(int c));

/* ---- cp_mac.cpp: identifiers, the macro table, definition and expansion */
int cpRdIdent(int c);
int cpRdNumber(int c);
int cpNextIsSep(void);
void cpPaste(void);
int cpMacroCheck(int c, int rightOperand);
uint32_t cpHash(const char *name, int len);
cpDefTy *cpLookup(const char *name);
cpDefTy *cpInsert(const char *name);
void cpRemove(const char *name);
void cpTblInit(void);
void cpTblFree(void);
void cpDefine(int multiLine);
void cpSetDef(cpDefTy *d, const char *repl, int nArgs);

/* ---- cp_dir.cpp: line start, directives, conditionals, include search */
int cpLineStart(void);
void cpInclFree(void);

/* ---- cp_expr.cpp: #if expressions */
typedef struct cpValTy {
    uint32_t v;
    int uns;                /* unsigned in C's sense */
} cpValTy;
cpValTy cpEval(void);

#endif
