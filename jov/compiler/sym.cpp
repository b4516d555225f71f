/* Symbol tables: creation and closing, entering and finding identifiers, scopes and
   their reports, string literals and directive names. */
#include "jov/compiler/sym.h"
#include "jov/compiler/diag.h"
#include "jov/host/host.h"
#include "platform/plat_dl.h"
#include "runtime/mem/mem.h"
#include "runtime/str/ch.h"
#include "runtime/str/str.h"

#include <initializer_list>
#include <string.h>

extern "C" {
// Zero-initialised, so every side table starts NULL, and with no table yet the first lookup or
// insertion through current() creates the main table.
jovTblVarsTy jov_tbl_vars;
// Slots stay NULL until the defining parts of the compiler fill them; NULL takes the fallbacks
// noted in the header.
jovTblRtTy jov_tbl_rt;
}

// Shorthand for the one table state.
#define V jov_tbl_vars

/* ---------------------------------------------------------------- hashing */

/* Well-mixed words (splitmix32), the entries of a-z equal to those of A-Z so that names
   differing only in letter case share a bucket. */
struct HashTbl {
    uint32_t t[256];
};
// Built at compile time: a golden-ratio counter run through the splitmix32 finaliser gives one
// word per byte value. The second loop then copies each upper-case word over the lower-case one 32
// places above, so 'a' hashes like 'A'.
static constexpr HashTbl makeHashTbl()
{
    HashTbl r{};
    uint32_t x = 0x9E3779B9u;
    for (int i = 0; i < 256; i++) {
        uint32_t z = (x += 0x9E3779B9u);
        z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
        z = (z ^ (z >> 13)) * 0xC2B2AE35u;
        r.t[i] = z ^ (z >> 16);
    }
    for (int c = 'a'; c <= 'z'; c++)
        r.t[c] = r.t[c - 32];
    return r;
}
static constexpr HashTbl kHash = makeHashTbl();

// Each byte shifts the hash right by one, then xors in its word. A byte's word is shifted fully
// out after 32 more bytes, so only the last 32 bytes of a name affect the bucket. "Ab" and "aB"
// give equal hashes.
uint32_t jovTblHash(const char *name, size_t n)
{
    uint32_t h = 0;
    for (size_t i = 0; i < n; i++)
        h = (h >> 1) ^ kHash.t[(uint8_t)name[i]];
    return h;
}

/* ---------------------------------------------------------------- tables */

static void *alloc(size_t n)
{
    void *p = mem_vars.Alloc(n);
    if (!p)
        jovFatal(JOV_E_NO_MEM);
    return p;
}

static void release(void *p)
{
    if (p)
        mem_vars.Free(p);
}

// Rounds count up to a power of two, capped at 2^30, so that masking picks a bucket: 500 gives
// 512, and 0 or 1 gives 1. The bucket heads sit in the same zeroed block. The new table goes to
// the head of the chain, and curr is left alone.
static jovTbl *make(int kind, uint32_t count, jovTblFreeFn freeFn)
{
    uint32_t n = 1;
    while (n < count && n < 0x40000000u)
        n <<= 1;
    size_t size = offsetof(jovTbl, bkt) + n * sizeof(jovTblId *);
    jovTbl *t = (jovTbl *)alloc(size);
    memset(t, 0, size);
    t->kind = (uint16_t)kind;
    t->count = n;
    t->freeFn = freeFn;
    // first records the table made when the chain was empty.
    if (!V.head)
        V.first = t;
    t->next = V.head;
    V.head = t;
    jovTbl **side = kind == JOV_TBL_STR ? &V.str : kind == JOV_TBL_SHARP ? &V.sharp : kind == JOV_TBL_FORW ? &V.forw : nullptr;
    // A side slot is filled only once; a later table of the same kind does not replace it.
    if (side && !*side)
        *side = t;
    return t;
}

// Makes the new table the one that lookups and insertions use.
jovTbl *jovTblCreate(int kind, uint32_t count, jovTblFreeFn freeFn)
{
    return V.curr = make(kind, count, freeFn);
}

jovTbl *jovTblInit(uint32_t count)
{
    // When any table exists, returns the newest table without changing curr, so count is ignored.
    if (V.head)
        return V.head;
    return jovTblCreate(JOV_TBL_MAIN, count, jovTblFreeId);
}

