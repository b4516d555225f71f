#include "runtime/exc/exc_internal.h"
#include "runtime/exc/msg.h"
#include "runtime/str/str.h"
#include "runtime/prg/prg.h"
#include "runtime/prg/prg_share.h"

#include <stdio.h>
#include <string.h>

/* Formats into the string module's shared buffer, bounded at its size. The
   arguments may themselves live in that buffer, so the text is built aside. */
char *_excFmtA(const char *fmt, va_list args)
{
    char text[STR_BUF_LEN];
    strNPrA(text, sizeof text, fmt ? fmt : "", args);
    size_t n = strlen(text);
    memcpy(_str_vars.buf, text, n + 1);
    _str_vars.outCur = _str_vars.buf + n;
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
