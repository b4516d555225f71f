/* Command tables: key codes and mouse events turned into the commands of the
   text-mode interface. Owners register tables of four kinds (single keys, two-key
   sequences, mouse regions, hot functions); a decode finds the command bound to a
   code and asks for a focus change (CMD_FOCUS) when it belongs to an owner other
   than the active one. Rows are 32-bit words. */
#ifndef CMD_H
#define CMD_H

#include "console/scr/reg.h"
#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* A registered table. */
typedef struct cmdNodeTy {
    struct cmdNodeTy *next;
    void *owner;                /* may be NULL; skipped while its flag word (byte 8) has CMD_OWNER_SKIP */
    uint32_t flags;             /* CMD_NODE_DISABLED */
    uint32_t spare;
    void (*mapper)(reg16Ty *out, const reg16Ty *reg);  /* mouse tables: a row's region to cells */
    intptr_t *rows;
} cmdNodeTy;

/* Row formats (values 32-bit, each table ended by -1 in the first word of a row):
   single keys  {command, key, key, ..., 0}
   two keys     {prefix key, single-key sub-table}
   mouse        {command, event (0x42xx or CMD_ANY), reg16Ty *region}
   hot          {key or command, void (*fn)(void), flags (CMD_NODE_DISABLED)} */
enum { CMD_END = -1 };

enum {
    CMD_ANY = 0x4301,           /* matches any key */
    CMD_MOU_SELF = 0x436a,      /* a wildcard mouse row of this command skips the target owner */
    CMD_FOCUS = 0x436c          /* focus change: make the pending owner active */
};
enum { CMD_NODE_DISABLED = 0x4, CMD_OWNER_SKIP = 0x4 };
/* cmd_glob flags */
enum { CMD_FL_FOCUS_REQ = 0x08, CMD_FL_MOU_NO_SNG = 0x10, CMD_FL_NO_HOT = 0x20 };
/* cmdHotFncFind flags */
enum { CMD_HOT_ENABLED_NODES = 0x01, CMD_HOT_ENABLED_ROWS = 0x10 };

typedef struct cmdGlobTy {
    cmdNodeTy *sng, *dbl, *mou, *hot;   /* list heads */
    void *active;                       /* the active owner (set by the interface) */
    void *target;                       /* owner of the table that matched (the interface clears it) */
    void *pending;                      /* an owner that asked for the focus */
    void (*beforeKey2)(int prefix);     /* around the second key of a sequence; may be NULL */
    void (*afterKey2)(int prefix);
    uint32_t spare;
    int32_t cmd;                        /* result command */
    int32_t key;                        /* the code being decoded */
    int32_t focusCode;                  /* the code that caused the last focus change */
    int32_t pushed;                     /* returned once by the next cmdRd / cmdRdWait */
    intptr_t *mouRow;                   /* the mouse row that matched last */
    uint8_t spare2;
    uint8_t flags;                      /* CMD_FL_* */
    uint8_t mouEv;                      /* event bits of the last mouse event */
    uint8_t pad;
    int32_t mouX, mouY, mouDx, mouDy;   /* published by the mouse driver */
} cmdGlobTy;

extern cmdGlobTy cmd_glob;

/* Lists (list: the address of a head). */
cmdNodeTy *cmdTblIns(cmdNodeTy **list, void *owner, intptr_t *rows);  /* NULL rows: an empty node in no list */
void cmdTblDel(cmdNodeTy **list, void *owner, intptr_t *rows);        /* NULL rows: every node of owner */
cmdNodeTy *cmdTblFind(cmdNodeTy *first, void *owner, intptr_t *rows);
void cmdTblDisable(cmdNodeTy *first, void *owner);
void cmdTblEnable(cmdNodeTy *first, void *owner);

cmdNodeTy *cmdTblSngIns(void *owner, intptr_t *rows);
void cmdTblSngDel(void *owner, intptr_t *rows);
cmdNodeTy *cmdTblDblIns(void *owner, intptr_t *rows);
void cmdTblDblDel(void *owner, intptr_t *rows);
cmdNodeTy *cmdTblMouIns(void *owner, intptr_t *rows);
void cmdTblMouDel(void *owner, intptr_t *rows);
cmdNodeTy *cmdTblHotIns(void *owner, intptr_t *rows);
void cmdTblHotDel(void *owner, intptr_t *rows);
void cmdSngDisable(void *owner);
void cmdSngEnable(void *owner);
void cmdDblDisable(void *owner);
void cmdDblEnable(void *owner);

/* Tables made here: keys after the first while they are positive. */
cmdNodeTy *cmdSngIns(void *owner, int command, int key, ...);
void cmdSngDel(void *owner, intptr_t *rows);
cmdNodeTy *cmdMouIns(void *owner, int command, int event, reg16Ty *region);
void cmdMouDel(void *owner, intptr_t *rows);
void cmdMouSetReg(void *owner, reg16Ty *region);

/* Decoding. */
int cmdDecode(int code);
int cmdDblDecode(int key);
void *cmdHotFncFind(int code, int flags);
int cmdHotFncCall(int code);
int cmdRd(void);
int cmdRdWait(void);
const char *cmdToStr(int code);

ORVEX_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(intptr_t) == 4, "rows are 32-bit words");
static_assert(sizeof(cmdNodeTy) == 24, "a node is six words");
static_assert(offsetof(cmdGlobTy, cmd) == 40 && offsetof(cmdGlobTy, mouRow) == 56 &&
                  offsetof(cmdGlobTy, flags) == 61 && offsetof(cmdGlobTy, mouX) == 64 &&
                  sizeof(cmdGlobTy) == 80,
              "cmd_glob fields in order");
#endif

#endif
