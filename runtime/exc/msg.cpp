#include "runtime/exc/msg.h"
#include "runtime/str/str.h"
#include "runtime/mem/mem.h"

#include <string.h>

static_assert(sizeof(va_list) == sizeof(void *), "argument lists are stack pointers");

static char g_empty[1];                 /* the shared empty string */

/* An argument list for texts formatted without one: every slot reads as 0/NULL. */
static void *const g_noArgs[8] = {};

static_assert(__builtin_offsetof(excVarsTy, msgChain) % 4 == 0, "chain head is word-aligned");

/* The list head variable: the given one or the chain of exc_vars. */
static inline msgTblTy **headOf(msgTblTy **head)
{
    return head ? head : (msgTblTy **)((char *)&exc_vars + __builtin_offsetof(excVarsTy, msgChain));
}

static inline va_list toVa(const void *args)
{
    va_list v;
    memcpy(&v, &args, sizeof v);
    return v;
}

char *msgGetFName(void) { return exc_vars.fName; }

int msgGetDiskCh(void) { return 'A' + exc_vars.disk; }

/* ---- chain maintenance ---- */

void msgInsTbl(msgTblTy *after, msgTblTy *node)
{
    if (!node) return;
    if (!after) {
        msgTblTy **pp = headOf(NULL);
        while (*pp && *pp != node) pp = &(*pp)->next;
        if (*pp) *pp = node->next;      /* already listed: move it to the front */
        node->next = exc_vars.msgChain;
        exc_vars.msgChain = node;
    } else {
        node->next = after->next;
        after->next = node;
    }
}

void msgAppendTbl(msgTblTy **head, msgTblTy *node)
{
    if (!node) return;
    msgTblTy **pp = headOf(head);
    while (*pp && *pp != node) pp = &(*pp)->next;
    if (*pp == node) *pp = node->next;   /* already listed: move it to the end */
    while (*pp) pp = &(*pp)->next;
    node->next = NULL;
    *pp = node;
}

static msgTblTy *newNode(void *rows, uint32_t flags)
{
    msgTblTy *n = (msgTblTy *)memAllocClr(sizeof(msgTblTy));
    if (!n) return NULL;
    memset(n, 0, sizeof *n);
    n->flags = flags;
    n->rows = rows;
    return n;
}

msgTblTy *msgInsMsgs(msgTblTy *after, msgRowTy *rows)
{
    msgTblTy *n = newNode(rows, MSG_TBL_ALLOC);
    msgInsTbl(after, n);
    return n;
}

msgTblTy *msgAppendMsgs(msgTblTy **head, msgRowTy *rows)
{
    msgTblTy *n = newNode(rows, MSG_TBL_ALLOC);
    msgAppendTbl(head, n);
    return n;
}

msgTblTy *msgInsStrMsgs(msgTblTy *after, msgStrRowTy *rows)
{
    msgTblTy *n = newNode(rows, MSG_TBL_ALLOC | MSG_TBL_STR_ROWS);
    msgInsTbl(after, n);
    return n;
}

msgTblTy *msgAppendStrMsgs(msgTblTy **head, msgStrRowTy *rows)
{
    msgTblTy *n = newNode(rows, MSG_TBL_ALLOC | MSG_TBL_STR_ROWS);
    msgAppendTbl(head, n);
    return n;
}

void msgDelTbl(msgTblTy **head, msgTblTy *node)
{
    if (!node) return;
    msgTblTy **pp = headOf(head);
    while (*pp && *pp != node) pp = &(*pp)->next;
    if (*pp) *pp = node->next;
    if (exc_vars.raiseTbl == node) exc_vars.raiseTbl = NULL;
    if (node->flags & MSG_TBL_ALLOC) _memFree(node);
}

msgHookTy msgFncSet(msgTblTy *node, msgHookTy hook)
{
    if (!node) return NULL;
    msgHookTy old = node->hook;
    node->hook = hook;
    return old;
}

/* ---- the search ---- */

/* The conversion bits C of a node for the wanted word W; false when the node
   does not serve W's code page. */
static bool pageBits(uint32_t W, uint32_t lng, uint32_t *C)
{
    uint32_t c = W;
    bool n866 = lng & MSG_LNG_866, n1251 = lng & MSG_LNG_1251;
    if (n866 && n1251) {
        c &= ~(uint32_t)(MSG_LNG_TO866 | MSG_LNG_TO1251);
    } else if (!(W & (MSG_LNG_866 | MSG_LNG_1251))) {
        if (n1251 && (c & MSG_LNG_TO866)) c &= ~(uint32_t)MSG_LNG_TO1251;
        if (n866 && (c & MSG_LNG_TO1251)) c &= ~(uint32_t)MSG_LNG_TO866;
    } else if (W & MSG_LNG_866) {
        if (n866) c &= ~(uint32_t)(MSG_LNG_TO866 | MSG_LNG_TO1251);
        else if (n1251) c = (c | MSG_LNG_TO866) & ~(uint32_t)MSG_LNG_TO1251;
        else return false;
    } else {
        if (n1251) c &= ~(uint32_t)(MSG_LNG_TO866 | MSG_LNG_TO1251);
        else c = (c | MSG_LNG_TO1251) & ~(uint32_t)MSG_LNG_TO866;
    }
    *C = c;
    return true;
}

