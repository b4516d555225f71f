/* Shared inside the start-up module, and with the failure module. */
#ifndef PRG_INTERNAL_H
#define PRG_INTERNAL_H

#include "runtime/prg/prg.h"

/* Frees the cached program name and folder; name, the failure module's copy of
   the program name, is freed too unless it is the cached name itself. */
void _prgNameExit(char *name);

/* Response files that name response files are expanded at most this deep, and one
   prgArgInit expands at most so many references, adds at most so many arguments
   (over all its passes) and reads at most so many bytes of response text; past
   a limit it fails with PRG_E_TOO_DEEP. */
enum {
    PRG_RESP_DEPTH = 16,
    PRG_RESP_REFS = 1024,
    PRG_RESP_ARGS = 1 << 20,
    PRG_RESP_BYTES = 16 << 20
};

/* Codes of prgArgInit. */
enum {
    PRG_E_NO_MEM = -2,          /* "No memory" */
    PRG_E_TOO_DEEP = -254       /* "Stack overflow": response files nest too deep or too wide */
};

/* prgExec's command-line buffer. */
enum { PRG_CMD_LEN = 4096 };

#endif
