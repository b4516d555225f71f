/* An integer-divide fault while engine code runs (a word of C or code compiled by
   hand that divides by zero) becomes the engine's own raise of the divide code, so
   the run ends as any engine error does and the engine stays usable. */
#include "jov/fth/fth_internal.h"
#include "runtime/exc/exc.h"
#include "platform/plat_sig.h"

namespace {

platExcFilterTy s_prev;
bool s_installed;

/* The engine runs on the thread that started it; faults of other threads pass on. */
__attribute__((tls_model("initial-exec"))) thread_local bool t_engineThread;

int fthFpeFilter(platExcRecTy *rec)
{
    if (rec->code == PLAT_EXC_INT_DIVIDE_BY_ZERO && t_engineThread && (fth_glob.flags & FTH_F_RUNNING) && fth_mark &&
        fth_glob.currTask) {
        /* a C exception frame inside the run catches its own fault through the raise */
        bool cFrame = exc_vars.innermost && (uint32_t)(uintptr_t)exc_vars.innermost < fth_mark;
        if (!cFrame) {
            /* land below every live engine frame: the entry's mark, or the innermost
               try frame where that lies deeper */
            uint32_t land = fth_mark, tryFrame = fth_glob.currTask->tryFrame;
            if (tryFrame && tryFrame < land)
                land = tryFrame;
            fthFpeRaise(land & ~15u, FTH_E_DIV0);
        }
    }
    return s_prev ? s_prev(rec) : PLAT_EXC_CONTINUE_SEARCH;
}

} // namespace

void fthFpeInit(void)
{
    t_engineThread = true;
    if (!s_installed) {
        s_installed = true;
        s_prev = platSetExcFilter(fthFpeFilter);
    }
}
