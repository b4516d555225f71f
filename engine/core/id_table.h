/* Pointer-keyed open-addressing table of 32-bit values: what an object stream has
   already written or read, and which objects a reader's callers have claimed. */
#ifndef ENGINE_CORE_ID_TABLE_H
#define ENGINE_CORE_ID_TABLE_H

#include <stdint.h>

namespace zelt {

class IdTable {
public:
    /* Empty, with room for about `expected` keys before it grows. */
    explicit IdTable(unsigned expected = 100);
    ~IdTable();
    IdTable(const IdTable &) = delete;
    IdTable &operator=(const IdTable &) = delete;

    /* The value of key, 0 when absent (key not null). */
    uint32_t find(const void *key) const
    {
        uintptr_t k = (uintptr_t)key;
        for (unsigned i = slot_of(k);; i = (i + 1) & mask_) {
            if (slots_[i].key == k)
                return slots_[i].value;
            if (!slots_[i].key)
                return 0;
        }
    }
    /* Sets the value of key (not null), adding the key when absent; a value of 0
       makes the key read as absent. Throws zelt::Exc when the table cannot grow. */
    void set(const void *key, uint32_t value);
    /* The value of key when present; otherwise adds key with value and gives 0.
       Throws zelt::Exc when the table cannot grow. */
    uint32_t insert(const void *key, uint32_t value);
    /* Keys ever set. */
    unsigned size() const { return used_; }

private:
    struct Slot {
        uintptr_t key;
        uint32_t value;
    };
    unsigned slot_of(uintptr_t k) const { return (uint32_t)(k * 2654435769u) >> shift_; }
    void grow();

    Slot *slots_;
    unsigned mask_;
    unsigned shift_;
    unsigned used_;
};

}  // namespace zelt

#endif
