/* The library's error codes: negative, 0 for success, each with its message row
   in the standard tables (codes -16 to -41 in the i/o table). Positive codes
   belong to callers' own message tables. */
#ifndef ERR_H
#define ERR_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

enum {
    ERR_OK = 0,
    ERR_EOF = -1,                   /* end of file, or a raw failure of a C runtime call (no message) */
    ERR_NO_MEM = -2,                /* "No memory" */
    ERR_ARRAY_TOO_LARGE = -3,       /* "Array too large" */
    ERR_OUT_OF_RANGE = -4,          /* out of range, no more items, no digits (never raised by the level checks) */
    ERR_DATA = -5,                  /* "Data error" */
    ERR_NOT_FOUND = -6,             /* "Value not found"; also a jump without a context */
    ERR_BAD_LEN = -8,               /* "Bad length" */
    ERR_ARRAY_OVERFLOW = -9,        /* "Array overflow" (a full queue) */
    ERR_ARRAY_EMPTY = -10,          /* "Array is empty" */

    ERR_IO = -16,                   /* "Input/output error" */
    ERR_OPEN = -17,                 /* "Can't open file" */
    ERR_CREATE = -18,               /* "Can't create file" */
    ERR_READ = -19,                 /* "Can't read from file" */
    ERR_WRITE = -20,                /* "Can't write to file" */
    ERR_READ_PAST_END = -21,        /* "Can't read after end of file" */
    ERR_WRITE_PROTECTED = -22,      /* "Device is write protected" */
    ERR_ABORTED = -23,              /* "Operation is aborted" */
    ERR_UNKNOWN_MEDIA = -24,        /* "Unknown media type" */
    ERR_DISK_FULL = -25,            /* "Disk is full" */
    ERR_FILE_LEN = -26,             /* "Bad file length" */
    ERR_PATH_NOT_FOUND = -27,       /* "Path or device not found"; also the end of a list */
    ERR_ACCESS_DENIED = -28,        /* "Access denied" */
    ERR_DEVICE_TIMEOUT = -29,       /* "Device timeout" */
    ERR_BUF_OVERFLOW = -30,         /* "Buffer overflow" */
    ERR_CLOSE = -31,                /* "Can't close file" */
    ERR_NOT_TERMINAL = -32,         /* "Device is not a terminal" */
    ERR_BAD_TERMINAL = -33,         /* "Bad terminal" */
    ERR_DISK_TOO_BIG = -34,         /* "Disk is too big" */
    ERR_SEEK = -35,                 /* "File seek error" */
    ERR_NOT_READY = -36,            /* "Device is not ready" */
    ERR_DEVICE_OFF = -37,           /* "Device is off" */
    ERR_FILE_OBJ_LEN = -38,         /* "Bad object len in file" */
    ERR_FILE_ARG = -39,             /* "Bad argument in file" */
    ERR_FILE_VERSION = -40,         /* "Incorrect version of file" */
    ERR_FILE_DATA = -41,            /* "Bad data in file" */

    ERR_BAD_EXE = -60,              /* "Bad EXE-file" */
    ERR_BAD_VERSION = -61,          /* "Bad version" */
    ERR_BAD_RANGE = -62,            /* "Bad range" */
    ERR_BAD_ARG = -63,              /* "Bad argument" (also a bad stream) */
    ERR_NOT_IMPLEMENTED = -64,      /* "Function is not implemented" */
    ERR_STR_TOO_LONG = -65,         /* "String too long" */
    ERR_NOT_CREATED = -66,          /* "Object is not created" */
    ERR_DUPLICATE = -67,            /* "Duplicate value" */
    ERR_TIMER_OVERFLOW = -68,       /* "Timer overflow" */
    ERR_NULL_PTR = -69,             /* "Pointer is NULL" */
    ERR_NUM_OVERFLOW = -70,         /* "Number overflow" (a warning) */
    ERR_DIV_ZERO = -71,             /* "Division by zero" */
    ERR_FORMAT = -72,               /* "Format error" */
    ERR_UNEXPECTED_END = -73,       /* "Unexpected end of data" */
    ERR_BUF_TOO_SMALL = -74,        /* the output buffer is too small (compression) */
    ERR_CRC = -75,                  /* an archive member's data fails its CRC */
    ERR_TOO_MANY_ITER = -76,        /* "To many iterations" */
    ERR_NOT_POSITIVE = -77,         /* "Matrix is not positive" */
    ERR_BAD_NUMBER = -78,           /* "Bad number" */
    ERR_BAD_CHAR = -79,             /* "Bad character" */

    ERR_TBL_END = -96,              /* a message row of this code ends the table search */
    ERR_TEXT = -97,                 /* the raise carries a ready text */

    ERR_ACCESS_VIOLATION = -249,    /* "Memory access violation" */
    ERR_INTERNAL = -250,            /* "Internal error" */
    ERR_INIT = -251,                /* "Initialization error" */
    ERR_UNKNOWN = -252,             /* "Unknown error" */
    ERR_STACK_EMPTY = -253,         /* "Stack is empty" */
    ERR_STACK_OVERFLOW = -254,      /* "Stack overflow" */
    ERR_PROGRAM = -255,             /* "Program error (memory may be destroyed)" */
};

ORVEX_END_DECLS

#endif
