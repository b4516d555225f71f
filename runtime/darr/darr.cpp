/*
 * Implements the growable arrays of fixed-size elements held inline. create sets up a record,
 * either allocated here or supplied by the caller. Append, put and insert grow the data block in
 * whole steps through growTo, while reads, swaps and deletes work only below count. Slots past
 * count read as zero, or as the init function left them when DARR_INIT is set. cursor is shared by
 * darrNextEl and darrPutNextEl and shifts with inserts and deletes before it. An image is a
 * darrImgTy header followed by count elements; fromMem and darrLoad check the header before
 * allocating anything.
 */
#include "runtime/darr/darr.h"
#include "runtime/darr/darr_internal.h"
#include "runtime/mem/mem.h"
#include "runtime/exc/exc.h"
#include "platform/plat_file.h"

#include <string.h>

// Upper bound on the data block's size in bytes, checked against capacity * elSize both at
// creation and on each growth.
static const int64_t kMaxBytes = 0x7FFFFFF0;

// A step of 0 grows one element at a time.
static inline int stepOf(int step) { return step > 0 ? step : 1; }

static inline uint8_t *elAt(darrTy *p, int i) { return (uint8_t *)p->data + (size_t)i * (size_t)p->elSize; }

/* Grows the data block by whole steps until it holds at least need elements.
   0, -3 (too large) or -2 (no memory); nothing is raised here. */
static int growTo(darrTy *p, int64_t need)
{
    if (need <= p->capacity) return 0;
    int step = stepOf(p->step);
    // Rounds the shortfall up to whole steps. Example: capacity 0, step 4, need 11 gives (11 + 3)
    // / 4 = 3 steps, so capacity becomes 12.
    int64_t steps = (need - p->capacity + step - 1) / step;
    int64_t cap = p->capacity + steps * step;
    // cap is at most INT32_MAX here and elSize is an int32, so the 64-bit product cannot overflow.
    if (cap > INT32_MAX || cap * p->elSize > kMaxBytes) return ERR_ARRAY_TOO_LARGE;
    void *nd = _memReAlloc(p->data, (size_t)(cap * p->elSize));
    if (!nd) return ERR_NO_MEM;
    p->data = nd;
    int old = p->capacity;
    p->capacity = (int32_t)cap;
    if (p->flags & DARR_INIT) {
        // The new region is exactly steps * step slots, so init is called once for each step-sized
        // chunk. Example: capacity 2, step 3, need 7 gives capacity 8 and calls at 2 and 5.
        for (int c = old; c < p->capacity; c += step) p->init(p->data, c, step);
    } else {
        // Without init the new slots are zeroed, so reads past an earlier count see zero.
        memset(elAt(p, old), 0, (size_t)(p->capacity - old) * (size_t)p->elSize);
    }
    return 0;
}

/* Slots between the count and a store beyond it read as zero (or as init made them). */
static void clearGap(darrTy *p, int i)
{
    // Earlier deletes, or a count lowered directly, can leave old bytes between count and i inside
    // the capacity. Without init they are zeroed; with init they are left as they are.
    if (i > p->count && !(p->flags & DARR_INIT))
        memset(elAt(p, p->count), 0, (size_t)(i - p->count) * (size_t)p->elSize);
}

static int growOrRaise(darrTy *p, int64_t need)
{
    int r = growTo(p, need);
    // When a catcher is set, _excRaise leaves by a jump and the return is not reached; otherwise
    // the code is returned to the caller.
    if (r) _excRaise(r);
    return r;
}

// Grows by exactly one step past the current capacity and returns the code without raising.
int _darrReAlloc(darrTy *p) { return growTo(p, (int64_t)p->capacity + stepOf(p->step)); }

