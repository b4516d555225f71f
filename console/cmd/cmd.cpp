/* Command tables: the lists of registered tables, the tables made here, decoding
   of keys, key sequences and mouse regions, hot functions and key names. */
#include "console/cmd/cmd.h"

#include "console/cio/cio.h"
#include "console/kbd/kbd.h"
#include "console/mou/mou.h"
#include "runtime/mem/mem.h"
#include "runtime/str/str.h"

#include <string.h>

// Shared decoding state: the four table lists, the last key and command, the active, target and
// pending owners, and the mouse position.
cmdGlobTy cmd_glob;

namespace {

// Returned for a null table so that callers get a non-null node without an allocation. It is never
// linked into a list.
cmdNodeTy cmd_empty_node;

bool ownerSkipped(const void *owner)
{
    // The skip flag sits in the word 8 bytes into the owner. A null owner is never skipped.
    return owner && (*(const uint32_t *)((const char *)owner + 8) & CMD_OWNER_SKIP);
}

bool nodeLive(const cmdNodeTy *n) { return !(n->flags & CMD_NODE_DISABLED) && !ownerSkipped(n->owner); }

// An ownerless node matches every owner.
bool ownerMatches(const cmdNodeTy *n, const void *owner) { return !n->owner || n->owner == owner; }

// The target owner is noted when still unset and the owner is not the active one.
void noteTarget(void *owner)
{
    if (!cmd_glob.target && owner != cmd_glob.active)
        cmd_glob.target = owner;
}

// A match of an owner other than the active (and target) one asks for the focus.
bool focusChange(void *owner)
{
    // A null, target or active owner never asks for the focus. Otherwise the key is kept as
    // focusCode, the owner becomes pending and the command becomes CMD_FOCUS.
    if (!owner || owner == cmd_glob.target || owner == cmd_glob.active)
        return false;
    cmd_glob.focusCode = cmd_glob.key;
    cmd_glob.pending = owner;
    cmd_glob.cmd = CMD_FOCUS;
    return true;
}

void setResultCmd(int c)
{
    // Codes below KC_CMD are plain keys and leave the result command unchanged.
    if (c >= KC_CMD)
        cmd_glob.cmd = c;
}

// The first key of a single-key row (its words after the command), or 0.
intptr_t firstKey(const intptr_t *row) { return row[1]; }

// The row after a single-key row.
const intptr_t *nextSngRow(const intptr_t *row)
{
    // A single-key row is the command, its keys and a 0. Given {c,'a','b',0,CMD_END}, this skips
    // to the 0 and returns the CMD_END word.
    row++;
    while (*row)
        row++;
    return row + 1;
}

// A single-key row that lists key (0x4301 and the command do not count).
bool listsKey(const intptr_t *row, int key)
{
    for (const intptr_t *k = row + 1; *k; k++)
        if (*k == key && *k != CMD_ANY)
            return true;
    return false;
}

// In a two-key entry's sub-table, the command bound to the second key, or 0.
int subCommand(const intptr_t *sub, int key2)
{
    // The sub-table holds single-key rows ended by CMD_END; the first row listing key2 wins. A
    // null sub-table gives 0.
    for (const intptr_t *row = sub; row && *row != CMD_END; row = nextSngRow(row))
        if (listsKey(row, key2))
            return (int)row[0];
    return 0;
}

} // namespace

/* ---------------------------------------------------------------- lists */

cmdNodeTy *cmdTblIns(cmdNodeTy **list, void *owner, intptr_t *rows)
{
    if (!rows)
        return &cmd_empty_node;
    // The cleared allocation leaves flags at 0, meaning enabled, and no mapper.
    cmdNodeTy *n = (cmdNodeTy *)_memAllocClr(sizeof *n);
    if (!n)
        return nullptr;
    n->owner = owner;
    n->rows = rows;
    // Inserts at the head, so the newest table is searched first when decoding.
    n->next = *list;
    *list = n;
    return n;
}

void cmdTblDel(cmdNodeTy **list, void *owner, intptr_t *rows)
{
    // With rows null, every node matching the owner is freed, ownerless nodes included. With rows
    // given, only the first match is freed.
    for (cmdNodeTy **at = list; *at;) {
        cmdNodeTy *n = *at;
        if ((!rows || n->rows == rows) && ownerMatches(n, owner)) {
            *at = n->next;
            _memFree(n);
            if (rows)
                return;
        } else {
            at = &n->next;
        }
    }
}

cmdNodeTy *cmdTblFind(cmdNodeTy *first, void *owner, intptr_t *rows)
{
    for (cmdNodeTy *n = first; n; n = n->next)
        if ((!rows || n->rows == rows) && ownerMatches(n, owner))
            return n;
    return nullptr;
}

