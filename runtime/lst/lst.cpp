/*
 * Intrusive list routines: singly linked lists, link nodes that carry a value pointer, rings named
 * by their last node, doubly linked lists with a first/last header, and sentinel rings. A list is
 * passed as the address of its variable. The singly linked routines treat that address as a
 * pseudo-node whose next is the variable, so a walk from it reaches the link that must change;
 * this works only when next is the first member of a node. Nodes are released with _memFree,
 * except the malloc-made link nodes of _lstLnIns, which _lstLnDelFree releases with free.
 */
#include "runtime/lst/lst.h"
#include "runtime/mem/mem.h"
#include "runtime/exc/exc.h"

#include <stdlib.h>

typedef lstNodeTy Node;
typedef lstDNodeTy DNode;
typedef lstLnNodeTy LnNode;
typedef lstDLnNodeTy DLnNode;

// Gives the list variable itself, the pointer to the first node.
static inline Node **var(void *p) { return (Node **)p; }

/* ---- singly linked lists ---- */

void lstAppend(void *plist, void *node)
{
    // Appending NULL is ignored. The node's old link is cleared so that it ends the list.
    if (!node) return;
    Node *n = (Node *)node;
    n->next = NULL;
    Node *p = (Node *)plist;            /* the list variable acts as a pseudo-node */
    while (p->next) p = p->next;
    p->next = n;
}

// Answers 0 and changes nothing when the node is already linked; otherwise it appends the node and
// answers 1.
int lstAppendOne(void *plist, void *node)
{
    Node *p = (Node *)plist;
    while (p->next) {
        if (p->next == node) return 0;
        p = p->next;
    }
    Node *n = (Node *)node;
    n->next = NULL;
    p->next = n;
    return 1;
}

// The chain keeps its own end, so a whole run of nodes is linked at once.
void lstCat(void *plist, void *chain)
{
    if (!chain) return;
    Node *p = (Node *)plist;
    while (p->next) p = p->next;
    p->next = (Node *)chain;
}

int lstInsOne(void *plist, void *node)
{
    // The node goes in front only when it is not yet linked. NULL and duplicates answer 0.
    if (!node || lstGet(*var(plist), node)) return 0;
    Node *n = (Node *)node;
    n->next = *var(plist);
    *var(plist) = n;
    return 1;
}

void lstInsAfter(void *plist, void *ptail, void *node)
{
    if (!node) return;
    Node *n = (Node *)node;
    Node **tail = (Node **)ptail;
    // ptail is a caller's variable that tracks the last insertion, and it always moves to the new
    // node. For example, on an empty list with a NULL tail, inserting A gives A with tail A, then
    // B gives A,B with tail B.
    if (!*var(plist) || !*tail) {
        n->next = *var(plist);
        *var(plist) = n;
    } else {
        n->next = (*tail)->next;
        (*tail)->next = n;
    }
    *tail = n;
}

int lstDel(void *plist, void *node)
{
    if (!node) return 0;
    // Only the predecessor's link changes; the removed node keeps its next.
    for (Node *p = (Node *)plist; p->next; p = p->next)
        if (p->next == node) {
            p->next = ((Node *)node)->next;
            return 1;
        }
    return 0;
}

void *lstDelNext(void *plist)
{
    // Answers the new first node, not the one removed, and frees nothing.
    Node *f = *var(plist);
    if (!f) return NULL;
    *var(plist) = f->next;
    return f->next;
}

void *lstGet(void *first, void *node)
{
    for (Node *p = (Node *)first; p; p = p->next)
        if (p == node) return p;
    return NULL;
}

void *lstFindPtr(void *first, int n)
{
    // Index n counts from 0. Past the end it answers NULL.
    Node *p = (Node *)first;
    while (p && n-- > 0) p = p->next;
    return p;
}