static darrTy *create(darrTy *p, int capacity, int size, int step, darrInitFnTy init)
{
    // The size check runs before any allocation; bad arguments raise ERR_BAD_ARG and only an
    // oversized block raises ERR_ARRAY_TOO_LARGE.
    if (capacity < 0 || size <= 0 || step < 0 || (int64_t)capacity * size > kMaxBytes) {
        _excRaise(capacity < 0 || size <= 0 || step < 0 ? ERR_BAD_ARG : ERR_ARRAY_TOO_LARGE);
        return NULL;
    }
    bool own = !p;
    if (own) {
        p = (darrTy *)_memAllocClr(sizeof(darrTy));
        if (!p) return NULL;
    }
    // Clears a caller's record too, so stale flags, cursor and data from its earlier use are
    // dropped; DARR_ALLOC marks only records that darrClose must free.
    memset(p, 0, sizeof(darrTy));
    if (own) p->flags = DARR_ALLOC;
    p->elSize = size;
    p->step = step;
    if (init) {
        p->init = init;
        p->flags |= DARR_INIT;
    }
    if (capacity > 0) {
        p->data = _memAlloc((size_t)capacity * (size_t)size);
        if (!p->data) {
            if (own) _memFree(p);
            _excRaise(ERR_NO_MEM);
            return NULL;
        }
        p->capacity = capacity;
        // One init call covers all the initial slots; without init they are zeroed.
        if (init) init(p->data, 0, capacity);
        else memset(p->data, 0, (size_t)capacity * (size_t)size);
    }
    return p;
}

darrTy *darrCreate(darrTy *p, int capacity, int size, int step) { return create(p, capacity, size, step, NULL); }

darrTy *darrCreateInit(darrTy *p, int capacity, int size, int step, darrInitFnTy init)
{
    return create(p, capacity, size, step, init);
}

void darrClose(darrTy *p)
{
    if (!p) return;
    _memFree(p->data);
    p->data = NULL;
    // The record can be reused after closing; a caller-owned record stays valid memory.
    p->count = p->capacity = p->cursor = 0;
    if (p->flags & DARR_ALLOC) _memFree(p);
}

int darrAppend(darrTy *p, const void *src)
{
    if (!p) return _excRaise(ERR_NOT_CREATED);
    int r = growOrRaise(p, (int64_t)p->count + 1);
    if (r) return r;
    memcpy(elAt(p, p->count), src, (size_t)p->elSize);
    // Returns the new element's index, which is the count before the append.
    return p->count++;
}

int darrEl(darrTy *p, int i, void *dst)
{
    if (!p || i < 0 || i >= p->count) return ERR_OUT_OF_RANGE;
    memcpy(dst, elAt(p, i), (size_t)p->elSize);
    return i;
}

int darrNextEl(darrTy *p, void *dst)
{
    if (!p || p->cursor < 0 || p->cursor >= p->count) return ERR_OUT_OF_RANGE;
    memcpy(dst, elAt(p, p->cursor), (size_t)p->elSize);
    // Returns the index read, then moves the cursor past it.
    return p->cursor++;
}

int darrPutEl(darrTy *p, int i, const void *src)
{
    if (!p) return _excRaise(ERR_NOT_CREATED);
    if (i < 0) return ERR_OUT_OF_RANGE;
    int r = growOrRaise(p, (int64_t)i + 1);
    if (r) return r;
    memcpy(elAt(p, i), src, (size_t)p->elSize);
    // A store at or beyond count extends count to i + 1. The gap is cleared after the copy and
    // never touches slot i.
    if (i >= p->count) {
        clearGap(p, i);
        p->count = i + 1;
    }
    return i;
}

int darrPutNextEl(darrTy *p, const void *src)
{
    if (!p) return _excRaise(ERR_NOT_CREATED);
    // Stores at the cursor and advances it only on success; a negative result leaves the cursor
    // where it was.
    int i = darrPutEl(p, p->cursor, src);
    if (i >= 0) p->cursor = i + 1;
    return i;
}

