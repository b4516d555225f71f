/* Word tables: registering rows of host functions, variables and constants in the
   engine's dictionary, generated method names, the name cache, recycled dictionary
   entries, and name searches over vocabularies and class members. */
#include "jov/host/host_internal.h"
#include "jov/compiler/diag.h"
#include "jov/compiler/sym.h"
#include "jov/fth/fth.h"
#include "runtime/hash/hash.h"
#include "runtime/mem/mem.h"
#include "runtime/str/str.h"

#include <string.h>

extern "C" {
// Head of the chain of freed entries, linked through each entry's link field. jovDicEntryFree
// pushes onto its front and jovDicEntryReuse unlinks the first entry that fits, so the most
// recently freed entry is tried first.
fthDicEntry *jov_dic_free;
}

static inline uint32_t nameLen(uint32_t w) { return w & FTH_N_LEN; }
// Bits 16 to 23 of a name word or kind word; JOV_W_VAR (0x00710000) gives 0x71.
static inline uint32_t kindByte(uint32_t w) { return (w >> 16) & 0xFF; }

/* ---------------------------------------------------------------- registration */

/* Splits "Class::Method" into its class part (at most 255 characters) and its method
   part; false for a name without a tab, blank or colon. */
static bool splitName(const char *name, char cls[256], const char **method)
{
    // strcspn stops at the first tab, blank or colon. If it reaches the NUL, the row is a plain
    // name: "tskCTy:Abort" gives n = 6, while "K7" gives n = 2 with name[2] zero.
    size_t n = strcspn(name, "\t :");
    if (!name[n])
        return false;
    // The class part is clipped to 255 characters so it and its NUL fit cls; a 300-character class
    // keeps its first 255.
    size_t c = n < 255 ? n : 255;
    memcpy(cls, name, c);
    cls[c] = 0;
    const char *m = name + n + 1;
    // After the first separator only colons and tabs are skipped, so "cCls:\t:stop" yields "stop",
    // but a second blank stays in the method part.
    while (*m == ':' || *m == '\t')
        m++;
    *method = m;
    return true;
}

/* A row whose name may be split: the method's generated name "$Method$$Class$" is made
   in the text buffer. */
static int addRow(const char *name, uint32_t kind, uint32_t value)
{
    char cls[256];
    const char *method;
    if (!splitName(name, cls, &method))
        return jovAddWord(name, kind, value);
    // Each split row builds its name afresh at the buffer's start, overwriting the previous row's
    // name, so fthHeaderCreate must take it before the next row is read.
    char *buf = jovTxtBufReset();
    size_t room = (size_t)(jov_txt_buf.end - buf);
    size_t n = (size_t)strNPr(buf, room, "$%s$", method);
    // The class part is added only when the method part left room. "Pop" of "tskStkCTy" gives
    // "$Pop$" and then "$tskStkCTy$", together "$Pop$$tskStkCTy$".
    if (n < room)
        strNPr(buf + n, room - n, "$%s$", cls);
    // Split rows go straight to fthHeaderCreate and skip jovAddWord, so a generated method name
    // never enters the symbol table, whatever its kind.
    return fthHeaderCreate(buf, kind, value, 0, 0);
}

int jovAddWord(const char *name, uint32_t kind, uint32_t value)
{
    // Only the two variable kinds (0x71 and 0x72) also become global identifiers of the symbol
    // table, with flags 2, before their header is made; every other kind only gets a dictionary
    // header.
    switch (kindByte(kind)) {
    case 0x71:
        jovTblAddIdChk(name, -1, JOV_ID_HOST_VAR, 2);
        break;
    case 0x72:
        jovTblAddIdChk(name, -1, JOV_ID_HOST_REF, 2);
        break;
    }
    return fthHeaderCreate(name, kind, value, 0, 0);
}