void *lstPtr(void *first, int n)
{
    Node *p = (Node *)first;
    // Clamps to the last node: in a list of three, n = 5 gives the third.
    if (!p) return NULL;
    while (p->next && n-- > 0) p = p->next;
    return p;
}

int lstNEls(const void *first)
{
    int n = 0;
    for (const Node *p = (const Node *)first; p; p = p->next) n++;
    return n;
}

int lstLnNEls(const void *first) { return lstNEls(first); }

void lstInv(void *plist)
{
    Node *p = *var(plist), *r = NULL;
    while (p) {
        Node *nx = p->next;
        p->next = r;
        r = p;
        p = nx;
    }
    *var(plist) = r;
}

static int forAllA(Node *p, lstForAllFnTy fn, va_list ap)
{
    while (p) {
        // Each call gets a fresh copy of the arguments, so every node sees them from the start.
        // The walk stops at the first non-zero result and answers it.
        Node *nx = p->next;             /* fn may free p */
        va_list cp;
        va_copy(cp, ap);
        int r = fn(p, cp);
        va_end(cp);
        if (r) return r;
        p = nx;
    }
    return 0;
}

int lstForAll(void *first, lstForAllFnTy fn, ...)
{
    va_list ap;
    va_start(ap, fn);
    int r = forAllA((Node *)first, fn, ap);
    va_end(ap);
    return r;
}

void lstFreeAll(void *plist)
{
    // The variable is cleared first. Only the nodes are freed, not anything they point to.
    Node *p = *var(plist);
    *var(plist) = NULL;
    while (p) {
        Node *nx = p->next;
        _memFree(p);
        p = nx;
    }
}

void lstLnFreeLnk(void *plist) { lstFreeAll(plist); }

void lstFreeMark(void *plist, void *mark)
{
    Node *p = *var(plist);
    // Frees the nodes before mark and leaves the list starting at mark. A mark that is not in the
    // list frees every node and leaves the list empty.
    while (p && p != mark) {
        Node *nx = p->next;
        _memFree(p);
        p = nx;
    }
    *var(plist) = p;
}

/* With a non-zero index the list links the blocks through word index of each
   block: the list holds the addresses of those link words. */
void lstFreeAllOffs(void *plist, int index)
{
    Node *p = *var(plist);
    *var(plist) = NULL;
    while (p) {
        Node *nx = p->next;
        // The index is in 4-byte words: with index 2, a link at address A frees the block at A
        // minus 8 bytes.
        _memFree((uint32_t *)p - index);
        p = nx;
    }
}

/* ---- link-node lists ---- */

static LnNode *newLn(void *value, bool crt)
{
    // crt selects malloc, whose nodes _lstLnDelFree releases. memAlloc raises on its own failure,
    // so only a malloc failure raises here.
    LnNode *n = crt ? (LnNode *)malloc(sizeof(LnNode)) : (LnNode *)memAlloc(sizeof(LnNode));
    if (!n) {
        if (crt) _excRaise(ERR_NO_MEM);         /* memAlloc raised already */
        return NULL;
    }
    n->next = NULL;
    n->value = value;
    return n;
}

lstLnNodeTy *lstLnIns(void *plist, void *value)
{
    LnNode *n = newLn(value, false);
    if (!n) return NULL;
    n->next = (LnNode *)*var(plist);
    *var(plist) = (Node *)n;
    return n;
}

lstLnNodeTy *_lstLnIns(void *plist, void *value)
{
    LnNode *n = newLn(value, true);
    if (!n) return NULL;
    n->next = (LnNode *)*var(plist);
    *var(plist) = (Node *)n;
    return n;
}

lstLnNodeTy *lstLnAppend(void *plist, void *value)
{
    LnNode *n = newLn(value, false);
    if (n) lstAppend(plist, n);
    return n;
}

lstLnNodeTy *lstLnInsAfter(void *plist, void *ptail, void *value)
{
    LnNode *n = newLn(value, false);
    if (n) lstInsAfter(plist, ptail, n);
    return n;
}

