/* The id table of a stream: object ids met so far, each with its object, in one
   open-addressed block that doubles when half full. */
#include "physics/rw/rw_internal.h"
#include "runtime/mem/mem.h"
#include "runtime/exc/exc.h"

#include <string.h>

// Starting table size as a power of two: 2^10 gives 1024 slots.
enum { RW_ID_BITS0 = 10 };

// Multiplies by a fixed odd constant and keeps the top bits of the product, so the index is always
// below 2^bits.
static inline uint32_t rwIdSlot(const rwIdTblS *t, uint32_t id) { return (id * 0x9E3779B9u) >> (32 - t->bits); }

rwIdTblS *rwIdCreate(void)
{
    rwIdTblS *t = (rwIdTblS *)_memAlloc(sizeof *t);
    rwIdSlotS *slot = t ? (rwIdSlotS *)_memAllocClr(sizeof(rwIdSlotS) << RW_ID_BITS0) : NULL;
    if (!slot) {
        _memFree(t);
        _excRaise(RW_E_NO_MEM);
        return NULL;
    }
    t->bits = RW_ID_BITS0;
    t->used = 0;
    t->slot = slot;
    return t;
}

void rwIdClose(rwIdTblS *t)
{
    if (!t)
        return;
    _memFree(t->slot);
    _memFree(t);
}

rwIdSlotS *rwIdFind(const rwIdTblS *t, uint32_t id)
{
    uint32_t mask = (1u << t->bits) - 1;
    // Linear probing. The loop ends because the table is kept at most half full, so an empty slot
    // (id 0) always lies ahead.
    for (uint32_t i = rwIdSlot(t, id);; i = (i + 1) & mask) {
        rwIdSlotS *s = &t->slot[i];
        if (s->id == id)
            return s;
        if (s->id == 0)
            return NULL;
    }
}

int rwIdAdd(rwIdTblS *t, uint32_t id, uint32_t obj)
{
    // Grows before an insert that would pass half full. With 1024 slots and 512 used, 2*513 = 1026
    // > 1024, so the table grows to 2048 slots.
    if (2 * (t->used + 1) > (1u << t->bits)) {
        uint32_t bits = t->bits + 1, n = 1u << bits;
        // A new size of 2^30 slots or more is refused. On failure the old table stays as it was.
        rwIdSlotS *old = t->slot, *slot = bits < 30 ? (rwIdSlotS *)_memAllocClr(sizeof *slot * n) : NULL;
        if (!slot) {
            _excRaise(RW_E_NO_MEM);
            return 0;
        }
        uint32_t oldN = 1u << t->bits;
        t->slot = slot;
        t->bits = bits;
        for (uint32_t k = 0; k < oldN; k++)
            if (old[k].id) {
                uint32_t i = rwIdSlot(t, old[k].id);
                while (slot[i].id)
                    i = (i + 1) & (n - 1);
                slot[i] = old[k];
            }
        _memFree(old);
    }
    uint32_t mask = (1u << t->bits) - 1, i = rwIdSlot(t, id);
    while (t->slot[i].id && t->slot[i].id != id)
        i = (i + 1) & mask;
    // Replacing an existing id leaves used unchanged.
    if (!t->slot[i].id)
        t->used++;
    t->slot[i].id = id;
    t->slot[i].obj = obj;
    return 1;
}
