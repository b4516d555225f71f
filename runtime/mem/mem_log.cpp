/* The memory module's print switches and its log line. */
#include "runtime/mem/mem_internal.h"

#include "runtime/exc/log.h"

uint32_t mem_pr_flags;

uint32_t memPrStSet(uint32_t bits)
{
    uint32_t old = mem_pr_flags;
    mem_pr_flags |= bits;
    return old;
}

uint32_t memPrStClr(uint32_t bits)
{
    uint32_t old = mem_pr_flags;
    mem_pr_flags &= ~bits;
    return old;
}

uint32_t memPrSt(void) { return mem_pr_flags; }

/* The module's lines go to the library's log. */
void _memLogPr(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    logPrA(fmt, ap);
    va_end(ap);
}
