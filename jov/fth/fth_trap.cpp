/* Error traps: the engine's entry state kept with a C jump context and put back before a
   long jump leaves running engine code. */
#include "jov/fth/fth_internal.h"

#include <string.h>

extern "C" {
fthTrapTy *fth_err_jmp;
}

static const uint32_t kEntryFlags = FTH_F_RUNNING | FTH_F_KEEP_IN;

/* The frame of this routine lies just below the setter's stack: every entry the setter
   calls later saves its input block below this position. */
__attribute__((noinline)) void fthTrapSave(fthTrapTy *t)
{
    t->sp = (uint32_t)__builtin_frame_address(0) + 8;
    t->mark = fth_mark;
    t->leave = fth_leave;
    t->flags = fth_glob.flags & kEntryFlags;
    t->thunkSp = fth_glob.thunkSp;
    t->fp = fth_glob.fp;
    t->task = fth_glob.currTask;
    t->runBase = t->task ? t->task->runBase : 0;
    t->tryFrame = t->task ? t->task->tryFrame : 0;
}

/* Does what the exits of the entries above the trap would do: each text entry saved the
   input block it replaced on the machine stack (the chain), the outermost of them holds
   the input the trap's caller had; the other entry words and the locals frame are
   restored as they were at the trap, which is what the exits would have restored. */
void fthTrapUnwind(const fthTrapTy *t)
{
    uint32_t p = fth_glob.inChain;
    while (p && p < t->sp) {
        const uint32_t *blk = (const uint32_t *)p;
        memcpy(&fth_glob.inFile, blk + 1, 9 * sizeof(uint32_t));
        fth_glob.inChain = blk[0];
        p = blk[0];
    }
    fth_mark = t->mark;
    fth_leave = t->leave;
    fth_glob.flags = (fth_glob.flags & ~kEntryFlags) | t->flags;
    fth_glob.thunkSp = t->thunkSp;
    fth_glob.fp = t->fp;
    if (fth_glob.currTask)
        fth_glob.currTask->tryFrame = 0;
    if (t->task) {
        t->task->tryFrame = t->tryFrame;
        t->task->runBase = t->runBase;
    }
    fthUnwound();
}
