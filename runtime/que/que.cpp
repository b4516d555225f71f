/*
 * Carries the library copies of the queue, stack and bit routines. Defining QUE_OUT_OF_LINE before
 * the header leaves out its gnu_inline copies of the hot push and pop functions, so plain
 * definitions of those names are emitted here. A queue is one block whose head and tail are byte
 * offsets into n + 1 slots; one slot always stays free, so head == tail means empty, and first,
 * next and last share the cursor field. A stack keeps the byte offset of its top and grows through
 * pushSlot, grow and blockFor, and a failed growth frees the whole stack. Bit arrays and packed
 * fields number bits from the high end of each byte or word.
 */
#define QUE_OUT_OF_LINE                 /* the functions themselves */
#include "runtime/que/que.h"
#include "runtime/exc/err.h"
#include "runtime/mem/mem.h"

#include <string.h>

/* Sizes 1, 2 and 4 move as single values (8 as two words); others byte by byte. */
static inline void elCopy(void *dst, const void *src, int size)
{
    switch (size) {
    case 1: *(uint8_t *)dst = *(const uint8_t *)src; break;
    case 2: memcpy(dst, src, 2); break;
    case 4: memcpy(dst, src, 4); break;
    case 8: memcpy(dst, src, 8); break;
    default: memcpy(dst, src, (size_t)size); break;
    }
}

/* ---- queues ---- */

static inline int fwd(const queTy *q, int off)
{
    // Offsets are whole multiples of elSize, and so is bufSize, so stepping past the last slot
    // lands exactly on bufSize and wraps to 0; with elSize 4 and bufSize 12, offset 8 steps to 0.
    off += q->elSize;
    return off >= q->bufSize ? 0 : off;
}

static inline int back(const queTy *q, int off)
{
    // The reverse step wraps from offset 0 to the last slot, so with elSize 4 and bufSize 12,
    // offset 0 steps back to 8.
    return off == 0 ? q->bufSize - q->elSize : off - q->elSize;
}

queTy *queCreate(int n, int size)
{
    // Rejects a negative count, a nonpositive element size and a block whose header plus slots
    // would pass 0x7FFFFFF0 bytes; n = 0 is accepted and gives one slot that is full from the
    // start.
    if (n < 0 || size <= 0 || (int64_t)(n + 1) * size > 0x7FFFFFF0 - (int64_t)sizeof(queTy))
        return NULL;
    // One slot more than the requested count, because a full queue must still leave head != tail.
    int bufSize = (n + 1) * size;
    queTy *q = (queTy *)_memAllocClr(sizeof(queTy) + (size_t)bufSize + 3);
    if (!q) return NULL;
    // Zeroing leaves head, tail and cursor at offset 0, which is the empty state.
    memset(q, 0, sizeof(queTy) + (size_t)bufSize + 3);
    q->bufSize = bufSize;
    q->elSize = size;
    return q;
}

int queIsEmpty(const queTy *q) { return q->head == q->tail; }

// Full when one more step of the tail would meet the head, so at most n elements are ever held.
int queIsFull(const queTy *q) { return fwd(q, q->tail) == q->head; }

static int held(const queTy *q)
{
    // Bytes from head to tail, plus one buffer length when the tail has wrapped: with bufSize 24,
    // elSize 4, head 20 and tail 4, the difference -16 becomes 8, which is two elements.
    int b = q->tail - q->head;
    if (b < 0) b += q->bufSize;
    return b / q->elSize;
}

int queEmptyEls(const queTy *q)
{
    if (!q) return 0;
    // Slots minus the spare one minus those held: for n = 5 and elSize 4 there are 6 slots, so two
    // held elements leave 3 free. A null queue reports 0.
    return q->bufSize / q->elSize - 1 - held(q);
}

int quePushEl(queTy *q, const void *src)
{
    // Same wrap as fwd, worked out inline; a full queue is left unchanged and reports
    // ERR_ARRAY_OVERFLOW.
    int t = q->tail, size = q->elSize, nt = t + size;
    if (nt >= q->bufSize) nt = 0;
    if (nt == q->head) return ERR_ARRAY_OVERFLOW;
    if (size == 4) memcpy(q->buf + t, src, 4);
    else elCopy(q->buf + t, src, size);
    // The tail moves only after the copy, so the slot counts as held only once it holds the
    // element.
    q->tail = nt;
    return 0;
}

