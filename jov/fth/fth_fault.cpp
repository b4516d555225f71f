/* A machine-stack overflow while engine code runs becomes the engine's own raise. */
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
    if (rec->code == PLAT_EXC_STACK_OVERFLOW && t_engineThread && (fth_glob.flags & FTH_F_RUNNING) && fth_mark &&
        fth_glob.currTask) {
        /* land above the overflow and below every live engine frame: the entry's mark,
           or the innermost try frame where that lies deeper */
        uint32_t land = fth_mark, tryFrame = fth_glob.currTask->tryFrame;
        if (tryFrame && tryFrame < land)
            land = tryFrame;
        uint32_t addr = (uint32_t)(uintptr_t)rec->addr;
        /* a C frame inside the run catches its own overflow through the raise */
        bool cFrame = exc_vars.innermost && (uint32_t)(uintptr_t)exc_vars.innermost < fth_mark;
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
