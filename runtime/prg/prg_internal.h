/* Shared inside the start-up module; what the failure module uses is in prg_share.h. */
#ifndef PRG_INTERNAL_H
#define PRG_INTERNAL_H

#include "runtime/prg/prg.h"
#include "runtime/prg/prg_share.h"

/* Response files that name response files are expanded at most this deep, and one
   prgArgInit expands at most so many references, adds at most so many arguments
   (over all its passes) and reads at most so many bytes of response text; past
   a limit it fails with ERR_STACK_OVERFLOW. */
enum {
    PRG_RESP_DEPTH = 16,
    PRG_RESP_REFS = 1024,
    PRG_RESP_ARGS = 1 << 20,
    PRG_RESP_BYTES = 16 << 20
};

/* prgExec's command-line buffer. */
enum { PRG_CMD_LEN = 4096 };

#endif
