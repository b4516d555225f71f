/* Shared inside the start-up module, and with the failure module. */
#ifndef PRG_INTERNAL_H
#define PRG_INTERNAL_H

#include "runtime/prg/prg.h"

/* Frees the cached program name and folder; name, the failure module's copy of
   the program name, is freed too unless it is the cached name itself. */
void _prgNameExit(char *name);

/* Response files that name response files are expanded at most this deep. */
enum { PRG_RESP_DEPTH = 16 };

/* prgExec's command-line buffer. */
enum { PRG_CMD_LEN = 4096 };

#endif
