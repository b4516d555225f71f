#include "runtime/exc/exc_internal.h"
#include "runtime/exc/msg.h"
#include "runtime/str/str.h"
#include "runtime/prg/prg.h"
#include "runtime/prg/prg_internal.h"

#include <stdio.h>
#include <string.h>

/* Formats into the string module's shared buffer, bounded at its size. */
char *_excFmtA(const char *fmt, va_list args)
{
    strPrA(NULL, fmt ? fmt : "", args);
    return _str_vars.buf;
}

char *_excMsgText(int code, int needBits, uint8_t *severity)
{
    return msgStr(nullptr, nullptr, code, needBits, severity);
}

void _excStdTblIns(int which)
{
    msgTblTy *t = which == EXC_TBL_STD ? msg_std_tbl_p : which == EXC_TBL_IO ? msg_std_io_tbl_p : msg_std_ddx_tbl_p;
    if (!t)
        return;
    if (which == EXC_TBL_STD)
        msgAppendTbl(nullptr, t);
    else
        msgInsTbl(nullptr, t);
    t->flags |= MSG_TBL_REGISTERED;
}

char *_excPrgName(void)
{
    return prgName();
}

void _excPrgNameExit(char *name)
{
    _prgNameExit(name);
}
