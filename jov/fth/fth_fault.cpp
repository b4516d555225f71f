/* A machine-stack overflow or an integer-divide fault while engine code runs (a
   word of C, code compiled by hand) becomes the engine's own raise, so the run ends
   as on any engine error and the engine stays usable. */
#include "jov/fth/fth_internal.h"
#include "runtime/exc/exc.h"
#include "platform/plat_sig.h"

namespace {

enum {
    FTH_E_STK_OVF = -254,       /* "stack overflow" */
    kRoom = 32 * 1024           /* stack the raise needs below its landing place */
};

platExcFilterTy s_prev;
bool s_installed;

/* The engine runs on the thread that started it; faults of other threads pass on. */
__attribute__((tls_model("initial-exec"))) thread_local bool t_engineThread;

int fthFaultFilter(platExcRecTy *rec)
{
    bool overflow = rec->code == PLAT_EXC_STACK_OVERFLOW, divide = rec->code == PLAT_EXC_INT_DIVIDE_BY_ZERO;
    if ((overflow || divide) && t_engineThread && (fth_glob.flags & FTH_F_RUNNING) && fth_mark && fth_glob.currTask) {
        /* land below every live engine frame (and above an overflow): the entry's mark,
           or the innermost try frame where that lies deeper */
        uint32_t land = fth_mark, tryFrame = fth_glob.currTask->tryFrame;
        if (tryFrame && tryFrame < land)
            land = tryFrame;
        uint32_t addr = (uint32_t)(uintptr_t)rec->addr;
        /* a C frame inside the run catches its own fault through the raise */
        bool cFrame = exc_vars.innermost && (uint32_t)(uintptr_t)exc_vars.innermost < fth_mark;
        /* the words test their divisors: a divide fault comes from other code */
        if (!cFrame && divide)
            fthFaultRaise(land & ~15u, FTH_E_DIV0);
        if (!cFrame && addr < land && land - addr >= kRoom)
            fthFaultRaise(land & ~15u, FTH_E_STK_OVF);
    }
    return s_prev ? s_prev(rec) : PLAT_EXC_CONTINUE_SEARCH;
}

} // namespace

void fthFaultInit(void)
{
    t_engineThread = true;
    if (!s_installed) {
        s_installed = true;
        s_prev = platSetExcFilter(fthFaultFilter);
    }
}
