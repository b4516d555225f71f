/* The kind of system the program runs on. */
#ifndef INFO_H
#define INFO_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* 0x1000A for the Windows 95 family, 10 for NT 3, 0x2000A for NT 4 and later
   (from the version the platform reports). */
uint32_t infoOsType(void);

ORVEX_END_DECLS

#endif
