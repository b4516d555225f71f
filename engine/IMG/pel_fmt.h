/* Pixel formats of the engine's images: the format type codes with their pel
   sizes, the eight direct-colour pel structs, palettes with their cached
   conversion table, and PelFmt, a format with its optional palette. */
#ifndef ENGINE_IMG_PEL_FMT_H
#define ENGINE_IMG_PEL_FMT_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace zelt {
namespace graphics {

/* Format type codes. */
enum PelType : int {
    pel_none = 0,      // no format
    pel_rgb888 = 1,    // R8G8B8
    pel_rgbx8888 = 2,  // X8R8G8B8
    pel_rgba8888 = 3,  // A8R8G8B8
    pel_rgb565 = 4,    // R5G6B5
    pel_rgbx5551 = 5,  // X1R5G5B5
    pel_rgba5551 = 6,  // A1R5G5B5
    pel_rgbx4444 = 7,  // X4R4G4B4
    pel_rgba4444 = 8,  // A4R4G4B4
    pel_p8 = 9,        // palette index
    pel_d16 = 10,      // 16-bit depth
    pel_d32 = 11,      // 32-bit depth
    pel_type_count = 12
};

/* Bytes of one pel of each type code (type 0 counts 4; no operation supports it). */
extern const int bytes_per_pel[pel_type_count];

/* True for a code that bytes_per_pel covers. */
inline bool pel_type_valid(int type) { return type >= 0 && type < pel_type_count; }

/* One channel of a pel layout: its lowest bit and its width (0: absent). */
struct PelChan {
    int shift;
    int bits;
    constexpr unsigned mask() const { return bits ? ((1u << bits) - 1) << shift : 0; }
};

/* The direct-colour pel structs: the pel value v (little-endian in memory; three
   bytes for Rgb888), and the layout the operation families are instantiated on:
   type code, the word that holds one pel, channels red, green, blue, alpha and x
   (the x bits carry no meaning), the bits a colour-key test compares, and the
   load and store of one pel at an address of any alignment. */
template <int Type, class Word, PelChan R, PelChan G, PelChan B, PelChan A, PelChan X>
struct PelLayout {
    using word = Word;
    static constexpr int type = Type;
    static constexpr int size = (int)sizeof(Word);
    static constexpr PelChan r = R, g = G, b = B, a = A, x = X;
    static constexpr unsigned pel_mask = R.mask() | G.mask() | B.mask() | A.mask() | X.mask();
    static constexpr unsigned key_mask = pel_mask & ~X.mask();
    static Word load(const void *at)
    {
        Word w;
        memcpy(&w, at, sizeof w);
        return w;
    }
    static void store(void *at, Word w) { memcpy(at, &w, sizeof w); }
};

struct Rgbx8888 : PelLayout<pel_rgbx8888, uint32_t, PelChan{16, 8}, PelChan{8, 8}, PelChan{0, 8},
                            PelChan{0, 0}, PelChan{24, 8}> {
    uint32_t v;
};
struct Rgba8888 : PelLayout<pel_rgba8888, uint32_t, PelChan{16, 8}, PelChan{8, 8}, PelChan{0, 8},
                            PelChan{24, 8}, PelChan{0, 0}> {
    uint32_t v;
};
struct Rgb565 : PelLayout<pel_rgb565, uint16_t, PelChan{11, 5}, PelChan{5, 6}, PelChan{0, 5}, PelChan{0, 0},
                          PelChan{0, 0}> {
    uint16_t v;
};
struct Rgba5551 : PelLayout<pel_rgba5551, uint16_t, PelChan{10, 5}, PelChan{5, 5}, PelChan{0, 5},
                            PelChan{15, 1}, PelChan{0, 0}> {
    uint16_t v;
};
struct Rgbx5551 : PelLayout<pel_rgbx5551, uint16_t, PelChan{10, 5}, PelChan{5, 5}, PelChan{0, 5},
                            PelChan{0, 0}, PelChan{15, 1}> {
    uint16_t v;
};
struct Rgba4444 : PelLayout<pel_rgba4444, uint16_t, PelChan{8, 4}, PelChan{4, 4}, PelChan{0, 4},
                            PelChan{12, 4}, PelChan{0, 0}> {
    uint16_t v;
};
struct Rgbx4444 : PelLayout<pel_rgbx4444, uint16_t, PelChan{8, 4}, PelChan{4, 4}, PelChan{0, 4},
                            PelChan{0, 0}, PelChan{12, 4}> {
    uint16_t v;
};

/* Three bytes blue, green, red; its word is the low 24 bits of a uint32_t, and a
   store writes exactly three bytes. */
struct Rgb888 : PelLayout<pel_rgb888, uint32_t, PelChan{16, 8}, PelChan{8, 8}, PelChan{0, 8}, PelChan{0, 0},
                          PelChan{0, 0}> {
    static constexpr int size = 3;
    static uint32_t load(const void *at)
    {
        const uint8_t *p = (const uint8_t *)at;
        uint16_t lo;
        memcpy(&lo, p, 2);
        return lo | (uint32_t)p[2] << 16;
    }
    static void store(void *at, uint32_t w)
    {
        uint8_t *p = (uint8_t *)at;
        uint16_t lo = (uint16_t)w;
        memcpy(p, &lo, 2);
        p[2] = (uint8_t)(w >> 16);
    }
    uint8_t bytes[3];  // blue, green, red
};

static_assert(sizeof(Rgbx8888) == 4 && sizeof(Rgba8888) == 4, "32-bit pels are one word");
static_assert(sizeof(Rgb888) == 3, "Rgb888 pels are three bytes");
static_assert(sizeof(Rgb565) == 2 && sizeof(Rgba5551) == 2 && sizeof(Rgbx5551) == 2 && sizeof(Rgba4444) == 2 &&
                  sizeof(Rgbx4444) == 2,
              "16-bit pels are one half-word");

/* A palette: count entries of the entry format (the decoders make format 2), and
   the entries converted to one format, kept until the entries change. */
class Palette {
public:
    /* Frees the entry array and the table (both may be null). */
    void release();
    /* count entries from four-byte records (blue, green, red, reserved) as
       Rgbx8888 words with x byte 0; the cached table becomes stale. */
    void set(const void *records, unsigned count);
    /* A copy of other's entry format and entries; the cached table becomes stale
       (its block stays until the next table call). */
    void assign(const Palette &other);
    /* Entry index converted to type as PelFmt::convert converts a pel of the entry
       format; 0 when either format is not 1 to 8 or index is not below count. */
    unsigned entry_as(unsigned index, int type) const;
    /* Entry index of a format-2 palette as a device palette word (red in byte 0,
       green in byte 1, blue in byte 2, flags 0); 0 for other entry formats and
       for an index not below count. */
    unsigned entry(unsigned index) const;
    /* The entries as packed pels of type, built when the cache holds another type
       and kept for the next call. Entries from count up to 255 read as 0, so that
       any byte indexes the table; null for an invalid type or out of memory. */
    const void *table(int type);

