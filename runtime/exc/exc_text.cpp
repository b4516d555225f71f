#include "runtime/exc/exc_internal.h"
#include "platform/plat_proc.h"

#include <stdio.h>
#include <string.h>

namespace {
char g_buf[260];        // the shared result buffer
char g_prgName[260];
} // namespace

char *_excFmtA(const char *fmt, va_list args)
{
    vsnprintf(g_buf, sizeof g_buf, fmt ? fmt : "", args);
    return g_buf;
}

// No message tables yet: every code reads "Error <code>"; number overflow is a
// warning, everything else fatal unless the raise gave a severity.
char *_excMsgText(int code, int needBits, uint8_t *severity)
{
    (void)needBits;
    uint8_t s = exc_vars.severity & 0x0F;
    if (!s)
        s = code == -70 ? EXC_WARN : EXC_FATAL;
    exc_vars.severity = s;
    if (severity)
        *severity = s;
    snprintf(g_buf, sizeof g_buf, "Error %d", code);
    return g_buf;
}

void _excStdTblIns(int which)
{
    (void)which;        // the standard tables come with the message-table module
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
