/* Texts of the engine exception: what() and the completion of an empty message. */
#include "engine/io/exc.h"

#include <stdio.h>
#include <string.h>

const char *zelt::Exc::what() const noexcept
{
    // An empty message is completed in place, as the catcher of the game does.
    if (!message[0])
        fmt_msg(const_cast<char *>(message));
    return message;
}

void zelt::Exc::fmt_msg(char *buffer) const
{
    if (message[0]) {
        if (buffer != message) {
            size_t n = strnlen(message, MSG_MAX - 1);
            memmove(buffer, message, n);
            buffer[n] = 0;
        }
        return;
    }
    if (file)
        snprintf(buffer, MSG_MAX, "Unknown error (%s, line %d).", file, line);
    else
        snprintf(buffer, MSG_MAX, "Unknown error.");
}
