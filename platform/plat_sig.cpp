#include "platform/plat_sig.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

struct SigSlot {
    int sig;
    struct sigaction prev;      // what was installed before us
};

SigSlot g_slots[] = {{SIGSEGV, {}}, {SIGBUS, {}}, {SIGFPE, {}}};

platExcFilterTy g_filter;
bool g_installed;

// Our handler runs the filter, the raise and perhaps the print and exit path on it.
constexpr size_t kAltLen = 256 * 1024;
constexpr size_t kAltMin = 32 * 1024;
// A fault this close to the stack pointer is the stack running into its guard.
constexpr uintptr_t kStackReach = 64 * 1024;

__thread void *t_alt;           // the alternate stack we mapped for this thread
__thread stack_t t_altPrev;     // the one it replaced

struct FpeCode {
    int siCode;
    int32_t code;
};
const FpeCode kFpeCodes[] = {
    {FPE_INTDIV, PLAT_EXC_INT_DIVIDE_BY_ZERO},  // x86 #DE: zero divisor and INT_MIN / -1 alike
    {FPE_INTOVF, PLAT_EXC_INT_OVERFLOW},
    {FPE_FLTDIV, PLAT_EXC_FLT_DIVIDE_BY_ZERO},
    {FPE_FLTOVF, PLAT_EXC_FLT_OVERFLOW},
    {FPE_FLTUND, PLAT_EXC_FLT_UNDERFLOW},
    {FPE_FLTRES, PLAT_EXC_FLT_INEXACT},
    {FPE_FLTINV, PLAT_EXC_FLT_INVALID},
    {FPE_FLTSUB, PLAT_EXC_ARRAY_BOUNDS},
};

SigSlot *slotOf(int sig)
{
    for (SigSlot &s : g_slots)
        if (s.sig == sig)
            return &s;
    return nullptr;
}

bool nearStack(uintptr_t addr, uintptr_t sp)
{
    return addr + kStackReach >= sp && addr <= sp + kStackReach;
}

void fillRec(platExcRecTy *rec, int sig, const siginfo_t *si, const ucontext_t *uc)
{
    uintptr_t sp = (uintptr_t)uc->uc_mcontext.gregs[REG_ESP];
    rec->sig = sig;
    rec->pc = (void *)(uintptr_t)uc->uc_mcontext.gregs[REG_EIP];
    rec->addr = nullptr;
    if (sig == SIGFPE) {
        rec->code = PLAT_EXC_FLT_INVALID;
        for (const FpeCode &c : kFpeCodes)
            if (c.siCode == si->si_code)
                rec->code = c.code;
        return;
    }
    rec->addr = si->si_addr;
    rec->code = sig == SIGSEGV && nearStack((uintptr_t)si->si_addr, sp) ? PLAT_EXC_STACK_OVERFLOW
                                                                       : PLAT_EXC_ACCESS_VIOLATION;
}

// Not handled here: the handler installed before us, else the signal's default action.
void passOn(int sig, siginfo_t *si, void *uc)
{
    SigSlot *slot = slotOf(sig);
    const struct sigaction &prev = slot->prev;
    if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
        prev.sa_sigaction(sig, si, uc);
        return;
    }
    if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN) {
        prev.sa_handler(sig);
        return;
    }
    if (prev.sa_handler == SIG_IGN && si->si_code <= 0)
        return;                 // an ignored signal sent by a process
    struct sigaction dfl;
    memset(&dfl, 0, sizeof dfl);
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);                 // unblocked: ends the process here; a real fault also recurs on return
}

// Realigns its stack: the i386 ABI gives a handler a 16-byte aligned stack, but
// qemu-user (7.2) delivers signals on a stack aligned to 4 only, which would
// misplace aligned SSE spills and the sanitizer's view of this frame.
__attribute__((force_align_arg_pointer)) void onFault(int sig, siginfo_t *si, void *ucv)
{
    int savedErrno = errno;
    const ucontext_t *uc = (const ucontext_t *)ucv;
    uintptr_t sp = (uintptr_t)uc->uc_mcontext.gregs[REG_ESP];

    // A fault inside this handler or on its way out (print, exit) is not offered again.
    stack_t ss;
    bool nested = sigaltstack(nullptr, &ss) == 0 && !(ss.ss_flags & SS_DISABLE) &&
                  sp >= (uintptr_t)ss.ss_sp && sp < (uintptr_t)ss.ss_sp + ss.ss_size;

    int r = PLAT_EXC_CONTINUE_SEARCH;
    platExcFilterTy filter = g_filter;
    if (filter && si->si_code > 0 && !nested) {
        // The filter may leave by longjmp, which keeps the mask: the next fault must get through.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        platExcRecTy rec;
        fillRec(&rec, sig, si, uc);
        r = filter(&rec);
    }
    if (r == PLAT_EXC_CONTINUE_EXEC) {
        errno = savedErrno;
        return;
    }
    if (r != PLAT_EXC_CONTINUE_SEARCH)
        _exit(255);
    passOn(sig, si, ucv);
    errno = savedErrno;
}

} // namespace

int platSigThreadInit(void)
{
    stack_t cur;
    if (sigaltstack(nullptr, &cur) != 0)
        return -1;
    if (!(cur.ss_flags & SS_DISABLE) && cur.ss_size >= kAltMin)
        return 0;
    void *m = mmap(nullptr, kAltLen, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED)
        return -1;
    stack_t ss;
    ss.ss_sp = m;
    ss.ss_flags = 0;
    ss.ss_size = kAltLen;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(m, kAltLen);
        return -1;
    }
    t_alt = m;
    t_altPrev = cur;
    return 0;
}

void platSigThreadExit(void)
{
    if (!t_alt)
        return;
    stack_t ss = t_altPrev;
    if (ss.ss_flags & SS_DISABLE) {
        ss.ss_sp = nullptr;
        ss.ss_size = 0;
        ss.ss_flags = SS_DISABLE;
    }
    if (sigaltstack(&ss, nullptr) != 0)
        return;                 // still running on it
    munmap(t_alt, kAltLen);
    t_alt = nullptr;
}

platExcFilterTy platSetExcFilter(platExcFilterTy filter)
{
    platExcFilterTy prev = g_filter;
    g_filter = filter;
    if (filter && !g_installed) {
        platSigThreadInit();
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = onFault;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
        sigemptyset(&sa.sa_mask);
        for (SigSlot &s : g_slots)
            sigaction(s.sig, &sa, &s.prev);
        g_installed = true;
    } else if (!filter && g_installed) {
        for (SigSlot &s : g_slots)
            sigaction(s.sig, &s.prev, nullptr);
        g_installed = false;
    }
    return prev;
}
