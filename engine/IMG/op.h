/* Image operations: the twelve slots that Image::dispatch chooses from by format,
   the unary and binary operation records, and the slot table that sends the eight
   direct-colour slots to one template member of a concrete operation. */
#ifndef ENGINE_IMG_OP_H
#define ENGINE_IMG_OP_H

#include "engine/IMG/image.h"

namespace zelt {
namespace graphics {

/* The base of all image operations. Slots 1 to 11 take an int that is always 0
   and never read. Operations are plain memory: no destructor runs. */
class Op {
public:
    // Slots, in this order.
    virtual void on_palette() = 0;       // a format with a palette
    virtual void on_type9(int) = 0;      // type 9 without palette
    virtual void on_type10(int) = 0;     // type 10
    virtual void on_type11(int) = 0;     // type 11
    virtual void on_Rgbx4444(int) = 0;   // type 7
    virtual void on_Rgba4444(int) = 0;   // type 8
    virtual void on_Rgbx5551(int) = 0;   // type 5
    virtual void on_Rgba5551(int) = 0;   // type 6
    virtual void on_Rgb565(int) = 0;     // type 4
    virtual void on_Rgb888(int) = 0;     // type 1
    virtual void on_Rgba8888(int) = 0;   // type 3
    virtual void on_Rgbx8888(int) = 0;   // type 2

    const Rect *rect = nullptr;  // the rectangle worked on (of the destination for a binary operation)

protected:
    ~Op() = default;
};

/* An operation on one image. */
class UOp : public Op {
public:
    Image *image = nullptr;

protected:
    ~UOp() = default;
};

/* An operation from a source image into a destination image; the passes take the
   destination point from rect's left and top. */
class BOp : public Op {
public:
    Image *destination = nullptr;
    Image *source = nullptr;
    const Rect *source_rect = nullptr;  // right and bottom exclusive

protected:
    ~BOp() = default;
};
static_assert(sizeof(BOp) == 20, "a binary operation is its table pointer and four fields");

/* Overrides the eight direct-colour slots of Base with Self::on_format<F>(), F the
   slot's pel struct. */
template <class Base, class Self>
class PelSlots : public Base {
public:
    void on_Rgbx4444(int) override { self().template on_format<Rgbx4444>(); }
    void on_Rgba4444(int) override { self().template on_format<Rgba4444>(); }
    void on_Rgbx5551(int) override { self().template on_format<Rgbx5551>(); }
    void on_Rgba5551(int) override { self().template on_format<Rgba5551>(); }
    void on_Rgb565(int) override { self().template on_format<Rgb565>(); }
    void on_Rgb888(int) override { self().template on_format<Rgb888>(); }
    void on_Rgba8888(int) override { self().template on_format<Rgba8888>(); }
    void on_Rgbx8888(int) override { self().template on_format<Rgbx8888>(); }

protected:
    ~PelSlots() = default;

private:
    Self &self() { return static_cast<Self &>(*this); }
};

}  // namespace graphics
}  // namespace zelt

#endif
