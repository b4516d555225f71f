/*
 * Keeps a growable array of privately owned copies of byte strings or of strings of 16-bit units,
 * together with a count, a capacity, a growth step and a cursor. Put, insert and delete copy,
 * shift and free entries, and every slot between count and capacity stays NULL. putNext, putPrev
 * and prev move the cursor over the items. The image functions flatten the array into a header, a
 * presence bitmap and the packed strings, then rebuild a fresh array from it. Errors are negative
 * codes, and some are also raised through _excRaise.
 */
#include "runtime/darr/darr.h"
#include "runtime/mem/mem.h"
#include "runtime/exc/exc.h"
#include "runtime/str/str.h"

#include <setjmp.h>
#include <string.h>

/* Strings are bytes (wide = false) or 16-bit units (wide = true). */
static size_t unitLen(const void *s, bool wide)
{
    if (!wide) return strlen((const char *)s);
    size_t n = 0;
    // Wide strings are scanned byte by byte, so the source needs no 2-byte alignment. Only a unit
    // with both bytes zero ends the string: {0x0100, 0x0041, 0} has length 2 although its first
    // unit holds a zero byte.
    const uint8_t *p = (const uint8_t *)s;
    while (p[2 * n] | p[2 * n + 1]) n++;
    return n;
}

// Counts the terminator: the wide string above takes (2 + 1) * 2 = 6 bytes.
static inline size_t byteLen(const void *s, bool wide) { return (unitLen(s, wide) + 1) * (wide ? 2 : 1); }

/* Copy of a string (raises -2 through the allocator); NULL for NULL. Byte strings
   go through tStrAlloc, 16-bit strings through the same non-pointer allocation. */
static char *copyStr(const void *s, bool wide)
{
    if (!wide) return tStrAlloc((const char *)s);
    if (!s) return NULL;
    size_t n = byteLen(s, true);
    char *c = (char *)memAllocAtom(n);
    // A failed allocation yields NULL. Callers count that as failure only when the source was
    // non-NULL.
    if (c) memcpy(c, s, n);
    return c;
}

// A step of 0 counts as 1, so growth always advances.
static inline int stepOf(int step) { return step > 0 ? step : 1; }

/* Grows the item array by whole steps until it holds need slots, zeroing the new ones. */
static int growTo(sarrTy *p, int64_t need)
{
    if (need <= p->capacity) return 0;
    int step = stepOf(p->step);
    // Rounds the shortfall up to whole steps, in 64 bits so that i + 1 near the int limit cannot
    // wrap before the size check. Capacity 2, step 5 and need 3 give 2 + (1 + 4) / 5 * 5 = 7.
    int64_t cap = p->capacity + (need - p->capacity + step - 1) / step * step;
    if (cap > 0x1FFFFFFC) return ERR_ARRAY_TOO_LARGE;
    char **ni = (char **)_memReAlloc(p->items, (size_t)cap * sizeof(char *));
    if (!ni) return ERR_NO_MEM;
    // Zeroes the new tail so that slots past count stay NULL; put frees the old entry even of a
    // slot beyond count.
    memset(ni + p->capacity, 0, (size_t)(cap - p->capacity) * sizeof(char *));
    p->items = ni;
    p->capacity = (int32_t)cap;
    return 0;
}

int _sarrReAlloc(sarrTy *p) { return growTo(p, (int64_t)p->capacity + stepOf(p->step)); }

sarrTy *sarrCreate(sarrTy *p, int capacity, int step)
{
    if (capacity < 0 || step < 0 || capacity > 0x1FFFFFFC) {
        _excRaise(capacity > 0x1FFFFFFC ? ERR_ARRAY_TOO_LARGE : ERR_BAD_ARG);
        return NULL;
    }
    // With a NULL p the struct itself is allocated and flagged DARR_ALLOC, so sarrClose frees it.
    // A caller's struct is only filled in.
    bool own = !p;
    if (own) {
        p = (sarrTy *)_memAllocClr(sizeof(sarrTy));
        if (!p) return NULL;
    }
    // Clears every field, so a caller's struct starts empty whatever it held.
    memset(p, 0, sizeof(sarrTy));
    if (own) p->flags = DARR_ALLOC;
    p->step = step;
    if (capacity > 0) {
        p->items = (char **)_memAllocClr((size_t)capacity * sizeof(char *));
        if (!p->items) {
            if (own) _memFree(p);
            _excRaise(ERR_NO_MEM);
            return NULL;
        }
        memset(p->items, 0, (size_t)capacity * sizeof(char *));
        p->capacity = capacity;
    }
    return p;
}

