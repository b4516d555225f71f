/* Token cache: the state of the cache being written. */
#include "jov/compiler/compiler_internal.h"

extern "C" {
jovJvxWrTy jov_jvx_wr;
}
