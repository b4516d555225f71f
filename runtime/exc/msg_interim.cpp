// Interim strPrA for the message texts, used until the printing engine
// lands; weak, so the real definitions take over. Covers the
// forms the message rows use: flags, width, precision, "^" argument functions,
// and the conversions d i u x X c s p %.
#include "runtime/str/str.h"

#include <stdio.h>
#include <string.h>

#define WEAK __attribute__((weak))

extern "C" {

WEAK char *strPrA(char *buf, const char *fmt, va_list args)
{
    const size_t cap = buf ? 0x7FFFFFFF : STR_BUF_LEN;
    if (!buf) buf = strBufP();
    size_t n = 0;
    auto put = [&](const char *s, size_t len) {
        for (size_t i = 0; i < len && n + 1 < cap; i++) buf[n++] = s[i];
    };
    for (const char *p = fmt; *p;) {
        if (*p != '%') {
            put(p++, 1);
            continue;
        }
        char spec[32];
        size_t k = 0;
        bool fn = false;
        spec[k++] = *p++;
        while (*p && strchr("-+ #0^", *p) && k < 20) {
            if (*p == '^') fn = true;
            else spec[k++] = *p;
            p++;
        }
        while (*p && (strchr("0123456789.", *p)) && k < 28) spec[k++] = *p++;
        while (*p == 'l' || *p == 'h') p++;
        char conv = *p ? *p++ : 0;
        spec[k++] = conv;
        spec[k] = 0;
        char field[512];
        switch (conv) {
        case '%':
            put("%", 1);
            continue;
        case 's': {
            const char *s = fn ? ((const char *(*)(void))va_arg(args, void *))() : va_arg(args, const char *);
            snprintf(field, sizeof field, spec, s ? s : "NULL");
            break;
        }
        case 'd': case 'i': case 'u': case 'x': case 'X': case 'c': {
            int v = fn ? ((int (*)(void))va_arg(args, void *))() : va_arg(args, int);
            snprintf(field, sizeof field, spec, v);
            break;
        }
        case 'p':
            snprintf(field, sizeof field, "%p", va_arg(args, void *));
            break;
        default:
            field[0] = 0;
        }
        put(field, strlen(field));
    }
    buf[n] = 0;
    return buf + n;
}
}
