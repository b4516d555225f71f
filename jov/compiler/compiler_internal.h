/* State that the compiler's files share. */
#ifndef JOV_COMPILER_INTERNAL_H
#define JOV_COMPILER_INTERNAL_H

#include "jov/jov_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The token cache being written: its handle (0 or less: none) and its file name, a
   block of the current memory manager. The error exit deletes a half-written one. */
typedef struct jovJvxWrTy {
    intptr_t handle;
    char *name;
} jovJvxWrTy;
extern jovJvxWrTy jov_jvx_wr;

#ifdef __cplusplus
}
#endif

#endif
