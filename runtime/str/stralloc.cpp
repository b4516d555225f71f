/* String copies from the current memory manager. */
#include "runtime/str/str.h"
#include "runtime/exc/exc.h"
#include "runtime/mem/mem.h"

#include <stdarg.h>
#include <string.h>

namespace {

// Copies n bytes of s into p and writes a terminator at p[n], so p must hold n + 1 bytes. A null p
// from a failed allocation passes straight through as the result.
char *dup(void *p, const char *s, size_t n) {
    if (p) {
        memcpy(p, s, n);
        ((char *)p)[n] = 0;
    }
    return (char *)p;
}

} // namespace

char *_strAlloc(const char *s) {
    if (!s) return nullptr;
    size_t n = strlen(s);
    return dup(_memAllocAtom(n + 1), s, n);
}

char *strAlloc(const char *s) {
    if (!s) return nullptr;
    char *p = _strAlloc(s);
    // Only a failed allocation reaches this test, because a null s has already returned null; the
    // failure is raised as ERR_NO_MEM.
    if (!p) _excRaise(ERR_NO_MEM);
    return p;
}

char *tStrAlloc(const char *s) {
    if (!s) return nullptr;
    size_t n = strlen(s);
    return dup(memAllocAtom(n + 1), s, n);
}

/* The copy stops at a NUL within the n bytes: nothing past the string is read. */
char *strNAlloc(const char *s, size_t n) {
    if (!s) return nullptr;
    // strnlen stops at the first NUL, so "abc" with n 10 gives 3 and a 4-byte copy.
    n = strnlen(s, n);
    return dup(memAllocAtom(n + 1), s, n);
}

char *_strNAlloc(const char *s, size_t n) {
    if (!s) return nullptr;
    n = strnlen(s, n);
    return dup(_memAllocAtom(n + 1), s, n);
}

void txtFree(char **v) {
    if (!v) return;
    // The vector ends at its first null pointer. Each string before it is freed, then the vector
    // itself.
    for (char **p = v; *p; p++) _memFree(*p);
    _memFree(v);
}

char *strCatN(char *dst, ...) {
    va_list ap;
    if (!dst) {
        // With no dst, a first pass sums the argument lengths up to the terminating null pointer,
        // plus 1 for the NUL. The list is walked twice, so each pass has its own va_start and
        // va_end.
        size_t total = 1;
        va_start(ap, dst);
        while (const char *s = va_arg(ap, const char *)) total += strlen(s);
        va_end(ap);
        dst = (char *)memAllocAtom(total);
        if (!dst) return nullptr;
    }
    char *d = dst;
    va_start(ap, dst);
    while (const char *s = va_arg(ap, const char *)) {
        size_t k = strlen(s);
        // memmove tolerates a source that overlaps the part of dst being written.
        memmove(d, s, k);
        d += k;
    }
    va_end(ap);
    *d = 0;
    return dst;
}
