/* Loading modules by name. Names may use "\\" as the separator. */
#ifndef PLAT_DL_H
#define PLAT_DL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Loads a module; its handle, or NULL (platDlError tells why). */
void *platDlOpen(const char *name);
/* Unloads a module loaded by platDlOpen; 0, or -1. */
int platDlClose(void *handle);
/* Address of a symbol of the module, or NULL. */
void *platDlSym(void *handle, const char *symbol);
/* The address at which a loaded module lies, or NULL. */
void *platDlBase(void *handle);
/* The address at which the module holding addr (the program or a library) lies, or NULL. */
void *platDlBaseOf(const void *addr);
/* Text of the last failure, or NULL. */
const char *platDlError(void);

#ifdef __cplusplus
}
#endif

#endif
