/* 64-bit long integer words: comparisons, range tests, arithmetic, division with a
   32-bit hardware divide, shifts, bit and logic words and the forms through an
   address. A long is two cells, the low half on top; the left operand is on top and
   the result takes the place of the right one. */
#include "jov/fth/fth_asm.inc"

	.text

.Lnull_raise:
	mov	eax, FTH_E_NULL
	xor	edx, edx
	jmp	fthRaise

.Ldiv0_raise:
	mov	eax, FTH_E_DIV0
	xor	edx, edx
	jmp	fthRaise

/* ---------------------------------------------------------------- comparisons */

/* r l -> flag: the flags of l - r (or of r - l when swapped) decide. */
.macro LCMP name, swap, cc
FUNC \name
.if \swap
	mov	eax, [ebx + 8]
	mov	edx, [ebx + 12]
	sub	eax, [ebx]
	sbb	edx, [ebx + 4]
.else
	mov	eax, [ebx]
	mov	edx, [ebx + 4]
	sub	eax, [ebx + 8]
	sbb	edx, [ebx + 12]
.endif
	set\cc	al
	movzx	eax, al
	neg	eax
	add	ebx, 12
	mov	[ebx], eax
	ret
.endm
LCMP fth_w_LSGT, 1, l
LCMP fth_w_LUGT, 1, b
LCMP fth_w_LSGE, 0, ge
LCMP fth_w_LUGE, 0, ae
LCMP fth_w_LSLE, 1, ge
LCMP fth_w_LULE, 1, ae
LCMP fth_w_LSLT, 0, l
LCMP fth_w_LULT, 0, b

.macro LEQ name, cc
FUNC \name
	mov	eax, [ebx]
	mov	edx, [ebx + 4]
	xor	eax, [ebx + 8]
	xor	edx, [ebx + 12]
	or	eax, edx
	set\cc	al
	movzx	eax, al
	neg	eax
	add	ebx, 12
	mov	[ebx], eax
	ret
.endm
LEQ fth_w_L_EQ, e
LEQ fth_w_L_NE, ne

/* hi lo x -> flag: x - lo borrows (x < lo) fails, then hi - x borrows (x > hi) fails */
.macro LIN name, less
FUNC \name
	xor	ecx, ecx
	mov	eax, [ebx]
	mov	edx, [ebx + 4]
	sub	eax, [ebx + 8]
	sbb	edx, [ebx + 12]
	j\less	1f
	mov	eax, [ebx + 16]
	mov	edx, [ebx + 20]
	sub	eax, [ebx]
	sbb	edx, [ebx + 4]
	j\less	1f
	dec	ecx
1:	add	ebx, 20
	mov	[ebx], ecx
	ret
.endm
LIN fth_w_LSIN, l
LIN fth_w_LUIN, b

/* ---------------------------------------------------------------- add, subtract, bits */

FUNC fth_w_L_ADD
	mov	eax, [ebx]
	mov	edx, [ebx + 4]
	add	ebx, 8
	add	[ebx], eax
	adc	[ebx + 4], edx
	ret

FUNC fth_w_L_SUB
	mov	eax, [ebx]
	mov	edx, [ebx + 4]
	add	ebx, 8
	sub	eax, [ebx]
	sbb	edx, [ebx + 4]
	mov	[ebx], eax
	mov	[ebx + 4], edx
	ret

.macro LBIT name, op
FUNC \name
	mov	eax, [ebx]
	mov	edx, [ebx + 4]
	add	ebx, 8
	\op	[ebx], eax
	\op	[ebx + 4], edx
	ret
.endm
LBIT fth_w_L_BAND, and
LBIT fth_w_L_BOR, or
LBIT fth_w_L_BXOR, xor

FUNC fth_w_L_NEG
	neg	dword ptr [ebx]
	adc	dword ptr [ebx + 4], 0
	neg	dword ptr [ebx + 4]
	ret

FUNC fth_w_LSABS
	cmp	dword ptr [ebx + 4], 0
	jl	fth_w_L_NEG
	ret

FUNC fth_w_L_BNOT
	not	dword ptr [ebx]
	not	dword ptr [ebx + 4]
	ret