int quePushElOvl(queTy *q, const void *src)
{
    // When full, the head is moved first, dropping the oldest element; the write then goes to the
    // spare slot at the old tail, so the call cannot fail.
    int nt = fwd(q, q->tail);
    if (nt == q->head) q->head = fwd(q, q->head);
    elCopy(q->buf + q->tail, src, q->elSize);
    q->tail = nt;
    return 0;
}

int queInsEl(queTy *q, const void *src)
{
    // Puts the element in front of the oldest one, so the next pop returns it; refused with
    // ERR_ARRAY_OVERFLOW when full.
    if (queIsFull(q)) return ERR_ARRAY_OVERFLOW;
    q->head = back(q, q->head);
    elCopy(q->buf + q->head, src, q->elSize);
    return 0;
}

int queInsElOvl(queTy *q, const void *src)
{
    // When full, the newest element is dropped by stepping the tail back, and its slot becomes the
    // spare one; the head then steps back onto the former spare slot.
    if (queIsFull(q)) q->tail = back(q, q->tail);
    q->head = back(q, q->head);
    elCopy(q->buf + q->head, src, q->elSize);
    return 0;
}

void *quePopElP(queTy *q)
{
    // The pointer addresses the slot just released; it stays readable until a later push or insert
    // writes that slot.
    if (q->head == q->tail) return NULL;
    void *p = q->buf + q->head;
    q->head = fwd(q, q->head);
    return p;
}

int quePopEl(queTy *q, void *dst)
{
    // Inline copy of the fwd step and the size-4 fast path, as in quePushEl; an empty queue gives
    // ERR_ARRAY_EMPTY and copies nothing.
    int h = q->head, size = q->elSize;
    if (h == q->tail) return ERR_ARRAY_EMPTY;
    if (size == 4) memcpy(dst, q->buf + h, 4);
    else elCopy(dst, q->buf + h, size);
    h += size;
    q->head = h >= q->bufSize ? 0 : h;
    return 0;
}

// Peeks at the oldest element without moving the head or the cursor.
void *queTopElP(queTy *q) { return q->head == q->tail ? NULL : q->buf + q->head; }

int queTopEl(queTy *q, void *dst)
{
    void *p = queTopElP(q);
    if (!p) return ERR_ARRAY_EMPTY;
    elCopy(dst, p, q->elSize);
    return 0;
}

void *queLastElP(queTy *q)
{
    // Also sets the cursor to the newest element, so a following queNextElP yields it once and
    // then NULL; on an empty queue the cursor is parked at the tail and queNextElP yields NULL at
    // once.
    if (q->head == q->tail) {
        q->cursor = q->tail;
        return NULL;
    }
    q->cursor = back(q, q->tail);
    return q->buf + q->cursor;
}

int queLastEl(queTy *q, void *dst)
{
    // Like queLastElP, but the cursor is left alone.
    if (q->head == q->tail) return ERR_ARRAY_EMPTY;
    elCopy(dst, q->buf + back(q, q->tail), q->elSize);
    return 0;
}

void *queNextElP(queTy *q)
{
    // Each call returns the element under the cursor and steps past it, stopping at the tail, so
    // after queFirstElP the caller walks from head to tail.
    if (q->cursor == q->tail) return NULL;
    void *p = q->buf + q->cursor;
    q->cursor = fwd(q, q->cursor);
    return p;
}

void *queFirstElP(queTy *q)
{
    // Restarts iteration from the oldest element.
    q->cursor = q->head;
    return queNextElP(q);
}

