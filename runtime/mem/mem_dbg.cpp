/* The debugging standard manager: the standard one taking source file and line,
   with a heap check. */
#include "runtime/mem/mem_internal.h"

#include "runtime/exc/dbg.h"

/* Memory-error report: the debug message box, which ends the program. */
void _memErrMem(const char *name, int code, const char *file, int line)
{
    dbgMsgErrMem(name, code, file, line);
}

static int _memDbgStdChk(const char *text, const char *file, int line)
{
    int st = _memStdHeapChk();
    if (st == -1 || st == -2) return 0;
    _memErrMem(text, st, file, line);
    return st;
}

memMgrTy mem_dbg_std_vars = {
    0x03, _memStdInit, _memStdSetCmd,
    (void *(*)(size_t))_memDbgStdAlloc,
    (void *(*)(size_t, size_t))_memDbgStdCAlloc,
    (void *(*)(void *, size_t))_memDbgStdReAlloc,
    (void (*)(void *))_memDbgStdFree,
    (void *(*)(size_t))_memDbgStdAlloc,
    (void *(*)(size_t))_memDbgStdAlloc,
    (void *(*)(size_t))_memDbgStdAlloc,
    (void *(*)(size_t, int))_memDbgStdAllocKind,
    _memStdDeGarb, _memDummyAddRoots, _memDbgStdChk,
    _memStdAreaCreate, _memStdAreaSet, _memStdAreaFreeAll,
    (void *(*)(int, size_t))_memDbgStdAreaAlloc,
    (void *(*)(int, void *, size_t))_memDbgStdAreaReAlloc,
    _memDbgStdAreaFree, _memStdNBytes, _memStdExit,
};
