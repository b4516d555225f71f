/* Message tables: chained nodes of rows that turn a code into a text, searched
   by language with English as the fallback, and the library's shipped tables. */
#ifndef MSG_H
#define MSG_H

#include "runtime/exc/exc.h"

ORVEX_BEGIN_DECLS

/* Language word bits. */
enum {
    MSG_LNG_ALL = 2,            /* wanted language matching every node */
    MSG_LNG_ENG = 3,
    MSG_LNG_RUS = 5,
    MSG_LNG_FALLBACK = 0x800,   /* the node serves in the second pass */
    MSG_LNG_866 = 0x1000,       /* texts in code page 866 */
    MSG_LNG_1251 = 0x2000,      /* texts in code page 1251 (both: either page) */
    MSG_LNG_TO866 = 0x4000,     /* conversion 1251 to 866 asked for */
    MSG_LNG_TO1251 = 0x8000     /* conversion 866 to 1251 asked for */
};

/* Node flags. */
enum {
    MSG_TBL_REGISTERED = 0x100,
    MSG_TBL_STR_ROWS = 0x400,   /* rows are msgStrRowTy */
    MSG_TBL_ALLOC = 0x800       /* allocated by the library; msgDelTbl frees it */
};

/* Row flags beside the severity nibble. */
enum { MSG_NEED_FNAME = 0x10, MSG_NEED_DISK = 0x20 };

#ifdef __cplusplus
static_assert(sizeof(msgTblTy) == 20 && sizeof(msgRowTy) == 16 && sizeof(msgStrRowTy) == 8, "message records");
#endif

extern msgTblTy msg_std_eng_tbl, msg_std_rus_dos_tbl;
extern msgTblTy msg_io_eng_tbl, msg_io_rus_dos_tbl;
extern msgTblTy msg_ddx_eng_tbl, msg_ddx_rus_dos_tbl;
extern msgTblTy *msg_std_tbl_p, *msg_std_io_tbl_p, *msg_std_ddx_tbl_p;

/* The text of code: NULL when a table hook suppressed it, (char *)-2 when a hook
   asks to skip printing and jumping, the shared empty string when no table knows
   the code. buffer NULL: the shared string buffer or the row's own text; chain
   NULL: the chain of exc_vars; need bits 0x10 file name, 0x20 disk available. */
char *msgStr(char *buffer, msgTblTy *chain, int code, int needBits, uint8_t *severity);

void msgInsTbl(msgTblTy *after, msgTblTy *node);
void msgAppendTbl(msgTblTy **head, msgTblTy *node);
msgTblTy *msgInsMsgs(msgTblTy *after, msgRowTy *rows);
msgTblTy *msgAppendMsgs(msgTblTy **head, msgRowTy *rows);
msgTblTy *msgInsStrMsgs(msgTblTy *after, msgStrRowTy *rows);
msgTblTy *msgAppendStrMsgs(msgTblTy **head, msgStrRowTy *rows);
void msgDelTbl(msgTblTy **head, msgTblTy *node);
msgHookTy msgFncSet(msgTblTy *node, msgHookTy hook);

char *msgGetFName(void);
int msgGetDiskCh(void);

ORVEX_END_DECLS

#endif