lstLnNodeTy *lstLnInsOne(void *plist, void *value)
{
    // Answers the node already holding the value, or else a new front node, so no value is linked
    // twice.
    LnNode *n = lstLnGet(*var(plist), value);
    return n ? n : lstLnIns(plist, value);
}

lstLnNodeTy *lstLnGet(void *first, void *value)
{
    for (LnNode *p = (LnNode *)first; p; p = p->next)
        if (p->value == value) return p;
    return NULL;
}

lstLnNodeTy *lstLnDel(void *plist, void *value)
{
    // Unlinks the first node with the value and answers it unfreed, or NULL when there is none.
    for (Node *p = (Node *)plist; p->next; p = p->next) {
        LnNode *n = (LnNode *)p->next;
        if (n->value == value) {
            p->next = (Node *)n->next;
            return n;
        }
    }
    return NULL;
}

void lstLnDelFree(void *plist, void *value) { _memFree(lstLnDel(plist, value)); }

void _lstLnDelFree(void *plist, void *value) { free(lstLnDel(plist, value)); }

void lstLnFreeAll(void *plist)
{
    LnNode *p = (LnNode *)*var(plist);
    *var(plist) = NULL;
    while (p) {
        LnNode *nx = p->next;
        // Values must be blocks that _memFree accepts, because each one is freed with its node.
        _memFree(p->value);
        _memFree(p);
        p = nx;
    }
}

/* ---- rings ---- */

void lstRIns(void *pring, void *node)
{
    // The ring variable holds the last node, and last->next is the first. The node becomes the new
    // first; in an empty ring it links to itself and becomes the last as well.
    Node *n = (Node *)node, *last = *var(pring);
    if (!last) {
        n->next = n;
        *var(pring) = n;
    } else {
        n->next = last->next;
        last->next = n;
    }
}

void lstRAppend(void *pring, void *node)
{
    // For example, in ring A (last A), appending B gives A->B->A with last B.
    lstRIns(pring, node);
    *var(pring) = (Node *)node;
}

void lstRInsAfter(void *pring, void *after, void *node)
{
    Node *last = *var(pring);
    // A NULL after, an empty ring, or after being the last all append, so the variable moves.
    if (!after || !last || after == last) {
        lstRAppend(pring, node);
        return;
    }
    Node *n = (Node *)node, *a = (Node *)after;
    n->next = a->next;
    a->next = n;
}

void lstRInsBefore(void *pring, void *before, void *node)
{
    Node *last = *var(pring);
    // A NULL before, an empty ring, or before being the first all insert as the new first. The
    // walk stops at the predecessor or at the last node.
    if (!before || !last || before == last->next) {
        lstRIns(pring, node);
        return;
    }
    Node *p = last->next;
    while (p->next != before && p != last) p = p->next;
    if (p->next != before) {            /* not in the ring: keep the ring sound */
        lstRAppend(pring, node);
        return;
    }
    Node *n = (Node *)node;
    n->next = p->next;
    p->next = n;
}

void lstRCat(void *pring, void *ring)
{
    // Splices ring r after the current last, and r's last becomes the last. For example, A,B (last
    // B) joined with C,D (last D) gives B->C, D->A and last D.
    Node *r = (Node *)ring, *last = *var(pring);
    if (!r) return;
    if (last) {
        Node *t = last->next;
        last->next = r->next;
        r->next = t;
    }
    *var(pring) = r;
}

int lstRDel(void *pring, void *node)
{
    Node *last = *var(pring);
    if (!last || !node) return 0;
    Node *p = last;
    // The walk starts at the last node so that the predecessor of every node, the first included,
    // is seen once. Removing the last makes its predecessor the last.
    do {
        if (p->next == node) {
            Node *n = (Node *)node;
            if (n == p) {               /* the only node */
                *var(pring) = NULL;
            } else {
                p->next = n->next;
                if (n == last) *var(pring) = p;
            }
            return 1;
        }
        p = p->next;
    } while (p != last);
    return 0;
}