int queSkipNEls(queTy *q, int k)
{
    if (!q) return ERR_ARRAY_EMPTY;
    // Discards the k oldest elements, and a k below 0 counts as 0. When k reaches the count the
    // queue is emptied and ERR_ARRAY_EMPTY is returned, also when exactly all elements were
    // dropped or when the queue was already empty with k = 0.
    int bytes = q->tail - q->head;
    if (bytes < 0) bytes += q->bufSize;
    if (k < 0) k = 0;
    if (k >= bytes / q->elSize) {
        q->head = q->tail;
        return ERR_ARRAY_EMPTY;
    }
    // The product is widened so a large k cannot overflow, and the modulo wraps: head 20, k 1,
    // elSize 4 and bufSize 24 give 24 % 24 = 0.
    q->head = (int)(((int64_t)q->head + (int64_t)k * q->elSize) % q->bufSize);
    return 0;
}

int queEl(queTy *q, int i, void *dst)
{
    // Reads a raw slot by its position from the start of the buffer, ignoring head and tail;
    // indexes 0 through n, the spare slot included, are accepted whether or not the slot is live.
    if (i < 0 || i > q->bufSize / q->elSize - 1) return ERR_BAD_ARG;
    elCopy(dst, q->buf + i * q->elSize, q->elSize);
    return 0;
}

/* ---- stacks ---- */

stkTy *stkCreate(int size, int n)
{
    // The growth step is n elements, or when n is not positive, 100 elements for sizes up to 10
    // bytes and 10 for larger ones: size 4 gives 400 bytes and size 16 gives 160. The first buffer
    // is one step, and top starts one element below 0 so the first push lands at offset 0.
    if (size <= 0) return NULL;
    int64_t growth = n > 0 ? (int64_t)size * n : (int64_t)size * (size <= 10 ? 100 : 10);
    if (growth > 0x7FFFFFF0) return NULL;
    stkTy *s = (stkTy *)_memAlloc(sizeof(stkTy));
    if (!s) return NULL;
    s->buf = (uint8_t *)_memAlloc((size_t)growth);
    if (!s->buf) {
        _memFree(s);
        return NULL;
    }
    s->capacity = (int32_t)growth;
    s->elSize = size;
    s->growth = (int32_t)growth;
    s->top = -size;
    return s;
}

/* The buffer block behind a capacity of m growth steps: m rounded up to a power
   of two steps, so that a long run of pushes moves the buffer O(log n) times
   while the capacity still grows one step at a time. */
static size_t blockFor(const stkTy *s, int64_t capacity)
{
    // A nonpositive step, or a capacity that is not a whole number of steps, gets an exact block;
    // with step 36 and capacity 180, m = 5 rounds up to 8 steps, a 288-byte block.
    if (s->growth <= 0 || capacity % s->growth) return (size_t)capacity;
    int64_t m = capacity / s->growth, p = 1;
    while (p < m) p <<= 1;
    int64_t bytes = p * s->growth;
    // A rounded block above 0x7FFFFFF0 bytes falls back to the exact capacity.
    return bytes > 0x7FFFFFF0 ? (size_t)capacity : (size_t)bytes;
}

/* Grows the capacity by one step; 0, or -1 when growth failed (the stack is gone). */
static __attribute__((noinline)) int grow(stkTy *s)
{
    int64_t cap = (int64_t)s->capacity + s->growth;
    // A capacity past the limit gives need 0, which takes the failure branch below.
    size_t need = cap > 0x7FFFFFF0 ? 0 : blockFor(s, cap);
    // Reallocates only when the rounded block grows: with step 36, going from 72 to 108 bytes
    // moves to a 144-byte block, while 108 to 144 needs no move.
    if (need > blockFor(s, s->capacity) || !need) {
        uint8_t *nb = need ? (uint8_t *)_memReAlloc(s->buf, need) : NULL;
        if (!nb) {
            _memFree(s->buf);
            _memFree(s);
            return -1;
        }
        s->buf = nb;
    }
    // capacity is the logical size that pushes check against, and it can be below the block
    // actually held.
    s->capacity = (int32_t)cap;
    return 0;
}

