#include "platform/plat_os.h"

static uint32_t os_version = PLAT_OS_DEFAULT_VERSION;

uint32_t platOsVersion(void) { return os_version; }

uint32_t platOsSetVersion(uint32_t version)
{
    uint32_t old = os_version;
    os_version = version;
    return old;
}

/* ---- the C runtime heap ---- */

#include <malloc.h>

static const size_t *heap_sizes;
static int heap_n = -1;
static int heap_chk = PLAT_HEAP_OK;

void platHeapScript(const size_t *sizes, int n, int chk)
{
    heap_sizes = sizes;
    heap_n = n;
    heap_chk = chk;
}

int platHeapChk(void)
{
    return heap_n >= 0 ? heap_chk : PLAT_HEAP_OK;
}

int platHeapWalk(void (*fn)(void *ctx, size_t size, int used), void *ctx)
{
    if (heap_n < 0)
        return -64;
    for (int i = 0; i < heap_n; i++)
        fn(ctx, heap_sizes[i], 1);
    return 0;
}

void platHeapTotals(size_t *used, size_t *free_)
{
    size_t u = 0, f = 0;
    if (heap_n >= 0) {
        for (int i = 0; i < heap_n; i++)
            u += heap_sizes[i];
    } else {
        struct mallinfo2 mi = mallinfo2();
        u = mi.uordblks + mi.hblkhd;
        f = mi.fordblks;
    }
    if (used) *used = u;
    if (free_) *free_ = f;
}