void cmdTblDisable(cmdNodeTy *first, void *owner)
{
    // Disable and Enable compare the owner exactly, so ownerless nodes change only when owner is
    // null.
    for (cmdNodeTy *n = first; n; n = n->next)
        if (n->owner == owner)
            n->flags |= CMD_NODE_DISABLED;
}

void cmdTblEnable(cmdNodeTy *first, void *owner)
{
    for (cmdNodeTy *n = first; n; n = n->next)
        if (n->owner == owner)
            n->flags &= ~(uint32_t)CMD_NODE_DISABLED;
}

cmdNodeTy *cmdTblSngIns(void *owner, intptr_t *rows) { return cmdTblIns(&cmd_glob.sng, owner, rows); }
void cmdTblSngDel(void *owner, intptr_t *rows) { cmdTblDel(&cmd_glob.sng, owner, rows); }
cmdNodeTy *cmdTblDblIns(void *owner, intptr_t *rows) { return cmdTblIns(&cmd_glob.dbl, owner, rows); }
void cmdTblDblDel(void *owner, intptr_t *rows) { cmdTblDel(&cmd_glob.dbl, owner, rows); }
cmdNodeTy *cmdTblMouIns(void *owner, intptr_t *rows) { return cmdTblIns(&cmd_glob.mou, owner, rows); }
void cmdTblMouDel(void *owner, intptr_t *rows) { cmdTblDel(&cmd_glob.mou, owner, rows); }
cmdNodeTy *cmdTblHotIns(void *owner, intptr_t *rows) { return cmdTblIns(&cmd_glob.hot, owner, rows); }
void cmdTblHotDel(void *owner, intptr_t *rows) { cmdTblDel(&cmd_glob.hot, owner, rows); }
void cmdSngDisable(void *owner) { cmdTblDisable(cmd_glob.sng, owner); }
void cmdSngEnable(void *owner) { cmdTblEnable(cmd_glob.sng, owner); }
void cmdDblDisable(void *owner) { cmdTblDisable(cmd_glob.dbl, owner); }
void cmdDblEnable(void *owner) { cmdTblEnable(cmd_glob.dbl, owner); }

/* ---------------------------------------------------------------- tables made here */

cmdNodeTy *cmdSngIns(void *owner, int command, int key, ...)
{
    enum { kMaxKeys = 64 };
    intptr_t keys[kMaxKeys];
    int n = 0;
    keys[n++] = key;
    va_list ap;
    va_start(ap, key);
    // Takes at most 64 keys and stops at the first argument of 0 or below.
    // cmdSngIns(o,c,'a','b',0) builds {c,'a','b',0,CMD_END}, which is n+3 = 5 words.
    for (int k; n < kMaxKeys && (k = va_arg(ap, int)) > 0;)
        keys[n++] = k;
    va_end(ap);
    intptr_t *rows = (intptr_t *)_memAlloc(sizeof(intptr_t) * (size_t)(n + 3));
    if (!rows)
        return nullptr;
    rows[0] = command;
    memcpy(rows + 1, keys, sizeof(intptr_t) * (size_t)n);
    rows[n + 1] = 0;
    rows[n + 2] = CMD_END;
    cmdNodeTy *node = cmdTblSngIns(owner, rows);
    // The rows belong to no node when insertion fails, so they are freed here.
    if (!node)
        _memFree(rows);
    return node;
}

void cmdSngDel(void *owner, intptr_t *rows)
{
    if (!rows)
        return;
    // Unlinks before freeing, so no list is left pointing at freed rows. The rows must be the ones
    // cmdSngIns built.
    cmdTblSngDel(owner, rows);
    _memFree(rows);
}

cmdNodeTy *cmdMouIns(void *owner, int command, int event, reg16Ty *region)
{
    // One mouse row is a triple of command, event and region, plus the CMD_END word.
    intptr_t *rows = (intptr_t *)_memAlloc(sizeof(intptr_t) * 4);
    if (!rows)
        return nullptr;
    rows[0] = command;
    rows[1] = event;
    rows[2] = (intptr_t)region;
    rows[3] = CMD_END;
    cmdNodeTy *node = cmdTblMouIns(owner, rows);
    if (!node)
        _memFree(rows);
    return node;
}

void cmdMouDel(void *owner, intptr_t *rows)
{
    if (!rows)
        return;
    cmdTblMouDel(owner, rows);
    _memFree(rows);
}

void cmdMouSetReg(void *owner, reg16Ty *region)
{
    for (cmdNodeTy *n = cmd_glob.mou; n; n = n->next) {
        if (n->owner != owner || (n->flags & CMD_NODE_DISABLED))
            continue;
        // Fills only rows that have no region yet, and only in enabled nodes of this owner.
        for (intptr_t *row = n->rows; *row != CMD_END; row += 3)
            if (!row[2])
                row[2] = (intptr_t)region;
    }
}

