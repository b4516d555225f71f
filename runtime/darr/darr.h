/* Growable arrays: darr holds fixed-size elements inline, sarr owned string copies
   (wSArr: 16-bit strings). Both flatten into memory images; darr also into files. */
#ifndef DARR_H
#define DARR_H

#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

enum {
    DARR_ALLOC = 0x8,       /* record allocated by the library */
    DARR_INIT = 0x100       /* an init function is set */
};

/* init(data, first, n): prepares the n new slots from index first. */
typedef void (*darrInitFnTy)(void *data, int first, int n);

typedef struct darrTy {
    uint32_t flags;
    int32_t cursor;         /* position of darrNextEl / darrPutNextEl */
    int32_t elSize;         /* bytes per element */
    int32_t count;          /* one past the highest index written */
    int32_t capacity;       /* elements the data block holds */
    int32_t step;           /* growth step in elements */
    darrInitFnTy init;
    void *data;
} darrTy;

typedef struct sarrTy {
    uint32_t flags;
    int32_t cursor;
    int32_t count;
    int32_t capacity;
    int32_t step;
    char **items;           /* capacity slots; NULL = absent; the strings are owned */
} sarrTy;

/* Header of a dynamic-array image (memory or file), the elements follow. */
typedef struct darrImgTy {
    uint32_t flags;         /* without 0x8 and 0x100 */
    int32_t cursor;
    int32_t elSize;
    int32_t count;
    int32_t capacity;
    int32_t step;
    int32_t zero;
} darrImgTy;

/* Header of a string-array image: presence bits and the present strings follow. */
typedef struct sarrImgTy {
    uint32_t flags;         /* without 0x8 */
    int32_t cursor;
    int32_t count;
    int32_t capacity;
    int32_t step;
    int32_t zero;
} sarrImgTy;

#ifdef __cplusplus
static_assert(sizeof(darrTy) == 32 && __builtin_offsetof(darrTy, init) == 24, "darrTy layout");
static_assert(sizeof(sarrTy) == 24 && __builtin_offsetof(sarrTy, items) == 20, "sarrTy layout");
static_assert(sizeof(darrImgTy) == 28 && sizeof(sarrImgTy) == 24, "image headers");
#endif

darrTy *darrCreate(darrTy *p, int capacity, int size, int step);
darrTy *darrCreateInit(darrTy *p, int capacity, int size, int step, darrInitFnTy init);
void darrClose(darrTy *p);
int darrAppend(darrTy *p, const void *src);
int darrEl(darrTy *p, int i, void *dst);
int darrNextEl(darrTy *p, void *dst);
int darrPutEl(darrTy *p, int i, const void *src);
int darrPutNextEl(darrTy *p, const void *src);
int darrInsEl(darrTy *p, int i, const void *src);
int darrDelEl(darrTy *p, int i);
int darrSwap(darrTy *p, int i, int j);
void *darrToMem(darrTy *p, int *size);
darrTy *darrFromMem(darrTy *p, const void *image);
darrTy *darrInitFromMem(darrTy *p, const void *image, darrInitFnTy init);
int darrSave(darrTy *p, int fd);
darrTy *darrLoad(darrTy *p, int fd);
int _darrReAlloc(darrTy *p);

sarrTy *sarrCreate(sarrTy *p, int capacity, int step);
void sarrClose(sarrTy *p);
int sarrAppend(sarrTy *p, const char *s);
int sarrPut(sarrTy *p, int i, const char *s);
int sarrInsStr(sarrTy *p, int i, const char *s);
int sarrPutNext(sarrTy *p, const char *s);
int sarrPutPrev(sarrTy *p, const char *s);
char *sarrPrev(sarrTy *p);
int sarrDel(sarrTy *p, int i);
void *sarrToMem(sarrTy *p, int *size);
sarrTy *sarrFromMem(sarrTy *p, const void *image);
int _sarrReAlloc(sarrTy *p);

/* The same operations over 16-bit strings. */
int wSArrAppend(sarrTy *p, const uint16_t *s);
int wSArrPut(sarrTy *p, int i, const uint16_t *s);
int wSArrIns(sarrTy *p, int i, const uint16_t *s);
int wSArrPutNext(sarrTy *p, const uint16_t *s);
int wSArrPutPrev(sarrTy *p, const uint16_t *s);
uint16_t *wSArrGetPrev(sarrTy *p);
void *wSArrToMem(sarrTy *p, int *size);
sarrTy *wSArrFromMem(sarrTy *p, const void *image);

ORVEX_END_DECLS

#endif
