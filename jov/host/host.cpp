/* State words of the host interface: the top-level flag and the text buffer. */
#include "jov/host/host_internal.h"
#include "jov/compiler/diag.h"
#include "runtime/mem/mem.h"

extern "C" {
int32_t jov_top_level;
jovTxtBufTy jov_txt_buf;
}

char *jovTxtBufReset(void)
{
    jovTxtBufTy &b = jov_txt_buf;
    if (!b.start) {
        b.start = (char *)mem_vars.Alloc(JOV_TXT_BUF_LEN);
        if (!b.start)
            jovFatal(JOV_E_NO_MEM);
        b.end = b.start + JOV_TXT_BUF_LEN;
        b.mark = b.start;
    }
    b.pos = b.start;
    *b.pos = 0;
    return b.start;
}

void jovTxtBufFree(void)
{
    if (jov_txt_buf.start)
        mem_vars.Free(jov_txt_buf.start);
    jov_txt_buf = jovTxtBufTy{};
}