/* A side table made on first use; the current table stays. */
static jovTbl *side(jovTbl *&slot, int kind, uint32_t count)
{
    if (!slot)
        make(kind, count, jovTblFreeId);
    return slot;
}

static jovTbl *current()
{
    return V.curr ? V.curr : jovTblInit(512);
}

// Frees each entry with the table's freeFn (or plain release), unlinks the table and clears every
// shared pointer to it. curr falls back to the newest remaining table. NULL is accepted, and the
// result is always 0.
int jovTblClose(jovTbl *t)
{
    if (!t)
        return 0;
    for (uint32_t i = 0; i < t->count; i++) {
        jovTblId *e = t->bkt[i];
        while (e) {
            jovTblId *next = e->next;
            if (t->freeFn)
                t->freeFn(e);
            else
                release(e);
            e = next;
        }
        t->bkt[i] = nullptr;
    }
    for (jovTbl **pp = &V.head; *pp; pp = &(*pp)->next) {
        if (*pp == t) {
            *pp = t->next;
            break;
        }
    }
    for (jovTbl **p : { &V.str, &V.forw, &V.sharp, &V.first })
        if (*p == t)
            *p = nullptr;
    if (V.curr == t)
        V.curr = V.head;
    release(t);
    return 0;
}

// Closes the newest table, which need not be curr, and then makes the new head current.
void jovTblCloseCurr(void)
{
    jovTblClose(V.head);
    V.curr = V.head;
}

void jovTblDelAll(void)
{
    while (V.head)
        jovTblClose(V.head);
    V.curr = V.first = V.str = V.forw = V.sharp = nullptr;
}

/* ---------------------------------------------------------------- entries */

static inline uint8_t lenByte(size_t n) { return n >= 255 ? 255 : (uint8_t)n; }

// Valid because count is a power of two; with 512 buckets, hash & 511.
static inline jovTblId **bucket(jovTbl *t, const char *name, size_t n)
{
    return &t->bkt[jovTblHash(name, n) & (t->count - 1)];
}

/* The entry's name equals the n bytes of name. */
static bool sameName(const jovTblId *e, const char *name, size_t n, bool anyCase)
{
    // len saturates at 255, so names of 255 bytes and longer also need their real length compared.
    if (e->len != lenByte(n) || (n >= 255 && strlen(e->name) != n))
        return false;
    if (!anyCase)   /* the ends first: names of one bucket mostly differ there */
        return n == 0 || (e->name[n - 1] == name[n - 1] && e->name[0] == name[0] && memcmp(e->name, name, n) == 0);
    for (size_t i = 0; i < n; i++)
        if (chToUp((uint8_t)e->name[i]) != chToUp((uint8_t)name[i]))
            return false;
    return true;
}

// One block holds the zeroed header, extra bytes, then the text and its NUL. Only the low 16 bits
// of flags are kept. The entry goes to the head of its bucket, so it shadows older entries of the
// same name.
static jovTblId *newEntry(jovTbl *t, const char *name, size_t n, int kind, uint32_t flags, size_t extra)
{
    jovTblId *e = (jovTblId *)alloc(offsetof(jovTblId, name) + extra + n + 1);
    memset(e, 0, offsetof(jovTblId, name) + extra);
    e->flags = flags & 0xFFFF;
    e->kind = (uint8_t)kind;
    e->len = lenByte(n);
    char *text = (char *)e + offsetof(jovTblId, name) + extra;
    memcpy(text, name, n);
    text[n] = 0;
    jovTblId **b = bucket(t, name, n);
    e->next = *b;
    *b = e;
    return e;
}

static jovTblStr *newStr(const char *text, size_t n, uint32_t flags)
{
    jovTbl *t = side(V.str, JOV_TBL_STR, JOV_TBL_STR_BKTS);
    // The 4 extra bytes put the text at offset 24, where jovTblStr has text, and leave offset 20
    // for type.
    jovTblStr *s = (jovTblStr *)newEntry(t, text, n, JOV_K_STR, flags, 4);
    s->type = jov_tbl_rt.strLitType;
    return s;
}

