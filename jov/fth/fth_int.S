/* Typed 32-bit integer and pointer words: comparisons, range tests, arithmetic,
   division, shifts, logic, the forms through an address, pointer arithmetic, Max and
   Min. Binary words take the left operand on top and leave the result in place of
   the deeper cell. */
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

/* r l -> flag: -1 when l cc r */
.macro ICMP name, cc
FUNC \name
	mov	ecx, [ebx]
	add	ebx, 4
	xor	eax, eax
	cmp	ecx, [ebx]
	set\cc	al
	neg	eax
	mov	[ebx], eax
	ret
.endm
ICMP fth_w_ISGT, g
ICMP fth_w_IUGT, a
ICMP fth_w_ISGE, ge
ICMP fth_w_IUGE, ae
ICMP fth_w_ISLE, le
ICMP fth_w_IULE, be
ICMP fth_w_ISLT, l
ICMP fth_w_IULT, b
ICMP fth_w_I_EQ, e
ICMP fth_w_I_NE, ne

/* hi lo x -> flag: lo <= x <= hi; below and above are the jumps that fail */
.macro IIN name, below, above
FUNC \name
	mov	eax, [ebx]
	xor	ecx, ecx
	cmp	eax, [ebx + 4]
	j\below	1f
	cmp	eax, [ebx + 8]
	j\above	1f
	dec	ecx
1:	add	ebx, 8
	mov	[ebx], ecx
	ret
.endm
IIN fth_w_ISIN, l, g
IIN fth_w_IUIN, b, a

/* ---------------------------------------------------------------- arithmetic */

FUNC fth_w_I_SUB
	mov	eax, [ebx]
	add	ebx, 4
	sub	eax, [ebx]
	mov	[ebx], eax
	ret

FUNC fth_w_ISABS
	mov	eax, [ebx]
	cdq
	xor	eax, edx
	sub	eax, edx
	mov	[ebx], eax
	ret

/* EAX / ECX signed, quotient in EAX and remainder in EDX; a zero divisor and the
   most negative cell by -1 raise the divide code instead of faulting. */
.macro SDIV
	test	ecx, ecx
	jz	.Ldiv0_raise
	cmp	ecx, -1
	jne	9f
	cmp	eax, 0x80000000
	je	.Ldiv0_raise
9:	cdq
	idiv	ecx
.endm

/* EAX / ECX unsigned. */
.macro UDIV
	test	ecx, ecx
	jz	.Ldiv0_raise
	xor	edx, edx
	div	ecx
.endm

/* r l -> l op r, op one of SDIV and UDIV; reg the result (EAX quotient, EDX remainder) */
.macro IDIVW name, op, reg
FUNC \name
	mov	ecx, [ebx + 4]
	mov	eax, [ebx]
	\op
	add	ebx, 4
	mov	[ebx], \reg
	ret
.endm
IDIVW fth_w_ISDIV, SDIV, eax
IDIVW fth_w_ISMOD, SDIV, edx
IDIVW fth_w_IUDIV, UDIV, eax
IDIVW fth_w_IUMOD, UDIV, edx

/* n x -> x shifted by the low 5 bits of n */
.macro ISHIFT name, op
FUNC \name
	mov	ecx, [ebx + 4]
	mov	eax, [ebx]
	add	ebx, 4
	\op	eax, cl
	mov	[ebx], eax
	ret
.endm
ISHIFT fth_w_I_SHL, shl
ISHIFT fth_w_ISSHR, sar
ISHIFT fth_w_IUSHR, shr

/* r l -> -1 when l op r is not 0 */
.macro ILOGIC name, op
FUNC \name
	mov	eax, [ebx]
	add	ebx, 4
	\op	eax, [ebx]
	neg	eax
	sbb	eax, eax
	mov	[ebx], eax
	ret
.endm
ILOGIC fth_w_I_LAND, and
ILOGIC fth_w_I_LOR, or

/* ---------------------------------------------------------------- through an address */

/* EDX := the address on top; one of 0x10000 or less raises the null code. */
.macro ADDR
	mov	edx, [ebx]
	cmp	edx, 0x10000
	jbe	.Lnull_raise
.endm

/* r a -> : cell at a op= r */
.macro IOPA name, op
FUNC \name
	ADDR
	mov	eax, [ebx + 4]
	\op	[edx], eax
	add	ebx, 8
	ret
.endm
IOPA fth_w_I_ADDA, add
IOPA fth_w_I_SUBA, sub
IOPA fth_w_I_BANDA, and
IOPA fth_w_I_BORA, or
IOPA fth_w_I_BXORA, xor

FUNC fth_w_I_MULA
	ADDR
	mov	eax, [edx]
	imul	eax, [ebx + 4]
	mov	[edx], eax
	add	ebx, 8
	ret

.macro ISHIFTA name, op
FUNC \name
	ADDR
	mov	ecx, [ebx + 4]
	\op	dword ptr [edx], cl
	add	ebx, 8
	ret
.endm
ISHIFTA fth_w_I_SHLA, shl
ISHIFTA fth_w_ISSHRA, sar
ISHIFTA fth_w_IUSHRA, shr

/* The address is tested before the divisor. */
.macro IDIVA name, op, reg
FUNC \name
	ADDR
	mov	ecx, [ebx + 4]
	mov	esi, edx
	mov	eax, [edx]
	\op
	mov	[esi], \reg
	add	ebx, 8
	ret
.endm
IDIVA fth_w_ISDIVA, SDIV, eax
IDIVA fth_w_ISMODA, SDIV, edx
IDIVA fth_w_IUDIVA, UDIV, eax
IDIVA fth_w_IUMODA, UDIV, edx

/* ---------------------------------------------------------------- pointers */

/* i p -> p + 4i */
FUNC fth_w_P_ADDPI
	mov	eax, [ebx]
	add	ebx, 4
	mov	ecx, [ebx]
	lea	eax, [eax + ecx * 4]
	mov	[ebx], eax
	ret

/* i p -> p - 4i */
FUNC fth_w_P_SUBPI
	mov	eax, [ebx]
	add	ebx, 4
	mov	ecx, [ebx]
	shl	ecx, 2
	sub	eax, ecx
	mov	[ebx], eax
	ret

/* p i -> p + 4i */
FUNC fth_w_P_ADDIP
	mov	eax, [ebx]
	add	ebx, 4
	mov	ecx, [ebx]
	lea	eax, [ecx + eax * 4]
	mov	[ebx], eax
	ret

/* p i -> 4i - p */
FUNC fth_w_P_SUBIP
	mov	eax, [ebx]
	add	ebx, 4
	shl	eax, 2
	sub	eax, [ebx]
	mov	[ebx], eax
	ret

/* ---------------------------------------------------------------- Max and Min */

/* b a -> the smaller of a and b (Max) or the larger (Min), by signed compare */
.macro IPICK name, keep
FUNC \name
	mov	eax, [ebx]
	add	ebx, 4
	cmp	eax, [ebx]
	j\keep	1f
	mov	[ebx], eax
1:	ret
.endm
IPICK fth_w_Max, ge
IPICK fth_w_Min, le
