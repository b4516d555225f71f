/*
 * Wraps the dynamic loader so that Windows-style backslash paths load, and reports the load base
 * of a library, found by handle or by an address inside it.
 */
#include "platform/plat_dl.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <string.h>

void *platDlOpen(const char *name)
{
    char host[PATH_MAX];
    if (!name || strlen(name) >= sizeof host)
        return NULL;
    // Copies the name including its terminator, turning each backslash into a slash.
    for (size_t i = 0; i <= strlen(name); i++)
        host[i] = name[i] == '\\' ? '/' : name[i];
    return dlopen(host, RTLD_NOW | RTLD_LOCAL);
}

int platDlClose(void *handle)
{
    return handle && dlclose(handle) == 0 ? 0 : -1;
}

void *platDlSym(void *handle, const char *symbol)
{
    return handle && symbol ? dlsym(handle, symbol) : NULL;
}

void *platDlBase(void *handle)
{
    struct link_map *lm = NULL;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &lm) != 0 || !lm)
        return NULL;
    // l_addr is the offset the loader applied to the library's link-time addresses.
    return (void *)lm->l_addr;
}

void *platDlBaseOf(const void *addr)
{
    Dl_info info;
    if (!dladdr(addr, &info))
        return NULL;
    return info.dli_fbase;
}

const char *platDlError(void)
{
    return dlerror();
}
