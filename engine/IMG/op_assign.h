/* The copy-and-convert operation behind Image::copy: a first stage dispatched on
   the destination's format, a second stage on the source's, and the table of its
   146 rectangle passes (a keyed and an unkeyed pass for each of the 64 pairs of
   pel structs, for a palette source into each struct, and for the byte copy of
   8-bit indexed images). */
#ifndef ENGINE_IMG_OP_ASSIGN_H
#define ENGINE_IMG_OP_ASSIGN_H

#include "engine/IMG/op.h"
#include "engine/IMG/pel_conv.h"

namespace zelt {
namespace graphics {

/* ----------------------------------------------------------- the pass table */

enum AssignPassKind : int {
    assign_pass_rect = 0,  // pel struct to pel struct
    assign_pass_pal = 1,   // palette source to pel struct
    assign_pass_byte = 2   // 8-bit indexes to 8-bit indexes
};

using AssignPassFn = void (*)(Image &dst, int x, int y, Image &src, const Rect &sr, PelAssign &op);

struct AssignPass {
    int kind;          // AssignPassKind
    int dst_type;      // destination type code
    int src_type;      // source type code (pel_p8 for the palette and byte passes)
    int keyed;         // non-zero: leaves out pels equal to the source's key
    AssignPassFn run;  // the pass
};

enum : int {
    assign_rect_passes = PelFormats::count * PelFormats::count * 2,
    assign_pal_passes = PelFormats::count * 2,
    assign_pass_count = assign_rect_passes + assign_pal_passes + 2
};

/* Index of a pass in assign_passes; d and s are positions in PelFormats. */
constexpr int assign_rect_index(int d, int s, bool keyed) { return (d * PelFormats::count + s) * 2 + keyed; }
constexpr int assign_pal_index(int d, bool keyed) { return assign_rect_passes + d * 2 + keyed; }
constexpr int assign_byte_index(bool keyed) { return assign_rect_passes + assign_pal_passes + keyed; }

extern const AssignPass (&assign_passes)[assign_pass_count];

/* When set, called with the index of every pass run, before it runs. */
extern void (*assign_pass_trace)(int index);

/* Runs pass index over op's fields: destination point rect's left and top,
   source rectangle source_rect (the whole source when null). */
void run_assign_pass(int index, BOp &op);

/* ----------------------------------------------------------- the operation */

/* First stage, dispatched on the destination: a palette or 8-bit destination
   takes the bytes of an 8-bit source; a direct-colour destination hands a second
   stage of its struct to the source; types 10 and 11 take nothing. */
class OpAssignStd : public PelSlots<BOp, OpAssignStd> {
public:
    void on_palette() override;
    void on_type9(int) override;
    void on_type10(int) override;
    void on_type11(int) override;
    template <class F>
    void on_format();

protected:
    ~OpAssignStd() = default;
    /* The byte pass when the source is of type 9. */
    void copy_bytes();
};

/* Second stage, destination struct F, dispatched on the source: the pass from the
   source's struct or palette into F. A type-9 source without a palette has no
   colours: nothing is written, as for types 10 and 11. */
template <class F>
class OpAssignStdImplementation : public PelSlots<OpAssignStd, OpAssignStdImplementation<F>> {
public:
    explicit OpAssignStdImplementation(const BOp &first)
    {
        this->rect = first.rect;
        this->destination = first.destination;
        this->source = first.source;
        this->source_rect = first.source_rect;
    }
    void on_palette() override
    {
        run_assign_pass(assign_pal_index(pel_format_index(F::type), this->source->colour_key_on != 0), *this);
    }
    void on_type9(int) override {}
    template <class G>
    void on_format()
    {
        run_assign_pass(
            assign_rect_index(pel_format_index(F::type), pel_format_index(G::type), this->source->colour_key_on != 0),
            *this);
    }
};

template <class F>
void OpAssignStd::on_format()
{
    if (!source || !destination)
        return;
    OpAssignStdImplementation<F> second(*this);
    source->dispatch(second);
}

}  // namespace graphics
}  // namespace zelt

#endif
