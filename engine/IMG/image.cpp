/* Images: colour keys, clipping, locks, the dispatch of operations by format,
   ImageRow's pel block and the default context. */
#include "engine/IMG/image.h"
#include "engine/IMG/op.h"
#include "engine/IMG/op_assign.h"
#include "engine/core/mem.h"
#include "engine/io/exc.h"

#include <new>

namespace zelt {
namespace graphics {

// Each edge only moves inward and the edges are not reordered: {12, 12, 16, 16} cut to {0, 0, 10,
// 10} becomes {12, 12, 10, 10} and gives false, with left past right.
bool clip_rect(Rect *r, int left, int top, int right, int bottom)
{
    if (r->left < left)
        r->left = left;
    if (r->top < top)
        r->top = top;
    if (r->right > right)
        r->right = right;
    if (r->bottom > bottom)
        r->bottom = bottom;
    return r->right > r->left && r->bottom > r->top;
}

/* -------------------------------------------------------------- Image */

Image::Lock::~Lock()
{
    // Only a lock whose bits are set is unlocked, so code that unlocks explicitly must null bits
    // afterwards.
    if (bits)
        image->unlock(*this);
}

Image::Image()
    : format(pel_none), width(0), height(0), colour_key_on(0), colour_key_colour(0), colour_key_pel(0), clip_on(0),
      clip{0, 0, 0, 0}
{
}

void Image::set_colour_key(unsigned pel)
{
    colour_key_on = 1;
    colour_key_pel = pel;
    // In Rgb565, 0xF800 gives 0xF80000 here. With a palette, an index gives the colour of its
    // palette entry.
    colour_key_colour = format.convert(pel, pel_rgbx8888);
}

void Image::clear_colour_key() { colour_key_on = 0; }

unsigned Image::pel_at(int x, int y)
{
    const Rect r = {x, y, x + 1, y + 1};
    Lock l(this, lock_read);
    lock(l, &r, lock_read);
    unsigned v = 0;
    // Bytes are read from last to first, so the first byte ends up lowest: 0x81 0x92 0xA3 as
    // Rgb888 gives 0xA39281. Types outside rgb888 to p8, and a lock without bits, give 0.
    if (l.bits && format.type >= pel_rgb888 && format.type <= pel_p8)
        for (int i = bytes_per_pel[format.type]; i-- > 0;)
            v = v << 8 | l.bits[i];
    if (l.bits) {
        unlock(l);
        l.bits = nullptr;
    }
    return v;
}

void Image::bounds(Rect *out) { *out = {0, 0, width, height}; }

ImageContext *Image::context() { return image_context_std(); }

void Image::hook0(void *) {}
void Image::hook1(void *) {}
void Image::hook2(void *) {}
void Image::hook3(void *) {}

void Image::create(int w, int h, const PelFmt &f)
{
    // The old storage is released before the new size and format are taken. For ImageRow, release
    // also switches the colour key off.
    release();
    width = w;
    height = h;
    format = f;
    allocate();
    // With clipping off, the old clip rectangle stays, even when it lies beyond the new size.
    if (clip_on)
        set_clip(nullptr);
}

void Image::create_of_type(int w, int h, int type) { create(w, h, PelFmt(type)); }

void Image::set_clip(const Rect *r)
{
    if (r)
        clip = *r;
    else
        bounds(&clip);
}

void Image::copy(int x, int y, const Image &source, const Rect *s)
{
    OpAssignStd *op = context()->create_assign();
    if (!op)
        throw Exc(__FILE__, __LINE__, "Image::copy. Out of memory.");
    // The guard returns the block with mem_free whenever copy leaves, including when
    // apply_binary_at throws.
    struct Free {
        void *op;
        ~Free() { mem_free(op); }
    } guard{op};
    apply_binary_at(x, y, const_cast<Image &>(source), s, *op);
}

void Image::dispatch(Op &op)
{
    // A palette wins over the type, so any type with a palette, type 0 included, reaches
    // on_palette.
    if (format.palette) {
        op.on_palette();
        return;
    }
    switch (format.type) {
    case pel_rgb888: op.on_Rgb888(0); break;
    case pel_rgbx8888: op.on_Rgbx8888(0); break;
    case pel_rgba8888: op.on_Rgba8888(0); break;
    case pel_rgb565: op.on_Rgb565(0); break;
    case pel_rgbx5551: op.on_Rgbx5551(0); break;
    case pel_rgba5551: op.on_Rgba5551(0); break;
    case pel_rgbx4444: op.on_Rgbx4444(0); break;
    case pel_rgba4444: op.on_Rgba4444(0); break;
    case pel_p8: op.on_type9(0); break;
    case pel_d16: op.on_type10(0); break;
    case pel_d32: op.on_type11(0); break;
    default: break;  // type 0 has no slot
    }
}

void Image::apply(Op &op)
{
    const Rect *given = op.rect;
    Rect r;
    if (given)
        r = *given;
    else
        bounds(&r);
    // Cut to the image, then to the clip rectangle.
    if (!clip_rect(&r, 0, 0, width, height))
        return;
    if (clip_on && !clip_rect(&r, clip.left, clip.top, clip.right, clip.bottom))
        return;
    op.rect = &r;
    // op.rect points at the local cut rectangle only during the slot call. The guard restores the
    // caller's pointer even if a slot throws.
    struct Restore {
        Op &op;
        const Rect *rect;
        ~Restore() { op.rect = rect; }
    } restore{op, given};
    dispatch(op);
}

void Image::apply_binary(Rect *d, Image &source, const Rect *s, BOp &op)
{
    // Example: clip {4, 0, 10, 10}, d {2, 2, 5, 5}, s {1, 0, 4, 3}. dx is 2, so dr starts at 4 and
    // sr at 3. A width of 1 and a height of 3 then give dr {4, 2, 5, 5} and sr {3, 0, 4, 3}.
    Rect sr, dr = *d;
    if (s)
        sr = *s;
    else
        source.bounds(&sr);
    // The destination cut to this image and the clip rectangle, the source to its
    // image; each cut moves the other rectangle's corner the same way, and both
    // end with the size of the smaller.
    Rect lim;
    bounds(&lim);
    if (clip_on)
        clip_rect(&lim, clip.left, clip.top, clip.right, clip.bottom);
    Rect src_lim;
    source.bounds(&src_lim);
    int dx = 0, dy = 0;
    if (dr.left < lim.left)
        dx = lim.left - dr.left;
    // dx is only ever replaced by a larger shift, so it ends as the greater of the two
    // corrections, and both left edges lie inside their limits.
    if (sr.left + dx < src_lim.left)
        dx = src_lim.left - sr.left;
    if (dr.top < lim.top)
        dy = lim.top - dr.top;
    if (sr.top + dy < src_lim.top)
        dy = src_lim.top - sr.top;
    dr.left += dx, sr.left += dx;
    dr.top += dy, sr.top += dy;
    int w = dr.right - dr.left, h = dr.bottom - dr.top;
    if (sr.right - sr.left < w)
        w = sr.right - sr.left;
    if (sr.bottom - sr.top < h)
        h = sr.bottom - sr.top;
    if (lim.right - dr.left < w)
        w = lim.right - dr.left;
    if (lim.bottom - dr.top < h)
        h = lim.bottom - dr.top;
    if (src_lim.right - sr.left < w)
        w = src_lim.right - sr.left;
    if (src_lim.bottom - sr.top < h)
        h = src_lim.bottom - sr.top;
    // An empty overlap returns with op left untouched.
    if (w <= 0 || h <= 0)
        return;
    dr.right = dr.left + w, dr.bottom = dr.top + h;
    sr.right = sr.left + w, sr.bottom = sr.top + h;

    op.rect = &dr;
    op.destination = this;
    op.source = &source;
    op.source_rect = &sr;
    apply(op);
    // The rectangle pointers go back to the caller's rectangles; destination and source stay set.
    op.rect = d;
    op.source_rect = s;
}

void Image::apply_binary_at(int x, int y, Image &source, const Rect *s, BOp &op)
{
    Rect whole;
    // A null s becomes the source's bounds, and (x, y) moves by their corner; null is still passed
    // on. For copy(3, 2, a 4 x 4 source, null), d is {3, 2, 7, 6}.
    if (!s) {
        source.bounds(&whole);
        s = &whole;
        x += whole.left;
        y += whole.top;
    }
    Rect d = {x, y, x + (s->right - s->left), y + (s->bottom - s->top)};
    apply_binary(&d, source, s == &whole ? nullptr : s, op);
}

/* -------------------------------------------------------------- ImageRow */

ImageRow::ImageRow() : pels(nullptr), pitch(0) {}

ImageRow::~ImageRow() { ImageRow::release(); }

void ImageRow::release()
{
    mem_free(pels);
    // Nulling pels makes later locks give null bits.
    pels = nullptr;
    colour_key_on = 0;
}

void ImageRow::allocate()
{
    const int type = format.type;
    // The type is checked first because it indexes bytes_per_pel.
    if (!pel_type_valid(type))
        throw Exc(__FILE__, __LINE__, "ImageRow::allocate. No pixel format %d.", type);
    if (width < 0 || height < 0)
        throw Exc(__FILE__, __LINE__, "ImageRow::allocate. Size %d x %d.", width, height);
    // The sizes are multiplied in long long. A row of 0x40000001 pels of 4 bytes is 0x100000004
    // bytes, which 32-bit arithmetic would wrap to 4.
    const long long row = (long long)bytes_per_pel[type] * width, bytes = row * height;
    if (bytes > 0x7FFFFFFF)
        throw Exc(__FILE__, __LINE__, "ImageRow::allocate. Image of %d x %d is too large.", width, height);
    pitch = (int)row;
    pels = (uint8_t *)mem_alloc((unsigned)bytes);
    if (!pels)
        throw Exc(__FILE__, __LINE__, "ImageRow::allocate. Out of memory for %d x %d.", width, height);
}

void ImageRow::lock(Lock &l, const Rect *r, int)
{
    if (r)
        l.rect = *r;
    else
        bounds(&l.rect);
    l.pitch = pitch;
    // The offset is top x pitch + left x bytes per pel. For Rgb888 at width 5, a rectangle
    // starting at (2, 3) gives 3 x 15 + 2 x 3 = 51.
    l.bits = pels ? pels + l.rect.top * pitch + l.rect.left * bytes_per_pel[format.type] : nullptr;
}

void ImageRow::unlock(Lock &) {}

Image *ImageRow::clone()
{
    ImageRow *c = new ImageRow();
    // If create fails, the new image is deleted before the exception is rethrown.
    try {
        c->create(width, height, format);
    } catch (...) {
        delete c;
        throw;
    }
    // The pels byte for byte: keyed pels and depth formats come along too.
    if (pels)
        memcpy(c->pels, pels, (size_t)pitch * height);
    return c;
}

/* -------------------------------------------------------------- contexts */

int ImageContext::nearest_pel_fmt(int type) { return type; }
// The base context takes every type and size as given and defines none of these factories.
void ImageContext::adjust_size(int *, int *) {}
Op *ImageContext::create_op5(unsigned, unsigned, unsigned, unsigned, unsigned) { return nullptr; }
Op *ImageContext::create_op5_b(unsigned, unsigned, unsigned, unsigned, unsigned) { return nullptr; }
Op *ImageContext::create_op6(unsigned, unsigned, unsigned, unsigned, unsigned, unsigned) { return nullptr; }

namespace {

class StdContext final : public ImageContext {
public:
    constexpr StdContext() {}
};

// constinit makes the context constant-initialised, so it exists before any dynamic
// initialisation.
constinit StdContext std_context;

}  // namespace

OpAssignStd *ImageContext::create_assign()
{
    // OpAssignStd is built with placement new in a block from the engine allocator; callers free
    // it with mem_free.
    void *block = mem_alloc(sizeof(OpAssignStd));
    return block ? new (block) OpAssignStd() : nullptr;
}

ImageContext *image_context_std() { return &std_context; }

}  // namespace graphics
}  // namespace zelt
