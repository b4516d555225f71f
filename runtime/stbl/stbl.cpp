/*
 * Keeps a table of heap copies of strings indexed by slot number, and separately an unbalanced
 * binary search tree of string keys with 32-bit values. The table grows by stbl_incr slots at a
 * time. hint marks where the search for a free slot begins, and top is one past the highest slot
 * reached, which bounds the count and the cursor iteration. The tree functions pass the address of
 * a link, so find returns the spot where a node is read, attached or unlinked; callers may supply
 * comparison, node-making and release callbacks.
 */
#include "runtime/stbl/stbl.h"
#include "runtime/tree/tree.h"
#include "runtime/mem/mem.h"
#include "runtime/exc/exc.h"
#include "runtime/str/str.h"

#include <string.h>

// Code handed to _excRaise when a tree node cannot be allocated.
enum { STBL_E_NO_MEM = -2 };   /* "No memory" */

// Slots added per growth; values of 0 or below act as 1 through incr.
int stbl_incr = 100;

static const int kMaxSlots = 0x3FFFFFFC;

static inline int incr(void) { return stbl_incr > 0 ? stbl_incr : 1; }

stblTy *stblCreate(int n)
{
    if (n <= 0) n = incr();
    // An n of 0 or less takes one growth step, and counts above kMaxSlots are refused.
    if (n > kMaxSlots) return NULL;
    stblTy *t = (stblTy *)_memAllocClr(sizeof(stblTy));
    if (!t) return NULL;
    memset(t, 0, sizeof *t);
    t->slots = (char **)_memAllocClr((size_t)n * sizeof(char *));
    if (!t->slots) {
        _memFree(t);
        return NULL;
    }
    memset(t->slots, 0, (size_t)n * sizeof(char *));
    t->capacity = n;
    return t;
}

void stblClose(stblTy *t)
{
    if (!t) return;
    // Every slot up to capacity, empty or not, is passed to _memFree.
    for (int i = 0; i < t->capacity; i++) _memFree(t->slots[i]);
    _memFree(t->slots);
    _memFree(t);
}

int _stblReAlloc(stblTy *t, int n)
{
    // A table already at kMaxSlots reports ERR_ARRAY_TOO_LARGE; otherwise growth is clamped at
    // kMaxSlots.
    if (t->capacity > kMaxSlots - 1) return ERR_ARRAY_TOO_LARGE;
    if (n <= 0) return 0;
    int cap = n > kMaxSlots - t->capacity ? kMaxSlots : t->capacity + n;
    char **ns = (char **)_memReAlloc(t->slots, (size_t)cap * sizeof(char *));
    if (!ns) return ERR_NO_MEM;
    // New slots are zeroed so stblPutStr sees them as free and stblStr returns NULL for them.
    memset(ns + t->capacity, 0, (size_t)(cap - t->capacity) * sizeof(char *));
    t->slots = ns;
    t->capacity = cap;
    return 0;
}

int stblPutStr(stblTy *t, const char *s)
{
    if (!t) return ERR_NOT_CREATED;
    // The scan starts at hint, takes the first null slot and grows by one step whenever it runs
    // off the end. With slots 0 and 1 used and hint 0, the string goes to slot 2, hint becomes 3
    // and top at least 3.
    int i = t->hint < 0 ? 0 : t->hint;
    for (;; i++) {
        if (i >= t->capacity) {
            int r = _stblReAlloc(t, incr());
            if (r) return r;
        }
        if (!t->slots[i]) break;
    }
    char *c = strAlloc(s);
    if (!c) return ERR_NO_MEM;
    t->slots[i] = c;
    t->hint = i + 1;
    if (t->top < i + 1) t->top = i + 1;
    return i;
}

int stblReplStr(stblTy *t, int i, const char *s)
{
    if (!t) return ERR_NOT_CREATED;
    if (i < 0) return ERR_OUT_OF_RANGE;
    if (i >= t->capacity) {
        if (i >= kMaxSlots) return ERR_ARRAY_TOO_LARGE;
        // Grows in whole steps far enough to cover i: with capacity 100, step 100 and i 250, the
        // request is 150 / 100 x 100 + 100 = 200 slots, giving 300.
        int r = _stblReAlloc(t, (i - t->capacity) / incr() * incr() + incr());
        if (r) return r;
    }
    char *c = strAlloc(s);
    if (!c) return ERR_NO_MEM;
    // The old string is freed only after the new copy exists, so a failed copy leaves the slot as
    // it was.
    _memFree(t->slots[i]);
    t->slots[i] = c;
    if (t->hint < i + 1) t->hint = i + 1;
    if (t->top < i + 1) t->top = i + 1;
    return 0;
}

int stblDelStr(stblTy *t, int i)
{
    if (!t) return 0;
    // A negative index changes nothing and reports top.
    if (i < 0) return t->top;
    if (i < t->capacity) {
        _memFree(t->slots[i]);
        t->slots[i] = NULL;
    }
    // Lowering the hint lets the next put reuse the freed slot.
    if (t->hint > i) t->hint = i;
    // top drops by one only when its last slot is deleted, and empty slots below do not pull it
    // further. With top 5, slot 3 empty and slot 4 deleted, top becomes 4.
    if (i == t->top - 1) t->top--;
    return t->top;
}

