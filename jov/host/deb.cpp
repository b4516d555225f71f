/* The debugger console: the library's default record, showing it once, and the key wait
   of messages and the error exit. */
#include "jov/host/host_internal.h"
#include "console/cio/cio.h"

static int zero(void) { return 0; }
static void nothing(void) {}

extern "C" {
// The default record uses jovDebConShow as its Show hook; jovDebConShow reads the color from this
// record even when another record is installed.
jovDebConTy jov_deb_con = { zero, nothing, zero, jovDebConShow, nullptr, nothing, nullptr, nullptr, 0x70 };
int32_t jov_deb_shown;
}

int jovDebShow(void)
{
    // A failed Show leaves jov_deb_shown at 0, so the next call tries again and returns the same
    // error.
    if (jov_deb_shown)
        return 1;
    if (!fth_glob.debCon)
        fth_glob.debCon = &jov_deb_con;
    jovDebConTy *d = (jovDebConTy *)fth_glob.debCon;
    if (d->Show) {
        if (int rc = d->Show())
            return rc;
    }
    jov_deb_shown = 1;
    return 0;
}

int jovDebConShow(void)
{
    const cioRdTy *rd = (const cioRdTy *)fth_glob.conRd;
    const cioWrTy *wr = (const cioWrTy *)fth_glob.conWr;
    if (rd)
        cioRdInit(rd);
    // Without a writer the result is 0 when a reader was set up and -1 when neither exists.
    if (!wr)
        return rd ? 0 : -1;
    cioWrInit(wr);
    cio_wr_vars.SetColor((int)jov_deb_con.color);
    cio_wr_vars.Clr();
    return 0;
}

int jovWaitAnyKey(void)
{
    cio_wr_vars.Pr("Press any key ...\n");
    cio_wr_vars.Flush();
    const jovDebConTy *d = (const jovDebConTy *)fth_glob.debCon;
    if (d && d->KeyWait)
        return d->KeyWait();
    return cio_rd_vars.RdWait();
}
