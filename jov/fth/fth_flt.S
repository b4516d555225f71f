/* Float and double words: comparisons, range tests, arithmetic, sign words, the
   mathematical functions, the forms through an address and PI. A float is one cell,
   a double two (low half on top); the left operand is on top. Each word leaves the
   unit's register stack as it found it. */
#include "jov/fth/fth_asm.inc"

	.text

.Lnull_raise:
	mov	eax, FTH_E_NULL
	xor	edx, edx
	jmp	fthRaise

/* ---------------------------------------------------------------- comparisons */

/* r l -> flag from the ordered-compare flags: carry "less" (also unordered), zero
   "equal" (also unordered). size: operand bytes; sz: dword or qword. */
.macro FCMP name, sz, size, cc
FUNC \name
	fld	\sz ptr [ebx + \size]
	fld	\sz ptr [ebx]
	fucomip	st, st(1)
	fstp	st(0)
	set\cc	al
	movzx	eax, al
	neg	eax
	add	ebx, 2 * \size - 4
	mov	[ebx], eax
	ret
.endm
FCMP fth_w_F_GT, dword, 4, a
FCMP fth_w_F_GE, dword, 4, ae
FCMP fth_w_F_LE, dword, 4, be
FCMP fth_w_F_LT, dword, 4, b
FCMP fth_w_F_EQ, dword, 4, e
FCMP fth_w_F_NE, dword, 4, ne
FCMP fth_w_D_GT, qword, 8, a
FCMP fth_w_D_GE, qword, 8, ae
FCMP fth_w_D_LE, qword, 8, be
FCMP fth_w_D_LT, qword, 8, b
FCMP fth_w_D_EQ, qword, 8, e
FCMP fth_w_D_NE, qword, 8, ne

/* hi lo x -> flag: x below lo (or unordered) fails, then x above hi fails */
.macro FIN name, sz, size
FUNC \name
	xor	ecx, ecx
	fld	\sz ptr [ebx + \size]
	fld	\sz ptr [ebx]
	fucomip	st, st(1)
	fstp	st(0)
	jb	1f
	fld	\sz ptr [ebx + 2 * \size]
	fld	\sz ptr [ebx]
	fucomip	st, st(1)
	fstp	st(0)
	ja	1f
	dec	ecx
1:	add	ebx, 3 * \size - 4
	mov	[ebx], ecx
	ret
.endm
FIN fth_w_F_IN, dword, 4
FIN fth_w_D_IN, qword, 8

/* ---------------------------------------------------------------- arithmetic */

/* r l -> l op r, rounded once by the store */
.macro FOP name, sz, size, op
FUNC \name
	fld	\sz ptr [ebx]
	add	ebx, \size
	\op	\sz ptr [ebx]
	fstp	\sz ptr [ebx]
	ret
.endm
FOP fth_w_F_ADD, dword, 4, fadd
FOP fth_w_F_SUB, dword, 4, fsub
FOP fth_w_F_MUL, dword, 4, fmul
FOP fth_w_F_DIV, dword, 4, fdiv
FOP fth_w_D_ADD, qword, 8, fadd
FOP fth_w_D_SUB, qword, 8, fsub
FOP fth_w_D_MUL, qword, 8, fmul
FOP fth_w_D_DIV, qword, 8, fdiv

/* The sign words touch the bits only, so a NaN keeps its payload. */
FUNC fth_w_F_NEG
	xor	dword ptr [ebx], 0x80000000
	ret

FUNC fth_w_D_NEG
	xor	dword ptr [ebx + 4], 0x80000000
	ret

FUNC fth_w_F_ABS
	and	dword ptr [ebx], 0x7FFFFFFF
	ret

FUNC fth_w_D_ABS
	and	dword ptr [ebx + 4], 0x7FFFFFFF
	ret

/* ---------------------------------------------------------------- functions */

/* x -> f(x) by the unit's own instruction; for |x| >= 2^63 the sine, cosine and
   tangent instructions leave x as it is. */
.macro FFN name, sz, op
FUNC \name
	fld	\sz ptr [ebx]
	\op
	fstp	\sz ptr [ebx]
	ret
.endm
FFN fth_w_F_SIN, dword, fsin
FFN fth_w_F_COS, dword, fcos
FFN fth_w_F_SQRT, dword, fsqrt
FFN fth_w_D_SIN, qword, fsin
FFN fth_w_D_COS, qword, fcos
FFN fth_w_D_SQRT, qword, fsqrt

/* The partial tangent pushes 1 after the tangent unless the argument was out of
   its range (C2 set), when x stays alone. */
.macro FTAN name, sz
FUNC \name
	fld	\sz ptr [ebx]
	fptan
	fnstsw	ax
	test	ah, 4
	jnz	1f
	fstp	st(0)
1:	fstp	\sz ptr [ebx]
	ret
.endm
FTAN fth_w_F_TAN, dword
FTAN fth_w_D_TAN, qword

/* The angle of the point (1, x). */
.macro FATAN name, sz
FUNC \name
	fld	\sz ptr [ebx]
	fld1
	fpatan
	fstp	\sz ptr [ebx]
	ret
.endm
FATAN fth_w_F_ATAN, dword
FATAN fth_w_D_ATAN, qword

/* ---------------------------------------------------------------- through an address */

/* r a -> : the value at a := value op r; a null address raises before any access */
.macro FOPA name, sz, size, op
FUNC \name
	mov	edx, [ebx]
	cmp	edx, 0x10000
	jbe	.Lnull_raise
	fld	\sz ptr [edx]
	\op	\sz ptr [ebx + 4]
	fstp	\sz ptr [edx]
	add	ebx, 4 + \size
	ret
.endm
FOPA fth_w_F_ADDA, dword, 4, fadd
FOPA fth_w_F_SUBA, dword, 4, fsub
FOPA fth_w_F_MULA, dword, 4, fmul
FOPA fth_w_F_DIVA, dword, 4, fdiv
FOPA fth_w_D_ADDA, qword, 8, fadd
FOPA fth_w_D_SUBA, qword, 8, fsub
FOPA fth_w_D_MULA, qword, 8, fmul
FOPA fth_w_D_DIVA, qword, 8, fdiv

/* -> pi as a double */
FUNC fth_w_PI
	sub	ebx, 8
	mov	dword ptr [ebx], 0x54442D18
	mov	dword ptr [ebx + 4], 0x400921FB
	ret
