/* Channel-by-channel conversion of one pel between two of the eight pel structs,
   resolved at compile time: the single-value conversion of PelFmt::convert and
   the per-pel assignment of the copy passes are both built from it. */
#ifndef ENGINE_IMG_PEL_CONV_H
#define ENGINE_IMG_PEL_CONV_H

#include "engine/IMG/pel_fmt.h"

#include <type_traits>
#include <utility>

namespace zelt {
namespace graphics {

/* The eight pel structs in the order the operation families instantiate them. */
template <class... F>
struct PelList {
    static constexpr int count = sizeof...(F);
};
using PelFormats = PelList<Rgbx8888, Rgba8888, Rgb888, Rgb565, Rgba5551, Rgbx5551, Rgba4444, Rgbx4444>;

template <int I, class L>
struct PelAtT;
template <int I, class F0, class... F>
struct PelAtT<I, PelList<F0, F...>> : PelAtT<I - 1, PelList<F...>> {};
template <class F0, class... F>
struct PelAtT<0, PelList<F0, F...>> {
    using type = F0;
};
/* The I-th struct of PelFormats. */
template <int I>
using PelAt = typename PelAtT<I, PelFormats>::type;

/* Position of a type code in PelFormats, -1 for codes without a struct. */
constexpr int pel_format_index(int type)
{
    switch (type) {
    case pel_rgbx8888: return 0;
    case pel_rgba8888: return 1;
    case pel_rgb888: return 2;
    case pel_rgb565: return 3;
    case pel_rgba5551: return 4;
    case pel_rgbx5551: return 5;
    case pel_rgba4444: return 6;
    case pel_rgbx4444: return 7;
    default: return -1;
    }
}

/* fn(F{}) for the struct F of type code `type`; def when the code has none. */
template <class R, class Fn>
R with_pel_format(int type, R def, Fn &&fn)
{
    switch (type) {
    case pel_rgb888: return fn(Rgb888{});
    case pel_rgbx8888: return fn(Rgbx8888{});
    case pel_rgba8888: return fn(Rgba8888{});
    case pel_rgb565: return fn(Rgb565{});
    case pel_rgbx5551: return fn(Rgbx5551{});
    case pel_rgba5551: return fn(Rgba5551{});
    case pel_rgbx4444: return fn(Rgbx4444{});
    case pel_rgba4444: return fn(Rgba4444{});
    default: return def;
    }
}

/* A colour channel of From bits at To bits: the top bits when narrowing, shifted
   up with zero low bits when widening. */
template <int From, int To>
constexpr unsigned pel_chan(unsigned c)
{
    if constexpr (From > To)
        return c >> (From - To);
    else
        return c << (To - From);
}

/* An alpha channel of From bits (0: the source has none) at To bits: all ones
   without a source alpha; narrowing keeps the top bits; one bit widens to 0 or
   all ones; wider alphas fill the new low bits with ones (4-bit a is a * 16 + 15). */
template <int From, int To>
constexpr unsigned pel_alpha(unsigned a)
{
    if constexpr (From == 0)
        return (1u << To) - 1;
    else if constexpr (From >= To)
        return a >> (From - To);
    else if constexpr (From == 1)
        return a ? (1u << To) - 1 : 0;
    else
        return a << (To - From) | ((1u << (To - From)) - 1);
}

template <PelChan C>
constexpr unsigned pel_field(unsigned v)
{
    return (v >> C.shift) & ((1u << C.bits) - 1);
}

/* The red, green, blue and alpha channels of source pel s placed in D's layout;
   D's x bits are 0. */
template <class D, class S>
constexpr typename D::word pel_channels(unsigned s)
{
    unsigned out = pel_chan<S::r.bits, D::r.bits>(pel_field<S::r>(s)) << D::r.shift |
                   pel_chan<S::g.bits, D::g.bits>(pel_field<S::g>(s)) << D::g.shift |
                   pel_chan<S::b.bits, D::b.bits>(pel_field<S::b>(s)) << D::b.shift;
    if constexpr (D::a.bits != 0) {
        unsigned a = 0;
        if constexpr (S::a.bits != 0)
            a = pel_field<S::a>(s);
        out |= pel_alpha<S::a.bits, D::a.bits>(a) << D::a.shift;
    }
    return (typename D::word)out;
}

/* The single-value conversion: pel v of S as a pel of D. Equal formats give the pel
   unchanged, except that Rgbx8888 results always have x byte 0. */
template <class D, class S>
constexpr unsigned pel_convert_to(unsigned v)
{
    v &= S::pel_mask;
    if constexpr (std::is_same_v<D, S> && D::type != pel_rgbx8888)
        return v;
    else
        return pel_channels<D, S>(v);
}

/* The per-pel operation of the copy passes: the destination pel (old value old)
   becomes the converted source pel s. Equal formats, and Rgba8888 into Rgbx8888,
   copy the whole pel; otherwise the destination keeps its x bits. */
struct PelAssign {
    template <class D, class S>
    static typename D::word apply(typename D::word old, typename S::word s)
    {
        if constexpr (std::is_same_v<D, S> || (std::is_same_v<D, Rgbx8888> && std::is_same_v<S, Rgba8888>)) {
            (void)old;
            return s;
        } else if constexpr (D::x.bits != 0) {
            return (typename D::word)(pel_channels<D, S>(s) | (old & D::x.mask()));
        } else {
            (void)old;
            return pel_channels<D, S>(s);
        }
    }
    /* Whether apply reads the destination's old pel. */
    template <class D, class S>
    static constexpr bool reads_old = D::x.bits != 0 && !std::is_same_v<D, S> &&
                                      !(std::is_same_v<D, Rgbx8888> && std::is_same_v<S, Rgba8888>);
};

}  // namespace graphics
}  // namespace zelt

#endif
