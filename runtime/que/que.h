/* Fixed-element containers: a circular queue in one block, a growable stack,
   and bit arrays, bit sets and packed bit fields. */
#ifndef QUE_H
#define QUE_H

#include "runtime/exc/err.h"
#include "runtime/orvex.h"

ORVEX_BEGIN_DECLS

/* One block: this header, then the buffer of (n + 1) slots and 3 spare bytes. */
typedef struct queTy {
    int32_t head;           /* byte offset of the oldest element */
    int32_t tail;           /* byte offset where the next pushed element goes */
    int32_t cursor;         /* byte offset of the iteration */
    int32_t bufSize;        /* (n + 1) x element size */
    int32_t elSize;         /* bytes per element */
    uint8_t buf[];          /* the slots */
} queTy;

typedef struct stkTy {
    int32_t capacity;       /* bytes of the buffer */
    int32_t elSize;         /* bytes per element */
    int32_t growth;         /* bytes added by each growth */
    int32_t top;            /* byte offset of the top element; -elSize when empty */
    uint8_t *buf;
} stkTy;

#ifdef __cplusplus
static_assert(sizeof(queTy) == 20, "queue header");
static_assert(sizeof(stkTy) == 20, "stack record");
#endif

queTy *queCreate(int n, int size);
int quePushEl(queTy *q, const void *src);
int quePushElOvl(queTy *q, const void *src);
int queInsEl(queTy *q, const void *src);
int queInsElOvl(queTy *q, const void *src);
int quePopEl(queTy *q, void *dst);
void *quePopElP(queTy *q);
int queTopEl(queTy *q, void *dst);
void *queTopElP(queTy *q);
int queLastEl(queTy *q, void *dst);
void *queLastElP(queTy *q);
void *queFirstElP(queTy *q);
void *queNextElP(queTy *q);
int queSkipNEls(queTy *q, int k);
int queEl(queTy *q, int i, void *dst);
int queIsEmpty(const queTy *q);
int queIsFull(const queTy *q);
int queEmptyEls(const queTy *q);

stkTy *stkCreate(int size, int n);
int stkPushEl(stkTy *s, const void *src);
int stkPushWo32(stkTy *s, uint32_t value);
int stkPopEl(stkTy *s, void *dst);
void *stkPopElP(stkTy *s);
int stkTopEl(stkTy *s, void *dst);
void *stkTopElP(stkTy *s);
void *stkElNP(stkTy *s, int k);
int stkSwapElN(stkTy *s, int k);
int stkClose(stkTy *s);

/* Bit i of an array is bit 7 - (i mod 8) of byte i / 8. */
int bitArrSet(void *p, int i);
int bitArrClr(void *p, int i);
int bitArrToggle(void *p, int i);
int bitArrGet(const void *p, int i);
int bitArrAll(const void *p, int n);
int bitArrNone(const void *p, int n);
int bitArrOne(const void *p, int n);
int bitArrAllOf(const void *a, const void *b, int n);
int bitArrNoneOf(const void *a, const void *b, int n);
int bitArrOneOf(const void *a, const void *b, int n);
uint8_t *bitSetCreate(int n, ...);
uint8_t *bitSetCreateA(const int *list);
uint32_t bitWo32Chg(uint32_t a, uint32_t b, int op);
uint32_t bitWo16Chg(uint32_t a, uint32_t b, int op);
uint32_t bitByChg(uint32_t a, uint32_t b, int op);

/* Packed fields of w bits, the first field of each byte or word in its highest bits. */
uint32_t bitByFldSet(void *p, int k, int w, uint32_t v);
uint32_t bitWo16FldSet(void *p, int k, int w, uint32_t v);
uint32_t bitWo32FldSet(void *p, int k, int w, uint32_t v);
uint32_t bitByFldGet(const void *p, int k, int w);
uint32_t bitWo16FldGet(const void *p, int k, int w);
uint32_t bitWo32FldGet(const void *p, int k, int w);

ORVEX_END_DECLS

/* The push and pop of a queue and of a stack are also given inline, the hot path
   of every user; the library holds the same functions out of line. */
#if defined(__GNUC__) && !defined(QUE_OUT_OF_LINE)
#define QUE_INLINE extern __inline__ __attribute__((__gnu_inline__))
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"     /* the 4-byte path never sees other sizes */
#pragma GCC diagnostic ignored "-Wstringop-overflow"

QUE_INLINE int quePushEl(queTy *q, const void *src)
{
    int32_t t = q->tail, size = q->elSize, nt = t + size, i;
    uint8_t *d = q->buf + t;
    nt &= -(int32_t)(nt < q->bufSize);              /* the end wraps to 0 */
    if (__builtin_expect(nt == q->head, 0)) return ERR_ARRAY_OVERFLOW;
    if (__builtin_expect(size == 4, 1)) __builtin_memcpy(d, src, 4);
    else for (i = 0; i < size; i++) d[i] = ((const uint8_t *)src)[i];
    q->tail = nt;
    return 0;
}

QUE_INLINE int quePopEl(queTy *q, void *dst)
{
    int32_t h = q->head, size = q->elSize, i;
    const uint8_t *s = q->buf + h;
    if (__builtin_expect(h == q->tail, 0)) return ERR_ARRAY_EMPTY;
    if (__builtin_expect(size == 4, 1)) __builtin_memcpy(dst, s, 4);
    else for (i = 0; i < size; i++) ((uint8_t *)dst)[i] = s[i];
    h += size;
    q->head = h & -(int32_t)(h < q->bufSize);
    return 0;
}

/* The out-of-line push under another name, so that the inline one can call it. */
int _stkPushWo32Lib(stkTy *s, uint32_t value) __asm__("stkPushWo32");

QUE_INLINE int stkPushWo32(stkTy *s, uint32_t value)
{
    int32_t top = s->top + 4;
    if (__builtin_expect(s->elSize != 4 || top + 4 > s->capacity, 0)) return _stkPushWo32Lib(s, value);
    __builtin_memcpy(s->buf + top, &value, 4);
    s->top = top;
    return 0;
}

QUE_INLINE int stkPopEl(stkTy *s, void *dst)
{
    int32_t top = s->top, size = s->elSize, i;
    const uint8_t *p = s->buf + top;
    if (__builtin_expect(top < 0, 0)) return ERR_STACK_EMPTY;
    if (__builtin_expect(size == 4, 1)) __builtin_memcpy(dst, p, 4);
    else for (i = 0; i < size; i++) ((uint8_t *)dst)[i] = p[i];
    s->top = top - size;
    return 0;
}

#pragma GCC diagnostic pop
#undef QUE_INLINE
#endif

#endif
