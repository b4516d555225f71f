/* The exception of the engine and the game: a message of up to 2047 characters,
   the source file and line that threw it; thrown by value, caught by reference. */
#ifndef ENGINE_IO_EXC_H
#define ENGINE_IO_EXC_H

#include <exception>

namespace zelt {

class Exc : public std::exception {
public:
    enum { MSG_MAX = 2048 };  // size of the message buffer, terminator included

    /* Empty message, no source. */
    Exc() noexcept;
    /* Empty message (the text comes from fmt_msg), thrown at file and line. */
    Exc(const char *file, int line) noexcept;
    /* Message formatted with printf rules, cut to fit the buffer. The convention
       is "class::method. Reason.", e.g. "io::W32File::do_open. Cannot open ...". */
    Exc(const char *file, int line, const char *fmt, ...) noexcept __attribute__((format(printf, 4, 5)));
    /* Source file and line, and the message up to its terminator. */
    Exc(const Exc &other) noexcept;
    Exc &operator=(const Exc &other) noexcept;
    ~Exc() override;

    /* The message; an empty message is first completed by fmt_msg. */
    const char *what() const noexcept override;
    /* Writes the exception's text into buffer (MSG_MAX bytes): the message, or
       when it is empty the text the exception's class gives. buffer may be message. */
    virtual void fmt_msg(char *buffer) const;

    char message[MSG_MAX];  // NUL-terminated, may be empty
    const char *file;       // source file that threw (a constant, not owned), or null
    int line;               // source line
};

/* Set-up of the engine's exceptions; one static object of the engine library
   makes it before the entry point. Nothing refers to it. */
class HardExcInit {
public:
    HardExcInit();
};

}  // namespace zelt

#endif
