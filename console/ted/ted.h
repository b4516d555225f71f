/* The text buffer editor without a display: texts as gap buffers of line
   pointers, one work line edited in place and written back lazily, stream and
   column blocks, an undelete ring, and loading and saving files with tabs. */
#ifndef TED_H
#define TED_H

#include "runtime/orvex.h"
#include "runtime/f/f.h"

ORVEX_BEGIN_DECLS

/* Settings (one static record, reached through ted_vars.cfg). */
typedef struct tedCfgTy {
    int32_t growStep;           /* line slots added at a time: 2000 */
    int32_t maxLen;             /* longest line: 999 */
    int32_t reserved;           /* 8000, not read by the editor */
    int32_t loadTab;            /* tab width of the expansion on load: 8 */
    int32_t saveTab;            /* tab width of the compression on save: 8 */
    int32_t expandTabs;         /* expand tabs on load: 1 */
    int32_t compressBlanks;     /* compress blanks into tabs on save: 1 */
    int32_t autoIndent;         /* 1 */
    int32_t shiftWidth;         /* block shift: 2 */
    int32_t undelDepth;         /* undelete ring: 20 lines */
} tedCfgTy;

/* A text. Line n is in slot n below the gap, else in slot n + gapEnd - gapBeg. */
typedef struct tedTxtTy {
    char **lines;               /* slots; empty ones hold NULL */
    char *name;                 /* allocated; "NONAME" for a new text */
    int32_t nSlots;
    int32_t gapBeg;
    int32_t gapEnd;
    uint8_t modified;
    uint8_t reserved[3];
} tedTxtTy;

#ifdef __cplusplus
static_assert(sizeof(tedTxtTy) == 24, "tedTxtTy layout");
#endif

/* The editor's state. A stream block runs from (blkCol, blkLn) over blkHeight
   lines; blkEnd is its width when it has one line, else the column just after it
   on its last line. A column block is blkEnd columns wide and blkHeight lines high.
   A stream block with only its end set has blkLn -1, the end column in blkEnd and
   the end line + 1 in blkHeight. */
typedef struct tedVarsTy {
    int32_t blkCol, blkLn, blkEnd, blkHeight;
    int32_t lastCol, lastLn;    /* where a copy or move last placed the block */
    uint8_t blkShown;
    uint8_t colMode;            /* the block is a column block */
    uint8_t reset;
    uint8_t redraw;
    char **ring;                /* undelete ring */
    int32_t ringIdx;
    int32_t ringSize;
    char *wStr;                 /* work line: maxLen + 1 bytes */
    tedTxtTy *wTxt;             /* the text and line it holds; wLn -1 none */
    int32_t wLn;
    uint8_t wDirty;
    uint8_t reserved[3];
    tedTxtTy *blkTxt;           /* the text that holds the block */
    char *lnBuf;                /* file line buffer */
    char *rdTarget;
    int32_t wrBufSize;
    fStrmTy f;
    int32_t loadSt;             /* 0, or -65 when a loaded line was cut */
    int32_t inited;
    int32_t lastErr;
    tedCfgTy *cfg;
} tedVarsTy;

extern tedCfgTy ted_cfg;
extern tedVarsTy ted_vars;

/* Conversion commands of tedCvtStr. */
enum {
    TED_CVT_CAP = 0x43B4, TED_CVT_UP = 0x43B5, TED_CVT_LOW = 0x43B6,
    TED_CVT_DOS = 0x43FA, TED_CVT_WIN = 0x43FB
};

/* Set-up. */
int _tedInit(void);                                     /* 0 or -2; once */
void tedExit(void);
int tedOpen(tedTxtTy *t);                               /* 0 or an error */
tedTxtTy *tedCreate(void);                              /* NULL on failure */
void tedTblFreeTxt(tedTxtTy *t);                        /* empties the text */
void tedTblClr(tedTxtTy *t);                            /* frees lines and buffer */
void tedTblClose(tedTxtTy *t);                          /* also the name and the record */
int tedTblCopy(tedTxtTy *dst, tedTxtTy *src, const char *name);

