/*
 * Builds keyed elements laid out as hdrSize header bytes, an optional key-length prefix, the key
 * and then the value. Two containers sit on top of them: unbalanced binary search trees whose
 * nodes begin with left and right links, and bucketed identifier tables whose entries begin with a
 * chain link and an optional level. tblOpen fills the descriptor and tblKeySetKind chooses key
 * size, comparison and prefix. tblNewEl lays elements out, and tblGetKey and tblGetVal find the
 * parts again by the same prefix and size rules. Every removal hands the value address to the
 * discard callback before freeing, and the identifier table's value-sorted index is rebuilt lazily
 * while TBL_DIRTY is set.
 */
#include "runtime/tree/tree.h"
#include "runtime/mem/mem.h"
#include "runtime/exc/exc.h"
#include "runtime/str/ch.h"

#include <algorithm>
#include <string.h>

/* ---- key kinds ---- */

static void discardNone(void *) {}

// The length includes the terminating NUL, so "abc" gives 4.
int _tblKeyLen(const void *s) { return (int)strlen((const char *)s) + 1; }

int _tblStrCmp(const void *a, const void *b)
{
    int r = strcmp((const char *)a, (const char *)b);
    // Normalizes strcmp's result to -1, 0 or 1.
    return r < 0 ? -1 : r > 0;
}

int streeCmp(const void *a, const void *b) { return _tblStrCmp(a, b); }

int _tblStrICmp(const void *a, const void *b)
{
    const unsigned char *x = (const unsigned char *)a, *y = (const unsigned char *)b;
    for (;; x++, y++) {
        // When one string ends first its 0 is smaller than any other byte, so the shorter string
        // sorts first. The loop returns 0 only after both strings end together.
        unsigned cx = (unsigned)chToUp(*x), cy = (unsigned)chToUp(*y);   /* code-page 866 case */
        if (cx != cy) return cx < cy ? -1 : 1;
        if (!cx) return 0;
    }
}

// Bytes per key for kinds 1-6, indexed by kind number; slot 0 is unused.
static const uint8_t kIntSize[7] = {0, 1, 1, 2, 2, 4, 4};

static inline bool isIntKind(unsigned kind) { return kind >= 1 && kind <= 6; }

/* Integer of kind 1-6 from its stored bytes. */
static inline int64_t intAt(unsigned kind, const void *p)
{
    // Each width comes as a signed and an unsigned kind. memcpy reads 2- and 4-byte keys at any
    // alignment. Widening to int64_t keeps unsigned 32-bit keys positive, so 0xFFFFFFFF sorts
    // after 0.
    switch (kind) {
    case 1: return *(const int8_t *)p;
    case 2: return *(const uint8_t *)p;
    case 3: { int16_t v; memcpy(&v, p, 2); return v; }
    case 4: { uint16_t v; memcpy(&v, p, 2); return v; }
    case 5: { int32_t v; memcpy(&v, p, 4); return v; }
    default: { uint32_t v; memcpy(&v, p, 4); return v; }
    }
}

/* Integer of kind 1-6 from a key passed by value. */
static inline int64_t intArg(unsigned kind, const void *key)
{
    // The key travels in the pointer value. Copying it into a word and reading that word's first
    // bytes takes the same bytes tblNewEl stores.
    uint32_t w = (uint32_t)(uintptr_t)key;
    return intAt(kind, &w);
}

static inline int cmp64(int64_t a, int64_t b) { return a < b ? -1 : a > b; }