// Token codes above 255 do not fit the kind byte, so they become the operator-identifier kind.
static inline int idKind(int kind) { return kind > 255 ? JOV_K_OP_ID : kind; }

jovTblId *jovTblNewId(const char *name, int len, int kind, uint32_t flags)
{
    size_t n = len < 0 ? strlen(name) : (size_t)len;
    // Kind 255 (any) is stored as 0. String kinds go to the string table whatever table is
    // current.
    kind = kind > 255 ? JOV_K_OP_ID : kind == 255 ? 0 : kind;
    if (kind == JOV_K_STR)
        return (jovTblId *)newStr(name, n, flags);
    return newEntry(current(), name, n, kind, flags, 0);
}

/* The tests of an identifier lookup, name aside. */
static bool visible(const jovTblId *e, int kind, uint32_t lookFlags, bool opPending)
{
    if (kind != JOV_K_ANY && e->kind != kind)
        return false;
    if (e->flags & JOV_ID_MEMBER) {
        if (!V.member) {
            if (!(e->flags & JOV_ID_FNC) || opPending || !jov_tbl_rt.fncHasFree || !jov_tbl_rt.fncHasFree(e->value))
                return false;
        }
    } else if (opPending && !(e->flags & JOV_ID_OP) && e->kind != JOV_K_SUPER) {
        return false;
    }
    if (e->flags & JOV_ID_HIDDEN)
        return false;
    if ((lookFlags & JOV_ID_WORD) && !(e->flags & JOV_ID_WORD))
        return false;
    return true;
}

/* The link that holds the first visible entry of the name (hash h) in t, or NULL; the
   name is compared first, as most entries of a bucket differ in it. */
static jovTblId **findIn(jovTbl *t, uint32_t h, const char *name, size_t n, int kind, uint32_t lookFlags, bool opPending)
{
    uint8_t lb = lenByte(n);
    for (jovTblId **pp = &t->bkt[h & (t->count - 1)]; *pp; pp = &(*pp)->next) {
        jovTblId *e = *pp;
        // The length byte rejects most entries cheaply. Letter case is ignored only for entries
        // flagged NOCASE.
        if (e->len == lb && sameName(e, name, n, e->flags & JOV_ID_NOCASE) && visible(e, kind, lookFlags, opPending))
            return pp;
    }
    return nullptr;
}

/* The current table, then with JOV_TBL_ALL the other main tables, newest first. */
static jovTblId **findLink(uint32_t h, const char *name, size_t n, int kind, uint32_t lookFlags, jovTbl **where)
{
    bool opPending = V.opPending != 0;
    // Cleared before the NULL check, so every lookup consumes the operator flag, even one that
    // finds no table.
    V.opPending = 0;
    kind = idKind(kind);
    jovTbl *t = V.curr;
    if (!t)
        return nullptr;
    jovTblId **pp = findIn(t, h, name, n, kind, lookFlags, opPending);
    // The fallback searches only main tables; string, directive and forward-reference tables are
    // never searched here.
    if (!pp && (lookFlags & JOV_TBL_ALL)) {
        for (jovTbl *o = V.head; o && !pp; o = o->next)
            if (o != t && o->kind == JOV_TBL_MAIN && (pp = findIn(o, h, name, n, kind, lookFlags, opPending)))
                t = o;
    }
    // Set to the table holding the link, or to curr when nothing is found.
    if (where)
        *where = t;
    return pp;
}

/* The hash and the length of a text in one pass. */
static inline uint32_t hashText(const char *name, size_t *n)
{
    const uint8_t *p = (const uint8_t *)name;
    uint32_t h = 0;
    while (*p)
        h = (h >> 1) ^ kHash.t[*p++];
    *n = (size_t)(p - (const uint8_t *)name);
    return h;
}

jovTblId *jovTblFindId(const char *name, int kind, uint32_t lookFlags)
{
    size_t n;
    uint32_t h = hashText(name, &n);
    jovTblId **pp = findLink(h, name, n, kind, lookFlags, nullptr);
    return pp ? *pp : nullptr;
}