FUNC fth_w_L_LNOT
	mov	eax, [ebx]
	or	eax, [ebx + 4]
	add	ebx, 4
	sub	eax, 1
	sbb	eax, eax
	mov	[ebx], eax
	ret

/* ---------------------------------------------------------------- multiply */

/* r l -> low 64 bits of l * r: one multiply when both high halves are 0 */
FUNC fth_w_L_MUL
	mov	eax, [ebx + 4]
	or	eax, [ebx + 12]
	mov	eax, [ebx]
	jnz	1f
	mul	dword ptr [ebx + 8]
	jmp	2f
1:	mov	ecx, [ebx + 4]
	imul	ecx, [ebx + 8]			/* l.high * r.low */
	mov	esi, [ebx + 12]
	imul	esi, eax			/* l.low * r.high */
	add	ecx, esi
	mul	dword ptr [ebx + 8]
	add	edx, ecx
2:	add	ebx, 8
	mov	[ebx], eax
	mov	[ebx + 4], edx
	ret

/* ---------------------------------------------------------------- divide */

/* Unsigned EDX:EAX / ECX:ESI (not 0): quotient in EDX:EAX, remainder in ECX:ESI.
   Keeps EBX, EDI and EBP. */
.Ludivmod64:
	test	ecx, ecx
	jnz	.Lbig
	cmp	edx, esi
	jb	1f
	/* a quotient of more than 32 bits: the high half first, then the rest */
	mov	ecx, eax
	mov	eax, edx
	xor	edx, edx
	div	esi
	xchg	eax, ecx
	div	esi
	mov	esi, edx
	mov	edx, ecx
	xor	ecx, ecx
	ret
1:	div	esi
	mov	esi, edx
	xor	edx, edx
	xor	ecx, ecx
	ret
/* A divisor of more than 32 bits: a quotient estimate from its normalised top 32
   bits and half the dividend, exact or one too large; then one correction. */
.Lbig:
	push	ebp
	push	edi
	push	ebx
	mov	edi, eax			/* u: EBP:EDI */
	mov	ebp, edx
	push	ecx				/* v: [esp + 4]:[esp] */
	push	esi
	bsr	ebx, ecx
	xor	ebx, 31				/* n: leading zeros of v.high */
	mov	ecx, ebx
	mov	eax, [esp + 4]
	shld	eax, esi, cl			/* v1: the top 32 bits of v << n */
	mov	esi, eax
	mov	eax, edi
	mov	edx, ebp
	shrd	eax, edx, 1
	shr	edx, 1				/* u >> 1: its high half is below v1 */
	div	esi
	mov	ecx, 31
	sub	ecx, ebx
	shr	eax, cl				/* q0 = q1 >> (31 - n) */
	sub	eax, 1				/* q0 - 1 unless q0 is 0 */
	adc	eax, 0
	mov	ebx, eax
	mul	dword ptr [esp]
	mov	ecx, [esp + 4]
	imul	ecx, ebx
	add	edx, ecx			/* q0 * v, at most u */
	sub	edi, eax
	sbb	ebp, edx			/* u - q0 * v */
	mov	eax, edi
	mov	edx, ebp
	sub	eax, [esp]
	sbb	edx, [esp + 4]
	jb	2f
	inc	ebx				/* still at least v: one more */
	mov	edi, eax
	mov	ebp, edx
2:	mov	eax, ebx
	xor	edx, edx
	mov	esi, edi
	mov	ecx, ebp
	add	esp, 8
	pop	ebx
	pop	edi
	pop	ebp
	ret

/* r l -> l / r or l mod r. Signed forms divide the magnitudes and give the quotient
   the sign of l xor r, the remainder the sign of l; the most negative long by -1
   wraps to itself. A zero divisor raises the divide code. */
.macro LDIV name, signed, rem
FUNC \name
	mov	eax, [ebx]
	mov	edx, [ebx + 4]
	mov	esi, [ebx + 8]
	mov	ecx, [ebx + 12]
	test	ecx, ecx
	jnz	1f
	test	esi, esi
	jz	.Ldiv0_raise
1:
.if \signed
	push	edx				/* the sign of the result */
.if \rem == 0
	xor	[esp], ecx
.endif
	test	edx, edx
	jns	2f
	neg	eax
	adc	edx, 0
	neg	edx