void tblKeySetKind(tblTy *tbl, uintptr_t kind)
{
    tbl->prefixSize = 0;
    tbl->cmp = NULL;
    tbl->keyLen = NULL;
    // A value above 0xFFFF is taken as the address of a tblKindTy record; smaller values are kind
    // numbers. A user kind gets a length prefix only when its keys vary in size and TBL_LEN is
    // set.
    if (kind > 0xFFFF) {
        const tblKindTy *k = (const tblKindTy *)kind;
        tbl->kind = k->kind;
        tbl->keySize = k->keySize;
        tbl->cmp = k->cmp;
        tbl->keyLen = k->keyLen;
        if (!k->keySize && (tbl->flags & TBL_LEN)) tbl->prefixSize = 2;
        return;
    }
    tbl->kind = (uint16_t)kind;
    // Integer kinds leave cmp and keyLen null: tblKeyCmp compares them itself, and their size is
    // fixed.
    if (isIntKind((unsigned)kind)) {
        tbl->keySize = kIntSize[kind];
        return;
    }
    tbl->keySize = 0;
    tbl->keyLen = _tblKeyLen;
    // Every non-integer kind number other than TBL_STRI, TBL_STR included, gets case-sensitive
    // comparison.
    tbl->cmp = kind == TBL_STRI ? _tblStrICmp : _tblStrCmp;
    if (tbl->flags & TBL_LEN) tbl->prefixSize = 2;
}

tblTy *tblOpen(tblTy *tbl, uintptr_t kind, tblDiscardFnTy discard, uint32_t flags, int size, int hdrSize)
{
    // The cleared area is at least a tblTy. A larger size, such as sizeof(idTblTy), clears the
    // whole identifier-table descriptor.
    size_t n = size > (int)sizeof(tblTy) ? (size_t)size : sizeof(tblTy);
    // A null tbl or the value 1 asks for a library-allocated descriptor, marked TBL_ALLOC so the
    // close functions free it. Otherwise the caller's memory is cleared and reused, and anything
    // held there is lost.
    if (!tbl || tbl == (tblTy *)1) {
        tbl = (tblTy *)memAllocClr(n);
        if (!tbl) return NULL;
        memset(tbl, 0, n);
        tbl->flags = TBL_ALLOC;
    } else {
        memset(tbl, 0, n);
    }
    tbl->flags |= flags & 0xFFFF;
    tbl->hdrSize = (uint16_t)hdrSize;
    // A no-op default lets every removal call discard without checking for null.
    tbl->discard = discard ? discard : discardNone;
    // descSize lies past the end of tblTy, so it is written only when the cleared size covers an
    // idTblTy.
    if (n >= sizeof(idTblTy)) ((idTblTy *)tbl)->descSize = (uint16_t)n;
    tblKeySetKind(tbl, kind);
    return tbl;
}

void tblSetCmpFnc(tblTy *tbl, tblCmpFnTy fn) { tbl->cmp = fn; }

int tblKeyLen(tblTy *tbl, const void *key) { return tbl->keySize ? tbl->keySize : tbl->keyLen(key); }

int tblKeyCmp(tblTy *tbl, const void *key, const void *elKey)
{
    // Integer kinds compare the by-value key with the stored bytes as 64-bit numbers, which cannot
    // overflow for 32-bit inputs. Other kinds call cmp with the key's address.
    if (isIntKind(tbl->kind)) return cmp64(intArg(tbl->kind, key), intAt(tbl->kind, elKey));
    return tbl->cmp(key, elKey);
}

