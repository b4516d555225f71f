/* The C halves of the task and exception words: the run time's hooks called with
   their empty-slot behaviour, argument preparation, the end of a task's run and the
   touch-up of a restored machine-stack image. */
#include "jov/fth/fth_internal.h"

#include <string.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

extern "C" {

uint32_t fthTskNewC(uint32_t x) { return fth_rt.tskCreate ? (uint32_t)fth_rt.tskCreate((const char *)x) : 0; }
void fthTskSetC(uint32_t task)
{
    if (fth_rt.tskSet)
        fth_rt.tskSet((tskCTy *)task);
}
uint32_t fthTskInfoC(uint32_t task) { return fth_rt.tskInfo ? fth_rt.tskInfo((tskCTy *)task) : 0; }
uint32_t fthTskSchedFirstC(uint32_t level) { return fth_rt.tskSchedFirst ? fth_rt.tskSchedFirst(level) : 0; }
uint32_t fthExcTypeChkC(void) { return fth_rt.excTypeChk ? fth_rt.excTypeChk() : 0; }

} // extern "C"

void fthTskArgs(int n)
{
    tskCTy *t = fth_glob.currTask;
    uint32_t low = t->dsTop - fth_glob.dsSize;
    if (n > 0 && (fth_glob.sp < low || fth_glob.sp > t->dsTop)) {
        uint32_t to = t->dsTop - 4 * (uint32_t)n;
        memmove((void *)to, (const void *)fth_glob.sp, 4 * (size_t)n);
        fth_glob.sp = to;
    }
    fth_glob.lastErr = 0;
    t->func = 0;
    t->imgLen = 0;
    t->flags &= ~(TSK_F_TERMINATED | TSK_F_C_SUSPENDED);
}

void fthTskDone(void)
{
    tskCTy *t = fth_glob.currTask;
    fth_glob.lastErr = 0;
    t->imgLen = 0;
    t->flags &= ~TSK_F_C_SUSPENDED;
    if (t != fth_glob.mainTask)
        t->flags |= TSK_F_TERMINATED;
}

/* An image restored delta bytes away from where it was taken: the thunk field and the
   try-frame head kept at its base, and the chain of thunk frames inside it, move with
   it (try frames and function frames hold distances only). The address checker is
   told that the restored bytes are live frames. */
void fthImgRestored(uint32_t *base, uint32_t len, int32_t delta)
{
    if (delta) {
        uint32_t newLo = (uint32_t)base, newHi = newLo + len;
        uint32_t oldLo = newLo - (uint32_t)delta, oldHi = oldLo + len;
        auto move = [&](uint32_t &v) {
            if (v >= oldLo && v < oldHi)
                v += (uint32_t)delta;
        };
        move(base[0]);
        move(base[1]);
        /* each thunk frame holds the previous (outer, higher) field value */
        for (uint32_t v = base[0]; v >= newLo && v + 4 <= newHi;) {
            uint32_t *link = (uint32_t *)v;
            move(*link);
            if (*link <= v)
                break;
            v = *link;
        }
    }
#if defined(__SANITIZE_ADDRESS__)
    __asan_unpoison_memory_region(base, len);
#endif
}