char *stblStr(stblTy *t, int i)
{
    if (!t || i < 0 || i >= t->capacity) return NULL;
    return t->slots[i];
}

int stblNEls(stblTy *t) { return t ? t->top : 0; }

void stblOpen(stblTy *t)
{
    if (t) t->cursor = 0;
}

int stblNext(stblTy *t, char **s)
{
    if (t) {
        // Scans from the cursor for the next used slot below top, returns its index and string,
        // and leaves the cursor just past it. When none is left, the cursor is set to top, *s
        // becomes NULL and ERR_OUT_OF_RANGE is returned.
        for (int i = t->cursor < 0 ? 0 : t->cursor; i < t->top && i < t->capacity; i++)
            if (t->slots[i]) {
                if (s) *s = t->slots[i];
                t->cursor = i + 1;
                return i;
            }
        t->cursor = t->top;
    }
    if (s) *s = NULL;
    return ERR_OUT_OF_RANGE;
}

char *stblNextStr(stblTy *t)
{
    char *s;
    // The index is dropped; at the end, or for a null table, stblNext sets s to NULL.
    stblNext(t, &s);
    return s;
}

/* ---- string trees ---- */

/* Both blocks are had before the raise: a raise that jumps away leaves nothing. */
streeNodeTy *streeNew(const char *key, uint32_t value)
{
    streeNodeTy *n = (streeNodeTy *)_memAllocClr(sizeof(streeNodeTy));
    char *copy = _strAlloc(key);
    // A null key is allowed and leaves the node's key null; only a failed copy of a real key
    // counts as failure.
    if (!n || (key && !copy)) {
        _memFree(n);
        _memFree(copy);
        _excRaise(STBL_E_NO_MEM);
        return NULL;
    }
    n->key = copy;
    n->value = value;
    return n;
}

static streeNodeTy **find(streeNodeTy **pp, const char *key, streeCmpFnTy cmp)
{
    // Without a comparator, _tblStrCmp orders the keys, and smaller keys go left.
    if (!cmp) cmp = _tblStrCmp;
    while (*pp) {
        int c = cmp(key, (*pp)->key);
        if (c == 0) break;
        pp = c < 0 ? &(*pp)->left : &(*pp)->right;
    }
    // The returned link either holds the matching node or is the null link where that key would be
    // attached.
    return pp;
}

streeNodeTy *streePut(streeNodeTy **proot, const char *key, uint32_t value, streeCmpFnTy cmp,
                      streeMakeFnTy make, int *created)
{
    streeNodeTy **pp = find(proot, key, cmp);
    // An existing key wins: its node is returned unchanged with *created 0, and value is not
    // stored.
    if (*pp) {
        if (created) *created = 0;
        return *pp;
    }
    streeNodeTy *n = make ? make(key, value) : streeNew(key, value);
    if (!n) {
        if (created) *created = 0;
        return NULL;
    }
    // The links are cleared so that a node from a make callback always enters the tree as a leaf.
    n->left = n->right = NULL;
    *pp = n;
    if (created) *created = 1;
    return n;
}

// find works on the address of a local copy of root, so the caller's root pointer is never
// written.
streeNodeTy *streeGet(streeNodeTy *root, const char *key, streeCmpFnTy cmp) { return *find(&root, key, cmp); }

int streeDel(streeNodeTy **proot, const char *key, streeCmpFnTy cmp, streeRelFnTy release)
{
    streeNodeTy **pp = find(proot, key, cmp), *n = *pp;
    if (!n) return 0;
    // A node with two children is replaced by its in-order successor, the leftmost node of its
    // right subtree, and the successor's right child takes the successor's old place. When the
    // successor is n->right itself, that step already rewrites n->right before it is copied into
    // s.
    if (n->left && n->right) {
        streeNodeTy **sp = &n->right;
        while ((*sp)->left) sp = &(*sp)->left;
        streeNodeTy *s = *sp;
        *sp = s->right;
        s->left = n->left;
        s->right = n->right;
        *pp = s;
    } else {
        *pp = n->left ? n->left : n->right;
    }
    // The node is detached before release, so the callback sees no live links. The result comes
    // from the callback or from streeFree, and is 0 when the key was absent.
    n->left = n->right = NULL;
    return release ? release(n) : streeFree(n);
}

int streeFree(streeNodeTy *node)
{
    if (node) {
        _memFree(node->key);
        _memFree(node);
    }
    return 0;
}

static streeNodeTy *walk(streeNodeTy *n, streeForAllFnTy fn, void *arg)
{
    while (n) {
        // In-order walk: the left subtree by recursion, then the node, then the right subtree by
        // looping. It stops at the first node for which fn returns nonzero and returns that node.
        streeNodeTy *r = walk(n->left, fn, arg);
        if (r) return r;
        streeNodeTy *right = n->right;  /* fn may release n */
        if (fn(n, arg)) return n;
        n = right;
    }
    return NULL;
}

streeNodeTy *streeForAll(streeNodeTy *root, streeForAllFnTy fn, void *arg) { return walk(root, fn, arg); }