void *lstRPrev(void *last, void *node)
{
    Node *l = (Node *)last;
    if (!l) return NULL;
    // A NULL node answers the last node. The first node and nodes not in the ring answer NULL.
    if (!node) return l;
    if (node == l->next) return NULL;
    for (Node *p = l->next; p != l; p = p->next)
        if (p->next == node) return p;
    return NULL;
}

void *lstRPtr(void *last) { return last ? ((Node *)last)->next : NULL; }

void *lstRTail(void *node, void *pring)
{
    if (!pring) return NULL;
    Node *last = *var(pring);
    // Answers NULL at the end (node is the last) or for an empty ring.
    return (!last || node == last) ? NULL : last;
}

void lstRFreeAll(void *pring)
{
    Node *last = *var(pring);
    if (!last) return;
    Node *p = last->next;
    // Cutting last->next turns the ring into a chain that the loop frees from the first node.
    last->next = NULL;
    *var(pring) = NULL;
    while (p) {
        Node *nx = p->next;
        _memFree(p);
        p = nx;
    }
}

void lstRFreeMark(void *pring, void *mark)
{
    Node *last = *var(pring);
    if (!mark || !last) {
        lstRFreeAll(pring);
        return;
    }
    // Frees the nodes after mark through the last and makes mark the last. A NULL mark frees all.
    // For example, in A,B,C,D (last D) with mark B, the ring becomes B->A with last B, and C and D
    // are freed.
    if (mark == last) return;
    Node *m = (Node *)mark, *first = last->next;
    Node *p = m->next;
    m->next = first;
    *var(pring) = m;
    for (;;) {
        Node *nx = p->next;
        bool end = p == last;
        _memFree(p);
        if (end) break;
        p = nx;
    }
}

/* ---- doubly linked lists ---- */

void lstDCreate(lstDHdrTy *hdr) { hdr->first = hdr->last = NULL; }

void lstDIns(lstDHdrTy *hdr, void *node)
{
    DNode *n = (DNode *)node;
    n->prev = NULL;
    n->next = hdr->first;
    // An empty list also gets its last set.
    if (hdr->first) hdr->first->prev = n;
    else hdr->last = n;
    hdr->first = n;
}

void lstDAppend(lstDHdrTy *hdr, void *node)
{
    DNode *n = (DNode *)node;
    n->next = NULL;
    n->prev = hdr->last;
    if (hdr->last) hdr->last->next = n;
    else hdr->first = n;
    hdr->last = n;
}

void *lstDInsAfter(lstDHdrTy *hdr, void *after, void *node)
{
    DNode *a = (DNode *)after, *n = (DNode *)node;
    // A NULL after inserts at the front. In lstDInsBefore, a NULL before appends. Both answer the
    // node.
    if (!a) {
        lstDIns(hdr, n);
        return n;
    }
    n->prev = a;
    n->next = a->next;
    if (a->next) a->next->prev = n;
    else hdr->last = n;
    a->next = n;
    return n;
}

void *lstDInsBefore(lstDHdrTy *hdr, void *before, void *node)
{
    DNode *b = (DNode *)before, *n = (DNode *)node;
    if (!b) {
        lstDAppend(hdr, n);
        return n;
    }
    n->next = b;
    n->prev = b->prev;
    if (b->prev) b->prev->next = n;
    else hdr->first = n;
    b->prev = n;
    return n;
}

int lstDInsOne(lstDHdrTy *hdr, void *node)
{
    // Duplicates are refused after a linear search.
    if (lstDChk(hdr, node)) return 0;
    lstDIns(hdr, node);
    return 1;
}

int lstDAppendOne(lstDHdrTy *hdr, void *node)
{
    if (lstDChk(hdr, node)) return 0;
    lstDAppend(hdr, node);
    return 1;
}

