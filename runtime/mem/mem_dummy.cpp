/* Area operations of managers without areas, and the operations that do nothing. */
#include "runtime/mem/mem_internal.h"

int _memDummyAreaCreate(void) { return 0; }
int _memDummyAreaSet(int) { return 0; }
void _memDummyAreaFreeAll(int) {}
void *_memDummyAreaAlloc(int, size_t size) { return _memVarsAlloc(size); }
void *_memDummyAreaReAlloc(int, void *block, size_t size) { return _memVarsReAlloc(block, size); }
void _memDummyAreaFree(int, void *block) { _memVarsFree(block); }
int _memDummyNBytes(void *block) { return block ? -1 : 0; }

void _memDummyDeGarb(void) {}
void _memDummyAddRoots(void *, void *) {}
void _memDummyExit(void) {}
int _memDummyChk(const char *, const char *, int) { return 0; }
int _memStdSetCmd(uint32_t, void *, void *) { return 0; }
int _memStdChk(const char *, const char *, int) { return 0; }
void _memStdDeGarb(void) {}
int _memSysSetCmd(uint32_t, void *, void *) { return 0; }
int _memSysChk(const char *, const char *, int) { return 0; }
void _memSysDeGarb(void) {}
int _memBlkSetCmd(uint32_t, void *, void *) { return 0; }
int _memBlkChk(const char *, const char *, int) { return 0; }
void _memBlkDeGarb(void) {}
int _memFmmSetCmd(uint32_t, void *, void *) { return 0; }
int _memFmmChk(const char *, const char *, int) { return 0; }
void _memFmmDeGarb(void) {}