void *tblNewEl(tblTy *tbl, const void *key, const void *value, int valueLen)
{
    int klen = tblKeyLen(tbl, key);
    // A one-byte prefix limits a key to 255 bytes, a two-byte one to 65535.
    int maxLen = tbl->prefixSize == 1 ? 0xFF : 0xFFFF;
    // Negative lengths, a key too long for its prefix, or a total near the int limit raise
    // ERR_BAD_LEN. The sum is taken in 64 bits so the check itself cannot overflow.
    if (klen < 0 || (tbl->prefixSize && klen > maxLen) || valueLen < 0 ||
        (int64_t)klen + valueLen > 0x7FFFFFF0 - 0x10000 - 2) {
        _excRaise(ERR_BAD_LEN);
        return NULL;
    }
    size_t size = (size_t)tbl->hdrSize + tbl->prefixSize + (size_t)klen + (size_t)valueLen;
    uint8_t *el = (uint8_t *)memAllocClr(size);
    if (!el) return NULL;
    // Clearing leaves a tree node's left and right links null, which lets treePut link the element
    // straight in.
    memset(el, 0, size);
    uint8_t *p = el + tbl->hdrSize;
    if (tbl->prefixSize == 1) *p = (uint8_t)klen;
    else if (tbl->prefixSize == 2) { uint16_t l = (uint16_t)klen; memcpy(p, &l, 2); }
    p += tbl->prefixSize;
    if (isIntKind(tbl->kind)) {
        // An integer key is stored as the first klen bytes of its by-value word.
        uint32_t w = (uint32_t)(uintptr_t)key;
        memcpy(p, &w, (size_t)klen);
    } else {
        memcpy(p, key, (size_t)klen);
    }
    p += klen;
    if (value && valueLen) {
        if (tbl->flags & TBL_BYVAL)     /* the word itself; a longer value is zero beyond it */
            memcpy(p, &value, valueLen < (int)sizeof value ? (size_t)valueLen : sizeof value);
        else
            memcpy(p, value, (size_t)valueLen);
    }
    // Every new element marks the table dirty, so idTblSortVal rebuilds its index.
    tbl->flags |= TBL_DIRTY;
    return el;
}

void *tblGetKey(tblTy *tbl, void *el)
{
    return el ? (uint8_t *)el + tbl->hdrSize + tbl->prefixSize : NULL;
}

void *tblGetVal(tblTy *tbl, void *el)
{
    if (!el) return NULL;
    uint8_t *p = (uint8_t *)el + tbl->hdrSize;
    int klen;
    // The key length comes from the prefix when there is one, otherwise from the fixed size or by
    // measuring the key. It must agree with what tblNewEl used, or the value address is wrong.
    if (tbl->prefixSize == 1) klen = *p;
    else if (tbl->prefixSize == 2) { uint16_t l; memcpy(&l, p, 2); klen = l; }
    else klen = tbl->keySize ? tbl->keySize : tbl->keyLen(p);
    return p + tbl->prefixSize + klen;
}

int tblPutVal(tblTy *tbl, void *el, const void *src, int n)
{
    // Only the low 16 bits of n count, so 0x10004 copies 4 bytes; the byte count copied is
    // returned.
    n &= 0xFFFF;
    memcpy(tblGetVal(tbl, el), src, (size_t)n);
    return n;
}

/* ---- trees ---- */

typedef treeNodeTy Node;

static Node **treeFind(tblTy *tbl, const void *key)
{
    // Returns the address of the link holding the matching node, or of the null link where the key
    // belongs. Callers insert or unlink through it without a parent pointer.
    Node **pp = (Node **)&tbl->root;
    while (*pp) {
        int c = tblKeyCmp(tbl, key, tblGetKey(tbl, *pp));
        if (c == 0) break;
        pp = c < 0 ? &(*pp)->left : &(*pp)->right;
    }
    return pp;
}

void *treePut(tblTy *tbl, const void *key, ...)
{
    const void *value = NULL;
    int valueLen = 0;
    uint8_t *created = NULL;
    va_list ap;
    va_start(ap, key);
    if (tbl->flags & TBL_LEN) {
        value = va_arg(ap, const void *);
        valueLen = va_arg(ap, int);
    }
    // Optional arguments are read in a fixed order: value and length under TBL_LEN, then the
    // created-byte address under TBL_CREATED.
    if (tbl->flags & TBL_CREATED) created = va_arg(ap, uint8_t *);
    va_end(ap);

    Node **pp = treeFind(tbl, key);
    if (*pp) {
        // An existing key keeps its element and its first value; the value passed now is ignored.
        if (created) *created = 0;
        return *pp;
    }
    Node *n = (Node *)tblNewEl(tbl, key, value, valueLen);
    // A failed allocation returns null and leaves the tree unchanged.
    if (!n) return NULL;
    *pp = n;                            /* tblNewEl cleared the links */
    if (created) *created = 1;
    return n;
}

