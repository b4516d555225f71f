/* The host system's version in the original system's form: low byte major
   version, next byte minor, bits 16-30 the build, bit 31 set for the older
   consumer family. The value is a setting of this layer. */
#ifndef PLAT_OS_H
#define PLAT_OS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Version word reported by default: 5.1, build 2600, of the NT family. */
enum { PLAT_OS_DEFAULT_VERSION = 0x0A280105 };

uint32_t platOsVersion(void);

/* Sets the reported version word; returns the previous one. */
uint32_t platOsSetVersion(uint32_t version);

#ifdef __cplusplus
}
#endif

#endif