void lstDDel(lstDHdrTy *hdr, void *node)
{
    DNode *n = (DNode *)node;
    if (!n) return;
    // The header's ends are fixed when the node was first or last. The node keeps its own links.
    if (n->prev) n->prev->next = n->next;
    else hdr->first = n->next;
    if (n->next) n->next->prev = n->prev;
    else hdr->last = n->prev;
    if (!hdr->first) hdr->last = NULL;
}

int lstDChk(lstDHdrTy *hdr, void *node)
{
    if (!node) return 0;
    for (DNode *p = hdr->first; p; p = p->next)
        if (p == node) return 1;
    return 0;
}

int lstDForAll(lstDHdrTy *hdr, lstForAllFnTy fn, ...)
{
    va_list ap;
    va_start(ap, fn);
    int r = forAllA((Node *)hdr->first, fn, ap);
    va_end(ap);
    return r;
}

void lstDFreeAll(lstDHdrTy *hdr)
{
    DNode *p = hdr->first;
    hdr->first = hdr->last = NULL;
    while (p) {
        DNode *nx = p->next;
        _memFree(p);
        p = nx;
    }
}

static DLnNode *newDLn(void *value)
{
    // Links are left unset because lstDAppend and lstDIns set them.
    DLnNode *n = (DLnNode *)memAlloc(sizeof(DLnNode));
    if (!n) return NULL;
    n->value = value;
    return n;
}

lstDLnNodeTy *lstDLnAppend(lstDHdrTy *hdr, void *value)
{
    DLnNode *n = newDLn(value);
    if (n) lstDAppend(hdr, n);
    return n;
}

lstDLnNodeTy *lstDLnIns(lstDHdrTy *hdr, void *value)
{
    DLnNode *n = newDLn(value);
    if (n) lstDIns(hdr, n);
    return n;
}

void lstDLnDelFree(lstDHdrTy *hdr, void *value)
{
    // Frees only the first node holding the value, not the value itself.
    for (DLnNode *p = (DLnNode *)hdr->first; p; p = p->next)
        if (p->value == value) {
            lstDDel(hdr, p);
            _memFree(p);
            return;
        }
}

void lstDLnFreeAll(lstDHdrTy *hdr)
{
    DLnNode *p = (DLnNode *)hdr->first;
    hdr->first = hdr->last = NULL;
    while (p) {
        DLnNode *nx = p->next;
        _memFree(p->value);
        _memFree(p);
        p = nx;
    }
}

void *lstDLnFreeLnk(lstDHdrTy *hdr)
{
    // Frees the nodes but not their values, and answers NULL for the caller to store.
    lstDFreeAll(hdr);
    return NULL;
}

/* ---- sentinel rings ---- */

void lstDrClr(lstDNodeTy *s) { s->next = s->prev = s; }

void lstDrIns(lstDNodeTy *s, void *node)
{
    // A sentinel whose next is NULL is made an empty ring on first use.
    if (!s->next) lstDrClr(s);
    DNode *n = (DNode *)node;
    n->prev = s;
    n->next = s->next;
    s->next->prev = n;
    s->next = n;
}

// Linking before the sentinel puts the node at the end.
void lstDrAppend(lstDNodeTy *s, void *node)
{
    if (!s->next) lstDrClr(s);
    DNode *n = (DNode *)node;
    n->next = s;
    n->prev = s->prev;
    s->prev->next = n;
    s->prev = n;
}

void lstDrDel(lstDNodeTy *s, void *node)
{
    // An unset sentinel is only made empty. A NULL node or the sentinel itself is ignored, and the
    // removed node keeps its links.
    if (!s->next) {
        lstDrClr(s);
        return;
    }
    DNode *n = (DNode *)node;
    if (!n || n == s) return;
    n->prev->next = n->next;
    n->next->prev = n->prev;
}