/* Advances the top, growing the buffer; NULL when growth failed (the stack is gone). */
static inline uint8_t *pushSlot(stkTy *s)
{
    int top = s->top + s->elSize;
    // Grows when the element at the new top would end past capacity: size 12, capacity 36 and top
    // 24 give a new top of 36, and 48 > 36 triggers growth. top is written only after growth
    // succeeds.
    if (top + s->elSize > s->capacity && grow(s)) return NULL;
    s->top = top;
    return s->buf + top;
}

int stkPushEl(stkTy *s, const void *src)
{
    uint8_t *p = pushSlot(s);
    // On ERR_NO_MEM, grow has already freed the stack, so s must not be used again.
    if (!p) return ERR_NO_MEM;
    elCopy(p, src, s->elSize);
    return 0;
}

int stkPushWo32(stkTy *s, uint32_t value)
{
    int size = s->elSize, top = s->top + size;
    if (size == 4 && top + 4 <= s->capacity) {     /* the common case: no growth, one word */
        memcpy(s->buf + top, &value, 4);
        s->top = top;
        return 0;
    }
    uint8_t *p = pushSlot(s);
    if (!p) return ERR_NO_MEM;
    // Elements smaller than a word take the first size bytes of value in memory order, which are
    // the low bytes on a little-endian machine, as the tests expect; larger elements take the
    // whole word followed by zero bytes.
    if (size == 4) {
        memcpy(p, &value, 4);
    } else if (size < 4) {
        elCopy(p, &value, size);
    } else {
        memcpy(p, &value, 4);
        memset(p + 4, 0, (size_t)size - 4);
    }
    return 0;
}

// An empty stack has top -elSize, so any negative top means no element.
void *stkTopElP(stkTy *s) { return s->top < 0 ? NULL : s->buf + s->top; }

int stkTopEl(stkTy *s, void *dst)
{
    if (s->top < 0) return ERR_STACK_EMPTY;
    elCopy(dst, s->buf + s->top, s->elSize);
    return 0;
}

void *stkPopElP(stkTy *s)
{
    // The pointer addresses the slot just released; a later push may overwrite it or move the
    // buffer.
    if (s->top < 0) return NULL;
    void *p = s->buf + s->top;
    s->top -= s->elSize;
    return p;
}

int stkPopEl(stkTy *s, void *dst)
{
    int top = s->top, size = s->elSize;
    if (top < 0) return ERR_STACK_EMPTY;
    if (size == 4) memcpy(dst, s->buf + top, 4);
    else elCopy(dst, s->buf + top, size);
    s->top = top - size;
    return 0;
}

void *stkElNP(stkTy *s, int k)
{
    if (k < 0) return NULL;
    // Element k counts down from the top, with 0 as the top itself; the offset is computed in 64
    // bits so a large k cannot wrap, and going below the bottom yields NULL.
    int64_t off = (int64_t)s->top - (int64_t)k * s->elSize;
    return off < 0 ? NULL : s->buf + off;
}

int stkSwapElN(stkTy *s, int k)
{
    // Exchanges the top with element k byte by byte; k = 0 swaps the top with itself, and a k past
    // the bottom gives ERR_STACK_EMPTY.
    uint8_t *a = (uint8_t *)stkElNP(s, k);
    if (!a) return ERR_STACK_EMPTY;
    uint8_t *t = s->buf + s->top;
    for (int i = 0; i < s->elSize; i++) {
        uint8_t x = a[i];
        a[i] = t[i];
        t[i] = x;
    }
    return 0;
}

int stkClose(stkTy *s)
{
    // A null stack is accepted, and the result is always 0.
    if (s) {
        _memFree(s->buf);
        _memFree(s);
    }
    return 0;
}

/* ---- bits ---- */

static inline uint8_t bitMask(int i) { return (uint8_t)(0x80u >> (i & 7)); }

int bitArrSet(void *p, int i)
{
    // Byte i / 8, high bit first, so i = 9 is mask 0x40 of byte 1. The result is the bit's
    // previous state: -1 if set, 0 if clear.
    uint8_t *b = (uint8_t *)p + (i >> 3), m = bitMask(i);
    int was = (*b & m) ? -1 : 0;
    *b |= m;
    return was;
}