int darrInsEl(darrTy *p, int i, const void *src)
{
    if (!p) return _excRaise(ERR_NOT_CREATED);
    if (i < 0) return ERR_OUT_OF_RANGE;
    // Room for one more than the larger of count and i: inside the array the tail moves up by one,
    // past it the insert acts like a put.
    int64_t need = (i < p->count ? p->count : i) + (int64_t)1;
    int r = growOrRaise(p, need);
    if (r) return r;
    if (i < p->count) {
        // Shifts elements i..count-1 up one slot; memmove because the regions overlap.
        memmove(elAt(p, i + 1), elAt(p, i), (size_t)(p->count - i) * (size_t)p->elSize);
        p->count++;
        // A cursor after the insertion point keeps pointing at the same element. Example: "abc"
        // with cursor 2, insert 'x' at 1, gives "axbc" with cursor 3.
        if (i < p->cursor) p->cursor++;
    } else {
        clearGap(p, i);
        p->count = i + 1;
    }
    memcpy(elAt(p, i), src, (size_t)p->elSize);
    return i;
}

int darrDelEl(darrTy *p, int i)
{
    if (!p || i < 0 || i >= p->count) return ERR_OUT_OF_RANGE;
    memmove(elAt(p, i), elAt(p, i + 1), (size_t)(p->count - i - 1) * (size_t)p->elSize);
    p->count--;
    // A cursor after the deleted slot moves back with its element; a cursor on the deleted slot
    // now points at the element that followed it.
    if (i < p->cursor) p->cursor--;
    return 0;
}

int darrSwap(darrTy *p, int i, int j)
{
    if (!p) return _excRaise(ERR_NOT_CREATED);
    if (i < 0 || j < 0 || i >= p->count || j >= p->count) return ERR_OUT_OF_RANGE;
    uint8_t *a = elAt(p, i), *b = elAt(p, j);
    // Swaps byte by byte, so no scratch buffer of elSize is needed, and i == j leaves the element
    // unchanged.
    for (int k = 0; k < p->elSize; k++) {
        uint8_t t = a[k];
        a[k] = b[k];
        b[k] = t;
    }
    return 0;
}

/* ---- images ---- */

static void fillHdr(darrTy *p, darrImgTy *h)
{
    // DARR_ALLOC and DARR_INIT describe this record and its function pointer, so they are left out
    // of an image; every other flag bit is kept.
    h->flags = p->flags & ~(uint32_t)(DARR_ALLOC | DARR_INIT);
    h->cursor = p->cursor;
    h->elSize = p->elSize;
    h->count = p->count;
    h->capacity = p->capacity;
    h->step = p->step;
    h->zero = 0;
}

/* A header is sound when its element size, capacity and step are usable and its
   count fits the capacity. */
static bool hdrSound(const darrImgTy *h)
{
    // Example of a refusal: elSize 0x10000 and capacity 0x10000 give 2^32 bytes, which is above
    // kMaxBytes.
    return h->elSize > 0 && h->capacity >= 0 && h->step >= 0 && h->count >= 0 && h->count <= h->capacity &&
           (int64_t)h->capacity * h->elSize <= kMaxBytes;
}

void *darrToMem(darrTy *p, int *size)
{
    if (size) *size = 0;
    if (!p) return NULL;
    // Only count elements go into the image, not the whole capacity: 7 ints give 28 + 28 = 56
    // bytes.
    size_t data = (size_t)p->count * (size_t)p->elSize;
    uint8_t *img = (uint8_t *)memAlloc(sizeof(darrImgTy) + data);
    if (!img) return NULL;
    darrImgTy h;
    fillHdr(p, &h);
    memcpy(img, &h, sizeof h);
    if (data) memcpy(img + sizeof h, p->data, data);
    if (size) *size = (int)(sizeof h + data);
    return img;
}