// Without JOV_ID_NEW, a visible entry is reused: a macro loses its old body and is returned for
// redefinition, and an entry with sub 0 is returned as it is. Otherwise a new entry shadows the
// old one. flags serve as the lookup flags too.
jovTblId *jovTblAddIdChk(const char *name, int len, int kind, uint32_t flags)
{
    size_t n = len < 0 ? strlen(name) : (size_t)len;
    if (!(flags & JOV_ID_NEW)) {
        jovTblId **pp = findLink(jovTblHash(name, n), name, n, kind, flags, nullptr);
        jovTblId *e = pp ? *pp : nullptr;
        if (e && e->kind == JOV_K_DEFINE) {
            release(e->value2);
            e->value2 = nullptr;
            return e;
        }
        if (e && e->sub == 0)
            return e;
    }
    return jovTblNewId(name, (int)n, kind, flags);
}

// Searches only the current table and skips the visibility tests. sub < 0 or 255 matches any type
// class, and a class request also accepts a task.
jovTblId *jovTblFindType(const char *name, int sub)
{
    jovTbl *t = V.curr;
    if (!t)
        return nullptr;
    size_t n = strlen(name);
    bool any = sub < 0 || sub == 255;
    for (jovTblId *e = *bucket(t, name, n); e; e = e->next) {
        if (e->kind != JOV_K_TYPE && e->kind != JOV_K_ARRAY)
            continue;
        if (!any && e->sub != sub && !(sub == JOV_SUB_CLASS && e->sub == JOV_SUB_TASK))
            continue;
        if (sameName(e, name, n, e->flags & JOV_ID_NOCASE))
            return e;
    }
    return nullptr;
}

static void freeIn(jovTbl *t, jovTblId *e)
{
    if (t->freeFn)
        t->freeFn(e);
    else
        release(e);
}

// Unlinks the first visible match and frees it with the freeFn of the table that held it, which
// may be another main table under JOV_TBL_ALL.
int jovTblDelId(const char *name, int kind, uint32_t lookFlags)
{
    jovTbl *t;
    size_t n;
    uint32_t h = hashText(name, &n);
    jovTblId **pp = findLink(h, name, n, kind, lookFlags, &t);
    if (!pp)
        return 0;
    jovTblId *e = *pp;
    *pp = e->next;
    freeIn(t, e);
    return 1;
}

/* ---------------------------------------------------------------- scopes */

static bool selected(const jovTblId *e, int kind, int32_t flags, int sub, int level)
{
    if (e->level < level)
        return false;
    if (kind != JOV_K_ANY && e->kind != kind)
        return false;
    if (sub >= 0 && sub != 255 && e->sub != sub)
        return false;
    return flags < 0 || (e->flags & (uint32_t)flags) == (uint32_t)flags;
}

void jovTblDelIdKind(int kind, int32_t flags, int sub, int level)
{
    jovTbl *t = V.curr;
    if (!t)
        return;
    for (uint32_t i = 0; i < t->count; i++) {
        // Walks links rather than entries, so an unlinked entry's successor is checked next and
        // none is skipped.
        for (jovTblId **pp = &t->bkt[i]; *pp;) {
            jovTblId *e = *pp;
            if (selected(e, kind, flags, sub, level)) {
                *pp = e->next;
                freeIn(t, e);
            } else {
                pp = &e->next;
            }
        }
    }
}

// Hidden entries stay in the table, but lookups no longer see them until the table or the entry is
// freed.
void jovTblHideIdKind(int kind, int32_t flags, int sub, int level)
{
    jovTbl *t = V.curr;
    if (!t)
        return;
    for (uint32_t i = 0; i < t->count; i++)
        for (jovTblId *e = t->bkt[i]; e; e = e->next)
            if (selected(e, kind, flags, sub, level))
                e->flags |= JOV_ID_HIDDEN;
}

/* One report over the current table: the entries the test picks, under a header. */
static void report(const char *header, const jovTblId *fnc, int kind, int32_t flags, bool valueless)
{
    jovTbl *t = V.curr;
    if (!t)
        return;
    bool any = false;
    for (uint32_t i = 0; i < t->count; i++) {
        for (jovTblId *e = t->bkt[i]; e; e = e->next) {
            if (!selected(e, kind, flags, -1, 0))
                continue;
            bool hit = valueless ? (e->flags & JOV_ID_USED) && !(e->flags & JOV_ID_NO_VAL_SEEN)
                                 : !(e->flags & JOV_ID_USED);
            if (!hit)
                continue;
            if (!any) {
                jovDebShow();
                jovErrPr(header);
                if (fnc)
                    jovErrPr(" in function '%s'", fnc->name);
                jovErrPr(":");
                any = true;
            }
            jovErrPr("\n  %s", e->name);
            if (valueless)
                e->flags |= JOV_ID_NO_VAL_SEEN;
        }
    }
    if (any)
        jovErrPr("\n");
}