/* ---------------------------------------------------------------- decoding */

void *cmdHotFncFind(int code, int flags)
{
    for (cmdNodeTy *n = cmd_glob.hot; n; n = n->next) {
        // The flags decide whether disabled nodes, and rows whose third word carries the disabled
        // bit, are skipped. Rows are triples of code, function and flags, and the first match
        // wins.
        if ((flags & CMD_HOT_ENABLED_NODES) && (n->flags & CMD_NODE_DISABLED))
            continue;
        for (const intptr_t *row = n->rows; *row != CMD_END; row += 3)
            if (row[0] == code && !((flags & CMD_HOT_ENABLED_ROWS) && (row[2] & CMD_NODE_DISABLED)))
                return (void *)row[1];
    }
    return nullptr;
}

int cmdHotFncCall(int code)
{
    if (cmd_glob.flags & CMD_FL_NO_HOT)
        return code;
    void (*fn)(void) = (void (*)(void))cmdHotFncFind(code, CMD_HOT_ENABLED_NODES | CMD_HOT_ENABLED_ROWS);
    if (!fn)
        return code;
    // Clears key and command so the hot function can set either one as the result. If it sets
    // neither, the result is 0.
    cmd_glob.cmd = 0;
    cmd_glob.key = 0;
    fn();
    return cmd_glob.cmd ? cmd_glob.cmd : cmd_glob.key;
}

int cmdDecode(int code)
{
    cmd_glob.key = code;
    cmd_glob.cmd = 0;
    int candidate = code, current = code;
    // A focus request is consumed once. It wins only if the pending owner is still a different,
    // unskipped owner.
    if (cmd_glob.flags & CMD_FL_FOCUS_REQ) {
        cmd_glob.flags &= ~CMD_FL_FOCUS_REQ;
        void *p = cmd_glob.pending;
        if (p && p != cmd_glob.target && p != cmd_glob.active && !ownerSkipped(p)) {
            cmd_glob.focusCode = code;
            cmd_glob.cmd = CMD_FOCUS;
            return CMD_FOCUS;
        }
    }
    if (code == 0)
        return 0;
    // Mouse codes carry KC_MOUSE in the high byte. With CMD_FL_MOU_NO_SNG set they skip the
    // single-key tables.
    bool mouse = (code & 0xFF00) == KC_MOUSE;
    if (!(mouse && (cmd_glob.flags & CMD_FL_MOU_NO_SNG))) {
        bool found = false;
        for (cmdNodeTy *n = cmd_glob.sng; n && !found; n = n->next) {
            if (!nodeLive(n))
                continue;
            for (const intptr_t *row = n->rows; *row != CMD_END && !found; row = nextSngRow(row)) {
                int c = (int)row[0];
                bool byCmd = c == code, byKey = false, byAny = false;
                // Keys are scanned only when the code is not the row's command. The scan stops at
                // a key match, and CMD_ANY is noted on the way.
                for (const intptr_t *k = row + 1; !byCmd && *k && !byKey; k++) {
                    byKey = *k == code;
                    byAny = byAny || *k == CMD_ANY;
                }
                if (!byCmd && !byKey && !byAny)
                    continue;
                setResultCmd(c);
                // A key or command of another owner asks for the focus first; the
                // wildcard does not.
                if ((byCmd || byKey) && focusChange(n->owner))
                    return CMD_FOCUS;
                candidate = c;
                // current changes only for a key or wildcard match. A key bound to a mouse command
                // is then looked up in the mouse tables as that command.
                if (!byCmd)
                    current = c;
                noteTarget(n->owner);
                found = true;
            }
        }
    }
    if ((current & 0xFF00) == KC_MOUSE) {
        bool found = false;
        for (cmdNodeTy *n = cmd_glob.mou; n && !found; n = n->next) {
            if (!nodeLive(n))
                continue;
            for (intptr_t *row = n->rows; *row != CMD_END && !found; row += 3) {
                int ev = (int)row[1];
                // A wildcard CMD_MOU_SELF row does not fire for the target owner.
                bool cand = ev == current ||
                            (ev == CMD_ANY && !(row[0] == CMD_MOU_SELF && n->owner == cmd_glob.target));
                const reg16Ty *reg = (const reg16Ty *)row[2];
                if (!cand || !reg)
                    continue;
                reg16Ty mapped;
                // The node's mapper rewrites the stored region into a local copy before the
                // pointer is tested.
                if (n->mapper) {
                    n->mapper(&mapped, reg);
                    reg = &mapped;
                }
                if (!regPointInReg16(cmd_glob.mouX, cmd_glob.mouY, reg))
                    continue;
                // The matched row is recorded even when a focus change returns early.
                cmd_glob.mouRow = row;
                if (focusChange(n->owner))
                    return CMD_FOCUS;
                candidate = (int)row[0];
                setResultCmd(candidate);
                noteTarget(n->owner);
                found = true;
            }
        }
    }
    // The final candidate, which may be the raw code, is passed through the hot functions.
    return cmdHotFncCall(candidate);
}

