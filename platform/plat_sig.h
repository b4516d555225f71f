/* Hardware faults as exceptions: one process-wide filter sees every access
   violation, bus error and arithmetic fault, in the manner of an unhandled-
   exception filter. Faults run on an alternate signal stack, so a stack overflow
   is reported too. Single-threaded: one filter for the process. */
#ifndef PLAT_SIG_H
#define PLAT_SIG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Exception codes of a fault record. */
enum {
    PLAT_EXC_ACCESS_VIOLATION   = (int32_t)0xC0000005,  /* bad address (SIGSEGV, SIGBUS) */
    PLAT_EXC_ARRAY_BOUNDS       = (int32_t)0xC000008C,
    PLAT_EXC_FLT_DIVIDE_BY_ZERO = (int32_t)0xC000008E,
    PLAT_EXC_FLT_INEXACT        = (int32_t)0xC000008F,
    PLAT_EXC_FLT_INVALID        = (int32_t)0xC0000090,
    PLAT_EXC_FLT_OVERFLOW       = (int32_t)0xC0000091,
    PLAT_EXC_FLT_UNDERFLOW      = (int32_t)0xC0000093,
    PLAT_EXC_INT_DIVIDE_BY_ZERO = (int32_t)0xC0000094,  /* also the quotient overflow of INT_MIN / -1 */
    PLAT_EXC_INT_OVERFLOW       = (int32_t)0xC0000095,
    PLAT_EXC_STACK_OVERFLOW     = (int32_t)0xC00000FD
};

/* Filter results. */
enum {
    PLAT_EXC_CONTINUE_SEARCH = 0,   /* not handled: the earlier handler or the default action (ends the process) */
    PLAT_EXC_EXECUTE_HANDLER = 1,   /* end the process at once, exit status 255, no exit list */
    PLAT_EXC_CONTINUE_EXEC   = -1   /* retry the faulting instruction */
};

typedef struct platExcRecTy {
    int32_t code;       /* PLAT_EXC_* */
    void *pc;           /* faulting instruction */
    void *addr;         /* address accessed (access violation, stack overflow), else NULL */
    int sig;            /* the signal that carried the fault */
} platExcRecTy;

/* Called on the faulting thread, on its alternate stack; may leave by longjmp. */
typedef int (*platExcFilterTy)(platExcRecTy *rec);

/* Makes filter the one that sees every fault and returns the one set before.
   The first non-NULL filter installs the fault handlers and gives the calling
   thread an alternate stack; NULL removes them and restores the earlier handlers. */
platExcFilterTy platSetExcFilter(platExcFilterTy filter);

/* Gives the calling thread an alternate stack for faults (each thread other than
   the one that installed the filter needs one to survive a stack overflow);
   0 on success, -1 when none can be had. A thread that already has a large
   enough one keeps it. */
int platSigThreadInit(void);

/* Takes back the calling thread's alternate stack if platSigThreadInit made it. */
void platSigThreadExit(void);

#ifdef __cplusplus
}
#endif

#endif
