/* The debugging standard manager: the standard one taking source file and line,
   with a heap check. */
#include "runtime/mem/mem_internal.h"

#include <stdio.h>
#include <stdlib.h>

/* Memory-error report: prints the report and ends the program. */
void _memErrMem(const char *name, int code, const char *file, int line)
{
    static const char *const kNames[] = {"Bad Block Begin", "Bad Block", "Bad Block End", "Bad Pointer"};
    if (code == -1 || code == -2) return;
    if (file) fprintf(stderr, "File        : %s\nLine        : %d\n", file, line);
    if (code <= -3 && code >= -6) fprintf(stderr, "Memory Error: %s", kNames[-3 - code]);
    else fprintf(stderr, "Memory Error:  (%d)\n", code);
    if (name && *name) fprintf(stderr, "dbg_MEM_MESS%s\n", name);
    fflush(stderr);
    exit(-1);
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