/* Makes the named vocabulary (created when unknown) the compilation vocabulary. */
static void vocOpen(const char *voc)
{
    // "FORTH" is taken to mean the SYSTEM vocabulary.
    if (!strcmp(voc, "FORTH"))
        voc = "SYSTEM";
    if (!jovCode(voc))
        fthHeaderCreate(voc, JOV_W_VOC, 0, 0, 0);
    // Interpreting the vocabulary's name and then "definitions" changes fth_glob.current, which
    // the caller restores. The results of these two calls are not checked here, unlike in
    // jovKernAddWords.
    fthEvaluate(voc);
    fthEvaluate("definitions");
}

/* The rows of one of the row formats, registered into voc (NULL: the compilation
   vocabulary), stopping at the first failure. */
template <class Row, class Kind>
static int addRows(const Row *rows, const char *voc, Kind kindOf)
{
    // The caller's compilation vocabulary is saved so that rows sent to another vocabulary leave
    // it as it was.
    fthVocTy *saved = fth_glob.current;
    if (voc)
        vocOpen(voc);
    int rc = 0;
    // Stops at a NULL table, at the row with a NULL name, or at the first non-zero result. Rows
    // registered before a failure stay in the dictionary.
    for (const Row *r = rows; r && r->name && rc == 0; r++)
        rc = addRow(r->name, kindOf(*r), r->value);
    // Read before the restore, so fth_glob.latest names the newest entry of the vocabulary the
    // rows went into, which may not be the restored current one.
    fth_glob.latest = (uint32_t)fth_glob.current->latest;
    fth_glob.current = saved;
    return rc;
}

int jovAddWords(const jovWordRow *rows, const char *voc)
{
    // One template serves both row layouts; this lambda and the one below only pick the kind word,
    // so the extension row's extra word is never read.
    return addRows(rows, voc, [](const jovWordRow &r) { return r.kind; });
}

int jovDllAddWords(const jovDllWordRow *rows, const char *voc)
{
    return addRows(rows, voc, [](const jovDllWordRow &r) { return r.kind; });
}

int jovAddFncTbl(const jovFncRow *rows)
{
    int rc = 0;
    for (const jovFncRow *r = rows; r && r->name && rc == 0; r++)
        rc = addRow(r->name, JOV_W_CFUNC, (uint32_t)r->fn);
    return rc;
}

// Unlike the other table functions, rows are never split and never enter the symbol table, "FORTH"
// is not remapped, and fth_glob.latest is left alone. A failure to open the vocabulary is returned
// with current restored.
int jovKernAddWords(const jovWordRow *rows, const char *voc)
{
    fthVocTy *saved = fth_glob.current;
    if (voc) {
        if (!jovCode(voc))
            fthHeaderCreate(voc, JOV_W_VOC, 0, 0, 0);
        int rc = fthInterpret(voc);
        if (rc == 0)
            rc = fthInterpret("definitions");
        if (rc != 0) {
            fth_glob.current = saved;
            return rc;
        }
    }
    for (const jovWordRow *r = rows; r && r->name; r++)
        fthHeaderCreate(r->name, r->kind, r->value, 0, 0);
    fth_glob.current = saved;
    return 0;
}

/* ---------------------------------------------------------------- code of a name */

uint32_t jovDicFindCode(const uint32_t *countedName)
{
    // fthFind takes the counted name's address and leaves the code below a flag. The flag is on
    // top, so it is popped first; a zero flag means not found, and the code is then dropped.
    fthPush((uint32_t)countedName);
    fthFind();
    uint32_t flag = fthPop();
    uint32_t code = fthPop();
    return flag ? code : 0;
}

static hashStrTy *s_codeCache;

int jovCodeCacheInit(void)
{
    if (!s_codeCache) {
        s_codeCache = hashStrCreate();
    }
    // A repeated call keeps the existing cache; JOV_E_NO_MEM only when creating it failed.
    return s_codeCache ? 0 : JOV_E_NO_MEM;
}

void jovCodeCacheExit(void)
{
    hashStrClose(s_codeCache);
    // Cleared so that a later jovCodeCacheInit builds a fresh, empty cache.
    s_codeCache = nullptr;
}

