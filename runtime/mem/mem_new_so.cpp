/* Array new and delete of the library's own code go through the current manager.
   They stay inside the library (hidden symbols), as programs keep their own. */
#include "runtime/mem/mem.h"

#include <new>

void *operator new[](size_t size) { return memAlloc(size); }
void *operator new[](size_t size, const std::nothrow_t &) noexcept { return _memAlloc(size ? size : 1); }
void operator delete[](void *p) noexcept { _memFree(p); }
void operator delete[](void *p, size_t) noexcept { _memFree(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { _memFree(p); }

/* <new> declares them with default visibility; the object file says otherwise. */
__asm__(".hidden _Znaj\n"
        ".hidden _ZnajRKSt9nothrow_t\n"
        ".hidden _ZdaPv\n"
        ".hidden _ZdaPvj\n"
        ".hidden _ZdaPvRKSt9nothrow_t\n");
