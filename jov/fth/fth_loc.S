/* Local-variable words: the IMMEDIATE words that compile an update of a local of
   the function being compiled (a call of a run-time routine and the local's index),
   those run-time routines, and the routines that fetch a local and its address.
   Local i is the cell at EBP + 4i; a long or double local takes cells i and i + 1. */
#include "jov/fth/fth_asm.inc"

	.text

.Ldiv0_raise:
	mov	eax, FTH_E_DIV0
	xor	edx, edx
	jmp	fthRaise

/* ---------------------------------------------------------------- fetch and address */

/* EAX = index (loaded by B8 before the call): pushes local i. */
FUNC fthLocRt
	mov	eax, [ebp + eax * 4]
	sub	ebx, 4
	mov	[ebx], eax
	ret

/* Index inline after the call: pushes locals i + 1 and i (local i on top). */
FUNC fthLoc2Rt
	mov	edx, [esp]
	mov	ecx, [edx]
	add	edx, 4
	mov	[esp], edx
	sub	ebx, 8
	mov	eax, [ebp + ecx * 4]
	mov	[ebx], eax
	mov	eax, [ebp + ecx * 4 + 4]
	mov	[ebx + 4], eax
	ret

/* EAX = index: pushes the address of local i. */
FUNC fthLocAdrRt
	lea	eax, [ebp + eax * 4]
	sub	ebx, 4
	mov	[ebx], eax
	ret

/* ---------------------------------------------------------------- update routines */

/* The index lies after the call: EDX := the local's address and the routine returns
   past the index. */
.macro LOC
	mov	edx, [esp]
	mov	ecx, [edx]
	add	edx, 4
	mov	[esp], edx
	lea	edx, [ebp + ecx * 4]
.endm

/* v -> : x := v (one cell) */
FUNC fthLocToRt
	LOC
	mov	eax, [ebx]
	add	ebx, 4
	mov	[edx], eax
	ret

/* d -> : x := d, the top cell at i, the one beneath at i + 1 */
FUNC fthLocTo2Rt
	LOC
	mov	eax, [ebx]
	mov	ecx, [ebx + 4]
	add	ebx, 8
	mov	[edx], eax
	mov	[edx + 4], ecx
	ret

/* v -> : x op= v */
.macro LOPT name, op
FUNC \name
	LOC
	mov	eax, [ebx]
	add	ebx, 4
	\op	[edx], eax
	ret
.endm
LOPT fthLocAddRt, add
LOPT fthLocSubRt, sub
LOPT fthLocOrRt, or
LOPT fthLocAndRt, and
LOPT fthLocXorRt, xor

FUNC fthLocMulRt
	LOC
	mov	eax, [edx]
	imul	eax, [ebx]
	add	ebx, 4
	mov	[edx], eax
	ret

.macro LSHIFTT name, op
FUNC \name
	LOC
	mov	ecx, [ebx]
	add	ebx, 4
	\op	dword ptr [edx], cl
	ret
.endm
LSHIFTT fthLocShlRt, shl
LSHIFTT fthLocSarRt, sar
LSHIFTT fthLocShrRt, shr

/* x := x / v or x mod v; v = 0 (and for signed forms the most negative x by -1)
   raises the divide code with x unchanged. */
.macro LDIVT name, signed, reg
FUNC \name
	LOC
	mov	ecx, [ebx]
	test	ecx, ecx
	jz	.Ldiv0_raise
	mov	esi, edx
	mov	eax, [edx]
.if \signed
	cmp	ecx, -1
	jne	1f
	cmp	eax, 0x80000000
	je	.Ldiv0_raise
1:	cdq
	idiv	ecx
.else
	xor	edx, edx
	div	ecx
.endif
	mov	[esi], \reg
	add	ebx, 4
	ret
.endm
LDIVT fthLocSDivRt, 1, eax
LDIVT fthLocSModRt, 1, edx
LDIVT fthLocUDivRt, 0, eax
LDIVT fthLocUModRt, 0, edx

/* pointers: x := x +/- 4v; x := v + 4x; x := 4x - v */
FUNC fthLocPAddPIRt
	LOC
	mov	eax, [ebx]
	add	ebx, 4
	shl	eax, 2
	add	[edx], eax
	ret

FUNC fthLocPSubPIRt
	LOC
	mov	eax, [ebx]
	add	ebx, 4
	shl	eax, 2
	sub	[edx], eax
	ret

FUNC fthLocPAddIPRt
	LOC
	mov	eax, [edx]
	mov	ecx, [ebx]
	add	ebx, 4
	lea	eax, [ecx + eax * 4]
	mov	[edx], eax
	ret

FUNC fthLocPSubIPRt
	LOC
	mov	eax, [edx]
	shl	eax, 2
	sub	eax, [ebx]
	add	ebx, 4
	mov	[edx], eax
	ret

/* longs: add, subtract and bits in place */
.macro LLOPT name, oplo, ophi
FUNC \name
	LOC
	mov	eax, [ebx]
	mov	ecx, [ebx + 4]
	add	ebx, 8
	\oplo	[edx], eax
	\ophi	[edx + 4], ecx
	ret
