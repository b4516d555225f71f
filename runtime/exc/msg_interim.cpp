// Interim strPrA for the message texts, until the string module's printers are
// in: the library's engine into a string sink. Weak, so the string module's own
// definition takes over; remove it then.
#include "runtime/str/pr.h"
#include "runtime/str/str.h"

namespace {
struct Sink {
    char *p;
    char *end;      // NULL: unbounded (the caller's buffer)
};

int putCh(void *out, int ch)
{
    Sink *s = (Sink *)out;
    if (!s->end || s->p < s->end) *s->p++ = (char)ch;
    return 0;
}
}  // namespace

extern "C" __attribute__((weak)) char *strPrA(char *buf, const char *fmt, va_list args)
{
    Sink s = {buf, nullptr};
    if (!buf) {
        s.p = buf = strBufP();
        s.end = buf + STR_BUF_LEN - 1;
    }
    _prA(&s, putCh, fmt, PR_KIND_CR, args);
    *s.p = 0;
    return s.p;
}