int cmdDblDecode(int key)
{
    cmd_glob.key = key;
    cmd_glob.cmd = 0;
    if (key == 0)
        return 0;
    cmdNodeTy *node = nullptr;
    const intptr_t *entry = nullptr;
    for (cmdNodeTy *n = cmd_glob.dbl; n && !entry; n = n->next) {
        if (n->flags & CMD_NODE_DISABLED)
            continue;
        // Two-key rows are pairs of a first key and a sub-table pointer, and the first enabled
        // node with the key wins.
        for (const intptr_t *row = n->rows; *row != CMD_END; row += 2)
            if (row[0] == key) {
                node = n;
                entry = row;
                break;
            }
    }
    if (!entry)
        return 0;
    if (cmd_glob.beforeKey2)
        cmd_glob.beforeKey2(key);
    // Blocks for the second key. Both hooks receive the first key.
    int key2 = kbdRdWait();
    if (cmd_glob.afterKey2)
        cmd_glob.afterKey2(key);
    int c = subCommand((const intptr_t *)entry[1], key2);
    // If the found sub-table lacks key2, later enabled nodes with the same first key are tried.
    for (cmdNodeTy *n = node->next; !c && n; n = n->next) {
        if (n->flags & CMD_NODE_DISABLED)
            continue;
        for (const intptr_t *row = n->rows; *row != CMD_END && !c; row += 2)
            if (row[0] == key)
                c = subCommand((const intptr_t *)row[1], key2);
    }
    if (!c)
        return cmd_glob.cmd;
    cmd_glob.cmd = c;
    cmd_glob.cmd = cmdHotFncCall(c);
    return cmd_glob.cmd;
}

int cmdRd(void)
{
    // A pushed code is returned once, without decoding.
    if (cmd_glob.pushed) {
        int c = cmd_glob.pushed;
        cmd_glob.pushed = 0;
        return c;
    }
    int k = mouKeyRd();
    if (k == 0)
        return 0;
    // A nonzero two-key result goes on to the hot functions. Otherwise the key is decoded as a
    // single key.
    if (cmdDblDecode(k))
        return cmdHotFncCall(cmd_glob.cmd);
    return cmdDecode(k);
}

int cmdRdWait(void)
{
    if (cmd_glob.pushed) {
        int c = cmd_glob.pushed;
        cmd_glob.pushed = 0;
        return c;
    }
    int k = mouKeyRdWait();
    if (cmdDblDecode(k))
        return cmdHotFncCall(cmd_glob.cmd);
    return cmdDecode(k);
}

const char *cmdToStr(int code)
{
    // Codes below KC_CMD are keys and are named directly.
    if (code < KC_CMD)
        return kbdScToStr(code);
    for (cmdNodeTy *n = cmd_glob.dbl; n; n = n->next)
        for (const intptr_t *row = n->rows; *row != CMD_END; row += 2)
            for (const intptr_t *sub = (const intptr_t *)row[1]; sub && *sub != CMD_END; sub = nextSngRow(sub)) {
                if (sub[0] != code)
                    continue;
                // The name is built in the shared _str_vars.buf, which the next call overwrites.
                char *buf = _str_vars.buf;
                strncpy(buf, kbdScToStr((int)row[0]), STR_BUF_LEN - 1);
                buf[STR_BUF_LEN - 1] = 0;
                size_t len = strlen(buf);
                // Drops the first name's last character and appends the second name without its
                // first, so names such as <A> and <B> give <AB>.
                if (len) {
                    const char *second = kbdScToStr(firstKey(sub) ? (int)firstKey(sub) : code);
                    buf[len - 1] = 0;
                    if (*second)
                        strncat(buf, second + 1, STR_BUF_LEN - len);
                }
                return buf;
            }
    // Two-key bindings are named before single-key ones. A single-key row is named by its first
    // key, or by the code when it lists none.
    for (cmdNodeTy *n = cmd_glob.sng; n; n = n->next)
        for (const intptr_t *row = n->rows; *row != CMD_END; row = nextSngRow(row))
            if (row[0] == code)
                return kbdScToStr(firstKey(row) ? (int)firstKey(row) : code);
    // A command bound nowhere gives an empty string.
    return "";
}
