/* Formatted printing onto the shadow screen. */
#include "console/tio/tio.h"

#include "console/scr/scr.h"
#include "runtime/str/num.h"
#include "runtime/str/pr.h"

int cPrA(const char *fmt, va_list args)
{
    // The characters go through _scrPutCh to the shadow screen; the printer's result is dropped
    // and 0 is returned.
    _prA(nullptr, _scrPutCh, fmt, PR_KIND_NO_CR, args);
    return 0;
}

int cPr(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    cPrA(fmt, ap);
    va_end(ap);
    return 0;
}

int cPrDbl(const char *fmt, ...)
{
    // mthInit runs before printing; otherwise the same as cPr.
    mthInit();
    va_list ap;
    va_start(ap, fmt);
    cPrA(fmt, ap);
    va_end(ap);
    return 0;
}
