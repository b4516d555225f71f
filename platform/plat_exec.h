/* Executable memory below 2 GiB: blocks that hold generated machine code. */
#ifndef PLAT_EXEC_H
#define PLAT_EXEC_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Highest address (exclusive) an executable block may reach. */
#define PLAT_EXEC_LIMIT 0x80000000u

/* A zeroed readable, writable and executable block of size bytes (rounded up to
   whole pages) lying wholly below PLAT_EXEC_LIMIT; NULL when none can be had. */
void *platExecAlloc(size_t size);

/* Returns a block of platExecAlloc (same size) to the system; 0, or -1 on failure. */
int platExecFree(void *block, size_t size);

/* Makes [p, p + size) readable, writable and executable again (whole pages); 0 or -1. */
int platExecProtect(void *p, size_t size);

#ifdef __cplusplus
}
#endif

#endif
