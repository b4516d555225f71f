/* The kind of system the program runs on. */
#include "runtime/info/info.h"
#include "platform/plat_os.h"

uint32_t infoOsType(void)
{
    uint32_t v = platOsVersion();
    if (v & 0x80000000u)
        return 0x1000A;
    if ((v & 0xFF) < 4)
        return 10;
    return 0x2000A;
}
