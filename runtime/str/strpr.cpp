/* Printing into strings through the library's engine. */
#include "runtime/str/str.h"
#include "runtime/str/pr.h"

#include <limits.h>

namespace {

/* A limit the engine can add to buf: at most INT_MAX and never past the top of
   the address space ("the caller guarantees room" means no limit of its own). */
int room(const char *buf, size_t n) {
    size_t top = (size_t)0 - (uintptr_t)buf;
    if (n > top) n = top;
    return n > (size_t)INT_MAX ? INT_MAX : (int)n;
}

} // namespace

int _strPutCh(void *, int ch) {
    char *p = _str_vars.outCur;
    if (p) {
        *p++ = (char)ch;
        *p = 0;
        _str_vars.outCur = p;
    }
    return 0;
}

char *strPrA(char *buf, const char *fmt, va_list args) {
    /* the shared buffer takes at most STR_BUF_LEN - 1 characters and its terminator */
    int n = buf ? room(buf, (size_t)-1) : STR_BUF_LEN;
    if (!buf) buf = _str_vars.buf;
    int len = _prStrA(buf, n, fmt, PR_KIND_CR, args);
    char *end = buf + (len < n ? len : n - 1);
    _str_vars.outCur = end;
    return end;
}

char *strPr(char *buf, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    char *end = strPrA(buf, fmt, ap);
    va_end(ap);
    return end;
}

int strNPrA(char *buf, size_t n, const char *fmt, va_list args) {
    return _prStrA(buf, buf ? room(buf, n) : 0, fmt, PR_KIND_CR, args);
}

int strNPr(char *buf, size_t n, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int len = strNPrA(buf, n, fmt, ap);
    va_end(ap);
    return len;
}
