/* Shared inside the start-up module; what the failure module uses is in prg_share.h. */
#ifndef PRG_INTERNAL_H
#define PRG_INTERNAL_H

#include "runtime/prg/prg.h"
#include "runtime/prg/prg_share.h"

/* Response files that name response files are expanded at most this deep. */
enum { PRG_RESP_DEPTH = 16 };

/* prgExec's command-line buffer. */
enum { PRG_CMD_LEN = 4096 };

#endif