static darrTy *fromMem(darrTy *p, const void *image, darrInitFnTy init)
{
    darrImgTy h;
    // There is no length argument; the image must hold the header and count elements. The header
    // is copied out so an unaligned image can be read.
    memcpy(&h, image, sizeof h);
    if (!hdrSound(&h)) {
        _excRaise(ERR_DATA);
        return NULL;
    }
    // Built without init so that the whole block starts zeroed, and the stored elements are copied
    // over it.
    p = create(p, h.capacity, h.elSize, h.step, NULL);
    if (!p) return NULL;
    p->flags |= h.flags & ~(uint32_t)(DARR_ALLOC | DARR_INIT);
    if (h.count) memcpy(p->data, (const uint8_t *)image + sizeof h, (size_t)h.count * (size_t)h.elSize);
    p->count = h.count;
    // The cursor is clamped into 0..count.
    p->cursor = h.cursor < 0 ? 0 : h.cursor > h.count ? h.count : h.cursor;
    if (init) {
        p->init = init;
        p->flags |= DARR_INIT;
        // init runs once, only over the free slots past count. Example: capacity 8 with count 7
        // makes one call for slot 7.
        if (p->capacity > p->count) init(p->data, p->count, p->capacity - p->count);
    }
    return p;
}

darrTy *darrFromMem(darrTy *p, const void *image) { return fromMem(p, image, NULL); }

darrTy *darrInitFromMem(darrTy *p, const void *image, darrInitFnTy init) { return fromMem(p, image, init); }

int darrSave(darrTy *p, int fd)
{
    if (!p) return ERR_OUT_OF_RANGE;
    darrImgTy h;
    fillHdr(p, &h);
    size_t data = (size_t)p->count * (size_t)p->elSize;
    // Writes the header and then count elements, the same layout darrToMem produces.
    if (platWriteAll(fd, &h, sizeof h) != (int)sizeof h || (data && platWriteAll(fd, p->data, data) != (int)data))
        return _excRaise(ERR_WRITE);
    return 0;
}

/* Reads exactly n bytes: 0, -19 on a failed read, -21 when the file ends first. */
static int readAll(int fd, void *buf, size_t n)
{
    int r = platReadAll(fd, buf, n);
    if (r < 0) return ERR_READ;
    return (size_t)r == n ? 0 : ERR_READ_PAST_END;
}

darrTy *darrLoad(darrTy *p, int fd)
{
    darrImgTy h;
    int code = readAll(fd, &h, sizeof h);
    darrTy *made = NULL;
    // Each check runs only if all earlier ones passed, so the first failure decides the code that
    // is raised.
    if (!code && !hdrSound(&h)) code = ERR_FILE_DATA;
    // A caller's array must already have the image's element size.
    if (!code && p && p->elSize != h.elSize) code = ERR_FILE_DATA;
    if (!code) {
        /* a count beyond the file's end is refused before anything is allocated */
        long left = _darrFdLeft(fd);
        // With left at -1, for example on a pipe, this check is skipped and a short read is caught
        // later by readAll.
        if (left >= 0 && (int64_t)h.count * h.elSize > left) code = ERR_READ_PAST_END;
    }
    if (!code && !p) {
        // A new record takes the image's capacity and step; a caller's array keeps its own and is
        // only grown to count.
        made = p = create(NULL, h.capacity, h.elSize, h.step, NULL);
        if (!p) return NULL;            /* create raised already */
    }
    if (!code) {
        p->flags |= h.flags & ~(uint32_t)(DARR_ALLOC | DARR_INIT);
        code = growTo(p, h.count);
    }
    if (!code && h.count) code = readAll(fd, p->data, (size_t)h.count * (size_t)h.elSize);
    if (code) {
        // made is NULL when the caller supplied the array, so only a record allocated here is
        // freed; the caller's count stays as it was.
        darrClose(made);
        _excRaise(code);
        return NULL;
    }
    p->count = h.count;
    // A caller's array keeps its own cursor; only a new record takes the clamped cursor from the
    // image.
    if (made) p->cursor = h.cursor < 0 ? 0 : h.cursor > h.count ? h.count : h.cursor;
    return p;
}