int bitArrClr(void *p, int i)
{
    // Clears the bit and reports its previous state as -1 or 0.
    uint8_t *b = (uint8_t *)p + (i >> 3), m = bitMask(i);
    int was = (*b & m) ? -1 : 0;
    *b &= (uint8_t)~m;
    return was;
}

int bitArrToggle(void *p, int i)
{
    // Flips the bit and reports its state before the flip.
    uint8_t *b = (uint8_t *)p + (i >> 3), m = bitMask(i);
    int was = (*b & m) ? -1 : 0;
    *b ^= m;
    return was;
}

int bitArrGet(const void *p, int i) { return (((const uint8_t *)p)[i >> 3] & bitMask(i)) ? -1 : 0; }

/* Mask of the n mod 8 leading bits of the last partial byte. */
static inline uint8_t tailMask(int n) { return (uint8_t)(0xFF00u >> (n & 7)); }

int bitArrAll(const void *p, int n)
{
    const uint8_t *b = (const uint8_t *)p;
    // Whole bytes must be all ones; after them, only the leading n mod 8 bits of the partial byte
    // count. For n = 10, tailMask gives 0xC0. With n = 0 the result is 1.
    for (int i = 0; i < n / 8; i++)
        if (b[i] != 0xFF) return 0;
    if (n & 7) return (b[n / 8] & tailMask(n)) == tailMask(n);
    return 1;
}

int bitArrOne(const void *p, int n)
{
    const uint8_t *b = (const uint8_t *)p;
    // True as soon as a whole byte is nonzero or a counted bit in the partial byte is set; n = 0
    // gives 0.
    for (int i = 0; i < n / 8; i++)
        if (b[i]) return 1;
    if (n & 7) return (b[n / 8] & tailMask(n)) != 0;
    return 0;
}

int bitArrNone(const void *p, int n) { return !bitArrOne(p, n); }

// Bytes covering n bits, rounded up, so 10 bits need 2.
static inline int wholeBytes(int n) { return n / 8 + ((n & 7) ? 1 : 0); }

int bitArrAllOf(const void *a, const void *b, int n)
{
    // Tests that every bit set in b is also set in a. Unlike bitArrAll, the last partial byte is
    // compared whole, so bits past n take part.
    const uint8_t *x = (const uint8_t *)a, *y = (const uint8_t *)b;
    for (int i = 0, e = wholeBytes(n); i < e; i++)
        if ((x[i] & y[i]) != y[i]) return 0;
    return 1;
}

int bitArrOneOf(const void *a, const void *b, int n)
{
    // True when a and b share a set bit in any byte covering n bits, again including bits past n
    // in the last byte.
    const uint8_t *x = (const uint8_t *)a, *y = (const uint8_t *)b;
    for (int i = 0, e = wholeBytes(n); i < e; i++)
        if (x[i] & y[i]) return 1;
    return 0;
}

int bitArrNoneOf(const void *a, const void *b, int n) { return !bitArrOneOf(a, b, n); }

uint8_t *bitSetCreate(int n, ...)
{
    // The buffer holds ceil(n / 8) bytes plus one more, all zero before any index is set.
    if (n < 0) return NULL;
    uint8_t *p = (uint8_t *)_memAllocClr((size_t)(n + 7) / 8 + 1);
    if (!p) return NULL;
    memset(p, 0, (size_t)(n + 7) / 8 + 1);
    va_list ap;
    va_start(ap, n);
    // The variadic indexes are ints ended by -1; other negatives, and indexes of n or more, are
    // skipped. For n = 20 with 1, 19 and 5, byte 0 becomes 0x40 | 0x04 = 0x44 and byte 2 becomes
    // 0x10.
    for (int i; (i = va_arg(ap, int)) != -1;)
        if (i >= 0 && i < n) bitArrSet(p, i);
    va_end(ap);
    return p;
}

