/* Engine routines shared by the engine's own C and assembly files. */
#ifndef FTH_INTERNAL_H
#define FTH_INTERNAL_H

#include "jov/jov_internal.h"
#include "jov/fth/fth.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Engine start: the engine's part of the script system's start (state record from
   the start record, search-order snapshot, first code area, x87 precision). */
int fthStart(const jovCfg *cfg);
void fthResetState(void);
void fthUnwound(void);                          /* C frames below the stack pointer were dropped */
void fthOuter(void);
void fthStackCheck(void);
void fthFaultInit(void);                        /* machine-stack overflows raise -254, divide faults -71 */
void fthFaultRaise(uint32_t esp, int code) __attribute__((noreturn));
void fthVocFront(fthVocTy *voc);
fthDicEntry *fthFindName(const uint32_t *name, int *flag);
uint32_t *fthWordRd(uint32_t delim, uint32_t preset);   /* blank-delimited word reader */
uint32_t *fthScanTok(uint32_t delim, uint32_t preset);  /* the scanner */
uint32_t fthUnknown(uint32_t *token);
int fthToNumber(const uint32_t *token, int32_t *value);
int fthNameEqStr(const uint32_t *name, const char *text);  /* -1 equal, 0 not */
int fthStrEq(const char *a, const char *b);
void fthVocabulary(void);
void fthDynCallC(void);
void jovTypedFetch(void);
void jovTypedFetchPair(void);
void jovTypedStore(void);
void fthLocComp(uint32_t routine, uint32_t unused);    /* compiles an update of the local named next */

extern uint32_t fth_leave, fth_mark;
extern uint32_t fth_scan_end;                   /* character that ended the last token */

/* Task support in C. */
void fthImgRestored(uint32_t *base, uint32_t len, int32_t delta);

/* Engine routines (register convention of the engine, not callable from C). */
void fthFncExit(void);
void fthFrameEnter0(void);
void fthFrameEnter(void);
void fthConstRt(void);
void fthVarRt(void);
void fthTypeRt(void);
void fthVocRt(void);
void fthForwRt(void);
void fthCWordRt(void);
void fth_w_Execute(void);
void fthTskEnd(void);
void fthBlkEnter(void);
void fthBlkExit(void);
void fthBlkExitTo(void);
void fthBlkDropAll(void);
void fthTry(void);
void fthTryEnd(void);
void fthFrameRelease(void);
void fthCCallVoid(void);
void fthCCallInt(void);
void fthCCallLong(void);
void fthCCallFlt(void);
void fthCCallDbl(void);
void fthLocRt(void);                            /* EAX index: pushes the local */
void fthLoc2Rt(void);                           /* inline index: pushes the two-cell local */
void fthLocAdrRt(void);                         /* EAX index: pushes the local's address */

#ifdef __cplusplus
}
#endif

#endif
