/* Pel sizes, the single-value conversion, palettes and their tables, and the
   palette ownership of PelFmt. */
#include "engine/IMG/pel_fmt.h"
#include "engine/IMG/pel_conv.h"
#include "engine/core/mem.h"

#include <new>

namespace zelt {
namespace graphics {

// Holds the pel sizes, the conversion between formats without palette, palettes with one cached
// table, and PelFmt's palette ownership. pel_convert maps two runtime type codes onto the
// compile-time pel structs. Palette::entry_as reads one stored entry and passes it through
// pel_convert, and table runs entry_as over every entry. table_format 0 marks the cache stale: set
// and assign reset it, and the next table call rebuilds. An owned palette lives in a mem_alloc
// block built with placement new, and free_palette undoes those steps.
const int bytes_per_pel[pel_type_count] = {4, 3, 4, 4, 2, 2, 2, 2, 2, 1, 2, 4};

// Both codes pass through with_pel_format, so a code without a struct on either side (0, 9 to 11,
// or out of range) yields 0; e.g. 565 0xFFFF to 888 gives 0xF8FCF8.
unsigned pel_convert(int from, unsigned value, int to)
{
    return with_pel_format(from, 0u, [&](auto s) {
        using S = decltype(s);
        return with_pel_format(to, 0u, [&](auto d) { return pel_convert_to<decltype(d), S>(value); });
    });
}

/* -------------------------------------------------------------- Palette */

namespace {

/* Little-endian value of the n-byte pel at p. */
unsigned read_pel(const uint8_t *p, int n)
{
    unsigned v = 0;
    // Walks from the last byte down so byte 0 lands lowest: bytes 30 20 10 with n = 3 give
    // 0x102030.
    for (int i = n; i-- > 0;)
        v = v << 8 | p[i];
    return v;
}

/* Bytes of n entries of type, or 0 when that does not fit in an allocation. */
unsigned array_bytes(unsigned n, int type)
{
    // The product is taken in 64 bits so a large n cannot wrap; n = 0 also gives 0, so callers
    // allocate nothing.
    unsigned long long bytes = (unsigned long long)n * (unsigned)bytes_per_pel[type];
    return bytes < 0x7FFFFFFFu ? (unsigned)bytes : 0;
}

}  // namespace

void Palette::release()
{
    mem_free(entries);
    mem_free(table_data);
    entries = nullptr;
    table_data = nullptr;
    table_format = 0;
}

void Palette::set(const void *records, unsigned n)
{
    // The old table block is left for the next table call to free; table_format 0 alone forces
    // that rebuild.
    mem_free(entries);
    entry_format = pel_rgbx8888;
    table_format = 0;
    unsigned bytes = array_bytes(n, pel_rgbx8888);
    entries = bytes ? mem_alloc(bytes) : nullptr;
    count = entries ? n : 0;
    const uint8_t *in = (const uint8_t *)records;
    uint32_t *out = (uint32_t *)entries;
    // Blue, green and red of each record go to bits 0, 8 and 16, and the reserved fourth byte is
    // dropped; count is 0 if the allocation failed.
    for (unsigned i = 0; i < count; i++, in += 4)
        out[i] = (uint32_t)in[2] << 16 | (uint32_t)in[1] << 8 | in[0];
}

void Palette::assign(const Palette &other)
{
    if (&other == this)
        return;
    mem_free(entries);
    entries = nullptr;
    entry_format = other.entry_format;
    count = other.count;
    table_format = 0;
    if (count == 0)
        return;
    // An invalid entry format or a failed allocation leaves an empty palette rather than a count
    // with no entries.
    unsigned bytes = pel_type_valid(entry_format) ? array_bytes(count, entry_format) : 0;
    entries = bytes ? mem_alloc(bytes) : nullptr;
    if (!entries) {
        count = 0;
        return;
    }
    memcpy(entries, other.entries, bytes);
}

unsigned Palette::entry_as(unsigned index, int type) const
{
    if (entry_format < pel_rgb888 || entry_format > pel_rgba4444 || index >= count)
        return 0;
    int n = bytes_per_pel[entry_format];
    return pel_convert(entry_format, read_pel((const uint8_t *)entries + index * n, n), type);
}

unsigned Palette::entry(unsigned index) const
{
    if (entry_format != pel_rgbx8888 || index >= count)
        return 0;
    uint32_t e = ((const uint32_t *)entries)[index];
    // Swaps the red and blue bytes: 0x102030 becomes 0x302010.
    return (e >> 16 & 0xFF) | (e & 0xFF00) | (e & 0xFF) << 16;
}

const void *Palette::table(int type)
{
    if (table_format == type && table_data)
        return table_data;
    // The old block goes before the new one is made, so a failed build leaves no table and
    // table_format 0.
    mem_free(table_data);
    table_data = nullptr;
    table_format = 0;
    if (type <= pel_none || !pel_type_valid(type))
        return nullptr;
    // At least 256 rows, so any byte can index the table; rows from count up stay 0 from the
    // memset.
    unsigned rows = count > 256 ? count : 256;
    unsigned bytes = array_bytes(rows, type);
    uint8_t *t = bytes ? (uint8_t *)mem_alloc(bytes) : nullptr;
    if (!t)
        return nullptr;
    int n = bytes_per_pel[type];
    memset(t, 0, bytes);
    for (unsigned i = 0; i < count; i++) {
        unsigned v = entry_as(i, type);
        for (int k = 0; k < n; k++)
            t[i * n + k] = (uint8_t)(v >> 8 * k);
    }
    table_data = t;
    table_format = type;
    return t;
}

/* -------------------------------------------------------------- PelFmt */

namespace {

void free_palette(Palette *p)
{
    p->release();
    p->~Palette();
    mem_free(p);
}

}  // namespace

PelFmt::~PelFmt()
{
    if (owns_palette && palette)
        free_palette(palette);
}

PelFmt &PelFmt::operator=(const PelFmt &other)
{
    if (&other == this)
        return *this;
    // The copy is made before the old palette goes: other may borrow it.
    Palette *copy = nullptr;
    // A failed allocation leaves copy null, and the format ends up with no palette.
    if (other.palette) {
        void *block = mem_alloc(sizeof(Palette));
        if (block) {
            copy = new (block) Palette();
            copy->assign(*other.palette);
        }
    }
    if (owns_palette && palette)
        free_palette(palette);
    type = other.type;
    palette = copy;
    owns_palette = copy != nullptr;
    return *this;
}

unsigned PelFmt::convert(unsigned value, int to) const
{
    // With a palette the value is an index into it.
    if (palette)
        return palette->entry_as(value, to);
    return pel_convert(type, value, to);
}

}  // namespace graphics
}  // namespace zelt
