/* The compiler's switches, with the defaults the script system starts with. */
#include "jov/jov_internal.h"

extern "C" {
jovPragmaTy jov_pragma = {
    1, 0, 0, 0, 0, 0, 1, 0, 0, 0,   /* darr_incr .. can_redef: darr_incr 1, chk_ret 1 */
    1, 1, 0, 0, 0, 0, 0, 0, 0, 1,   /* jvx_in, jvx_out on; lang C */
};
}