void *treeGet(tblTy *tbl, const void *key) { return *treeFind(tbl, key); }

/* Unlinks the node at *pp: two children give way to the leftmost node of the
   right subtree, one child takes the node's place. */
static void unlinkAt(Node **pp)
{
    Node *n = *pp;
    if (n->left && n->right) {
        // The successor's right subtree takes its old link before it adopts both of n's children.
        // This also holds when the successor is n->right itself, because n->right has already been
        // replaced.
        Node **sp = &n->right;
        while ((*sp)->left) sp = &(*sp)->left;
        Node *s = *sp;
        *sp = s->right;
        s->left = n->left;
        s->right = n->right;
        *pp = s;
    } else {
        *pp = n->left ? n->left : n->right;
    }
}

static void delAt(tblTy *tbl, Node **pp)
{
    Node *n = *pp;
    unlinkAt(pp);
    // The value lies inside the node, so its address is taken and discarded before the node is
    // freed.
    tbl->discard(tblGetVal(tbl, n));
    _memFree(n);
}

/* A key argument of 2 stands for the root, but only for kinds that pass keys by
   address: for the integer kinds 2 is a real key. */
void treeDel(tblTy *tbl, const void *key)
{
    if (!tbl->root) return;
    // Key 2 stands for the root only when the kind is not an integer kind.
    if (key == (const void *)2 && !isIntKind(tbl->kind)) {
        delAt(tbl, (Node **)&tbl->root);
        return;
    }
    Node **pp = treeFind(tbl, key);
    if (*pp) delAt(tbl, pp);
}

// Deleting the root over and over empties the tree without recursion.
void treeDelAll(tblTy *tbl)
{
    while (tbl->root) delAt(tbl, (Node **)&tbl->root);
}

void treeClose(tblTy *tbl)
{
    if (!tbl) return;
    treeDelAll(tbl);
    // A caller-supplied descriptor stays in place with a null root.
    if (tbl->flags & TBL_ALLOC) _memFree(tbl);
}

/* ---- identifier tables ---- */

static inline uint16_t entLevel(const idTblTy *t, const idEntTy *e)
{
    // Without TBL_LEV every entry reports 0xFFFF, which only a whole-table removal matches.
    return (t->tbl.flags & TBL_LEV) ? e->level : 0xFFFF;
}

// 0xFFFF removes everything. For any other level, removal stops at the first chain entry of a
// different level, so every chain must hold a level's entries ahead of outer ones, as pushing new
// entries at chain heads gives.
static void delLevel(idTblTy *t, uint16_t level)
{
    if (!t->bkts) return;
    for (int i = 0; i < t->nBkts; i++) {
        idEntTy **head = (idEntTy **)&t->bkts[i];
        while (*head && (level == 0xFFFF || entLevel(t, *head) == level)) {
            idEntTy *e = *head;
            *head = e->next;
            // Clearing the cursor makes idTblNext move on to the next bucket instead of following
            // a freed link.
            if (t->iterEnt == e) t->iterEnt = NULL;
            t->tbl.discard(tblGetVal(&t->tbl, e));
            t->nEls--;
            _memFree(e);
            t->tbl.flags |= TBL_DIRTY;
        }
    }
}

void idTblIncLev(idTblTy *t) { t->level++; }

// The current level's entries are removed before the level drops back.
void idTblDecLev(idTblTy *t)
{
    delLevel(t, t->level);
    t->level--;
}

void idTblDelBlk(idTblTy *t) { delLevel(t, t->level); }

void idTblDelAll(idTblTy *t) { delLevel(t, 0xFFFF); }

void idTblReInit(idTblTy *t)
{
    t->iterBkt = 0;
    t->iterEnt = NULL;
}