/* Found answers are kept: a name that is unknown now may be defined later. */
uint32_t jovCode(const char *name)
{
    if (!name)
        return 0;
    // A cached code is returned without asking the dictionary, so a name hidden after it was found
    // still answers.
    if (uint32_t code = hashStrVal(s_codeCache, name))
        return code;
    size_t n = strlen(name);
    uint32_t local[64];
    // A counted name is a length word followed by the characters and a NUL. The 256-byte local
    // array fits names up to 251 characters (4 + 251 + 1); longer names use n + 8 heap bytes.
    uint32_t *counted = n + 1 <= sizeof local - 4 ? local : (uint32_t *)mem_vars.Alloc(n + 8);
    if (!counted)
        jovFatal(JOV_E_NO_MEM);
    counted[0] = (uint32_t)n;
    memcpy(counted + 1, name, n + 1);
    uint32_t code = jovDicFindCode(counted);
    if (counted != local)
        mem_vars.Free(counted);
    // Only non-zero codes are cached, so a name that is unknown now is looked up again later.
    if (code && s_codeCache)
        hashStrAdd(s_codeCache, name, code);
    return code;
}

/* ---------------------------------------------------------------- recycled entries */

void jovDicEntryFree(fthDicEntry *entry)
{
    for (fthVocTy *v = fth_voc_head; v; v = v->next) {
        // Walking a pointer to each link field lets the entry be unlinked the same way at the
        // chain's head or in its middle. An entry in no vocabulary is left as it is.
        for (fthDicEntry **pp = &v->latest; *pp; pp = &(*pp)->link) {
            if (*pp != entry)
                continue;
            *pp = entry->link;
            // fth_glob.latest must not keep pointing at an unlinked entry, so it moves to the
            // vocabulary's new newest entry.
            if (fth_glob.latest == (uint32_t)entry)
                fth_glob.latest = (uint32_t)v->latest;
            entry->link = jov_dic_free;
            jov_dic_free = entry;
            // Only the name bytes are cleared. The length in nameW stays as the room the entry
            // offers for reuse, and the kind and flags stay too.
            memset(entry->name, 0, nameLen(entry->nameW));
            return;
        }
    }
}

fthDicEntry *jovDicEntryReuse(const char *name, int len, uint32_t kind)
{
    // A negative len means the name is NUL-terminated.
    uint32_t n = len < 0 ? (uint32_t)strlen(name) : (uint32_t)len;
    uint32_t want = kindByte(kind);
    for (fthDicEntry **pp = &jov_dic_free; *pp; pp = &(*pp)->link) {
        fthDicEntry *e = *pp;
        // Kind 0xFF takes any kind; otherwise kinds must match and the old length must be at least
        // n. With freed "k70" (0x70), "taskLongName" and "tk" (0x23), "abc" of kind 0x23 skips
        // "k70" and takes "taskLongName".
        if ((want != 0xFF && kindByte(e->nameW) != want) || nameLen(e->nameW) < n)
            continue;
        *pp = e->link;
        e->link = nullptr;
        memcpy(e->name, name, n);
        e->name[n] = 0;
        // The stored length becomes n, so a later reuse of this entry only fits names up to n
        // characters.
        e->nameW = (e->nameW & ~FTH_N_LEN) | n;
        return e;
    }
    return nullptr;
}

/* ---------------------------------------------------------------- name searches */

int jovVocStrCmp(const char *name, const fthDicEntry *e)
{
    size_t n = strlen(name);
    // A different length is never a match. -4 is the value of FTH_E_UNKNOWN.
    if (n != nameLen(e->nameW))
        return -4;
    if (!(e->nameW & FTH_N_NOCASE))
        return memcmp(name, e->name, n) ? -4 : 0;
    for (size_t i = 0; i < n; i++)
        if (fth_upper_tbl.t[(uint8_t)name[i]] != fth_upper_tbl.t[(uint8_t)e->name[i]])
            return -4;
    return 0;
}

fthDicEntry *jovVocFindAll(const char *name, jovVocCmpTy cmp)
{
    // Vocabularies are scanned in the order of the list of all, each from its newest entry, and
    // the first match wins. Search order and hidden flags play no part.
    for (fthVocTy *v = fth_voc_head; v; v = v->next)
        for (fthDicEntry *e = v->latest; e; e = e->link)
            if (cmp(name, e) == 0)
                return e;
    return nullptr;
}

