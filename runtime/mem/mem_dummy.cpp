/* Area operations of managers without areas. The operations that do nothing or
   return 0 are the console null driver's shared bodies (console/cio/cio_empty.cpp). */
#include "runtime/mem/mem_internal.h"

void *_memDummyAreaAlloc(int, size_t size) { return _memVarsAlloc(size); }
void *_memDummyAreaReAlloc(int, void *block, size_t size) { return _memVarsReAlloc(block, size); }
void _memDummyAreaFree(int, void *block) { _memVarsFree(block); }
int _memDummyNBytes(void *block) { return block ? -1 : 0; }

