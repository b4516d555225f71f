/* Inside the failure module: the pieces that the message tables, the string
   module and program start-up provide, each behind one function. */
#ifndef EXC_INTERNAL_H
#define EXC_INTERNAL_H

#include "runtime/exc/exc.h"

/* Which standard message table a set-up registers. */
enum { EXC_TBL_STD, EXC_TBL_IO, EXC_TBL_DDX };

/* The text of code for the standard handler, with the msgStr contract: the
   text, NULL when a table hook suppressed it, (char *)-2 when a hook asks to
   skip printing and jumping, "" when no table knows the code. Sets the severity
   of exc_vars and *severity to the one found. */
char *_excMsgText(int code, int needBits, uint8_t *severity);

/* Registers a standard table: EXC_TBL_STD at the end of the chain, the others at
   the front, each marked registered. */
void _excStdTblIns(int which);

/* Formats into the shared 260-byte result buffer and returns it. */
char *_excFmtA(const char *fmt, va_list args);

/* The program name for printed messages (owned by the caller until
   _excPrgNameExit), or NULL. */
char *_excPrgName(void);

/* Releases a name _excPrgName gave (NULL: nothing) and the cached start-up names. */
void _excPrgNameExit(char *name);

#endif
