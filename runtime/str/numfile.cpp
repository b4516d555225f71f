/* Floating-point text on file streams: printing with the double printer and
   reading numbers. */
#include "runtime/exc/exc.h"
#include "runtime/f/f.h"
#include "runtime/str/mth.h"
#include "runtime/str/num.h"
#include "runtime/str/num_internal.h"

#include <float.h>
#include <math.h>

int fPrDblA(fStrmTy s, const char *fmt, va_list args)
{
    mthInit();
    return fPrA(s, fmt, args);
}

int fPrDbl(fStrmTy s, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = fPrDblA(s, fmt, ap);
    va_end(ap);
    return r;
}

int fStdPrDblA(const char *fmt, va_list args)
{
    mthInit();
    return fStdPrA(fmt, args);
}

int fStdPrDbl(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    int r = fStdPrDblA(fmt, ap);
    va_end(ap);
    return r;
}

namespace {

enum { kOverflow = -70 };

/* A stream as a parser source that remembers a read failure: the parser takes it
   for the end of the number, the callers report it. */
struct FileSrc {
    fStrmTy s;
    int err;
};

int fileGet(void *p)
{
    FileSrc *f = (FileSrc *)p;
    int c = _fRdCh(f->s);
    if (c < -1)
        f->err = c;
    return c;
}

int fileUnget(void *p, int c) { return c >= 0 ? _fUnRdCh(((FileSrc *)p)->s, c) : c; }

double rdNum(fStrmTy s, int *err)
{
    FileSrc src = {s, 0};
    int fl = NUM_FL_SIGN;
    double v = numParseDbl(&src, fileGet, fileUnget, &fl);
    *err = src.err;
    return v;
}

int rdResult(int err) { return exc_vars.code ? exc_vars.code : err ? err : mth_vars; }

} // namespace

double fRdDbl(fStrmTy s)
{
    int err;
    return rdNum(s, &err);
}

double fRdFlt(fStrmTy s) __attribute__((alias("fRdDbl")));

int fRdToDbl(fStrmTy s, double *v)
{
    int err;
    *v = rdNum(s, &err);
    return rdResult(err);
}

int fRdToFlt(fStrmTy s, float *v)
{
    int err;
    double d = rdNum(s, &err);
    float f = (float)d;
    if (isinf(f)) {
        /* beyond the float range: the largest float and the overflow code */
        f = d < 0 ? -FLT_MAX : FLT_MAX;
        mth_vars = kOverflow;
    }
    *v = f;
    return rdResult(err);
}
