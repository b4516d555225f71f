/* The current console drivers, their opening and closing, the ready stream,
   descriptor and console-input drivers, and reading numbers through the reader. */
#include "console/cio/cio.h"

#include "console/kbd/kbd.h"
#include "console/scr/scr.h"
#include "platform/plat_con.h"
#include "runtime/f/f.h"
#include "runtime/io/h.h"
#include "runtime/str/num.h"

#include <stdio.h>
#include <string.h>

/* The C runtime's standard streams as link-time addresses, so that the static
   records hold them from load on. */
extern "C" FILE _IO_2_1_stdin_, _IO_2_1_stdout_;

namespace {

// These wrappers turn the platform console calls into plain int(void) functions for the reader
// record's slots.
int conioGetche(void) { return platConGetche(); }
int conioGetch(void) { return platConGetch(); }
int conioKbhit(void) { return platConKbhit(); }

} // namespace

#define CIO_RD_NULL_AFTER_INIT                                                         \
    cioEmptyRdCh, cioEmptyRdCh, cioEmptyHit, cioEmptyRd, cioEmptyRdWait, cioEmptyRdStr, \
        cioEmptyExit

/* Write slots 3-33 of a driver that has none of its own. */
#define CIO_WR_NULL_FROM_X                                                                 \
    cioEmptyX, cioEmptyY, cioEmptyLX, cioEmptyLY, cioEmptyGoXY, cioEmptyClr, cioEmptyClrLn,   \
        cioEmptyShowAll, cioEmptyExit, cioEmptyWrChXY, cioEmptyWrStrXY, cioEmptyColor,        \
        cioEmptySetColor, (void (*)(int))cioEmptySetColor, (void (*)(int))cioEmptySetColor,   \
        cioEmptyChgColorXY, cioEmptyRdChColor, cioEmptyHideCurs, cioEmptyShowCurs,            \
        cioEmptySetNormCurs, cioEmptySetFatCurs, cioEmptyRegLen, cioEmptyRdReg, cioEmptyWrReg, \
        cioEmptyFillXY, cioEmptyScroll

// The console reader supplies its own RdWrCh, RdCh and Hit, as its caps say; its other slots are
// the null driver's.
cioRdTy cio_conio_rd = {
    CIO_RD_CAP_RDWRCH | CIO_RD_CAP_RDCH | CIO_RD_CAP_HIT, CIO_HANDLE_CON_IN,
    cioEmptyRdInit, conioGetche, conioGetch, conioKbhit, cioEmptyRd, cioEmptyRdWait,
    cioEmptyRdStr, cioEmptyExit,
};

// At load the handle is the link-time address of the C stdin record; cioRdInit replaces it with
// stdin when this record is opened.
cioRdTy cio_fio_rd = {
    CIO_RD_CAP_RDWRCH | CIO_RD_CAP_RDSTR, (intptr_t)&_IO_2_1_stdin_,
    cioEmptyRdInit, _fStdRdWrCh, cioEmptyRdCh, cioEmptyHit, cioEmptyRd, cioEmptyRdWait,
    _fStdRdStr, cioEmptyExit,
};

cioRdTy cio_hio_rd = {
    CIO_RD_CAP_RDWRCH, 0,
    cioEmptyRdInit, _hStdRdWrCh, cioEmptyRdCh, cioEmptyHit, cioEmptyRd, cioEmptyRdWait,
    cioEmptyRdStr, cioEmptyExit,
};

// Pr and PrA here are the C printf and vprintf, unlike cio_wr_vars, which prints through fStdPr
// and fStdPrA.
cioWrTy cio_fio_wr = {
    CIO_WR_CAP_WRCH | CIO_WR_CAP_WRSTR | CIO_WR_CAP_PR | CIO_WR_CAP_PRA | CIO_WR_CAP_FLUSH,
    (intptr_t)&_IO_2_1_stdout_,
    cioEmptyWrInit, _fStdWrCh, _fStdWrStr, printf, vprintf, _fStdFlush,
    CIO_WR_NULL_FROM_X,
};

// This writer has no flush bit, so its Flush is the null driver's.
cioWrTy cio_hio_wr = {
    CIO_WR_CAP_WRCH | CIO_WR_CAP_WRSTR | CIO_WR_CAP_PR | CIO_WR_CAP_PRA, 1,
    cioEmptyWrInit, _hStdWrCh, _hStdWrStr, _hStdPr, _hStdPrA, cioEmptyFlush,
    CIO_WR_NULL_FROM_X,
};

cioVarsTy cio_vars;

// The current reader at load has the same contents as cio_hio_rd, so reading works before any
// cioRdInit.
cioRdTy cio_rd_vars = {
    CIO_RD_CAP_RDWRCH, 0,
    cioEmptyRdInit, _hStdRdWrCh, cioEmptyRdCh, cioEmptyHit, cioEmptyRd, cioEmptyRdWait,
    cioEmptyRdStr, cioEmptyExit,
};