void jovTblChkUsed(const jovTblId *fnc, int kind, int32_t flags) { report("Unused variables", fnc, kind, flags, false); }
void jovTblChkHasVal(const jovTblId *fnc, int kind, int32_t flags) { report("Variables without value", fnc, kind, flags, true); }

/* ---------------------------------------------------------------- freeing */

/* An imported module: its exit routine runs, then it is unloaded. */
static void moduleClose(jovTblId *e)
{
    void *h = e->value2;
    if (!h)
        return;
    char fn[300] = "jovDll";
    size_t n = strlen(e->name);
    if (n > sizeof fn - 11)
        n = sizeof fn - 11;
    char *low = fn + 6;
    memcpy(low, e->name, n);
    low[n] = 0;
    strCopyLow(low, low);
    if (n)
        low[0] = (char)chToUp((uint8_t)low[0]);
    strcpy(low + n, "Exit");
    if (void (*exitFn)(void) = (void (*)(void))platDlSym(h, fn))
        exitFn();
    platDlClose(h);
}

// What is released depends on the kind: a macro's body, an import's module, or else an owned
// value2, a class's list at word 3 of its record, and a function chain through the hook. Last
// comes the entry itself.
void jovTblFreeId(jovTblId *e)
{
    if (!e)
        return;
    if (e->kind == JOV_K_DEFINE) {
        release(e->value2);
    } else if (e->kind == JOV_K_IMPORT) {
        moduleClose(e);
    } else {
        if (e->flags & JOV_ID_OWN_VAL2)
            release(e->value2);
        if (e->kind == JOV_K_TYPE && e->sub == JOV_SUB_CLASS && e->value)
            jovDLstFree((jovDLstTy *)((uint32_t *)e->value + 3));
        if ((e->flags & JOV_ID_FNC) && jov_tbl_rt.fncFree)
            jov_tbl_rt.fncFree(e->value);
    }
    release(e);
}

/* ---------------------------------------------------------------- side tables */

static jovTblStr *findStr(const char *text, size_t n)
{
    jovTbl *t = V.str;
    if (!t)
        return nullptr;
    for (jovTblId *e = *bucket(t, text, n); e; e = e->next) {
        jovTblStr *s = (jovTblStr *)e;
        if (s->len == lenByte(n) && (n < 255 || strlen(s->text) == n) && memcmp(s->text, text, n) == 0)
            return s;
    }
    return nullptr;
}

jovTblStr *jovTblFindJovStr(const char *text) { return findStr(text, strlen(text)); }

jovTblStr *jovTblNewJovStr(const char *text, int len)
{
    return newStr(text, len < 0 ? strlen(text) : (size_t)len, 0);
}

// Identical literal texts share one entry.
jovTblStr *jovTblAddJovStrChk(const char *text, int len)
{
    size_t n = len < 0 ? strlen(text) : (size_t)len;
    jovTblStr *s = findStr(text, n);
    return s ? s : newStr(text, n, 0);
}

jovTblId *jovTblFindSharpId(const char *name)
{
    jovTbl *t = V.sharp;
    if (!t)
        return nullptr;
    size_t n = strlen(name);
    // Case is always respected here; the newest entry of the name wins.
    for (jovTblId *e = *bucket(t, name, n); e; e = e->next)
        if (sameName(e, name, n, false))
            return e;
    return nullptr;
}

// Always adds a new entry, which shadows older ones. Unlike jovTblNewId, it maps only kind 255, to
// 0.
jovTblId *jovTblNewSharpId(const char *name, int len, int kind, uint32_t flags)
{
    jovTbl *t = side(V.sharp, JOV_TBL_SHARP, JOV_TBL_SHARP_BKTS);
    return newEntry(t, name, len < 0 ? strlen(name) : (size_t)len, kind == 255 ? 0 : kind, flags, 0);
}
