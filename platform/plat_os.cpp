/*
 * Keeps the reported version in one variable that starts at the default and that platOsSetVersion
 * swaps out.
 */
#include "platform/plat_os.h"

static uint32_t os_version = PLAT_OS_DEFAULT_VERSION;

uint32_t platOsVersion(void) { return os_version; }

uint32_t platOsSetVersion(uint32_t version)
{
    uint32_t old = os_version;
    os_version = version;
    return old;
}