/* Lines. */
int tedTxtNStrs(const tedTxtTy *t);
int tedTxtInd(const tedTxtTy *t, int n);
int tedTxtReAlloc(tedTxtTy *t);                         /* 0, -3 or -2 */
void tedSetStr(tedTxtTy *t, int n);                     /* gap to line n */
int _tedAppend(tedTxtTy *t, char *line);
int tedAddStr(tedTxtTy *t, const char *s);
int _tedInsStr(tedTxtTy *t, int n, char *line);
int tedInsStr(tedTxtTy *t, int n, const char *s);
int _tedDelStr(tedTxtTy *t, int n, int toRing);         /* 1, or 0 without line n */
int tedUnDelStr(tedTxtTy *t, int n);                    /* 1, 0 or an error */
const char *tedStr(tedTxtTy *t, int n);
const char *_tedStr(const tedTxtTy *t, int n);

/* The work line. */
int _tedSetWStr(tedTxtTy *t, int n);
int tedFlushStr(void);
void _tedClrWStr(void);
int tedRstStr(tedTxtTy *t, int n);
int tedInsCh(tedTxtTy *t, int col, int ln, int ch, int insert);
int tedDelCh(tedTxtTy *t, int col, int ln, int n);     /* 1 done, 0 refused, or an error */
int tedDelLn(tedTxtTy *t, int col, int ln);
int tedInsTab(tedTxtTy *t, int col, int ln, int n);
int tedSplitStr(tedTxtTy *t, int col, int ln);
int tedMergeNextStr(tedTxtTy *t, int col, int ln);
int tedMergePrevStr(tedTxtTy *t, int ln);
intptr_t tedCvtStr(char *s, int end, int cmd);

/* Blocks. */
void tedLBlkBeg(tedTxtTy *t, int col, int ln);
void tedLBlkEnd(tedTxtTy *t, int col, int ln);
void tedClrBlk(void);
void _tedSetBlkVisible(void);
int tedYInLBlk(const tedTxtTy *t, int ln);
int tedInLBlk(const tedTxtTy *t, int col, int ln);
int tedYInCBlk(const tedTxtTy *t, int ln);
int tedInCBlk(const tedTxtTy *t, int col, int ln);
/* Keeping the block on its text across edits: n characters or lines inserted or
   removed at a place; a merge joins line ln + 1 onto line ln at col (split 0) or
   splits line ln at col (split 1). */
void tedLBlkInsCh(const tedTxtTy *t, int col, int ln, int n);
void tedLBlkDelCh(const tedTxtTy *t, int col, int ln, int n);
void tedLBlkInsStr(const tedTxtTy *t, int ln, int n);
void tedLBlkDelStr(const tedTxtTy *t, int ln, int n);
void tedLBlkMergeStr(const tedTxtTy *t, int col, int ln, int split);
void tedCBlkInsStr(const tedTxtTy *t, int ln, int n);
void tedCBlkDelStr(const tedTxtTy *t, int ln, int n);
void tedCBlkMergeStr(const tedTxtTy *t, int col, int ln, int split);
int tedCopyBlk(tedTxtTy *t, int col, int ln);
int tedMoveBlk(tedTxtTy *t, int col, int ln, int *deleted, int *inserted);
int tedDelBlk(void);
int tedBlkLft(void);                                    /* lines shifted */
int tedBlkRt(void);

/* The block's text aside: n lines, each an int32 length followed by the
   characters and a NUL. */
typedef struct tedTmpTy {
    int32_t n;
    char *ln[1];
} tedTmpTy;
tedTmpTy *_tedCopyCTmp(void);
tedTmpTy *_tedCopyLTmp(void);
int _tedCopyCBlk(tedTxtTy *t, int col, int ln, const tedTmpTy *tmp);
int _tedCopyLBlk(tedTxtTy *t, int col, int ln, const tedTmpTy *tmp);
int _tedDelCBlk(void);
int _tedDelLBlk(void);
void _tedFreeTmp(tedTmpTy *tmp);

/* Files. */
int tedRdFileOpen(const char *name);                    /* 0, -17 or -2 */
int _tedLoadStr(void);                                  /* length, or < 0 at the end */
void tedRdFileClose(void);
int tedLoad(tedTxtTy *t, const char *name);             /* 0, -17 or -2 */
int tedWrFileCreate(const char *name);                  /* 0, -18 or -2 */
int tedWrFileClose(void);                               /* 0 or -20 */
int _tedSaveStr(const char *s, int len);                /* 0, -2 or -20 */
int tedSave(tedTxtTy *t, const char *name);

ORVEX_END_DECLS

#endif
