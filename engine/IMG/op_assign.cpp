/* The pass table of the copy-and-convert operation, generated from the pass
   templates over the eight pel structs, and its first-stage slots. */
#include "engine/IMG/op_assign.h"
#include "engine/IMG/op_pass.h"

#include <utility>

namespace zelt {
namespace graphics {

namespace {

template <int I>
constexpr AssignPass make_pass()
{
    constexpr bool keyed = I % 2 != 0;
    if constexpr (I < assign_rect_passes) {
        using D = PelAt<I / 2 / PelFormats::count>;
        using S = PelAt<I / 2 % PelFormats::count>;
        return {assign_pass_rect, D::type, S::type, keyed,
                keyed ? &bop_rect_key<D, S, PelAssign> : &bop_rect<D, S, PelAssign>};
    } else if constexpr (I < assign_rect_passes + assign_pal_passes) {
        using D = PelAt<(I - assign_rect_passes) / 2>;
        return {assign_pass_pal, D::type, pel_p8, keyed,
                keyed ? &bop_rect_pal_key<D, PelAssign> : &bop_rect_pal<D, PelAssign>};
    } else {
        return {assign_pass_byte, pel_p8, pel_p8, keyed,
                keyed ? &bop_rect_byte_key<PelAssign> : &bop_rect_byte<PelAssign>};
    }
}

// Wraps the array in a struct so a constexpr function can return it whole; kPasses is then filled
// at compile time.
template <int... I>
constexpr auto make_passes(std::integer_sequence<int, I...>)
{
    struct Table {
        AssignPass at[sizeof...(I)];
    };
    return Table{{make_pass<I>()...}};
}

constexpr auto kPasses = make_passes(std::make_integer_sequence<int, assign_pass_count>());

}  // namespace

const AssignPass (&assign_passes)[assign_pass_count] = kPasses.at;

void (*assign_pass_trace)(int index) = nullptr;

// op.rect must be set: only its left and top are read, as the destination point. The hook sees the
// index even when the pass then writes nothing.
void run_assign_pass(int index, BOp &op)
{
    if (assign_pass_trace)
        assign_pass_trace(index);
    Rect whole;
    const Rect *sr = op.source_rect;
    if (!sr) {
        op.source->bounds(&whole);
        sr = &whole;
    }
    PelAssign pel;
    assign_passes[index].run(*op.destination, op.rect->left, op.rect->top, *op.source, *sr, pel);
}

/* ----------------------------------------------------------- first stage */

void OpAssignStd::copy_bytes()
{
    // Only an 8-bit indexed source is copied into a palette or 8-bit destination; any other source
    // leaves it untouched.
    if (source && destination && source->format.type == pel_p8)
        run_assign_pass(assign_byte_index(source->colour_key_on != 0), *this);
}

void OpAssignStd::on_palette() { copy_bytes(); }
void OpAssignStd::on_type9(int) { copy_bytes(); }
// Types 10 and 11 take no copy, whatever the source.
void OpAssignStd::on_type10(int) {}
void OpAssignStd::on_type11(int) {}

}  // namespace graphics
}  // namespace zelt