void sarrClose(sarrTy *p)
{
    if (!p) return;
    for (int i = 0; i < p->count && i < p->capacity; i++) _memFree(p->items[i]);
    _memFree(p->items);
    p->items = NULL;
    p->count = p->capacity = p->cursor = 0;
    // The struct is freed only when sarrCreate allocated it. A caller's struct is left as an empty
    // array.
    if (p->flags & DARR_ALLOC) _memFree(p);
}

/* Stores a copy at i (replacing what is there). */
static int put(sarrTy *p, int i, const void *s, bool wide)
{
    if (i < 0) return ERR_OUT_OF_RANGE;
    // Writing past count extends the array and leaves the skipped slots NULL: with count 1, a put
    // at 2 gives count 3 and slot 1 NULL.
    int r = growTo(p, (int64_t)i + 1);
    if (r) return _excRaise(r);
    char *c = copyStr(s, wide);
    // A NULL s stores a NULL entry, so only a NULL copy of a non-NULL string is a failure.
    if (s && !c) return ERR_NO_MEM;             /* the allocator raised already */
    // The old entry is freed only once the copy exists, so a failed put leaves the slot unchanged.
    _memFree(p->items[i]);
    p->items[i] = c;
    if (i >= p->count) p->count = i + 1;
    return i;
}

static int append(sarrTy *p, const void *s, bool wide)
{
    if (!p) return _excRaise(ERR_NOT_CREATED);
    return put(p, p->count, s, wide);
}

static int insStr(sarrTy *p, int i, const void *s, bool wide)
{
    if (!p) return ERR_NOT_CREATED;
    if (i < 0) return ERR_OUT_OF_RANGE;
    // At or past count nothing shifts and the cursor stays; the call acts as put.
    if (i >= p->count) return put(p, i, s, wide);
    int r = growTo(p, (int64_t)p->count + 1);
    if (r) return _excRaise(r);
    char *c = copyStr(s, wide);
    if (s && !c) return ERR_NO_MEM;
    // Moves slots i..count-1 up into the NULL slot at count: with count 3, inserting at 1 moves
    // slots 1 and 2 to 2 and 3.
    memmove(p->items + i + 1, p->items + i, (size_t)(p->count - i) * sizeof(char *));
    p->items[i] = c;
    p->count++;
    // A cursor after i still names the same item. A cursor equal to i now names the new one.
    if (i < p->cursor) p->cursor++;
    return i;
}

static int putNext(sarrTy *p, const void *s, bool wide)
{
    if (!p) return ERR_NOT_CREATED;
    int i = put(p, p->cursor, s, wide);
    // The cursor moves past the written slot only on success.
    if (i >= 0) p->cursor = i + 1;
    return i;
}

static int putPrev(sarrTy *p, const void *s, bool wide)
{
    if (!p) return _excRaise(ERR_NOT_CREATED);
    int i = p->cursor;
    // Only a cursor on an existing item is accepted. A cursor at count returns ERR_BAD_RANGE
    // without raising.
    if (i < 0 || i >= p->count) return ERR_BAD_RANGE;
    char *c = copyStr(s, wide);
    if (s && !c) return ERR_NO_MEM;
    _memFree(p->items[i]);
    p->items[i] = c;
    // From 0 the cursor goes to count, which is past the last item, so the next putPrev or prev
    // reports the end instead of wrapping.
    p->cursor = i == 0 ? p->count : i - 1;
    return i;
}

static char *prev(sarrTy *p)
{
    if (!p) return NULL;
    int i = p->cursor;
    // NULL comes both at the end, where the cursor stays, and for a stored NULL entry, where it
    // moves.
    if (i < 0 || i >= p->count) return NULL;
    p->cursor = i == 0 ? p->count : i - 1;
    return p->items[i];
}

int sarrAppend(sarrTy *p, const char *s) { return append(p, s, false); }
int sarrPut(sarrTy *p, int i, const char *s)
{
    if (!p) return ERR_NOT_CREATED;
    return put(p, i, s, false);
}
int sarrInsStr(sarrTy *p, int i, const char *s) { return insStr(p, i, s, false); }
int sarrPutNext(sarrTy *p, const char *s) { return putNext(p, s, false); }
int sarrPutPrev(sarrTy *p, const char *s) { return putPrev(p, s, false); }
char *sarrPrev(sarrTy *p) { return prev(p); }

int wSArrAppend(sarrTy *p, const uint16_t *s) { return append(p, s, true); }
int wSArrPut(sarrTy *p, int i, const uint16_t *s)
{
    if (!p) return ERR_NOT_CREATED;
    return put(p, i, s, true);
}
int wSArrIns(sarrTy *p, int i, const uint16_t *s) { return insStr(p, i, s, true); }
int wSArrPutNext(sarrTy *p, const uint16_t *s) { return putNext(p, s, true); }
int wSArrPutPrev(sarrTy *p, const uint16_t *s) { return putPrev(p, s, true); }
uint16_t *wSArrGetPrev(sarrTy *p) { return (uint16_t *)prev(p); }