/* Exact comparison for fields and static fields. */
static int exactCmp(const char *name, const fthDicEntry *e)
{
    size_t n = strlen(name);
    // Ignores the no-case flag: "F" never finds a field named "f".
    return n == nameLen(e->nameW) && memcmp(name, e->name, n) == 0 ? 0 : -4;
}

// A pointer to a member lets one search walk any of the five member lists.
typedef fthDicEntry *jovClsRecTy::*MemberList;

/* One member list of the class, then of each ancestor in list order; method lists
   compare only the class's own members. */
static fthDicEntry *searchUp(const char *name, const jovClsRecTy *cls, MemberList list, jovVocCmpTy cmp, bool ownOnly)
{
    auto scan = [&](const jovClsRecTy *c) -> fthDicEntry * {
        for (fthDicEntry *e = c ? c->*list : nullptr; e; e = e->link)
            if ((!ownOnly || (e->nameW & JOV_W_MEMBER)) && cmp(name, e) == 0)
                return e;
        return nullptr;
    };
    if (!cls)
        return nullptr;
    if (fthDicEntry *e = scan(cls))
        return e;
    // Each ancestor is scanned only in its own list; its own ancestors are not followed, so the
    // class's ancestor list has to hold them all.
    for (const jovDLstNodeTy *n = cls->ancestors.head; n; n = n->next)
        if (fthDicEntry *e = scan((const jovClsRecTy *)n->item))
            return e;
    return nullptr;
}

fthDicEntry *jovClsFindField(const char *name, const jovClsRecTy *cls)
{
    return searchUp(name, cls, &jovClsRecTy::fields, exactCmp, false);
}

fthDicEntry *jovClsFindStatic(const char *name, const jovClsRecTy *cls)
{
    return searchUp(name, cls, &jovClsRecTy::statics, exactCmp, false);
}

fthDicEntry *jovClsFindMethodCmp(const char *name, const jovClsRecTy *cls, jovVocCmpTy cmp)
{
    return searchUp(name, cls, &jovClsRecTy::methods, cmp, true);
}

fthDicEntry *jovClsFindCtorCmp(const char *name, const jovClsRecTy *cls, jovVocCmpTy cmp)
{
    return searchUp(name, cls, &jovClsRecTy::ctors, cmp, true);
}

fthDicEntry *jovClsFindDtorCmp(const char *name, const jovClsRecTy *cls, jovVocCmpTy cmp)
{
    return searchUp(name, cls, &jovClsRecTy::dtors, cmp, true);
}

fthDicEntry *jovClsFindMember(const char *name, const jovClsRecTy *cls)
{
    // Lists are tried in the order fields, statics, methods, constructors, destructors. A field
    // "Shared" of the class hides an ancestor's method "Shared".
    fthDicEntry *e = jovClsFindField(name, cls);
    if (!e)
        e = jovClsFindStatic(name, cls);
    if (!e)
        e = jovClsFindMethodCmp(name, cls, jovVocStrCmp);
    if (!e)
        e = jovClsFindCtorCmp(name, cls, jovVocStrCmp);
    if (!e)
        e = jovClsFindDtorCmp(name, cls, jovVocStrCmp);
    return e;
}

/* ---------------------------------------------------------------- two-ended lists */

void jovLstAppendPtr(jovDLstTy *list, void *item)
{
    jovDLstNodeTy *node = (jovDLstNodeTy *)mem_vars.Alloc(sizeof *node);
    // Node memory comes from mem_vars; a failed allocation is fatal instead of returning.
    if (!node)
        jovFatal(JOV_E_NO_MEM);
    node->next = nullptr;
    node->prev = list->tail;
    node->item = item;
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
}

void jovDLstFree(jovDLstTy *list)
{
    for (jovDLstNodeTy *n = list->head; n;) {
        jovDLstNodeTy *next = n->next;
        // Only the nodes are freed; the items they point at stay with their owners.
        mem_vars.Free(n);
        n = next;
    }
    // Both ends are cleared so the list can be filled again.
    list->head = list->tail = nullptr;
}
