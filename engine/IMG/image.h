/* The engine's images: rectangles, the abstract Image with its colour key, clip
   rectangle, locks and the two-stage dispatch of image operations, ImageRow (pels
   in one block, row after row) and ImageContext, which makes the operations and
   tells which formats and sizes an image of its kind takes. */
#ifndef ENGINE_IMG_IMAGE_H
#define ENGINE_IMG_IMAGE_H

#include "engine/IMG/pel_fmt.h"

#include <stdint.h>

namespace zelt {
namespace graphics {

/* {left, top, right, bottom}; right and bottom are exclusive. */
struct Rect {
    int left, top, right, bottom;
};
struct Point {
    int x, y;
};
static_assert(sizeof(Rect) == 16 && sizeof(Point) == 8, "rectangles are four ints, points two");

inline void copy_point(Point *to, const Point *from) { *to = *from; }
inline void copy_rect(Rect *to, const Rect *from) { *to = *from; }
/* Raises r's left and top to left and top, lowers its right and bottom to right
   and bottom; true when r keeps a positive width and height. */
bool clip_rect(Rect *r, int left, int top, int right, int bottom);

class Op;
class BOp;
class OpAssignStd;
class ImageContext;

class Image {
public:
    /* Access modes of a lock: 1 reads only, any other value may write. */
    enum : int { lock_write = 0, lock_read = 1, lock_read_write = 3 };

    /* The pels of a locked rectangle: the address of its first pel and the pitch.
       A lock that still holds bits when destroyed is unlocked; code that unlocks
       it explicitly sets bits to null. */
    class Lock {
    public:
        /* Nothing locked yet. */
        Lock(Image *image, int mode) : image(image), rect{0, 0, 0, 0}, mode(mode), bits(nullptr), pitch(0) {}
        virtual ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

        Image *image;   // the locked image
        Rect rect;      // the locked rectangle
        int mode;       // lock_read, or a writing mode
        uint8_t *bits;  // first pel of rect, null while nothing is locked
        int pitch;      // bytes from one row to the next
    };

    /* Format type 0 without palette, size 0, colour key and clipping off. */
    Image();

    // Slots, in this order.
    /* A new image of the same kind, size, format and pels; null when the kind
       cannot be copied. */
    virtual Image *clone() = 0;
    /* Frees the pel storage. */
    virtual void release() = 0;
    /* The colour key: a pel of this image's format (with a palette, an index). */
    virtual void set_colour_key(unsigned pel);
    /* Switches the key off; the stored values stay. */
    virtual void clear_colour_key();
    /* The pel at (x, y), which must lie inside the image: its bytes little-endian
       for types 1 to 9, 0 for the others. */
    virtual unsigned pel_at(int x, int y);
    /* {0, 0, width, height}. */
    virtual void bounds(Rect *out);
    /* The context that makes this image's operations. */
    virtual ImageContext *context();
    /* Hooks of the concrete kinds; nothing here. */
    virtual void hook0(void *arg);
    virtual void hook1(void *arg);
    virtual void hook2(void *arg);
    virtual void hook3(void *arg);
    /* Fills lock's rect (r, or the whole image when null), bits and pitch. */
    virtual void lock(Lock &lock, const Rect *r, int mode) = 0;
    /* Ends a lock that holds bits. */
    virtual void unlock(Lock &lock) = 0;
    /* Makes the pel storage for the current size and format. */
    virtual void allocate() = 0;

    /* Releases the storage, takes the size and a copy of the format (palette
       included) and allocates; with clipping on, the clip rectangle becomes the
       whole image. */
    void create(int width, int height, const PelFmt &format);
    void create_of_type(int width, int height, int type);
    /* The clip rectangle becomes *r, or the whole image when r is null; the clip
       flag is left as it is. */
    void set_clip(const Rect *r);
    /* Draws rectangle s of source (all of it when null) with its top-left corner at
       (x, y), converting formats and leaving out pels equal to the source's
       colour key. */
    void copy(int x, int y, const Image &source, const Rect *s);

    /* Runs op on this image: op's rectangle (the whole image when null) is cut to
       the image and, with clipping on, to the clip rectangle; an empty result runs
       nothing. op's rectangle pointer is restored before returning. */
    void apply(Op &op);
    /* Calls the one slot of op that this image's format selects (on_palette with
       a palette, else the slot of the type); type 0 calls none. */
    void dispatch(Op &op);
    /* Fills op's fields for drawing rectangle s of source (all of it when null)
       into rectangle d of this image, both cut to their images and d to the clip
       rectangle, the other moved to match, and applies it. */
    void apply_binary(Rect *d, Image &source, const Rect *s, BOp &op);
    /* apply_binary with d at (x, y) of the size of s; a null s is the source's
       bounds, and (x, y) moves by their top-left corner. */
    void apply_binary_at(int x, int y, Image &source, const Rect *s, BOp &op);

    PelFmt format;
    int width;
    int height;
    int colour_key_on;           // non-zero: a colour key is set
    unsigned colour_key_colour;  // the key as Rgbx8888, x byte 0
    unsigned colour_key_pel;     // the key as given: a pel of this image's format
    int clip_on;                 // non-zero: operations are clipped to clip
    Rect clip;                   // the clip rectangle

protected:
    ~Image() = default;
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
};

/* An image whose pels lie in one block of the engine allocator, row after row,
   pitch = bytes_per_pel(type) x width. */
class ImageRow : public Image {
public:
    /* No pel block. */
    ImageRow();
    Image *clone() override;
    /* Frees the pel block and clears the colour key. */
    void release() override;
    /* Address arithmetic only: the rectangle is not checked; no pel block gives
       null bits. */
    void lock(Lock &lock, const Rect *r, int mode) override;
    void unlock(Lock &lock) override;
    /* Throws zelt::Exc for a size or type that gives no block, or out of memory. */
    void allocate() override;
    virtual ~ImageRow();

    uint8_t *pels;  // the pel block, null without storage
    int pitch;      // bytes from one row to the next
};

/* Makes the operations of one kind of image and chooses its formats and sizes. */
class ImageContext {
public:
    constexpr ImageContext() {}

    // Slots, in this order.
    /* The format type nearest to type that images of this kind take. */
    virtual int nearest_pel_fmt(int type);
    /* Changes a wanted size to one that images of this kind take. */
    virtual void adjust_size(int *width, int *height);
    /* Factories of operations this library does not define: null. */
    virtual Op *create_op5(unsigned, unsigned, unsigned, unsigned, unsigned);
    virtual Op *create_op5_b(unsigned, unsigned, unsigned, unsigned, unsigned);
    virtual Op *create_op6(unsigned, unsigned, unsigned, unsigned, unsigned, unsigned);
    /* A new copy-and-convert operation from the engine allocator (freed as plain
       memory), null when memory runs out. */
    virtual OpAssignStd *create_assign();

protected:
    ~ImageContext() = default;
};

/* The context of every ImageRow; it exists for the whole run. */
ImageContext *image_context_std();

}  // namespace graphics
}  // namespace zelt

#endif