/* The stream writer, printing in the library's own format language. */
cioWrTy cio_wr_vars = {
    CIO_WR_CAP_WRCH | CIO_WR_CAP_WRSTR | CIO_WR_CAP_PR | CIO_WR_CAP_PRA | CIO_WR_CAP_FLUSH,
    (intptr_t)&_IO_2_1_stdout_,
    cioEmptyWrInit, _fStdWrCh, _fStdWrStr, fStdPr, fStdPrA, _fStdFlush,
    CIO_WR_NULL_FROM_X,
};

// An open reader returns 0 at once and is never replaced. A non-null rd is copied into cio_rd_vars
// and remembered; a null rd reuses the remembered pointer, and the current copy is left as it is.
int cioRdInit(const cioRdTy *rd)
{
    if (cio_vars.state & CIO_ST_RD_OPEN)
        return 0;
    if (rd) {
        cio_rd_vars = *rd;
        cio_vars.rd = rd;
    } else {
        rd = cio_vars.rd;
    }
    // This is a pointer test, so only the ready record itself refreshes the handle, in both that
    // record and the current copy.
    if (rd == &cio_fio_rd)
        cio_fio_rd.handle = cio_rd_vars.handle = (intptr_t)stdin;
    // A null Init counts as success. On failure the open bit stays clear, but cio_rd_vars already
    // holds the new record.
    int r = cio_rd_vars.Init ? cio_rd_vars.Init() : 0;
    if (r != 0)
        return r;
    cio_vars.state |= CIO_ST_RD_OPEN;
    return 0;
}

int cioWrInit(const cioWrTy *wr)
{
    if (cio_vars.state & CIO_ST_WR_OPEN)
        return 0;
    if (wr) {
        cio_wr_vars = *wr;
        cio_vars.wr = wr;
    } else {
        wr = cio_vars.wr;
    }
    // As in cioRdInit, only the ready stdout record gets its handle refreshed.
    if (wr == &cio_fio_wr)
        cio_fio_wr.handle = cio_wr_vars.handle = (intptr_t)stdout;
    int r = cio_wr_vars.Init ? cio_wr_vars.Init() : 0;
    if (r != 0)
        return r;
    cio_vars.state |= CIO_ST_WR_OPEN;
    return 0;
}

int cioInit(const cioRdTy *rd, const cioWrTy *wr)
{
    int r = cioRdInit(rd);
    // The writer is opened only when the reader opened; if the writer then fails, the reader stays
    // open.
    return r != 0 ? r : cioWrInit(wr);
}

void cioRdExit(void)
{
    if (!(cio_vars.state & CIO_ST_RD_OPEN))
        return;
    // The open bit is cleared only after the driver's Exit runs, so cioRdInit(NULL) can reopen the
    // same record.
    if (cio_rd_vars.Exit)
        cio_rd_vars.Exit();
    cio_vars.state &= ~(uint32_t)CIO_ST_RD_OPEN;
}

void cioWrExit(void)
{
    if (!(cio_vars.state & CIO_ST_WR_OPEN))
        return;
    if (cio_wr_vars.Exit)
        cio_wr_vars.Exit();
    cio_vars.state &= ~(uint32_t)CIO_ST_WR_OPEN;
}

void cioStdInit(void)
{
    // Once any writer is open, nothing here changes it: no console, colour or clearing.
    if (cio_vars.state & CIO_ST_WR_OPEN)
        return;
    cioInit(&cio_kbd_rd, &cio_scr_wr);
    // SetColor, Clr and Flush go through whichever writer is current after cioInit.
    cio_wr_vars.SetColor(0x70);
    cio_wr_vars.Clr();
    cio_wr_vars.Flush();
}

void cioWrTxtXY(int x, int y, const char **lines)
{
    // A null array writes no rows, but Flush still runs.
    for (int i = 0; lines && lines[i]; i++)
        cio_wr_vars.WrStrXY(x, y + i, lines[i]);
    cio_wr_vars.Flush();
}

/* ---- numbers ---- */

namespace {

// The reader callback ignores its context and takes one character from the current reader.
int rdGet(void *) { return _cioRdCh(); }

uint32_t rdNum(int radix, int *status)
{
    // No source string is given, so every character comes from rdGet. status carries flags in,
    // such as NUM_FL_SIGN to allow a sign, and the parser's flags out.
    return _strToBin32(nullptr, rdGet, nullptr, radix, status);
}

} // namespace

int32_t cioRdInt32(void)
{
    int st = NUM_FL_SIGN;
    // The 32-bit result of the parse is reinterpreted as signed.
    return (int32_t)rdNum(10, &st);
}

uint32_t cioRdWo32(int radix)
{
    int st = 0;
    return rdNum(radix, &st);
}

int32_t cioRdInt32Fl(int *status)
{
    // status is optional; when it is given, it receives the parser's flags after the read.
    int st = NUM_FL_SIGN;
    int32_t v = (int32_t)rdNum(10, &st);
    if (status)
        *status = st;
    return v;
}

uint32_t cioRdWo32Fl(int radix, int *status)
{
    int st = 0;
    uint32_t v = rdNum(radix, &st);
    if (status)
        *status = st;
    return v;
}
