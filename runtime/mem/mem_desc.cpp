/* The descriptors of the standard, system and block managers, and the current one. */
#include "runtime/mem/mem_internal.h"

// One initializer shared by mem_std_vars and mem_vars, so the two start with the same fields. Kind
// 0x02 has bit 0 clear, so _memVarsAlloc and its siblings call these entries without a source file
// and line; the debugging descriptor's 0x03 sets that bit.
#define MEM_STD_DESC                                                                            \
    {                                                                                           \
        0x02, _memStdInit, _memStdSetCmd, _memStdAlloc, _memStdCAlloc, _memStdReAlloc,          \
        _memStdFree, _memStdAlloc, _memStdAlloc, _memStdAlloc, _memStdAllocKind, _memStdDeGarb, \
        _memDummyAddRoots, _memStdChk, _memStdAreaCreate, _memStdAreaSet, _memStdAreaFreeAll,   \
        _memStdAreaAlloc, _memStdAreaReAlloc, _memStdAreaFree, _memStdNBytes, _memStdExit       \
    }

// A standalone copy of the standard descriptor. Changing mem_vars does not alter it.
memMgrTy mem_std_vars = MEM_STD_DESC;

/* Until memInit: the standard manager, prepared by its first operation. */
memMgrTy mem_vars = MEM_STD_DESC;

// Kind 0x04, with bit 0 clear, so plain calls are used.
memMgrTy mem_sys_vars = {
    0x04, _memSysInit, _memSysSetCmd, _memSysAlloc, _memSysCAlloc, _memSysReAlloc,
    _memSysFree, _memSysAlloc, _memSysAlloc, _memSysAlloc, _memSysAllocKind, _memSysDeGarb,
    _memDummyAddRoots, _memSysChk, _memSysAreaCreate, _memSysAreaSet, _memSysAreaFreeAll,
    _memSysAreaAlloc, _memSysAreaReAlloc, _memSysAreaFree, _memSysNBytes, _memSysExit,
};

// Kind 0x08. Its area operations are the block manager's own, but its exit entry is _memDummyExit.
memMgrTy mem_blk_vars = {
    0x08, _memBlkInit, _memBlkSetCmd, _memBlkAlloc, _memBlkCAlloc, _memBlkReAlloc,
    _memBlkFree, _memBlkAlloc, _memBlkAlloc, _memBlkAlloc, _memBlkAllocKind, _memBlkDeGarb,
    _memDummyAddRoots, _memBlkChk, _memBlkAreaCreate, _memBlkAreaSet, _memBlkAreaFreeAll,
    _memBlkAreaAlloc, _memBlkAreaReAlloc, _memBlkAreaFree, _memBlkNBytes, _memDummyExit,
};
