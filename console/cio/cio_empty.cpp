/* The null driver: harmless operations for every slot a driver leaves out. The
   shared empty and zero bodies carry many names, all at one address. */
#include "console/cio/cio.h"
#include "console/cio/cio_null.h"

/* The bodies ignore their arguments, so names of any argument list may share them
   (the caller removes the arguments). */
#pragma GCC diagnostic ignored "-Wattribute-alias"

#define CIO_ALIAS(target) __attribute__((alias(#target), visibility("default")))

// Sets the reader's open bit in the shared state word and reports success. cioEmptyHit later
// returns that bit, so once the null reader is open it reports input as ready.
int cioEmptyRdInit(void)
{
    cio_vars.state |= CIO_ST_RD_OPEN;
    return 0;
}

// Sets only the writer's open bit and returns 0, so opening the null writer cannot fail.
int cioEmptyWrInit(void)
{
    cio_vars.state |= CIO_ST_WR_OPEN;
    return 0;
}

// Returns the masked open bit itself, not a forced 1. The result is nonzero exactly while a reader
// is open and 0 after a close or reset.
int cioEmptyHit(void) { return (int)(cio_vars.state & CIO_ST_RD_OPEN); }

// Returns -1 for no character, the same end value that _cioRdCh and the test reader give.
int cioEmptyRdCh(void) { return -1; }

// Stores an empty string when a buffer is given and reports 0 characters read. The length argument
// is never read, so a non-null buf must hold at least one byte.
int cioEmptyRdStr(char *buf, int)
{
    if (buf)
        *buf = 0;
    return 0;
}

// Reads through the current reader's RdWrCh slot and gives -1 when that slot is null. The null
// reader's wait is this same function, so it still pulls from whatever RdWrCh the current record
// holds.
int _cioRdCh(void) { return cio_rd_vars.RdWrCh ? cio_rd_vars.RdWrCh() : -1; }
int cioEmptyRdWait(void) CIO_ALIAS(_cioRdCh);

// Returns fixed sizes: together with cioEmptyLY the null writer reports an 80 by 25 screen,
// whatever the real terminal is.
int cioEmptyLX(void) { return 80; }
int cioEmptyLY(void) { return 25; }

// One value serves both as the current color and, through the alias below, as the color of the
// character read back.
int cioEmptyColor(void) { return 7; }
int cioEmptyRdChColor(void) CIO_ALIAS(cioEmptyColor);

// One discarding body serves three writers. Their differing parameter lists do no harm because the
// body reads no argument and the caller removes them.
void cioEmptyWrChXY(int, int, int) {}
void cioEmptyWrStrXY(int, int, const char *) CIO_ALIAS(cioEmptyWrChXY);
void cioEmptyWrReg(const void *, int, int) CIO_ALIAS(cioEmptyWrChXY);

void cioEmptyChgColorXY(int, int, int, int) {}

// Fill and Scroll both take five ints and ignore them, so they share one body.
void cioEmptyFillXY(int, int, int, int, int) {}
void cioEmptyScroll(int, int, int, int, int) CIO_ALIAS(cioEmptyFillXY);

// A null result means no region was copied. The null writer's RegLen of 0 agrees with it.
void *cioEmptyRdReg(void *, int, int, int, int) { return nullptr; }

/* ---- the shared empty body ---- */

void cioEmptyExit(void) {}
void cioEmptyClr(void) CIO_ALIAS(cioEmptyExit);
void cioEmptyClrLn(void) CIO_ALIAS(cioEmptyExit);
void cioEmptyGoXY(int, int) CIO_ALIAS(cioEmptyExit);
void cioEmptySetColor(int) CIO_ALIAS(cioEmptyExit);

// Operations of other modules join the same empty body, so their do-nothing slots need no code of
// their own. cio_null.h declares these names.
void _mouHideCurs(void) CIO_ALIAS(cioEmptyExit);
void _mouShowCurs(void) CIO_ALIAS(cioEmptyExit);
void gcHeapSetExpand(void) CIO_ALIAS(cioEmptyExit);
void gcSetAddrOffs(void) CIO_ALIAS(cioEmptyExit);
void gcSetAutoGc(void) CIO_ALIAS(cioEmptyExit);
void gcaSetAddrOffs(void) CIO_ALIAS(cioEmptyExit);
void gcbNoop(void) CIO_ALIAS(cioEmptyExit);
void gcbSetAddrOffs(void) CIO_ALIAS(cioEmptyExit);
void jovDebConExit(void) CIO_ALIAS(cioEmptyExit);
void jovDebConPrSrcLines(void) CIO_ALIAS(cioEmptyExit);
void jovLibGmExit(void) CIO_ALIAS(cioEmptyExit);
void jovLibKbdExit(void) CIO_ALIAS(cioEmptyExit);
void jovLibMemExit(void) CIO_ALIAS(cioEmptyExit);
void jovScrFlush(void) CIO_ALIAS(cioEmptyExit);
void plcInterrupt(void) CIO_ALIAS(cioEmptyExit);
void portDelay(void) CIO_ALIAS(cioEmptyExit);

