/* Intrusive linked lists: singly linked lists, rings, doubly linked lists with a
   head record, sentinel rings, and link-node lists that carry a value word. */
#ifndef LST_H
#define LST_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* Any object whose first word links to the next node. */
typedef struct lstNodeTy {
    struct lstNodeTy *next;
} lstNodeTy;

/* First two words of a doubly linked node. */
typedef struct lstDNodeTy {
    struct lstDNodeTy *next;
    struct lstDNodeTy *prev;
} lstDNodeTy;

/* Head record of a doubly linked list; both NULL when empty. */
typedef struct lstDHdrTy {
    lstDNodeTy *first;
    lstDNodeTy *last;
} lstDHdrTy;

/* Link nodes allocated by the library. */
typedef struct lstLnNodeTy {
    struct lstLnNodeTy *next;
    void *value;
} lstLnNodeTy;

typedef struct lstDLnNodeTy {
    struct lstDLnNodeTy *next;
    struct lstDLnNodeTy *prev;
    void *value;
} lstDLnNodeTy;

#ifdef __cplusplus
static_assert(sizeof(lstLnNodeTy) == 8 && sizeof(lstDLnNodeTy) == 12, "link node sizes");
static_assert(sizeof(lstDHdrTy) == 8 && sizeof(lstDNodeTy) == 8, "head record sizes");
#endif

/* Callback of the ForAll walks: the node and the walk's extra arguments.
   A non-zero result stops the walk. */
typedef int (*lstForAllFnTy)(void *node, va_list args);

/* Singly linked lists; plist is the address of the list variable. */
void lstAppend(void *plist, void *node);
int lstAppendOne(void *plist, void *node);
void lstCat(void *plist, void *chain);
int lstInsOne(void *plist, void *node);
void lstInsAfter(void *plist, void *ptail, void *node);
int lstDel(void *plist, void *node);
void *lstDelNext(void *plist);
void *lstGet(void *first, void *node);
void *lstFindPtr(void *first, int n);
void *lstPtr(void *first, int n);
int lstNEls(const void *first);
int lstLnNEls(const void *first);
void lstInv(void *plist);
int lstForAll(void *first, lstForAllFnTy fn, ...);
void lstFreeAll(void *plist);
void lstLnFreeLnk(void *plist);
void lstFreeMark(void *plist, void *mark);
void lstFreeAllOffs(void *plist, int index);

/* Link-node lists. */
lstLnNodeTy *lstLnIns(void *plist, void *value);
lstLnNodeTy *_lstLnIns(void *plist, void *value);
lstLnNodeTy *lstLnAppend(void *plist, void *value);
lstLnNodeTy *lstLnInsAfter(void *plist, void *ptail, void *value);
lstLnNodeTy *lstLnInsOne(void *plist, void *value);
lstLnNodeTy *lstLnGet(void *first, void *value);
lstLnNodeTy *lstLnDel(void *plist, void *value);
void lstLnDelFree(void *plist, void *value);
void _lstLnDelFree(void *plist, void *value);
void lstLnFreeAll(void *plist);

/* Rings; pring is the address of the ring variable, which holds the last node. */
void lstRIns(void *pring, void *node);
void lstRAppend(void *pring, void *node);
void lstRInsAfter(void *pring, void *after, void *node);
void lstRInsBefore(void *pring, void *before, void *node);
void lstRCat(void *pring, void *ring);
int lstRDel(void *pring, void *node);
void *lstRPrev(void *last, void *node);
void *lstRPtr(void *last);
void *lstRTail(void *node, void *pring);
void lstRFreeAll(void *pring);
void lstRFreeMark(void *pring, void *mark);

/* Doubly linked lists. */
void lstDCreate(lstDHdrTy *hdr);
void lstDIns(lstDHdrTy *hdr, void *node);
void lstDAppend(lstDHdrTy *hdr, void *node);
void *lstDInsAfter(lstDHdrTy *hdr, void *after, void *node);
void *lstDInsBefore(lstDHdrTy *hdr, void *before, void *node);
int lstDInsOne(lstDHdrTy *hdr, void *node);
int lstDAppendOne(lstDHdrTy *hdr, void *node);
void lstDDel(lstDHdrTy *hdr, void *node);
int lstDChk(lstDHdrTy *hdr, void *node);
int lstDForAll(lstDHdrTy *hdr, lstForAllFnTy fn, ...);
void lstDFreeAll(lstDHdrTy *hdr);

lstDLnNodeTy *lstDLnAppend(lstDHdrTy *hdr, void *value);
lstDLnNodeTy *lstDLnIns(lstDHdrTy *hdr, void *value);
void lstDLnDelFree(lstDHdrTy *hdr, void *value);
void lstDLnFreeAll(lstDHdrTy *hdr);
void *lstDLnFreeLnk(lstDHdrTy *hdr);

/* Sentinel rings: s is a {next, prev} record inside the ring. */
void lstDrClr(lstDNodeTy *s);
void lstDrIns(lstDNodeTy *s, void *node);
void lstDrAppend(lstDNodeTy *s, void *node);
void lstDrDel(lstDNodeTy *s, void *node);

ORVEX_END_DECLS

#endif
