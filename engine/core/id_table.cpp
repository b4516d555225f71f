/* Growth and insertion of the pointer-keyed id tables. */
#include "engine/core/id_table.h"
#include "engine/core/mem.h"
#include "engine/io/exc.h"

#include <string.h>

namespace {

/* Slot count (a power of two, at least 16) for n keys at half load. */
unsigned slots_for(unsigned n)
{
    // Doubles from 16 until the slots number at least twice n, capped at 2^30; n = 100 goes 16,
    // 32, 64, 128 and stops at 256.
    unsigned s = 16;
    while (s < 2 * n && s < (1u << 30))
        s <<= 1;
    return s;
}

// Exponent of s, which callers pass as a power of two: 256 gives 8.
unsigned log2_of(unsigned s)
{
    unsigned b = 0;
    while ((1u << b) < s)
        b++;
    return b;
}

}  // namespace

zelt::IdTable::IdTable(unsigned expected) : used_(0)
{
    unsigned s = slots_for(expected);
    slots_ = (Slot *)mem_alloc(s * sizeof(Slot));
    if (!slots_)
        throw Exc(__FILE__, __LINE__, "IdTable::IdTable. Out of memory.");
    memset(slots_, 0, s * sizeof(Slot));
    mask_ = s - 1;
    // slot_of keeps the top log2(s) bits of the 32-bit product: with 256 slots shift_ is 24 and
    // indexes fall in 0..255.
    shift_ = 32 - log2_of(s);
}

zelt::IdTable::~IdTable() { mem_free(slots_); }

void zelt::IdTable::grow()
{
    unsigned old = mask_ + 1;
    unsigned s = old * 2;
    // Doubling stops at 2^30 slots; past that it throws the same out-of-memory exception as a
    // failed allocation.
    Slot *fresh = old < (1u << 30) ? (Slot *)mem_alloc(s * sizeof(Slot)) : nullptr;
    if (!fresh)
        throw Exc(__FILE__, __LINE__, "IdTable::set. Out of memory.");
    memset(fresh, 0, s * sizeof(Slot));
    Slot *prev = slots_;
    // The new array, mask and shift are installed before the rehash, since slot_of reads shift_;
    // each key is re-placed by linear probing from its new home slot.
    slots_ = fresh;
    mask_ = s - 1;
    shift_ = 32 - log2_of(s);
    for (unsigned i = 0; i < old; i++) {
        if (!prev[i].key)
            continue;
        unsigned j = slot_of(prev[i].key);
        while (slots_[j].key)
            j = (j + 1) & mask_;
        slots_[j] = prev[i];
    }
    mem_free(prev);
}

uint32_t zelt::IdTable::insert(const void *key, uint32_t value)
{
    uintptr_t k = (uintptr_t)key;
    unsigned i = slot_of(k);
    // Probes from the key's home slot until the key or an empty slot; key 0 marks an empty slot,
    // and half load keeps one free.
    for (;; i = (i + 1) & mask_) {
        if (slots_[i].key == k)
            return slots_[i].value;
        if (!slots_[i].key)
            break;
    }
    // Grows when adding would pass half the slots: with 16 slots the 8th key fits (16 > 16 is
    // false), the 9th grows to 32.
    if (2 * (used_ + 1) > mask_ + 1) {
        grow();
        // The slot found before growing indexes the freed array, so the free slot is searched
        // again.
        i = slot_of(k);
        while (slots_[i].key)
            i = (i + 1) & mask_;
    }
    slots_[i].key = k;
    slots_[i].value = value;
    used_++;
    // 0 tells the caller the key was absent and has now been added.
    return 0;
}

// The same probe and growth as insert, but an existing key's value is overwritten.
void zelt::IdTable::set(const void *key, uint32_t value)
{
    uintptr_t k = (uintptr_t)key;
    unsigned i = slot_of(k);
    for (;; i = (i + 1) & mask_) {
        if (slots_[i].key == k) {
            slots_[i].value = value;
            return;
        }
        if (!slots_[i].key)
            break;
    }
    if (2 * (used_ + 1) > mask_ + 1) {
        grow();
        i = slot_of(k);
        while (slots_[i].key)
            i = (i + 1) & mask_;
    }
    slots_[i].key = k;
    slots_[i].value = value;
    used_++;
}