/* The memory managers' empty operations (declared with their own arguments in mem.h;
   the body ignores them). */
extern "C" {
// C linkage gives these the plain names that mem.h declares with their own argument lists.
void _memBlkDeGarb(void) CIO_ALIAS(cioEmptyExit);
void _memDummyAddRoots(void) CIO_ALIAS(cioEmptyExit);
void _memDummyAreaFreeAll(void) CIO_ALIAS(cioEmptyExit);
void _memDummyDeGarb(void) CIO_ALIAS(cioEmptyExit);
void _memDummyExit(void) CIO_ALIAS(cioEmptyExit);
void _memFmmDeGarb(void) CIO_ALIAS(cioEmptyExit);
void _memStdDeGarb(void) CIO_ALIAS(cioEmptyExit);
void _memSysDeGarb(void) CIO_ALIAS(cioEmptyExit);
}

/* ---- the shared zero body ---- */

int cioEmptyFlush(void) { return 0; }
// Each name below returns 0 from one body: a zero read, a cursor at 0,0, a zero region length, and
// success for the init and check calls.
int cioEmptyRd(void) CIO_ALIAS(cioEmptyFlush);
int cioEmptyX(void) CIO_ALIAS(cioEmptyFlush);
int cioEmptyY(void) CIO_ALIAS(cioEmptyFlush);
int cioEmptyShowAll(void) CIO_ALIAS(cioEmptyFlush);
int cioEmptyHideCurs(void) CIO_ALIAS(cioEmptyFlush);
int cioEmptyShowCurs(void) CIO_ALIAS(cioEmptyFlush);
int cioEmptySetNormCurs(void) CIO_ALIAS(cioEmptyFlush);
int cioEmptySetFatCurs(void) CIO_ALIAS(cioEmptyFlush);
// RegLen's two arguments are ignored by the argument-less zero body.
int cioEmptyRegLen(int, int) CIO_ALIAS(cioEmptyFlush);

// Other modules' zero-result operations share the body too. cio_null.h declares them.
int _hFlush(void) CIO_ALIAS(cioEmptyFlush);
int dpmiCli(void) CIO_ALIAS(cioEmptyFlush);
int dpmiFreeSel(void) CIO_ALIAS(cioEmptyFlush);
int dpmiGetSelBase(void) CIO_ALIAS(cioEmptyFlush);
int fmIsTty(void) CIO_ALIAS(cioEmptyFlush);
int ioEmptyFlush(void) CIO_ALIAS(cioEmptyFlush);
int jovDebConExec(void) CIO_ALIAS(cioEmptyFlush);
int jovDebConInit(void) CIO_ALIAS(cioEmptyFlush);
int plcNewVar(void) CIO_ALIAS(cioEmptyFlush);
int tioRd(void) CIO_ALIAS(cioEmptyFlush);
int tioRdWait(void) CIO_ALIAS(cioEmptyFlush);
int unzFileIsTty(void) CIO_ALIAS(cioEmptyFlush);
int wayInit(void) CIO_ALIAS(cioEmptyFlush);

extern "C" {
// These are C-linkage names to match mem.h. The test calls _memStdChk with three arguments and
// still gets 0.
int _memBlkChk(void) CIO_ALIAS(cioEmptyFlush);
int _memBlkSetCmd(void) CIO_ALIAS(cioEmptyFlush);
int _memDummyAreaCreate(void) CIO_ALIAS(cioEmptyFlush);
int _memDummyAreaSet(void) CIO_ALIAS(cioEmptyFlush);
int _memDummyChk(void) CIO_ALIAS(cioEmptyFlush);
int _memFmmChk(void) CIO_ALIAS(cioEmptyFlush);
int _memFmmSetCmd(void) CIO_ALIAS(cioEmptyFlush);
int _memStdChk(void) CIO_ALIAS(cioEmptyFlush);
int _memStdSetCmd(void) CIO_ALIAS(cioEmptyFlush);
int _memSysChk(void) CIO_ALIAS(cioEmptyFlush);
int _memSysSetCmd(void) CIO_ALIAS(cioEmptyFlush);
}