/* Sized by the number of indexes, or further when an index lies beyond that. */
uint8_t *bitSetCreateA(const int *list)
{
    // Every entry before -1 is counted, negatives included; the bit count is the largest index
    // plus one, but never below the entry count. For {0, 30} that is 31 bits, so 4 bytes plus one.
    int count = 0, bits = 0;
    for (const int *q = list; *q != -1; q++) {
        count++;
        if (*q >= bits) bits = *q + 1;
    }
    if (bits < count) bits = count;
    size_t len = (size_t)(bits + 7) / 8;
    uint8_t *p = (uint8_t *)_memAllocClr(len + 1);
    if (!p) return NULL;
    memset(p, 0, len + 1);
    for (const int *q = list; *q != -1; q++)
        if (*q >= 0) bitArrSet(p, *q);
    return p;
}

uint32_t bitWo32Chg(uint32_t a, uint32_t b, int op)
{
    // Only the low byte of op selects the operation: 0 clears b's bits from a, 1 sets them, and
    // any other value toggles them, so op 0x102 toggles.
    switch (op & 0xFF) {
    case 0: return a & ~b;
    case 1: return a | b;
    default: return a ^ b;
    }
}

// Same operation as bitWo32Chg, returned without masking to 16 bits.
uint32_t bitWo16Chg(uint32_t a, uint32_t b, int op) { return bitWo32Chg(a, b, op); }

// Same operation, keeping only the low 8 bits.
uint32_t bitByChg(uint32_t a, uint32_t b, int op) { return bitWo32Chg(a, b, op) & 0xFF; }

/* Field k of width w in words of wbits bits: word k / (wbits / w), shifted so that
   the word's first field sits in its highest bits. */
template <typename W>
static uint32_t fldSet(void *p, int k, int w, uint32_t v)
{
    const int wbits = 8 * (int)sizeof(W);
    // A width of 0 or wider than the word returns 0 and writes nothing.
    if (w <= 0 || w > wbits) return 0;
    // per fields fit in one word and leftover low bits stay unused. With 3-bit fields in bytes,
    // per is 2, so field 3 sits in byte 1 at shift 8 - 3 x 2 = 2, bits 4 to 2.
    int per = wbits / w;
    W *a = (W *)p + k / per;
    int shift = wbits - w * (k % per + 1);
    // A 32-bit field needs the full mask written out, because shifting 1u by 32 is undefined.
    uint32_t m = (w == 32 ? 0xFFFFFFFFu : ((1u << w) - 1)) << shift;
    W cur;
    // The word is read and written through memcpy, so p need not be aligned for W.
    memcpy(&cur, a, sizeof(W));
    // Bits of v beyond the field width are masked away; the result is the whole updated word, not
    // the field.
    cur = (W)((cur & ~m) | ((v << shift) & m));
    memcpy(a, &cur, sizeof(W));
    return cur;
}

// Reads field k with the same placement as fldSet: 16-bit words hold five 3-bit fields, so field 5
// is word 1 at shift 13, and 0xE000 yields 7. Invalid widths give 0.
template <typename W>
static uint32_t fldGet(const void *p, int k, int w)
{
    const int wbits = 8 * (int)sizeof(W);
    if (w <= 0 || w > wbits) return 0;
    int per = wbits / w;
    W cur;
    memcpy(&cur, (const W *)p + k / per, sizeof(W));
    int shift = wbits - w * (k % per + 1);
    uint32_t m = w == 32 ? 0xFFFFFFFFu : ((1u << w) - 1);
    return ((uint32_t)cur >> shift) & m;
}

// Each wrapper only picks the word type: bytes, 16-bit words or 32-bit words.
uint32_t bitByFldSet(void *p, int k, int w, uint32_t v) { return fldSet<uint8_t>(p, k, w, v); }
uint32_t bitWo16FldSet(void *p, int k, int w, uint32_t v) { return fldSet<uint16_t>(p, k, w, v); }
uint32_t bitWo32FldSet(void *p, int k, int w, uint32_t v) { return fldSet<uint32_t>(p, k, w, v); }
uint32_t bitByFldGet(const void *p, int k, int w) { return fldGet<uint8_t>(p, k, w); }
uint32_t bitWo16FldGet(const void *p, int k, int w) { return fldGet<uint16_t>(p, k, w); }
uint32_t bitWo32FldGet(const void *p, int k, int w) { return fldGet<uint32_t>(p, k, w); }
