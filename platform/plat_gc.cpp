/*
 * Gives a collector the process's writable module data and the top of the calling thread's stack.
 * Data ranges come from the loader's program headers. When tests have set scripted pairs, those
 * pairs replace the walk entirely until a negative count resets it.
 */
#include "platform/plat_gc.h"

#include <link.h>
#include <pthread.h>
#include <string.h>

enum { SCRIPT_MAX = 16 };

// -1 means no script. 0 is a valid script that reports no ranges.
static int script_n = -1;
static uintptr_t script[2 * SCRIPT_MAX];

void platGcScriptRanges(const uintptr_t *pairs, int n)
{
    if (n > SCRIPT_MAX) n = SCRIPT_MAX;
    if (n > 0) memcpy(script, pairs, sizeof(uintptr_t) * 2 * (size_t)n);
    script_n = n < 0 ? -1 : n;
}

typedef struct walkTy {
    platGcRangeFnTy fn;
    void *ctx;
    int rc;
} walkTy;

static int eachModule(struct dl_phdr_info *info, size_t, void *data)
{
    walkTy *w = (walkTy *)data;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) *ph = &info->dlpi_phdr[i];
        // Only loadable, writable segments that take memory hold initialised data and bss;
        // read-only segments such as constants are skipped.
        if (ph->p_type != PT_LOAD || !(ph->p_flags & PF_W) || ph->p_memsz == 0) continue;
        uintptr_t lo = (uintptr_t)(info->dlpi_addr + ph->p_vaddr);
        // A non-zero answer is kept in rc and ends dl_iterate_phdr by returning 1, so
        // platGcDataRanges can pass it back. Otherwise rc stays 0.
        if ((w->rc = w->fn(w->ctx, lo, lo + ph->p_memsz)) != 0) return 1;
    }
    return 0;
}

int platGcDataRanges(platGcRangeFnTy fn, void *ctx)
{
    if (script_n >= 0) {
        for (int i = 0; i < script_n; i++) {
            int rc = fn(ctx, script[2 * i], script[2 * i + 1]);
            if (rc) return rc;
        }
        return 0;
    }
    walkTy w = {fn, ctx, 0};
    dl_iterate_phdr(eachModule, &w);
    return w.rc;
}

uintptr_t platGcStackTop(void)
{
    // Cached per thread. Zero means the value has not been computed yet.
    static __thread uintptr_t top;
    if (!top) {
        pthread_attr_t a;
        void *lo = NULL;
        size_t len = 0;
        if (pthread_getattr_np(pthread_self(), &a) == 0) {
            pthread_attr_getstack(&a, &lo, &len);
            pthread_attr_destroy(&a);
        }
        volatile int local = 0;
        uintptr_t hi = (uintptr_t)lo + len;
        /* without an answer: the page above this frame */
        top = lo && hi > (uintptr_t)&local ? hi : (((uintptr_t)&local + 4096) & ~(uintptr_t)4095);
    }
    return top;
}