void *idTblNext(idTblTy *t)
{
    // Continues along the current chain, then moves on to the next non-empty bucket, and returns
    // null once all nBkts buckets are done. idTblReInit starts the walk over.
    idEntTy *e = t->iterEnt ? ((idEntTy *)t->iterEnt)->next : NULL;
    while (!e && t->bkts && t->iterBkt < t->nBkts) e = (idEntTy *)t->bkts[t->iterBkt++];
    t->iterEnt = e;
    return e;
}

/* Compares two values (by address) with the value kind. */
static int valCmp(uintptr_t kind, const void *a, const void *b)
{
    if (kind > 0xFFFF) {
        const tblKindTy *k = (const tblKindTy *)kind;
        // A user integer kind with no cmp falls back to numeric comparison.
        if (isIntKind(k->kind) && !k->cmp) return cmp64(intAt(k->kind, a), intAt(k->kind, b));
        return k->cmp(a, b);
    }
    if (isIntKind((unsigned)kind)) return cmp64(intAt((unsigned)kind, a), intAt((unsigned)kind, b));
    return kind == TBL_STRI ? _tblStrICmp(a, b) : _tblStrCmp(a, b);
}

int idTblSortVal(idTblTy *t)
{
    // Rebuilds only when elements changed, or when no index exists yet but entries do. nEls is
    // then recounted from the chains.
    if (!(t->tbl.flags & TBL_DIRTY) && (t->sorted || t->nEls <= 0)) return 0;
    if (t->tbl.flags & TBL_OWN_IDX) _memFree(t->sorted);
    t->sorted = NULL;
    t->tbl.flags &= ~(uint32_t)TBL_OWN_IDX;
    int n = 0;
    for (int i = 0; t->bkts && i < t->nBkts; i++)
        for (idEntTy *e = (idEntTy *)t->bkts[i]; e; e = e->next) n++;
    t->nEls = n;
    if (n) {
        // If this allocation fails, the index stays null and ERR_NO_MEM is returned.
        void **idx = (void **)_memAlloc((size_t)n * sizeof(void *));
        if (!idx) return ERR_NO_MEM;
        int k = 0;
        for (int i = 0; i < t->nBkts; i++)
            for (idEntTy *e = (idEntTy *)t->bkts[i]; e; e = e->next) idx[k++] = e;
        tblTy *tb = &t->tbl;
        uintptr_t vk = t->valKind;
        // The index is ordered by value under valKind, not by key.
        std::sort(idx, idx + n, [tb, vk](void *a, void *b) {
            return valCmp(vk, tblGetVal(tb, a), tblGetVal(tb, b)) < 0;
        });
        t->sorted = idx;
        t->tbl.flags |= TBL_OWN_IDX;
    }
    t->tbl.flags &= ~(uint32_t)TBL_DIRTY;
    return 0;
}

void *idTblFindVal(idTblTy *t, const void *value)
{
    if (idTblSortVal(t) < 0 || !t->sorted) return NULL;
    // Under TBL_BYVAL the stored value is the word itself, so the search compares against the
    // address of the local copy.
    const void *v = (t->tbl.flags & TBL_BYVAL) ? (const void *)&value : value;
    // Binary search over nEls sorted entries. When values repeat, any matching entry may be
    // returned.
    int lo = 0, hi = t->nEls - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int c = valCmp(t->valKind, v, tblGetVal(&t->tbl, t->sorted[mid]));
        if (c == 0) return t->sorted[mid];
        if (c < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return NULL;
}

void idTblClose(idTblTy *t)
{
    if (!t) return;
    idTblDelAll(t);
    // The bucket array is always freed; the index and the block are freed only when owned.
    _memFree(t->bkts);
    t->bkts = NULL;
    if (t->tbl.flags & TBL_OWN_IDX) _memFree(t->sorted);
    t->sorted = NULL;
    if (t->tbl.flags & TBL_OWN_BLK) _memFree(t->block);
    t->block = NULL;
    t->tbl.flags &= ~(uint32_t)(TBL_OWN_IDX | TBL_OWN_BLK);
    if (t->tbl.flags & TBL_ALLOC) _memFree(t);
}
