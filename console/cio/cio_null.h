/* Operations of other modules that do nothing: each is the console null driver's
   empty body (no result) or zero body (result 0) under another name, one address
   for all. The memory managers' names of this kind are declared in mem.h. */
#ifndef CIO_NULL_H
#define CIO_NULL_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* The empty body. */
void _mouHideCurs(void);
void _mouShowCurs(void);
void gcHeapSetExpand(void);
void gcSetAddrOffs(void);
void gcSetAutoGc(void);
void gcaSetAddrOffs(void);
void gcbNoop(void);
void gcbSetAddrOffs(void);
void jovDebConExit(void);
void jovDebConPrSrcLines(void);
void jovLibGmExit(void);
void jovLibKbdExit(void);
void jovLibMemExit(void);
void jovScrFlush(void);
void plcInterrupt(void);
void portDelay(void);

/* The zero body. */
int _hFlush(void);
int dpmiCli(void);
int dpmiFreeSel(void);
int dpmiGetSelBase(void);
int fmIsTty(void);
int ioEmptyFlush(void);
int jovDebConExec(void);
int jovDebConInit(void);
int plcNewVar(void);
int tioRd(void);
int tioRdWait(void);
int unzFileIsTty(void);
int wayInit(void);

ORVEX_END_DECLS

#endif
