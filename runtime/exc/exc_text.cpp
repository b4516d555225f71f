#include "runtime/exc/exc_internal.h"
#include "runtime/exc/msg.h"
#include "runtime/str/str.h"
#include "platform/plat_proc.h"

#include <stdio.h>
#include <string.h>

namespace {
char g_prgName[260];
} // namespace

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
    char path[4096];
    if (platExePath(path, sizeof path) < 0)
        return nullptr;
    const char *base = strrchr(path, '/');
    base = base ? base + 1 : path;
    size_t n = strlen(base);
    if (n >= sizeof g_prgName)
        n = sizeof g_prgName - 1;
    memcpy(g_prgName, base, n);
    g_prgName[n] = 0;
    return g_prgName;
}

void _excPrgNameExit(char *name)
{
    (void)name;         // a static buffer for now
}