.endm
LLOPT fthLocLAddRt, add, adc
LLOPT fthLocLSubRt, sub, sbb
LLOPT fthLocLOrRt, or, or
LLOPT fthLocLAndRt, and, and
LLOPT fthLocLXorRt, xor, xor

/* longs: the local pushed over the operand, the plain word run, the result popped
   back into the local, low half first */
.macro LVIAT name, word
FUNC \name
	LOC
	sub	ebx, 8
	mov	eax, [edx]
	mov	[ebx], eax
	mov	eax, [edx + 4]
	mov	[ebx + 4], eax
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
LVIAT fthLocLMulRt, fth_w_L_MUL
LVIAT fthLocLSDivRt, fth_w_LSDIV
LVIAT fthLocLSModRt, fth_w_LSMOD
LVIAT fthLocLUDivRt, fth_w_LUDIV
LVIAT fthLocLUModRt, fth_w_LUMOD
LVIAT fthLocLShlRt, fth_w_L_SHL
LVIAT fthLocLSarRt, fth_w_LSSHR
LVIAT fthLocLShrRt, fth_w_LUSHR

/* floats and doubles: x := x op v, rounded once by the store */
.macro LFOPT name, sz, size, op
FUNC \name
	LOC
	fld	\sz ptr [edx]
	\op	\sz ptr [ebx]
	add	ebx, \size
	fstp	\sz ptr [edx]
	ret
.endm
LFOPT fthLocFAddRt, dword, 4, fadd
LFOPT fthLocFSubRt, dword, 4, fsub
LFOPT fthLocFMulRt, dword, 4, fmul
LFOPT fthLocFDivRt, dword, 4, fdiv
LFOPT fthLocDAddRt, qword, 8, fadd
LFOPT fthLocDSubRt, qword, 8, fsub
LFOPT fthLocDMulRt, qword, 8, fmul
LFOPT fthLocDDivRt, qword, 8, fdiv

/* ---------------------------------------------------------------- the words */

/* Each IMMEDIATE word hands its routine to the compile step: EAX := the routine. */
.Lloc_comp:
	pop	eax
	add	eax, [eax]
	call	fthCallC
	.long	fthLocComp - .
	ret

.macro LOCW name, rt
FUNC \name
	call	.Lloc_comp
	.long	\rt - .
.endm
LOCW fth_w_I_TO, fthLocToRt
LOCW fth_w_L_TO, fthLocTo2Rt
LOCW fth_w_I_ADDT, fthLocAddRt
LOCW fth_w_I_SUBT, fthLocSubRt
LOCW fth_w_I_MULT, fthLocMulRt
LOCW fth_w_ISDIVT, fthLocSDivRt
LOCW fth_w_ISMODT, fthLocSModRt
LOCW fth_w_IUDIVT, fthLocUDivRt
LOCW fth_w_IUMODT, fthLocUModRt
LOCW fth_w_I_SHLT, fthLocShlRt
LOCW fth_w_ISSHRT, fthLocSarRt
LOCW fth_w_IUSHRT, fthLocShrRt
LOCW fth_w_I_ORT, fthLocOrRt
LOCW fth_w_I_ANDT, fthLocAndRt
LOCW fth_w_I_XORT, fthLocXorRt
LOCW fth_w_L_ADDT, fthLocLAddRt
LOCW fth_w_L_SUBT, fthLocLSubRt
LOCW fth_w_L_MULT, fthLocLMulRt
LOCW fth_w_LSDIVT, fthLocLSDivRt
LOCW fth_w_LSMODT, fthLocLSModRt
LOCW fth_w_LUDIVT, fthLocLUDivRt
LOCW fth_w_LUMODT, fthLocLUModRt
LOCW fth_w_L_SHLT, fthLocLShlRt
LOCW fth_w_LSSHRT, fthLocLSarRt
LOCW fth_w_LUSHRT, fthLocLShrRt
LOCW fth_w_L_ORT, fthLocLOrRt
LOCW fth_w_L_ANDT, fthLocLAndRt
LOCW fth_w_L_XORT, fthLocLXorRt
LOCW fth_w_F_ADDT, fthLocFAddRt
LOCW fth_w_F_SUBT, fthLocFSubRt
LOCW fth_w_F_MULT, fthLocFMulRt
LOCW fth_w_F_DIVT, fthLocFDivRt
LOCW fth_w_D_ADDT, fthLocDAddRt
LOCW fth_w_D_SUBT, fthLocDSubRt
LOCW fth_w_D_MULT, fthLocDMulRt
LOCW fth_w_D_DIVT, fthLocDDivRt
LOCW fth_w_P_ADDTPI, fthLocPAddPIRt
LOCW fth_w_P_SUBTPI, fthLocPSubPIRt
LOCW fth_w_P_ADDTIP, fthLocPAddIPRt
LOCW fth_w_P_SUBTIP, fthLocPSubIPRt