2:	test	ecx, ecx
	jns	3f
	neg	esi
	adc	ecx, 0
	neg	ecx
3:
.endif
	call	.Ludivmod64
.if \rem
	mov	eax, esi
	mov	edx, ecx
.endif
.if \signed
	pop	ecx
	test	ecx, ecx
	jns	4f
	neg	eax
	adc	edx, 0
	neg	edx
4:
.endif
	add	ebx, 8
	mov	[ebx], eax
	mov	[ebx + 4], edx
	ret
.endm
LDIV fth_w_LSDIV, 1, 0
LDIV fth_w_LSMOD, 1, 1
LDIV fth_w_LUDIV, 0, 0
LDIV fth_w_LUMOD, 0, 1

/* ---------------------------------------------------------------- shifts */

/* n x -> x shifted by the low 8 bits of n: counts of 64 and more shift everything out */
FUNC fth_w_L_SHL
	movzx	ecx, byte ptr [ebx + 8]
	mov	eax, [ebx]
	mov	edx, [ebx + 4]
	cmp	ecx, 32
	jae	1f
	shld	edx, eax, cl
	shl	eax, cl
	jmp	3f
1:	cmp	ecx, 64
	jae	2f
	mov	edx, eax
	shl	edx, cl				/* by count - 32 */
	xor	eax, eax
	jmp	3f
2:	xor	eax, eax
	xor	edx, edx
3:	add	ebx, 4
	mov	[ebx], eax
	mov	[ebx + 4], edx
	ret

/* fill: sar for the sign, shr for zeros */
.macro LSHR name, op
FUNC \name
	movzx	ecx, byte ptr [ebx + 8]
	mov	eax, [ebx]
	mov	edx, [ebx + 4]
	cmp	ecx, 32
	jae	1f
	shrd	eax, edx, cl
	\op	edx, cl
	jmp	3f
1:	mov	eax, edx
	cmp	ecx, 64
	jae	2f
	\op	eax, cl				/* by count - 32 */
	\op	edx, 31
	\op	edx, 1
	jmp	3f
2:	\op	eax, 31
	\op	eax, 1
	mov	edx, eax
3:	add	ebx, 4
	mov	[ebx], eax
	mov	[ebx + 4], edx
	ret
.endm
LSHR fth_w_LSSHR, sar
LSHR fth_w_LUSHR, shr

/* ---------------------------------------------------------------- through an address */

/* EDX := the address on top; one of 0x10000 or less raises the null code. */
.macro ADDR
	mov	edx, [ebx]
	cmp	edx, 0x10000
	jbe	.Lnull_raise
.endm

/* r a -> : both halves of the long at a combined in place with r */
.macro LOPA name, oplo, ophi
FUNC \name
	ADDR
	mov	eax, [ebx + 4]
	mov	ecx, [ebx + 8]
	\oplo	[edx], eax
	\ophi	[edx + 4], ecx
	add	ebx, 12
	ret
.endm
LOPA fth_w_L_ADDA, add, adc
LOPA fth_w_L_SUBA, sub, sbb
LOPA fth_w_L_BANDA, and, and
LOPA fth_w_L_BORA, or, or
LOPA fth_w_L_BXORA, xor, xor

/* r a -> : the long at a pushed over r, the plain word run, the result stored back */
.macro LVIAA name, word
FUNC \name
	ADDR
	mov	eax, [edx + 4]
	mov	[ebx], eax
	sub	ebx, 4
	mov	eax, [edx]
	mov	[ebx], eax
	push	edx
	call	\word
	pop	edx
	mov	eax, [ebx]
	mov	[edx], eax
	mov	eax, [ebx + 4]
	mov	[edx + 4], eax
	add	ebx, 8
	ret
.endm
LVIAA fth_w_L_MULA, fth_w_L_MUL
LVIAA fth_w_LSDIVA, fth_w_LSDIV
LVIAA fth_w_LSMODA, fth_w_LSMOD
LVIAA fth_w_LUDIVA, fth_w_LUDIV
LVIAA fth_w_LUMODA, fth_w_LUMOD
LVIAA fth_w_L_SHLA, fth_w_L_SHL
LVIAA fth_w_LSSHRA, fth_w_LSSHR
LVIAA fth_w_LUSHRA, fth_w_LUSHR
