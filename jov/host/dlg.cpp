/* Dialog mode: the dialog-mode word. */
#include "jov/host/host_internal.h"

extern "C" {
int32_t jov_dlg_mode;
}

int jovSetDlgMode(int mode)
{
    int old = jov_dlg_mode;
    jov_dlg_mode = mode;
    return old;
}
