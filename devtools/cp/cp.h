/* The C preprocessor: C text from a stack of input levels through comments,
   macros and conditional compilation to output lines, bound to its input and
   output through four callbacks and driven a line at a time. */
#ifndef CP_H
#define CP_H

#include "runtime/orvex.h"
#include <setjmp.h>

ORVEX_BEGIN_DECLS

/* The callbacks of cpInit, in this order (an ABI); a null slot takes the default. */
typedef struct cpOpsTy {
    int (*open)(const char *name);  /* opens a file for reading: a handle > 0, or 0 or less on failure */
    int (*close)(int handle);       /* closes a handle of open (and the initial input handle) */
    int (*put)(void *out, int ch);  /* writes one character to the output object given to cpInit */
    int (*get)(int handle);         /* the next byte (0..255) of a handle, or -1 at its end */
} cpOpsTy;

#ifdef __cplusplus
static_assert(sizeof(cpOpsTy) == 16, "cpOpsTy is four pointers");
#else
_Static_assert(sizeof(cpOpsTy) == 16, "cpOpsTy is four pointers");
#endif

/* Option bits (set them before cpInit). */
enum {
    CP_OPT_LINES = 0x01,    /* write line markers */
    CP_OPT_JOV = 0x02       /* newlines may stand inside quoted literals; JOV is predefined */
};

/* Results of cpExec, cpExecAll and cpRdStrToPrg. */
enum { CP_LINE = 0, CP_END = -1 };

/* Failures reported by result. */
enum {
    CP_ERR_NO_MEM = -2,     /* cpInit: no work buffer */
    CP_ERR_INCLUDES = -3,   /* cpAddInclude: the directory list is full */
    CP_ERR_FATAL = -97      /* the code a fatal error raises with its text */
};

/* Starts a run: out goes to put, in is the first input handle. With the default
   callbacks in is a C stream (0 or -1: the standard input) and out a C stream
   (null: the standard output). 0, also when already started; CP_ERR_NO_MEM. */
int cpInit(void *out, int in, const cpOpsTy *ops);
/* Ends the run and frees everything: the number of errors the run counted; 0 when
   not started. */
int cpExit(void);
/* Processes the input up to and including the next text line: CP_LINE, or CP_END
   at the end of the input. */
int cpExec(void);
/* cpExec until the end of the input: CP_END. */
int cpExecAll(void);
/* ORs bits into the options; the previous options. */
uint32_t cpSetOptions(uint32_t bits);
/* Clears bits of the options; the previous options. */
uint32_t cpClrOptions(uint32_t bits);
uint32_t cpOptions(void);
/* A put callback that keeps the output in the line buffer that cpRdStrToPrg reads. */
int cpWrChToPrg(void *out, int ch);
/* The next output line (without its line end) into buf, at most len characters
   and a terminating 0: the number of characters, or CP_END. */
int cpRdStrToPrg(char *buf, int len);
/* Appends a directory to the include search list (used as given: the caller ends
   it with a separator); a directory already there is not added again. 0. */
int cpAddInclude(const char *dir);

/* The caller's recovery point after a fatal error (resumed with 1), or null. */
extern jmp_buf *cp_err_jb_p;
/* Non-zero: an unterminated quoted literal in a text line is not an error. */
extern int cp_no_quote_err;

ORVEX_END_DECLS

#endif