struct Found {
    const char *text;
    uint8_t sev;
    const void *args;
    uint32_t lng;               /* the node's language word */
    uint32_t C;                 /* conversion bits for it */
    msgHookTy hook;
    bool ok;
};

/* Scans one node's rows; true when a row was taken (in *take), *stop when a row of
   code -96 was passed over. A default text is remembered in *def. */
static bool scanNode(msgTblTy *n, uint32_t C, int code, int needBits, Found *take, Found *def, bool *stop)
{
    bool strRows = n->flags & MSG_TBL_STR_ROWS;
    uint8_t dflt = n->flags & 0x0F;
    bool taken = false;
    if (!n->rows) return false;
    for (int i = 0;; i++) {
        int32_t rcode;
        const char *text;
        uint8_t S;
        const void *args;
        if (strRows) {
            const msgStrRowTy *r = (const msgStrRowTy *)n->rows + i;
            rcode = r->code;
            text = r->text;
            S = exc_vars.severity;
            args = exc_vars.args;
        } else {
            const msgRowTy *r = (const msgRowTy *)n->rows + i;
            rcode = r->code;
            text = r->fmt;
            S = exc_vars.severity & 0x0F;
            if (!S) S = (uint8_t)r->flags;
            /* a row's own argument functions are never fed a raise's list */
            args = r->args ? r->args : exc_vars.args;
        }
        if (!S) S = dflt;
        Found f = {text, S, args, n->lng, C, n->hook, true};
        if (rcode == 0) {
            if (text && !def->ok) *def = f;
            return taken;
        }
        if (taken) continue;
        if (rcode == code) {
            uint8_t need = S & (MSG_NEED_FNAME | MSG_NEED_DISK);
            if (strRows || (S & 0x08) || !need || (need & ~needBits) == 0) {
                *take = f;
                taken = true;
                return true;
            }
        }
        if (rcode == ERR_TBL_END) *stop = true;
    }
}

/* One pass over the walk order; true when a row was taken. */
static bool pass(msgTblTy *chain, int code, int needBits, bool second, Found *take, Found *def)
{
    uint32_t W = exc_vars.lng;
    uint32_t L = W & 0xFF;
    msgTblTy *raise = exc_vars.raiseTbl;
    for (int part = raise ? 0 : 1; part < 2; part++) {
        int guard = 0;
        for (msgTblTy *n = part ? chain : raise; n && guard < 100000; n = n->next, guard++) {
            if (part && n == raise) break;
            bool lngOk = L == MSG_LNG_ALL || (n->lng & 0xFF) == L || (second && (n->lng & MSG_LNG_FALLBACK));
            uint32_t C;
            if (!lngOk || !pageBits(W, n->lng, &C)) continue;
            bool stop = false;
            if (scanNode(n, C, code, needBits, take, def, &stop)) return true;
            if (stop) return false;
        }
    }
    return false;
}

/* Converts the finished text in place where the node's page differs from the wanted one. */
static void convert(char *text, const Found &f)
{
    bool n866 = f.lng & MSG_LNG_866, n1251 = f.lng & MSG_LNG_1251;
    if (n866 && !n1251 && (f.C & MSG_LNG_TO1251)) strCopyWin(text, text);
    else if (n1251 && !n866 && (f.C & MSG_LNG_TO866)) strCopyDos(text, text);
}

static bool wantsConversion(const Found &f)
{
    bool n866 = f.lng & MSG_LNG_866, n1251 = f.lng & MSG_LNG_1251;
    return (n866 && !n1251 && (f.C & MSG_LNG_TO1251)) || (n1251 && !n866 && (f.C & MSG_LNG_TO866));
}

char *msgStr(char *buffer, msgTblTy *chain, int code, int needBits, uint8_t *severity)
{
    if (!chain) chain = exc_vars.msgChain;
    Found take = {}, def = {};
    if (!pass(chain, code, needBits, false, &take, &def) && !pass(chain, code, needBits, true, &take, &def))
        take = def;

    char *text = NULL;
    if (take.ok && take.text) {
        bool conv = wantsConversion(take);
        if (buffer || take.args || conv) {
            int32_t pending = exc_vars.code;
            exc_vars.code = 0;
            /* no buffer: the shared one, which the printer bounds at its size */
            char *out = buffer ? buffer : strBufP();
            strPrA(buffer, take.text, toVa(take.args ? take.args : (const void *)g_noArgs));
            exc_vars.code = pending;
            if (conv) convert(out, take);
            text = out;
        } else {
            text = (char *)take.text;
        }
    } else if (buffer) {
        buffer[0] = 0;
    }
    uint8_t S = take.ok ? take.sev : exc_vars.severity;
    exc_vars.severity = S;
    if (severity) *severity = S;

    if (!text) text = g_empty;
    if (take.ok && take.hook) {
        int r = take.hook(S, code, text);
        if (r == 0) return NULL;
        if (r == -2) return (char *)-2;
    }
    return text;
}