    int entry_format = 0;     // format type code of the entries (1 to 8)
    unsigned count = 0;       // number of entries
    void *entries = nullptr;  // count entries of bytes_per_pel[entry_format] bytes
    void *table_data = nullptr;  // cached conversion table, or null
    int table_format = 0;        // type of the cached table; 0: no valid table
};
static_assert(sizeof(Palette) == 20 && offsetof(Palette, table_format) == 16, "Palette is five words");

/* A pixel format: a type code and, for indexed images, a palette that it owns or
   borrows. */
class PelFmt {
public:
    /* That type, no palette. */
    explicit PelFmt(int type = pel_none) : type(type), palette(nullptr), owns_palette(0) {}
    /* That type with a borrowed palette. */
    PelFmt(int type, Palette *palette) : type(type), palette(palette), owns_palette(0) {}
    /* Owns a copy of other's palette, as operator= does. */
    PelFmt(const PelFmt &other) : PelFmt() { *this = other; }
    /* Releases and frees an owned palette. */
    virtual ~PelFmt();
    /* Copies the type; a palette of other is copied into a new palette owned by
       this format (none when it cannot be allocated); an owned palette of this
       format is released. Self-assignment changes nothing. */
    PelFmt &operator=(const PelFmt &other);

    /* With a palette: palette entry value converted to type. Without: the pel value
       of this format converted to type, in the low bits, other bits 0 (0 when
       either format is not 1 to 8). */
    unsigned convert(unsigned value, int type) const;

    int type;            // format type code
    Palette *palette;    // null for direct-colour formats
    int owns_palette;    // non-zero: palette belongs to this format
};
static_assert(sizeof(PelFmt) == 16, "PelFmt is its table pointer and three words");

/* The conversion of PelFmt::convert between two formats without palette. */
unsigned pel_convert(int from, unsigned value, int to);

}  // namespace graphics
}  // namespace zelt

#endif
