/* The rectangle passes of the binary image operations, one template each, over a
   destination struct D, a source struct S and a per-pel operation P: the direct
   pass (bop_rect), the pass from a palette source (bop_rect_pal) and the byte copy
   of 8-bit indexed images (bop_rect_byte), each with a keyed twin that leaves out
   source pels equal to the source's colour key.

   P supplies apply<D, S>(old destination pel, source pel) -> new destination pel
   and reads_old<D, S>, whether apply looks at the old pel. */
#ifndef ENGINE_IMG_OP_PASS_H
#define ENGINE_IMG_OP_PASS_H

#include "engine/IMG/image.h"

#include <string.h>

namespace zelt {
namespace graphics {

namespace pass_detail {

/* Locks rectangle sr of src for reading and the rectangle of its size at (x, y)
   of dst for writing, runs body(dst bits, dst pitch, src bits, src pitch, width,
   height) when both hold pels and the size is positive, and unlocks the source,
   then the destination. A failing source lock leaves through the destination
   lock's destructor, which unlocks it. */
template <class Body>
inline void with_locks(Image &dst, int x, int y, Image &src, const Rect &sr, Body &&body)
{
    const int w = sr.right - sr.left, h = sr.bottom - sr.top;
    const Rect dr = {x, y, x + w, y + h};
    Image::Lock dl(&dst, Image::lock_write);
    dst.lock(dl, &dr, Image::lock_write);
    Image::Lock sl(&src, Image::lock_read);
    src.lock(sl, &sr, Image::lock_read);
    if (w > 0 && h > 0 && dl.bits && sl.bits)
        body(dl.bits, dl.pitch, (const uint8_t *)sl.bits, sl.pitch, w, h);
    if (sl.bits) {
        src.unlock(sl);
        sl.bits = nullptr;
    }
    if (dl.bits) {
        dst.unlock(dl);
        dl.bits = nullptr;
    }
}

template <class D, class S, class P, bool Keyed>
inline void rect_rows(uint8_t *d, int dp, const uint8_t *s, int sp, int w, int h, unsigned key, P &op)
{
    for (int row = 0; row < h; row++, d += dp, s += sp) {
        uint8_t *dd = d;
        const uint8_t *ss = s;
        for (int i = 0; i < w; i++, dd += D::size, ss += S::size) {
            const typename S::word v = S::load(ss);
            if (Keyed && (v & S::key_mask) == key)
                continue;
            typename D::word old = 0;
            if constexpr (P::template reads_old<D, S>)
                old = D::load(dd);
            D::store(dd, op.template apply<D, S>(old, v));
        }
    }
}

}  // namespace pass_detail

/* Direct pass: every pel of sr of src, converted by op, to (x, y) of dst. */
template <class D, class S, class P>
void bop_rect(Image &dst, int x, int y, Image &src, const Rect &sr, P &op)
{
    pass_detail::with_locks(dst, x, y, src, sr, [&](uint8_t *d, int dp, const uint8_t *s, int sp, int w, int h) {
        pass_detail::rect_rows<D, S, P, false>(d, dp, s, sp, w, h, 0, op);
    });
}

/* Direct pass without the pels that equal the source's key in the bits S's key
   mask covers (x bits never count, alpha bits do). */
template <class D, class S, class P>
void bop_rect_key(Image &dst, int x, int y, Image &src, const Rect &sr, P &op)
{
    const unsigned key = src.colour_key_pel & S::key_mask;
    pass_detail::with_locks(dst, x, y, src, sr, [&](uint8_t *d, int dp, const uint8_t *s, int sp, int w, int h) {
        pass_detail::rect_rows<D, S, P, true>(d, dp, s, sp, w, h, key, op);
    });
}

namespace pass_detail {

template <class D, class P, bool Keyed>
void pal_pass(Image &dst, int x, int y, Image &src, const Rect &sr, P &op)
{
    Palette *pal = src.format.palette;
    const uint8_t *table = pal ? (const uint8_t *)pal->table(D::type) : nullptr;
    if (!table)
        return;
    const unsigned key = src.colour_key_pel;
    with_locks(dst, x, y, src, sr, [&](uint8_t *d, int dp, const uint8_t *s, int sp, int w, int h) {
        for (int row = 0; row < h; row++, d += dp, s += sp) {
            uint8_t *dd = d;
            for (int i = 0; i < w; i++, dd += D::size) {
                const unsigned index = s[i];
                if (Keyed && index == key)
                    continue;
                typename D::word old = 0;
                if constexpr (P::template reads_old<D, D>)
                    old = D::load(dd);
                D::store(dd, op.template apply<D, D>(old, D::load(table + index * D::size)));
            }
        }
    });
}

}  // namespace pass_detail

/* Palette pass: each source byte indexes the source palette's table in D's type
   (built once and cached by the palette); the entry is a source pel of format D. */
template <class D, class P>
void bop_rect_pal(Image &dst, int x, int y, Image &src, const Rect &sr, P &op)
{
    pass_detail::pal_pass<D, P, false>(dst, x, y, src, sr, op);
}

/* Palette pass without the indexes equal to the source's key as a whole word. */
template <class D, class P>
void bop_rect_pal_key(Image &dst, int x, int y, Image &src, const Rect &sr, P &op)
{
    pass_detail::pal_pass<D, P, true>(dst, x, y, src, sr, op);
}

/* Byte pass: the source's bytes copied unchanged, one byte a pel on both sides. */
template <class P>
void bop_rect_byte(Image &dst, int x, int y, Image &src, const Rect &sr, P &)
{
    pass_detail::with_locks(dst, x, y, src, sr, [&](uint8_t *d, int dp, const uint8_t *s, int sp, int w, int h) {
        for (int row = 0; row < h; row++, d += dp, s += sp)
            memmove(d, s, (size_t)w);
    });
}

/* Byte pass without the bytes equal to the low byte of the source's key. */
template <class P>
void bop_rect_byte_key(Image &dst, int x, int y, Image &src, const Rect &sr, P &)
{
    const uint8_t key = (uint8_t)src.colour_key_pel;
    pass_detail::with_locks(dst, x, y, src, sr, [&](uint8_t *d, int dp, const uint8_t *s, int sp, int w, int h) {
        for (int row = 0; row < h; row++, d += dp, s += sp)
            for (int i = 0; i < w; i++)
                if (s[i] != key)
                    d[i] = s[i];
    });
}

}  // namespace graphics
}  // namespace zelt

#endif