int sarrDel(sarrTy *p, int i)
{
    if (!p || i < 0 || i >= p->count) return ERR_OUT_OF_RANGE;
    _memFree(p->items[i]);
    memmove(p->items + i, p->items + i + 1, (size_t)(p->count - i - 1) * sizeof(char *));
    p->items[--p->count] = NULL;
    // The cursor follows its item. Deleting the item under the cursor leaves it on the next one.
    if (i < p->cursor) p->cursor--;
    return 0;
}

/* ---- images ---- */

static void *toMem(sarrTy *p, int *size, bool wide)
{
    if (size) *size = 0;
    if (!p) return NULL;
    // Size is the header, plus one bit per item rounded up to bytes, plus each non-NULL string
    // with its terminator. Three items take one bitmap byte.
    size_t bits = (size_t)(p->count + 7) / 8, total = sizeof(sarrImgTy) + bits;
    for (int i = 0; i < p->count; i++)
        if (p->items[i]) total += byteLen(p->items[i], wide);
    uint8_t *img = (uint8_t *)memAlloc(total);
    if (!img) return NULL;
    // DARR_ALLOC is left out because the loader decides whether the struct it fills is owned.
    sarrImgTy h = {p->flags & ~(uint32_t)DARR_ALLOC, p->cursor, p->count, p->capacity, p->step, 0};
    memcpy(img, &h, sizeof h);
    uint8_t *pres = img + sizeof h, *out = pres + bits;
    memset(pres, 0, bits);
    for (int i = 0; i < p->count; i++) {
        if (!p->items[i]) continue;
        // Bits run from the high bit: item 0 sets 0x80 and item 2 sets 0x20.
        pres[i / 8] |= (uint8_t)(0x80u >> (i % 8));
        size_t n = byteLen(p->items[i], wide);
        memcpy(out, p->items[i], n);
        out += n;
    }
    if (size) *size = (int)total;
    return img;
}

static sarrTy *fromMem(sarrTy *p, const void *image, bool wide)
{
    sarrImgTy h;
    memcpy(&h, image, sizeof h);
    // The header is checked before any allocation. A bad header raises ERR_DATA and returns NULL.
    if (h.count < 0 || h.capacity < 0 || h.step < 0 || h.count > h.capacity || h.capacity > 0x1FFFFFFC) {
        _excRaise(ERR_DATA);
        return NULL;
    }
    // volatile because a is read again after a longjmp back to the setjmp below.
    sarrTy *volatile a = sarrCreate(p, h.capacity, h.step);
    if (!a) return NULL;
    a->flags |= h.flags & ~(uint32_t)DARR_ALLOC;
    const uint8_t *pres = (const uint8_t *)image + sizeof h;
    const uint8_t *in = pres + (h.count + 7) / 8;

    excFrameTy fr;
    int code;
    volatile bool failed = false;
    // Pushes a handler frame so that a raise inside memAlloc lands here and the partly built array
    // can be closed.
    fr.prev = exc_vars.innermost;
    exc_vars.innermost = &fr;
    if ((code = setjmp(fr.jb)) == 0) {
        for (int i = 0; i < h.count && !failed; i++) {
            // count equals the number of slots already filled, so sarrClose after a failure at i
            // frees exactly slots 0..i-1.
            a->count = i;
            if (pres[i / 8] & (0x80u >> (i % 8))) {
                size_t n = byteLen(in, wide);
                char *c = (char *)memAlloc(n);
                if (!c) {
                    failed = true;      /* the raise returned */
                    break;
                }
                memcpy(c, in, n);
                a->items[i] = c;
                in += n;
            }
        }
        exc_vars.innermost = fr.prev;
    } else {
        exc_vars.innermost = fr.prev;
    }
    if (code || failed) {
        sarrClose(a);
        // The raised code is passed on to the next outer handler after cleanup.
        if (code) _excRaise(code);
        return NULL;
    }
    a->count = h.count;
    // Clamps the cursor to 0..count: cursor 9 with count 3 becomes 3.
    a->cursor = h.cursor < 0 ? 0 : h.cursor > h.count ? h.count : h.cursor;
    return a;
}

void *sarrToMem(sarrTy *p, int *size) { return toMem(p, size, false); }
void *wSArrToMem(sarrTy *p, int *size) { return toMem(p, size, true); }
sarrTy *sarrFromMem(sarrTy *p, const void *image) { return fromMem(p, image, false); }
sarrTy *wSArrFromMem(sarrTy *p, const void *image) { return fromMem(p, image, true); }
