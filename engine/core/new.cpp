/* Global new and delete of every program that links the engine go through the
   engine's allocator. They keep default visibility so that the C++ library's own
   code allocates and frees through them too. */
#include "engine/core/mem.h"

#include <new>
#include <stddef.h>

#define ZELT_EXPORT __attribute__((visibility("default")))

ZELT_EXPORT void *operator new(size_t size)
{
    if (void *p = zelt::mem_alloc(size))
        return p;
    throw std::bad_alloc();
}

ZELT_EXPORT void *operator new[](size_t size)
{
    if (void *p = zelt::mem_alloc(size))
        return p;
    throw std::bad_alloc();
}

ZELT_EXPORT void *operator new(size_t size, const std::nothrow_t &) noexcept { return zelt::mem_alloc(size); }
ZELT_EXPORT void *operator new[](size_t size, const std::nothrow_t &) noexcept { return zelt::mem_alloc(size); }
ZELT_EXPORT void operator delete(void *p) noexcept { zelt::mem_free(p); }
ZELT_EXPORT void operator delete[](void *p) noexcept { zelt::mem_free(p); }
ZELT_EXPORT void operator delete(void *p, size_t) noexcept { zelt::mem_free(p); }
ZELT_EXPORT void operator delete[](void *p, size_t) noexcept { zelt::mem_free(p); }
ZELT_EXPORT void operator delete(void *p, const std::nothrow_t &) noexcept { zelt::mem_free(p); }
ZELT_EXPORT void operator delete[](void *p, const std::nothrow_t &) noexcept { zelt::mem_free(p); }
