/* Construction, copying and destruction of the engine exception. */
#include "engine/io/exc.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// message always holds a terminated string, empty here.
zelt::Exc::Exc() noexcept : file(nullptr), line(0) { message[0] = 0; }

zelt::Exc::Exc(const char *f, int l) noexcept : file(f), line(l) { message[0] = 0; }

zelt::Exc::Exc(const char *f, int l, const char *fmt, ...) noexcept : file(f), line(l)
{
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf cuts the text at 2047 characters plus the terminator. A negative result leaves the
    // message empty instead of undefined.
    if (vsnprintf(message, sizeof message, fmt, ap) < 0)
        message[0] = 0;
    va_end(ap);
}

zelt::Exc::Exc(const Exc &other) noexcept : std::exception(), file(other.file), line(other.line)
{
    // strnlen is bounded to 2047, so even an unterminated source gives a terminated copy.
    size_t n = strnlen(other.message, sizeof message - 1);
    memcpy(message, other.message, n);
    message[n] = 0;
}

zelt::Exc &zelt::Exc::operator=(const Exc &other) noexcept
{
    if (this != &other) {
        file = other.file;
        line = other.line;
        size_t n = strnlen(other.message, sizeof message - 1);
        memmove(message, other.message, n);
        message[n] = 0;
    }
    return *this;
}

zelt::Exc::~Exc() {}
