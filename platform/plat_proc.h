/* Process services: the program's own path and the C runtime's exit list. */
#ifndef PLAT_PROC_H
#define PLAT_PROC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Full path of the running program into buf (NUL-terminated, cut to n - 1 bytes).
   Returns the full length of the path, or -1 when it cannot be found. */
int platExePath(char *buf, size_t n);

/* Registers fn with the C runtime's at-exit list; 0 on success. */
int platAtExit(void (*fn)(void));

#ifdef __cplusplus
}
#endif

#endif
